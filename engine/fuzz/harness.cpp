#include "fuzz/harness.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <stdexcept>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "request/respond.h"
#include "request/time_limit.h"

namespace fuzz {

namespace fs = std::filesystem;

namespace {

// A file that cannot be opened gives an empty string and no error. Harness::run relies on this: a
// missing Word file then fails its check for the leading bytes, and a deleted document differs
// from the case's bytes.
std::string read_whole(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// Truncation matters because Harness::run reuses the same paths: a shorter document must not keep
// the tail of a longer one from the case before. Binary mode keeps the byte offsets of the xref
// tables intact.
void write_whole(const std::string& path, const std::string& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + path);
}

// ---- Hand-written seeds ------------------------------------------------------------------

std::string stream_object(const std::string& dict_extra, const std::string& data)
{
    // /Length counts the data alone, not the newline added before endstream. dict_extra is glued
    // straight after the number, so it has to begin with a space: 24 bytes of image data give
    // "/Length 24 /Type /XObject".
    return "<< /Length " + std::to_string(data.size()) + dict_extra + " >>\nstream\n" + data + "\nendstream";
}

std::string deflated(const std::string& data)
{
    // compressBound gives the worst-case size, so the output fits whatever the data. compress then
    // stores the real length in `size`, and the string is cut to it so that /Length does not count
    // padding.
    uLongf size = compressBound(data.size());
    std::string out(size, '\0');
    compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()), data.size());
    out.resize(size);
    return out;
}

// A file with objects 1..n (objects[i] is the body of object i + 1) and a correct xref table.
std::string build_pdf(const std::vector<std::string>& objects, std::size_t* xref_at = nullptr)
{
    // The second line holds four bytes above 127, the customary sign that tells tools to treat the
    // file as binary.
    std::string pdf = "%PDF-1.7\n%\xe2\xe3\xcf\xd3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        // The offset is taken before the object is appended, so it points at the first digit of "1
        // 0 obj". The header is 15 bytes long, hence the first object sits at offset 15.
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    std::size_t xref = pdf.size();
    // The table has one entry more than there are objects, because entry 0 is the head of the free
    // list: 12 objects give "0 13".
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    char line[32];
    for (std::size_t offset : offsets) {
        // Each entry must be exactly 20 bytes, since readers find an entry by multiplying.
        // "0000000015 00000 n " is 19 characters and the newline completes it; dropping the
        // trailing space would shift the entries that follow.
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    // This fixes two places in the list: the first object has to be the catalog and the last one
    // the information dictionary. With 12 objects the trailer says /Root 1 0 R and /Info 12 0 R.
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R /Info " +
           std::to_string(objects.size()) + " 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    // A caller that appends an update needs this offset for its /Prev entry.
    if (xref_at) *xref_at = xref;
    return pdf;
}

// Three pages sharing inherited resources and a media box: text, an image drawn twice, a
// rotated page with Flate content, a crop box, a page drawn from two streams, an annotation.
Seed three_pages()
{
    // 4 × 2 pixels with three bytes each make the 24 bytes that the image dictionary below
    // declares.
    const std::string image(24, '\x80');
    // An object's number is its position in this list, and the references are written by hand.
    // Adding an entry in the middle renumbers the later ones and breaks references such as 9 0 R
    // for the third page or 10 0 R for the annotation.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R 4 0 R 9 0 R] /Count 3 /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 "
        "R >> /XObject << /Im1 8 0 R >> >> >>",
        "<< /Type /Page /Parent 2 0 R /Contents 6 0 R /Annots [10 0 R] >>",
        "<< /Type /Page /Parent 2 0 R /Contents 7 0 R /Rotate 90 /MediaBox [0 0 400 300] >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
        stream_object("", "BT /F1 24 Tf 72 700 Td (Hola mundo de prueba) Tj ET q 100 0 0 50 72 500 cm /Im1 Do Q"),
        stream_object(" /Filter /FlateDecode",
                      deflated("BT /F1 12 Tf 20 250 Td (Segunda pagina) Tj ET 0 0 1 rg 10 10 100 40 re f")),
        stream_object(" /Type /XObject /Subtype /Image /Width 4 /Height 2 /ColorSpace /DeviceRGB /BitsPerComponent 8",
                      image),
        "<< /Type /Page /Parent 2 0 R /Contents [6 0 R 11 0 R] /CropBox [10 10 600 780] >>",
        "<< /Type /Annot /Subtype /Square /Rect [50 50 150 150] /C [1 0 0] /F 4 >>",
        stream_object("", "BT /F1 10 Tf 72 100 Td (Hola otra vez) Tj ET q 30 0 0 30 300 300 cm /Im1 Do Q"),
        "<< /Title (Semilla) /Producer (zavro) >>",
    };
    // The page count is stated by hand and must match /Kids above, because random_page and the
    // page orders are drawn from it. The list of images stays empty here; builtin_seeds fills it.
    return Seed{"builtin-three-pages", build_pdf(objects), "", 3, {}};
}

// Two levels of page tree, then an incremental update that replaces the first page's content
// and adds a page, so the xref chain (/Prev) is part of what mutations reach.
Seed updated_tree()
{
    // The original file has two pages, objects 4 and 5, under the inner node 3, from which they
    // inherit a rotation of 180. The page added later hangs directly from the root node 2 and so
    // does not inherit it.
    std::vector<std::string> objects = {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [3 0 R] /Count 2 >>",
        "<< /Type /Pages /Parent 2 0 R /Kids [4 0 R 5 0 R] /Count 2 /Rotate 180 >>",
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 300] /Contents 6 0 R /Resources << /Font << /F1 7 0 R >> "
        ">> >>",
        "<< /Type /Page /Parent 3 0 R /MediaBox [0 0 300 300] /Resources << >> >>",
        stream_object("", "BT /F1 18 Tf 20 200 Td (Antes) Tj ET"),
        "<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman >>",
        "<< /Title (Arbol) >>",
    };
    std::size_t first_xref = 0;
    std::string pdf = build_pdf(objects, &first_xref);
    std::string content = "BT /F1 18 Tf 20 200 Td (Despues de la actualizacion) Tj ET";
    // Offsets in the appended part count from the start of the whole file, so each is read from
    // the current size just before its object is written.
    std::size_t at6 = pdf.size();
    pdf += "6 0 obj\n" + stream_object("", content) + "\nendobj\n";
    std::size_t at9 = pdf.size();
    pdf +=
        "9 0 obj\n<< /Type /Page /Parent 2 0 R /MediaBox [0 0 200 100] /Contents 6 0 R /Resources << /Font << /F1 "
        "7 0 R >> >> >>\nendobj\n";
    std::size_t at2 = pdf.size();
    pdf += "2 0 obj\n<< /Type /Pages /Kids [3 0 R 9 0 R] /Count 3 >>\nendobj\n";
    std::size_t xref = pdf.size();
    char line[128];
    // The update's table lists only what changed. Object numbers 0, 2, 6 and 9 are not
    // consecutive, so each gets a subsection of its own with a count of 1.
    pdf += "xref\n0 1\n0000000000 65535 f \n2 1\n";
    // The arguments follow the order of the subsections (2, 6, 9), not the order in which the
    // objects were written (6, 9, 2). The text takes 68 bytes, three entries of 20 and two headers
    // of 4, which fits the buffer.
    std::snprintf(line, sizeof line, "%010zu 00000 n \n6 1\n%010zu 00000 n \n9 1\n%010zu 00000 n \n", at2, at6, at9);
    pdf += line;
    // /Size is the highest object number plus one, so 10 for object 9. /Prev leads to the first
    // table, where readers still find objects 1, 3, 4, 5, 7 and 8.
    pdf += "trailer\n<< /Size 10 /Root 1 0 R /Info 8 0 R /Prev " + std::to_string(first_xref) + " >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return Seed{"builtin-updated-tree", pdf, "", 3, {}};
}

// ---- Mutation ----------------------------------------------------------------------------

