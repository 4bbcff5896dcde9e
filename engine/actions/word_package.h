#pragma once
// Completing the .docx package written by MuPDF 1.21's docx writer.
//
// That writer numbers every picture of the document (r:embed="rId11", "rId12", … in document
// order) but keeps only the last page's image files and relationships, and gives the pictures no
// size. Word refuses such a file and LibreOffice shows empty frames. Given the images in the
// order they were drawn, this rewrites the package with every image part, its relationship, its
// content type and the size it was drawn at in the PDF.
#include <string>
#include <vector>

#include "core/mupdf.h"

namespace engine {

struct WordImage {
    std::vector<unsigned char> bytes;  // a complete PNG or JPEG file
    std::string extension;             // "png" or "jpeg"
    float width_pt = 0;                // size drawn on the PDF page
    float height_pt = 0;
};

// The word drawn where a PDF page starts; complete_docx turns it into a page break.
constexpr const char* kPageStartMarker = "ZVRPAGEBREAKMARK";

// Rewrites the package at `path` atomically: images completed (when the pictures of the document
// do not match `images` one to one they are removed instead, so the document still opens with
// all its text), page-start markers turned into page breaks, font sizes made whole half-points as
// Word requires. Throws EngineError.
void complete_docx(fz_context* ctx, const std::string& path, const std::vector<WordImage>& images);

}  // namespace engine
