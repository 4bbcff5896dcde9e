#include "pdf/content_rewrite.h"

#include <cstddef>

namespace engine {

namespace {

bool is_content_filter(fz_context* ctx, pdf_obj* filter)
{
    static pdf_obj* const allowed[] = {PDF_NAME(FlateDecode),     PDF_NAME(Fl),  PDF_NAME(LZWDecode),     PDF_NAME(LZW),
                                       PDF_NAME(ASCIIHexDecode),  PDF_NAME(AHx), PDF_NAME(ASCII85Decode), PDF_NAME(A85),
                                       PDF_NAME(RunLengthDecode), PDF_NAME(RL)};
    for (pdf_obj* name : allowed) {
        if (pdf_name_eq(ctx, filter, name)) return true;
    }
    return false;
}

bool stream_is_readable_content(fz_context* ctx, pdf_obj* stream)
{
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
        pdf_obj* contents = pdf_dict_get(ctx, page->obj, PDF_NAME(Contents));
        if (pdf_is_array(ctx, contents)) {
            for (int i = 0, n = pdf_array_len(ctx, contents); i < n && readable; ++i) {
                readable = stream_is_readable_content(ctx, pdf_array_get(ctx, contents, i));
            }
        } else if (contents) {
            readable = stream_is_readable_content(ctx, contents);
        }
    });
    if (!readable)
        throw EngineError(ErrorCode::damaged, "El contenido de la página está dañado y no se puede modificar.");
}

