#pragma once
// The boundary between the engine and its text recognition module, pdf_engine_ocr.so beside the
// engine, built on Tesseract. The module is loaded only when a page is to be recognised:
// linked into the engine, Tesseract and the fifty-odd libraries it brings along (networking,
// Kerberos, LDAP, TLS) were loaded by every run of the engine, about 35 ms of each.
//
// Both sides are built together from this header, against the same C++ library; only the
// types below cross it, and the entry point lets no exception out. Where the data lies and
// which of it is installed is the engine's business: the module is told.
#include <string>
#include <vector>

namespace engine {

// A grey image, one byte per pixel, rows without padding.
struct GreyImage {
    int width = 0;
    int height = 0;
    float dpi = 300;
    std::vector<unsigned char> samples;
};

// One word as Tesseract found it on the image it was given, in pixels (y down).
struct ReadWord {
    std::string text;  // as recognised: may be blank or carry spaces
    float left = 0;
    float right = 0;
    float base_left = 0;   // its line's baseline under the word's left edge
    float base_right = 0;  // and under its right edge
    float height = 0;      // of its line, or of the word when taller
    float confidence = 0;  // 0..100
    bool line_end = false;
};

class TextReader {
public:
    virtual ~TextReader() = default;
    // Clockwise quarter turns that put the image upright; 0 when unknown or unsure.
    virtual int upright_turns(const GreyImage& image) = 0;
    // The image's words in reading order; false when recognition failed.
    virtual bool read(const GreyImage& image, std::vector<ReadWord>& words) = 0;
};

// The module's entry point: a reader of `languages` ("spa", "spa+eng") with the data in
// `folder`, which also finds each page's orientation when `with_orientation` (the "osd" data
// is installed there); null with `error` set when Tesseract cannot load the languages.
using OpenTextReader = TextReader* (*)(const char* folder, const char* languages, bool with_orientation,
                                       std::string* error);
inline constexpr const char* kOpenTextReaderSymbol = "zavro_open_text_reader";
inline constexpr const char* kTextReaderModule = "pdf_engine_ocr.so";

}  // namespace engine
