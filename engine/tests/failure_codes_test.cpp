// The codes the PDF layer gives its failures, called in-process: MuPDF errors through `guarded`,
// and the engine's own checks on colours, images, files and page lists. The Spanish text is
// checked too, since a code must never replace the words the user reads.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pdf/color.h"
#include "pdf/document.h"
#include "pdf/image_io.h"
#include "pdf/mupdf.h"
#include "pdf/page_order.h"
#include "request/error.h"
#include "tests/test_support.h"

using namespace engine_test;
using engine::ErrorCode;

namespace {

// Runs the call and hands back its failure as a value, so the loop in the test can compare code
// and text side by side. Only EngineError is caught: an exception of another type leaves this
// function and fails the test through gtest, so it is not mistaken for a coded failure.
std::optional<std::pair<ErrorCode, std::string>> failure_of(const std::function<void()>& call)
{
    try {
        call();
    } catch (const engine::EngineError& error) {
        // The text is copied into a string because what() points into the exception, which is gone
        // once the handler ends.
        return std::make_pair(error.code(), std::string(error.what()));
    }
    // An empty result means the call returned normally, which the test treats as a failed case.
    return std::nullopt;
}

}  // namespace

TEST(CoreFailureCodes, EachFailureOfThePdfLayerCarriesItsCodeAndItsSpanishText)
{
    TempDir dir;
    engine::Context ctx;
    engine::Document doc(ctx, make_numbered_pdf(dir.file("two.pdf"), 2));
    // The eight signature bytes are those of a real PNG, so the data is taken for a picture and
    // breaks only on its contents. That is why this case expects the damaged image message and not
    // the one for a format that is not admitted.
    const std::string bad_png = std::string("\x89PNG\r\n\x1a\n", 8) + "not really a picture";
    const std::string gif = "GIF89a\x01\x00\x01\x00";
    float rgb[3];

    // One row of the table: a call that must fail, the code it must carry and how its text must
    // begin. The name appears only in the assertion messages.
    struct Case {
        const char* name;
        std::function<void()> call;
        ErrorCode code;
        std::string message;
    };
    // Gives a view into the string and not a copy, so the string must outlive the call and its
    // size has to be passed separately.
    const auto bytes = [](const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); };
    // The lambdas capture the locals above by reference, so they may only run while this test body
    // is active. In the MuPDF rows the expected text is the step given to guarded, a colon and the
    // Spanish cause. Without a code of its own a generic error counts as damaged, while running
    // out of memory keeps its own code.
    const std::vector<Case> cases = {
        // MuPDF's English causes reach the user in Spanish, whatever the step; one that names
        // nothing known reads as damage.
        {"MuPDF error while reading",
         [&] {
             engine::guarded(ctx, "No se pudo leer", [&] { fz_throw(ctx, FZ_ERROR_GENERIC, "cycle in page tree"); });
         },
         ErrorCode::damaged, "No se pudo leer: el árbol de páginas tiene un ciclo"},
        {"MuPDF error with its own code",
         [&] {
             engine::guarded(ctx, ErrorCode::internal, "No se pudo preparar",
                             [&] { fz_throw(ctx, FZ_ERROR_GENERIC, "image width is zero (or less)"); });
         },
         ErrorCode::internal, "No se pudo preparar: una imagen tiene tamaño cero"},
        {"MuPDF object of the wrong kind",
         [&] {
             engine::guarded(ctx, "No se pudo leer", [&] { fz_throw(ctx, FZ_ERROR_GENERIC, "not a dict (null)"); });
         },
         ErrorCode::damaged, "No se pudo leer: un objeto del archivo no tiene la forma esperada"},
        {"MuPDF cause not known",
         [&] { engine::guarded(ctx, "No se pudo leer", [&] { fz_throw(ctx, FZ_ERROR_GENERIC, "quux frobnicated"); }); },
         ErrorCode::damaged, "No se pudo leer: el archivo está dañado"},
        {"MuPDF out of memory",
         [&] { engine::guarded(ctx, "No se pudo leer", [&] { fz_throw(ctx, FZ_ERROR_MEMORY, "malloc failed"); }); },
         ErrorCode::out_of_memory, "No se pudo leer: memoria insuficiente"},
        {"malformed colour", [&] { engine::parse_color("rojo", rgb, "color"); }, ErrorCode::invalid_request,
         "El dato «color» de la solicitud al motor PDF no es un color válido."},
        {"damaged image", [&] { engine::load_image_bytes(ctx, bytes(bad_png), bad_png.size(), "foto.png"); },
         ErrorCode::invalid_argument, "La imagen foto.png está dañada o no se puede leer."},
        {"image format not read", [&] { engine::load_image_bytes(ctx, bytes(gif), gif.size(), "anim.gif"); },
         ErrorCode::unsupported, "La imagen anim.gif no tiene un formato admitido (se admiten PNG, JPEG, WebP y BMP)."},
        {"empty data URL", [&] { engine::load_image_data_url(ctx, "data:image/png;base64,"); },
         ErrorCode::invalid_argument, "La imagen recibida está dañada o no se puede leer."},
        {"file in a missing folder",
         [&] {
             // The folder is never created, so the write has to fail. The message names out.png
             // alone, not the whole path.
             engine::write_file_atomically(dir.file("no-such-folder/out.png"), {1, 2, 3});
         },
         ErrorCode::io_error, "No se pudo escribir el archivo out.png: la carpeta ya no existe"},
        {"no page chosen", [&] { engine::selected_page_indices(doc, {}); }, ErrorCode::invalid_argument,
         "No se indicó ninguna página."},
    };
    for (const Case& c : cases) {
        const auto failure = failure_of(c.call);
        // This must be ASSERT, since the next lines dereference the optional. It also ends the
        // test, so later rows do not run after a call that failed to fail.
        ASSERT_TRUE(failure.has_value()) << c.name << ": no failure";
        // The codes are compared by name so that a mismatch prints readable words.
        EXPECT_EQ(engine::error_code_name(failure->first), std::string(engine::error_code_name(c.code))) << c.name;
        // Searching with rfind from position 0 accepts a match only at the very start, so the text
        // must begin with the expected message and may go on after it.
        EXPECT_EQ(failure->second.rfind(c.message, 0), 0u) << c.name << ": " << failure->second;
    }
}
