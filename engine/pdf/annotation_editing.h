#pragma once
// Changing and removing annotations the document already holds, whoever made them.
#include <optional>
#include <string>

#include "pdf/annotation_index.h"
#include "pdf/document.h"
#include "pdf/geometry.h"

namespace engine {

struct AnnotationChange {
    std::optional<fz_rect> box;  // displayed coordinates
    bool recolored = false;
    float rgb[3] = {0, 0, 0};
    std::optional<float> opacity;
    std::optional<std::string> contents;
};

// Applies `change` to `entry` on its loaded `page`: a box kind takes the new box as its own; text
// marks, ink, lines and polygons are moved and scaled into it, their line widths as they were; a
// pop-up window moves along. The annotation is dated (/M), named (/NM `name`) when its id was not
// its own name, and drawn again by MuPDF when what shows changed. A colour or opacity MuPDF
// cannot draw for its kind is refused before anything changes.
void change_annotation(fz_context* ctx, pdf_page* page, const PageFrame& frame, const AnnotationIndex& index,
                       const AnnotationEntry& entry, const AnnotationChange& change, const std::string& name);

// Removes `entry` with its pop-up windows and every reply to it from the pages' lists.
void remove_annotation(const Document& doc, const AnnotationIndex& index, const AnnotationEntry& entry);

// The annotation as an indirect object, what /IRT must point at and what MuPDF keeps track of
// through a page load: one written inside its page's list is moved into an object of its own,
// in the same place of the list. Called before the page is loaded.
pdf_obj* own_object(const Document& doc, const AnnotationEntry& entry);

}  // namespace engine
