// pdf_engine_ocr.so: the engine's text reader on Tesseract (see pdf/text_reader.h). Tesseract
// reads the orientation of the page first (with its "osd" data, when the engine has it), then
// the words with their line's baseline.
#include <omp.h>
#include <tesseract/baseapi.h>
#include <tesseract/resultiterator.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <type_traits>

#include "pdf/text_reader.h"

namespace {

// Below this, the orientation guess is no better than chance on a page with little text and
// the page is read as it is drawn.
constexpr float kOrientationConfidence = 2.0f;

struct OwnedText {
    char* text;
    ~OwnedText() { delete[] text; }
};

void give_image(tesseract::TessBaseAPI& api, const engine::GreyImage& image)
{
    api.SetImage(image.samples.data(), image.width, image.height, 1, image.width);
    api.SetSourceResolution(static_cast<int>(std::lround(image.dpi)));
}

class TesseractReader final : public engine::TextReader {
public:
    bool open(const char* folder, const char* languages, bool with_orientation)
    {
        if (text_.Init(folder, languages, tesseract::OEM_LSTM_ONLY) != 0) return false;
        text_.SetPageSegMode(tesseract::PSM_AUTO);
        if (with_orientation) {
            orientation_ = std::make_unique<tesseract::TessBaseAPI>();
            if (orientation_->Init(folder, "osd", tesseract::OEM_TESSERACT_ONLY) != 0) {
                orientation_.reset();  // every page is read as drawn
            } else {
                orientation_->SetPageSegMode(tesseract::PSM_OSD_ONLY);
            }
        }
        return true;
    }

    ~TesseractReader() override
    {
        if (orientation_) orientation_->End();
        text_.End();
    }

    int upright_turns(const engine::GreyImage& image) override
    {
        if (!orientation_) return 0;
        give_image(*orientation_, image);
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

    bool read(const engine::GreyImage& image, std::vector<engine::ReadWord>& words) override
    {
        give_image(text_, image);
        if (text_.Recognize(nullptr) != 0) {
            text_.Clear();
            return false;
        }
        std::unique_ptr<tesseract::ResultIterator> it(text_.GetIterator());
        if (it) {
            do {
                if (it->Empty(tesseract::RIL_WORD)) continue;
                OwnedText text{it->GetUTF8Text(tesseract::RIL_WORD)};
                if (!text.text) continue;
                int left = 0, top = 0, right = 0, bottom = 0;
                if (!it->BoundingBox(tesseract::RIL_WORD, &left, &top, &right, &bottom) || right <= left) continue;
                int line_left = 0, line_top = 0, line_right = 0, line_bottom = 0;
                it->BoundingBox(tesseract::RIL_TEXTLINE, &line_left, &line_top, &line_right, &line_bottom);
                engine::ReadWord word;
                word.text = text.text;
                word.left = static_cast<float>(left);
                word.right = static_cast<float>(right);
                // The line's baseline, which a slightly skewed scan tilts; without one, the word's foot.
                word.base_left = word.base_right = static_cast<float>(bottom);
                int bx1 = 0, by1 = 0, bx2 = 0, by2 = 0;
                if (it->Baseline(tesseract::RIL_TEXTLINE, &bx1, &by1, &bx2, &by2) && bx2 != bx1) {
                    const float slope = static_cast<float>(by2 - by1) / static_cast<float>(bx2 - bx1);
                    word.base_left = by1 + slope * static_cast<float>(left - bx1);
                    word.base_right = by1 + slope * static_cast<float>(right - bx1);
                }
                word.height = static_cast<float>(std::max(line_bottom - line_top, bottom - top));
                word.confidence = it->Confidence(tesseract::RIL_WORD);
                word.line_end = it->IsAtFinalElement(tesseract::RIL_TEXTLINE, tesseract::RIL_WORD);
                words.push_back(std::move(word));
            } while (it->Next(tesseract::RIL_WORD));
        }
        it.reset();
        text_.Clear();
        return true;
    }

private:
    tesseract::TessBaseAPI text_;
    std::unique_ptr<tesseract::TessBaseAPI> orientation_;  // null without the orientation data
};

}  // namespace

extern "C" __attribute__((visibility("default"))) engine::TextReader* zavro_open_text_reader(const char* folder,
                                                                                             const char* languages,
                                                                                             bool with_orientation,
                                                                                             std::string* error)
{
    try {
        // Pages are read on as many threads as there are cores; OpenMP teams inside each would
        // only spin against one another (twice the processor time for the same work), so every
        // parallel region of Tesseract on this thread runs on this thread alone.
        omp_set_max_active_levels(0);
        auto reader = std::make_unique<TesseractReader>();
        if (!reader->open(folder, languages, with_orientation)) {
            *error = "Tesseract no pudo cargar los datos";
            return nullptr;
        }
        return reader.release();
    } catch (const std::exception& e) {
        *error = e.what();
        return nullptr;
    }
}

// The engine calls it through this type: a signature drifting from it fails here, not at run time.
static_assert(std::is_same_v<decltype(&zavro_open_text_reader), engine::OpenTextReader>);
