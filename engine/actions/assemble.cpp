// Actions that put pages of several documents together or take pages out into a new file:
// insert_pdf (in place), merge_pdfs and extract_pages (new files).
#include <filesystem>
#include <string>
#include <vector>

#include "pdf/document.h"
#include "pdf/files.h"
#include "pdf/page_copy.h"
#include "pdf/page_order.h"
#include "request/registry.h"

namespace engine {

namespace {

// A PDF the user chose to take pages from. No password comes with it, so a protected file is
// refused with a message that names it.
Document open_source(fz_context* ctx, const std::string& path)
{
    Document source = Document::open_unauthenticated(ctx, path);
    if (source.needs_password()) {
        throw EngineError("El PDF " + file_name_of(path) +
                          " está protegido con contraseña: quita la contraseña antes de usarlo aquí.");
    }
    if (source.page_count() < 1) {
        throw EngineError("El archivo " + file_name_of(path) + " no tiene páginas que se puedan usar.");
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
    if (output.empty()) throw EngineError("No se indicó el archivo de salida.");
    if (same_file(source, output)) {
        throw EngineError("El archivo de salida no puede ser el mismo documento de origen.");
    }
}

}  // namespace

ENGINE_ACTION(insert_pdf)
{
    Document doc(ctx, payload.path(), payload.password());
    const std::string insert_path = payload.text("insert_path");
    const int after_page = payload.integer("after_page");
    const int count = doc.page_count();
    if (after_page < 0 || after_page > count) doc.require_page(after_page);
    Document source = open_source(ctx, insert_path);
    int inserted = copy_all_pages(ctx, doc.pdf(), after_page, source.pdf());
    doc.save_in_place();
    return json{{"size_bytes", file_size(doc.path())}, {"inserted", inserted}};
}

ENGINE_ACTION(merge_pdfs)
{
    const std::vector<std::string> paths = payload.texts("paths");
    const std::string output = payload.text("output_path");
    if (paths.empty()) throw EngineError("No se indicó ningún PDF para unir.");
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
    return json{{"pages", pages}, {"size_bytes", file_size(output)}};
}

ENGINE_ACTION(extract_pages)
{
    Document doc(ctx, payload.path(), payload.password());
    const std::string output = payload.text("output_path");
    require_separate_output(doc.path(), output);
    const std::vector<int> indices = selected_page_indices(doc, payload.integers("pages"));
    // The document is only changed in memory: the chosen pages keep their objects (with their
    // annotations, form fields and the bookmarks that point at them); the rest is dropped on save.
    rearrange_pages(ctx, doc.pdf(), indices);
    doc.save_as(output, doc.save_options());
    return json{{"pages", static_cast<int>(indices.size())}, {"size_bytes", file_size(output)}};
}

}  // namespace engine
