/*
 * Converts between page fractions, displayed coordinates and PDF user space. The constructor reads
 * the page's bounds, matrix and rotation once, and the conversions use those stored values, so a
 * frame made before a change to the page's geometry is stale.
 */
#include "pdf/geometry.h"

#include <algorithm>

namespace engine {

PageFrame::PageFrame(fz_context* ctx, pdf_page* page)
{
    fz_rect mediabox = fz_empty_rect;
    fz_matrix ctm = fz_identity;
    fz_rect bounds = fz_empty_rect;
    int rotation = 0;
    guarded(ctx, "No se pudo leer la geometría de la página", [&] {
        pdf_page_transform(ctx, page, &mediabox, &ctm);
        bounds = pdf_bound_page(ctx, page);
        rotation = pdf_to_int(ctx, pdf_dict_get_inheritable(ctx, page->obj, PDF_NAME(Rotate)));
    });
    bounds_ = bounds;
    ctm_ = ctm;
    inverse_ = fz_invert_matrix(ctm);
    // Brings negative and large angles into 0..359, then rounds down to a quarter turn: -90 gives
    // 270, 450 gives 90 and 100 gives 90.
    rotation_ = ((rotation % 360) + 360) % 360;
    rotation_ -= rotation_ % 90;
}

fz_point PageFrame::displayed(double fx, double fy) const
{
    return fz_make_point(static_cast<float>(bounds_.x0 + fx * width()), static_cast<float>(bounds_.y0 + fy * height()));
}

fz_point PageFrame::user(double fx, double fy) const { return fz_transform_point(displayed(fx, fy), inverse_); }

fz_rect PageFrame::displayed_box(double fx0, double fy0, double fx1, double fy1) const
{
    fz_point a = displayed(std::min(fx0, fx1), std::min(fy0, fy1));
    fz_point b = displayed(std::max(fx0, fx1), std::max(fy0, fy1));
    return fz_make_rect(a.x, a.y, b.x, b.y);
}

fz_rect PageFrame::user_box(double fx0, double fy0, double fx1, double fy1) const
{
    // Transforming a rectangle yields its bounding box, so the corners stay ordered although the
    // matrix may flip or turn the axes.
    return fz_transform_rect(displayed_box(fx0, fy0, fx1, fy1), inverse_);
}

fz_point PageFrame::fractions(fz_point p) const
{
    // A page without extent divides by 1 instead of 0.
    float w = width() > 0 ? width() : 1;
    float h = height() > 0 ? height() : 1;
    return fz_make_point((p.x - bounds_.x0) / w, (p.y - bounds_.y0) / h);
}

fz_rect PageFrame::fractions(fz_rect r) const
{
    fz_point a = fractions(fz_make_point(r.x0, r.y0));
    fz_point b = fractions(fz_make_point(r.x1, r.y1));
    return fz_make_rect(a.x, a.y, b.x, b.y);
}

fz_rect moved_inside(fz_rect box, fz_rect bounds)
{
    // Capping the size first keeps the clamp's upper limit from falling below its lower one. With
    // bounds 0..100, a box at 90..120 moves to 70..100.
    float w = std::min(box.x1 - box.x0, bounds.x1 - bounds.x0);
    float h = std::min(box.y1 - box.y0, bounds.y1 - bounds.y0);
    float x0 = std::clamp(box.x0, bounds.x0, bounds.x1 - w);
    float y0 = std::clamp(box.y0, bounds.y0, bounds.y1 - h);
    return fz_make_rect(x0, y0, x0 + w, y0 + h);
}

}  // namespace engine
