/*
 * Turns a grey page image into words with baselines, through a reader that a module loaded on
 * first use provides. Constructing a Recognizer loads that module and opens the language data,
 * throwing if either fails. recognize() then asks for the upright turn, reads the turned copy and
 * maps each baseline back. turned_clockwise() and point_before_turn() are inverses, so a change to
 * one needs the matching change to the other.
 */
#include "pdf/ocr_recognizer.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <sstream>

#include "pdf/unicode_text.h"
#include "request/error.h"

namespace engine {

namespace {

// Debian's tesseract-ocr packages install their data here.
constexpr const char* kDebianTessdata = "/usr/share/tesseract-ocr/5/tessdata";

// Codes come back in order, "spa+eng" giving "spa" and "eng"; an empty string gives none.
std::vector<std::string> split_languages(const std::string& codes)
{
    std::vector<std::string> parts;
    std::stringstream in(codes);
    std::string part;
    while (std::getline(in, part, '+')) parts.push_back(part);
    return parts;
}

std::string language_package(const std::string& code) { return "tesseract-ocr-" + code; }

std::string language_name(const std::string& code)
{
    if (code == "spa") return "español";
    if (code == "eng") return "inglés";
    return code;
}

// The file must be readable by this process, not merely present.
bool data_installed(const std::string& code)
{
    return ::access((tessdata_folder() + "/" + code + ".traineddata").c_str(), R_OK) == 0;
}

}  // namespace

std::string tesseract_languages(const std::string& languages)
{
    if (languages == "spa" || languages == "eng" || languages == "spa+eng") return languages;
    if (languages == "eng+spa") return "spa+eng";
    throw EngineError(ErrorCode::invalid_argument, "Idioma de reconocimiento no admitido: «" + languages +
                                                       "». Elija español, inglés o español e inglés.");
}

std::string tessdata_folder()
{
    const char* prefix = std::getenv("TESSDATA_PREFIX");
    // A variable set but empty counts as unset. Trailing slashes go because data_installed() adds
    // its own, but a lone "/" stays.
    std::string folder = prefix && *prefix ? prefix : kDebianTessdata;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
}

void require_language_data(const std::string& tesseract_languages)
{
    for (const std::string& code : split_languages(tesseract_languages)) {
        if (!data_installed(code)) {
            throw EngineError(ErrorCode::not_found, "No están instalados los datos de reconocimiento de texto en " +
                                                        language_name(code) + " (paquete " + language_package(code) +
                                                        ").");
        }
    }
}

namespace {

std::string folder_of_program()
{
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : exe.parent_path().string();
}

// The module's entry point, loaded once per process from beside the program: never from a
// search path, so nothing in the environment chooses the code that runs.
OpenTextReader text_reader_entry()
{
    static std::once_flag once;
    static OpenTextReader entry = nullptr;
    static std::string failure;
    // The lambda returns normally even when loading fails, so call_once does not retry: later
    // calls find `entry` null and throw again with the kept reason. The module stays open because
    // `entry` points into it.
    std::call_once(once, [] {
        const std::string path = folder_of_program() + "/" + kTextReaderModule;
        void* module = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!module) {
            const char* why = ::dlerror();
            failure = why ? why : path;
            return;
        }
        entry = reinterpret_cast<OpenTextReader>(::dlsym(module, kOpenTextReaderSymbol));
        if (!entry) failure = std::string(kTextReaderModule) + " no es el módulo esperado";
    });
    if (!entry) {
        std::fprintf(stderr, "text reader module: %s\n", failure.c_str());
        throw EngineError(ErrorCode::engine_unavailable, "No se pudo cargar el reconocimiento de texto.");
    }
    return entry;
}

}  // namespace

