/*
 * Stores the print dialog's settings and page setup as two groups of one key file, and reads them
 * back. Loading passes the file's text to parse_print_setup, which removes unusable values before
 * the dialog gets them; saving writes what format_print_setup makes, without such checks.
 * PrintSetup owns one reference to each object it holds, and either may be null.
 */
#include "print_settings_file.hpp"

#include "config_file.hpp"

#include <cstdlib>
#include <cstring>
#include <utility>

namespace zavro::host {
namespace {

constexpr const char* kSettingsGroup = "Print Settings";
constexpr const char* kPageSetupGroup = "Page Setup";
constexpr int kMaxCopies = 999;  // the dialog's own upper bound

// A whole decimal number within [low, high]; false for anything else.
bool whole_number_in(const char* text, long low, long high)
{
    // Empty text needs its own test: strtol would convert nothing, stop at the terminator and pass
    // as 0.
    if (!text || !*text) return false;
    char* end = nullptr;
    long value = std::strtol(text, &end, 10);
    // The end test refuses trailing text such as "3x". A number too large for long is clamped to
    // its limit, which lies above the bounds used here.
    return *end == '\0' && value >= low && value <= high;
}

bool real_number_in(const char* text, double low, double high)
{
    if (!text || !*text) return false;
    char* end = nullptr;
    // Reads a dot as the decimal sign in any locale, unlike strtod. A NaN fails both comparisons
    // below.
    double value = g_ascii_strtod(text, &end);
    return *end == '\0' && value >= low && value <= high;
}

// "0-2,4" style ranges as GTK stores them (first page 0), each one ordered.
bool page_ranges_text(const char* text)
{
    if (!text || !*text) return false;
    gchar** parts = g_strsplit(text, ",", -1);
    bool ok = parts[0] != nullptr;
    for (gchar** part = parts; ok && *part; ++part) {
        // Three pieces are enough for the count test to refuse "1-2-3". An empty part, as in
        // "0,,2", splits into no pieces and is refused too, while "-5" fails on its empty first
        // piece.
        gchar** ends = g_strsplit(*part, "-", 3);
        const guint count = g_strv_length(ends);
        ok = count >= 1 && count <= 2 && whole_number_in(ends[0], 0, 1 << 20) &&
             (count == 1 || (whole_number_in(ends[1], 0, 1 << 20) && std::atol(ends[1]) >= std::atol(ends[0])));
        g_strfreev(ends);
    }
    g_strfreev(parts);
    return ok;
}

bool one_of(const char* text, std::initializer_list<const char*> values)
{
    if (!text) return false;
    for (const char* v : values)
        if (std::strcmp(text, v) == 0) return true;
    return false;
}

// Drops each value a dialog would misread (zero copies, a scale of -5, ranges
// that are not ranges); the dialog keeps its default for those.
void drop_unusable_values(GtkPrintSettings* settings)
{
    // A settings key and the test its stored text must pass. The tests capture nothing, so plain
    // function pointers can hold them.
    struct Check {
        const char* key;
        bool (*usable)(const char*);
    };
    static const Check kChecks[] = {
        {GTK_PRINT_SETTINGS_N_COPIES, [](const char* v) { return whole_number_in(v, 1, kMaxCopies); }},
        {GTK_PRINT_SETTINGS_SCALE, [](const char* v) { return real_number_in(v, 1, 1000); }},
        {GTK_PRINT_SETTINGS_NUMBER_UP,
         [](const char* v) {
             return one_of(v, {"1", "2", "4", "6", "9", "16"});
         }},
        {GTK_PRINT_SETTINGS_PRINT_PAGES,
         [](const char* v) {
             return one_of(v, {"all", "current", "ranges"});
         }},
        {GTK_PRINT_SETTINGS_PAGE_RANGES, page_ranges_text},
        {GTK_PRINT_SETTINGS_PAGE_SET,
         [](const char* v) {
             return one_of(v, {"all", "even", "odd"});
         }},
    };
    for (const Check& check : kChecks) {
        const char* value = gtk_print_settings_get(settings, check.key);
        // An absent key is left absent, and one bad value does not cost the others.
        if (value && !check.usable(value)) gtk_print_settings_unset(settings, check.key);
    }
    // Ranges only mean something when ranges are what is printed.
    const char* pages = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_PRINT_PAGES);
    // Must follow the loop, which may just have removed the ranges: with "ranges" and "5-2"
    // stored, both keys go.
    if (pages && std::strcmp(pages, "ranges") == 0 && !gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_PAGE_RANGES))
        gtk_print_settings_unset(settings, GTK_PRINT_SETTINGS_PRINT_PAGES);
}

