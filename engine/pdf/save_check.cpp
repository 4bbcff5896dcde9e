/*
 * Opens the written file afresh and sets it against the document in memory, from the cheap tests
 * to the dear ones: opening, password, protection, page count, page loading and last the drawing
 * of the chosen pages. To compare drawings, each page is run through a MuPDF device that paints
 * nothing and adds up what it is handed in a PageDrawing, and the two tallies are then compared
 * field by field. MuPDF errors are caught by attempt and become a false result or a failed flag,
 * and a test that does not hold ends in refuse, which throws. The password has to be tried before
 * pages are read, because an encrypted file yields its content only after that.
 */
#include "pdf/save_check.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "pdf/image_placements.h"
#include "pdf/pdf_file.h"
#include "request/error.h"

namespace engine {

namespace {

// What a page draws, counted: enough to tell a page from one whose content is lost, garbled
// (undecodable streams, a broken graphics state) or drawn elsewhere.
struct PageDrawing {
    int rotation = 0;
    int annotations = 0;
    long glyphs = 0;
    std::uint64_t glyph_sum = 0;  // glyph ids and characters, order-independent
    long images = 0;
    std::uint64_t image_pixels = 0;
    long paths = 0;
    long shadings = 0;
    fz_rect bounds = fz_empty_rect;
    bool failed = false;
};

// MuPDF hands callbacks a plain fz_device pointer, and drawing_of casts it back to this struct, so
// base must stay the first member. The drawing is borrowed: it has to outlive the device.
struct CountingDevice {
    fz_device base;
    PageDrawing* drawing;
};

PageDrawing& drawing_of(fz_device* dev) { return *reinterpret_cast<CountingDevice*>(dev)->drawing; }

// Adds a text object to the tally. Glyph 5 showing character 65 adds 5 * 31 + 65 = 220 to the sum,
// so a changed glyph or character shows even when the number of glyphs is the same. The sum may
// wrap, which is well defined for unsigned values and happens alike on both sides.
void count_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm)
{
    PageDrawing& drawing = drawing_of(dev);
    for (const fz_text_span* span = text->head; span; span = span->next) {
        for (int i = 0; i < span->len; ++i) {
            drawing.glyphs += 1;
            drawing.glyph_sum += static_cast<std::uint64_t>(span->items[i].gid) * 31u +
                                 static_cast<std::uint64_t>(static_cast<std::uint32_t>(span->items[i].ucs));
        }
    }
    drawing.bounds = fz_union_rect(drawing.bounds, fz_bound_text(ctx, text, nullptr, ctm));
}

void fill_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_colorspace*, const float*, float,
               fz_color_params)
{
    count_text(ctx, dev, text, ctm);
}

void stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*, fz_matrix ctm,
                 fz_colorspace*, const float*, float, fz_color_params)
{
    count_text(ctx, dev, text, ctm);
}

// Text used as a clipping path counts like painted text, or a page that fills its letters with an
// image would seem to have lost them.
void clip_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm, fz_rect)
{
    count_text(ctx, dev, text, ctm);
}

void clip_stroke_text(fz_context* ctx, fz_device* dev, const fz_text* text, const fz_stroke_state*, fz_matrix ctm,
                      fz_rect)
{
    count_text(ctx, dev, text, ctm);
}

// MuPDF sends invisible text here, such as the layer laid over a scanned page. Without this
// callback its loss would go unnoticed, since nothing visible changes.
void ignore_text(fz_context* ctx, fz_device* dev, const fz_text* text, fz_matrix ctm)
{
    count_text(ctx, dev, text, ctm);
}

// A null stroke means a filled path, whose box is that of the outline alone; with a stroke the box
// also takes in the line width.
void count_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm)
{
    PageDrawing& drawing = drawing_of(dev);
    drawing.paths += 1;
    drawing.bounds = fz_union_rect(drawing.bounds, fz_bound_path(ctx, path, stroke, ctm));
}

void fill_path(fz_context* ctx, fz_device* dev, const fz_path* path, int, fz_matrix ctm, fz_colorspace*, const float*,
               float, fz_color_params)
{
    count_path(ctx, dev, path, nullptr, ctm);
}

void stroke_path(fz_context* ctx, fz_device* dev, const fz_path* path, const fz_stroke_state* stroke, fz_matrix ctm,
                 fz_colorspace*, const float*, float, fz_color_params)
{
    count_path(ctx, dev, path, stroke, ctm);
}

// An image fills the unit square, which ctm places on the page: a matrix scaling by 200 and 100
// and moving to (50, 60) gives the box 50 to 250 by 60 to 160. The sides are widened to 64 bits
// before they are multiplied, so a huge image does not overflow int.
void count_image(fz_device* dev, fz_image* image, fz_matrix ctm)
{
    PageDrawing& drawing = drawing_of(dev);
    drawing.images += 1;
    drawing.image_pixels += static_cast<std::uint64_t>(image->w) * static_cast<std::uint64_t>(image->h);
    drawing.bounds = fz_union_rect(drawing.bounds, fz_transform_rect(fz_unit_rect, ctm));
}

