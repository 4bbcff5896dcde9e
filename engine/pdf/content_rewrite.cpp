#include "pdf/content_rewrite.h"

#include <vector>

namespace engine {

namespace {

bool is_content_filter(fz_context* ctx, pdf_obj* filter)
{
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
    if (!readable) throw EngineError("El contenido de la página está dañado y no se puede modificar.");
}

namespace {

// The state of the rewriting processor. The process handles one request at a time, so one
// static state is enough and keeps the processor a plain buffer processor with a few
// operators replaced.
struct AbsoluteText {
    pdf_processor original;
    fz_matrix line = fz_identity;
    std::vector<float> leading{0};
} absolute_text;

void set_line(fz_context* ctx, pdf_processor* proc, fz_matrix m)
{
    absolute_text.line = m;
    absolute_text.original.op_Tm(ctx, proc, m.a, m.b, m.c, m.d, m.e, m.f);
}

void abs_q(fz_context* ctx, pdf_processor* proc)
{
    absolute_text.leading.push_back(absolute_text.leading.back());
    absolute_text.original.op_q(ctx, proc);
}

void abs_Q(fz_context* ctx, pdf_processor* proc)
{
    if (absolute_text.leading.size() > 1) absolute_text.leading.pop_back();
    absolute_text.original.op_Q(ctx, proc);
}

void abs_BT(fz_context* ctx, pdf_processor* proc)
{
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
    set_line(ctx, proc, fz_concat(fz_translate(tx, ty), absolute_text.line));
}

void abs_TD(fz_context* ctx, pdf_processor* proc, float tx, float ty)
{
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
    abs_Tstar(ctx, proc);
    absolute_text.original.op_Tj(ctx, proc, str, len);
}

void abs_dquote(fz_context* ctx, pdf_processor* proc, float aw, float ac, char* str, size_t len)
{
    absolute_text.original.op_Tw(ctx, proc, aw);
    absolute_text.original.op_Tc(ctx, proc, ac);
    abs_squote(ctx, proc, str, len);
}

}  // namespace

void make_text_positions_absolute(fz_context* ctx, pdf_document* doc, pdf_page* page)
{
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
            pdf_close_processor(ctx, proc);
            stream = pdf_add_stream(ctx, doc, buffer, nullptr, 0);
            pdf_dict_put(ctx, page->obj, PDF_NAME(Contents), stream);
        }
    }
    fz_always(ctx)
    {
        pdf_drop_processor(ctx, proc);
        fz_drop_buffer(ctx, buffer);
        pdf_drop_obj(ctx, stream);
    }
    fz_catch(ctx) { failed = true; }
    if (failed) throw EngineError("No se pudo preparar el contenido de la página: " + caught_message(ctx));
}

}  // namespace engine
