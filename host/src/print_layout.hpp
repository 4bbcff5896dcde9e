#pragma once
// Where a document page goes on the printed sheet: the sheet's orientation
// follows the page (a landscape page is printed on a landscape sheet), and the
// page is scaled to fit the printable area whole and centred in it, as
// document viewers do. No toolkit here: the sizes are plain points.

namespace zavro::host {

struct PagePlacement {
    double scale = 1;  // page points to sheet points
    double x = 0;      // the scaled page's top-left corner inside the printable area
    double y = 0;
    bool quarter_turn = false;  // the page is drawn turned by 90° clockwise
};

// True when the page is wider than tall: its sheet should be landscape.
bool wants_landscape(double page_width, double page_height);

// Fits a page of the given size (as shown, its own rotation applied) into an
// area of the given size. When the area's orientation differs from the page's
// (the printer kept the sheet upright), the page is turned a quarter when that
// makes it larger. Degenerate sizes give scale 0: nothing is drawn.
PagePlacement place_page(double page_width, double page_height, double area_width, double area_height);

}  // namespace zavro::host