const char* const kTokens[] = {
    " obj ",
    " endobj ",
    "stream\n",
    "\nendstream",
    "/Length ",
    "xref\n",
    "trailer",
    "startxref\n",
    "/Count ",
    "/Kids [",
    "/Type /Page ",
    "/Type /Pages ",
    "/Parent ",
    "<<",
    ">>",
    "[",
    "]",
    " R ",
    " 0 R ",
    "/Filter /FlateDecode",
    "/Encrypt ",
    "/Rotate ",
    "/MediaBox [",
    "/CropBox [",
    "/Contents ",
    "/Resources ",
    "/Annots [",
    "/Font ",
    "/XObject ",
    "/Subtype /Image ",
    "/Width ",
    "/Height ",
    "/BitsPerComponent ",
    "/Type /ObjStm ",
    "/Prev ",
    "/Size ",
    "/Root ",
    "null ",
    "true ",
    "(",
    ")",
    "<",
    ">",
    "%%EOF\n",
    "BT ",
    " ET ",
    " Tf ",
    " Tj ",
    " Do ",
    " cm ",
    " q ",
    " Q ",
    "/DecodeParms << /Predictor 12 /Columns 5 >>",
    "/Filter /DCTDecode ",
    "/Filter /LZWDecode ",
    "/Filter /ASCIIHexDecode ",
    "/Filter /JBIG2Decode ",
    "/Filter /CCITTFaxDecode ",
    "/N ",
    "/First ",
    "/W [",
    "/Type /XRef ",
    "/Index [",
    "/Subtype /Widget ",
    "/Rect [",
    "/AP << /N ",
    "/Fields [",
    "/AcroForm ",
    "\\",
    "/Outlines ",
    "/First ",
    "/Next ",
    "/ToUnicode ",
    "/FontFile2 ",
    "/Widths [",
};
// These are text so that they can hold what an integer type cannot, such as 99999999999.
// Neighbours like 65535 and 65536, or 2147483647 and 2147483648, straddle the limits of 16-bit and
// 32-bit integers, and forms like 1e308 are not PDF number syntax.
const char* const kNumbers[] = {
    "0",     "1",      "-1",         "2",           "3",          "7",          "-7",          "255",     "256",
    "65535", "65536",  "2147483647", "-2147483648", "2147483648", "4294967295", "99999999999", "1e308",   "-0",
    "0.5",   "1.0e10", "3.4e38",     "-3.4e38",     "90",         "-90",        "45",          "1000000",
};
// Keys are searched as plain bytes. The space in "/N " keeps it from matching /Next, while "obj"
// is also found inside "endobj", where the number lands after the object's end.
const char* const kKeys[] = {
    "/Count",   "/Length",    "/Rotate",   "/Size", "/Prev",   "/Width",    "/Height",
    "/N ",      "/First",     "/W ",       "/Kids", "/Parent", "/MediaBox", "/BitsPerComponent",
    "/Columns", "/Predictor", "startxref", "obj",   " R",      "/Index",    "/Root",
};

// The array's length is deduced, so the index stays in range when a list grows. Repeating an entry
// is how a list gives it more weight: "redact" listed twice among four modes is drawn half the
// time.
template <typename T, std::size_t N>
const T& pick(const T (&items)[N], std::mt19937_64& rng)
{
    return items[rng() % N];
}

// Gives 0 to n − 1. For n = 0 it returns 0 in place of dividing by zero, but that is no valid
// index into an empty string or list, so callers that index must check for emptiness themselves.
std::size_t below(std::mt19937_64& rng, std::size_t n) { return n == 0 ? 0 : rng() % n; }

// Replaces the number after an occurrence of a key (searched from a random place) with one from
// the list: damaged counts, lengths and offsets are what repairs and page lookups meet.
void replace_number_after_key(std::string& bytes, std::mt19937_64& rng)
{
    if (bytes.empty()) return;
    const std::string key = pick(kKeys, rng);
    // The search begins at a random place and starts over from the beginning when nothing follows.
    // Without the random start, the first occurrence of a key would take the damage each time.
    std::size_t at = bytes.find(key, below(rng, bytes.size()));
    if (at == std::string::npos) at = bytes.find(key);
    if (at == std::string::npos) return;
    std::size_t start = at + key.size();
    // Skips up to 8 bytes that start no number, which passes the space in "/Count 3" or the space
    // and bracket in "/MediaBox [0". When no digit or minus turns up in that stretch, `start`
    // stays where the skipping stopped.
    while (start < bytes.size() && start < at + key.size() + 8 &&
           !std::isdigit(static_cast<unsigned char>(bytes[start])) && bytes[start] != '-')
        ++start;
    std::size_t end = start;
    while (end < bytes.size() &&
           (std::isdigit(static_cast<unsigned char>(bytes[end])) || bytes[end] == '-' || bytes[end] == '.'))
        ++end;
    // With no number found, `end` equals `start` and this inserts without removing. Otherwise
    // "/Count 3" may become "/Count 65536"; the four extra bytes shift what follows, so later xref
    // offsets no longer fit.
    bytes.replace(start, end - start, pick(kNumbers, rng));
}

}  // namespace

// Changes `bytes` in place; `other` is a donor file for splicing and may be empty. The choices
// come from `rng` alone, so the same generator state and inputs give the same damage.
void mutate(std::string& bytes, const std::string& other, std::mt19937_64& rng)
{
    // Mostly few mutations: a file that is hardly damaged gets furthest into the actions.
    static const int kCounts[] = {1, 1, 1, 2, 2, 3, 4, 8};
    // Five of the eight entries ask for one or two mutations, and the mean is 22 / 8 = 2.75.
    int count = pick(kCounts, rng);
    for (int i = 0; i < count; ++i) {
        // The length is read again in each round, because the previous mutation may have grown,
        // cut or emptied the file.
        std::size_t n = bytes.size();
        // Eleven equally likely outcomes: 0 to 9 have labels and 10 falls to the default. Cases 6
        // and 7 share one body, which gives damaged numbers twice the weight of the others.
        switch (rng() % 11) {
        case 0:
            if (n) bytes[below(rng, n)] ^= static_cast<char>(1u << (rng() % 8));
            break;
        case 1:
            if (n) bytes[below(rng, n)] = static_cast<char>(rng());
            break;
        // n + 1 places are possible, so the token can also land after the last byte, and an empty
        // file can grow again.
        case 2: bytes.insert(below(rng, n + 1), pick(kTokens, rng)); break;
        case 3: bytes.insert(below(rng, n + 1), std::string(" ") + pick(kNumbers, rng) + " "); break;
        case 4:
            if (n) {
                std::size_t at = below(rng, n);
                // Removes 1 to 64 bytes. The upper bound shrinks near the end: with 10 bytes left
                // after `at`, at most 10 go.
                bytes.erase(at, 1 + below(rng, std::min<std::size_t>(64, n - at)));
            }
            break;
        case 5:
            if (n) {
                std::size_t at = below(rng, n);
                std::size_t len = 1 + below(rng, std::min<std::size_t>(256, n - at));
                // Copies a stretch of 1 to 256 bytes to another place, which can duplicate a key,
                // an object or part of a table. substr makes the copy first, so inserting into the
                // same string is no problem.
                bytes.insert(below(rng, n + 1), bytes.substr(at, len));
            }
            break;
        case 6:
        case 7: replace_number_after_key(bytes, rng); break;
        case 8:
            if (!other.empty()) {
                std::size_t from = below(rng, other.size());
                std::size_t len = 1 + below(rng, std::min<std::size_t>(512, other.size() - from));
                std::size_t at = below(rng, n + 1);
                // Half the time the donor's bytes overwrite as many of the file's own, and half
                // the time they are inserted between them. The limit n − at keeps the overwritten
                // range inside the file, and is 0 when `at` is the end.
                std::size_t replaced = rng() % 2 ? std::min(len, n - at) : 0;
                bytes.replace(at, replaced, other, from, len);
            }
            break;
        // A cut keeps at least the first half: a file of 100 bytes ends up with 50 to 99.
        case 9:
            // Rarely cut the file: the tail holds the xref, so this forces a repair.
            if (n > 16 && rng() % 4 == 0) bytes.resize(n / 2 + below(rng, n / 2));
            break;
        default:
            // A token overwriting bytes in place keeps every offset of the xref table right.
            if (n) {
                std::string token = pick(kTokens, rng);
                std::size_t at = below(rng, n);
                // The length stays the same unless the token starts so near the end that fewer
                // bytes remain than it has. The file then grows at its tail, which moves nothing
                // before it.
                bytes.replace(at, std::min(token.size(), n - at), token);
            }
            break;
        }
    }
}

// ---- Requests ------------------------------------------------------------------------------

const std::vector<std::string>& fuzzed_actions()
{
    // ocr_pages and images_to_pdf are left out: the first runs Tesseract for seconds per page,
    // the second reads images, not PDFs; sign_pdf needs a certificate file of its own.
    static const std::vector<std::string> actions = {
        "info",
        "page_elements",
        "add_text",
        "add_box_annotation",
        "annotations",
        "add_annotation",
        "update_annotation",
        "delete_annotation",
        "add_image_stamp",
        "insert_image_file",
        "edit_text_block",
        "modify_image",
        "rotate_pages",
        "delete_pages",
        "reorder_pages",
        "insert_pdf",
        "add_page_numbers",
        "compress_pdf",
        "replace_text",
        "add_watermark",
        "encrypt_pdf",
        "decrypt_pdf",
        "merge_pdfs",
        "extract_pages",
        "export_images",
        "pdf_to_word",
        "extract_text",
        "page_texts",
        "page_thumbnails",
        "form_fields",
        "fill_form",
        "flatten_form",
        "signatures",
    };
    return actions;
}

