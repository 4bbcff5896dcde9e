/*
 * Adds text and images to existing PDF pages with MuPDF, and checks or rewrites the content a page
 * already has. Text goes through a FontSet, whose fonts turn a character into a hex code and an
 * advance measured in units of the font size; since its embedded subsets hold just the characters
 * passed to the constructor, the set must be built from the text that will be written. PageCanvas
 * registers fonts, images and opacities in the page's resources and collects drawing operators in
 * ops_, in displayed coordinates with y growing downwards. The page's content stays as it was
 * until commit() appends those operators behind the old content. The remaining functions serve
 * edits of old content: they refuse streams that cannot be decoded as content, turn relative text
 * moves into absolute ones, and compare the characters found before and after a change.
 */
#include "pdf/text_writer.h"

#include <hb-subset.h>
#include <hb.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

#include "pdf/image_io.h"

namespace engine {

// ---------------------------------------------------------------- text encoding helpers

std::u32string utf8_to_u32(const std::string& text)
{
    // Malformed input never fails: a byte that cannot be decoded becomes U+FFFD and reading goes
    // on at the next byte.
    std::u32string out;
    size_t i = 0;
    while (i < text.size()) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        // The high bits of the lead byte give the number of continuation bytes: 0xxxxxxx has none,
        // 110xxxxx one, 1110xxxx two and 11110xxx three. A stray continuation byte or any other
        // pattern gives -1.
        int extra = c < 0x80 ? 0 : (c >> 5) == 6 ? 1 : (c >> 4) == 14 ? 2 : (c >> 3) == 30 ? 3 : -1;
        // A sequence cut off by the end of the text is rejected before its missing bytes are read.
        // With extra = 2 the test needs i + 2 < size; for plain ASCII the added 1 makes it false,
        // so the last character is accepted.
        if (extra < 0 || i + extra >= text.size() + (extra == 0 ? 1 : 0)) {
            out.push_back(U'\uFFFD');
            ++i;
            continue;
        }
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for one, two or
        // three continuation bytes. E2 82 AC starts as 0x2, becomes 0x82 after the second byte and
        // 0x20AC, the euro sign, after the third.
        char32_t cp = extra == 0 ? c : c & (0x3F >> extra);
        bool valid = true;
        for (int k = 1; k <= extra; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            cp = (cp << 6) | (next & 0x3F);
        }
        out.push_back(valid ? cp : U'\uFFFD');
        // After a bad continuation byte just the lead byte is consumed, so the following byte gets
        // its own chance: C3 41 gives U+FFFD and then "A".
        i += valid ? extra + 1 : 1;
    }
    return out;
}

std::string u32_to_utf8(const std::u32string& text)
{
    // The inverse of utf8_to_u32: the value is cut into groups of six bits, lowest group last,
    // behind a lead byte that tells the length. U+20AC falls in the three-byte branch and gives E2
    // 82 AC.
    std::string out;
    for (char32_t cp : text) {
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | (cp >> 6));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | (cp >> 12));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (cp >> 18));
            out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

std::string pdf_number(double value)
{
    // NaN and infinity would be printed as words, which are not numbers in a content stream.
    if (!std::isfinite(value)) value = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    std::string out = text;
    // Trim trailing zeros: shorter streams, same values.
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        // "12.5000" has become "12.5" by now, but "3.0000" has become "3." and still has to lose
        // its point.
        if (out.back() == '.') out.pop_back();
    }
    // A tiny negative value such as -0.00001 prints as "-0.0000" and is trimmed to "-0".
    return out == "-0" ? "0" : out;
}

