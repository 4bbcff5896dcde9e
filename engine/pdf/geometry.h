#pragma once
// Page fractions ↔ displayed coordinates ↔ PDF user space, through the page's own rotation and
// crop box. Fractions run 0..1 left→right and top→bottom of the page as displayed.
//   displayed point d = (b.x0 + fx·(b.x1−b.x0), b.y0 + fy·(b.y1−b.y0)), b = pdf_bound_page
//   user point      u = d × inverse(ctm), ctm from pdf_page_transform
// Annotation calls take displayed coordinates; content streams need user space.
#include "pdf/mupdf.h"

namespace engine {

class PageFrame {
public:
    PageFrame(fz_context* ctx, pdf_page* page);

    fz_rect bounds() const { return bounds_; }  // the page as displayed
    float width() const { return bounds_.x1 - bounds_.x0; }
    float height() const { return bounds_.y1 - bounds_.y0; }
    fz_matrix page_ctm() const { return ctm_; }         // user space → displayed
    fz_matrix inverse_ctm() const { return inverse_; }  // displayed → user space
    int rotation() const { return rotation_; }          // the page's /Rotate, normalised to 0/90/180/270

    fz_point displayed(double fx, double fy) const;
    fz_point user(double fx, double fy) const;
    // The rectangle between two corners given in any order.
    fz_rect displayed_box(double fx0, double fy0, double fx1, double fy1) const;
    fz_rect user_box(double fx0, double fy0, double fx1, double fy1) const;

    // Displayed coordinates back to fractions.
    fz_point fractions(fz_point displayed_point) const;
    fz_rect fractions(fz_rect displayed_rect) const;

private:
    fz_rect bounds_;
    fz_matrix ctm_;
    fz_matrix inverse_;
    int rotation_;
};

// `box` moved (not resized, unless larger than `bounds`) so that it lies inside `bounds`.
fz_rect moved_inside(fz_rect box, fz_rect bounds);

}  // namespace engine
