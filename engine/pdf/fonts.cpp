/*
 * Turns a font id and style, or a single character, into a font file on disk by asking fontconfig.
 * An id is first mapped to a family name through a fixed table, then matched, checked and cached;
 * a character is matched by coverage and is not cached. Both paths share the same matching step
 * and the same conversion of the match into a FontFace. Fontconfig answers with its nearest font
 * even when the request cannot be met, so both paths check the match before trusting it.
 */
#include "pdf/fonts.h"

#include <fontconfig/fontconfig.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <tuple>

#include "request/error.h"

namespace engine {

namespace {

struct FontIdEntry {
    const char* id;
    const char* family;
};

// The first entry doubles as the default for unknown ids, so "sans" has to stay first. Two ids may
// share a family, as "calibri" and "segoe" do.
constexpr FontIdEntry kFontIds[] = {
    {"sans", "Liberation Sans"},         {"serif", "Liberation Serif"}, {"calibri", "Carlito"},
    {"georgia", "DejaVu Serif"},         {"segoe", "Carlito"},          {"verdana", "DejaVu Sans"},
    {"tahoma", "DejaVu Sans Condensed"}, {"mono", "Liberation Mono"},
};

struct PatternDrop {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using OwnedPattern = std::unique_ptr<FcPattern, PatternDrop>;

std::string lower(std::string text)
{
    // std::tolower is undefined for negative values, hence the unsigned char parameter for bytes
    // above 127.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// Loads the configuration and font list on the first call and keeps them for the life of the
// process. A failed load is remembered too: later calls throw again without retrying.
FcConfig* config()
{
    static FcConfig* loaded = FcInitLoadConfigAndFonts();
    if (!loaded) throw EngineError(ErrorCode::internal, "No se pudo leer la configuración de fuentes del sistema.");
    return loaded;
}

// Whether any of the family names of `match` is `family` (fontconfig lists several, e.g.
// "DejaVu Sans" and "DejaVu Sans Condensed" for the condensed cut).
bool has_family(FcPattern* match, const std::string& family)
{
    FcChar8* value = nullptr;
    // The index walks the family names until fontconfig reports no more. Whole names are compared
    // without regard to case, so "DejaVu Sans" does not pass for "DejaVu Sans Condensed".
    for (int i = 0; FcPatternGetString(match, FC_FAMILY, i, &value) == FcResultMatch; ++i) {
        if (lower(reinterpret_cast<const char*>(value)) == lower(family)) return true;
    }
    return false;
}

// Copies what is needed out of `match`, whose strings die with it. Only the file is required; a
// missing index, weight or slant leaves the default set beforehand.
FontFace face_from_match(FcPattern* match, const std::string& font_id)
{
    FontFace face;
    face.font_id = font_id;
    FcChar8* value = nullptr;
    if (FcPatternGetString(match, FC_FILE, 0, &value) != FcResultMatch) {
        throw EngineError(ErrorCode::internal, "No se encontró el archivo de la fuente " + font_id + ".");
    }
    face.file = reinterpret_cast<const char*>(value);
    if (FcPatternGetString(match, FC_FAMILY, 0, &value) == FcResultMatch) {
        face.family = reinterpret_cast<const char*>(value);
    }
    FcPatternGetInteger(match, FC_INDEX, 0, &face.index);
    int weight = FC_WEIGHT_REGULAR;
    int slant = FC_SLANT_ROMAN;
    FcPatternGetInteger(match, FC_WEIGHT, 0, &weight);
    FcPatternGetInteger(match, FC_SLANT, 0, &slant);
    // The flags describe the face found, not the one asked for: demibold and heavier count as
    // bold, and oblique counts as italic.
    face.bold = weight >= FC_WEIGHT_DEMIBOLD;
    face.italic = slant != FC_SLANT_ROMAN;
    return face;
}

// Asks fontconfig for the best face of `pattern` (consumed) in the style.
OwnedPattern best_match(OwnedPattern pattern, bool bold, bool italic)
{
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcPatternAddBool(pattern.get(), FC_SCALABLE, FcTrue);
    // Fontconfig needs both substitutions, in this order, before a match: first the configured
    // rules, then defaults for whatever is still unset.
    FcConfigSubstitute(config(), pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    return OwnedPattern(FcFontMatch(config(), pattern.get(), &result));
}

}  // namespace

std::string family_for_font_id(const std::string& font_id)
{
    for (const FontIdEntry& entry : kFontIds) {
        if (font_id == entry.id) return entry.family;
    }
    return kFontIds[0].family;
}

// The cache key is the id as given, so an unknown id gets its own entry holding the "sans" face.
// Failures throw before the insertion and are looked up afresh next time.
FontFace resolve_font(const std::string& font_id, bool bold, bool italic)
{
    static std::map<std::tuple<std::string, bool, bool>, FontFace> cache;
    auto key = std::make_tuple(font_id, bold, italic);
    if (auto it = cache.find(key); it != cache.end()) return it->second;

    const std::string family = family_for_font_id(font_id);
    OwnedPattern pattern(FcPatternCreate());
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
    OwnedPattern match = best_match(std::move(pattern), bold, italic);
    if (!match || !has_family(match.get(), family)) {
        throw EngineError(ErrorCode::internal, "La fuente «" + family + "» no está instalada en el sistema.");
    }
    bool known =
        std::any_of(std::begin(kFontIds), std::end(kFontIds), [&](const FontIdEntry& e) { return font_id == e.id; });
    FontFace face = face_from_match(match.get(), known ? font_id : "sans");
    face.family = family;  // the asked name among the face's names ("DejaVu Sans Condensed")
    cache.emplace(key, face);
    return face;
}

std::optional<FontFace> fallback_font_for(char32_t code_point, bool bold, bool italic)
{
    OwnedPattern pattern(FcPatternCreate());
    FcCharSet* wanted = FcCharSetCreate();
    FcCharSetAddChar(wanted, static_cast<FcChar32>(code_point));
    FcPatternAddCharSet(pattern.get(), FC_CHARSET, wanted);
    // The pattern keeps its own hold on the set, so ours can be released.
    FcCharSetDestroy(wanted);
    // DejaVu Sans covers the most scripts of the installed families: ask for it first.
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>("DejaVu Sans"));
    OwnedPattern match = best_match(std::move(pattern), bold, italic);
    if (!match) return std::nullopt;
    FcCharSet* charset = nullptr;
    // The match is only the nearest font and may still lack the character, so its coverage is
    // checked. The set read here belongs to the match and is not freed.
    if (FcPatternGetCharSet(match.get(), FC_CHARSET, 0, &charset) != FcResultMatch ||
        !FcCharSetHasChar(charset, static_cast<FcChar32>(code_point))) {
        return std::nullopt;
    }
    return face_from_match(match.get(), "fallback");
}

}  // namespace engine