void fill_image(fz_context*, fz_device* dev, fz_image* image, fz_matrix ctm, float, fz_color_params)
{
    count_image(dev, image, ctm);
}

void fill_image_mask(fz_context*, fz_device* dev, fz_image* image, fz_matrix ctm, fz_colorspace*, const float*, float,
                     fz_color_params)
{
    count_image(dev, image, ctm);
}

// Only the number of shadings is kept; their extent does not enter the bounds.
void fill_shade(fz_context*, fz_device* dev, fz_shade*, fz_matrix, float, fz_color_params)
{
    drawing_of(dev).shadings += 1;
}

// MuPDF keeps form widgets in a list apart from the other annotations, so both lists are walked.
int count_annotations(fz_context* ctx, pdf_page* page)
{
    int count = 0;
    for (pdf_annot* annot = pdf_first_annot(ctx, page); annot; annot = pdf_next_annot(ctx, annot)) ++count;
    for (pdf_annot* widget = pdf_first_widget(ctx, page); widget; widget = pdf_next_widget(ctx, widget)) ++count;
    return count;
}

// Draws the page's own content into a counting device. Annotations are counted, not drawn:
// appearances of new annotations may be made when the file is written.
fz_device* new_counting_device(fz_context* ctx, PageDrawing* drawing)
{
    // The derived device starts zeroed, and MuPDF skips callbacks left null. Path clips, groups
    // and masks are therefore not counted.
    auto* counting = fz_new_derived_device(ctx, CountingDevice);
    counting->drawing = drawing;
    counting->base.fill_path = fill_path;
    counting->base.stroke_path = stroke_path;
    counting->base.fill_text = fill_text;
    counting->base.stroke_text = stroke_text;
    counting->base.clip_text = clip_text;
    counting->base.clip_stroke_text = clip_stroke_text;
    counting->base.ignore_text = ignore_text;
    counting->base.fill_image = fill_image;
    counting->base.fill_image_mask = fill_image_mask;
    counting->base.fill_shade = fill_shade;
    return &counting->base;
}

// Content encoded as an image is a decompression bomb, never drawn (see image_placements.h).
bool drawable(fz_context* ctx, pdf_page* page)
{
    // A page whose content cannot be examined is treated like one that must not be drawn, so the
    // error does not leave this function.
    try {
        return !content_has_image_filters(ctx, page);
    } catch (const EngineError&) {
        return false;
    }
}

// Draws the page's own content into a counting device. Annotations are counted, not drawn:
// appearances of new annotations may be made when the file is written.
PageDrawing draw_counted(fz_context* ctx, pdf_document* doc, int page_number)
{
    PageDrawing drawing;
    OwnedPage page;
    drawing.failed = !attempt(ctx, [&] {
        // Page numbers are 1-based here and 0-based in MuPDF.
        page = OwnedPage(ctx, pdf_load_page(ctx, doc, page_number - 1));
        // Rotate may be set on a parent node of the page tree, so reading the page's own
        // dictionary could miss it. An absent value reads as 0.
        drawing.rotation = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Rotate)));
        drawing.annotations = count_annotations(ctx, page.get());
    });
    if (drawing.failed || !drawable(ctx, page.get())) {
        drawing.failed = true;
        return drawing;
    }
    // Declared outside the attempt so that the device is still dropped when the content fails
    // halfway; dropping null does nothing.
    fz_device* dev = nullptr;
    drawing.failed = !attempt(ctx, [&] {
        dev = new_counting_device(ctx, &drawing);
        // With the identity matrix the bounds come out in page units, so the tolerance in near is
        // in points at the usual scale.
        pdf_run_page_contents(ctx, page.get(), dev, fz_identity, nullptr);
        fz_close_device(ctx, dev);
    });
    if (drawing.failed) std::fprintf(stderr, "check page %d: %s\n", page_number, caught_message(ctx).c_str());
    fz_drop_device(ctx, dev);
    return drawing;
}

// Leaves room for coordinates rounded on writing: 100.00 and 100.04 agree, 100.00 and 100.10 do
// not.
bool near(float a, float b) { return std::fabs(a - b) < 0.05f; }

// Two empty boxes agree whatever their corners hold, and an empty box never agrees with a filled
// one.
bool same_bounds(fz_rect a, fz_rect b)
{
    if (fz_is_empty_rect(a) || fz_is_empty_rect(b)) return fz_is_empty_rect(a) == fz_is_empty_rect(b);
    return near(a.x0, b.x0) && near(a.y0, b.y0) && near(a.x1, b.x1) && near(a.y1, b.y1);
}

// Empty when the drawings agree, else what differs (for the diagnostic on stderr).
std::string difference(const PageDrawing& expected, const PageDrawing& found)
{
    if (expected.failed) return "";  // damaged before: nothing to compare with
    if (found.failed) return "does not draw";
    // The first mismatch gives the reason, so a lost image is reported as images even though it
    // may also have changed the bounds.
    if (expected.rotation != found.rotation) return "rotation";
    if (expected.annotations != found.annotations) return "annotations";
    if (expected.glyphs != found.glyphs || expected.glyph_sum != found.glyph_sum) return "text";
    if (expected.images != found.images || expected.image_pixels != found.image_pixels) return "images";
    if (expected.paths != found.paths || expected.shadings != found.shadings) return "drawing";
    if (!same_bounds(expected.bounds, found.bounds)) return "placement";
    return "";
}