namespace {

// Pages count from 1. Three draws in four fall on the first four pages, 12 % on the last page, 8 %
// just past the end and 5 % on an extreme value, so most requests get beyond the engine's page
// check.
int random_page(const Seed& seed, std::mt19937_64& rng)
{
    int pages = std::max(1, seed.pages);
    double r = std::uniform_real_distribution<double>(0, 1)(rng);
    if (r < 0.75) return 1 + static_cast<int>(below(rng, static_cast<std::size_t>(std::min(pages, 4))));
    if (r < 0.87) return pages;
    // The declaration's integers are symmetric (−2³¹ + 1 … 2³¹ − 1).
    static const int kOdd[] = {0, -1, 2147483647, -2147483647};
    if (r < 0.95) return pages + 1;
    return pick(kOdd, rng);
}

// One to three pages, drawn independently, so a page may appear twice. That is why Harness::run
// counts deleted pages through a set.
json random_pages(const Seed& seed, std::mt19937_64& rng)
{
    json pages = json::array();
    int count = 1 + static_cast<int>(below(rng, 3));
    for (int i = 0; i < count; ++i) pages.push_back(random_page(seed, rng));
    return pages;
}

double coordinate(std::mt19937_64& rng)
{
    // One coordinate in twenty is extreme. The rest run from −20 to 650, a little beyond both
    // sides of a letter page, which is 612 wide.
    if (rng() % 20 == 0) {
        static const double kOdd[] = {-1e9, 1e9, 1e300, -0.0, 0.001};
        return pick(kOdd, rng);
    }
    return std::uniform_real_distribution<double>(-20, 650)(rng);
}

std::string random_text(std::mt19937_64& rng)
{
    static const char* const kTexts[] = {"Hola",  "ñandú 2024 €", "Texto de prueba",        "a\nb", "", " ",
                                         "مرحبا", "漢字",         "\t(paréntesis) \\ barra"};
    // One text in fifteen is a run of 300 to 799 letters without a space, which offers no place to
    // break a line.
    if (rng() % 15 == 0) return std::string(300 + below(rng, 500), 'x');
    return pick(kTexts, rng);
}

std::string random_color(std::mt19937_64& rng)
{
    // Colours come from the interface's picker, always #rrggbb: anything else is a malformed
    // request, not hostile input.
    static const char* const kColors[] = {"#ff0000", "#000000", "#1a2B3c", "#ffffff", "#FFFF00"};
    return pick(kColors, rng);
}

// Names written as "/T (name)" in the file, so fills mostly name fields the form has.
std::vector<std::string> field_names(const std::string& bytes)
{
    std::vector<std::string> names;
    // The search runs over raw bytes, so names inside compressed object streams are not found. It
    // stops at 32 names, which bounds the work on large forms.
    for (std::size_t at = bytes.find("/T ("); at != std::string::npos && names.size() < 32;
         at = bytes.find("/T (", at + 4)) {
        std::size_t end = bytes.find(')', at + 4);
        // `end - at` includes the four bytes of "/T (", so names of up to 59 bytes are kept.
        // Longer ones are skipped, as after a mutation the closing parenthesis may belong to
        // something far away.
        if (end != std::string::npos && end - at < 64) names.push_back(bytes.substr(at + 4, end - at - 4));
    }
    return names;
}

// Ids of annotations the file holds, as the engine names them: the /NM written as "/NM (name)",
// and "obj:N" for objects that declare /Type /Annot; mostly one of those, now and then a made-up
// one or the first entry of page 1's list.
std::string annotation_id(const std::string& bytes, std::mt19937_64& rng)
{
    static const char* const kOthers[] = {"obj:1", "page:1:0", "page:1:1", "nada", ""};
    std::vector<std::string> ids;
    for (std::size_t at = bytes.find("/NM ("); at != std::string::npos && ids.size() < 48;
         at = bytes.find("/NM (", at + 5)) {
        std::size_t end = bytes.find(')', at + 5);
        if (end != std::string::npos && end - at < 72) ids.push_back(bytes.substr(at + 5, end - at - 5));
    }
    for (std::size_t at = bytes.find("/Annot"); at != std::string::npos && ids.size() < 96;
         at = bytes.find("/Annot", at + 6)) {
        if (at + 6 < bytes.size() && bytes[at + 6] == 's') continue;  // a page's /Annots
        std::size_t obj = bytes.rfind(" obj", at);
        if (obj == std::string::npos || at - obj > 2048) continue;
        std::size_t end = obj;
        while (end > 0 && std::isdigit(static_cast<unsigned char>(bytes[end - 1]))) --end;  // generation
        if (end == obj || end < 2 || bytes[end - 1] != ' ') continue;
        std::size_t start = end - 1;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(bytes[start - 1]))) --start;
        if (start < end - 1) ids.push_back("obj:" + bytes.substr(start, end - 1 - start));
    }
    if (ids.empty() || rng() % 6 == 0) return pick(kOthers, rng);
    return ids[below(rng, ids.size())];
}

// A point as page fractions, now and then off the page.
json fraction_point(std::mt19937_64& rng)
{
    std::uniform_real_distribution<double> inside(0, 1), around(-0.3, 1.3);
    return rng() % 8 == 0 ? json::array({around(rng), around(rng)}) : json::array({inside(rng), inside(rng)});
}

}  // namespace

