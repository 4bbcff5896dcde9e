/*
 * Lets new text be written with a font the PDF already embeds. DocumentFont::open decides whether
 * a font dictionary qualifies and walks its codes to build a table from characters back to codes.
 * Coverage, widths and encoded strings are then answered from that table through code_for.
 * find_page_font serves the step before: it turns a font met during text extraction into the
 * dictionary that open needs. MuPDF errors in loading, searching and width lookup become null or
 * zero here.
 */
#include "pdf/document_fonts.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace engine {

// Adds a reference to the dictionary but takes over the caller's reference to desc, which the
// destructor drops; open must not drop desc after this.
DocumentFont::DocumentFont(fz_context* ctx, pdf_obj* font_dict, pdf_font_desc* desc, int code_bytes)
    : ctx_(ctx), font_dict_(ctx, pdf_keep_obj(ctx, font_dict)), desc_(desc), code_bytes_(code_bytes)
{
}

DocumentFont::~DocumentFont() { pdf_drop_font(ctx_, desc_); }

std::unique_ptr<DocumentFont> DocumentFont::open(fz_context* ctx, pdf_document* doc, pdf_obj* font_dict)
{
    pdf_font_desc* desc = nullptr;
    int code_bytes = 0;
    // fz_try is built on setjmp, so a variable changed inside it and read after an error must be
    // marked to keep its value.
    fz_var(desc);
    fz_try(ctx)
    {
        pdf_obj* subtype = pdf_dict_get(ctx, font_dict, PDF_NAME(Subtype));
        if (pdf_name_eq(ctx, subtype, PDF_NAME(Type0))) {
            // With Identity-H the two-byte code is itself the CID, so one number serves the
            // Unicode, glyph and width lookups.
            if (pdf_name_eq(ctx, pdf_dict_get(ctx, font_dict, PDF_NAME(Encoding)), PDF_NAME(Identity_H)))
                code_bytes = 2;
        } else if (pdf_name_eq(ctx, subtype, PDF_NAME(TrueType)) || pdf_name_eq(ctx, subtype, PDF_NAME(Type1))) {
            code_bytes = 1;
        }
        if (code_bytes) {
            desc = pdf_load_font(ctx, doc, nullptr, font_dict);
            // MuPDF loads a substitute for a font that is not embedded, so a successful load alone
            // does not qualify it.
            if (!desc->is_embedded || !desc->font) code_bytes = 0;
        }
    }
    fz_catch(ctx) { code_bytes = 0; }
    if (!code_bytes) {
        // The descriptor may have loaded before the font was refused, and no DocumentFont will own
        // it.
        if (desc) pdf_drop_font(ctx, desc);
        return nullptr;
    }
    std::unique_ptr<DocumentFont> font(new DocumentFont(ctx, font_dict, desc, code_bytes));
    // Reverse the font's code → Unicode map, keeping only codes with a real glyph.
    const unsigned last = code_bytes == 1 ? 255 : 65535;
    for (unsigned code = 0; code <= last; ++code) {
        int ucs[8];
        int n = 0;
        // The ToUnicode map wins when present; the descriptor's own table is read only without
        // one, and there 0xFFFD means unknown.
        if (desc->to_unicode) {
            n = pdf_lookup_cmap_full(desc->to_unicode, code, ucs);
        } else if (code < desc->cid_to_ucs_len) {
            ucs[0] = desc->cid_to_ucs[code];
            n = ucs[0] > 0 && ucs[0] != 0xFFFD ? 1 : 0;
        }
        // A code that stands for several characters, such as an "fi" ligature, cannot be looked up
        // by one character and is skipped.
        if (n != 1 || ucs[0] <= 0) continue;
        int gid = 0;
        bool drawable = false;
        fz_try(ctx)
        {
            gid = pdf_font_cid_to_gid(ctx, desc, static_cast<int>(code));
            // Glyph 0 is the missing glyph. An empty outline is accepted only for the space; for
            // another character it would print nothing.
            drawable =
                gid > 0 && (ucs[0] == ' ' || !fz_is_empty_rect(fz_bound_glyph(ctx, desc->font, gid, fz_identity)));
        }
        fz_catch(ctx) { drawable = false; }
        if (drawable) font->codes_.push_back({static_cast<char32_t>(ucs[0]), static_cast<int>(code)});
    }
    // Only characters are compared, so codes sharing a character stay in ascending order: if 65
    // and 193 both mean "A", 65 comes first.
    std::stable_sort(font->codes_.begin(), font->codes_.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return font;
}

int DocumentFont::code_for(char32_t c) const
{
    // The -1 sorts before every real code, so the search lands on the lowest code of the
    // character.
    auto it = std::lower_bound(codes_.begin(), codes_.end(), std::make_pair(c, -1));
    return it != codes_.end() && it->first == c ? it->second : -1;
}

bool DocumentFont::covers(char32_t c) const { return code_for(c) >= 0; }

bool DocumentFont::covers_all(const std::u32string& text) const
{
    // Control characters such as line breaks need no glyph and do not disqualify the font.
    return std::all_of(text.begin(), text.end(), [&](char32_t c) { return c < 0x20 || covers(c); });
}

float DocumentFont::advance(char32_t c) const
{
    int code = code_for(c);
    if (code < 0) return 0;
    float width = 0;
    fz_var(width);
    // Widths are stored in thousandths of the font size: 500 gives 0.5.
    fz_try(ctx_) { width = pdf_lookup_hmtx(ctx_, desc_, code).w / 1000.0f; }
    fz_catch(ctx_) { width = 0; }
    return width;
}

std::string DocumentFont::encode(char32_t c) const
{
    char hex[8];
    // Two hex digits per byte: code 65 becomes "41" or "0041". An uncovered character is written
    // as code 0.
    std::snprintf(hex, sizeof hex, code_bytes_ == 1 ? "%02X" : "%04X", std::max(0, code_for(c)));
    return hex;
}

float DocumentFont::ascender() const
{
    return desc_->ascent > 0 ? desc_->ascent / 1000.0f : fz_font_ascender(ctx_, desc_->font);
}

float DocumentFont::descender() const
{
    // Descent is negative in the descriptor but returned as a positive depth: -207 gives 0.207.
    // Otherwise the font program's value is used.
    return desc_->descent < 0 ? -desc_->descent / 1000.0f : -fz_font_descender(ctx_, desc_->font);
}

namespace {

// Searches the font dictionaries of `resources` (and of the forms they use) for `font`.
pdf_obj* find_font_in(fz_context* ctx, pdf_document* doc, pdf_obj* resources, fz_font* font, int depth)
{
    // The depth limit ends the recursion even when forms refer to each other in a circle.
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
            // The same loaded object or an equal name counts as a match, and the first one wins,
            // with a resource dictionary's own fonts tried before its forms.
            same = desc->font == font || (wanted && !strcmp(fz_font_name(ctx, desc->font), wanted));
        }
        fz_always(ctx) { pdf_drop_font(ctx, desc); }
        fz_catch(ctx) { same = false; }
        if (same) return dict;
    }
    pdf_obj* xobjects = pdf_dict_get(ctx, resources, PDF_NAME(XObject));
    for (int i = 0, n = pdf_dict_len(ctx, xobjects); i < n; ++i) {
        pdf_obj* xobject = pdf_dict_get_val(ctx, xobjects, i);
        if (!pdf_name_eq(ctx, pdf_dict_get(ctx, xobject, PDF_NAME(Subtype)), PDF_NAME(Form))) continue;
        if (pdf_obj* found = find_font_in(ctx, doc, pdf_dict_get(ctx, xobject, PDF_NAME(Resources)), font, depth + 1)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

pdf_obj* find_page_font(fz_context* ctx, pdf_document* doc, pdf_page* page, fz_font* font)
{
    pdf_obj* found = nullptr;
    fz_try(ctx)
    {
        // Resources may be inherited from a parent node of the page tree. The dictionary found is
        // borrowed, so the caller does not drop it.
        found = find_font_in(ctx, doc, pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Resources)), font, 0);
    }
    fz_catch(ctx) { found = nullptr; }
    return found;
}

}  // namespace engine
