/*
 * Turns a colour string from a request into three floats from 0 to 1, or refuses it with an
 * invalid_request error.
 */
#include "pdf/color.h"

#include "request/error.h"

namespace engine {

// On failure `rgb` may be partly written: "#12zz00" sets rgb[0] before the throw.
void parse_color(const std::string& text, float rgb[3], const std::string& key)
{
    auto hex = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    // Exactly seven characters keep the loop's indices, 1 to 6, in range.
    bool ok = text.size() == 7 && text[0] == '#';
    for (int i = 0; ok && i < 3; ++i) {
        int hi = hex(text[1 + 2 * i]);
        int lo = hex(text[2 + 2 * i]);
        if (hi < 0 || lo < 0) {
            ok = false;
        } else {
            // "80" gives 8 * 16 + 0 = 128, stored as about 0.502.
            rgb[i] = static_cast<float>(hi * 16 + lo) / 255.0f;
        }
    }
    if (!ok)
        throw EngineError(ErrorCode::invalid_request,
                          "El dato «" + key + "» de la solicitud al motor PDF no es un color válido.");
}

}  // namespace engine