Recognizer::Recognizer(const std::string& tesseract_languages)
{
    std::string why;
    // Missing orientation data ("osd") is passed on as false rather than thrown, unlike a missing
    // language in require_language_data().
    reader_.reset(
        text_reader_entry()(tessdata_folder().c_str(), tesseract_languages.c_str(), data_installed("osd"), &why));
    if (!reader_) {
        std::fprintf(stderr, "text reader: %s\n", why.c_str());
        throw EngineError(ErrorCode::not_found,
                          "No se pudieron cargar los datos de reconocimiento de texto (" + tesseract_languages + ").");
    }
}

Recognizer::~Recognizer() = default;

RecognizedPage Recognizer::recognize(const GreyImage& given)
{
    RecognizedPage page;
    if (given.width <= 0 || given.height <= 0) return page;
    page.quarter_turns = reader_->upright_turns(given);
    GreyImage turned;
    // Both branches are lvalues, so an upright page is read without a copy; `turned` is declared
    // outside because `image` may refer to it until reading ends.
    const GreyImage& image = page.quarter_turns ? (turned = turned_clockwise(given, page.quarter_turns)) : given;
    std::vector<ReadWord> found;
    if (!reader_->read(image, found))
        throw EngineError(ErrorCode::internal, "No se pudo reconocer el texto de la página.");
    for (ReadWord& read : found) {
        if (is_blank(read.text)) continue;
        RecognizedWord word;
        word.text = trimmed(read.text);
        word.start = point_before_turn({read.left, read.base_left}, page.quarter_turns, given.width, given.height);
        word.end = point_before_turn({read.right, read.base_right}, page.quarter_turns, given.width, given.height);
        word.height = read.height;
        word.confidence = read.confidence;
        word.line_end = read.line_end;
        page.words.push_back(std::move(word));
    }
    // The reader's last word may have been a blank dropped above, so the last kept word is marked
    // here.
    if (!page.words.empty()) page.words.back().line_end = true;
    return page;
}

GreyImage turned_clockwise(const GreyImage& image, int quarter_turns)
{
    // In C++ the result of % keeps the sign, so adding 4 brings negatives into 0..3: -1 becomes 3,
    // and 5 becomes 1.
    quarter_turns = ((quarter_turns % 4) + 4) % 4;
    if (quarter_turns == 0) return image;
    const int w = image.width, h = image.height;
    GreyImage out;
    out.dpi = image.dpi;
    out.width = quarter_turns == 2 ? w : h;
    out.height = quarter_turns == 2 ? h : w;
    out.samples.resize(static_cast<size_t>(w) * static_cast<size_t>(h));
    const unsigned char* in = image.samples.data();
    unsigned char* dst = out.samples.data();
    for (int y = 0; y < h; ++y) {
        const unsigned char* row = in + static_cast<size_t>(y) * w;
        for (int x = 0; x < w; ++x) {
            int nx = 0, ny = 0;
            // With w = 3 and h = 2, one turn gives an output 2 wide and 3 high: sample (0, 0)
            // moves to (1, 0), the top right, and (2, 1) to (0, 2), the bottom left.
            switch (quarter_turns) {
            case 1: nx = h - 1 - y, ny = x; break;
            case 2: nx = w - 1 - x, ny = h - 1 - y; break;
            default: nx = y, ny = w - 1 - x; break;
            }
            dst[static_cast<size_t>(ny) * out.width + nx] = row[x];
        }
    }
    return out;
}

ImagePoint point_before_turn(ImagePoint p, int quarter_turns, int width, int height)
{
    const float w = static_cast<float>(width), h = static_cast<float>(height);
    // Undoes the mapping of turned_clockwise() without its "- 1", since these are continuous
    // positions, not sample indexes. For an image 100 wide and 200 high turned once, (150, 30)
    // goes back to (30, 50).
    switch (((quarter_turns % 4) + 4) % 4) {
    case 1: return {p.y, h - p.x};
    case 2: return {w - p.x, h - p.y};
    case 3: return {w - p.y, p.x};
    default: return p;
    }
}

}  // namespace engine