namespace {

// A content processor in the manner of MuPDF's own filters (pdf-op-filter.c): `super` comes
// first so that MuPDF can call it as a pdf_processor, every operator is passed on to `chain`,
// and text positioning arrives there as absolute Tm. All its state lives here, so two pages
// (or two documents) can be rewritten at once. The leading stack is an fz_malloc'd array:
// the operators run inside MuPDF's fz_try, where no C++ object may own memory.
struct AbsoluteTextProcessor {
    pdf_processor super;
    pdf_processor* chain;  // receives the operators; owned by the caller
    fz_matrix line;        // the text line matrix, as the operators so far have placed it
    float* leading;        // TL of each graphics-state level: q pushes a copy, Q pops it
    int depth;             // levels in use (at least one)
    int capacity;          // levels allocated
};

AbsoluteTextProcessor* rewriter(pdf_processor* proc) { return reinterpret_cast<AbsoluteTextProcessor*>(proc); }

// Passes one operator on to the chain unchanged: one instance per slot of pdf_processor.
template <auto Slot>
struct Forward;

template <typename... Args, void (*pdf_processor::*Slot)(fz_context*, pdf_processor*, Args...)>
struct Forward<Slot> {
    static void call(fz_context* ctx, pdf_processor* proc, Args... args)
    {
        pdf_processor* chain = rewriter(proc)->chain;
        (chain->*Slot)(ctx, chain, args...);
    }
};

// The operator slots of MuPDF 1.21's pdf_processor, from op_w to op_END.
constexpr size_t kOperatorSlots =
    (offsetof(pdf_processor, usage) - offsetof(pdf_processor, op_w)) / sizeof(&pdf_processor::op_w);

// Installs a forwarder in every slot the chain implements and leaves the others empty, so that
// the interpreter does exactly the work it would do for the chain alone (it skips, for example,
// loading soft masks for a processor without op_gs_SMask).
template <auto... Slots>
void forward_slots(pdf_processor* proc, const pdf_processor* chain)
{
    static_assert(sizeof...(Slots) == kOperatorSlots, "every operator of pdf_processor must be forwarded");
    ((proc->*Slots = chain->*Slots ? &Forward<Slots>::call : nullptr), ...);
}

void forward_every_operator(pdf_processor* proc, const pdf_processor* chain)
{
    using P = pdf_processor;
    forward_slots<&P::op_w, &P::op_j, &P::op_J, &P::op_M, &P::op_d, &P::op_ri, &P::op_i, &P::op_gs_begin, &P::op_gs_BM,
                  &P::op_gs_ca, &P::op_gs_CA, &P::op_gs_SMask, &P::op_gs_end, &P::op_q, &P::op_Q, &P::op_cm, &P::op_m,
                  &P::op_l, &P::op_c, &P::op_v, &P::op_y, &P::op_h, &P::op_re, &P::op_S, &P::op_s, &P::op_F, &P::op_f,
                  &P::op_fstar, &P::op_B, &P::op_Bstar, &P::op_b, &P::op_bstar, &P::op_n, &P::op_W, &P::op_Wstar,
                  &P::op_BT, &P::op_ET, &P::op_Tc, &P::op_Tw, &P::op_Tz, &P::op_TL, &P::op_Tf, &P::op_Tr, &P::op_Ts,
                  &P::op_Td, &P::op_TD, &P::op_Tm, &P::op_Tstar, &P::op_TJ, &P::op_Tj, &P::op_squote, &P::op_dquote,
                  &P::op_d0, &P::op_d1, &P::op_CS, &P::op_cs, &P::op_SC_pattern, &P::op_sc_pattern, &P::op_SC_shade,
                  &P::op_sc_shade, &P::op_SC_color, &P::op_sc_color, &P::op_G, &P::op_g, &P::op_RG, &P::op_rg, &P::op_K,
                  &P::op_k, &P::op_BI, &P::op_sh, &P::op_Do_image, &P::op_Do_form, &P::op_MP, &P::op_DP, &P::op_BMC,
                  &P::op_BDC, &P::op_EMC, &P::op_BX, &P::op_EX, &P::op_gs_OP, &P::op_gs_op, &P::op_gs_OPM,
                  &P::op_gs_UseBlackPtComp, &P::op_END>(proc, chain);
}

void set_line(fz_context* ctx, AbsoluteTextProcessor* p, fz_matrix m)
{
    p->line = m;
    if (p->chain->op_Tm) p->chain->op_Tm(ctx, p->chain, m.a, m.b, m.c, m.d, m.e, m.f);
}

void abs_q(fz_context* ctx, pdf_processor* proc)
{
    AbsoluteTextProcessor* p = rewriter(proc);
    if (p->depth == p->capacity) {
        p->leading = fz_realloc_array(ctx, p->leading, p->capacity * 2, float);
        p->capacity *= 2;
    }
    p->leading[p->depth] = p->leading[p->depth - 1];
    ++p->depth;
    if (p->chain->op_q) p->chain->op_q(ctx, p->chain);
}

void abs_Q(fz_context* ctx, pdf_processor* proc)
{
    AbsoluteTextProcessor* p = rewriter(proc);
    if (p->depth > 1) --p->depth;
    if (p->chain->op_Q) p->chain->op_Q(ctx, p->chain);
}

void abs_BT(fz_context* ctx, pdf_processor* proc)
{
    AbsoluteTextProcessor* p = rewriter(proc);
    p->line = fz_identity;
    if (p->chain->op_BT) p->chain->op_BT(ctx, p->chain);
}

void abs_TL(fz_context* ctx, pdf_processor* proc, float leading)
{
    AbsoluteTextProcessor* p = rewriter(proc);
    p->leading[p->depth - 1] = leading;
    if (p->chain->op_TL) p->chain->op_TL(ctx, p->chain, leading);
}

void abs_Td(fz_context* ctx, pdf_processor* proc, float tx, float ty)
{
    AbsoluteTextProcessor* p = rewriter(proc);
    set_line(ctx, p, fz_concat(fz_translate(tx, ty), p->line));
}

void abs_TD(fz_context* ctx, pdf_processor* proc, float tx, float ty)
{
    abs_TL(ctx, proc, -ty);
    abs_Td(ctx, proc, tx, ty);
}

void abs_Tm(fz_context* ctx, pdf_processor* proc, float a, float b, float c, float d, float e, float f)
{
    set_line(ctx, rewriter(proc), fz_make_matrix(a, b, c, d, e, f));
}

void abs_Tstar(fz_context* ctx, pdf_processor* proc)
{
    AbsoluteTextProcessor* p = rewriter(proc);
    abs_Td(ctx, proc, 0, -p->leading[p->depth - 1]);
}

void abs_squote(fz_context* ctx, pdf_processor* proc, char* str, size_t len)
{
    AbsoluteTextProcessor* p = rewriter(proc);
    abs_Tstar(ctx, proc);
    if (p->chain->op_Tj) p->chain->op_Tj(ctx, p->chain, str, len);
}

void abs_dquote(fz_context* ctx, pdf_processor* proc, float aw, float ac, char* str, size_t len)
{
    AbsoluteTextProcessor* p = rewriter(proc);
    if (p->chain->op_Tw) p->chain->op_Tw(ctx, p->chain, aw);
    if (p->chain->op_Tc) p->chain->op_Tc(ctx, p->chain, ac);
    abs_squote(ctx, proc, str, len);
}

void close_absolute_text(fz_context* ctx, pdf_processor* proc) { pdf_close_processor(ctx, rewriter(proc)->chain); }

void drop_absolute_text(fz_context* ctx, pdf_processor* proc) { fz_free(ctx, rewriter(proc)->leading); }

// A processor that writes the operators it is given to `chain` with text positions made
// absolute. Closing it closes the chain; dropping it leaves the chain to its owner.
pdf_processor* new_absolute_text_processor(fz_context* ctx, pdf_processor* chain)
{
    auto* p = static_cast<AbsoluteTextProcessor*>(pdf_new_processor(ctx, sizeof(AbsoluteTextProcessor)));
    p->super.drop_processor = drop_absolute_text;
    fz_try(ctx)
    {
        p->chain = chain;
        p->line = fz_identity;
        p->capacity = 16;
        p->depth = 1;
        p->leading = fz_malloc_array(ctx, p->capacity, float);
        p->leading[0] = 0;
    }
    fz_catch(ctx)
    {
        pdf_drop_processor(ctx, &p->super);
        fz_rethrow(ctx);
    }
    forward_every_operator(&p->super, chain);
    p->super.close_processor = close_absolute_text;
    p->super.usage = chain->usage;
    p->super.op_q = abs_q;
    p->super.op_Q = abs_Q;
    p->super.op_BT = abs_BT;
    p->super.op_TL = abs_TL;
    p->super.op_Td = abs_Td;
    p->super.op_TD = abs_TD;
    p->super.op_Tm = abs_Tm;
    p->super.op_Tstar = abs_Tstar;
    p->super.op_squote = abs_squote;
    p->super.op_dquote = abs_dquote;
    return &p->super;
}

}  // namespace

