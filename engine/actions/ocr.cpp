// ocr_pages: recognises the words of scanned pages and adds them to each page as invisible text
// (render mode 3) on the words' own boxes, so selection, search, copying and text extraction
// find them while the page looks exactly as before.
//
// MuPDF stays on this thread: it draws each page (grey, 300 dpi or less when the page would be
// larger than the pixel budget) and, at the end, writes the text and saves. Recognition, which
// is most of the time, runs on two worker threads, each with its own Tesseract; at most a few
// drawn pages wait between the two sides, so memory stays bounded on long documents.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "pdf/document.h"
#include "pdf/files.h"
#include "pdf/font_set.h"
#include "pdf/image_scan.h"
#include "pdf/ocr_progress.h"
#include "pdf/ocr_recognizer.h"
#include "pdf/page_canvas.h"
#include "pdf/unicode_text.h"
#include "request/actions.gen.h"

namespace engine {

namespace {

constexpr float kDpi = 300;
// A page larger than this at 300 dpi (about 40 megapixels: an A1 sheet) is drawn at a lower
// resolution: a grey copy of it and Tesseract's working copies must fit in memory twice over.
constexpr double kPixelBudget = 40e6;
constexpr int kWorkers = 2;
// Drawn pages waiting for a worker; more only costs memory.
constexpr size_t kQueueLength = 2;

struct PageImage {
    GreyImage image;
    float zoom = 1;         // pixels per point
    fz_point origin{0, 0};  // displayed coordinates of the image's top-left pixel
};

struct Recognized {
    int number = 0;
    float zoom = 1;
    fz_point origin{0, 0};
    RecognizedPage page;
};

std::vector<int> listed_pages(const Document& doc, const std::optional<std::vector<int>>& listed)
{
    std::vector<int> pages;
    std::set<int> seen;
    if (listed && !listed->empty()) {
        for (int page : *listed) {
            doc.require_page(page);
            if (seen.insert(page).second) pages.push_back(page);
        }
    } else {
        for (int page = 1, count = doc.page_count(); page <= count; ++page) pages.push_back(page);
    }
    return pages;
}

bool page_has_text(fz_context* ctx, pdf_page* page)
{
    if (content_is_disguised_image(ctx, &page->super)) return false;
    bool found = false;
    fz_stext_page* text = nullptr;
    fz_var(text);
    fz_try(ctx)
    {
        fz_stext_options options{};
        options.flags = FZ_STEXT_MEDIABOX_CLIP;
        text = fz_new_stext_page_from_page(ctx, &page->super, &options);
        for (fz_stext_block* b = text->first_block; b && !found; b = b->next) {
            if (b->type != FZ_STEXT_BLOCK_TEXT) continue;
            for (fz_stext_line* l = b->u.t.first_line; l && !found; l = l->next) {
                for (fz_stext_char* c = l->first_char; c; c = c->next) {
                    if (!is_space(static_cast<char32_t>(c->c))) {
                        found = true;
                        break;
                    }
                }
            }
        }
    }
    fz_always(ctx) { fz_drop_stext_page(ctx, text); }
    fz_catch(ctx) { found = false; }  // unreadable text: the page is drawn and recognised
    return found;
}

// The page's content drawn in grey, as displayed (its rotation applied).
PageImage draw_page(fz_context* ctx, pdf_page* page, int number)
{
    require_decodable_images(ctx, &page->super, number);
    fz_rect bounds = fz_empty_rect;
    guarded(ctx, "No se pudo leer la página", [&] { bounds = fz_bound_page(ctx, &page->super); });
    const double width = bounds.x1 - bounds.x0, height = bounds.y1 - bounds.y0;
    if (!(width > 0 && height > 0)) throw EngineError(ErrorCode::damaged, "La página está vacía.");
    PageImage out;
    out.zoom = kDpi / 72;
    const double pixels = width * height * out.zoom * out.zoom;
    if (pixels > kPixelBudget) out.zoom = static_cast<float>(out.zoom * std::sqrt(kPixelBudget / pixels));
    OwnedPixmap pixmap;
    const std::string failure = "No se pudo dibujar la página " + std::to_string(number);
    const fz_matrix scale = fz_scale(out.zoom, out.zoom);
    guarded(ctx, failure.c_str(), [&] {
        pixmap = OwnedPixmap(ctx, fz_new_pixmap_from_page_contents(ctx, &page->super, scale, fz_device_gray(ctx), 0));
    });
    fz_pixmap* p = pixmap.get();
    out.image.width = p->w;
    out.image.height = p->h;
    out.image.dpi = out.zoom * 72;
    out.image.samples.resize(static_cast<size_t>(p->w) * static_cast<size_t>(p->h));
    for (int y = 0; y < p->h; ++y) {
        std::copy_n(p->samples + static_cast<size_t>(y) * p->stride, p->w,
                    out.image.samples.data() + static_cast<size_t>(y) * p->w);
    }
    out.origin = fz_make_point(p->x / out.zoom, p->y / out.zoom);
    return out;
}

// Hands drawn pages to the workers and collects what they recognised, in page order.
class RecognitionPool {
public:
    RecognitionPool(const std::string& languages, int workers, int total, int already_done)
        : languages_(languages), total_(total), done_(already_done)
    {
        for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
    }
    // Never throws: a failure is only reported by finish().
    ~RecognitionPool() { stop_workers(); }