json random_params(const std::string& action, const Seed& seed, std::mt19937_64& rng)
{
    json p = json::object();
    auto rect = [&](const char* a, const char* b, const char* c, const char* d) {
        // A third of the areas cover a whole letter page, so they meet text and images.
        if (rng() % 3 == 0) {
            p[a] = 0, p[b] = 0, p[c] = 612, p[d] = 792;
            return;
        }
        double x0 = coordinate(rng), y0 = coordinate(rng);
        p[a] = x0, p[b] = y0;
        p[c] = rng() % 8 == 0 ? coordinate(rng) : x0 + std::uniform_real_distribution<double>(1, 300)(rng);
        p[d] = rng() % 8 == 0 ? coordinate(rng) : y0 + std::uniform_real_distribution<double>(1, 200)(rng);
    };
    if (action == "add_text") {
        static const double kSizes[] = {12, 12, 24, 8, 0, -3, 0.1, 500};
        static const char* const kFamilies[] = {"sans", "serif", "mono", "sans", "fantasia"};
        p = {{"page", random_page(seed, rng)}, {"x", coordinate(rng)},           {"y", coordinate(rng)},
             {"text", random_text(rng)},       {"font_size", pick(kSizes, rng)}, {"font_family", pick(kFamilies, rng)},
             {"bold", rng() % 2 == 0},         {"italic", rng() % 3 == 0},       {"underline", rng() % 4 == 0},
             {"color", random_color(rng)}};
    } else if (action == "add_box_annotation") {
        static const char* const kModes[] = {"highlight", "rect", "redact", "redact"};
        p = {{"page", random_page(seed, rng)}, {"mode", pick(kModes, rng)}};
        rect("x0", "y0", "x1", "y1");
        if (rng() % 2) p["color"] = random_color(rng);
    } else if (action == "annotations") {
        if (rng() % 2) p["pages"] = rng() % 3 ? random_pages(seed, rng) : json(nullptr);
    } else if (action == "add_annotation") {
        static const char* const kKinds[] = {"note", "highlight", "underline", "strikeout", "squiggly", "ink",
                                             "line", "arrow",     "square",    "circle",    "freetext"};
        static const double kOpacity[] = {1, 0.5, 0, 2, -1};
        static const double kWidths[] = {2, 1, 0.5, 0, 200};
        const std::string kind = pick(kKinds, rng);
        p = {{"page", random_page(seed, rng)},
             {"kind", kind},
             {"author", random_text(rng)},
             {"color", random_color(rng)}};
        if (rng() % 2) p["contents"] = random_text(rng);
        if (rng() % 3 == 0) p["opacity"] = pick(kOpacity, rng);
        if (rng() % 3 == 0) p["width"] = pick(kWidths, rng);
        auto box = [&] {
            const json a = fraction_point(rng), b = fraction_point(rng);
            p["x0"] = a[0], p["y0"] = a[1], p["x1"] = b[0], p["y1"] = b[1];
        };
        if (kind == "highlight" || kind == "underline" || kind == "strikeout" || kind == "squiggly") {
            json quads = json::array();
            for (std::size_t i = 0, n = below(rng, 4); i < n; ++i) {
                const json a = fraction_point(rng), b = fraction_point(rng);
                quads.push_back({a[0], a[1], b[0], b[1]});
            }
            p["quads"] = quads;
        } else if (kind == "ink") {
            json strokes = json::array();
            for (std::size_t i = 0, n = below(rng, 3) + 1; i < n; ++i) {
                json stroke = json::array();
                for (std::size_t k = 0, m = below(rng, 30); k < m; ++k) stroke.push_back(fraction_point(rng));
                strokes.push_back(stroke);
            }
            p["strokes"] = strokes;
        } else if (kind == "line" || kind == "arrow") {
            p["start"] = fraction_point(rng);
            p["end"] = rng() % 10 == 0 ? p["start"] : fraction_point(rng);
        } else if (kind == "note" && rng() % 3 == 0) {
            p["reply_to"] = annotation_id(seed.bytes, rng);
            if (rng() % 2) box();
        } else {
            box();
            if (kind == "square" || kind == "circle") {
                if (rng() % 2) p["fill"] = random_color(rng);
            }
            if (kind == "freetext" && rng() % 2) p["font_size"] = rng() % 4 ? 14.0 : 0.0;
        }
    } else if (action == "update_annotation" || action == "delete_annotation") {
        p = {{"id", annotation_id(seed.bytes, rng)}};
        if (action == "update_annotation") {
            if (rng() % 2) {
                const json a = fraction_point(rng), b = fraction_point(rng);
                p["x0"] = a[0], p["y0"] = a[1], p["x1"] = b[0], p["y1"] = b[1];
            }
            if (rng() % 2) p["color"] = random_color(rng);
            if (rng() % 3 == 0) p["opacity"] = rng() % 2 ? 0.5 : 1.0;
            if (rng() % 2) p["contents"] = random_text(rng);
        }
    } else if (action == "add_image_stamp" || action == "insert_image_file") {
        p = {{"page", random_page(seed, rng)},
             {"x", coordinate(rng)},
             {"y", coordinate(rng)},
             {"width", std::uniform_real_distribution<double>(-5, 300)(rng)},
             {"height", std::uniform_real_distribution<double>(-5, 300)(rng)}};
        if (action == "add_image_stamp" && rng() % 2) p["caption"] = random_text(rng);
    } else if (action == "edit_text_block") {
        p = {{"page", random_page(seed, rng)}, {"text", random_text(rng)}};
        rect("x0", "y0", "x1", "y1");
        if (rng() % 2) p["baseline_y"] = coordinate(rng);
        if (rng() % 3 == 0) p["font_name"] = rng() % 2 ? "Helvetica" : "F1";
        if (rng() % 3 == 0) p["nx0"] = coordinate(rng), p["ny0"] = coordinate(rng);
        if (rng() % 4 == 0) p["font_size"] = rng() % 2 ? 0.0 : 40.0;
    } else if (action == "modify_image") {
        static const char* const kModes[] = {"replace", "delete", "move"};
        p = {{"page", random_page(seed, rng)},
             {"mode", pick(kModes, rng)},
             {"xref", static_cast<int>(1 + below(rng, 60))}};
        // Mostly an image the file holds, so the edit gets past the lookup.
        if (!seed.images.empty() && rng() % 4 != 0)
            p["xref"] = seed.images[below(rng, seed.images.size())];
        else if (rng() % 10 == 0)
            p["xref"] = -1;
        rect("x0", "y0", "x1", "y1");
        if (p["mode"] == "move") rect("nx0", "ny0", "nx1", "ny1");
    } else if (action == "rotate_pages") {
        static const int kAngles[] = {90, 180, 270, -90, 90, 0, 45, 360, 450};
        p = {{"pages", random_pages(seed, rng)}, {"angle", pick(kAngles, rng)}};
    } else if (action == "delete_pages" || action == "extract_pages") {
        p = {{"pages", random_pages(seed, rng)}};
    } else if (action == "reorder_pages") {
        int pages = std::max(1, std::min(seed.pages, 60));
        json order = json::array();
        for (int i = 1; i <= pages; ++i) order.push_back(i);
        std::vector<int> values = order.get<std::vector<int>>();
        std::shuffle(values.begin(), values.end(), rng);
        if (rng() % 6 == 0 && !values.empty()) values[below(rng, values.size())] = random_page(seed, rng);
        p = {{"order", values}};
    } else if (action == "insert_pdf") {
        p = {{"after_page", static_cast<int>(below(rng, static_cast<std::size_t>(std::max(1, seed.pages) + 2))) -
                                (rng() % 10 == 0 ? 3 : 0)}};
    } else if (action == "add_page_numbers") {
        if (rng() % 2) p["position"] = "bottom-center";
    } else if (action == "compress_pdf") {
        static const char* const kLevels[] = {"low", "medium", "high"};
        p = {{"level", pick(kLevels, rng)}};
    } else if (action == "replace_text") {
        static const char* const kFinds[] = {"Hola", "a", "e", "de", "the", "mundo", "Segunda", " ", "ñ"};
        static const char* const kReplaces[] = {"", "Adiós", "X", "texto mucho más largo que el original", "漢"};
        p = {{"find", pick(kFinds, rng)}, {"replace", pick(kReplaces, rng)}};
        if (rng() % 2)
            p["page"] = random_page(seed, rng);
        else if (rng() % 2)
            p["page"] = nullptr;
    } else if (action == "add_watermark") {
        static const double kOpacity[] = {0.3, 0.5, 0, 1, 2, -1};
        p = {{"text", random_text(rng)}, {"color", random_color(rng)}, {"opacity", pick(kOpacity, rng)}};
    } else if (action == "encrypt_pdf") {
        p = {{"user_password", rng() % 10 ? "clave" : ""}};
        if (!seed.password.empty()) p["current_password"] = seed.password;
    } else if (action == "decrypt_pdf") {
        p = {{"password", seed.password.empty() ? "clave" : seed.password}};
    } else if (action == "fill_form") {
        static const char* const kValues[] = {"Off", "Yes", "On", "0", "1"};
        std::vector<std::string> names = field_names(seed.bytes);
        names.insert(names.end(), {"nombre", "persona.nombre", "", "x.y.z"});
        json fields = json::array();
        for (std::size_t i = 0, n = 1 + below(rng, 3); i < n; ++i)
            fields.push_back({{"name", names[below(rng, names.size())]},
                              {"value", rng() % 3 ? random_text(rng) : std::string(pick(kValues, rng))}});
        p = {{"fields", fields}};
    } else if (action == "export_images") {
        static const double kDpi[] = {18, 24, 36, 10};
        p = {{"format", rng() % 2 ? "png" : "jpg"}, {"dpi", pick(kDpi, rng)}, {"base_name", "pagina"}};
        p["pages"] = rng() % 3 ? random_pages(seed, rng) : json(nullptr);
    } else if (action == "page_thumbnails") {
        p = {{"pages", random_pages(seed, rng)}, {"width", 48}, {"height", 64}};
    }
    return p;
}

// ---- Seeds ---------------------------------------------------------------------------------

std::vector<int> image_objects(const std::string& bytes)
{
    std::vector<int> found;
    for (std::size_t at = bytes.find("/Image"); at != std::string::npos; at = bytes.find("/Image", at + 6)) {
        // The name must follow its key closely: in "/Subtype /Image" the distance is 9. This
        // leaves out other uses, such as /ImageC in a /ProcSet array, where the last /Subtype is
        // further back.
        std::size_t subtype = bytes.rfind("/Subtype", at);
        if (subtype == std::string::npos || at - subtype > 12) continue;
        // The space makes the search skip "endobj". The limit of 4096 bytes on the next line keeps
        // a damaged file from tying the image to an object header far before it.
        std::size_t obj = bytes.rfind(" obj", at);
        if (obj == std::string::npos || at - obj > 4096) continue;
        // "N G obj": walk back over the generation and the number.
        std::size_t end = obj;
        while (end > 0 && std::isdigit(static_cast<unsigned char>(bytes[end - 1]))) --end;  // generation
        // In "12 0 obj" the walk has just passed the generation "0". A space must come before it,
        // and the digits before that space are the object number 12.
        if (end == obj || end == 0 || bytes[end - 1] != ' ') continue;
        std::size_t number_end = end - 1, start = number_end;
        while (start > 0 && std::isdigit(static_cast<unsigned char>(bytes[start - 1]))) --start;
        if (start == number_end) continue;
        int number = std::atoi(bytes.substr(start, number_end - start).c_str());
        // An object rewritten by an incremental update appears more than once in the bytes but is
        // listed once.
        if (number > 0 && std::find(found.begin(), found.end(), number) == found.end()) found.push_back(number);
        if (found.size() >= 64) break;
    }
    return found;
}

std::vector<Seed> builtin_seeds()
{
    std::vector<Seed> seeds = {three_pages(), updated_tree()};
    // The numbers are read from the finished bytes, so they follow the object lists above without
    // being repeated here. The three-page seed yields object 8, the updated tree none.
    for (Seed& seed : seeds) seed.images = image_objects(seed.bytes);
    return seeds;
}

std::string default_corpus_folder(const std::string& source_dir)
{
    // A variable that is set but empty counts as not set. Without it, a source folder /a/engine
    // leads to /a/shared/corpus; the path is normalized as text, so the folder need not exist yet.
    if (const char* folder = std::getenv("ZAVRO_CORPUS"); folder && *folder) return folder;
    return (fs::path(source_dir) / ".." / "shared" / "corpus").lexically_normal().string();
}

