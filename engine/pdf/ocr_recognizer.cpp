#include "pdf/ocr_recognizer.h"

#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <sstream>

#include "pdf/unicode_text.h"
#include "request/error.h"

namespace engine {

namespace {

// Debian's tesseract-ocr packages install their data here.
constexpr const char* kDebianTessdata = "/usr/share/tesseract-ocr/5/tessdata";
// Below this, the orientation guess is no better than chance on a page with little text and
// the page is read as it is drawn.
constexpr float kOrientationConfidence = 2.0f;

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

bool data_installed(const std::string& code)
{
    return ::access((tessdata_folder() + "/" + code + ".traineddata").c_str(), R_OK) == 0;
}

struct OwnedText {
    char* text;
    ~OwnedText() { delete[] text; }
};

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

Recognizer::Recognizer(const std::string& tesseract_languages) : text_(std::make_unique<tesseract::TessBaseAPI>())
{
    // Pages are read on as many threads as there are cores; OpenMP teams inside each would only
    // spin against one another (twice the processor time for the same work), so every parallel
    // region of Tesseract on this thread runs on this thread alone.
    omp_set_max_active_levels(0);
    const std::string folder = tessdata_folder();
    if (text_->Init(folder.c_str(), tesseract_languages.c_str(), tesseract::OEM_LSTM_ONLY) != 0) {
        throw EngineError(ErrorCode::not_found,
                          "No se pudieron cargar los datos de reconocimiento de texto (" + tesseract_languages + ").");
    }
    text_->SetPageSegMode(tesseract::PSM_AUTO);
    if (data_installed("osd")) {
        orientation_ = std::make_unique<tesseract::TessBaseAPI>();
        if (orientation_->Init(folder.c_str(), "osd", tesseract::OEM_TESSERACT_ONLY) != 0) {
            orientation_.reset();  // read every page as drawn
        } else {
            orientation_->SetPageSegMode(tesseract::PSM_OSD_ONLY);
        }
    }
}

Recognizer::~Recognizer()
{
    if (orientation_) orientation_->End();
    text_->End();
}

int Recognizer::detect_quarter_turns(const GreyImage& image)
{
    if (!orientation_) return 0;
    orientation_->SetImage(image.samples.data(), image.width, image.height, 1, image.width);
    orientation_->SetSourceResolution(static_cast<int>(std::lround(image.dpi)));
    // Orientation detection reads the resolution from this variable, not from the image.
    orientation_->SetVariable("user_defined_dpi", std::to_string(std::lround(image.dpi)).c_str());
    int degrees = 0;
    float confidence = 0;
    const char* script = nullptr;
    float script_confidence = 0;
    const bool found = orientation_->DetectOrientationScript(&degrees, &confidence, &script, &script_confidence);
    orientation_->Clear();
    if (!found || confidence < kOrientationConfidence) return 0;
    // Tesseract gives how far the text is turned clockwise; turning the image back the other
    // way puts it upright.
    return ((360 - degrees) / 90) % 4;
}

RecognizedPage Recognizer::recognize(const GreyImage& given)
{
    RecognizedPage page;
    if (given.width <= 0 || given.height <= 0) return page;
    page.quarter_turns = detect_quarter_turns(given);
    GreyImage turned;
    const GreyImage& image = page.quarter_turns ? (turned = turned_clockwise(given, page.quarter_turns)) : given;

    text_->SetImage(image.samples.data(), image.width, image.height, 1, image.width);
    text_->SetSourceResolution(static_cast<int>(std::lround(image.dpi)));
    if (text_->Recognize(nullptr) != 0) {
        text_->Clear();
        throw EngineError(ErrorCode::internal, "No se pudo reconocer el texto de la página.");
    }
    std::unique_ptr<tesseract::ResultIterator> it(text_->GetIterator());
    if (it) {
        do {
            if (it->Empty(tesseract::RIL_WORD)) continue;
            OwnedText text{it->GetUTF8Text(tesseract::RIL_WORD)};
            if (!text.text || is_blank(text.text)) continue;
            int left = 0, top = 0, right = 0, bottom = 0;
            if (!it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom) || right <= left) continue;
            int line_left = 0, line_top = 0, line_right = 0, line_bottom = 0;
            it->BoundingBox(tesseract::RIL_TEXTLINE, &line_left, &line_top, &line_right, &line_bottom);
            int bx1 = 0, by1 = 0, bx2 = 0, by2 = 0;
            // The line's baseline, which a slightly skewed scan tilts; without one, the word's foot.
            float y_left = static_cast<float>(bottom), y_right = static_cast<float>(bottom);
            if (it->Baseline(tesseract::RIL_TEXTLINE, &bx1, &by1, &bx2, &by2) && bx2 != bx1) {
                const float slope = static_cast<float>(by2 - by1) / static_cast<float>(bx2 - bx1);
                y_left = by1 + slope * static_cast<float>(left - bx1);
                y_right = by1 + slope * static_cast<float>(right - bx1);
            }
            RecognizedWord word;
            word.text = trimmed(text.text);
            const ImagePoint start{static_cast<float>(left), y_left};
            const ImagePoint end{static_cast<float>(right), y_right};
            word.start = point_before_turn(start, page.quarter_turns, given.width, given.height);
            word.end = point_before_turn(end, page.quarter_turns, given.width, given.height);
            word.height = static_cast<float>(std::max(line_bottom - line_top, bottom - top));
            word.confidence = it->Confidence(tesseract::RIL_WORD);
            word.line_end = it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD);
            page.words.push_back(std::move(word));
        } while (it->Next(tesseract::RIL_WORD));
    }
    it.reset();
    text_->Clear();
    if (!page.words.empty()) page.words.back().line_end = true;
    return page;
}

GreyImage turned_clockwise(const GreyImage& image, int quarter_turns)
{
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
    switch (((quarter_turns % 4) + 4) % 4) {
    case 1: return {p.y, h - p.x};
    case 2: return {w - p.x, h - p.y};
    case 3: return {w - p.y, p.x};
    default: return p;
    }
}

}  // namespace engine