    // Blocks while the queue is full; returns false once a worker has failed.
    bool submit(int slot, int number, PageImage image)
    {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return queue_.size() < kQueueLength || failure_; });
        if (failure_) return false;
        queue_.push_back(Job{slot, number, std::move(image)});
        ready_.notify_one();
        return true;
    }

    // Waits for every page; rethrows the first failure of a worker.
    std::vector<Recognized> finish()
    {
        stop_workers();
        if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
        return std::move(results_);
    }

    // A page that is not recognised still counts towards the progress.
    void count_done() { report_progress(++done_, total_); }

private:
    // Lets the workers finish the queue, then waits for them.
    void stop_workers()
    {
        {
            std::lock_guard lock(mutex_);
            closed_ = true;
        }
        ready_.notify_all();
        for (auto& t : threads_) t.join();
        threads_.clear();
    }

    struct Job {
        int slot;
        int number;
        PageImage image;
    };

    void work()
    {
        std::optional<Recognizer> recognizer;
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex_);
                ready_.wait(lock, [&] { return !queue_.empty() || closed_ || failure_; });
                if (failure_ || queue_.empty()) return;
                job = std::move(queue_.front());
                queue_.pop_front();
                room_.notify_one();
            }
            try {
                if (!recognizer) recognizer.emplace(languages_);
                Recognized result{job.number, job.image.zoom, job.image.origin, recognizer->recognize(job.image.image)};
                job.image.image.samples = {};
                std::lock_guard lock(mutex_);
                if (results_.size() <= static_cast<size_t>(job.slot)) results_.resize(job.slot + 1);
                results_[job.slot] = std::move(result);
            } catch (...) {
                std::lock_guard lock(mutex_);
                if (!failure_) failure_ = std::current_exception();
                room_.notify_all();
                ready_.notify_all();
                return;
            }
            count_done();
        }
    }

    std::string languages_;
    int total_;
    std::atomic<int> done_;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable room_;
    std::deque<Job> queue_;
    bool closed_ = false;
    std::exception_ptr failure_;
    std::vector<Recognized> results_;
    std::vector<std::thread> threads_;
};

std::u32string characters_of(const std::vector<Recognized>& pages)
{
    std::set<char32_t> seen{U' '};
    for (const Recognized& r : pages) {
        for (const RecognizedWord& w : r.page.words) {
            for (char32_t c : utf8_to_u32(w.text)) seen.insert(c);
        }
    }
    return std::u32string(seen.begin(), seen.end());
}

