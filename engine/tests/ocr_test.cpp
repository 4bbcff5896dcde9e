// ocr_pages on scans made here with known text (ImageMagick draws the text at 300 dpi, then
// images_to_pdf makes the scan): the words come back in reading order where they were drawn,
// the page looks exactly as before, pages with text are left alone, protection is kept, and a
// failure leaves the file as it was.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>

#include "pdf/mupdf.h"
#include "tests/test_support.h"

using namespace engine_test;

namespace {

// The first two lines and the end matter to the order check, which looks for "Contrato", "Madrid"
// and "camión". The first word is also measured on the page, so a change here must keep "Contrato
// de" in front.
const char* const kContract =
    "Contrato de arrendamiento de vivienda\n"
    "En Madrid, a quince de marzo, reunidos de una parte el arrendador\n"
    "y de otra la arrendataria, acuerdan las siguientes cláusulas.\n"
    "Primera: la duración del contrato será de un año desde la firma.\n"
    "Segunda: el pago se realizará antes del día cinco de cada mes.\n"
    "Tercera: la fianza equivale a una mensualidad de la renta pactada.\n"
    "Cuarta: el niño pidió información sobre la señal y el camión.";

// Where the text is drawn on the 300 dpi A4 image: left edge and first baseline, in pixels.
constexpr int kLeftPx = 250, kBaselinePx = 350;

// A one-page A4 scan of `text` in 12 pt Liberation Serif, turned `turn` degrees clockwise.
std::string make_scan(const TempDir& dir, const std::string& name, const std::string& text, int turn = 0)
{
    // The text reaches convert through a file and a quoted command substitution, so its line
    // breaks survive and the shell does not interpret its characters. Paths sit in single quotes
    // and must not contain one.
    const std::string txt = dir.file(name + ".txt"), png = dir.file(name + ".png"), pdf = dir.file(name + ".pdf");
    std::ofstream(txt) << text;
    std::string command =
        "convert -size 2480x3508 xc:white -font Liberation-Serif -pointsize 12 -density 300 "
        "-units PixelsPerInch -fill black -interline-spacing 20 -annotate +" +
        std::to_string(kLeftPx) + "+" + std::to_string(kBaselinePx) + " \"$(cat '" + txt + "')\"";
    // The turn comes after the drawing and turns the finished image; a quarter turn makes it
    // 3508x2480. kLeftPx and kBaselinePx then no longer say where the text lies.
    if (turn) command += " -rotate " + std::to_string(turn);
    command += " -type Grayscale '" + png + "'";
    // These are EXPECT checks because gtest's ASSERT macros return without a value, which a
    // function returning a string cannot do. After a failure the path is still returned and the
    // caller goes on.
    EXPECT_EQ(run_command(command), 0) << command;
    json made = run_engine("images_to_pdf", {{"paths", {png}}, {"output_path", pdf}});
    EXPECT_EQ(made["success"], true) << made;
    return pdf;
}

// Splits at white space and strips commas, full stops, colons and semicolons from the end of each
// word, so "Primera:" and "Primera" compare equal. Punctuation at the start of a word stays, and a
// word made only of these marks is dropped.
std::vector<std::string> words_of(const std::string& text)
{
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string word;
    while (in >> word) {
        while (!word.empty() && std::string(",.:;").find(word.back()) != std::string::npos) word.pop_back();
        if (!word.empty()) words.push_back(word);
    }
    return words;
}

// The share of the expected words, accents included, found in `text`.
double recall(const std::string& expected, const std::string& text)
{
    const std::vector<std::string> wanted = words_of(expected);
    const std::vector<std::string> got = words_of(text);
    // A multiset, with each match erased below, makes a repeated word count as often as it is
    // found: "de de" against a single "de" gives 0.5. Order and surplus words have no effect, so
    // the tests check order separately.
    std::multiset<std::string> pool(got.begin(), got.end());
    int found = 0;
    for (const std::string& w : wanted) {
        auto it = pool.find(w);
        if (it != pool.end()) {
            ++found;
            pool.erase(it);
        }
    }
    // With no expected words the share is 0, so an empty expectation cannot pass a threshold, and
    // there is no division by zero.
    return wanted.empty() ? 0 : static_cast<double>(found) / static_cast<double>(wanted.size());
}

// The page drawn in grey at 72 dpi by a fresh MuPDF context, with its size.
std::string rendered(const std::string& path, int page, const std::string& password = "")
{
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    std::string pixels;
    fz_document* doc = nullptr;
    fz_pixmap* pix = nullptr;
    // MuPDF's fz_try is built on setjmp and longjmp. Without fz_var, the values assigned to these
    // pointers inside the block could be lost after an error, and the cleanup would drop the wrong
    // ones.
    fz_var(doc);
    fz_var(pix);
    fz_try(ctx)
    {
        fz_register_document_handlers(ctx);
        doc = fz_open_document(ctx, path.c_str());
        if (fz_needs_password(ctx, doc)) fz_authenticate_password(ctx, doc, password.c_str());
        // MuPDF counts pages from 0, the callers from 1. The identity matrix gives one pixel per
        // point, and the final 0 asks for no alpha channel, so a grey pixel is one byte.
        pix = fz_new_pixmap_from_page_number(ctx, doc, page - 1, fz_identity, fz_device_gray(ctx), 0);
        // The size goes in front so that two pages with the same bytes but other dimensions do not
        // compare equal.
        pixels = std::to_string(pix->w) + "x" + std::to_string(pix->h) + ":";
        // Rows are copied one at a time because the stride may be longer than the width, and
        // padding bytes must not enter the comparison.
        for (int y = 0; y < pix->h; ++y) {
            pixels.append(reinterpret_cast<const char*>(pix->samples + static_cast<size_t>(y) * pix->stride),
                          static_cast<size_t>(pix->w));
        }
    }
    fz_always(ctx)
    {
        fz_drop_pixmap(ctx, pix);
        fz_drop_document(ctx, doc);
    }
    // A drawn page starts with its width in digits, so it can never equal this word. The context
    // is dropped after the catch, since leaving an fz_try block with a return would upset MuPDF's
    // exception stack.
    fz_catch(ctx) { pixels = "error"; }
    fz_drop_context(ctx);
    return pixels;
}

// y grows downwards, so y0 is the top of the word and y1 its bottom.
struct WordBox {
    std::string text;
    double x0, y0, x1, y1;  // points, from the page's top-left
};

// The words poppler finds on page 1, with their boxes, in its reading order.
std::vector<WordBox> word_boxes(const std::string& pdf)
{
    std::string html;
    run_command("pdftotext -f 1 -l 1 -bbox '" + pdf + "' - 2>/dev/null", &html);
    std::vector<WordBox> boxes;
    // The raw string needs its own delimiter, re, because the pattern contains a closing
    // parenthesis followed by a quote, which would end a plain raw string.
    const std::regex word(
        R"re(<word xMin="([\d.]+)" yMin="([\d.]+)" xMax="([\d.]+)" yMax="([\d.]+)">([^<]*)</word>)re");
    for (std::sregex_iterator it(html.begin(), html.end(), word), end; it != end; ++it) {
        const std::smatch& m = *it;
        boxes.push_back({m[5], std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4])});
    }
    return boxes;
}

