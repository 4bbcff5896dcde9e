/*
 * Interprets a page's content stream with a custom pdf_processor to find where image XObjects
 * land, and tests whether such a stream is itself compressed as an image. list_image_placements
 * sets up the processor; MuPDF then calls the op_* callbacks, which keep a transformation matrix
 * and its q/Q stack up to date and append one record per drawn image. op_Do_form re-enters the
 * interpreter with the same state, so nested forms add to the same list. find_image_placement
 * searches a finished list.
 */
#include "pdf/image_placements.h"

#include <cmath>
#include <limits>
#include <new>

namespace engine {

namespace {

constexpr int kMaxFormDepth = 24;
// Once the list holds 20000 entries, indexes 0 to 19999, op_Do_image returns without recording.
constexpr size_t kMaxPlacements = 20000;

// The processor's state. Only plain data: MuPDF allocates and frees it as C memory.
struct PlacementProcessor {
    // Must stay the first member: self() casts the base pointer MuPDF passes back to this struct.
    pdf_processor super;
    pdf_document* doc;
    std::vector<ImagePlacement>* out;
    std::vector<fz_matrix>* saved;  // the q/Q stack
    fz_matrix ctm;
    pdf_obj* resources;
    int form_xref;
    int form_depth;
    int forms[kMaxFormDepth];  // object numbers of the forms being drawn, against cycles
    bool failed;
};

PlacementProcessor* self(pdf_processor* proc) { return reinterpret_cast<PlacementProcessor*>(proc); }

void op_q(fz_context*, pdf_processor* proc)
{
    PlacementProcessor* p = self(proc);
    try {
        p->saved->push_back(p->ctm);
    } catch (const std::bad_alloc&) {
        // A C++ exception must not unwind through MuPDF's C frames, so the failure becomes a flag
        // that stops further recording.
        p->failed = true;
    }
}

void op_Q(fz_context*, pdf_processor* proc)
{
    PlacementProcessor* p = self(proc);
    if (p->saved->empty()) return;
    p->ctm = p->saved->back();
    p->saved->pop_back();
}

void op_cm(fz_context*, pdf_processor* proc, float a, float b, float c, float d, float e, float f)
{
    PlacementProcessor* p = self(proc);
    // The new matrix goes on the left so that it applies before the current one: with a scale of 2
    // in force, a translation by 10 takes the origin to 10, then to 20.
    p->ctm = fz_concat(fz_make_matrix(a, b, c, d, e, f), p->ctm);
}

void op_Do_image(fz_context* ctx, pdf_processor* proc, const char* name, fz_image*)
{
    PlacementProcessor* p = self(proc);
    if (p->out->size() >= kMaxPlacements || p->failed) return;
    // The object number is needed, so the name is looked up in the resources in force, which
    // op_Do_form switches for each form.
    pdf_obj* xobject = pdf_dict_gets(ctx, pdf_dict_get(ctx, p->resources, PDF_NAME(XObject)), name);
    if (!pdf_is_indirect(ctx, xobject)) return;  // only an image object can be referred to later
    ImagePlacement placement;
    placement.index = static_cast<int>(p->out->size());
    placement.xref = pdf_to_num(ctx, xobject);
    placement.form_xref = p->form_xref;
    placement.matrix = p->ctm;
    // A matrix of [200 0 0 100 50 60] gives the box from (50, 60) to (250, 160).
    placement.user_box = fz_transform_rect(fz_unit_rect, p->ctm);
    try {
        placement.name = name;
        p->out->push_back(std::move(placement));
    } catch (const std::bad_alloc&) {
        p->failed = true;
    }
}

// Looks only at the chain of open forms: a form may be drawn repeatedly in sequence, but when A
// draws B and B draws A, the second A is refused.
bool form_in_progress(const PlacementProcessor* p, int number)
{
    for (int i = 0; i < p->form_depth; ++i) {
        if (p->forms[i] == number) return true;
    }
    return false;
}

void op_Do_form(fz_context* ctx, pdf_processor* proc, const char*, pdf_obj* form, pdf_obj* page_resources)
{
    PlacementProcessor* p = self(proc);
    int number = pdf_to_num(ctx, form);
    // The depth test also keeps the write to `forms` below within its 24 slots.
    if (p->form_depth >= kMaxFormDepth || form_in_progress(p, number) || p->failed) return;

    const fz_matrix outer_ctm = p->ctm;
    pdf_obj* const outer_resources = p->resources;
    const int outer_form = p->form_xref;
    const size_t outer_stack = p->saved->size();

    pdf_obj* resources = pdf_dict_get(ctx, form, PDF_NAME(Resources));
    p->resources = resources ? resources : page_resources;
    p->ctm = fz_concat(pdf_dict_get_matrix(ctx, form, PDF_NAME(Matrix)), outer_ctm);
    p->form_xref = number;
    p->forms[p->form_depth++] = number;
    fz_try(ctx) pdf_process_contents(ctx, proc, p->doc, p->resources, form, nullptr);
    fz_always(ctx)
    {
        // Runs after success and error alike, so the caller's content continues with its own
        // matrix and resources. The resize discards matrices left by q operators the form never
        // closed.
        p->form_depth--;
        p->ctm = outer_ctm;
        p->resources = outer_resources;
        p->form_xref = outer_form;
        if (p->saved->size() > outer_stack) p->saved->resize(outer_stack);
    }
    fz_catch(ctx) fz_rethrow(ctx);
}

void process_page(fz_context* ctx, pdf_page* page, PlacementProcessor* p)
{
    pdf_obj* resources = pdf_page_resources(ctx, page);
    pdf_obj* contents = pdf_page_contents(ctx, page);
    p->resources = resources;
    pdf_process_contents(ctx, &p->super, page->doc, resources, contents, nullptr);
    pdf_close_processor(ctx, &p->super);
}

fz_rect ordered(fz_rect r)
{
    return fz_make_rect(std::fmin(r.x0, r.x1), std::fmin(r.y0, r.y1), std::fmax(r.x0, r.x1), std::fmax(r.y0, r.y1));
}

// Sum of the four edge differences: a box moved 3 points sideways is at distance 6.
double distance(fz_rect a, fz_rect b)
{
    return std::fabs(a.x0 - b.x0) + std::fabs(a.y0 - b.y0) + std::fabs(a.x1 - b.x1) + std::fabs(a.y1 - b.y1);
}

bool is_image_filter(fz_context* ctx, pdf_obj* filter)
{
    for (pdf_obj* name : {PDF_NAME(JBIG2Decode), PDF_NAME(CCITTFaxDecode), PDF_NAME(CCF), PDF_NAME(DCTDecode),
                          PDF_NAME(DCT), PDF_NAME(JPXDecode)}) {
        if (pdf_name_eq(ctx, filter, name)) return true;
    }
    return false;
}

bool stream_has_image_filter(fz_context* ctx, pdf_obj* stream)
{
    pdf_obj* filter = pdf_dict_get(ctx, stream, PDF_NAME(Filter));
    if (!filter) filter = pdf_dict_get(ctx, stream, PDF_NAME(F));
    if (!pdf_is_array(ctx, filter)) return is_image_filter(ctx, filter);
    // One image filter anywhere in the chain is enough: [FlateDecode DCTDecode] matches at index
    // 1.
    for (int i = 0; i < pdf_array_len(ctx, filter); ++i) {
        if (is_image_filter(ctx, pdf_array_get(ctx, filter, i))) return true;
    }
    return false;
}

}  // namespace

bool contents_have_image_filters(fz_context* ctx, pdf_obj* contents)
{
    bool found = false;
    guarded(ctx, "No se pudo leer el contenido de la página", [&] {
        if (!pdf_is_array(ctx, contents)) {
            found = stream_has_image_filter(ctx, contents);
            // Leaves only the lambda; returning from inside an fz_try body itself would skip
            // MuPDF's cleanup of its error stack.
            return;
        }
        for (int i = 0; i < pdf_array_len(ctx, contents) && !found; ++i)
            found = stream_has_image_filter(ctx, pdf_array_get(ctx, contents, i));
    });
    return found;
}

bool content_has_image_filters(fz_context* ctx, pdf_page* page)
{
    pdf_obj* contents = nullptr;
    guarded(ctx, "No se pudo leer el contenido de la página", [&] { contents = pdf_page_contents(ctx, page); });
    return contents_have_image_filters(ctx, contents);
}

std::vector<ImagePlacement> list_image_placements(fz_context* ctx, pdf_page* page)
{
    // Both vectors live outside the guarded block, because a longjmp out of it would skip their
    // destructors; the processor only points to them.
    std::vector<ImagePlacement> placements;
    std::vector<fz_matrix> saved;
    PlacementProcessor* p = nullptr;
    guarded(ctx, "No se pudieron leer las imágenes de la página", [&] {
        p = static_cast<PlacementProcessor*>(pdf_new_processor(ctx, sizeof(PlacementProcessor)));
        p->super.op_q = op_q;
        p->super.op_Q = op_Q;
        p->super.op_cm = op_cm;
        p->super.op_Do_image = op_Do_image;
        p->super.op_Do_form = op_Do_form;
        p->doc = page->doc;
        p->out = &placements;
        p->saved = &saved;
        p->ctm = fz_identity;
        fz_try(ctx) process_page(ctx, page, p);
        fz_always(ctx) pdf_drop_processor(ctx, &p->super);
        fz_catch(ctx) fz_rethrow(ctx);
    });
    return placements;
}

// The result points into `placements`, so it is valid only while that vector is alive and
// unchanged. On equal distances the earlier placement wins, because the comparison is strict.
const ImagePlacement* find_image_placement(const std::vector<ImagePlacement>& placements, int xref, fz_rect user_box)
{
    const ImagePlacement* best = nullptr;
    double best_distance = std::numeric_limits<double>::infinity();
    for (const ImagePlacement& placement : placements) {
        if (placement.xref != xref) continue;
        double d = distance(placement.user_box, ordered(user_box));
        if (d < best_distance) {
            best = &placement;
            best_distance = d;
        }
    }
    return best;
}

}  // namespace engine
