#pragma once
// The Office Open XML package of a Word document: the fixed parts (content types, relationships)
// around a document body, plus image parts, zipped atomically into one .docx file.
//
// MuPDF 1.21 has a docx writer, but on real documents it loses text (it takes ruled areas for
// tables and drops their contents), keeps only the last page's image files, gives pictures no
// size and writes fractional font sizes Word rejects; pdf_to_word therefore builds the body from
// MuPDF's structured text and this module packages it.
#include <string>
#include <vector>

#include "pdf/mupdf.h"

namespace engine {

struct WordImage {
    std::vector<unsigned char> bytes;  // a complete PNG or JPEG file
    std::string extension;             // "png" or "jpeg"
};

// Text escaped for an XML text node or attribute.
std::string xml_escaped(const std::string& text);

// The relationship id of image k (0-based) in the package: what a picture's r:embed names.
std::string image_relationship_id(std::size_t k);

// A picture shown inline, `width_pt` × `height_pt`, of image k.
std::string inline_picture_xml(std::size_t k, float width_pt, float height_pt);

// Writes the package to `path` atomically: `body` holds the paragraphs of <w:body>; the page is
// `page_width_pt` × `page_height_pt` with one-inch margins. Throws EngineError.
void write_docx_package(fz_context* ctx, const std::string& path, const std::string& body,
                        const std::vector<WordImage>& images, float page_width_pt, float page_height_pt);

}  // namespace engine