// `extra` is taken by value, so adding the path leaves the caller's payload as it was.
json ocr(const std::string& path, json extra = json::object())
{
    extra["path"] = path;
    return run_engine("ocr_pages", extra);
}

}  // namespace

TEST(Ocr, ScanGetsItsWordsInReadingOrderWhereTheyWereDrawnAndLooksTheSame)
{
    TempDir dir;
    const std::string pdf = make_scan(dir, "contrato", kContract);
    const std::string before = rendered(pdf, 1);
    const auto size_before = static_cast<long long>(read_file(pdf).size());
    // Pages with text are skipped, so without this precondition the checks below would say nothing
    // about recognition.
    ASSERT_EQ(page_text(pdf, 1), "");

    json result = ocr(pdf, {{"languages", "spa"}});
    ASSERT_EQ(result["success"], true) << result;
    EXPECT_EQ(result["recognized"], 1);
    EXPECT_EQ(result["skipped"], 0);
    EXPECT_GT(result["mean_confidence"].get<double>(), 80);
    EXPECT_LE(result["mean_confidence"].get<double>(), 100);
    EXPECT_EQ(result["size_bytes"], static_cast<long long>(read_file(pdf).size()));
    // The text only: a few kilobytes, never the image again.
    EXPECT_LT(result["size_bytes"].get<long long>() - size_before, 20000);

    // Both readers get the words, accents included, line after line.
    for (const std::string& text : {page_text(pdf, 1), pdftotext_page(pdf, 1)}) {
        // kContract has 72 words, so 0.95 allows three misses: 69 of 72 is 0.958, while 68 is
        // 0.944.
        EXPECT_GE(recall(kContract, text), 0.95) << text;
        // The search is case-sensitive, so the "contrato" of the fourth line is not taken for the
        // title. A missing word gives npos, the largest size_t, which breaks one of the
        // comparisons or the last test.
        const size_t first = text.find("Contrato"), second = text.find("Madrid"), last = text.find("camión");
        EXPECT_TRUE(first < second && second < last && last != std::string::npos) << text;
        EXPECT_NE(text.find("arrendamiento de vivienda"), std::string::npos) << "words apart, in order: " << text;
    }
    // The first word lies where it was drawn: from the left of its ink, from the top of its
    // capital to below the baseline (84 pt), and before the next word.
    std::string ink;
    // The crop keeps columns 0 to 599 and rows 200 to 399, around the first baseline at 350. After
    // the trim, %X and %Y give the signed offsets of the remaining ink from the corner of the full
    // image.
    ASSERT_EQ(
        run_command("convert '" + dir.file("contrato.png") + "' -crop 600x200+0+200 -trim -format '%X %Y' info:", &ink),
        0);
    // substr skips the plus sign, and stod stops at the space before the second number. Pixels at
    // 300 dpi become points by 72/300: the nominal left edge of 250 px is 60 pt.
    const double ink_left = std::stod(ink.substr(1)) * 72 / 300;
    const double ink_top = std::stod(ink.substr(ink.find(' ') + 2)) * 72 / 300;
    const std::vector<WordBox> boxes = word_boxes(pdf);
    ASSERT_GE(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].text, "Contrato");
    EXPECT_NEAR(boxes[0].x0, ink_left, 1.0);
    EXPECT_NEAR(boxes[0].y0, ink_top, 3.0);
    // The baseline at 350 px is 84 pt, so the bottom of the box must fall from 84 up to, but not
    // including, 90 pt.
    EXPECT_GE(boxes[0].y1, kBaselinePx * 72.0 / 300);
    EXPECT_LT(boxes[0].y1, kBaselinePx * 72.0 / 300 + 6);
    EXPECT_EQ(boxes[1].text, "de");
    EXPECT_GT(boxes[1].x0, boxes[0].x1);

    // Invisible: the page is drawn exactly as before.
    EXPECT_TRUE(rendered(pdf, 1) == before);
    EXPECT_EQ(run_command("qpdf --check '" + pdf + "' >/dev/null"), 0);

    // Once it has text, the page is left alone.
    const std::string recognised = read_file(pdf);
    // Other languages are asked for this time, so the page is skipped for the text it has and not
    // because the request is the same.
    json again = ocr(pdf, {{"languages", "spa+eng"}});
    ASSERT_EQ(again["success"], true) << again;
    EXPECT_EQ(again["recognized"], 0);
    EXPECT_EQ(again["skipped"], 1);
    EXPECT_EQ(read_file(pdf), recognised);
}

