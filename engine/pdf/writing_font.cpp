/*
 * Centres the font's ascent and descent in a line box of height `size`, replacing implausible
 * metrics with 0.8 and 0.2.
 */
#include "pdf/writing_font.h"

namespace engine {

float baseline_offset(const WritingFont& font, float size)
{
    float ascent = font.ascender();
    float descent = font.descender();
    if (ascent <= 0 || ascent > 2) ascent = 0.8f;
    if (descent < 0 || descent > 1) descent = 0.2f;
    // Ascent 0.9 and descent 0.3 at size 10 overfill the box by 0.2 em, so the baseline lands at
    // 8.
    return size * ((1 - (ascent + descent)) / 2 + ascent);
}

}  // namespace engine
