// info: page count, size and whether a password is needed. Never fails on a protected file.
#include "core/document.h"
#include "core/files.h"
#include "core/page_tree.h"
#include "core/registry.h"

namespace engine {

ENGINE_ACTION(info)
{
    const std::string path = payload.path();
    Document doc = Document::open_unauthenticated(ctx, path);
    json result{{"size_bytes", file_size(path)}};
    if (doc.needs_password()) {
        result["needs_pass"] = true;
        result["pages"] = 0;
        return result;
    }
    int pages = doc.page_count();
    // A damaged /Count can claim billions of pages; no viewer could lay such a document out.
    if (pages < 1 || pages > kMaxTreePages) {
        throw EngineError("El archivo " + file_name_of(path) + " no es un PDF válido o está dañado.");
    }
    result["needs_pass"] = false;
    result["pages"] = pages;
    return result;
}

}  // namespace engine
