/*
 * Embeds a cut-down copy of an installed font in a PDF and tells the text writer which characters
 * it holds, how wide they are and which codes show them. The constructor reads the font file,
 * subsets it with HarfBuzz, loads the result as a MuPDF font, adds it to the document and renames
 * it. Later calls look glyphs up in that loaded subset and not in the installed file, since
 * subsetting renumbers the glyphs. Failures while building surface as EngineError; failures in
 * later glyph and width lookups turn into 0.
 */
#include "pdf/font_subset.h"

#include <hb-subset.h>
#include <hb.h>

#include <cstdio>
#include <fstream>
#include <iterator>

namespace engine {

namespace {

std::string read_font_file(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EngineError(ErrorCode::io_error, "No se pudo leer el archivo de la fuente " + path + ".");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of a font holding only the glyphs of `characters` (and .notdef), with its cmap, so
// that MuPDF can build the ToUnicode map from it. Layout tables are left out: text is written
// glyph by glyph without shaping.
std::string subset_font_bytes(const FontFace& face, const std::u32string& characters)
{
    // The blob below only points into this string, so it must stay alive and unchanged until the
    // HarfBuzz face is destroyed.
    std::string original = read_font_file(face.file);
    hb_blob_t* blob = hb_blob_create(original.data(), static_cast<unsigned>(original.size()), HB_MEMORY_MODE_READONLY,
                                     nullptr, nullptr);
    hb_face_t* hb_face = hb_face_create(blob, static_cast<unsigned>(face.index));
    // The face holds its own reference to the blob, so ours can go at once.
    hb_blob_destroy(blob);
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    std::string result;
    if (input) {
        hb_set_t* unicodes = hb_subset_input_unicode_set(input);
        for (char32_t c : characters) hb_set_add(unicodes, c);
        hb_set_t* dropped = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
        for (const char* tag : {"GSUB", "GPOS", "GDEF", "kern", "DSIG", "hdmx", "VDMX", "LTSH", "gasp"}) {
            hb_set_add(dropped, hb_tag_from_string(tag, 4));
        }
        hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING);
        hb_face_t* subset = hb_subset_or_fail(hb_face, input);
        if (subset) {
            hb_blob_t* out = hb_face_reference_blob(subset);
            unsigned length = 0;
            const char* data = hb_blob_get_data(out, &length);
            // The data belongs to the blob, so it is copied out before the blob is released.
            if (data && length > 0) result.assign(data, length);
            hb_blob_destroy(out);
            hb_face_destroy(subset);
        }
        hb_subset_input_destroy(input);
    }
    hb_face_destroy(hb_face);
    // A failed input, a failed subset and an empty blob all end here, after the HarfBuzz objects
    // are released.
    if (result.empty())
        throw EngineError(ErrorCode::internal, "No se pudo preparar la fuente «" + face.family + "» para el PDF.");
    return result;
}

// "ABCDEF+LiberationSans-Bold": the PostScript-style name of a subset, with the tag that tells
// readers the font is incomplete. The tag is derived from the characters it holds.
std::string subset_font_name(const FontFace& face, const std::u32string& characters)
{
    // The order of the characters counts in the hash, and overflow simply wraps because the type
    // is unsigned.
    unsigned long hash = 5381;
    for (char32_t c : characters) hash = hash * 33 + c;
    for (char c : face.family) hash = hash * 33 + static_cast<unsigned char>(c);
    std::string tag;
    // Takes base-26 digits, lowest first: a hash of 5381 gives 25, 24, 7, 0, 0, 0, so the tag is
    // ZYHAAA.
    for (int i = 0; i < 6; ++i, hash /= 26) tag += static_cast<char>('A' + hash % 26);
    std::string name;
    for (char c : face.family) {
        if (c != ' ') name += c;
    }
    if (face.bold || face.italic) name += std::string("-") + (face.bold ? "Bold" : "") + (face.italic ? "Italic" : "");
    return tag + "+" + name;
}

// Writes the name into the Type0 font, its descendant and the font descriptor together, so that
// the three agree. The objects fetched on the way are borrowed and need no drop.
void set_font_names(fz_context* ctx, pdf_obj* type0, const char* name)
{
    pdf_dict_put_name(ctx, type0, PDF_NAME(BaseFont), name);
    pdf_obj* descendant = pdf_array_get(ctx, pdf_dict_get(ctx, type0, PDF_NAME(DescendantFonts)), 0);
    if (descendant) {
        pdf_dict_put_name(ctx, descendant, PDF_NAME(BaseFont), name);
        pdf_obj* descriptor = pdf_dict_get(ctx, descendant, PDF_NAME(FontDescriptor));
        if (descriptor) pdf_dict_put_name(ctx, descriptor, PDF_NAME(FontName), name);
    }
}

}  // namespace

SubsetFont::SubsetFont(fz_context* ctx, pdf_document* doc, const FontFace& face, const std::u32string& characters)
    : ctx_(ctx)
{
    std::string bytes = subset_font_bytes(face, characters);
    fz_font* font = nullptr;
    pdf_obj* resource = nullptr;
    fz_buffer* buffer = nullptr;
    const std::string full_name = subset_font_name(face, characters);
    const char* name = full_name.c_str();
    bool failed = false;
    // MuPDF reports errors by longjmp; fz_var keeps values assigned inside the block readable
    // after it.
    fz_var(font);
    fz_var(buffer);
    fz_var(resource);
    fz_try(ctx)
    {
        buffer =
            fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        font = fz_new_font_from_buffer(ctx, name, buffer, 0, 0);
        resource = pdf_add_cid_font(ctx, doc, font);
        set_font_names(ctx, resource, name);
    }
    // The font keeps its own reference to the buffer, so ours is dropped on success and failure
    // alike.
    fz_always(ctx) { fz_drop_buffer(ctx, buffer); }
    fz_catch(ctx) { failed = true; }
    if (failed) {
        std::string detail = caught_message(ctx);
        if (font) fz_drop_font(ctx, font);
        throw EngineError(caught_code(ctx, ErrorCode::internal),
                          "No se pudo incrustar la fuente «" + face.family + "»: " + detail);
    }
    font_ = OwnedFont(ctx, font);
    resource_ = OwnedObj(ctx, resource);
}

// Gives 0 (.notdef) both for a character the subset lacks and for a failed lookup, so callers
// cannot tell the two apart.
int SubsetFont::glyph(char32_t c) const
{
    int gid = 0;
    fz_var(gid);
    fz_try(ctx_) { gid = fz_encode_character(ctx_, font_.get(), static_cast<int>(c)); }
    fz_catch(ctx_) { gid = 0; }
    return gid;
}

bool SubsetFont::covers(char32_t c) const { return glyph(c) > 0; }

// The width is in ems: 0.5 at size 12 moves the pen by 6. A character the subset lacks gets the
// width of glyph 0.
float SubsetFont::advance(char32_t c) const
{
    float width = 0;
    int gid = glyph(c);
    fz_var(width);
    fz_try(ctx_) { width = fz_advance_glyph(ctx_, font_.get(), gid, 0); }
    fz_catch(ctx_) { width = 0; }
    return width;
}

// Gives the two-byte glyph code as four hex digits: glyph 37 becomes 0025, a missing character
// 0000.
std::string SubsetFont::encode(char32_t c) const
{
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", glyph(c) & 0xFFFF);
    return hex;
}

float SubsetFont::ascender() const { return fz_font_ascender(ctx_, font_.get()); }
// MuPDF gives the descender as a negative number; the sign is flipped so that callers get a depth
// below the baseline.
float SubsetFont::descender() const { return -fz_font_descender(ctx_, font_.get()); }

}  // namespace engine
