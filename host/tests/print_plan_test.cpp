// What a print job puts on paper: the sheets and their order for the dialog's
// choices, and each sheet's frame for the output surface.
#include "print_plan.hpp"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

using zavro::host::frame_sheet;
using zavro::host::PageChoice;
using zavro::host::pages_in;
using zavro::host::Paper;
using zavro::host::plan_sheets;
using zavro::host::PrintChoices;
using zavro::host::sheet_cells;
using zavro::host::SheetOrder;
using zavro::host::SheetSet;
using zavro::host::SurfaceKind;

namespace {

using Sheets = std::vector<std::vector<int>>;

// One page per sheet: the pages in output order.
std::vector<int> flat(const Sheets& sheets)
{
    std::vector<int> pages;
    // Joining the sheets loses where each one ends, so the caller checks their sizes separately.
    for (const auto& sheet : sheets) pages.insert(pages.end(), sheet.begin(), sheet.end());
    return pages;
}

}  // namespace

TEST(PrintPlan, PagesAndOrderFollowTheChoices)
{
    struct Case {
        const char* label;
        PrintChoices choices;
        std::vector<int> pages;
    };
    // Starts from the default choices on a five-page document, so each row states only what it
    // changes.
    const auto with = [](auto change) {
        PrintChoices c;
        c.page_count = 5;
        change(c);
        return c;
    };
    // Pages count from 0, but odd and even count sheets from 1: Odd therefore begins with page 0
    // and Even with page 1.
    const Case cases[] = {
        {"every page", with([](PrintChoices&) {}), {0, 1, 2, 3, 4}},
        {"the current page", with([](PrintChoices& c) { c.pages = PageChoice::Current, c.current_page = 3; }), {3}},
        {"no current page: every page", with([](PrintChoices& c) { c.pages = PageChoice::Current; }), {0, 1, 2, 3, 4}},
        {"ranges in the order given, cut to the document",
         with([](PrintChoices& c) {
             // Both ends are included. {3, 9} gives 3 and 4, {7, 8} gives nothing and {-2, 1}
             // gives 0 and 1; page 0 comes out twice because overlapping ranges are not merged.
             c.pages = PageChoice::Ranges, c.spans = {{3, 9}, {0, 0}, {7, 8}, {-2, 1}};
         }),
         {3, 4, 0, 0, 1}},
        {"a range open at its end",
         with([](PrintChoices& c) {
             // An end of -1 stands for the last page, here 4.
             c.pages = PageChoice::Ranges, c.spans = {{2, -1}};
         }),
         {2, 3, 4}},
        {"odd sheets", with([](PrintChoices& c) { c.sheet_set = SheetSet::Odd; }), {0, 2, 4}},
        {"even sheets", with([](PrintChoices& c) { c.sheet_set = SheetSet::Even; }), {1, 3}},
        {"reversed", with([](PrintChoices& c) { c.reverse = true; }), {4, 3, 2, 1, 0}},
        {"even sheets reversed: still the even ones",
         with([](PrintChoices& c) { c.sheet_set = SheetSet::Even, c.reverse = true; }),
         {3, 1}},
        {"odd sheets of a range count the range's sheets",
         with([](PrintChoices& c) {
             // The range makes four sheets, pages 1 to 4; the first and third of them are odd,
             // which leaves pages 1 and 3.
             c.pages = PageChoice::Ranges, c.spans = {{1, 4}}, c.sheet_set = SheetSet::Odd;
         }),
         {1, 3}},
        {"copies collated: the whole run again",
         with([](PrintChoices& c) {
             c.pages = PageChoice::Ranges, c.spans = {{0, 2}}, c.copies = 2, c.collate = true;
         }),
         {0, 1, 2, 0, 1, 2}},
        {"copies not collated: each sheet repeated",
         with([](PrintChoices& c) {
             // Collation is off by default, so both copies of a sheet come out before the next
             // sheet.
             c.pages = PageChoice::Ranges, c.spans = {{0, 2}}, c.copies = 2;
         }),
         {0, 0, 1, 1, 2, 2}},
        {"reversed collated copies",
         with([](PrintChoices& c) {
             c.pages = PageChoice::Ranges, c.spans = {{0, 1}}, c.copies = 2, c.collate = true, c.reverse = true;
         }),
         {1, 0, 1, 0}},
        {"zero copies count as one", with([](PrintChoices& c) { c.copies = 0, c.sheet_set = SheetSet::Even; }), {1, 3}},
        {"even sheets of one sheet: nothing",
         with([](PrintChoices& c) { c.pages = PageChoice::Current, c.current_page = 0, c.sheet_set = SheetSet::Even; }),
         {}},
        {"ranges wholly outside: nothing",
         with([](PrintChoices& c) {
             // {5, 9} starts after the last page, 4, and {3, 2} ends before it starts; its ends
             // are not swapped.
             c.pages = PageChoice::Ranges, c.spans = {{5, 9}, {3, 2}};
         }),
         {}},
        {"ranges chosen but none given: nothing", with([](PrintChoices& c) { c.pages = PageChoice::Ranges; }), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const Sheets sheets = plan_sheets(c.choices);
        for (const auto& sheet : sheets) EXPECT_EQ(sheet.size(), 1u);
        EXPECT_EQ(flat(sheets), c.pages);
        // Copies count as pages too: two copies of three pages make 6.
        EXPECT_EQ(pages_in(sheets), static_cast<int>(c.pages.size()));
    }
    // The default choices hold no pages, so there is nothing to plan.
    PrintChoices empty;
    EXPECT_TRUE(plan_sheets(empty).empty());
}

TEST(PrintPlan, SeveralPagesPerSheetGroupBeforeSheetChoices)
{
    PrintChoices c;
    c.page_count = 7;
    c.pages_per_sheet = 2;
    // The seventh page has no partner and gets a sheet of its own.
    EXPECT_EQ(plan_sheets(c), (Sheets{{0, 1}, {2, 3}, {4, 5}, {6}}));
    // Odd, even, reverse and copies take whole sheets; the pages on a sheet keep their order.
    c.sheet_set = SheetSet::Even;
    c.reverse = true;
    c.copies = 2;
    // The even sheets are {2, 3} and {6}. Reversing puts {6} first, and uncollated copies then
    // repeat each sheet in place.
    EXPECT_EQ(plan_sheets(c), (Sheets{{6}, {6}, {2, 3}, {2, 3}}));
    // Pages are counted, not sheets: 1 + 1 + 2 + 2 over four sheets.
    EXPECT_EQ(pages_in(plan_sheets(c)), 6);
    // A count the dialog does not offer prints one page per sheet.
    c = PrintChoices{};
    c.page_count = 3;
    c.pages_per_sheet = 3;
    EXPECT_EQ(plan_sheets(c), (Sheets{{0}, {1}, {2}}));
}

TEST(PrintPlan, SheetFrames)
{
    // A4 with margins top 10, bottom 20, left 30, right 40.
    const Paper a4{595, 842, 10, 20, 30, 40};
    struct Case {
        const char* label;
        // The printer's wish to turn counts only for landscape; an upright sheet ignores it.
        bool landscape, turn_for_printer;
        SurfaceKind surface;
        // When false, the surface size is not checked and the zeros in the row only fill the
        // space.
        bool resize;
        double surface_w, surface_h;
        bool turn;
        // Measured as the page is read. In landscape the paper's bottom margin, 20, becomes
        // margin_x and its left one, 30, becomes margin_y; the area is 842 - 30 = 812 by 595 - 70
        // = 525.
        double margin_x, margin_y, area_w, area_h;
    };
    // A landscape PDF gets an 842 x 595 surface unless it is turned, while PostScript keeps 595 x
    // 842 either way.
    const Case cases[] = {
        {"upright PDF", false, false, SurfaceKind::Pdf, true, 595, 842, false, 30, 10, 595 - 70, 842 - 30},
        {"landscape PDF takes the landscape size", true, false, SurfaceKind::Pdf, true, 842, 595, false, 20, 30,
         842 - 30, 595 - 70},
        {"landscape on a printer wanting upright sheets: turned", true, true, SurfaceKind::Pdf, true, 595, 842, true,
         20, 30, 842 - 30, 595 - 70},
        {"PostScript stays upright, turned when asked", true, true, SurfaceKind::PostScript, true, 595, 842, true, 20,
         30, 842 - 30, 595 - 70},
        {"PostScript landscape left to the printer", true, false, SurfaceKind::PostScript, true, 595, 842, false, 20,
         30, 842 - 30, 595 - 70},
        {"upright never turns", false, true, SurfaceKind::PostScript, true, 595, 842, false, 30, 10, 595 - 70,
         842 - 30},
        {"other surfaces keep one size", true, false, SurfaceKind::Other, false, 0, 0, false, 20, 30, 842 - 30,
         595 - 70},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto f = frame_sheet(a4, c.landscape, c.turn_for_printer, c.surface);
        EXPECT_EQ(f.resize, c.resize);
        if (c.resize) {
            EXPECT_DOUBLE_EQ(f.surface_width, c.surface_w);
            EXPECT_DOUBLE_EQ(f.surface_height, c.surface_h);
        }
        EXPECT_EQ(f.turn, c.turn);
        // The turn sends x along the paper's height, counted backwards, so the shift is that
        // height, 842.
        EXPECT_DOUBLE_EQ(f.turn_shift, c.turn ? 842 : 0);
        EXPECT_DOUBLE_EQ(f.margin_x, c.margin_x);
        EXPECT_DOUBLE_EQ(f.margin_y, c.margin_y);
        EXPECT_DOUBLE_EQ(f.area_width, c.area_w);
        EXPECT_DOUBLE_EQ(f.area_height, c.area_h);
    }
}

TEST(PrintPlan, TurnedFrameLandsOnTheUprightSheet)
{
    // The turn maps the landscape area's corners onto the upright sheet, inside its margins.
    const Paper a4{595, 842, 10, 20, 30, 40};
    const auto f = frame_sheet(a4, true, true, SurfaceKind::PostScript);
    // Traced with margins 20 and 30: the corner (0, 0) lands on (30, 822), and (812, 525) lands on
    // (555, 10). Those are exactly the limits the paper's four margins set.
    const auto to_sheet = [&](double x, double y) {
        // The margins belong to the landscape frame, so they are added before the turn.
        x += f.margin_x, y += f.margin_y;
        return std::pair<double, double>{y, f.turn_shift - x};  // x' = y, y' = shift - x
    };
    // The mapping is linear, so when the four corners are inside the margins, the whole area is.
    for (const auto& [x, y] : {to_sheet(0, 0), to_sheet(f.area_width, 0), to_sheet(0, f.area_height),
                               to_sheet(f.area_width, f.area_height)}) {
        EXPECT_GE(x, a4.left - 1e-9);
        EXPECT_LE(x, a4.width - a4.right + 1e-9);
        EXPECT_GE(y, a4.top - 1e-9);
        EXPECT_LE(y, a4.height - a4.bottom + 1e-9);
    }
}

TEST(PrintPlan, CellsTileTheAreaInTheChosenOrder)
{
    // Upright area 400 x 600: 2 per sheet stack, 6 per sheet are 2 wide and 3 high.
    const auto two = sheet_cells(2, SheetOrder::LeftToRightTopToBottom, 400, 600);
    // Asserted because the lines below index both cells.
    ASSERT_EQ(two.size(), 2u);
    EXPECT_DOUBLE_EQ(two[0].width, 400);
    EXPECT_DOUBLE_EQ(two[0].height, 300);
    EXPECT_DOUBLE_EQ(two[1].y, 300);
    // A wide area lays them side by side.
    const auto wide = sheet_cells(2, SheetOrder::LeftToRightTopToBottom, 600, 400);
    EXPECT_DOUBLE_EQ(wide[1].x, 300);
    EXPECT_DOUBLE_EQ(wide[1].y, 0);

    struct Case {
        SheetOrder order;
        // Six cells on 400 x 600 are 200 points square, so a column or row number times 200 gives
        // the offset.
        std::vector<std::pair<int, int>> columns_rows;  // of the first four cells of 6 on 400 x 600
    };
    // The first direction in a name is the one that runs first. TopToBottomLeftToRight fills
    // column 0 down to row 2 before it reaches column 1; BottomToTopRightToLeft starts at the
    // bottom of column 1 and climbs.
    const Case cases[] = {
        {SheetOrder::LeftToRightTopToBottom, {{0, 0}, {1, 0}, {0, 1}, {1, 1}}},
        {SheetOrder::RightToLeftTopToBottom, {{1, 0}, {0, 0}, {1, 1}, {0, 1}}},
        {SheetOrder::LeftToRightBottomToTop, {{0, 2}, {1, 2}, {0, 1}, {1, 1}}},
        {SheetOrder::TopToBottomLeftToRight, {{0, 0}, {0, 1}, {0, 2}, {1, 0}}},
        {SheetOrder::BottomToTopRightToLeft, {{1, 2}, {1, 1}, {1, 0}, {0, 2}}},
    };
    for (const Case& c : cases) {
        // The rows have no label, so a failure shows the order's number.
        SCOPED_TRACE(static_cast<int>(c.order));
        const auto cells = sheet_cells(6, c.order, 400, 600);
        ASSERT_EQ(cells.size(), 6u);
        for (std::size_t i = 0; i < c.columns_rows.size(); ++i) {
            EXPECT_DOUBLE_EQ(cells[i].x, c.columns_rows[i].first * 200.0) << i;
            EXPECT_DOUBLE_EQ(cells[i].y, c.columns_rows[i].second * 200.0) << i;
        }
    }
    // A single cell takes the whole area.
    const auto one = sheet_cells(1, SheetOrder::LeftToRightTopToBottom, 400, 600);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_DOUBLE_EQ(one[0].width, 400);
    EXPECT_DOUBLE_EQ(one[0].height, 600);
    EXPECT_EQ(sheet_cells(16, SheetOrder::LeftToRightTopToBottom, 400, 600).size(), 16u);
}
