// Actions that put pages of several documents together or take pages out into a new file:
// insert_pdf (in place), merge_pdfs and extract_pages (new files).
#include <filesystem>
#include <string>
#include <vector>

#include "pdf/document.h"
#include "pdf/files.h"
#include "pdf/page_copy.h"
#include "pdf/page_order.h"
#include "request/actions.gen.h"

namespace engine {

namespace {

// A PDF the user chose to take pages from. No password comes with it, so a protected file is
// refused with a message that names it.
Document open_source(fz_context* ctx, const std::string& path)
{
    Document source = Document::open_unauthenticated(ctx, path);
    if (source.needs_password()) {
        throw EngineError(ErrorCode::password_required,
                          "El PDF " + file_name_of(path) +
                              " está protegido con contraseña: quita la contraseña antes de usarlo aquí.");
    }
    if (source.page_count() < 1) {
        throw EngineError(ErrorCode::invalid_argument,
                          "El archivo " + file_name_of(path) + " no tiene páginas que se puedan usar.");
    }
    return source;
}

bool same_file(const std::string& a, const std::string& b)
{
    std::error_code error;
    return std::filesystem::equivalent(a, b, error) && !error;
}

void require_separate_output(const std::string& source, const std::string& output)
{
    if (output.empty()) throw EngineError(ErrorCode::invalid_argument, "No se indicó el archivo de salida.");
    if (same_file(source, output)) {
        throw EngineError(ErrorCode::invalid_argument,
                          "El archivo de salida no puede ser el mismo documento de origen.");
    }
}

}  // namespace

InsertPdfResult insert_pdf(Context& ctx, const InsertPdfRequest& request)
{
    Document doc = open_document(ctx, request);
    const int after_page = request.after_page;
    const int count = doc.page_count();
    if (after_page < 0 || after_page > count) doc.require_page(after_page);
    Document source = open_source(ctx, request.insert_path);
    int inserted = copy_all_pages(ctx, doc.pdf(), after_page, source.pdf());
    return {doc.save_in_place(), inserted};
}

MergePdfsResult merge_pdfs(Context& ctx, const MergePdfsRequest& request)
{
    const std::vector<std::string>& paths = request.paths;
    const std::string& output = request.output_path;
    if (paths.empty()) throw EngineError(ErrorCode::invalid_argument, "No se indicó ningún PDF para unir.");
    for (const std::string& path : paths) require_separate_output(path, output);

    pdf_document* created = nullptr;
    guarded(ctx, "No se pudo crear el documento unido", [&] { created = pdf_create_document(ctx); });
    Document merged(ctx, created);
    for (const std::string& path : paths) {
        Document source = open_source(ctx, path);
        copy_all_pages(ctx, merged.pdf(), -1, source.pdf());
    }
    const int pages = merged.page_count();
    merged.save_as(output, merged.save_options());
    return {pages, file_size(output)};
}

ExtractPagesResult extract_pages(Context& ctx, const ExtractPagesRequest& request)
{
    Document doc = open_document(ctx, request);
    const std::string& output = request.output_path;
    require_separate_output(doc.path(), output);
    const std::vector<int> indices = selected_page_indices(doc, request.pages);
    // The document is only changed in memory: the chosen pages keep their objects (with their
    // annotations, form fields and the bookmarks that point at them); the rest is dropped on save.
    rearrange_pages(ctx, doc.pdf(), indices);
    doc.save_as(output, doc.save_options());
    return {static_cast<std::int64_t>(indices.size()), file_size(output)};
}

}  // namespace engine
