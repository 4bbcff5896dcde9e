#include "actions/word_package.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <map>
#include <regex>

#include "core/files.h"

namespace engine {

namespace {

// Largest picture size in the document: the text area of a Letter/A4 page with usual margins.
constexpr float kMaxWidthPt = 450;
constexpr float kMaxHeightPt = 640;
constexpr long long kEmuPerPoint = 12700;

struct Entry {
    std::string name;
    std::string data;
};

std::string text_of(fz_context* ctx, fz_buffer* buffer)
{
    unsigned char* data = nullptr;
    std::size_t size = fz_buffer_storage(ctx, buffer, &data);
    return std::string(reinterpret_cast<const char*>(data), size);
}

std::vector<Entry> read_package(fz_context* ctx, const std::string& path)
{
    std::vector<Entry> entries;
    Owned<fz_archive, fz_drop_archive> archive;
    guarded(ctx, "No se pudo leer el documento de Word", [&] {
        archive = Owned<fz_archive, fz_drop_archive>(ctx, fz_open_zip_archive(ctx, path.c_str()));
    });
    int count = 0;
    guarded(ctx, "No se pudo leer el documento de Word", [&] { count = fz_count_archive_entries(ctx, archive.get()); });
    for (int i = 0; i < count; ++i) {
        std::string name;
        OwnedBuffer buffer;
        guarded(ctx, "No se pudo leer el documento de Word", [&] {
            const char* listed = fz_list_archive_entry(ctx, archive.get(), i);
            if (listed) buffer = OwnedBuffer(ctx, fz_read_archive_entry(ctx, archive.get(), listed));
            name = listed ? listed : "";
        });
        if (!name.empty()) entries.push_back({name, text_of(ctx, buffer.get())});
    }
    return entries;
}

void write_package(fz_context* ctx, const std::string& path, const std::vector<Entry>& entries)
{
    const std::string temporary = temporary_beside(path);
    Owned<fz_zip_writer, fz_drop_zip_writer> zip;
    try {
        guarded(ctx, "No se pudo escribir el documento de Word", [&] {
            zip = Owned<fz_zip_writer, fz_drop_zip_writer>(ctx, fz_new_zip_writer(ctx, temporary.c_str()));
        });
        for (const Entry& entry : entries) {
            OwnedBuffer buffer;
            // Images are compressed already; deflating them again gains nothing.
            const bool compress = entry.name.rfind("word/media/", 0) != 0;
            guarded(ctx, "No se pudo escribir el documento de Word", [&] {
                buffer = OwnedBuffer(ctx, fz_new_buffer_from_copied_data(
                                              ctx, reinterpret_cast<const unsigned char*>(entry.data.data()), entry.data.size()));
                fz_write_zip_entry(ctx, zip.get(), entry.name.c_str(), buffer.get(), compress);
            });
        }
        guarded(ctx, "No se pudo escribir el documento de Word", [&] { fz_close_zip_writer(ctx, zip.get()); });
        zip.reset();
        replace_with(temporary, path);
    } catch (...) {
        zip.reset();
        remove_quietly(temporary);
        throw;
    }
}

std::vector<std::string> picture_ids(const std::string& document)
{
    static const std::regex embed(R"re(r:embed="(rId[0-9]+)")re");
    std::vector<std::string> ids;
    for (auto it = std::sregex_iterator(document.begin(), document.end(), embed); it != std::sregex_iterator(); ++it) {
        ids.push_back((*it)[1].str());
    }
    return ids;
}

std::string without_pictures(std::string document)
{
    for (std::size_t start; (start = document.find("<w:drawing>")) != std::string::npos;) {
        std::size_t end = document.find("</w:drawing>", start);
        if (end == std::string::npos) break;
        document.erase(start, end + std::strlen("</w:drawing>") - start);
    }
    return document;
}

std::pair<long long, long long> extent_emu(const WordImage& image)
{
    float width = image.width_pt > 0 ? image.width_pt : 72;
    float height = image.height_pt > 0 ? image.height_pt : 72;
    const float scale = std::min({1.0f, kMaxWidthPt / width, kMaxHeightPt / height});
    return {std::max(1LL, std::llround(width * scale * kEmuPerPoint)),
            std::max(1LL, std::llround(height * scale * kEmuPerPoint))};
}

// Gives picture k its size and a unique drawing id (the writer numbers them all 1).
std::string with_sizes(const std::string& document, const std::vector<WordImage>& images)
{
    std::string out;
    out.reserve(document.size() + images.size() * 128);
    std::size_t position = 0;
    for (std::size_t k = 0; k < images.size(); ++k) {
        std::size_t start = document.find("<w:drawing>", position);
        std::size_t end = document.find("</w:drawing>", start);
        if (start == std::string::npos || end == std::string::npos) break;
        std::string drawing = document.substr(start, end - start);
        auto [cx, cy] = extent_emu(images[k]);
        const std::string extent = "<wp:extent cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/>";
        const std::string id = std::to_string(k + 1);
        drawing = std::regex_replace(drawing, std::regex(R"re((<wp:inline[^>]*>))re"), "$1" + extent,
                                     std::regex_constants::format_first_only);
        drawing = std::regex_replace(drawing, std::regex(R"re((<a:off [^>]*/>))re"),
                                     "$1<a:ext cx=\"" + std::to_string(cx) + "\" cy=\"" + std::to_string(cy) + "\"/>",
                                     std::regex_constants::format_first_only);
        drawing = std::regex_replace(drawing, std::regex(R"re(<wp:docPr id="[0-9]+" name="Picture [0-9]+")re"),
                                     "<wp:docPr id=\"" + id + "\" name=\"Picture " + id + "\"");
        drawing = std::regex_replace(drawing, std::regex(R"re(<pic:cNvPr id="[0-9]+" name="Picture [0-9]+")re"),
                                     "<pic:cNvPr id=\"" + id + "\" name=\"Picture " + id + "\"");
        out.append(document, position, start - position);
        out += drawing;
        position = end;
    }
    out.append(document, position, std::string::npos);
    return out;
}

std::string relationships_with(const std::string& rels, const std::vector<std::string>& ids,
                               const std::vector<WordImage>& images)
{
    static const std::regex image_relationship(R"re(<Relationship [^>]*relationships/image"[^>]*/>)re");
    std::string cleaned = std::regex_replace(rels, image_relationship, "");
    std::string added;
    for (std::size_t k = 0; k < ids.size(); ++k) {
        added += "<Relationship Id=\"" + ids[k] +
                 "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/image\" "
                 "Target=\"media/image" + std::to_string(k + 1) + "." + images[k].extension + "\"/>";
    }
    std::size_t close = cleaned.rfind("</Relationships>");
    if (close == std::string::npos) throw EngineError("El documento de Word generado no es válido.");
    cleaned.insert(close, added);
    return cleaned;
}

std::string content_types_with_images(std::string types)
{
    for (const char* extension : {"png", "jpeg"}) {
        const std::string marker = std::string("Extension=\"") + extension + "\"";
        if (types.find(marker) != std::string::npos) continue;
        std::size_t close = types.rfind("</Types>");
        if (close == std::string::npos) throw EngineError("El documento de Word generado no es válido.");
        types.insert(close, std::string("<Default Extension=\"") + extension + "\" ContentType=\"image/" + extension + "\"/>");
    }
    return types;
}

// Each run holding the page-start marker becomes a page break (the marker alone is removed when
// the run holds other text too).
std::string with_page_breaks(std::string document)
{
    const std::string marker = kPageStartMarker;
    const std::string page_break = "<w:r><w:br w:type=\"page\"/></w:r>";
    for (std::size_t at; (at = document.find(marker)) != std::string::npos;) {
        std::size_t run_start = document.rfind("<w:r>", at);
        std::size_t run_end = document.find("</w:r>", at);
        if (run_start == std::string::npos || run_end == std::string::npos) {
            document.erase(at, marker.size());
            continue;
        }
        run_end += std::strlen("</w:r>");
        std::string run = document.substr(run_start, run_end - run_start);
        static const std::regex only_marker("<w:t[^>]*>\\s*" + marker + "\\s*</w:t>");
        if (std::regex_search(run, only_marker)) {
            document.replace(run_start, run_end - run_start, page_break);
        } else {
            document.erase(at, marker.size());
            document.insert(run_end - marker.size(), page_break);
        }
    }
    return document;
}

// w:sz counts half-points as a whole number; the writer gives fractions.
std::string with_whole_font_sizes(const std::string& document)
{
    static const std::regex size(R"re(<w:(sz|szCs) w:val="([0-9]+)\.[0-9]*"/>)re");
    std::string out;
    auto last = document.cbegin();
    for (auto it = std::sregex_iterator(document.begin(), document.end(), size); it != std::sregex_iterator(); ++it) {
        const std::smatch& m = *it;
        out.append(last, m[0].first);
        const double value = std::stod(m[0].str().substr(m[0].str().find('"') + 1));
        out += "<w:" + m[1].str() + " w:val=\"" + std::to_string(std::max(1L, std::lround(value))) + "\"/>";
        last = m[0].second;
    }
    out.append(last, document.cend());
    return out;
}

Entry* find_entry(std::vector<Entry>& entries, const std::string& name)
{
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) { return e.name == name; });
    return it == entries.end() ? nullptr : &*it;
}

}  // namespace

