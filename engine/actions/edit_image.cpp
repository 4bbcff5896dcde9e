// modify_image: replaces, deletes or moves exactly one image placement, found by its image
// object and its box (the same image drawn twice is two placements; only the one asked for
// changes). The placement is taken out of the content stream; a replacement or a moved copy is
// then drawn on top of the page.
#include <cmath>

#include "pdf/content_rewrite.h"
#include "pdf/document.h"
#include "pdf/files.h"
#include "pdf/image_io.h"
#include "pdf/image_placements.h"
#include "pdf/page_canvas.h"
#include "request/actions.gen.h"

namespace engine {

namespace {

struct PlacementRemoval {
    std::string name;
    fz_rect user_box;
    bool removed = false;
};

bool close_boxes(fz_rect a, fz_rect b)
{
    const float tolerance = 0.75f;
    return std::fabs(a.x0 - b.x0) < tolerance && std::fabs(a.y0 - b.y0) < tolerance &&
           std::fabs(a.x1 - b.x1) < tolerance && std::fabs(a.y1 - b.y1) < tolerance;
}

fz_image* remove_one_placement(fz_context* ctx, void* opaque, fz_matrix ctm, const char* name, fz_image* image)
{
    auto* removal = static_cast<PlacementRemoval*>(opaque);
    if (!removal->removed && name && removal->name == name &&
        close_boxes(fz_transform_rect(fz_unit_rect, ctm), removal->user_box)) {
        removal->removed = true;
        return nullptr;
    }
    // A kept image is handed back with its own reference.
    return fz_keep_image(ctx, image);
}

void remove_placement(fz_context* ctx, const Document& doc, pdf_page* page, const ImagePlacement& placement)
{
    PlacementRemoval removal{placement.name, placement.user_box, false};
    guarded(ctx, "No se pudo quitar la imagen de la página", [&] {
        pdf_filter_options options{};
        options.opaque = &removal;
        options.image_filter = remove_one_placement;
        options.recurse = 1;
        options.instance_forms = 1;
        options.sanitize = 1;
        pdf_filter_page_contents(ctx, doc.pdf(), page, &options);
    });
    if (!removal.removed) throw EngineError(ErrorCode::unsupported, "No se pudo quitar la imagen de la página.");
}

// The image object's number: a number, or its text (as the interface may keep it).
int xref_of(const json& raw)
{
    if (raw.is_string()) {
        try {
            return std::stoi(raw.get<std::string>());
        } catch (const std::exception&) {
            throw EngineError(ErrorCode::invalid_request, "El dato «xref» de la solicitud al motor PDF no es válido.");
        }
    }
    return Payload(json{{"xref", raw}}).integer("xref");
}

// An optional key the mode needs: its absence is a fault of the request, as a missing key is.
template <typename T>
const T& needed(const std::optional<T>& value, const char* key)
{
    if (!value) throw_missing_key(key);
    return *value;
}

}  // namespace

ModifyImageResult modify_image(Context& ctx, const ModifyImageRequest& request)
{
    Document doc = open_document(ctx, request);
    const int page_number = request.page;
    const std::string& mode = request.mode;
    if (mode != "replace" && mode != "delete" && mode != "move") {
        throw EngineError(ErrorCode::invalid_argument, "Acción sobre la imagen desconocida: " + mode + ".");
    }
    const int xref = xref_of(request.xref);
    // Read everything the request needs before the document changes.
    OwnedImage replacement;
    if (mode == "replace") replacement = load_image_file(ctx, needed(request.image_path, "image_path"));

    OwnedPage page = doc.load_page(page_number);
    require_readable_content(ctx, page.get());
    const PageFrame frame(ctx, page.get());
    const fz_rect old_box = frame.displayed_box(request.x0, request.y0, request.x1, request.y1);
    fz_rect new_box = old_box;
    if (mode == "move") {
        new_box = frame.displayed_box(needed(request.nx0, "nx0"), needed(request.ny0, "ny0"),
                                      needed(request.nx1, "nx1"), needed(request.ny1, "ny1"));
        if (new_box.x1 - new_box.x0 < 0.5f || new_box.y1 - new_box.y0 < 0.5f) {
            throw EngineError(ErrorCode::invalid_argument, "El nuevo tamaño de la imagen no es válido.");
        }
    }
    std::vector<ImagePlacement> placements = list_image_placements(ctx, page.get());
    const ImagePlacement* target =
        find_image_placement(placements, xref, fz_transform_rect(old_box, frame.inverse_ctm()));
    if (!target) throw EngineError(ErrorCode::not_found, "No se encontró la imagen en la página.");
    remove_placement(ctx, doc, page.get(), *target);

    if (mode != "delete") {
        page = doc.load_page(page_number);
        PageCanvas canvas(ctx, doc.pdf(), page.get());
        if (mode == "replace") {
            canvas.fitted_image(replacement.get(), old_box);
        } else {
            pdf_obj* ref = nullptr;
            guarded(ctx, "No se pudo leer la imagen", [&] { ref = pdf_new_indirect(ctx, doc.pdf(), xref, 0); });
            OwnedObj image_ref(ctx, ref);
            canvas.image(image_ref.get(), new_box);
        }
        canvas.commit();
    }
    return {doc.save_in_place()};
}

}  // namespace engine