void make_text_positions_absolute(fz_context* ctx, pdf_document* doc, pdf_page* page)
{
    fz_buffer* buffer = nullptr;
    pdf_processor* writer = nullptr;
    pdf_processor* rewriting = nullptr;
    pdf_obj* stream = nullptr;
    bool failed = false;
    fz_var(buffer);
    fz_var(writer);
    fz_var(rewriting);
    fz_var(stream);
    fz_try(ctx)
    {
        pdf_obj* contents = pdf_dict_get(ctx, page->obj, PDF_NAME(Contents));
        pdf_obj* resources = pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Resources));
        if (contents) {
            buffer = fz_new_buffer(ctx, 1024);
            writer = pdf_new_buffer_processor(ctx, buffer, 0);
            rewriting = new_absolute_text_processor(ctx, writer);
            // 1.21 takes the resources before the content stream, whatever the header names say.
            pdf_process_contents(ctx, rewriting, doc, resources, contents, nullptr);
            pdf_close_processor(ctx, rewriting);
            stream = pdf_add_stream(ctx, doc, buffer, nullptr, 0);
            pdf_dict_put(ctx, page->obj, PDF_NAME(Contents), stream);
        }
    }
    fz_always(ctx)
    {
        pdf_drop_processor(ctx, rewriting);
        pdf_drop_processor(ctx, writer);
        fz_drop_buffer(ctx, buffer);
        pdf_drop_obj(ctx, stream);
    }
    fz_catch(ctx) { failed = true; }
    if (failed) {
        throw EngineError(caught_code(ctx, ErrorCode::damaged),
                          "No se pudo preparar el contenido de la página: " + caught_message(ctx));
    }
}

}  // namespace engine