TEST(Ocr, PagesTurnedInTheScanOrByTheirRotationAreReadUpright)
{
    const std::string text =
        "Segunda: el pago se realizará antes del día cinco de cada mes.\n"
        "Tercera: la fianza equivale a una mensualidad de la renta pactada.";
    struct Case {
        int scan_turn;    // the image lies turned
        int page_rotate;  // the page's /Rotate, set afterwards
    };
    // Three cases turn the image and leave the page alone; the last keeps the image upright and
    // turns the page. A new TempDir per case keeps their files apart.
    for (const Case c : {Case{90, 0}, Case{180, 0}, Case{270, 0}, Case{0, 90}}) {
        SCOPED_TRACE("scan " + std::to_string(c.scan_turn) + "°, /Rotate " + std::to_string(c.page_rotate));
        TempDir dir;
        const std::string pdf = make_scan(dir, "turned", text, c.scan_turn);
        if (c.page_rotate) {
            json turned = run_engine("rotate_pages", {{"path", pdf}, {"pages", {1}}, {"angle", c.page_rotate}});
            ASSERT_EQ(turned["success"], true) << turned;
        }
        // Taken after rotate_pages, so the comparison at the end covers only what ocr_pages
        // changes.
        const std::string before = rendered(pdf, 1);
        json result = ocr(pdf);
        ASSERT_EQ(result["success"], true) << result;
        EXPECT_EQ(result["recognized"], 1);
        const std::string got = page_text(pdf, 1);
        // The two lines have 23 words, so 0.9 allows two misses: 21 of 23 is 0.913.
        EXPECT_GE(recall(text, got), 0.9) << got;
        EXPECT_LT(got.find("Segunda"), got.find("Tercera")) << got;
        // Compared inside EXPECT_TRUE because EXPECT_EQ would print both pixel strings on failure,
        // about half a million bytes each for an A4 page.
        EXPECT_TRUE(rendered(pdf, 1) == before);
    }
}

