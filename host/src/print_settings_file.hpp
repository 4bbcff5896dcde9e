#pragma once
// The last print settings (printer, copies, pages, output file, paper), kept per
// user in $XDG_CONFIG_HOME/com.zavro.pdf/print.ini as GTK writes them, so the
// print dialog opens where the user left it. A file that cannot be read, or a
// value no dialog could show, is ignored: the dialog then starts from its own
// defaults for that value.

#include <gtk/gtk.h>

#include <string>

namespace zavro::host {

struct PrintSetup {
    GtkPrintSettings* settings = nullptr;  // owned; null when none was kept
    GtkPageSetup* page_setup = nullptr;    // owned; null when none was kept

    PrintSetup() = default;
    PrintSetup(const PrintSetup&) = delete;
    PrintSetup& operator=(const PrintSetup&) = delete;
    PrintSetup(PrintSetup&& other) noexcept;
    PrintSetup& operator=(PrintSetup&& other) noexcept;
    ~PrintSetup();
};

// The file for this user (under g_get_user_config_dir()).
std::string print_settings_path();

// The settings in the file's text: each part that is missing or broken is null,
// and values out of their range are dropped one by one.
PrintSetup parse_print_setup(const std::string& text);
std::string format_print_setup(GtkPrintSettings* settings, GtkPageSetup* page_setup);

// Reads the file; an empty setup when there is none or it cannot be read.
PrintSetup load_print_setup(const std::string& path);

// Writes the file atomically, creating its folder; false when it could not be written.
bool save_print_setup(const std::string& path, GtkPrintSettings* settings, GtkPageSetup* page_setup);

}  // namespace zavro::host
