#pragma once
// Text recognition of one page image with Tesseract (through the module of text_reader.h): the
// page's orientation first (a scan may lie sideways or upside down), then the words with their
// baselines in reading order, mapped back onto the image as it was given. Nothing here touches
// MuPDF, so a Recognizer can run on its own thread while the document stays with the thread
// that owns it.
#include <memory>
#include <string>
#include <vector>

#include "pdf/text_reader.h"

namespace engine {

struct ImagePoint {
    float x = 0;
    float y = 0;
};

// One recognised word: its baseline from the start of its first letter to the end of its last,
// in pixels of the image as given (y down), so a sideways scan gives a vertical baseline.
struct RecognizedWord {
    std::string text;       // UTF-8
    ImagePoint start;       // baseline start
    ImagePoint end;         // baseline end
    float height = 0;       // height of its line, pixels
    float confidence = 0;   // 0..100
    bool line_end = false;  // the last word of its line
};

struct RecognizedPage {
    std::vector<RecognizedWord> words;  // in reading order
    int quarter_turns = 0;              // clockwise quarter turns the image was given to read it upright
};

// The Tesseract language codes for the request's `languages` ("spa", "eng", "spa+eng").
// Throws EngineError(invalid_argument) for any other value.
std::string tesseract_languages(const std::string& languages);

// The folder of the recognition data ($TESSDATA_PREFIX, else Debian's).
std::string tessdata_folder();

// Throws EngineError(not_found) naming the package to install when the data of one of
// `tesseract_languages` is not installed.
void require_language_data(const std::string& tesseract_languages);

// One Tesseract instance (and one for orientation detection); not shared between threads.
class Recognizer {
public:
    // Throws EngineError when the module or Tesseract cannot load the languages.
    explicit Recognizer(const std::string& tesseract_languages);
    ~Recognizer();
    Recognizer(const Recognizer&) = delete;
    Recognizer& operator=(const Recognizer&) = delete;

    RecognizedPage recognize(const GreyImage& image);

private:
    std::unique_ptr<TextReader> reader_;
};

// `image` turned `quarter_turns` quarter turns clockwise.
GreyImage turned_clockwise(const GreyImage& image, int quarter_turns);

// A point of the image turned `quarter_turns` clockwise back on the image before the turn
// (`width` and `height` are those of the image before the turn).
ImagePoint point_before_turn(ImagePoint turned, int quarter_turns, int width, int height);

}  // namespace engine
