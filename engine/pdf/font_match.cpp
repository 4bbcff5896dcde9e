/*
 * Picks a font id and a bold or italic style for a font known only by its PDF name and flags.
 * Names are folded first so that spelling variants meet the same substring tests, while TeX short
 * codes get a stricter prefix test. closest_font_id takes the first family that matches and
 * consults the flags only when no name does. The two style functions instead accept a yes from
 * either the flags or the name.
 */
#include "pdf/font_match.h"

#include <algorithm>
#include <cctype>
#include <initializer_list>

namespace engine {

namespace {

// Lower case, letters and digits only: "Times New Roman,Bold" → "timesnewromanbold".
std::string folded(const std::string& name)
{
    // The subset prefix must go before folding, which would delete the plus sign that marks it.
    // The unsigned char keeps bytes above 127 valid for isalnum.
    std::string out;
    for (unsigned char c : font_name_without_subset(name)) {
        if (std::isalnum(c)) out += static_cast<char>(std::tolower(c));
    }
    return out;
}

bool contains_any(const std::string& haystack, std::initializer_list<const char*> needles)
{
    // A needle matches anywhere in the name, so the order in which callers test their lists
    // decides names that fit several.
    return std::any_of(needles.begin(), needles.end(),
                       [&](const char* needle) { return haystack.find(needle) != std::string::npos; });
}

// TeX's Computer Modern and Latin Modern fonts are named by short codes: cmr10, cmbx12, cmtt9,
// cmss10, lmroman10. The code after "cm" tells the family.
bool tex_code(const std::string& f, std::initializer_list<const char*> codes)
{
    // The code must start the name and be followed directly by a digit: "cmbx12" matches "bx" but
    // not "b", because "x" follows the "b".
    for (const char* code : codes) {
        std::string prefix = std::string("cm") + code;
        if (f.rfind(prefix, 0) == 0 && f.size() > prefix.size() &&
            std::isdigit(static_cast<unsigned char>(f[prefix.size()])))
            return true;
    }
    return false;
}

}  // namespace

// Something must follow the plus sign: a bare "ABCDEF+" is returned unchanged.
std::string font_name_without_subset(const std::string& name)
{
    // A subset prefix is exactly six upper-case letters and a plus sign.
    if (name.size() > 7 && name[6] == '+' &&
        std::all_of(name.begin(), name.begin() + 6, [](unsigned char c) { return c >= 'A' && c <= 'Z'; })) {
        return name.substr(7);
    }
    return name;
}

std::string closest_font_id(const std::string& pdf_font_name, const FontTraits& traits)
{
    const std::string f = folded(pdf_font_name);
    if (contains_any(f, {"calibri", "carlito"})) return "calibri";
    if (contains_any(f, {"georgia", "gelasio"})) return "georgia";
    if (contains_any(f, {"segoe", "selawik"})) return "segoe";
    if (contains_any(f, {"verdana"})) return "verdana";
    if (contains_any(f, {"tahoma"})) return "tahoma";
    // Tested before sans and serif, so "DejaVu Sans Mono", which contains both "sans" and "mono",
    // becomes mono.
    if (contains_any(f, {"courier", "mono", "consola", "menlo", "monaco", "lucidaconsole", "inconsolata", "sourcecode",
                         "firacode", "andale", "lmtypewriter", "nimbusmon", "cousine"}) ||
        tex_code(f, {"tt", "itt", "sltt", "tex"})) {
        return "mono";
    }
    // Must precede the serif list: "MS Sans Serif" folds to "mssansserif", which also contains
    // "serif".
    if (contains_any(f, {"sans",   "arial",    "helvetica", "arimo",   "roboto",    "lato",    "futura",
                         "gill",   "frutiger", "myriad",    "univers", "trebuchet", "candara", "corbel",
                         "gothic", "franklin", "avenir",    "ubuntu",  "nimbussan", "swiss"}) ||
        tex_code(f, {"ss", "ssbx", "ssi", "ssdc"})) {
        return "sans";
    }
    // "LMRoman10" arrives here through "roman", and "CMR10" through the code "r".
    if (contains_any(
            f, {"times",        "serif",     "roman",     "garamond", "palatino", "bookman", "cambria", "caladea",
                "baskerville",  "century",   "minion",    "utopia",   "charter",  "bodoni",  "didot",   "constantia",
                "tinos",        "libertine", "sabon",     "plantin",  "perpetua", "goudy",   "antiqua", "mincho",
                "song",         "ming",      "nimbusrom", "cochin",   "hoefler",  "bembo",   "cardo",   "crimson",
                "merriweather", "scala",     "stix",      "termes",   "pagella"}) ||
        tex_code(f, {"r", "bx", "b", "ti", "sl", "mi", "csc", "bxsl", "bxti", "u", "dunh", "fib", "ff"})) {
        return "serif";
    }
    // For unrecognised names fixed pitch outranks serif, so a font with both flags becomes mono.
    if (traits.monospaced) return "mono";
    if (traits.serif) return "serif";
    return "sans";
}

bool font_is_bold(const std::string& pdf_font_name, const FontTraits& traits)
{
    const std::string f = folded(pdf_font_name);
    // TeX names carry weight only in the code: "cmbx12" is bold though no word in it says so.
    return traits.bold || contains_any(f, {"bold", "black", "heavy", "demi", "semibold", "extrabold"}) ||
           tex_code(f, {"bx", "b", "ssbx", "bxsl", "bxti"});
}

bool font_is_italic(const std::string& pdf_font_name, const FontTraits& traits)
{
    const std::string f = folded(pdf_font_name);
    // Independent of the bold test: "Arial-BoldItalicMT" passes both, as does a code such as
    // "bxti".
    return traits.italic || contains_any(f, {"italic", "oblique", "kursiv", "slanted"}) ||
           tex_code(f, {"ti", "sl", "mi", "bxsl", "bxti", "ssi", "itt"});
}

}  // namespace engine