TEST(Ocr, OnlyPagesWithoutTextAreRecognisedAndOnlyTheListedOnes)
{
    TempDir dir;
    const std::string scan = make_scan(dir, "scan", "Factura número siete\nImporte total: doscientos euros.");
    const std::string typed = make_pdf(dir.file("typed.pdf"), {{.text = "Ya tiene texto"}});
    const std::string both = dir.file("both.pdf");
    json merged = run_engine("merge_pdfs", {{"paths", {typed, scan, typed}}, {"output_path", both}});
    ASSERT_EQ(merged["success"], true) << merged;

    // Pages 1 and 3 are the typed ones. The scan on page 2 is not listed, so it is counted neither
    // as recognised nor as skipped.
    json only_typed = ocr(both, {{"pages", {1, 3}}});
    ASSERT_EQ(only_typed["success"], true) << only_typed;
    EXPECT_EQ(only_typed["recognized"], 0);
    EXPECT_EQ(only_typed["skipped"], 2);

    // An empty list stands for the whole document: one page recognised and two skipped make up its
    // three. This run also shows that the scan was still without text after the first.
    json all = ocr(both, {{"pages", json::array()}});
    ASSERT_EQ(all["success"], true) << all;
    EXPECT_EQ(all["recognized"], 1);
    EXPECT_EQ(all["skipped"], 2);
    EXPECT_EQ(page_text(both, 1), page_text(typed, 1));
    // With seven words expected, 0.95 means every one: six of seven is only 0.857.
    EXPECT_GE(recall("Factura número siete Importe total: doscientos euros.", page_text(both, 2)), 0.95);
    EXPECT_EQ(page_text(both, 3), page_text(typed, 1));
}

TEST(Ocr, ProtectedDocumentKeepsItsProtection)
{
    TempDir dir;
    const std::string pdf = make_scan(dir, "cert", "Certificado de empadronamiento\nVálido durante tres meses.");
    json locked = run_engine("encrypt_pdf", {{"path", pdf}, {"user_password", "clave"}});
    ASSERT_EQ(locked["success"], true) << locked;

    json result = ocr(pdf, {{"password", "clave"}});
    ASSERT_EQ(result["success"], true) << result;
    EXPECT_EQ(result["recognized"], 1);
    EXPECT_TRUE(needs_password(pdf));
    std::string report;
    run_command("qpdf --show-encryption --password=clave '" + pdf + "' 2>&1", &report);
    // AESv3 is the name qpdf gives to AES with a 256-bit key, so finding it shows the protection
    // was not replaced by a weaker method.
    EXPECT_NE(report.find("AESv3"), std::string::npos) << report;
    EXPECT_GE(recall("Certificado de empadronamiento Válido durante tres meses.", page_text(pdf, 1, "clave")), 0.95);
}