// A missing corpus is not an error: the result is empty and `reason`, which may be null, says why.
// Rows that are incomplete, point to an unreadable size or exceed max_bytes are skipped silently.
std::vector<Seed> corpus_seeds(const std::string& folder, std::size_t max_bytes, std::string* reason)
{
    std::vector<Seed> seeds;
    std::ifstream manifest(folder + "/MANIFEST.tsv");
    if (!manifest) {
        if (reason) *reason = "no corpus at " + folder + " (set ZAVRO_CORPUS)";
        return seeds;
    }
    std::string line;
    std::getline(manifest, line);  // file source bytes pages encrypted user_password kind note
    while (std::getline(manifest, line)) {
        std::vector<std::string> fields;
        std::stringstream split(line);
        std::string field;
        while (std::getline(split, field, '\t')) fields.push_back(field);
        // Columns up to the password at index 5 are needed. An empty password between two tabs
        // still counts as a field.
        if (fields.size() < 6) continue;
        std::error_code error;
        // The size is asked for first, so a file over the limit is never loaded into memory.
        auto size = fs::file_size(folder + "/" + fields[0], error);
        if (error || size > max_bytes) continue;
        Seed seed{fields[0], read_whole(folder + "/" + fields[0]), fields[5], 1, {}};
        // atoi gives 0 for text that is no number; the minimum of 1 keeps the page draws valid.
        seed.pages = std::max(1, std::atoi(fields[3].c_str()));
        seed.images = image_objects(seed.bytes);
        seeds.push_back(std::move(seed));
    }
    return seeds;
}

// ---- One execution -----------------------------------------------------------------------

namespace {

// What a fresh MuPDF context reads in a file: whether it opens (with the password), whether it
// needed repair, its page count, and for the pages of interest their rotation, their number of
// annotations and a hash of their content. Runs in the child: MuPDF calls only inside fz_try.
struct PageMark {
    int rotate = 0;
    int annots = 0;
    std::uint64_t content = 0;
    bool read = false;
};

// FNV-1a: mix in a byte, then multiply, with unsigned overflow as part of the method. The running
// hash is passed in and returned, so blocks and several content streams chain into one value that
// depends on their order.
std::uint64_t fnv(std::uint64_t hash, const unsigned char* data, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) hash = (hash ^ data[i]) * 1099511628211ull;
    return hash;
}

// Whether the stream's filters decode in time proportional to what is read: Flate and the text
// encodings. Image codecs (JBIG2, JPEG 2000, CCITT, DCT) decode a whole image first.
bool decodes_cheaply(fz_context* ctx, pdf_obj* stream)
{
    pdf_obj* filter = pdf_dict_get(ctx, stream, PDF_NAME(Filter));
    // A single filter is treated as a list of one. With no filter the name is null and the loop
    // skips it, so plain data counts as cheap.
    int count = pdf_is_array(ctx, filter) ? pdf_array_len(ctx, filter) : 1;
    for (int i = 0; i < count; ++i) {
        pdf_obj* name = pdf_is_array(ctx, filter) ? pdf_array_get(ctx, filter, i) : filter;
        if (!name) continue;
        if (!pdf_is_name(ctx, name)) return false;
        static const char* const kCheap[] = {"FlateDecode", "Fl",  "ASCIIHexDecode",  "AHx", "ASCII85Decode", "A85",
                                             "LZWDecode",   "LZW", "RunLengthDecode", "RL"};
        bool cheap = false;
        for (const char* known : kCheap) cheap = cheap || std::strcmp(pdf_to_name(ctx, name), known) == 0;
        // One costly filter in a chain is enough to refuse: [/FlateDecode /DCTDecode] is hashed
        // from its raw bytes.
        if (!cheap) return false;
    }
    return true;
}

// Hashes at most the first mebibyte of the decoded stream (its raw bytes when decoding could take
// long): a compression bomb must not stall the check, and a change an action makes shows in the
// first bytes anyway when it is that large.
std::uint64_t hash_stream(fz_context* ctx, pdf_obj* stream, std::uint64_t hash)
{
    // This call can throw before the fz_try below begins, so hash_stream must run inside a
    // caller's fz_try, as it does in read_mark. Nothing has been opened at that point, so nothing
    // leaks.
    fz_stream* in = decodes_cheaply(ctx, stream) ? pdf_open_stream(ctx, stream) : pdf_open_raw_stream(ctx, stream);
    // fz_try is built on setjmp, and a local changed inside it may lose its value after an error
    // unless fz_var marks it.
    fz_var(hash);
    fz_try(ctx)
    {
        unsigned char block[4096];
        std::size_t total = 0;
        while (total < (1u << 20)) {
            std::size_t n = fz_read(ctx, in, block, sizeof block);
            if (n == 0) break;
            hash = fnv(hash, block, n);
            total += n;
        }
    }
    // Runs after success and after an error, so the stream is released before the error goes on to
    // the caller.
    fz_always(ctx) { fz_drop_stream(ctx, in); }
    fz_catch(ctx) { fz_rethrow(ctx); }
    return hash;
}

void read_mark(fz_context* ctx, pdf_document* doc, int number, PageMark& mark)
{
    fz_try(ctx)
    {
        // Page numbers in requests start at 1, MuPDF's at 0. The caller has checked that the
        // number lies within the document.
        pdf_obj* page = pdf_lookup_page_obj(ctx, doc, number - 1);
        // Rotation may be set on a parent node of the page tree, so the inherited value is read;
        // /Annots belongs to the page itself.
        mark.rotate = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page, PDF_NAME(Rotate)));
        mark.annots = pdf_array_len(ctx, pdf_dict_get(ctx, page, PDF_NAME(Annots)));
        pdf_obj* contents = pdf_dict_get(ctx, page, PDF_NAME(Contents));
        // A page without content keeps this starting value as its hash. Harness::run compares with
        // the same constant to recognise an empty page, so the two must change together.
        std::uint64_t hash = 1469598103934665603ull;
        // Content split over several streams is hashed in drawing order, as one continuous
        // sequence.
        if (pdf_is_array(ctx, contents)) {
            for (int k = 0; k < pdf_array_len(ctx, contents); ++k)
                hash = hash_stream(ctx, pdf_array_get(ctx, contents, k), hash);
        } else if (pdf_is_stream(ctx, contents)) {
            hash = hash_stream(ctx, contents, hash);
        }
        mark.content = hash;
        // Set last: when something above throws, the mark stays unread and snapshot leaves the
        // page out, so half-filled values are never compared.
        mark.read = true;
    }
    fz_catch(ctx) {}
}

// Opens the file in a context of its own, so nothing cached by the engine can hide what is really
// on disk. The result says whether it opened, the password's effect, the page count, whether
// repair was tried, and a mark for each readable page of `interest`.
json snapshot(const std::string& path, const std::string& password, const std::vector<int>& interest)
{
    json shot = {{"open", false}};
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    if (!ctx) return shot;
    // Both callbacks drop MuPDF's messages, which would otherwise go to stderr; in the engine's
    // child that is the log Harness::run examines.
    fz_set_warning_callback(
        ctx, [](void*, const char*) {}, nullptr);
    fz_set_error_callback(
        ctx, [](void*, const char*) {}, nullptr);
    pdf_document* doc = nullptr;
    // `auth` begins as 1 because a file that needs no password counts as opened. `pages` stays −1
    // when the password is wrong or counting throws, and then no marks are read.
    int needs = 0, auth = 1, pages = -1, repaired = 0;
    std::vector<PageMark> marks(interest.size());
    fz_var(doc), fz_var(needs), fz_var(auth), fz_var(pages), fz_var(repaired);
    fz_try(ctx)
    {
        doc = pdf_open_document(ctx, path.c_str());
        needs = pdf_needs_password(ctx, doc);
        if (needs) auth = pdf_authenticate_password(ctx, doc, password.c_str());
        if (auth) pages = pdf_count_pages(ctx, doc);
    }
    fz_catch(ctx) {}
    if (doc && pages > 0)
        for (std::size_t i = 0; i < interest.size(); ++i)
            if (interest[i] >= 1 && interest[i] <= pages) read_mark(ctx, doc, interest[i], marks[i]);
    if (doc) {
        // Read after the page marks, because MuPDF can start a repair late, when it first loads a
        // damaged object.
        repaired = doc->repair_attempted;
        shot = {{"open", true},
                {"needs_pass", needs != 0},
                {"auth", auth != 0},
                {"pages", pages},
                {"repaired", repaired != 0}};
        json page_marks = json::object();
        for (std::size_t i = 0; i < interest.size(); ++i) {
            if (!marks[i].read) continue;
            // The layout is [rotation, annotations, hash]; Harness::run uses the positions 0 and
            // 2. The hash is stored as text, and the empty page's hash is turned into text for the
            // comparison.
            page_marks[std::to_string(interest[i])] = {marks[i].rotate, marks[i].annots,
                                                       std::to_string(marks[i].content)};
        }
        shot["marks"] = page_marks;
        fz_try(ctx) { pdf_drop_document(ctx, doc); }
        fz_catch(ctx) {}
    }
    fz_drop_context(ctx);
    return shot;
}

// The pages whose marks an action's check compares.
std::vector<int> interest_of(const Case& c)
{
    std::vector<int> pages;
    if (c.params.contains("page") && c.params["page"].is_number_integer()) pages.push_back(c.params["page"].get<int>());
    if (c.params.contains("pages") && c.params["pages"].is_array())
        for (const auto& p : c.params["pages"]) pages.push_back(p.get<int>());
    // Requests that name no page are judged by pages 1 to 12. This also keeps the list from ever
    // being empty, which Harness::run needs when it takes the first element.
    if (pages.empty())
        for (int p = 1; p <= 12; ++p) pages.push_back(p);
    // unique removes only neighbours that are equal, so the sort has to come first.
    std::sort(pages.begin(), pages.end());
    pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
    return pages;
}

