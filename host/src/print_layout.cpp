/*
 * Computes how a page lies in the printable area, by plain arithmetic without state. place_page
 * compares the scale of the upright page with that of the turned one, then centres the one it
 * picked.
 */
#include "print_layout.hpp"

#include <algorithm>
#include <cmath>

namespace zavro::host {
namespace {

bool usable(double side) { return std::isfinite(side) && side > 0; }

// The smaller ratio makes both sides fit. Width and height are divisors here, so place_page checks
// them first.
double fit_scale(double width, double height, double area_width, double area_height)
{
    return std::min(area_width / width, area_height / height);
}

}  // namespace

bool wants_landscape(double page_width, double page_height)
{
    return usable(page_width) && usable(page_height) && page_width > page_height;
}

PagePlacement place_page(double page_width, double page_height, double area_width, double area_height)
{
    PagePlacement placement;
    if (!usable(page_width) || !usable(page_height) || !usable(area_width) || !usable(area_height)) {
        placement.scale = 0;
        return placement;
    }
    const double upright = fit_scale(page_width, page_height, area_width, area_height);
    // An 800 x 400 page in a 400 x 800 area fits at 0.5 upright and at 1 turned, so it is turned
    // and fills the area.
    const double turned = fit_scale(page_height, page_width, area_width, area_height);
    // A turn must gain clearly: a square-ish page stays upright.
    placement.quarter_turn = turned > upright * 1.01;
    placement.scale = placement.quarter_turn ? turned : upright;
    const double shown_width = (placement.quarter_turn ? page_height : page_width) * placement.scale;
    const double shown_height = (placement.quarter_turn ? page_width : page_height) * placement.scale;
    placement.x = (area_width - shown_width) / 2;
    placement.y = (area_height - shown_height) / 2;
    return placement;
}

}  // namespace zavro::host