TEST(Ocr, FailuresLeaveTheFileUnchanged)
{
    TempDir dir;
    const std::string pdf = make_scan(dir, "scan", "Hola");
    const std::string original = read_file(pdf);
    const std::string empty_data = dir.file("no-data");
    // The folder exists but is empty, so the run fails on the missing language data and not on a
    // missing folder.
    ASSERT_EQ(run_command("mkdir '" + empty_data + "'"), 0);
    struct Case {
        const char* label;
        json payload;
        const char* tessdata;  // TESSDATA_PREFIX for the run, or none
        const char* code;
        const char* message_part;
    };
    // The cases share one file, which works because each must leave it byte for byte as it was.
    // The scan has one page, so page 2 is the first outside it.
    const Case cases[] = {
        {"unknown language",
         {{"languages", "fra"}},
         nullptr,
         "invalid_argument",
         "Idioma de reconocimiento no admitido"},
        {"language data missing", {{"languages", "spa+eng"}}, empty_data.c_str(), "not_found", "tesseract-ocr-spa"},
        {"page outside", {{"pages", {2}}}, nullptr, "page_out_of_range", "2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // The engine inherits the variable from this process. It is removed straight after the
        // run, so the next case does not look for its data in the empty folder.
        if (c.tessdata) setenv("TESSDATA_PREFIX", c.tessdata, 1);
        json result = ocr(pdf, c.payload);
        if (c.tessdata) unsetenv("TESSDATA_PREFIX");
        EXPECT_EQ(result["success"], false) << result;
        EXPECT_EQ(result["code"], c.code) << result;
        EXPECT_NE(result["message"].get<std::string>().find(c.message_part), std::string::npos) << result;
        EXPECT_EQ(read_file(pdf), original);
    }
}

TEST(Ocr, AnEngineWithoutItsRecognitionModuleSaysSoAndEditsAsBefore)
{
    TempDir dir;
    const std::string pdf = make_scan(dir, "scan", "Hola");
    const std::string original = read_file(pdf);
    // The engine alone in a folder: the module it loads from its own folder is not there.
    ASSERT_EQ(run_command("mkdir '" + dir.file("alone") + "' && cp '" + std::string(ZAVRO_ENGINE_BIN) + "' '" +
                          dir.file("alone") + "/'"),
              0);
    auto run_alone = [&](const json& request) {
        // The temporary stream closes at the end of this statement, so the request is fully
        // written before the engine reads it.
        std::ofstream(dir.file("request.json")) << request.dump();
        std::string answer;
        // A refused action still ends with exit code 0; the failure is told in the JSON answer.
        // The name typed here must match the file name of ZAVRO_ENGINE_BIN, which cp keeps.
        EXPECT_EQ(run_command("'" + dir.file("alone") + "/pdf_engine' < '" + dir.file("request.json") + "' 2>/dev/null",
                              &answer),
                  0);
        return json::parse(answer);
    };
    json read = run_alone({{"action", "ocr_pages"}, {"payload", {{"path", pdf}}}});
    EXPECT_EQ(read["success"], false) << read;
    EXPECT_EQ(read["code"], "engine_unavailable") << read;
    EXPECT_NE(read["message"].get<std::string>().find("reconocimiento de texto"), std::string::npos) << read;
    EXPECT_EQ(read_file(pdf), original);

    // The same lone engine must still edit, so the missing module may stop recognition but not the
    // start of the program.
    json turned = run_alone({{"action", "rotate_pages"}, {"payload", {{"path", pdf}, {"pages", {1}}, {"angle", 90}}}});
    EXPECT_EQ(turned["success"], true) << turned;
    EXPECT_NE(read_file(pdf), original);
}

TEST(Ocr, StoppedBeforeSavingTheEngineEndsWithoutAnswerAndTheFileIsUnchanged)
{
    TempDir dir;
    std::vector<std::string> images;
    // Four pages leave three to recognise after the first is reported, which gives the signal time
    // to arrive before the save.
    for (int n = 1; n <= 4; ++n) {
        const std::string png = dir.file("p" + std::to_string(n) + ".png");
        ASSERT_EQ(run_command("convert -size 2480x3508 xc:white -font Liberation-Serif -pointsize 12 -density 300 "
                              "-fill black -annotate +250+350 'Página " +
                              std::to_string(n) + " del expediente' -type Grayscale '" + png + "'"),
                  0);
        images.push_back(png);
    }
    const std::string pdf = dir.file("scan.pdf");
    ASSERT_EQ(run_engine("images_to_pdf", {{"paths", images}, {"output_path", pdf}})["success"], true);
    const std::string original = read_file(pdf);
    std::ofstream(dir.file("request.json")) << json{{"action", "ocr_pages"}, {"payload", {{"path", pdf}}}}.dump();

    // As the host stops it: SIGTERM once the first page is reported done.
    std::string status;
    // The cd belongs to the background job, so the waiting loop, which runs outside it, needs the
    // full path to progress.txt. The closing echo prints the engine's exit status and makes the
    // script itself end with 0.
    const std::string script = "cd '" + dir.path() + "' && '" + ZAVRO_ENGINE_BIN +
                               "' < request.json > answer.txt 2> progress.txt & pid=$!; "
                               "until grep -q 'zavro-progress' '" +
                               dir.path() +
                               "/progress.txt' 2>/dev/null; do sleep 0.05; done; "
                               "kill -TERM $pid; wait $pid; echo $?";
    ASSERT_EQ(run_command(script, &status), 0);
    // A shell reports a process ended by a signal as 128 plus its number, and SIGTERM is 15.
    EXPECT_EQ(status, "143\n");
    EXPECT_EQ(read_file(dir.file("answer.txt")), "");
    EXPECT_EQ(read_file(pdf), original);
    std::string listing;
    // The grep removes the names the test itself made, so what remains is a leftover of the
    // engine. With nothing left grep exits with 1, which is why the result of the command is not
    // checked.
    run_command("ls -A '" + dir.path() +
                    "' | grep -v -e '^p[0-9].png$' -e '^scan.pdf$' -e '^request.json$' "
                    "-e '^answer.txt$' -e '^progress.txt$'",
                &listing);
    EXPECT_EQ(listing, "") << "no temporary file is left behind";
}