bool changes_document(const std::string& action)
{
    static const std::set<std::string> in_place = {
        "add_text",          "add_box_annotation", "add_image_stamp", "insert_image_file", "edit_text_block",
        "modify_image",      "rotate_pages",       "delete_pages",    "reorder_pages",     "insert_pdf",
        "add_page_numbers",  "compress_pdf",       "replace_text",    "add_watermark",     "encrypt_pdf",
        "decrypt_pdf",       "fill_form",          "flatten_form",    "add_annotation",    "update_annotation",
        "delete_annotation",
    };
    return in_place.count(action) != 0;
}

bool changes_one_page(const std::string& action)
{
    return action == "add_text" || action == "add_box_annotation" || action == "add_image_stamp" ||
           action == "insert_image_file" || action == "edit_text_block" || action == "modify_image" ||
           action == "add_annotation";
}

// The password that opens the file the action wrote.
std::string password_after(const Case& c)
{
    if (c.action == "encrypt_pdf") return c.params.value("user_password", "");
    if (c.action == "decrypt_pdf") return "";
    return c.password;
}

std::string tail_of(const std::string& path, std::size_t limit)
{
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return "";
    // The file is opened at its end, so the position is its size. With a limit of 6000, a log of
    // 10000 bytes is read from byte 4000.
    std::streamoff size = in.tellg();
    std::streamoff from = size > static_cast<std::streamoff>(limit) ? size - static_cast<std::streamoff>(limit) : 0;
    in.seekg(from);
    std::string text(static_cast<std::size_t>(size - from), '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    return text;
}

// Whether the log holds a sanitizer's report (ASan, UBSan) anywhere; the log may be long with
// MuPDF's warnings, so it is scanned in blocks.
std::string sanitizer_report(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::string block(1 << 16, '\0');
    std::string carry;
    static const char* const kMarks[] = {"ERROR: AddressSanitizer", "runtime error:", "UndefinedBehaviorSanitizer",
                                         "ERROR: LeakSanitizer"};
    while (in) {
        in.read(block.data(), static_cast<std::streamsize>(block.size()));
        // The last block is usually short: the read then fails, but gcount still tells how much
        // arrived, and that part is scanned before the loop ends.
        std::string text = carry + block.substr(0, static_cast<std::size_t>(in.gcount()));
        for (const char* mark : kMarks) {
            std::size_t at = text.find(mark);
            if (at != std::string::npos) {
                std::size_t end = text.find('\n', at);
                return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
            }
        }
        // Keeps the last 64 bytes for the next round, so a mark split between two blocks is still
        // found. The longest mark has 26 characters; a longer one than 64 would need a larger
        // carry.
        carry = text.size() > 64 ? text.substr(text.size() - 64) : text;
    }
    return "";
}

// A pipe may accept less than it is offered, so writing continues from `done`. An interrupted call
// is repeated; another error ends the writing silently, and the reader then gets cut text that
// fails to parse.
void write_all(int fd, const std::string& text)
{
    std::size_t done = 0;
    while (done < text.size()) {
        ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) continue;
            return;
        }
        done += static_cast<std::size_t>(n);
    }
}

// A tiny PNG, made once with MuPDF in the harness (never from an input).
std::string small_png()
{
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    std::string png;
    fz_pixmap* pixmap = nullptr;
    fz_buffer* buffer = nullptr;
    fz_try(ctx)
    {
        pixmap = fz_new_pixmap(ctx, fz_device_rgb(ctx), 6, 4, nullptr, 0);
        fz_clear_pixmap_with_value(ctx, pixmap, 0x40);
        buffer = fz_new_buffer_from_pixmap_as_png(ctx, pixmap, fz_default_color_params);
        unsigned char* data = nullptr;
        std::size_t size = fz_buffer_storage(ctx, buffer, &data);
        // The bytes are copied here because `data` points into the buffer that is dropped below.
        // After a MuPDF error the string stays empty, which the constructor checks.
        png.assign(reinterpret_cast<char*>(data), size);
    }
    fz_always(ctx)
    {
        fz_drop_buffer(ctx, buffer);
        fz_drop_pixmap(ctx, pixmap);
    }
    fz_catch(ctx) {}
    fz_drop_context(ctx);
    return png;
}

std::string base64(const std::string& bytes)
{
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    std::size_t i = 0;
    for (; i + 2 < bytes.size(); i += 3) {
        unsigned v = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                     static_cast<unsigned char>(bytes[i + 2]);
        // Three bytes form a 24-bit number, which is read as four groups of 6 bits.
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], kAlphabet[(v >> 6) & 63], kAlphabet[v & 63]};
    }
    // One leftover byte gives two characters and "==", two give three characters and "=". For "Ma"
    // the groups are 19, 22 and 4, so the result is "TWE=".
    if (i < bytes.size()) {
        unsigned v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        out += {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63]};
        out += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

// The input as a fresh reader sees it, read in a process of its own before the action: MuPDF
// may take long or fail on hostile input where the engine answers in time, and that is no
// defect of the engine. {"open": false} when the reading failed or took longer than `seconds`.
json snapshot_in_child(const std::string& path, const std::string& password, const std::vector<int>& interest,
                       int seconds)
{
    int out[2];
    if (::pipe(out) != 0) throw std::runtime_error("pipe failed");
    // Pending stdio output is flushed before the fork, so the child does not inherit a copy that
    // could be written twice.
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(out[0]);
        // The reader's messages are not wanted in the harness's own output.
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDERR_FILENO);
        write_all(out[1], snapshot(path, password, interest).dump());
        ::_exit(0);
    }
    ::close(out[1]);
    std::string text;
    // One deadline for the whole reading, not for each block, so a child that sends a little at a
    // time cannot extend it. As the parent has closed its writing end, the child's exit shows as
    // end of file.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool slow = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            slow = true;
            break;
        }
        pollfd fd = {out[0], POLLIN, 0};
        int ready = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) break;
        // A timeout of the one-second wait or an interruption goes round again, and the deadline
        // is checked at the top.
        if (ready <= 0) continue;
        char buffer[4096];
        ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0)
            text.append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(out[0]);
    // The kill must come before the wait below, which would otherwise block on a child that does
    // not end.
    if (slow) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // Parsing without exceptions turns empty or cut text into a discarded value. A child that
    // crashed therefore counts as a file that did not open, and Harness::run then skips its
    // comparisons.
    json shot = json::parse(text, nullptr, false);
    return slow || shot.is_discarded() ? json{{"open", false}} : shot;
}

// Runs a program with `args` and no shell; its stdout in `output`; -1 when it could not run or
// ran past `seconds`.
int run_program(const std::vector<std::string>& args, std::string* output, int seconds)
{
    int out[2];
    if (::pipe(out) != 0) return -1;
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child < 0) return -1;
    if (child == 0) {
        ::close(out[0]);
        ::dup2(out[1], STDOUT_FILENO);
        int null = ::open("/dev/null", O_WRONLY);
        if (null >= 0) ::dup2(null, STDERR_FILENO);
        // The pointers refer to the strings in `args`, which stay alive until the program is
        // replaced. execvp needs the null pointer at the end.
        std::vector<char*> argv;
        for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        ::execvp(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // Reading continues until the program closes its output, so one that prints more than the pipe
    // holds does not block.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    bool slow = false;
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            slow = true;
            break;
        }
        pollfd fd = {out[0], POLLIN, 0};
        int ready = ::poll(&fd, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) break;
        if (ready <= 0) continue;
        char buffer[4096];
        ssize_t n = ::read(out[0], buffer, sizeof buffer);
        if (n > 0)
            output->append(buffer, static_cast<std::size_t>(n));
        else if (n == 0 || errno != EINTR)
            break;
    }
    ::close(out[0]);
    if (slow) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    // A program that was killed for its time or ended by a signal has no exit status, hence −1.
    if (slow || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

// poppler's page count of a PDF; -1 when it does not open, -2 when pdfinfo is not there.
int poppler_pages(const std::string& path, const std::string& password)
{
    // Looked up once per process; a machine without poppler then skips this check for each case.
    static const bool available = ::access("/usr/bin/pdfinfo", X_OK) == 0;
    if (!available) return -2;
    std::string output;
    std::vector<std::string> args = {"pdfinfo"};
    if (!password.empty()) args.insert(args.end(), {"-upw", password});
    args.push_back(path);
    if (run_program(args, &output, 30) != 0) return -1;
    // The newline in front ties the match to the start of a line, so "Pages:" inside a title does
    // not count. The 7 added below is the length of this search text, and atoi skips the blanks
    // before the number.
    std::size_t at = output.find("\nPages:");
    if (at == std::string::npos) return -1;
    return std::atoi(output.c_str() + at + 7);
}

}  // namespace

