#include "pdf/page_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <utility>
#include <vector>

#include "pdf/image_io.h"
#include "pdf/image_placements.h"

namespace engine {

std::string pdf_number(double value)
{
    if (!std::isfinite(value)) value = 0;
    char text[64];
    std::snprintf(text, sizeof text, "%.4f", value);
    std::string out = text;
    // Trim trailing zeros: shorter streams, same values.
    if (out.find('.') != std::string::npos) {
        while (out.back() == '0') out.pop_back();
        if (out.back() == '.') out.pop_back();
    }
    return out == "-0" ? "0" : out;
}

namespace {

// What the page's own content leaves open when it ends: the lowest q/Q depth it reaches (below
// zero when it has more Q than q), the depth it ends at, an unclosed text object and unclosed
// marked-content sequences (an optional content group left open would hide what follows).
struct ContentBalance {
    int lowest = 0;
    int final = 0;
    bool in_text = false;
    int marked = 0;
};

bool is_white(int c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == 0; }

// Skips the data of an inline image, just after its ID: up to an EI between white space.
void skip_inline_image(fz_context* ctx, fz_stream* stm)
{
    int before = ' ', c;
    while ((c = fz_read_byte(ctx, stm)) != EOF) {
        if (is_white(before) && c == 'E') {
            if (fz_peek_byte(ctx, stm) == 'I') {
                fz_read_byte(ctx, stm);
                int after = fz_peek_byte(ctx, stm);
                if (after == EOF || is_white(after)) return;
            }
        }
        before = c;
    }
}

void scan_keywords(fz_context* ctx, fz_stream* stm, pdf_lexbuf* buf, ContentBalance* balance)
{
    int depth = 0;
    for (;;) {
        pdf_token token = pdf_lex(ctx, stm, buf);
        if (token == PDF_TOK_EOF) break;
        if (token != PDF_TOK_KEYWORD) continue;
        const char* word = buf->scratch;
        if (!std::strcmp(word, "q")) {
            ++depth;
        } else if (!std::strcmp(word, "Q")) {
            --depth;
            balance->lowest = std::min(balance->lowest, depth);
        } else if (!std::strcmp(word, "BT")) {
            balance->in_text = true;
        } else if (!std::strcmp(word, "ET")) {
            balance->in_text = false;
        } else if (!std::strcmp(word, "BMC") || !std::strcmp(word, "BDC")) {
            ++balance->marked;
        } else if (!std::strcmp(word, "EMC")) {
            if (balance->marked > 0) --balance->marked;
        } else if (!std::strcmp(word, "ID")) {
            skip_inline_image(ctx, stm);
        }
        balance->final = depth;
    }
}

// Reads the page's content once, operators only. A content that cannot be read gives the
// balance of a sound one: then the page shows nothing of it anyway.
ContentBalance content_balance(fz_context* ctx, pdf_document* doc, pdf_obj* contents)
{
    ContentBalance* balance = static_cast<ContentBalance*>(std::calloc(1, sizeof(ContentBalance)));
    if (!balance) return {};
    fz_stream* stm = nullptr;
    pdf_lexbuf buf;
    pdf_lexbuf_init(ctx, &buf, PDF_LEXBUF_SMALL);
    bool failed = false;
    fz_var(stm);
    fz_try(ctx)
    {
        stm = pdf_open_contents_stream(ctx, doc, contents);
        scan_keywords(ctx, stm, &buf, balance);
    }
    fz_always(ctx)
    {
        fz_drop_stream(ctx, stm);
        pdf_lexbuf_fin(ctx, &buf);
    }
    fz_catch(ctx) { failed = true; }
    ContentBalance result = *balance;
    std::free(balance);
    if (failed) std::fprintf(stderr, "page content not fully read: %s\n", fz_caught_message(ctx));
    return result;
}

std::string repeated(const char* operators, int times)
{
    std::string out;
    for (int i = 0; i < times; ++i) out += operators;
    return out;
}

}  // namespace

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
        resources = pdf_dict_get(ctx_, page_->obj, PDF_NAME(Resources));
        if (!pdf_is_dict(ctx_, resources)) {
            pdf_obj* inherited = pdf_dict_get_inheritable(ctx_, page_->obj, PDF_NAME(Resources));
            resources = pdf_is_dict(ctx_, inherited) ? pdf_copy_dict(ctx_, inherited) : pdf_new_dict(ctx_, doc_, 4);
            pdf_dict_put_drop(ctx_, page_->obj, PDF_NAME(Resources), resources);
        }
    });
    return resources;
}

