/*
 * Turns print choices into an ordered list of sheets and works out the geometry of a sheet.
 * plan_sheets goes through fixed stages: choose pages, group them into sheets, pick odd or even
 * sheets, reverse, then multiply by copies. It shares pages_per_sheet_of with sheet_cells, so for
 * the same request a sheet has no more pages than cells. Nothing is kept between calls.
 */
#include "print_plan.hpp"

#include <algorithm>
#include <utility>

namespace zavro::host {
namespace {

// The pages chosen, in the order given; spans partly outside the document are
// cut to it, spans wholly outside are dropped.
std::vector<int> chosen_pages(const PrintChoices& choices)
{
    std::vector<int> pages;
    const int count = choices.page_count;
    if (count <= 0) return pages;
    std::vector<PageSpan> spans;
    if (choices.pages == PageChoice::Ranges) {
        spans = choices.spans;
    } else if (choices.pages == PageChoice::Current && choices.current_page >= 0) {
        // Only a negative current page falls back to the whole document. One past the end makes a
        // span that the loop below drops, so nothing is printed.
        spans.push_back({choices.current_page, choices.current_page});
    } else {
        spans.push_back({0, count - 1});
    }
    for (const PageSpan& span : spans) {
        // With 5 pages, the span 3 to 9 gives pages 3 and 4, and 2 to -1 gives 2, 3 and 4.
        // Overlapping spans repeat their shared pages.
        const int last = span.last < 0 ? count - 1 : std::min(span.last, count - 1);
        const int first = std::max(span.first, 0);
        if (span.first >= count || last < first) continue;
        for (int page = first; page <= last; ++page) pages.push_back(page);
    }
    return pages;
}

}  // namespace

int pages_per_sheet_of(int asked)
{
    for (int n : {2, 4, 6, 9, 16})
        if (asked == n) return n;
    return 1;
}

std::vector<std::vector<int>> plan_sheets(const PrintChoices& choices)
{
    const std::vector<int> pages = chosen_pages(choices);
    // At least 1 whatever was asked, or the loop below would not advance.
    const int per_sheet = pages_per_sheet_of(choices.pages_per_sheet);
    std::vector<std::vector<int>> filled;
    // The last sheet takes what is left: 7 pages at 4 per sheet make sheets of 4 and 3.
    for (std::size_t i = 0; i < pages.size(); i += per_sheet)
        filled.emplace_back(pages.begin() + i, pages.begin() + std::min(pages.size(), i + per_sheet));

    // Odd and even count the sheets (first, third… or second, fourth…), as a
    // printer duplexing by hand needs them; reversing keeps that choice.
    std::vector<std::vector<int>> once;
    for (std::size_t i = 0; i < filled.size(); ++i) {
        // The index starts at 0, so even indexes are the odd sheets. The choice comes before the
        // reversal: of 5 sheets, the even set reversed is the fourth, then the second.
        const bool odd_sheet = i % 2 == 0;
        if (choices.sheet_set == SheetSet::Odd && !odd_sheet) continue;
        if (choices.sheet_set == SheetSet::Even && odd_sheet) continue;
        once.push_back(std::move(filled[i]));
    }
    if (choices.reverse) std::reverse(once.begin(), once.end());

    const int copies = std::max(choices.copies, 1);
    std::vector<std::vector<int>> sheets;
    sheets.reserve(once.size() * copies);
    // Two copies of sheets A and B come out as A B A B when collated, otherwise as A A B B.
    if (choices.collate) {
        for (int copy = 0; copy < copies; ++copy) sheets.insert(sheets.end(), once.begin(), once.end());
    } else {
        for (const auto& sheet : once)
            for (int copy = 0; copy < copies; ++copy) sheets.push_back(sheet);
    }
    return sheets;
}

int pages_in(const std::vector<std::vector<int>>& sheets)
{
    int count = 0;
    for (const auto& sheet : sheets) count += static_cast<int>(sheet.size());
    return count;
}

SheetFrame frame_sheet(const Paper& paper, bool landscape, bool turn_for_printer, SurfaceKind surface)
{
    SheetFrame frame;
    const double sheet_width = landscape ? paper.height : paper.width;
    const double sheet_height = landscape ? paper.width : paper.height;
    switch (surface) {
    case SurfaceKind::PostScript:
        // PostScript pages are always upright; the orientation is a comment.
        frame.resize = true;
        frame.surface_width = paper.width;
        frame.surface_height = paper.height;
        break;
    case SurfaceKind::Pdf:
        frame.resize = true;
        // For 600 x 800 paper a landscape sheet is 800 x 600, but the surface stays 600 x 800 when
        // the drawing is turned instead.
        frame.surface_width = turn_for_printer ? paper.width : sheet_width;
        frame.surface_height = turn_for_printer ? paper.height : sheet_height;
        break;
    case SurfaceKind::Other: break;  // one size for the whole output
    }
    frame.turn = landscape && turn_for_printer;
    // Swapping the axes sends x to -x on the vertical axis; the shift by the upright height brings
    // it back onto the paper. At height 800, x = 0 lands at 800, the bottom edge, which is why the
    // bottom margin becomes the left one.
    frame.turn_shift = frame.turn ? paper.height : 0;
    // The margins belong to the upright paper: on a landscape sheet the
    // bottom margin is on the left and the left one on top.
    frame.margin_x = landscape ? paper.bottom : paper.left;
    frame.margin_y = landscape ? paper.left : paper.top;
    frame.area_width = sheet_width - (landscape ? paper.top + paper.bottom : paper.left + paper.right);
    frame.area_height = sheet_height - (landscape ? paper.left + paper.right : paper.top + paper.bottom);
    return frame;
}

std::vector<Cell> sheet_cells(int pages_per_sheet, SheetOrder order, double area_width, double area_height)
{
    const int count = pages_per_sheet_of(pages_per_sheet);
    int shorter = 1, longer = 1;
    switch (count) {
    case 2: shorter = 1, longer = 2; break;
    case 4: shorter = 2, longer = 2; break;
    case 6: shorter = 2, longer = 3; break;
    case 9: shorter = 3, longer = 3; break;
    case 16: shorter = 4, longer = 4; break;
    default: break;
    }
    // A square area counts as upright, so its longer count goes to the rows. Six pages in a 600 x
    // 400 area get 3 columns and 2 rows of 200 x 200 cells.
    const bool wide = area_width > area_height;
    const int columns = wide ? longer : shorter;
    const int rows = wide ? shorter : longer;
    const double width = area_width / columns;
    const double height = area_height / rows;

    const bool by_rows = order == SheetOrder::LeftToRightTopToBottom || order == SheetOrder::LeftToRightBottomToTop ||
                         order == SheetOrder::RightToLeftTopToBottom || order == SheetOrder::RightToLeftBottomToTop;
    const bool right_to_left =
        order == SheetOrder::RightToLeftTopToBottom || order == SheetOrder::RightToLeftBottomToTop ||
        order == SheetOrder::TopToBottomRightToLeft || order == SheetOrder::BottomToTopRightToLeft;
    const bool bottom_to_top =
        order == SheetOrder::LeftToRightBottomToTop || order == SheetOrder::RightToLeftBottomToTop ||
        order == SheetOrder::BottomToTopLeftToRight || order == SheetOrder::BottomToTopRightToLeft;
    std::vector<Cell> cells;
    cells.reserve(count);
    for (int i = 0; i < count; ++i) {
        // On 3 columns and 2 rows, index 4 is column 1, row 1 when filling by rows, and column 2,
        // row 0 when filling by columns. The mirroring below then works the same for both.
        int column = by_rows ? i % columns : i / rows;
        int row = by_rows ? i / columns : i % rows;
        if (right_to_left) column = columns - 1 - column;
        if (bottom_to_top) row = rows - 1 - row;
        cells.push_back({column * width, row * height, width, height});
    }
    return cells;
}

}  // namespace zavro::host