// Returns an empty string when the answer keeps the protocol, otherwise a description of the first
// rule it breaks. Once it returns empty, callers may read "success" as a boolean and, after a
// failure, "code" as a string.
std::string defect_in_answer(const json& protocol, const std::string& action, const json& answer)
{
    if (!answer.is_object() || !answer.contains("success") || !answer["success"].is_boolean())
        return "the answer has no success flag";
    if (answer["success"].get<bool>()) {
        // Looks only for missing keys. Additional keys and the types of the values are not checked
        // here.
        for (const auto& [key, ignored] : protocol["actions"][action]["result"].items())
            if (!answer.contains(key)) return "a success without its result key " + key;
        return "";
    }
    if (!answer.contains("code") || !answer["code"].is_string() || !protocol["errors"].contains(answer["code"]))
        return "a failure without a declared code";
    // The harness's requests follow the declaration: a request refused as malformed is a fault.
    if (answer["code"] == "invalid_request") return "a valid request was refused as malformed";
    if (!answer.contains("message") || !answer["message"].is_string() || answer["message"].get<std::string>().empty())
        return "a failure without a message";
    const std::string message = answer["message"];
    // A damaged /Count must never reach the user as a count of pages.
    std::size_t at = message.find("tiene ");
    if (at != std::string::npos) {
        std::string rest = message.substr(at + 6);
        // The text after "tiene " decides: "-3 páginas" and "0 páginas" are refused, while "10
        // páginas" passes because it does not start with "0 p".
        if (!rest.empty() && (rest[0] == '-' || (rest.rfind("0 p", 0) == 0)))
            return "an absurd count in the message: " + message;
    }
    return "";
}

Harness::Harness(std::string work, const std::string& protocol_json, int time_limit, int grace)
    : work_(std::move(work)), time_limit_(time_limit), grace_(grace)
{
    // The protocol is read before the folder is created, so a missing declaration throws without
    // leaving a folder behind.
    std::ifstream in(protocol_json);
    if (!in) throw std::runtime_error("cannot read " + protocol_json);
    protocol_ = json::parse(in);
    fs::create_directories(work_);
    // The stamp is made once and stored twice, as a file for actions that take a path and as
    // base64 text for those that take the image in the request.
    std::string png = small_png();
    if (png.empty()) throw std::runtime_error("cannot make the stamp image");
    write_whole(work_ + "/stamp.png", png);
    // Kept in memory as the reference: each run writes it out afresh and later compares the file
    // with these bytes.
    insert_document_ = three_pages().bytes;
    write_whole(work_ + "/stamp.b64", base64(png));
}

// Deletes the work folder with everything in it, so the folder given to the constructor must
// belong to this harness alone. The error code form keeps the destructor from throwing.
Harness::~Harness()
{
    std::error_code ignored;
    fs::remove_all(work_, ignored);
}

Outcome Harness::run(const Case& c)
{
    Outcome outcome;
    const std::string document = work_ + "/document.pdf";
    const std::string second = work_ + "/insert.pdf";
    const std::string output = work_ + "/output.pdf";
    const std::string output_dir = work_ + "/images";
    const std::string log = work_ + "/stderr.log";
    std::error_code ignored;
    fs::remove_all(output_dir, ignored);
    fs::remove(output, ignored);
    fs::remove(work_ + "/output.docx", ignored);
    fs::create_directories(output_dir);
    write_whole(document, c.document);
    write_whole(second, insert_document_);

    // The payload: the case's values and the files of this work folder.
    json payload = c.params;
    const json& declared = protocol_["actions"][c.action];
    const std::string on = declared.value("on", "");
    if (on == "file" || on == "document") payload["path"] = document;
    if (on == "document" && !c.password.empty()) payload["password"] = c.password;
    const json& keys = declared["payload"];
    if (keys.contains("insert_path")) payload["insert_path"] = second;
    if (keys.contains("image_path") && (c.action == "insert_image_file" || payload.value("mode", "") == "replace"))
        payload["image_path"] = work_ + "/stamp.png";
    if (keys.contains("image_base64")) payload["image_base64"] = read_whole(work_ + "/stamp.b64");
    if (keys.contains("output_path"))
        payload["output_path"] = c.action == "pdf_to_word" ? work_ + "/output.docx" : output;
    if (keys.contains("output_dir")) payload["output_dir"] = output_dir;
    if (c.action == "merge_pdfs") payload["paths"] = {document, second};
    const std::string request = json{{"action", c.action}, {"payload", payload}}.dump();
    const std::vector<int> interest = interest_of(c);

    // Only in-place edits compare the result with the input.
    const json before =
        changes_document(c.action) ? snapshot_in_child(document, c.password, interest, time_limit_) : json::object();

    int answer_pipe[2], report_pipe[2];
    if (::pipe(answer_pipe) != 0 || ::pipe(report_pipe) != 0) throw std::runtime_error("pipe failed");
    std::fflush(nullptr);
    pid_t child = ::fork();
    if (child < 0) throw std::runtime_error("fork failed");
    if (child == 0) {
        ::close(answer_pipe[0]);
        ::close(report_pipe[0]);
        int err = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (err >= 0) ::dup2(err, STDERR_FILENO);
        ::dup2(answer_pipe[1], STDOUT_FILENO);
        ::close(answer_pipe[1]);
        ::setenv("ZAVRO_ENGINE_TIME_LIMIT", std::to_string(time_limit_).c_str(), 1);
        engine::start_time_limit();
        std::string answer = engine::respond(request);
        ::alarm(0);
        answer += "\n";
        write_all(STDOUT_FILENO, answer);
        ::close(STDOUT_FILENO);
        // After: the written file, read again from scratch.
        json parsed = json::parse(answer, nullptr, false);
        if (parsed.is_object() && parsed.value("success", false)) {
            json after;
            if (changes_document(c.action))
                after = snapshot(document, password_after(c), interest);
            else if (c.action == "extract_pages")
                after = snapshot(output, c.password, {});
            else if (c.action == "merge_pdfs")
                after = snapshot(output, "", {});
            if (!after.is_null()) write_all(report_pipe[1], after.dump() + "\n");
        }
        ::_exit(0);
    }
    ::close(answer_pipe[1]);
    ::close(report_pipe[1]);

    // Collect both pipes until the child closes them or runs past its limit.
    std::string answer_text, report_text;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(time_limit_ + grace_);
    bool hung = false;
    pollfd fds[2] = {{answer_pipe[0], POLLIN, 0}, {report_pipe[0], POLLIN, 0}};
    int open_fds = 2;
    while (open_fds > 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            hung = true;
            break;
        }
        int ready = ::poll(fds, 2, static_cast<int>(std::min<long long>(left.count(), 1000)));
        if (ready < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            char buffer[65536];
            ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0) {
                (i == 0 ? answer_text : report_text).append(buffer, static_cast<std::size_t>(n));
            } else if (n == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open_fds;
            }
        }
    }
    if (hung) ::kill(child, SIGKILL);
    for (auto& fd : fds)
        if (fd.fd >= 0) ::close(fd.fd);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }

    outcome.log_tail = tail_of(log, 6000);
    std::vector<std::string> reports;
    std::stringstream lines(report_text);
    for (std::string line; std::getline(lines, line);) reports.push_back(line);
    const bool answered = !answer_text.empty();
    const char* stage = !answered ? "in the action" : "reading the result again";

    auto fail = [&](const std::string& defect, const std::string& detail) {
        outcome.defect = defect;
        outcome.detail = detail;
        return outcome;
    };
    if (std::string report = sanitizer_report(log); !report.empty())
        return fail("sanitizer", std::string(stage) + ": " + report);
    if (hung)
        return fail("hang",
                    std::string(stage) + ": alive " + std::to_string(time_limit_ + grace_) + " s after the start");
    if (WIFSIGNALED(status)) return fail("crash", std::string(stage) + ": signal " + std::to_string(WTERMSIG(status)));
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return fail("crash", std::string(stage) + ": exit status " + std::to_string(WEXITSTATUS(status)));

    // Exactly one JSON answer, on one line.
    if (!answered) return fail("no_answer", "the engine wrote nothing");
    if (answer_text.back() != '\n' || answer_text.find('\n') != answer_text.size() - 1)
        return fail("bad_answer", "not exactly one line: " + answer_text.substr(0, 300));
    outcome.answer = json::parse(answer_text, nullptr, false);
    if (outcome.answer.is_discarded()) return fail("bad_answer", "not JSON: " + answer_text.substr(0, 300));
    if (std::string why = defect_in_answer(protocol_, c.action, outcome.answer); !why.empty())
        return fail("bad_answer", why);
    const bool success = outcome.answer["success"].get<bool>();

    // Inputs: untouched by every failure, and by every action that writes elsewhere.
    const bool in_place = changes_document(c.action);
    if ((!success || !in_place) && read_whole(document) != c.document)
        return fail(success ? "input_changed" : "changed_on_failure",
                    "the document differs after " +
                        std::string(success ? "a success that writes elsewhere"
                                            : "the failure " + outcome.answer["code"].get<std::string>()));
    if (read_whole(second) != insert_document_) return fail("input_changed", "the inserted document differs");
    if (!success) return outcome;

    // Successes: what was written opens, has pages and holds the change.
    if (c.action == "page_thumbnails") {
        const json& pictures = outcome.answer["thumbnails"];
        const json& skipped = outcome.answer["skipped_pages"];
        if (!pictures.is_array() || !skipped.is_array() || pictures.size() + skipped.size() != c.params["pages"].size())
            return fail("broken_result", "a page asked for has neither a picture nor a place among the skipped");
        return outcome;
    }
    if (c.action == "export_images") {
        const json& files = outcome.answer["files"];
        if (!files.is_array() || outcome.answer["count"] != files.size()) return fail("broken_result", "count ≠ files");
        for (const auto& file : files) {
            std::error_code error;
            if (!file.is_string() || fs::file_size(file.get<std::string>(), error) == 0 || error)
                return fail("broken_result", "an image listed is missing or empty");
        }
        return outcome;
    }
    if (c.action == "pdf_to_word") {
        std::string docx = read_whole(work_ + "/output.docx");
        if (docx.rfind("PK", 0) != 0) return fail("broken_result", "the Word file is not a package");
        return outcome;
    }
    if (!in_place && c.action != "extract_pages" && c.action != "merge_pdfs") return outcome;
    // Compression keeps the original when its result is not smaller or not sound, and a
    // replacement that found nothing has nothing to write.
    const bool may_keep =
        c.action == "compress_pdf" || (c.action == "replace_text" && outcome.answer.value("replaced", -1) == 0);
    if (may_keep && read_whole(document) == c.document) return outcome;

    if (reports.empty()) return fail("broken_result", "the result was not read again");
    json after = json::parse(reports[0], nullptr, false);
    if (!after.value("open", false) || !after.value("auth", false))
        return fail("broken_result", "the written file does not open");
    if (after.value("repaired", false)) return fail("broken_result", "the written file needs repair");
    const int pages_after = after.value("pages", -1);
    if (pages_after < 1) return fail("broken_result", "the written file has no pages");

    // Now and then a reader other than MuPDF must agree.
    const std::string written = c.action == "extract_pages" || c.action == "merge_pdfs" ? output : document;
    if (independent_every_ > 0 && ++written_ % independent_every_ == 0) {
        const std::string password = c.action == "extract_pages" ? c.password : password_after(c);
        int poppler = poppler_pages(written, c.action == "merge_pdfs" ? "" : password);
        if (poppler == -1) return fail("broken_result", "poppler cannot open the written file");
        if (poppler >= 0 && poppler != pages_after)
            return fail("broken_result",
                        "poppler counts " + std::to_string(poppler) + " pages, MuPDF " + std::to_string(pages_after));
    }
    if (c.action == "extract_pages" || c.action == "merge_pdfs") {
        if (outcome.answer["pages"] != pages_after)
            return fail("broken_result", "the answer says " + outcome.answer["pages"].dump() + " pages, the file has " +
                                             std::to_string(pages_after));
        return outcome;
    }
    if (c.action == "encrypt_pdf" && !after.value("needs_pass", false))
        return fail("broken_result", "encrypted, yet the file needs no password");
    if (c.action == "decrypt_pdf" && after.value("needs_pass", false))
        return fail("broken_result", "decrypted, yet the file needs a password");

    // Comparisons need the input as a fresh reader saw it.
    if (!before.value("open", false) || !before.value("auth", false) || before.value("pages", -1) < 1) return outcome;
    const int pages_before = before["pages"].get<int>();
    int expected = pages_before;
    if (c.action == "delete_pages") {
        std::set<int> removed(c.params["pages"].begin(), c.params["pages"].end());
        expected -= static_cast<int>(removed.size());
    }
    if (c.action == "insert_pdf") expected += outcome.answer.value("inserted", 0);
    if (pages_after != expected)
        return fail("broken_result", "the written file has " + std::to_string(pages_after) + " pages, expected " +
                                         std::to_string(expected));

    const json& marks_before = before["marks"];
    const json& marks_after = after["marks"];
    auto differs = [&](int page) {
        std::string key = std::to_string(page);
        if (!marks_before.contains(key) || !marks_after.contains(key)) return true;  // cannot compare: no claim
        return marks_before[key] != marks_after[key];
    };
    if (c.action == "rotate_pages" && c.params["angle"].get<int>() % 360 != 0) {
        for (int page : interest) {
            std::string key = std::to_string(page);
            if (marks_before.contains(key) && marks_after.contains(key) && marks_before[key][0] == marks_after[key][0])
                return fail("broken_result", "page " + key + " kept its rotation");
        }
    }
    // A redaction removes what lies under it: on a page that draws nothing there is nothing to
    // change.
    const std::string empty_content = std::to_string(1469598103934665603ull);
    const std::string first = std::to_string(interest.front());
    const bool nothing_to_redact = c.params.value("mode", "") == "redact" && marks_before.contains(first) &&
                                   marks_before[first][2] == empty_content;
    if (changes_one_page(c.action) && !nothing_to_redact && !differs(interest.front()))
        return fail("broken_result", "page " + std::to_string(interest.front()) + " did not change");
    // A deletion takes at least one annotation off a page; on a short document every page is read.
    if (c.action == "delete_annotation" && pages_before <= 12) {
        bool fewer = false;
        for (int page : interest) {
            const std::string key = std::to_string(page);
            if (marks_before.contains(key) && marks_after.contains(key))
                fewer = fewer || marks_after[key][1].get<int>() < marks_before[key][1].get<int>();
        }
        if (!fewer) return fail("broken_result", "no page has fewer annotations after a deletion");
    }
    const bool every_page = c.action == "add_page_numbers" || c.action == "add_watermark";
    const bool replaced = c.action == "replace_text" && outcome.answer.value("replaced", 0) > 0 &&
                          (c.params.contains("page") && c.params["page"].is_number() ? true : pages_before <= 12);
    if (every_page || replaced) {
        bool any = false;
        for (int page : interest)
            if (page <= pages_before) any = any || differs(page);
        if (!any) return fail("broken_result", "no page changed");
    }
    return outcome;
}