std::string PageCanvas::resource_name(pdf_obj* category, const char* prefix, pdf_obj* value)
{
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
    if (failed) {
        throw EngineError(caught_code(ctx_, ErrorCode::damaged),
                          "No se pudieron preparar los recursos de la página: " + caught_message(ctx_));
    }
    chosen = name;
    return chosen;
}

std::string PageCanvas::font_name(pdf_obj* font) { return resource_name(PDF_NAME(Font), "ZF", font); }
std::string PageCanvas::image_name(pdf_obj* image) { return resource_name(PDF_NAME(XObject), "ZIm", image); }

std::string PageCanvas::opacity_name(float opacity)
{
    pdf_obj* state = nullptr;
    guarded(ctx_, ErrorCode::internal, "No se pudo preparar la transparencia", [&] {
        state = pdf_new_dict(ctx_, doc_, 3);
        pdf_dict_put(ctx_, state, PDF_NAME(Type), PDF_NAME(ExtGState));
        pdf_dict_put_real(ctx_, state, PDF_NAME(ca), opacity);
        pdf_dict_put_real(ctx_, state, PDF_NAME(CA), opacity);
    });
    OwnedObj owned(ctx_, state);
    return resource_name(PDF_NAME(ExtGState), "ZGs", state);
}

void PageCanvas::text_line(const FontSet& fonts, const std::u32string& text, fz_point origin, const TextStyle& style,
                           float angle, float opacity)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < fonts.size(); ++i) names.push_back(font_name(fonts.at(i).resource()));
    std::ostringstream ops;
    ops << "q\n";
    if (opacity < 1) ops << "/" << opacity_name(opacity) << " gs\n";
    double radians = angle * M_PI / 180.0;
    double c = std::cos(radians), s = std::sin(radians);
    // Local frame: origin at the baseline start, x along the text, y down (as displayed).
    ops << pdf_number(c) << " " << pdf_number(-s) << " " << pdf_number(s) << " " << pdf_number(c) << " "
        << pdf_number(origin.x) << " " << pdf_number(origin.y) << " cm\n";
    ops << pdf_number(style.rgb[0]) << " " << pdf_number(style.rgb[1]) << " " << pdf_number(style.rgb[2]) << " rg\n";
    ops << "BT\n1 0 0 -1 0 0 Tm\n";
    if (style.stretch != 1) ops << pdf_number(style.stretch * 100) << " Tz\n";
    size_t current = SIZE_MAX;
    std::string run;
    auto flush = [&] {
        if (!run.empty()) ops << "<" << run << "> Tj\n";
        run.clear();
    };
    for (char32_t ch : text) {
        if (ch < 0x20 || ch == 0x7F) continue;
        size_t index = fonts.font_for(ch);
        if (index != current) {
            flush();
            ops << "/" << names[index] << " " << pdf_number(style.size) << " Tf\n";
            current = index;
        }
        run += fonts.at(index).encode(ch);
    }
    flush();
    ops << "ET\n";
    if (style.underline) {
        float width = fonts.width(text, style.size) * style.stretch;
        float thickness = std::max(0.5f, style.size * 0.06f);
        ops << pdf_number(0) << " " << pdf_number(style.size * 0.1f) << " " << pdf_number(width) << " "
            << pdf_number(thickness) << " re f\n";
    }
    ops << "Q\n";
    ops_ += ops.str();
}

void PageCanvas::image(pdf_obj* image, fz_rect box, fz_matrix orientation)
{
    std::string name = image_name(image);
    // The unit square's top edge (v = 1) lands on the box's top edge (smaller y, as displayed).
    fz_matrix placement = fz_make_matrix(box.x1 - box.x0, 0, 0, -(box.y1 - box.y0), box.x0, box.y1);
    fz_matrix m = fz_concat(orientation, placement);
    std::ostringstream ops;
    ops << "q " << pdf_number(m.a) << " " << pdf_number(m.b) << " " << pdf_number(m.c) << " " << pdf_number(m.d) << " "
        << pdf_number(m.e) << " " << pdf_number(m.f) << " cm /" << name << " Do Q\n";
    ops_ += ops.str();
}