// The operators that lay the page's words on their boxes, invisible: each word starts at its
// baseline start, runs along its baseline and is stretched (Tz) to end where it ends.
std::string invisible_words(PageCanvas& canvas, const FontSet& fonts, const Recognized& r)
{
    std::vector<std::string> names;
    for (size_t i = 0; i < fonts.size(); ++i) names.push_back(canvas.font_name(fonts.at(i).resource()));
    const WritingFont& primary = fonts.primary();
    const float em_height = std::max(primary.ascender() + primary.descender(), 0.5f);
    auto displayed = [&](ImagePoint p) { return fz_make_point(r.origin.x + p.x / r.zoom, r.origin.y + p.y / r.zoom); };
    std::ostringstream ops;
    ops << "BT\n3 Tr\n";
    for (const RecognizedWord& word : r.page.words) {
        const std::u32string text = utf8_to_u32(word.text);
        const fz_point a = displayed(word.start), b = displayed(word.end);
        const double length = std::hypot(b.x - a.x, b.y - a.y);
        const double size = std::max(1.0, static_cast<double>(word.height / r.zoom / em_height));
        double ems = 0;
        for (char32_t c : text) ems += fonts.at(fonts.font_for(c)).advance(c);
        if (length < 0.5 || ems <= 0) continue;
        const double ux = (b.x - a.x) / length, uy = (b.y - a.y) / length;
        // Text space's up is a quarter turn from the baseline, towards the top of the letters
        // (y runs down as displayed).
        ops << pdf_number(ux) << " " << pdf_number(uy) << " " << pdf_number(uy) << " " << pdf_number(-ux) << " "
            << pdf_number(a.x) << " " << pdf_number(a.y) << " Tm\n";
        ops << pdf_number(100 * length / (ems * size)) << " Tz\n";
        // The space after a word keeps the words apart for readers that take text as it comes.
        const std::u32string written = word.line_end ? text : text + U" ";
        size_t current = SIZE_MAX;
        std::string run;
        for (char32_t c : written) {
            if (c < 0x20 || c == 0x7F) continue;
            const size_t index = fonts.font_for(c);
            if (index != current) {
                if (!run.empty()) ops << "<" << run << "> Tj\n";
                run.clear();
                ops << "/" << names[index] << " " << pdf_number(size) << " Tf\n";
                current = index;
            }
            run += fonts.at(index).encode(c);
        }
        if (!run.empty()) ops << "<" << run << "> Tj\n";
    }
    ops << "ET\n";
    return ops.str();
}

}  // namespace

OcrPagesResult ocr_pages(Context& ctx, const OcrPagesRequest& request)
{
    const std::string languages = tesseract_languages(request.languages);
    require_language_data(languages);
    allow_cancellation();
    Document doc = open_document(ctx, request);
    const std::vector<int> pages = listed_pages(doc, request.pages);
    const int total = static_cast<int>(pages.size());

    // Pages with text already are left alone; the others are drawn and queued in page order.
    std::vector<int> to_read;
    for (int number : pages) {
        OwnedPage page = doc.load_page(number);
        if (!page_has_text(ctx, page.get())) to_read.push_back(number);
    }
    int skipped = total - static_cast<int>(to_read.size());
    if (skipped > 0) report_progress(skipped, total);

    std::vector<Recognized> results;
    if (!to_read.empty()) {
        RecognitionPool pool(languages, std::min<int>(kWorkers, static_cast<int>(to_read.size())), total, skipped);
        for (size_t slot = 0; slot < to_read.size(); ++slot) {
            const int number = to_read[slot];
            std::optional<PageImage> image;
            try {
                OwnedPage page = doc.load_page(number);
                image = draw_page(ctx, page.get(), number);
            } catch (const EngineError&) {
                // A page that cannot be drawn (damaged, or an image too large to decode) keeps
                // what it has; the others are still recognised.
                pool.count_done();
                continue;
            }
            if (!pool.submit(static_cast<int>(slot), number, std::move(*image))) break;
        }
        results = pool.finish();
    }

    // Every page with words gets them; the font is one subset shared by all pages.
    std::erase_if(results, [](const Recognized& r) { return r.number == 0 || r.page.words.empty(); });
    skipped = total - static_cast<int>(results.size());
    if (results.empty()) return {file_size(doc.path()), 0, skipped, 0};
    double confidence = 0;
    int words = 0;
    FontSet fonts(ctx, doc.pdf(), "sans", false, false, characters_of(results));
    for (const Recognized& r : results) {
        OwnedPage page = doc.load_page(r.number);
        PageCanvas canvas(ctx, doc.pdf(), page.get());
        canvas.append(invisible_words(canvas, fonts, r));
        canvas.commit();
        for (const RecognizedWord& w : r.page.words) confidence += w.confidence;
        words += static_cast<int>(r.page.words.size());
    }
    hold_cancellation();
    const std::int64_t size = doc.save_in_place();
    return {size, static_cast<std::int64_t>(results.size()), skipped, words ? confidence / words : 0};
}

}  // namespace engine
