#pragma once
// What a visible signature shows in its box: the saved handwritten signature when there is one,
// and the lines "Firmado digitalmente por {nombre}", the date, the reason and the place, set in
// Helvetica (a standard font every reader has, so nothing is embedded) at the largest size that
// fits.
#include <string>
#include <vector>

#include "pdf/mupdf.h"

namespace engine {

// The text lines of the appearance; empty ones are left out.
std::vector<std::string> signature_lines(const std::string& signer, const std::string& date, const std::string& reason,
                                         const std::string& location);

// Gives `widget` (a signature widget on a page turned by `rotation` degrees) its normal
// appearance: `handwritten` (may be null) on the left, the lines beside it or alone. Throws
// EngineError.
void set_signature_appearance(fz_context* ctx, pdf_annot* widget, const std::vector<std::string>& lines,
                              fz_image* handwritten, int rotation);

// An empty appearance, for an invisible signature: nothing is drawn, and no reader makes one.
// Throws EngineError.
void set_empty_appearance(fz_context* ctx, pdf_annot* widget);

}  // namespace engine