fz_rect PageCanvas::fitted_image(fz_image* image, fz_rect box, bool align_top)
{
    pdf_obj* ref = nullptr;
    guarded(ctx_, ErrorCode::internal, "No se pudo añadir la imagen al PDF",
            [&] { ref = pdf_add_image(ctx_, doc_, image); });
    OwnedObj owned(ctx_, ref);
    float iw = static_cast<float>(image->w), ih = static_cast<float>(image->h);
    if (orientation_swaps_sides(ctx_, image)) std::swap(iw, ih);
    if (iw <= 0 || ih <= 0) throw EngineError(ErrorCode::invalid_argument, "La imagen está vacía.");
    const float bw = box.x1 - box.x0, bh = box.y1 - box.y0;
    const float scale = std::min(bw / iw, bh / ih);
    const float w = iw * scale, h = ih * scale;
    const float x0 = box.x0 + (bw - w) / 2;
    const float y0 = align_top ? box.y0 : box.y0 + (bh - h) / 2;
    fz_rect drawn = fz_make_rect(x0, y0, x0 + w, y0 + h);
    this->image(ref, drawn, image_orientation(ctx_, image));
    return drawn;
}

void PageCanvas::commit()
{
    if (ops_.empty()) return;
    fz_matrix m = frame_.inverse_ctm();
    // The existing content runs inside q … Q so that whatever graphics state it leaves behind
    // (clip, matrix, colours, text render mode) does not reach the new operators; those run in
    // displayed coordinates through the inverse of the page transform. A content with more Q
    // than q would pop that q: as many more q come first. What it leaves open (q, a text
    // object, marked content) is closed before ours starts.
    ContentBalance balance;
    pdf_obj* contents = nullptr;
    guarded(ctx_, "No se pudo leer el contenido de la página",
            [&] { contents = pdf_dict_get(ctx_, page_->obj, PDF_NAME(Contents)); });
    // Content encoded as an image is a decompression bomb: reading it could take minutes, and
    // the page shows nothing of it anyway.
    if (contents && !contents_have_image_filters(ctx_, contents)) {
        guarded(ctx_, "No se pudo leer el contenido de la página",
                [&] { balance = content_balance(ctx_, doc_, contents); });
    }
    const int opened = 1 - balance.lowest;
    const std::string opening = repeated("q\n", opened);
    const std::string body = std::string("\n") + (balance.in_text ? "ET\n" : "") + repeated("EMC\n", balance.marked) +
                             repeated("Q\n", opened + balance.final) + "q\n" + pdf_number(m.a) + " " + pdf_number(m.b) +
                             " " + pdf_number(m.c) + " " + pdf_number(m.d) + " " + pdf_number(m.e) + " " +
                             pdf_number(m.f) + " cm\n" + ops_ + "Q\n";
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
    fz_var(array);
    fz_var(opening_buffer);
    fz_var(body_buffer);
    fz_var(opening_ref);
    fz_var(body_ref);
    fz_try(ctx)
    {
        opening_buffer =
            fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(opening_data), opening_size);
        body_buffer = fz_new_buffer_from_copied_data(ctx, reinterpret_cast<const unsigned char*>(body_data), body_size);
        opening_ref = pdf_add_stream(ctx, doc, opening_buffer, nullptr, 0);
        body_ref = pdf_add_stream(ctx, doc, body_buffer, nullptr, 0);
        pdf_obj* contents = pdf_dict_get(ctx, page_obj, PDF_NAME(Contents));
        // Built completely before it replaces /Contents: a direct old array is freed then.
        array = pdf_new_array(ctx, doc, 4);
        pdf_array_push(ctx, array, opening_ref);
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
        fz_drop_buffer(ctx, opening_buffer);
        fz_drop_buffer(ctx, body_buffer);
        pdf_drop_obj(ctx, opening_ref);
        pdf_drop_obj(ctx, body_ref);
        pdf_drop_obj(ctx, array);
    }
    fz_catch(ctx) { failed = true; }
    if (failed) {
        throw EngineError(caught_code(ctx, ErrorCode::damaged),
                          "No se pudo escribir el contenido de la página: " + caught_message(ctx));
    }
    ops_.clear();
}

}  // namespace engine
