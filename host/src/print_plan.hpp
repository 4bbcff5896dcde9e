#pragma once
// What a print job puts on paper, decided before anything is drawn: which
// document pages go on which sheet, in which order (pages, ranges, odd or even
// sheets, reverse, copies, collation, pages per sheet), and the frame of each
// sheet (its size for the output surface, a turn of the drawing when the
// printer wants upright sheets, the printable area inside the margins, the
// cells of several pages on one sheet). The print dialog's choices arrive
// here as plain values; no toolkit here, the sizes are points.

#include <vector>

namespace zavro::host {

enum class PageChoice { All, Current, Ranges };
enum class SheetSet { All, Even, Odd };

// The order pages fill a sheet that holds several; the same order as the
// print dialog's "page ordering" values.
enum class SheetOrder {
    LeftToRightTopToBottom,
    LeftToRightBottomToTop,
    RightToLeftTopToBottom,
    RightToLeftBottomToTop,
    TopToBottomLeftToRight,
    TopToBottomRightToLeft,
    BottomToTopLeftToRight,
    BottomToTopRightToLeft,
};

struct PageSpan {
    int first = 0;  // first page, counted from 0
    int last = 0;   // last page included; negative or beyond the document: up to its end
};

struct PrintChoices {
    int page_count = 0;
    PageChoice pages = PageChoice::All;
    int current_page = -1;        // from 0; -1 when there is none (then every page)
    std::vector<PageSpan> spans;  // for PageChoice::Ranges, in the order given
    SheetSet sheet_set = SheetSet::All;
    bool reverse = false;
    int copies = 1;
    bool collate = false;  // whole copies one after another, rather than each sheet repeated
    int pages_per_sheet = 1;
};

// The sheets in the order they come out of the printer, each with the pages
// (from 0) on it in filling order. Empty when the choices select no page:
// ranges wholly outside the document, even sheets of a one-sheet job.
std::vector<std::vector<int>> plan_sheets(const PrintChoices& choices);

// The pages per sheet a job can have (1, 2, 4, 6, 9 or 16); any other count is 1.
int pages_per_sheet_of(int asked);

// How many page drawings a plan holds (each copy counted).
int pages_in(const std::vector<std::vector<int>>& sheets);

// The paper as the printer knows it: upright size and margins, in points.
struct Paper {
    double width = 0;  // upright (the shorter side first for usual papers)
    double height = 0;
    double top = 0, bottom = 0, left = 0, right = 0;
};

enum class SurfaceKind { Pdf, PostScript, Other };

struct SheetFrame {
    bool resize = false;  // the surface is given this sheet's size before it is drawn
    double surface_width = 0;
    double surface_height = 0;
    // The drawing is turned a quarter counter-clockwise onto an upright sheet:
    // move by (0, turn_shift) then swap the axes (x' = y, y' = -x).
    bool turn = false;
    double turn_shift = 0;
    double margin_x = 0;  // then moved into the margins
    double margin_y = 0;
    double area_width = 0;  // the printable area, in the sheet's orientation
    double area_height = 0;
};

// The frame of one sheet of `paper` laid `landscape` or not. `turn_for_printer`
// is the job's wish for upright sheets with the drawing turned inside (PostScript
// printers, most of them); a PDF surface otherwise takes the landscape size itself.
SheetFrame frame_sheet(const Paper& paper, bool landscape, bool turn_for_printer, SurfaceKind surface);

struct Cell {
    double x = 0, y = 0, width = 0, height = 0;
};

// Where each of `pages_per_sheet` pages goes inside an area, in filling order:
// an even grid (2 = 1x2, 4 = 2x2, 6 = 2x3, 9 = 3x3, 16 = 4x4) with its longer
// side along the area's longer side. One page per sheet is the whole area.
std::vector<Cell> sheet_cells(int pages_per_sheet, SheetOrder order, double area_width, double area_height);

}  // namespace zavro::host