void parse_color(const std::string& text, float rgb[3], const std::string& key)
{
    // Returns -1 for a character that is not a hex digit, so the caller can tell it from the digit
    // 0.
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Exactly "#RRGGBB" is accepted; the length test also keeps the indexes below inside the
    // string.
    bool ok = text.size() == 7 && text[0] == '#';
    for (int i = 0; ok && i < 3; ++i) {
        int hi = hex(text[1 + 2 * i]);
        int lo = hex(text[2 + 2 * i]);
        if (hi < 0 || lo < 0) {
            ok = false;
        } else {
            // Two digits make one channel from 0 to 1: in "#FF8000" they are 255, 128 and 0,
            // giving 1, about 0.502 and 0. Channels are stored as they are read, so when a later
            // pair is bad the earlier ones have already been overwritten.
            rgb[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
        }
    }
    if (!ok) throw EngineError("El dato «" + key + "» de la solicitud al motor PDF no es un color válido.");
}

// ---------------------------------------------------------------- subset fonts

namespace {

std::string read_font_file(const std::string& path)
{
    // Binary mode keeps the font's bytes unchanged on platforms that translate line endings.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw EngineError("No se pudo leer el archivo de la fuente " + path + ".");
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The bytes of a font holding only the glyphs of `characters` (and .notdef), with its cmap, so
// that MuPDF can build the ToUnicode map from it. Layout tables are left out: text is written
// glyph by glyph without shaping.
std::string subset_font_bytes(const FontFace& face, const std::u32string& characters)
{
    // The blob below refers to this string's memory without copying it, so the string has to stay
    // alive and unchanged until the face is destroyed.
    std::string original = read_font_file(face.file);
    hb_blob_t* blob = hb_blob_create(original.data(), static_cast<unsigned>(original.size()),
                                     HB_MEMORY_MODE_READONLY, nullptr, nullptr);
    hb_face_t* hb_face = hb_face_create(blob, static_cast<unsigned>(face.index));
    // The face holds its own reference to the blob, so this one can go at once.
    hb_blob_destroy(blob);
    hb_subset_input_t* input = hb_subset_input_create_or_fail();
    std::string result;
    // When the input or the subset cannot be created, `result` stays empty and the test at the end
    // reports it, after the HarfBuzz objects have been released.
    if (input) {
        hb_set_t* unicodes = hb_subset_input_unicode_set(input);
        // Characters the font has no glyph for are left out of the subset without an error;
        // SubsetFont::covers() later answers false for them.
        for (char32_t c : characters) hb_set_add(unicodes, c);
        hb_set_t* dropped = hb_subset_input_set(input, HB_SUBSET_SETS_DROP_TABLE_TAG);
        for (const char* tag : {"GSUB", "GPOS", "GDEF", "kern", "DSIG", "hdmx", "VDMX", "LTSH", "gasp"}) {
            hb_set_add(dropped, hb_tag_from_string(tag, 4));
        }
        // The hinting instructions are dropped to make the embedded font smaller; the outlines
        // remain.
        hb_subset_input_set_flags(input, HB_SUBSET_FLAGS_NO_HINTING);
        hb_face_t* subset = hb_subset_or_fail(hb_face, input);
        if (subset) {
            hb_blob_t* out = hb_face_reference_blob(subset);
            unsigned length = 0;
            const char* data = hb_blob_get_data(out, &length);
            // The bytes are copied here because `data` belongs to the blob, which is released
            // next.
            if (data && length > 0) result.assign(data, length);
            hb_blob_destroy(out);
            hb_face_destroy(subset);
        }
        hb_subset_input_destroy(input);
    }
    hb_face_destroy(hb_face);
    if (result.empty()) throw EngineError("No se pudo preparar la fuente «" + face.family + "» para el PDF.");
    return result;
}

// "ABCDEF+LiberationSans-Bold": the PostScript-style name of a subset, with the tag that tells
// readers the font is incomplete. The tag is derived from the characters it holds.
std::string subset_font_name(const FontFace& face, const std::u32string& characters)
{
    // The hash depends on the characters and their order. Callers pass sorted characters, so the
    // same set of characters in one family gives the same tag, while different subsets of it
    // normally get different names.
    unsigned long hash = 5381;
    for (char32_t c : characters) hash = hash * 33 + c;
    for (char c : face.family) hash = hash * 33 + static_cast<unsigned char>(c);
    std::string tag;
    // Six base-26 digits, lowest first, written as capital letters. A hash of 27 would give 1, 1,
    // 0, 0, 0, 0 and so "BBAAAA".
    for (int i = 0; i < 6; ++i, hash /= 26) tag += static_cast<char>('A' + hash % 26);
    std::string name;
    for (char c : face.family) {
        if (c != ' ') name += c;
    }
    // The style follows a single hyphen, so a bold italic face ends in "-BoldItalic" and a regular
    // one has no suffix.
    if (face.bold || face.italic) name += std::string("-") + (face.bold ? "Bold" : "") + (face.italic ? "Italic" : "");
    return tag + "+" + name;
}

void set_font_names(fz_context* ctx, pdf_obj* type0, const char* name)
{
    // A composite font carries its name in three dictionaries: the Type0 font, its descendant and
    // the descendant's descriptor. They are set together so that readers see one consistent subset
    // name; a missing descendant or descriptor is skipped.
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
    // The subset and its name are made before fz_try. MuPDF reports errors with longjmp, which
    // would skip the destructors of strings created inside the block, and a C++ exception leaving
    // the block would upset MuPDF's own error stack.
    std::string bytes = subset_font_bytes(face, characters);
    fz_font* font = nullptr;
    pdf_obj* resource = nullptr;
    fz_buffer* buffer = nullptr;
    const std::string full_name = subset_font_name(face, characters);
    const char* name = full_name.c_str();
    bool failed = false;
    // fz_var keeps these variables out of registers, so their values survive the jump into the
    // always and catch blocks.
    fz_var(font);
    fz_var(buffer);
    fz_var(resource);
    fz_try(ctx)
    {
        buffer = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
        font = fz_new_font_from_buffer(ctx, name, buffer, 0, 0);
        resource = pdf_add_cid_font(ctx, doc, font);
        set_font_names(ctx, resource, name);
    }
    // The font keeps its own reference to the buffer, so this one is dropped on success as well as
    // on failure.
    fz_always(ctx) { fz_drop_buffer(ctx, buffer); }
    fz_catch(ctx) { failed = true; }
    // The exception is thrown here and not inside fz_catch, once MuPDF has finished its error
    // handling.
    if (failed) {
        std::string detail = caught_message(ctx);
        if (font) fz_drop_font(ctx, font);
        throw EngineError("No se pudo incrustar la fuente «" + face.family + "»: " + detail);
    }
    // From here the two wrappers own the references and release them with the object.
    font_ = OwnedFont(ctx, font);
    resource_ = OwnedObj(ctx, resource);
}

// Looks the character up in the subset's cmap. Glyph 0 is .notdef, so 0 means "not in this font";
// a MuPDF error is treated the same way.
int SubsetFont::glyph(char32_t c) const
{
    int gid = 0;
    fz_var(gid);
    fz_try(ctx_) { gid = fz_encode_character(ctx_, font_.get(), static_cast<int>(c)); }
    fz_catch(ctx_) { gid = 0; }
    return gid;
}

bool SubsetFont::covers(char32_t c) const { return glyph(c) > 0; }

float SubsetFont::advance(char32_t c) const
{
    // The result is a fraction of the font size: 0.5 at 12 points is 6 points. A character outside
    // the subset gets the width of .notdef, because its glyph is 0.
    float width = 0;
    int gid = glyph(c);
    fz_var(width);
    fz_try(ctx_) { width = fz_advance_glyph(ctx_, font_.get(), gid, 0); }
    fz_catch(ctx_) { width = 0; }
    return width;
}

std::string SubsetFont::encode(char32_t c) const
{
    // The font is embedded with two-byte codes that are the glyph numbers themselves, so glyph 36
    // is written as "0024".
    char hex[8];
    std::snprintf(hex, sizeof hex, "%04X", glyph(c) & 0xFFFF);
    return hex;
}

float SubsetFont::ascender() const { return fz_font_ascender(ctx_, font_.get()); }
// MuPDF gives the depth below the baseline as a negative number; it is returned as a positive one,
// as DocumentFont::descender() does.
float SubsetFont::descender() const { return -fz_font_descender(ctx_, font_.get()); }

// ---------------------------------------------------------------- fonts of the document

DocumentFont::DocumentFont(fz_context* ctx, pdf_obj* font_dict, pdf_font_desc* desc, int code_bytes)
    : ctx_(ctx), font_dict_(ctx, pdf_keep_obj(ctx, font_dict)), desc_(desc), code_bytes_(code_bytes)
{
}

// open() hands over its reference to the descriptor, and this releases it.
DocumentFont::~DocumentFont() { pdf_drop_font(ctx_, desc_); }

// Returns null when the font cannot be used to write new text, so the caller can pick another.
// Accepted are Type0 fonts with Identity-H encoding, written with two-byte codes, and TrueType or
// Type1 fonts, written with one byte; in both cases the font program must be embedded and
// loadable.
std::unique_ptr<DocumentFont> DocumentFont::open(fz_context* ctx, pdf_document* doc, pdf_obj* font_dict)
{
    pdf_font_desc* desc = nullptr;
    int code_bytes = 0;
    fz_var(desc);
    fz_try(ctx)
    {
        pdf_obj* subtype = pdf_dict_get(ctx, font_dict, PDF_NAME(Subtype));
        if (pdf_name_eq(ctx, subtype, PDF_NAME(Type0))) {
            if (pdf_name_eq(ctx, pdf_dict_get(ctx, font_dict, PDF_NAME(Encoding)), PDF_NAME(Identity_H))) code_bytes = 2;
        } else if (pdf_name_eq(ctx, subtype, PDF_NAME(TrueType)) || pdf_name_eq(ctx, subtype, PDF_NAME(Type1))) {
            code_bytes = 1;
        }
        if (code_bytes) {
            desc = pdf_load_font(ctx, doc, nullptr, font_dict);
            // Without an embedded program the glyphs cannot be checked below. The descriptor is
            // already loaded at this point, so the exit path drops it.
            if (!desc->is_embedded || !desc->font) code_bytes = 0;
        }
    }
    fz_catch(ctx) { code_bytes = 0; }
    if (!code_bytes) {
        if (desc) pdf_drop_font(ctx, desc);
        return nullptr;
    }
    // The new object takes over `desc`; from here it must not be dropped by hand.
    std::unique_ptr<DocumentFont> font(new DocumentFont(ctx, font_dict, desc, code_bytes));
    // Reverse the font's code → Unicode map, keeping only codes with a real glyph.
    const unsigned last = code_bytes == 1 ? 255 : 65535;
    // Tries every possible code, 256 or 65536 of them, because the font's own tables lead from
    // code to character and writing needs the opposite direction.
    for (unsigned code = 0; code <= last; ++code) {
        int ucs[8];
        int n = 0;
        // The ToUnicode map is preferred when the font has one; otherwise the table MuPDF derived
        // from the encoding is used, where zero and U+FFFD mean that the character is unknown.
        if (desc->to_unicode) {
            n = pdf_lookup_cmap_full(desc->to_unicode, code, ucs);
        } else if (code < desc->cid_to_ucs_len) {
            ucs[0] = desc->cid_to_ucs[code];
            n = ucs[0] > 0 && ucs[0] != 0xFFFD ? 1 : 0;
        }
        // Codes that stand for several characters are left out: a ligature that maps to "f" and
        // "i" gives n = 2 and could not be chosen for a single character.
        if (n != 1 || ucs[0] <= 0) continue;
        int gid = 0;
        bool drawable = false;
        fz_try(ctx)
        {
            // The code is passed as the CID: under Identity-H the two are equal, and for a simple
            // font the code plays that part.
            gid = pdf_font_cid_to_gid(ctx, desc, static_cast<int>(code));
            // A font that was itself subset can still map codes whose outlines were emptied, and
            // text written with them would be invisible. The space is the exception, since its
            // glyph is rightly empty.
            drawable = gid > 0 && (ucs[0] == ' ' || !fz_is_empty_rect(fz_bound_glyph(ctx, desc->font, gid, fz_identity)));
        }
        fz_catch(ctx) { drawable = false; }
        if (drawable) font->codes_.push_back({static_cast<char32_t>(ucs[0]), static_cast<int>(code)});
    }
    // code_for() searches this list by bisection. Codes were added in rising order and the sort is
    // stable, so when several codes show one character the lowest comes first.
    std::stable_sort(font->codes_.begin(), font->codes_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return font;
}

int DocumentFont::code_for(char32_t c) const
{
    // Real codes are never negative, so the pair (c, -1) sorts just before the first entry for
    // `c`. If "A" has codes 36 and 90, the search lands on 36; if it has none, the character test
    // fails and the result is -1.
    auto it = std::lower_bound(codes_.begin(), codes_.end(), std::make_pair(c, -1));
    return it != codes_.end() && it->first == c ? it->second : -1;
}

bool DocumentFont::covers(char32_t c) const { return code_for(c) >= 0; }

bool DocumentFont::covers_all(const std::u32string& text) const
{
    // Control characters such as line breaks need no glyph, because they are not drawn. Empty text
    // counts as covered.
    return std::all_of(text.begin(), text.end(), [&](char32_t c) { return c < 0x20 || covers(c); });
}

float DocumentFont::advance(char32_t c) const
{
    int code = code_for(c);
    if (code < 0) return 0;
    float width = 0;
    fz_var(width);
    // PDF widths are in thousandths of the font size: 556 becomes 0.556, the same unit as
    // SubsetFont::advance().
    fz_try(ctx_) { width = pdf_lookup_hmtx(ctx_, desc_, code).w / 1000.0f; }
    fz_catch(ctx_) { width = 0; }
    return width;
}

std::string DocumentFont::encode(char32_t c) const
{
    char hex[8];
    // The number of digits must match the code length of the font, or the reader would split the
    // string wrongly: code 65 is "41" in a simple font and "0041" in a composite one. A character
    // without a code is written as code 0, so callers check covers() first.
    std::snprintf(hex, sizeof hex, code_bytes_ == 1 ? "%02X" : "%04X", std::max(0, code_for(c)));
    return hex;
}

float DocumentFont::ascender() const
{
    // The descriptor's value, in thousandths, is used when it is positive; a missing or odd one
    // falls back to the font program.
    return desc_->ascent > 0 ? desc_->ascent / 1000.0f : fz_font_ascender(ctx_, desc_->font);
}

float DocumentFont::descender() const
{
    // A descent of -212 becomes 0.212. Zero or a positive number is not taken as a depth and falls
    // back to the font program.
    return desc_->descent < 0 ? -desc_->descent / 1000.0f : -fz_font_descender(ctx_, desc_->font);
}

namespace {

// Searches the font dictionaries of `resources` (and of the forms they use) for `font`.
pdf_obj* find_font_in(fz_context* ctx, pdf_document* doc, pdf_obj* resources, fz_font* font, int depth)
{
    // Forms can contain one another, even in a circle, so the search ends after the page's
    // resources and four nested levels.
    if (!resources || depth > 4) return nullptr;
    pdf_obj* fonts = pdf_dict_get(ctx, resources, PDF_NAME(Font));
    const char* wanted = fz_font_name(ctx, font);
    for (int i = 0, n = pdf_dict_len(ctx, fonts); i < n; ++i) {
        pdf_obj* dict = pdf_dict_get_val(ctx, fonts, i);
        pdf_font_desc* desc = nullptr;
        bool same = false;
        fz_try(ctx)
        {
            desc = pdf_load_font(ctx, doc, resources, dict);
            // The same loaded font is the sure match. The name is compared as well because loading
            // the dictionary again may give a different object for it; the first font with that
            // name wins.
            same = desc->font == font || (wanted && !strcmp(fz_font_name(ctx, desc->font), wanted));
        }
        fz_always(ctx) { pdf_drop_font(ctx, desc); }
        // A font that fails to load counts as no match and the search goes on with the next.
        fz_catch(ctx) { same = false; }
        if (same) return dict;
    }
    pdf_obj* xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
    for (int i = 0, n = pdf_dict_len(ctx, xobjects); i < n; ++i) {
        pdf_obj* xobject = pdf_dict_get_val(ctx, xobjects, i);
        // Image XObjects have no fonts of their own, so just forms are entered.
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, xobject, PDF_NAME(Subtype)), PDF_NAME(Form))) continue;
        if (pdf_obj* found = find_font_in(ctx, doc, pdf_dict_get(ctx, xobject, PDF_NAME(Resources)), font, depth + 1)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

// Returns the font's dictionary, or null if it is not found or the resources cannot be read. The
// reference is borrowed from the document: a caller that wants to hold on to it must keep it.
pdf_obj* find_page_font(fz_context* ctx, pdf_document* doc, pdf_page* page, fz_font* font)
{
    pdf_obj* found = nullptr;
    fz_try(ctx)
    {
        found = find_font_in(ctx, doc, pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Resources)), font, 0);
    }
    fz_catch(ctx) { found = nullptr; }
    return found;
}

// ---------------------------------------------------------------- font sets, measuring, wrapping

namespace {

std::u32string unique_characters(const std::u32string& text)
{
    // The set removes duplicates and sorts, which makes the subset and its name independent of the
    // order of the text. The space is always added and control characters are dropped: "baba\n"
    // becomes " ab".
    std::set<char32_t> seen(text.begin(), text.end());
    seen.insert(U' ');
    std::u32string out;
    for (char32_t c : seen) {
        if (c >= 0x20) out.push_back(c);
    }
    return out;
}

// width() and text_line() leave out the same characters, the controls below 0x20 and DEL, so the
// measured width agrees with what is drawn.
bool is_drawable(char32_t c) { return c >= 0x20 && c != 0x7F; }

}  // namespace

FontSet::FontSet(fz_context* ctx, pdf_document* doc, const std::string& font_id, bool bold, bool italic,
                 const std::u32string& characters)
{
    // The requested face becomes font 0; other families are added for what it lacks.
    FontFace face = resolve_font(font_id, bold, italic);
    std::u32string wanted = unique_characters(characters);
    fonts_.push_back(std::make_unique<SubsetFont>(ctx, doc, face, wanted));
    add_faces_for(ctx, doc, face, wanted);
}

FontSet::FontSet(fz_context* ctx, pdf_document* doc, std::unique_ptr<WritingFont> first, const std::string& font_id,
                 bool bold, bool italic, const std::u32string& characters)
{
    // The given font stays at index 0, so it is used for every character it covers and a new face
    // fills the gaps.
    fonts_.push_back(std::move(first));
    std::u32string wanted = unique_characters(characters);
    std::u32string missing;
    for (char32_t c : wanted) {
        if (!fonts_.front()->covers(c)) missing.push_back(c);
    }
    // When the first font covers everything, no new font is embedded.
    if (missing.empty()) return;
    FontFace face = resolve_font(font_id, bold, italic);
    fonts_.push_back(std::make_unique<SubsetFont>(ctx, doc, face, missing));
    add_faces_for(ctx, doc, face, missing);
}

// Adds subset faces from other installed families for the characters the fonts so far lack.
void FontSet::add_faces_for(fz_context* ctx, pdf_document* doc, const FontFace& face, const std::u32string& characters)
{
    std::vector<std::pair<FontFace, std::u32string>> extra;
    for (char32_t c : characters) {
        // font_for() answers 0 both when font 0 covers the character and when no font does, so
        // font 0 is asked separately. What passes this line is a drawable character that none of
        // the fonts so far covers.
        if (!is_drawable(c) || font_for(c) != 0 || fonts_.front()->covers(c)) continue;
        std::optional<FontFace> other = fallback_font_for(c, face.bold, face.italic);
        // With no installed font for it, the character stays with font 0 and gets that font's code
        // for a missing glyph.
        if (!other) continue;
        // Characters are grouped by font file and face index, since one collection file can hold
        // several faces. Each face is then embedded once with all its characters instead of once
        // per character.
        auto it = std::find_if(extra.begin(), extra.end(), [&](const auto& e) {
            return e.first.file == other->file && e.first.index == other->index;
        });
        if (it == extra.end()) {
            extra.push_back({*other, std::u32string(1, c)});
        } else {
            it->second.push_back(c);
        }
    }
    for (auto& [other, chars] : extra) {
        chars.push_back(U' ');
        fonts_.push_back(std::make_unique<SubsetFont>(ctx, doc, other, chars));
    }
}

size_t FontSet::font_for(char32_t c) const
{
    // Earlier fonts win, which gives the requested or original font priority over the fallbacks.
    // The 0 at the end is also the answer when nothing covers the character, so the index can be
    // used as it is in a set that has a font.
    for (size_t i = 0; i < fonts_.size(); ++i) {
        if (fonts_[i]->covers(c)) return i;
    }
    return 0;
}

float FontSet::width(const std::u32string& text, float size) const
{
    float total = 0;
    for (char32_t c : text) {
        // Advances are fractions of the size and are scaled once at the end: 0.5 and 0.25 at 12
        // points give 9 points. There is no kerning, in line with text that is written glyph by
        // glyph.
        if (is_drawable(c)) total += fonts_[font_for(c)]->advance(c);
    }
    return total * size;
}

std::vector<std::u32string> wrap_text(const FontSet& fonts, const std::u32string& text, float size, float max_width)
{
    std::vector<std::u32string> lines;
    std::u32string paragraph;
    auto wrap_paragraph = [&](const std::u32string& para) {
        std::u32string line;
        size_t i = 0;
        // The `<=` allows one pass with an empty word at the very end. It keeps a trailing space,
        // when it fits, and ends the loop for an empty paragraph, since `i` always moves past
        // `end`.
        while (i <= para.size()) {
            size_t end = para.find(U' ', i);
            if (end == std::u32string::npos) end = para.size();
            std::u32string word = para.substr(i, end - i);
            std::u32string candidate = line.empty() ? word : line + U' ' + word;
            // An empty line takes any word, however wide, and the loop below cuts it if needed.
            // Otherwise the word must fit together with the space before it; the space where a
            // line is broken is dropped.
            if (line.empty() || fonts.width(candidate, size) <= max_width) {
                line = candidate;
            } else {
                lines.push_back(line);
                line = word;
            }
            // A single word wider than the line is broken between characters.
            while (fonts.width(line, size) > max_width && line.size() > 1) {
                // At least one character goes on each line even if it is wider than the limit, so
                // the loop always advances. Ten characters of 5 points in a width of 22 give lines
                // of 4 and 4, and the remaining 2 stay in `line` to be joined by the next word.
                size_t fit = 1;
                while (fit < line.size() && fonts.width(line.substr(0, fit + 1), size) <= max_width) ++fit;
                lines.push_back(line.substr(0, fit));
                line = line.substr(fit);
            }
            i = end + 1;
        }
        // The unfinished line is stored even when empty, which is how a blank line in the text
        // survives.
        lines.push_back(line);
    };
    for (char32_t c : text) {
        // "\r\n" counts as one break because "\r" is dropped, and a tab becomes a space so that
        // lines can break there.
        if (c == U'\n') {
            wrap_paragraph(paragraph);
            paragraph.clear();
        } else if (c != U'\r') {
            paragraph.push_back(c == U'\t' ? U' ' : c);
        }
    }
    // The text after the last break is a paragraph too: "a\n" gives "a" and an empty line, and
    // empty text gives one empty line.
    wrap_paragraph(paragraph);
    return lines;
}

float baseline_offset(const WritingFont& font, float size)
{
    // Both are fractions of the size. Values outside a plausible range, which damaged fonts can
    // report, are replaced by 0.8 and 0.2.
    float ascent = font.ascender();
    float descent = font.descender();
    if (ascent <= 0 || ascent > 2) ascent = 0.8f;
    if (descent < 0 || descent > 1) descent = 0.2f;
    // Distance from the top of a box one font size high to the baseline, with ascent plus descent
    // centred in that box. With 0.9 and 0.2 the text is 0.1 too tall, so it starts at -0.05 and
    // the baseline is at 0.85; at 12 points that is 10.2.
    return size * ((1 - (ascent + descent)) / 2 + ascent);
}

// ---------------------------------------------------------------- page canvas

PageCanvas::PageCanvas(fz_context* ctx, pdf_document* doc, pdf_page* page)
    : ctx_(ctx), doc_(doc), page_(page), frame_(ctx, page)
{
}

// The page's own resource dictionary: inherited resources are copied down first so that adding
// a name does not change the resources of sibling pages.
pdf_obj* PageCanvas::own_resources()
{
    pdf_obj* resources = nullptr;
    guarded(ctx_, "No se pudieron preparar los recursos de la página", [&] {
        // A dictionary on the page itself is used directly; the inherited one is looked up just
        // when the page has none.
        resources = pdf_dict_get(ctx_, page_->obj, PDF_NAME(Resources));
        if (!pdf_is_dict(ctx_, resources)) {
            pdf_obj* inherited = pdf_dict_get_inheritable(ctx_, page_->obj, PDF_NAME(Resources));
            resources = pdf_is_dict(ctx_, inherited) ? pdf_copy_dict(ctx_, inherited) : pdf_new_dict(ctx_, doc_, 4);
            // The page takes over the reference, so the pointer returned is borrowed and stays
            // valid while the page keeps this dictionary.
            pdf_dict_put_drop(ctx_, page_->obj, PDF_NAME(Resources), resources);
        }
    });
    return resources;
}

std::string PageCanvas::resource_name(pdf_obj* category, const char* prefix, pdf_obj* value)
{
    // Called before fz_try because it can throw a C++ exception, which must not cross MuPDF's
    // error block.
    pdf_obj* resources = own_resources();
    std::string chosen;
    char name[32];
    bool failed = false;
    fz_try(ctx_)
    {
        pdf_obj* dict = pdf_dict_get(ctx_, resources, category);
        if (!pdf_is_dict(ctx_, dict)) {
            dict = pdf_dict_put_dict(ctx_, resources, category, 4);
        } else if (pdf_is_indirect(ctx_, dict)) {
            // Shared with other pages: give this page its own copy.
            dict = pdf_copy_dict(ctx_, dict);
            pdf_dict_put_drop(ctx_, resources, category, dict);
        }
        // Tries prefix1, prefix2 and so on until a name is free or already stands for an equal
        // value. If ZF1 belongs to another font, the result is ZF2, and asking again for the same
        // font gives ZF2 again; names already used by the page's content are never redefined.
        int n = 1;
        for (;; ++n) {
            std::snprintf(name, sizeof name, "%s%d", prefix, n);
            pdf_obj* existing = pdf_dict_gets(ctx_, dict, name);
            if (!existing) break;
            if (pdf_objcmp(ctx_, existing, value) == 0) break;  // already there
        }
        pdf_dict_puts(ctx_, dict, name, value);
    }
    fz_catch(ctx_) { failed = true; }
    if (failed) throw EngineError("No se pudieron preparar los recursos de la página: " + caught_message(ctx_));
    chosen = name;
    return chosen;
}

std::string PageCanvas::font_name(pdf_obj* font) { return resource_name(PDF_NAME(Font), "ZF", font); }
std::string PageCanvas::image_name(pdf_obj* image) { return resource_name(PDF_NAME(XObject), "ZIm", image); }

std::string PageCanvas::opacity_name(float opacity)
{
    pdf_obj* state = nullptr;
    guarded(ctx_, "No se pudo preparar la transparencia", [&] {
        state = pdf_new_dict(ctx_, doc_, 3);
        pdf_dict_put(ctx_, state, PDF_NAME(Type), PDF_NAME(ExtGState));
        // `ca` applies to fills, which include normal text, and `CA` to strokes.
        pdf_dict_put_real(ctx_, state, PDF_NAME(ca), opacity);
        pdf_dict_put_real(ctx_, state, PDF_NAME(CA), opacity);
    });
    // The resource dictionary takes its own reference, so this one is released on return. States
    // with equal values compare as equal, so repeated use of one opacity shares a name.
    OwnedObj owned(ctx_, state);
    return resource_name(PDF_NAME(ExtGState), "ZGs", state);
}

void PageCanvas::text_line(const FontSet& fonts, const std::u32string& text, fz_point origin, const TextStyle& style,
                           float angle, float opacity)
{
    // The names follow the order of the fonts, so the index from font_for() selects the right one.
    // Every font of the set is registered, even one this line does not use.
    std::vector<std::string> names;
    for (size_t i = 0; i < fonts.size(); ++i) names.push_back(font_name(fonts.at(i).resource()));
    std::ostringstream ops;
    ops << "q\n";
    if (opacity < 1) ops << "/" << opacity_name(opacity) << " gs\n";
    // The angle is in degrees. In the matrix below the text direction is (cos, -sin), and since y
    // grows downwards a positive angle turns the text anticlockwise as displayed; at 90 it runs
    // upwards.
    double radians = angle * M_PI / 180.0;
    double c = std::cos(radians), s = std::sin(radians);
    // Local frame: origin at the baseline start, x along the text, y down (as displayed).
    ops << pdf_number(c) << " " << pdf_number(-s) << " " << pdf_number(s) << " " << pdf_number(c) << " "
        << pdf_number(origin.x) << " " << pdf_number(origin.y) << " cm\n";
    ops << pdf_number(style.rgb[0]) << " " << pdf_number(style.rgb[1]) << " " << pdf_number(style.rgb[2]) << " rg\n";
    // The surrounding frame has y pointing down, which would draw glyphs upside down; the -1 turns
    // them upright again.
    ops << "BT\n1 0 0 -1 0 0 Tm\n";
    // Tz takes a percentage, so a stretch of 0.9 is written as 90.
    if (style.stretch != 1) ops << pdf_number(style.stretch * 100) << " Tz\n";
    // No font has this index, so the first drawn character always writes its Tf.
    size_t current = SIZE_MAX;
    std::string run;
    auto flush = [&] {
        if (!run.empty()) ops << "<" << run << "> Tj\n";
        run.clear();
    };
    for (char32_t ch : text) {
        if (ch < 0x20 || ch == 0x7F) continue;
        size_t index = fonts.font_for(ch);
        // Codes collected so far belong to the previous font and must be shown before Tf changes
        // it. A line with one fallback character in the middle becomes three Tj strings with a
        // font change before each.
        if (index != current) {
            flush();
            ops << "/" << names[index] << " " << pdf_number(style.size) << " Tf\n";
            current = index;
        }
        run += fonts.at(index).encode(ch);
    }
    flush();
    ops << "ET\n";
    // Drawn after ET, because paths are not allowed inside a text object, and still before Q, so
    // it shares the text's colour, opacity and rotation.
    if (style.underline) {
        // FontSet::width() knows nothing of the stretch, so it is applied here to make the rule as
        // long as the drawn text.
        float width = fonts.width(text, style.size) * style.stretch;
        float thickness = std::max(0.5f, style.size * 0.06f);
        // The rule starts a tenth of the size below the baseline. At 12 points that is 1.2 down
        // and 0.72 thick; at 5 points the thickness would be 0.3 and is raised to 0.5.
        ops << pdf_number(0) << " " << pdf_number(style.size * 0.1f) << " " << pdf_number(width) << " "
            << pdf_number(thickness) << " re f\n";
    }
    ops << "Q\n";
    // Added in one piece at the end, so an exception on the way leaves no unfinished q or BT in
    // the collected operators.
    ops_ += ops.str();
}

void PageCanvas::image(pdf_obj* image, fz_rect box, fz_matrix orientation)
{
    std::string name = image_name(image);
    // The unit square's top edge (v = 1) lands on the box's top edge (smaller y, as displayed).
    fz_matrix placement = fz_make_matrix(box.x1 - box.x0, 0, 0, -(box.y1 - box.y0), box.x0, box.y1);
    // The orientation works within the unit square, so it has to come first and the placement
    // second. For a box from (100, 50) to (300, 150) the placement is 200 0 0 -100 100 150, which
    // takes the corner (0, 1) to (100, 50), the top left as displayed.
    fz_matrix m = fz_concat(orientation, placement);
    std::ostringstream ops;
    ops << "q " << pdf_number(m.a) << " " << pdf_number(m.b) << " " << pdf_number(m.c) << " " << pdf_number(m.d)
        << " " << pdf_number(m.e) << " " << pdf_number(m.f) << " cm /" << name << " Do Q\n";
    ops_ += ops.str();
}

fz_rect PageCanvas::fitted_image(fz_image* image, fz_rect box, bool align_top)
{
    pdf_obj* ref = nullptr;
    guarded(ctx_, "No se pudo añadir la imagen al PDF", [&] { ref = pdf_add_image(ctx_, doc_, image); });
    // The document holds the image object itself; this releases the local reference when the
    // method ends, also if it throws.
    OwnedObj owned(ctx_, ref);
    float iw = static_cast<float>(image->w), ih = static_cast<float>(image->h);
    // The stored width and height describe the image before its orientation is applied, so a
    // quarter turn swaps them for the fit.
    if (orientation_swaps_sides(ctx_, image)) std::swap(iw, ih);
    if (iw <= 0 || ih <= 0) throw EngineError("La imagen está vacía.");
    const float bw = box.x1 - box.x0, bh = box.y1 - box.y0;
    // The smaller ratio keeps the proportions and the whole image inside the box; small images are
    // enlarged. An image of 400 by 200 in a box of 100 by 100 has scale 0.25 and is drawn 100 by
    // 50, 25 below the top or directly at it with `align_top`.
    const float scale = std::min(bw / iw, bh / ih);
    const float w = iw * scale, h = ih * scale;
    const float x0 = box.x0 + (bw - w) / 2;
    const float y0 = align_top ? box.y0 : box.y0 + (bh - h) / 2;
    fz_rect drawn = fz_make_rect(x0, y0, x0 + w, y0 + h);
    this->image(ref, drawn, image_orientation(ctx_, image));
    return drawn;
}

namespace {

bool is_content_filter(fz_context* ctx, pdf_obj* filter)
{
    // General-purpose filters with their abbreviated names. Anything else, such as an image codec,
    // does not count as page content.
    static pdf_obj* const allowed[] = {PDF_NAME(FlateDecode), PDF_NAME(Fl), PDF_NAME(LZWDecode), PDF_NAME(LZW),
                                       PDF_NAME(ASCIIHexDecode), PDF_NAME(AHx), PDF_NAME(ASCII85Decode),
                                       PDF_NAME(A85), PDF_NAME(RunLengthDecode), PDF_NAME(RL)};
    for (pdf_obj* name : allowed) {
        if (pdf_name_eq(ctx, filter, name)) return true;
    }
    return false;
}

bool stream_is_readable_content(fz_context* ctx, pdf_obj* stream)
{
    // No filter means plain data, which is readable. With an array the filters are applied in
    // turn, so a single one outside the list makes the stream unreadable.
    pdf_obj* filter = pdf_dict_get(ctx, stream, PDF_NAME(Filter));
    if (!filter) return true;
    if (pdf_is_name(ctx, filter)) return is_content_filter(ctx, filter);
    for (int i = 0, n = pdf_array_len(ctx, filter); i < n; ++i) {
        if (!is_content_filter(ctx, pdf_array_get(ctx, filter, i))) return false;
    }
    return true;
}

}  // namespace

void require_readable_content(fz_context* ctx, pdf_page* page)
{
    bool readable = true;
    guarded(ctx, "No se pudo leer el contenido de la página", [&] {
        // A page's content may be one stream, an array of streams or absent; a page without
        // content passes, as there is nothing to decode.
        pdf_obj* contents = pdf_dict_get(ctx, page->obj, PDF_NAME(Contents));
        if (pdf_is_array(ctx, contents)) {
            for (int i = 0, n = pdf_array_len(ctx, contents); i < n && readable; ++i) {
                readable = stream_is_readable_content(ctx, pdf_array_get(ctx, contents, i));
            }
        } else if (contents) {
            readable = stream_is_readable_content(ctx, contents);
        }
    });
    // Thrown outside guarded(), so this message reaches the caller without the prefix for read
    // errors.
    if (!readable) throw EngineError("El contenido de la página está dañado y no se puede modificar.");
}

namespace {

// The state of the rewriting processor. The process handles one request at a time, so one
// static state is enough and keeps the processor a plain buffer processor with a few
// operators replaced.
struct AbsoluteText {
    // A copy of the processor's function table from before the replacements; the functions below
    // write their output through it.
    pdf_processor original;
    // The text line matrix, the start of the current line, from which relative moves are counted.
    fz_matrix line = fz_identity;
    // The leading for each open q level, innermost last. The first entry is for the page itself
    // and is never removed.
    std::vector<float> leading{0};
} absolute_text;

void set_line(fz_context* ctx, pdf_processor* proc, fz_matrix m)
{
    // Every text move ends here and is written as a Tm with the full matrix, so a later change to
    // one piece of text does not shift the pieces after it.
    absolute_text.line = m;
    absolute_text.original.op_Tm(ctx, proc, m.a, m.b, m.c, m.d, m.e, m.f);
}

void abs_q(fz_context* ctx, pdf_processor* proc)
{
    // The leading belongs to the graphics state, so q saves it and Q brings it back. The line
    // matrix does not and is left alone.
    absolute_text.leading.push_back(absolute_text.leading.back());
    absolute_text.original.op_q(ctx, proc);
}

void abs_Q(fz_context* ctx, pdf_processor* proc)
{
    // A surplus Q in the content must not empty the stack, because other operators read its last
    // entry.
    if (absolute_text.leading.size() > 1) absolute_text.leading.pop_back();
    absolute_text.original.op_Q(ctx, proc);
}

void abs_BT(fz_context* ctx, pdf_processor* proc)
{
    // A text object starts with the identity matrix, so nothing carries over from the one before.
    absolute_text.line = fz_identity;
    absolute_text.original.op_BT(ctx, proc);
}

void abs_TL(fz_context* ctx, pdf_processor* proc, float leading)
{
    absolute_text.leading.back() = leading;
    absolute_text.original.op_TL(ctx, proc, leading);
}

void abs_Td(fz_context* ctx, pdf_processor* proc, float tx, float ty)
{
    // The move is measured in the line's own coordinates, hence the translation on the left. After
    // "2 0 0 2 10 20 Tm", "5 0 Td" becomes "2 0 0 2 20 20 Tm".
    set_line(ctx, proc, fz_concat(fz_translate(tx, ty), absolute_text.line));
}

void abs_TD(fz_context* ctx, pdf_processor* proc, float tx, float ty)
{
    // TD also sets the leading to -ty: "0 -14 TD" stores 14, and each later T* moves down by 14.
    abs_TL(ctx, proc, -ty);
    abs_Td(ctx, proc, tx, ty);
}

void abs_Tm(fz_context* ctx, pdf_processor* proc, float a, float b, float c, float d, float e, float f)
{
    set_line(ctx, proc, fz_make_matrix(a, b, c, d, e, f));
}

void abs_Tstar(fz_context* ctx, pdf_processor* proc) { abs_Td(ctx, proc, 0, -absolute_text.leading.back()); }

void abs_squote(fz_context* ctx, pdf_processor* proc, char* str, size_t len)
{
    // The quote operator moves to the next line and shows its string. The move is written as a Tm,
    // so the string has to go out with Tj; the original operator would move a second time.
    abs_Tstar(ctx, proc);
    absolute_text.original.op_Tj(ctx, proc, str, len);
}

void abs_dquote(fz_context* ctx, pdf_processor* proc, float aw, float ac, char* str, size_t len)
{
    // The two spacings are set before the text is shown and stay in force afterwards, as the
    // operator prescribes.
    absolute_text.original.op_Tw(ctx, proc, aw);
    absolute_text.original.op_Tc(ctx, proc, ac);
    abs_squote(ctx, proc, str, len);
}

}  // namespace

void make_text_positions_absolute(fz_context* ctx, pdf_document* doc, pdf_page* page)
{
    // The state is shared between calls, so whatever the previous page left, also after an error,
    // is cleared first.
    absolute_text.line = fz_identity;
    absolute_text.leading.assign(1, 0.0f);
    fz_buffer* buffer = nullptr;
    pdf_processor* proc = nullptr;
    pdf_obj* stream = nullptr;
    bool failed = false;
    fz_var(buffer);
    fz_var(proc);
    fz_var(stream);
    fz_try(ctx)
    {
        pdf_obj* contents = pdf_dict_get(ctx, page->obj, PDF_NAME(Contents));
        pdf_obj* resources = pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Resources));
        if (contents) {
            buffer = fz_new_buffer(ctx, 1024);
            proc = pdf_new_buffer_processor(ctx, buffer, 0);
            // Must come before the assignments below: a copy taken later would hold the
            // replacements, and they would call themselves without end.
            absolute_text.original = *proc;
            proc->op_q = abs_q;
            proc->op_Q = abs_Q;
            proc->op_BT = abs_BT;
            proc->op_TL = abs_TL;
            proc->op_Td = abs_Td;
            proc->op_TD = abs_TD;
            proc->op_Tm = abs_Tm;
            proc->op_Tstar = abs_Tstar;
            proc->op_squote = abs_squote;
            proc->op_dquote = abs_dquote;
            // 1.21 takes the resources before the content stream, whatever the header names say.
            pdf_process_contents(ctx, proc, doc, resources, contents, nullptr);
            // Closing finishes the output, so it comes before the buffer is turned into a stream.
            // /Contents is replaced last, which leaves the page's old content in place if an
            // earlier step fails.
            pdf_close_processor(ctx, proc);
            stream = pdf_add_stream(ctx, doc, buffer, nullptr, 0);
            pdf_dict_put(ctx, page->obj, PDF_NAME(Contents), stream);
        }
    }
    fz_always(ctx)
    {
        // These accept null, so the block also serves a page without content or a failure halfway.
        // The page dictionary has its own reference to the new stream.
        pdf_drop_processor(ctx, proc);
        fz_drop_buffer(ctx, buffer);
        pdf_drop_obj(ctx, stream);
    }
    fz_catch(ctx) { failed = true; }
    if (failed) throw EngineError("No se pudo preparar el contenido de la página: " + caught_message(ctx));
}

void for_each_text_char(fz_context* ctx, pdf_page* page, int flags, const char* failure,
                        const std::function<void(const fz_stext_char& ch, fz_rect box)>& visit)
{
    fz_stext_page* stext = nullptr;
    guarded(ctx, failure, [&] {
        fz_stext_options options{};
        options.flags = flags;
        stext = fz_new_stext_page_from_page(ctx, &page->super, &options);
    });
    // `visit` is called outside the guarded part, so it may throw C++ exceptions; the owner then
    // still frees the text page.
    OwnedStext owned(ctx, stext);
    for (fz_stext_block* block = stext->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                // Spaces are passed over, because extraction can add or lose them without any
                // change to the visible text.
                if (ch->c != ' ') visit(*ch, fz_rect_from_quad(ch->quad));
            }
        }
    }
}