// The technical reason goes to stderr only, while the user's message names the document. It never
// returns, so code after a call to it can rely on the test having passed.
[[noreturn]] void refuse(const std::string& shown, const std::string& why)
{
    std::fprintf(stderr, "written file rejected: %s\n", why.c_str());
    throw EngineError(ErrorCode::internal,
                      "No se pudo comprobar el resultado al guardar " + shown + "; el documento no se ha modificado.");
}

// A page tree that cannot be counted gives -1 instead of an error, which differs from any count
// that was read.
int count_pages(fz_context* ctx, pdf_document* doc)
{
    int pages = -1;
    return attempt(ctx, [&] { pages = pdf_count_pages(ctx, doc); }) ? pages : -1;
}

// Each page is dropped as soon as it has loaded, so a long document does not pile up in memory.
// The page content is not run here.
bool every_page_loads(fz_context* ctx, pdf_document* doc, int pages)
{
    for (int i = 0; i < pages; ++i) {
        if (!attempt(ctx, [&] { fz_drop_page(ctx, reinterpret_cast<fz_page*>(pdf_load_page(ctx, doc, i))); }))
            return false;
    }
    return true;
}

}  // namespace

// Two unencrypted documents compare equal because protection_of leaves the other fields at their
// defaults.
bool Protection::operator==(const Protection& other) const
{
    return encrypted == other.encrypted && method == other.method && key_bits == other.key_bits &&
           permissions == other.permissions;
}

Protection protection_of(fz_context* ctx, pdf_document* doc)
{
    Protection protection;
    pdf_crypt* crypt = doc->crypt;
    if (!crypt) return protection;
    protection.encrypted = true;
    protection.method = pdf_crypt_method(ctx, crypt);
    protection.key_bits = pdf_crypt_length(ctx, crypt);
    protection.permissions = pdf_crypt_permissions(ctx, crypt);
    return protection;
}

// Permissions are left out of this text, which is why check_written adds them as P= when it
// reports a mismatch.
std::string describe(const Protection& protection)
{
    if (!protection.encrypted) return "sin protección";
    return protection.method + " de " + std::to_string(protection.key_bits) + " bits";
}

std::set<int> sample_pages(const std::set<int>& pages, std::size_t limit)
{
    // A limit below 2 also returns the whole set: with 1, the division below would be by zero.
    if (pages.size() <= limit || limit < 2) return pages;
    std::vector<int> all(pages.begin(), pages.end());
    std::set<int> chosen;
    // Spreads the indices from first to last: ten pages with a limit of 4 give indices 0, 3, 6 and
    // 9. As there are more pages than picks, no index comes twice.
    for (std::size_t i = 0; i < limit; ++i) chosen.insert(all[i * (all.size() - 1) / (limit - 1)]);
    return chosen;
}

void check_written(fz_context* ctx, pdf_document* source, const std::string& written, const WrittenExpectation& expect,
                   const std::string& shown)
{
    // Images changed in memory may still be cached as they were read.
    fz_empty_store(ctx);
    pdf_document* reopened = nullptr;
    if (!attempt(ctx, [&] { reopened = open_pdf_file(ctx, written.c_str()); }))
        refuse(shown, "does not open: " + caught_message(ctx));
    // Takes ownership before any further test, so a refusal that throws still releases the
    // document.
    OwnedPdfDocument owned(ctx, reopened);
    if (reopened->repair_attempted) refuse(shown, "needs repair");
    bool opens = false;
    // The result of attempt is not needed: an error leaves opens false, and the file is refused.
    attempt(ctx, [&] {
        opens = !pdf_needs_password(ctx, reopened) || pdf_authenticate_password(ctx, reopened, expect.password.c_str());
    });
    if (!opens) refuse(shown, "the password does not open it");
    if (!(protection_of(ctx, reopened) == expect.protection)) {
        const Protection found = protection_of(ctx, reopened);
        refuse(shown, "protection " + describe(found) + " P=" + std::to_string(found.permissions) + " instead of " +
                          describe(expect.protection) + " P=" + std::to_string(expect.protection.permissions));
    }
    const int pages = count_pages(ctx, source);
    if (count_pages(ctx, reopened) != pages) refuse(shown, "page count");
    if (!every_page_loads(ctx, reopened, pages)) refuse(shown, "a page does not load");
    for (int page : expect.pages) {
        // A page number beyond the document, such as 12 in one of ten pages, is passed over and
        // does not fail the check.
        if (page < 1 || page > pages) continue;
        const std::string why = difference(draw_counted(ctx, source, page), draw_counted(ctx, reopened, page));
        if (!why.empty()) refuse(shown, "page " + std::to_string(page) + ": " + why);
    }
    // Asked again because MuPDF can also start a repair later, when an object turns out to be
    // broken while pages are loaded or drawn.
    if (reopened->repair_attempted) refuse(shown, "needs repair");
}

}  // namespace engine