// A page setup whose paper has no usable size would give the dialog a sheet of nothing.
bool usable_page_setup(GtkPageSetup* setup)
{
    const double width = gtk_page_setup_get_paper_width(setup, GTK_UNIT_POINTS);
    const double height = gtk_page_setup_get_paper_height(setup, GTK_UNIT_POINTS);
    // In points, at 72 to the inch, each side must lie between half an inch and 200 inches.
    return width >= 36 && height >= 36 && width <= 14400 && height <= 14400;
}

}  // namespace

// The source is left with null pointers, so its destructor does not release the references taken
// over here.
PrintSetup::PrintSetup(PrintSetup&& other) noexcept
    : settings(std::exchange(other.settings, nullptr)), page_setup(std::exchange(other.page_setup, nullptr))
{
}

PrintSetup& PrintSetup::operator=(PrintSetup&& other) noexcept
{
    if (this != &other) {
        // Takes the references held so far and releases them at the end of the block, once the new
        // ones are in place. Without the self-assignment test, this would empty the object and
        // lose both.
        PrintSetup old(std::move(*this));
        settings = std::exchange(other.settings, nullptr);
        page_setup = std::exchange(other.page_setup, nullptr);
    }
    return *this;
}

PrintSetup::~PrintSetup()
{
    if (settings) g_object_unref(settings);
    if (page_setup) g_object_unref(page_setup);
}

std::string print_settings_path() { return config_file_path("print.ini"); }

PrintSetup parse_print_setup(const std::string& text)
{
    PrintSetup setup;
    GKeyFile* file = g_key_file_new();
    if (g_key_file_load_from_data(file, text.data(), text.size(), G_KEY_FILE_NONE, nullptr)) {
        // The groups are read independently: a missing or unreadable one gives null and leaves the
        // other usable.
        setup.settings = gtk_print_settings_new_from_key_file(file, kSettingsGroup, nullptr);
        if (setup.settings) drop_unusable_values(setup.settings);
        setup.page_setup = gtk_page_setup_new_from_key_file(file, kPageSetupGroup, nullptr);
        if (setup.page_setup && !usable_page_setup(setup.page_setup)) {
            g_object_unref(setup.page_setup);
            // Cleared after the release, or the destructor would release it a second time.
            setup.page_setup = nullptr;
        }
    }
    g_key_file_free(file);
    return setup;
}

// A null argument leaves its group out of the text, so parsing that text gives null for it again.
std::string format_print_setup(GtkPrintSettings* settings, GtkPageSetup* page_setup)
{
    GKeyFile* file = g_key_file_new();
    if (settings) gtk_print_settings_to_key_file(settings, file, kSettingsGroup);
    if (page_setup) gtk_page_setup_to_key_file(page_setup, file, kPageSetupGroup);
    gsize length = 0;
    gchar* data = g_key_file_to_data(file, &length, nullptr);
    // Copies the bytes by length before GLib's buffer is freed.
    std::string text(data, length);
    g_free(data);
    g_key_file_free(file);
    return text;
}

PrintSetup load_print_setup(const std::string& path) { return parse_print_setup(read_config_file(path)); }

bool save_print_setup(const std::string& path, GtkPrintSettings* settings, GtkPageSetup* page_setup)
{
    return write_config_file(path, format_print_setup(settings, page_setup));
}

}  // namespace zavro::host