std::vector<PlacedChar> characters_outside(fz_context* ctx, pdf_page* page, const std::vector<fz_rect>& areas,
                                           bool whole_box)
{
    std::vector<PlacedChar> out;
    const char* failure = "No se pudo leer el texto de la página";
    for_each_text_char(ctx, page, 0, failure, [&](const fz_stext_char& ch, fz_rect box) {
        // Without `whole_box` a character belongs to an area when its centre lies in it, edges
        // included. With it, any overlap with the area widened by 1 on each side is enough, so
        // characters that merely touch the edge are left out too.
        fz_point c = fz_make_point((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2);
        bool in_area = std::any_of(areas.begin(), areas.end(), [&](const fz_rect& a) {
            if (whole_box) return !fz_is_empty_rect(fz_intersect_rect(box, fz_expand_rect(a, 1)));
            return c.x >= a.x0 && c.x <= a.x1 && c.y >= a.y0 && c.y <= a.y1;
        });
        if (!in_area) {
            // Rounded to whole units, since a rewritten page can move an origin by a tiny
            // fraction; all_still_there() allows one more unit on either side.
            const int x = static_cast<int>(std::lround(ch.origin.x));
            const int y = static_cast<int>(std::lround(ch.origin.y));
            out.push_back({ch.c, x, y});
        }
    });
    // all_still_there() searches the list by bisection and needs equal characters side by side,
    // ordered by x.
    std::sort(out.begin(), out.end());
    return out;
}

bool all_still_there(const std::vector<PlacedChar>& before, const std::vector<PlacedChar>& after)
{
    // Each found character can answer for one expected character, so two equal letters printed on
    // the same spot must both still be there. Extra characters in `after` do not matter.
    std::vector<bool> used(after.size(), false);
    for (const PlacedChar& want : before) {
        // Starts at the first entry that could match and stops once x is more than 1 too far. An
        // "e" expected at (100, 200) is satisfied by one at (101, 199) but not by one at (102,
        // 200).
        auto it = std::lower_bound(after.begin(), after.end(), PlacedChar{want.c, want.x - 1, want.y - 1});
        bool found = false;
        for (; it != after.end() && it->c == want.c && it->x <= want.x + 1; ++it) {
            size_t i = static_cast<size_t>(it - after.begin());
            if (!used[i] && std::abs(it->y - want.y) <= 1) {
                used[i] = found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

fz_rect moved_inside(fz_rect box, fz_rect bounds)
{
    // The box shrinks just when it is larger than the bounds, and then each side on its own. This
    // also keeps the upper limit of the clamps from falling below the lower one, which std::clamp
    // requires.
    float w = std::min(box.x1 - box.x0, bounds.x1 - bounds.x0);
    float h = std::min(box.y1 - box.y0, bounds.y1 - bounds.y0);
    // A box from 90 to 130 in bounds from 0 to 100 keeps its width of 40 and starts at 60.
    float x0 = std::clamp(box.x0, bounds.x0, bounds.x1 - w);
    float y0 = std::clamp(box.y0, bounds.y0, bounds.y1 - h);
    return fz_make_rect(x0, y0, x0 + w, y0 + h);
}

void PageCanvas::commit()
{
    // With nothing drawn the page is left exactly as it was.
    if (ops_.empty()) return;
    fz_matrix m = frame_.inverse_ctm();
    // The existing content runs inside q … Q so that whatever graphics state it leaves behind
    // does not reach the new operators; those run in displayed coordinates through the
    // inverse of the page transform.
    const std::string opening = "q\n";
    // The leading newline keeps the Q apart from the last token of the old content, as the streams
    // of a page are read as one. The last Q closes the q opened for the new operators.
    const std::string body = "\nQ\nq\n" + pdf_number(m.a) + " " + pdf_number(m.b) + " " + pdf_number(m.c) + " " +
                             pdf_number(m.d) + " " + pdf_number(m.e) + " " + pdf_number(m.f) + " cm\n" + ops_ + "Q\n";
    fz_context* ctx = ctx_;
    pdf_document* doc = doc_;
    pdf_obj* page_obj = page_->obj;
    const char* opening_data = opening.data();
    size_t opening_size = opening.size();
    const char* body_data = body.data();
    size_t body_size = body.size();
    fz_buffer* opening_buffer = nullptr;
    fz_buffer* body_buffer = nullptr;
    pdf_obj* opening_ref = nullptr;
    pdf_obj* body_ref = nullptr;
    pdf_obj* array = nullptr;
    bool failed = false;
    // The strings are built before the block and these pointers are marked, because an error jumps
    // straight to the cleanup.
    fz_var(array);
    fz_var(opening_buffer);
    fz_var(body_buffer);
    fz_var(opening_ref);
    fz_var(body_ref);
    fz_try(ctx)
    {
        opening_buffer = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(opening_data), opening_size);
        body_buffer = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(body_data), body_size);
        opening_ref = pdf_add_stream(ctx, doc, opening_buffer, nullptr, 0);
        body_ref = pdf_add_stream(ctx, doc, body_buffer, nullptr, 0);
        pdf_obj* contents = pdf_dict_get(ctx, page_obj, PDF_NAME(Contents));
        // Built completely before it replaces /Contents: a direct old array is freed then.
        array = pdf_new_array(ctx, doc, 4);
        pdf_array_push(ctx, array, opening_ref);
        // An existing array is copied entry by entry, so its streams are referenced and not
        // changed. A single stream becomes one entry, and a page without content gets just the two
        // new streams.
        if (pdf_is_array(ctx, contents)) {
            int n = pdf_array_len(ctx, contents);
            for (int i = 0; i < n; ++i) pdf_array_push(ctx, array, pdf_array_get(ctx, contents, i));
        } else if (pdf_is_stream(ctx, contents)) {
            pdf_array_push(ctx, array, contents);
        }
        pdf_array_push(ctx, array, body_ref);
        pdf_dict_put(ctx, page_obj, PDF_NAME(Contents), array);
    }
    fz_always(ctx)
    {
        // The document and the array hold their own references by now, so the local ones are
        // dropped whether or not the page was updated.
        fz_drop_buffer(ctx, opening_buffer);
        fz_drop_buffer(ctx, body_buffer);
        pdf_drop_obj(ctx, opening_ref);
        pdf_drop_obj(ctx, body_ref);
        pdf_drop_obj(ctx, array);
    }
    fz_catch(ctx) { failed = true; }
    if (failed) throw EngineError("No se pudo escribir el contenido de la página: " + caught_message(ctx));
    // Cleared after success, so a second commit() adds just what was drawn since; after a failure
    // the operators are still there.
    ops_.clear();
}

}  // namespace engine
