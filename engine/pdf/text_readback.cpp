/*
 * Takes a sorted list of a page's characters with their positions, and tells whether the
 * characters of one list are still present in another. A caller takes one list before a change and
 * one after it, with the same areas, and compares them. The comparison searches by binary search,
 * so it depends on the order characters_outside gives its result.
 */
#include "pdf/text_readback.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace engine {

void for_each_text_char(fz_context* ctx, pdf_page* page, int flags, const char* failure,
                        const std::function<void(const fz_stext_char& ch, fz_rect box)>& visit)
{
    fz_stext_page* stext = nullptr;
    guarded(ctx, failure, [&] {
        fz_stext_options options{};
        options.flags = flags;
        stext = fz_new_stext_page_from_page(ctx, &page->super, &options);
    });
    // The visits run after guarded has returned, so visit may throw: the exception crosses no
    // MuPDF frame, and owned frees the text page.
    OwnedStext owned(ctx, stext);
    for (fz_stext_block* block = stext->first_block; block; block = block->next) {
        if (block->type != FZ_STEXT_BLOCK_TEXT) continue;
        for (fz_stext_line* line = block->u.t.first_line; line; line = line->next) {
            for (fz_stext_char* ch = line->first_char; ch; ch = ch->next) {
                // Only the plain space is skipped; a no-break space is visited like a letter.
                if (ch->c != ' ') visit(*ch, fz_rect_from_quad(ch->quad));
            }
        }
    }
}

std::vector<PlacedChar> characters_outside(fz_context* ctx, pdf_page* page, const std::vector<fz_rect>& areas,
                                           bool whole_box)
{
    std::vector<PlacedChar> out;
    const char* failure = "No se pudo leer el texto de la página";
    for_each_text_char(ctx, page, 0, failure, [&](const fz_stext_char& ch, fz_rect box) {
        fz_point c = fz_make_point((box.x0 + box.x1) / 2, (box.y0 + box.y1) / 2);
        bool in_area = std::any_of(areas.begin(), areas.end(), [&](const fz_rect& a) {
            // The area is grown by a point on every side, so a character that comes closer than
            // that counts as inside.
            if (whole_box) return !fz_is_empty_rect(fz_intersect_rect(box, fz_expand_rect(a, 1)));
            return c.x >= a.x0 && c.x <= a.x1 && c.y >= a.y0 && c.y <= a.y1;
        });
        if (!in_area) {
            // The origin is recorded, not the centre used for the area test.
            const int x = static_cast<int>(std::lround(ch.origin.x));
            const int y = static_cast<int>(std::lround(ch.origin.y));
            out.push_back({ch.c, x, y});
        }
    });
    std::sort(out.begin(), out.end());
    return out;
}

bool all_still_there(const std::vector<PlacedChar>& before, const std::vector<PlacedChar>& after)
{
    // Marks characters already matched, so two equal letters at one spot before need two after.
    // Characters that are only in after are ignored.
    std::vector<bool> used(after.size(), false);
    for (const PlacedChar& want : before) {
        // Rounding can turn a tiny shift into a whole point, as 100.49 gives 100 and 100.51 gives
        // 101. For a letter at (100, 200) the search starts at (99, 199) and runs on through x =
        // 101, accepting y from 199 to 201.
        auto it = std::lower_bound(after.begin(), after.end(), PlacedChar{want.c, want.x - 1, want.y - 1});
        bool found = false;
        for (; it != after.end() && it->c == want.c && it->x <= want.x + 1; ++it) {
            size_t i = static_cast<size_t>(it - after.begin());
            if (!used[i] && std::abs(it->y - want.y) <= 1) {
                used[i] = found = true;
                break;
            }
        }
        if (!found) return false;
    }
    return true;
}

}  // namespace engine
