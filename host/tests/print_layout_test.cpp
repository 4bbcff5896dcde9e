// Where a page lands on the printed sheet: whole, as large as fits, centred,
// turned only when the sheet could not follow the page's orientation.
#include "print_layout.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using zavro::host::place_page;
using zavro::host::wants_landscape;

// The scale is the smaller of the two side ratios. For 595 x 842 on 559 x 806 these are 0.939 and
// 0.957, so the width decides: x is 0 and y is half the height left over, about 7.5.
TEST(PrintLayout, PagesFitWholeAndCentred)
{
    // A4 sheet, printable area 559 x 806 pt (18 pt margins).
    struct Case {
        const char* label;
        double page_w, page_h, area_w, area_h;
        // Offsets count from the corner of the printable area, not of the sheet.
        double scale, x, y;
        bool turned;
    };
    // Turning 842 x 595 on the upright area raises the scale from 0.664 to 0.939. For 505 x 500 it
    // would gain only about 1%, and the page stays upright.
    const Case cases[] = {
        {"A4 on A4 area: shrinks to the narrower side", 595, 842, 559, 806, 559.0 / 595, 0,
         (806 - 842 * 559.0 / 595) / 2, false},
        {"small page grows to fill the height", 300, 600, 559, 806, 806.0 / 600, (559 - 300 * 806.0 / 600) / 2, 0,
         false},
        {"landscape page on landscape area: the height limits", 842, 595, 806, 559, 559.0 / 595,
         (806 - 842 * 559.0 / 595) / 2, 0, false},
        {"landscape page kept upright by the printer: turned", 842, 595, 559, 806, 559.0 / 595,
         (559 - 595 * 559.0 / 595) / 2, (806 - 842 * 559.0 / 595) / 2, true},
        {"square page never turns", 500, 500, 559, 806, 559.0 / 500, 0, (806 - 559) / 2.0, false},
        {"nearly square landscape page stays upright", 505, 500, 559, 806, 559.0 / 505, 0,
         (806 - 500 * 559.0 / 505) / 2, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const auto p = place_page(c.page_w, c.page_h, c.area_w, c.area_h);
        EXPECT_NEAR(p.scale, c.scale, 1e-9);
        EXPECT_NEAR(p.x, c.x, 1e-6);
        EXPECT_NEAR(p.y, c.y, 1e-6);
        EXPECT_EQ(p.quarter_turn, c.turned);
        // Whatever the case, the drawn page stays inside the area.
        const double shown_w = (p.quarter_turn ? c.page_h : c.page_w) * p.scale;
        // A quarter turn swaps the sides: the turned 842 x 595 page is 595 * 559 / 595 = 559 wide,
        // the full area, so the limits below need a little room for rounding.
        const double shown_h = (p.quarter_turn ? c.page_w : c.page_h) * p.scale;
        EXPECT_GE(p.x, -1e-9);
        EXPECT_GE(p.y, -1e-9);
        EXPECT_LE(p.x + shown_w, c.area_w + 1e-6);
        EXPECT_LE(p.y + shown_h, c.area_h + 1e-6);
    }
}

TEST(PrintLayout, DegenerateSizesDrawNothing)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // Each row spoils one value: zero, negative, not a number or infinite.
    const double sizes[][4] = {
        {0, 842, 559, 806}, {595, -1, 559, 806}, {595, 842, 0, 806}, {nan, 842, 559, 806}, {595, 842, 559, inf}};
    for (const auto& s : sizes) {
        const auto p = place_page(s[0], s[1], s[2], s[3]);
        // A NaN scale would fail here too, since NaN equals nothing.
        EXPECT_EQ(p.scale, 0) << s[0] << " " << s[1] << " " << s[2] << " " << s[3];
    }
}

TEST(PrintLayout, SheetOrientationFollowsThePage)
{
    EXPECT_TRUE(wants_landscape(842, 595));
    EXPECT_FALSE(wants_landscape(595, 842));
    EXPECT_FALSE(wants_landscape(600, 600));
    // Wider than high by plain comparison, yet false, because the size is not a valid one.
    EXPECT_FALSE(wants_landscape(0, -5));
}
