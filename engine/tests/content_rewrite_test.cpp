// Rewriting a page's text positioning as absolute Tm, called in-process: relative moves (Td, TD,
// T*, ' and ") must disappear from the content without moving a single character, with the
// leading restored by Q as the graphics state says.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "pdf/content_rewrite.h"
#include "pdf/document.h"
#include "pdf/mupdf.h"
#include "pdf/text_readback.h"
#include "tests/test_support.h"

using namespace engine_test;

namespace {

std::vector<std::tuple<int, int, int>> placed_characters(fz_context* ctx, pdf_page* page)
{
    std::vector<std::tuple<int, int, int>> out;
    for (const engine::PlacedChar& ch : engine::characters_outside(ctx, page, {})) out.emplace_back(ch.c, ch.x, ch.y);
    return out;
}

std::vector<std::string> content_tokens(fz_context* ctx, pdf_page* page)
{
    fz_buffer* buffer = nullptr;
    engine::guarded(ctx, "content",
                    [&] { buffer = pdf_load_stream(ctx, pdf_dict_get(ctx, page->obj, PDF_NAME(Contents))); });
    engine::OwnedBuffer owned(ctx, buffer);
    unsigned char* data = nullptr;
    const size_t size = fz_buffer_storage(ctx, buffer, &data);
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::istringstream in(text);
    std::vector<std::string> tokens;
    for (std::string token; in >> token;) tokens.push_back(token);
    return tokens;
}

}  // namespace

TEST(EditTextPositions, RelativeMovesBecomeAbsoluteWithoutMovingAnyCharacter)
{
    // TD sets the leading to 20; the 40 set between q and Q must not outlive the Q, so the T*, '
    // and " of the second text object move down by 20, not 40.
    const std::string content =
        R"PDF(BT /F1 12 Tf 14 TL 72 700 Td (uno) Tj T* (dos) Tj 0 -20 TD (tres) Tj T* (cuatro) Tj ET
q 40 TL Q
BT /F1 12 Tf 72 400 Td (cinco) Tj T* (seis) Tj (siete) ' 3 1 (ocho) " ET
q BT /F1 12 Tf 300 300 Td 5 TL T* (nueve) Tj ET Q)PDF";
    TempDir dir;
    const std::string path = make_raw_pdf(dir.file("moves.pdf"), {RawPage{content}});
    engine::Context ctx;
    engine::Document doc(ctx, path);
    engine::OwnedPage page = doc.load_page(1);
    const auto before = placed_characters(ctx, page.get());
    ASSERT_EQ(before.size(), std::string("unodostrescuatrocincoseissieteochonueve").size());

    engine::make_text_positions_absolute(ctx, doc.pdf(), page.get());

    const std::vector<std::string> tokens = content_tokens(ctx, page.get());
    const std::set<std::string> relative = {"Td", "TD", "T*", "'", "\""};
    for (const std::string& token : tokens) EXPECT_EQ(relative.count(token), 0u) << "left in the content: " << token;
    EXPECT_EQ(std::count(tokens.begin(), tokens.end(), "Tm"), 10);
    EXPECT_EQ(placed_characters(ctx, page.get()), before);
}
