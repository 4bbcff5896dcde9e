#pragma once
// New annotations as the interface draws them, made with MuPDF's annotation calls so that each
// carries an appearance stream every reader draws (poppler and PDF.js draw what the stream
// says; without one, each reader would guess).
#include <string>
#include <vector>

#include "pdf/annotation_index.h"
#include "pdf/geometry.h"
#include "pdf/mupdf.h"

namespace engine {

struct AnnotationStyle {
    float rgb[3] = {0, 0, 0};  // the line's, the mark's or the text's
    float opacity = 1;
    float width = 2;  // line width in points
    bool filled = false;
    float fill[3] = {0, 0, 0};  // inside a square or circle
    float font_size = 12;
};

// Geometry in displayed coordinates (see pdf/geometry.h); only the part the kind uses is read.
struct NewAnnotation {
    AnnotationKind kind = AnnotationKind::note;
    std::string author;
    std::string contents;
    AnnotationStyle style;
    std::vector<fz_rect> quads;                  // text marks: one box per line of text
    std::vector<std::vector<fz_point>> strokes;  // ink
    fz_point start = {0, 0}, end = {0, 0};       // line, arrow (its head at the end)
    fz_rect box = {0, 0, 0, 0};                  // square, circle, freetext; a note is centred in it
    pdf_obj* reply_to = nullptr;                 // a note's: the annotation it answers, as an indirect object
};

// Makes `made` on `page` named `name` (/NM), with its author (/T), /CreationDate and /M, and its
// appearance; a note gets its pop-up window beside it. Only the kinds the interface draws
// (note … freetext) can be made.
void make_annotation(fz_context* ctx, pdf_page* page, const PageFrame& frame, const NewAnnotation& made,
                     const std::string& name);

// Makes sure the page's /Annots is an array or absent before pdf_create_annot: MuPDF 1.21 frees an
// annotation it never made (a crash) when the page holds an /Annots that is no array. Such a
// list shows nothing, so an empty one takes its place.
void prepare_annotation_list(fz_context* ctx, pdf_page* page);

}  // namespace engine
