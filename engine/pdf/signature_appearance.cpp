/*
 * Draws a visible signature as a PDF content stream and installs it as the widget's normal
 * appearance. The caller's UTF-8 lines are turned into WinAnsi bytes, escaped as PDF strings and
 * measured at size 1, so one font size can be chosen by plain division. The drawing is laid out in
 * an upright box starting at 0,0, and a matrix then turns it to suit the page's rotation. The
 * names /Helv and /Firma written into the stream must match the keys put in the resource
 * dictionary.
 */
#include "pdf/signature_appearance.h"

#include <algorithm>
#include <cstdio>

#include "pdf/unicode_text.h"

namespace engine {

namespace {

// Kept free at the edges of the box and between the image and the text.
constexpr float kPadding = 2;
constexpr float kLineHeight = 1.2f;  // of the font size
constexpr float kLargestSize = 10;
constexpr float kSmallestSize = 3;

// The line in WinAnsiEncoding, Helvetica's encoding here: Latin-1 covers Spanish; anything
// else is shown as '?'.
std::string win_ansi(const std::string& utf8)
{
    std::string bytes;
    for (char32_t c : utf8_to_u32(utf8)) {
        // 0x7F to 0x9F is left out because WinAnsi does not give those bytes their Latin-1
        // meaning; the euro sign and the two dashes handled below have their own bytes in that
        // range.
        if ((c >= 0x20 && c < 0x7F) || (c >= 0xA0 && c <= 0xFF))
            bytes.push_back(static_cast<char>(c));
        else if (c == U'€')
            bytes.push_back('\x80');
        else if (c == U'–')
            bytes.push_back('\x96');
        else if (c == U'—')
            bytes.push_back('\x97');
        else
            bytes.push_back('?');
    }
    return bytes;
}

// A PDF literal string of WinAnsi bytes.
std::string literal(const std::string& bytes)
{
    std::string out = "(";
    // Read as unsigned, so accented bytes are compared as 128 to 255 and not as negative numbers.
    for (unsigned char c : bytes) {
        // A bare parenthesis or backslash could end the string early or change the characters
        // after it.
        if (c == '(' || c == ')' || c == '\\') {
            out.push_back('\\');
            out.push_back(static_cast<char>(c));
        } else if (c < 0x20 || c > 0x7E) {
            char octal[8];
            // Three digits, zero-padded, so a digit that follows in the text is not read as part
            // of the escape. The byte 0xF3 ("ó") becomes \363.
            std::snprintf(octal, sizeof octal, "\\%03o", c);
            out += octal;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out + ")";
}

// One line ready to be set: its PDF string and its width at size 1.
struct SetLine {
    std::string literal;
    float width = 0;
};

std::vector<SetLine> set_lines(fz_context* ctx, fz_font* font, const std::vector<std::string>& lines)
{
    std::vector<SetLine> set;
    for (const std::string& line : lines) {
        SetLine prepared{literal(win_ansi(line)), 0};
        const std::u32string text = utf8_to_u32(line);
        float width = 0;
        attempt(ctx, [&] {
            // Advances are for size 1, so the width at size s is s times this sum.
            for (char32_t c : text) width += fz_advance_glyph(ctx, font, fz_encode_character(ctx, font, int(c)), 0);
        });
        prepared.width = width;
        set.push_back(prepared);
    }
    return set;
}

// The size at which every line fits `width` × `height`.
float fitting_size(const std::vector<SetLine>& lines, float width, float height)
{
    if (lines.empty()) return kLargestSize;
    // Four lines in a height of 36 allow 36 / (1.2 × 4) = 7.5. If the widest line measures 20 at
    // size 1 and has 120 to fit in, the loop lowers that to 6.
    float size = std::min(kLargestSize, height / (kLineHeight * static_cast<float>(lines.size())));
    for (const SetLine& line : lines) {
        if (line.width > 0) size = std::min(size, width / line.width);
    }
    // The floor wins over the fit: in a very small box the size stays at 3 even if the text needs
    // less.
    return std::max(size, kSmallestSize);
}

// The box of the appearance as the page shows it (a turned page shows the box turned), and the
// matrix that draws it upright.
fz_matrix upright(int rotation, float width, float height)
{
    // Each turn also shifts the drawing back to positive coordinates. At 90 degrees a 100 × 40 box
    // has its corner (0,0) sent to (40,0) and (100,40) to (0,100), so it fills 40 × 100, the shape
    // of the unturned rectangle.
    switch (rotation) {
    case 90: return fz_make_matrix(0, 1, -1, 0, height, 0);
    case 180: return fz_make_matrix(-1, 0, 0, -1, width, height);
    case 270: return fz_make_matrix(0, -1, 1, 0, 0, width);
    default: return fz_identity;
    }
}

}  // namespace

std::vector<std::string> signature_lines(const std::string& signer, const std::string& date, const std::string& reason,
                                         const std::string& location)
{
    // This line is there even without a signer's name, so the result is never empty.
    std::vector<std::string> lines = {"Firmado digitalmente por " +
                                      (signer.empty() ? std::string("(sin nombre)") : signer)};
    if (!date.empty()) lines.push_back("Fecha: " + date);
    if (!reason.empty()) lines.push_back("Motivo: " + reason);
    if (!location.empty()) lines.push_back("Lugar: " + location);
    return lines;
}

void set_signature_appearance(fz_context* ctx, pdf_annot* widget, const std::vector<std::string>& lines,
                              fz_image* handwritten, int rotation)
{
    pdf_document* doc = nullptr;
    fz_rect rect{};
    guarded(ctx, ErrorCode::internal, "No se pudo dibujar la firma", [&] {
        doc = pdf_annot_page(ctx, widget)->doc;
        rect = pdf_dict_get_rect(ctx, pdf_annot_obj(ctx, widget), PDF_NAME(Rect));
    });
    const bool turned = rotation == 90 || rotation == 270;
    // The box as the reader sees it: a turned page shows the rectangle's sides swapped.
    const float width = turned ? rect.y1 - rect.y0 : rect.x1 - rect.x0;
    const float height = turned ? rect.x1 - rect.x0 : rect.y1 - rect.y0;
    OwnedFont font;
    guarded(ctx, ErrorCode::internal, "No se pudo dibujar la firma",
            [&] { font = OwnedFont(ctx, fz_new_base14_font(ctx, "Helvetica")); });
    const std::vector<SetLine> set = set_lines(ctx, font.get(), lines);

    // The handwriting takes the left part, kept in proportion and centred in height.
    const bool with_image = handwritten && handwritten->w > 0 && handwritten->h > 0;
    // With text, the image area is 42% of the width; without, all but the padding. For a width of
    // 200 the area is 84, the text starts at 88 and has 110 left.
    const float area_w = with_image ? (set.empty() ? width - 2 * kPadding : width * 0.42f) : 0;
    const float area_h = height - 2 * kPadding;
    // The smaller ratio keeps the proportions: a 420 × 100 image in an area of 84 × 36 is scaled
    // by 0.2 to 84 × 20.
    const float scale = with_image ? std::min(area_w / handwritten->w, area_h / handwritten->h) : 0;
    const float image_w = with_image ? handwritten->w * scale : 0, image_h = with_image ? handwritten->h * scale : 0;
    const float text_x = with_image ? 2 * kPadding + area_w : kPadding;
    const float size = fitting_size(set, width - text_x - kPadding, area_h);
    std::string text;
    if (!set.empty()) {
        // Centres the block of lines, with y growing upwards. Two lines of size 10 in a height of
        // 40 get baselines at 22 and 10.
        float baseline = (height + size * kLineHeight * static_cast<float>(set.size())) / 2 - size;
        char line_start[96];
        std::snprintf(line_start, sizeof line_start, "BT /Helv %g Tf 0.12 0.16 0.22 rg\n", size);
        text = line_start;
        for (const SetLine& line : set) {
            // Tm replaces the text matrix instead of adding to it, so each line is placed from the
            // box's origin and not from the line before.
            std::snprintf(line_start, sizeof line_start, "1 0 0 1 %g %g Tm ", text_x, baseline);
            text += line_start + line.literal + " Tj\n";
            baseline -= size * kLineHeight;
        }
        text += "ET\n";
    }

    // Declared outside fz_try so that fz_always can release them; whatever was not created is
    // still null, which the drop functions accept.
    fz_buffer* contents = nullptr;
    pdf_obj* resources = nullptr;
    guarded(ctx, ErrorCode::internal, "No se pudo dibujar la firma", [&] {
        fz_try(ctx)
        {
            contents = fz_new_buffer(ctx, 1024);
            resources = pdf_new_dict(ctx, doc, 2);
            if (with_image) {
                pdf_obj* xobjects = pdf_dict_put_dict(ctx, resources, PDF_NAME(XObject), 1);
                // The dictionary takes over the reference to the new image object, so there is
                // nothing to drop here.
                pdf_dict_puts_drop(ctx, xobjects, "Firma", pdf_add_image(ctx, doc, handwritten));
                // An image is drawn in a unit square, which cm stretches and moves to the middle
                // of its area. q and Q confine that matrix to the image, otherwise the text would
                // be scaled too.
                fz_append_printf(ctx, contents, "q %g 0 0 %g %g %g cm /Firma Do Q\n", image_w, image_h,
                                 kPadding + (area_w - image_w) / 2, kPadding + (area_h - image_h) / 2);
            }
            if (!set.empty()) {
                pdf_obj* fonts = pdf_dict_put_dict(ctx, resources, PDF_NAME(Font), 1);
                pdf_obj* helvetica = pdf_dict_puts_dict(ctx, fonts, "Helv", 4);
                pdf_dict_put(ctx, helvetica, PDF_NAME(Type), PDF_NAME(Font));
                pdf_dict_put(ctx, helvetica, PDF_NAME(Subtype), PDF_NAME(Type1));
                pdf_dict_put_name(ctx, helvetica, PDF_NAME(BaseFont), "Helvetica");
                // Must agree with win_ansi(), which chose the bytes of the strings.
                pdf_dict_put(ctx, helvetica, PDF_NAME(Encoding), PDF_NAME(WinAnsiEncoding));
                fz_append_string(ctx, contents, text.c_str());
            }
            // The box is given in upright coordinates, before the matrix turns it.
            pdf_set_annot_appearance(ctx, widget, "N", nullptr, upright(rotation, width, height),
                                     fz_make_rect(0, 0, width, height), resources, contents);
        }
        fz_always(ctx)
        {
            pdf_drop_obj(ctx, resources);
            fz_drop_buffer(ctx, contents);
        }
        // Hands the MuPDF error on to guarded() once the cleanup has run.
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
}

void set_empty_appearance(fz_context* ctx, pdf_annot* widget)
{
    fz_buffer* contents = nullptr;
    pdf_obj* resources = nullptr;
    guarded(ctx, ErrorCode::internal, "No se pudo preparar la firma", [&] {
        fz_try(ctx)
        {
            contents = fz_new_buffer(ctx, 1);
            resources = pdf_new_dict(ctx, pdf_annot_page(ctx, widget)->doc, 1);
            // The buffer was never written to and the box has no area, so there is no need for a
            // rotation here.
            pdf_set_annot_appearance(ctx, widget, "N", nullptr, fz_identity, fz_make_rect(0, 0, 0, 0), resources,
                                     contents);
        }
        fz_always(ctx)
        {
            pdf_drop_obj(ctx, resources);
            fz_drop_buffer(ctx, contents);
        }
        fz_catch(ctx) { fz_rethrow(ctx); }
    });
}

}  // namespace engine