void complete_docx(fz_context* ctx, const std::string& path, const std::vector<WordImage>& images)
{
    std::vector<Entry> entries = read_package(ctx, path);
    Entry* document = find_entry(entries, "word/document.xml");
    Entry* rels = find_entry(entries, "word/_rels/document.xml.rels");
    Entry* types = find_entry(entries, "[Content_Types].xml");
    if (!document || !rels || !types) throw EngineError("El documento de Word generado no es válido.");

    const std::vector<std::string> ids = picture_ids(document->data);
    entries.erase(std::remove_if(entries.begin(), entries.end(),
                                 [](const Entry& e) { return e.name.rfind("word/media/", 0) == 0; }),
                  entries.end());
    document = find_entry(entries, "word/document.xml");
    rels = find_entry(entries, "word/_rels/document.xml.rels");
    types = find_entry(entries, "[Content_Types].xml");

    std::vector<Entry> media;
    if (ids.size() != images.size()) {
        std::fprintf(stderr, "pdf_to_word: %zu pictures for %zu images; pictures left out\n", ids.size(), images.size());
        document->data = with_whole_font_sizes(with_page_breaks(without_pictures(document->data)));
        rels->data = relationships_with(rels->data, {}, images);
    } else {
        document->data = with_whole_font_sizes(with_page_breaks(with_sizes(document->data, images)));
        rels->data = relationships_with(rels->data, ids, images);
        types->data = content_types_with_images(types->data);
        for (std::size_t k = 0; k < images.size(); ++k) {
            media.push_back({"word/media/image" + std::to_string(k + 1) + "." + images[k].extension,
                               std::string(images[k].bytes.begin(), images[k].bytes.end())});
        }
    }
    entries.insert(entries.end(), media.begin(), media.end());
    write_package(ctx, path, entries);
}

}  // namespace engine
