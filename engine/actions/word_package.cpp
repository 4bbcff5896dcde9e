/*
 * Packs finished body paragraphs and encoded images into a .docx, which is a zip of XML parts that
 * refer to one another by name and id. An image's position in the vector ties everything together:
 * the picture XML, the relationship entry and the media file name are all derived from the same
 * index. Pictures must therefore be written with the index their image has in the vector handed to
 * write_docx_package. That function adds the fixed parts, the document, its relationships and the
 * images to a temporary file, which takes the final path only once the archive is closed.
 */
#include "actions/word_package.h"

#include <algorithm>
#include <cmath>

#include "pdf/files.h"

namespace engine {

namespace {

// Drawing sizes are in EMU, 914400 to the inch: 914400 / 72 = 12700.
constexpr long long kEmuPerPoint = 12700;
constexpr int kTwipsPerPoint = 20;

// Types are assigned by file extension, so a WordImage extension other than "png" or "jpeg" would
// need its own Default entry here.
const char* const kContentTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
    "<Default Extension=\"rels\" ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/>"
    "<Default Extension=\"xml\" ContentType=\"application/xml\"/>"
    "<Default Extension=\"png\" ContentType=\"image/png\"/>"
    "<Default Extension=\"jpeg\" ContentType=\"image/jpeg\"/>"
    "<Override PartName=\"/word/document.xml\" "
    "ContentType=\"application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/>"
    "</Types>";

const char* const kPackageRelationships =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
    "<Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument\" "
    "Target=\"word/document.xml\"/></Relationships>";

// Leaves w:document and w:body open for document_xml to close. Each namespace prefix used in the
// body's runs and pictures must be declared here, or the XML does not parse.
const char* const kDocumentStart =
    "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
    "<w:document xmlns:w=\"http://schemas.openxmlformats.org/wordprocessingml/2006/main\" "
    "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
    "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
    "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
    "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><w:body>";

// The section properties come after the paragraphs because the format wants them last in w:body.
// An A4 page of 595 × 842 points gives 11900 × 16840 twips and a margin of 1440, since 11900 / 8 =
// 1487 is larger; a page of 400 × 600 gives 8000 / 8 = 1000 twips, or 50 points.
std::string document_xml(const std::string& body, float page_width_pt, float page_height_pt)
{
    // The upper limit, 1584 points or 22 inches, is the largest page side Word accepts.
    const int width = static_cast<int>(std::lround(std::clamp(page_width_pt, 144.0f, 1584.0f) * kTwipsPerPoint));
    const int height = static_cast<int>(std::lround(std::clamp(page_height_pt, 144.0f, 1584.0f) * kTwipsPerPoint));
    // One-inch margins, or less on small pages.
    const int margin = std::min(1440, std::min(width, height) / 8);
    const std::string m = std::to_string(margin);
    return kDocumentStart + body + "<w:sectPr><w:pgSz w:w=\"" + std::to_string(width) + "\" w:h=\"" +
           std::to_string(height) + "\"/><w:pgMar w:top=\"" + m + "\" w:right=\"" + m + "\" w:bottom=\"" + m +
           "\" w:left=\"" + m + "\" w:header=\"0\" w:footer=\"0\" w:gutter=\"0\"/></w:sectPr></w:body></w:document>";
}

// The path is relative to word/, as the relationship target needs it; the zip entry puts "word/"
// in front. Image 0 as PNG is "media/image1.png".
std::string media_name(std::size_t k, const WordImage& image)
{
    return "media/image" + std::to_string(k + 1) + "." + image.extension;
}

// Without images the result is an empty but well-formed Relationships element.
std::string document_relationships(const std::vector<WordImage>& images)
{
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
        "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">";
    for (std::size_t k = 0; k < images.size(); ++k) {
        xml += "<Relationship Id=\"" + image_relationship_id(k) +
               "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" Target=\"" +
               media_name(k, images[k]) + "\"/>";
    }
    return xml + "</Relationships>";
}

void add_entry(fz_context* ctx, fz_zip_writer* zip, const std::string& name, const unsigned char* data,
               std::size_t size, bool compress)
{
    // Declared outside the guarded block: a MuPDF error leaves that block by a long jump, which
    // would skip the destructor of an owner declared inside it.
    OwnedBuffer buffer;
    guarded(ctx, "No se pudo escribir el documento de Word", [&] {
        buffer = OwnedBuffer(ctx, fz_new_buffer_from_copied_data(ctx, data, size));
        fz_write_zip_entry(ctx, zip, name.c_str(), buffer.get(), compress);
    });
}

void add_text_entry(fz_context* ctx, fz_zip_writer* zip, const std::string& name, const std::string& text)
{
    add_entry(ctx, zip, name, reinterpret_cast<const unsigned char*>(text.data()), text.size(), true);
}

}  // namespace

// Going byte by byte is enough for UTF-8, whose multibyte sequences contain no ASCII bytes. The
// apostrophe stays as it is, so attributes holding this text must use double quotes.
std::string xml_escaped(const std::string& text)
{
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string image_relationship_id(std::size_t k) { return "rIdImg" + std::to_string(k + 1); }

std::string inline_picture_xml(std::size_t k, float width_pt, float height_pt)
{
    // At least 1, so a tiny picture never rounds to a zero extent; 72 points become 914400. The
    // frame and the picture inside it take the same two values, so the image fills its frame.
    const std::string cx = std::to_string(std::max(1LL, std::llround(width_pt * kEmuPerPoint)));
    const std::string cy = std::to_string(std::max(1LL, std::llround(height_pt * kEmuPerPoint)));
    const std::string id = std::to_string(k + 1);
    // The XML reads as Word writes it, one element a line.
    // clang-format off
    return "<w:r><w:drawing><wp:inline distT=\"0\" distB=\"0\" distL=\"0\" distR=\"0\">"
           "<wp:extent cx=\"" + cx + "\" cy=\"" + cy + "\"/>"
           "<wp:docPr id=\"" + id + "\" name=\"Imagen " + id + "\"/>"
           "<wp:cNvGraphicFramePr><a:graphicFrameLocks noChangeAspect=\"1\"/></wp:cNvGraphicFramePr>"
           "<a:graphic><a:graphicData uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\">"
           "<pic:pic><pic:nvPicPr><pic:cNvPr id=\"" + id + "\" name=\"Imagen " + id + "\"/><pic:cNvPicPr/></pic:nvPicPr>"
           "<pic:blipFill><a:blip r:embed=\"" + image_relationship_id(k) + "\"/><a:stretch><a:fillRect/></a:stretch></pic:blipFill>"
           "<pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/><a:ext cx=\"" + cx + "\" cy=\"" + cy + "\"/></a:xfrm>"
           "<a:prstGeom prst=\"rect\"><a:avLst/></a:prstGeom></pic:spPr></pic:pic>"
           "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r>";
    // clang-format on
}

void write_docx_package(fz_context* ctx, const std::string& path, const std::string& body,
                        const std::vector<WordImage>& images, float page_width_pt, float page_height_pt)
{
    const std::string temporary = temporary_beside(path);
    // Declared before the try so that the catch block can still release the writer.
    Owned<fz_zip_writer, fz_drop_zip_writer> zip;
    try {
        guarded(ctx, "No se pudo escribir el documento de Word", [&] {
            zip = Owned<fz_zip_writer, fz_drop_zip_writer>(ctx, fz_new_zip_writer(ctx, temporary.c_str()));
        });
        add_text_entry(ctx, zip.get(), "[Content_Types].xml", kContentTypes);
        add_text_entry(ctx, zip.get(), "_rels/.rels", kPackageRelationships);
        add_text_entry(ctx, zip.get(), "word/document.xml", document_xml(body, page_width_pt, page_height_pt));
        add_text_entry(ctx, zip.get(), "word/_rels/document.xml.rels", document_relationships(images));
        for (std::size_t k = 0; k < images.size(); ++k) {
            // Images are compressed already; deflating them again gains nothing.
            add_entry(ctx, zip.get(), "word/" + media_name(k, images[k]), images[k].bytes.data(),
                      images[k].bytes.size(), false);
        }
        // Closing writes the zip's central directory, without which the archive cannot be opened.
        // It is guarded so that a failure here throws before the file reaches its final path.
        guarded(ctx, "No se pudo escribir el documento de Word", [&] { fz_close_zip_writer(ctx, zip.get()); });
        // The writer is dropped first so that it no longer holds the file open when it is moved.
        zip.reset();
        replace_with(temporary, path);
    } catch (...) {
        // Released before the temporary file is removed, for the same reason; if replace_with
        // threw, the writer is already empty and this does nothing. The original error then goes
        // on to the caller.
        zip.reset();
        remove_quietly(temporary);
        throw;
    }
}

}  // namespace engine