// ---- Case files and minimizing -------------------------------------------------------------

void save_case(const Case& c, const std::string& json_path, const std::string& pdf_path, const Outcome& outcome)
{
    write_whole(pdf_path, c.document);
    // Only the document's file name is recorded, so the two files can be moved together;
    // load_cases looks for it beside the JSON file.
    json record = {{"action", c.action},       {"params", c.params},
                   {"password", c.password},   {"document", fs::path(pdf_path).filename().string()},
                   {"defect", outcome.defect}, {"detail", outcome.detail},
                   {"answer", outcome.answer}, {"log_tail", outcome.log_tail}};
    // The log's tail can hold bytes that are not UTF-8, or begin in the middle of a character. The
    // replacing handler writes a substitute for them, where the default would throw.
    write_whole(json_path, record.dump(2, ' ', false, json::error_handler_t::replace) + "\n");
}

std::vector<Case> load_cases(const std::string& json_path)
{
    json record = json::parse(read_whole(json_path));
    std::vector<Case> cases;
    // A file may hold one record or an array of them; a single one is wrapped so that the loop
    // treats both alike.
    for (const json& item : record.is_array() ? record : json::array({record})) {
        Case c;
        c.action = item.at("action").get<std::string>();
        c.params = item.value("params", json::object());
        c.password = item.value("password", "");
        // Without a recorded name the document is the file of the same name: crash.json goes with
        // crash.pdf.
        std::string name = item.value("document", fs::path(json_path).replace_extension(".pdf").filename().string());
        std::string path = (fs::path(json_path).parent_path() / name).string();
        // Checked explicitly, because read_whole would return an empty document and the case would
        // then run on the wrong input.
        if (!fs::exists(path)) throw std::runtime_error("missing document " + path);
        c.document = read_whole(path);
        cases.push_back(std::move(c));
    }
    return cases;
}

// Cuts pieces out of the document and keeps each cut after which the same defect still shows;
// action, parameters and password stay as they are. Each try is a full run, so max_tries bounds
// the time. If no cut succeeds, the case comes back unchanged.
Case minimize(Harness& harness, const Case& c, const std::string& defect, int max_tries)
{
    Case best = c;
    int tries = 0;
    // Pieces are halved from half the document down to single bytes: 100 bytes give 50, 25, 12, 6,
    // 3 and 1. A document of fewer than two bytes is not tried at all.
    for (std::size_t chunk = best.document.size() / 2; chunk >= 1 && tries < max_tries; chunk /= 2) {
        bool removed_any = true;
        while (removed_any && tries < max_tries) {
            removed_any = false;
            // After a successful cut the next bytes slide to `at`, yet `at` moves on. The
            // enclosing loop repeats the pass as long as something was removed, so the bytes
            // passed over get their turn.
            for (std::size_t at = 0; at < best.document.size() && tries < max_tries; at += chunk) {
                Case smaller = best;
                smaller.document.erase(at, chunk);
                ++tries;
                // Only the kind of defect has to match, not its detail: a "crash" that now ends
                // with another signal still counts.
                if (harness.run(smaller).defect == defect) {
                    best = std::move(smaller);
                    removed_any = true;
                }
            }
        }
    }
    return best;
}

}  // namespace fuzz
