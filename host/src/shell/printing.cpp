#include "printing.hpp"

#include "../print_layout.hpp"
#include "../print_plan.hpp"
#include "../print_settings_file.hpp"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <glib/gstdio.h>
#include <gtk/gtkunixprint.h>
#include <poppler.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zavro::host {
namespace {

constexpr const char* kDialogTitle = "Imprimir";
constexpr gint64 kProgressInterval = 150 * 1000;  // µs

// The pages' drawing, done on a worker thread into the job's surface (or the
// preview's file). The worker alone touches the document and the surface until
// it says it is done; the main thread only reads the counters and may raise
// `cancel`.
struct Drawing {
    PopplerDocument* document = nullptr;
    cairo_surface_t* surface = nullptr;  // a reference of its own
    std::vector<std::vector<int>> sheets;
    int total = 0;  // page drawings in `sheets`
    Paper paper;
    bool upright_landscape = false;  // the page setup's own orientation, for several pages per sheet
    bool turn_for_printer = false;
    SurfaceKind kind = SurfaceKind::Other;
    double scale = 1;
    int pages_per_sheet = 1;
    SheetOrder order = SheetOrder::LeftToRightTopToBottom;

    std::atomic<bool> cancel{false};
    std::atomic<int> drawn{0};
    std::optional<Outcome> failure;  // written by the worker, read once it is done

    ~Drawing()
    {
        if (document) g_object_unref(document);
        if (surface) cairo_surface_destroy(surface);
    }
};

enum class Stage { Dialog, Drawing, Sending, Finished };

struct PrintRun {
    MainWindow* main = nullptr;
    Reply done;
    std::string settings_path;
    std::string job_name;
    PopplerDocument* document = nullptr;  // until the drawing takes it
    Stage stage = Stage::Dialog;
    GtkPrintJob* job = nullptr;  // printing
    std::string preview_file;    // or drawing a preview into this file
    GtkPrintSettings* preview_settings = nullptr;
    GtkPageSetup* preview_page_setup = nullptr;
    GtkPageSetup* kept_page_setup = nullptr;  // the paper print.ini had
    std::shared_ptr<Drawing> drawing;
    GThread* worker = nullptr;
    // The file "Print to File" writes, when it did not exist before the job.
    std::string new_output;

    ~PrintRun()
    {
        if (document) g_object_unref(document);
        if (job) g_object_unref(job);
        if (preview_settings) g_object_unref(preview_settings);
        if (preview_page_setup) g_object_unref(preview_page_setup);
        if (kept_page_setup) g_object_unref(kept_page_setup);
    }
};

// The print under way; main thread only.
PrintRun* running = nullptr;

void send_progress(MainWindow* main, int done, int total)
{
    if (main->web_process_gone) return;
    nlohmann::json detail = {{"done", done}, {"total", total}};
    const std::string script =
        "window.dispatchEvent(new CustomEvent('zavro-print-progress',{detail:" + detail.dump() + "}));";
    webkit_web_view_evaluate_javascript(main->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

Outcome open_failure(const GError* error, bool had_password)
{
    if (error && error->domain == POPPLER_ERROR && error->code == POPPLER_ERROR_ENCRYPTED) {
        return had_password ? Outcome::failure(ErrorCode::WrongPassword, "Contraseña incorrecta.")
                            : Outcome::failure(ErrorCode::PasswordRequired, "El PDF está protegido con contraseña.");
    }
    return Outcome::failure(ErrorCode::Damaged, std::string("No se pudo leer el documento para imprimirlo: ") +
                                                    (error ? error->message : "formato no reconocido") + ".");
}

Outcome job_failure(const char* reason)
{
    return Outcome::failure(ErrorCode::IoError, std::string("No se pudo imprimir el documento: ") +
                                                    (reason ? reason : "la impresora no respondió") + ".");
}

Outcome page_failure(int page_nr, const char* reason = nullptr)
{
    std::string text = "No se pudo dibujar la página " + std::to_string(page_nr + 1) + " para imprimirla";
    // A page poppler cannot give is the document's fault; a drawing that fails, the output's.
    return reason ? Outcome::failure(ErrorCode::IoError, text + ": " + reason + ".")
                  : Outcome::failure(ErrorCode::Damaged, text + ".");
}

// "Print to File" writes its file only while the job is sent: a job stopped
// then leaves a part of it, which goes. Before that nothing of it is on disk,
// and a file of that name would not be the job's.
void remove_unfinished_output(PrintRun* run)
{
    if (run->stage == Stage::Sending && !run->new_output.empty()) g_unlink(run->new_output.c_str());
    run->new_output.clear();
}

void finish(PrintRun* run, Outcome outcome)
{
    if (run->stage == Stage::Finished) return;
    if (!outcome.ok) remove_unfinished_output(run);
    if (!outcome.ok && !run->preview_file.empty()) g_unlink(run->preview_file.c_str());
    run->stage = Stage::Finished;
    Reply done = std::move(run->done);
    running = nullptr;
    // Possibly inside a callback of the dialog or the job: freed once the loop is idle.
    g_idle_add(
        [](gpointer data) {
            delete static_cast<PrintRun*>(data);
            return G_SOURCE_REMOVE;
        },
        run);
    done(outcome);
}

// ---- On the worker --------------------------------------------------------

// A message from the worker to the main loop, about its drawing.
struct Note {
    std::shared_ptr<Drawing> drawing;
    int done = 0;
};

void post(GSourceFunc on_main, std::shared_ptr<Drawing> drawing, int done)
{
    // An idle source of the default context: always dispatched by the main
    // thread (g_main_context_invoke could run it right here).
    g_idle_add_full(G_PRIORITY_DEFAULT, on_main, new Note{std::move(drawing), done},
                    [](gpointer data) { delete static_cast<Note*>(data); });
}

gboolean on_progress(gpointer data);
gboolean on_drawn(gpointer data);

// The sheet's size and orientation on the surface, before anything is drawn on it.
void start_sheet(const Drawing& drawing, const SheetFrame& frame, bool landscape)
{
    if (!frame.resize) return;
    if (drawing.kind == SurfaceKind::Pdf) {
        cairo_pdf_surface_set_size(drawing.surface, frame.surface_width, frame.surface_height);
    } else if (drawing.kind == SurfaceKind::PostScript) {
        cairo_ps_surface_set_size(drawing.surface, frame.surface_width, frame.surface_height);
        cairo_ps_surface_dsc_begin_page_setup(drawing.surface);
        cairo_ps_surface_dsc_comment(drawing.surface,
                                     landscape ? "%%PageOrientation: Landscape" : "%%PageOrientation: Portrait");
    }
}

// Draws one page whole, fitted and centred in `cell`.
std::optional<Outcome> draw_page(Drawing& drawing, cairo_t* cr, int page_nr, const Cell& cell)
{
    PopplerPage* page = poppler_document_get_page(drawing.document, page_nr);
    if (!page) return page_failure(page_nr);
    double width = 0, height = 0;
    poppler_page_get_size(page, &width, &height);
    const PagePlacement place = place_page(width, height, cell.width, cell.height);
    if (place.scale > 0) {
        cairo_save(cr);
        cairo_translate(cr, cell.x + place.x, cell.y + place.y);
        if (place.quarter_turn) {
            cairo_translate(cr, height * place.scale, 0);
            cairo_rotate(cr, M_PI / 2);
        }
        cairo_scale(cr, place.scale, place.scale);
        cairo_rectangle(cr, 0, 0, width, height);
        cairo_clip(cr);
        // Draws the page as printed: vectors and text kept, form fields with
        // their appearances, annotations meant for print only.
        poppler_page_render_for_printing(page, cr);
        cairo_restore(cr);
    }
    g_object_unref(page);
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS)
        return page_failure(page_nr, cairo_status_to_string(cairo_status(cr)));
    return std::nullopt;
}

std::optional<Outcome> draw_sheets(Drawing& drawing, const std::shared_ptr<Drawing>& shared)
{
    cairo_t* cr = cairo_create(drawing.surface);
    gint64 last_report = g_get_monotonic_time();
    std::optional<Outcome> failure;
    for (const auto& sheet : drawing.sheets) {
        if (drawing.cancel.load()) break;
        // One page per sheet: the sheet follows the page, landscape pages on landscape sheets.
        bool landscape = drawing.upright_landscape;
        if (drawing.pages_per_sheet == 1) {
            PopplerPage* page = poppler_document_get_page(drawing.document, sheet.front());
            if (!page) {
                failure = page_failure(sheet.front());
                break;
            }
            double width = 0, height = 0;
            poppler_page_get_size(page, &width, &height);
            g_object_unref(page);
            landscape = wants_landscape(width, height);
        }
        const SheetFrame frame = frame_sheet(drawing.paper, landscape, drawing.turn_for_printer, drawing.kind);
        start_sheet(drawing, frame, landscape);
        cairo_save(cr);
        if (frame.turn) {
            cairo_translate(cr, 0, frame.turn_shift);
            cairo_matrix_t turn;
            cairo_matrix_init(&turn, 0, -1, 1, 0, 0, 0);
            cairo_transform(cr, &turn);
        }
        cairo_translate(cr, frame.margin_x, frame.margin_y);
        if (drawing.scale != 1.0) cairo_scale(cr, drawing.scale, drawing.scale);
        const std::vector<Cell> cells =
            sheet_cells(drawing.pages_per_sheet, drawing.order, frame.area_width, frame.area_height);
        for (std::size_t i = 0; i < sheet.size() && !failure; ++i) {
            failure = draw_page(drawing, cr, sheet[i], cells[std::min(i, cells.size() - 1)]);
            if (failure) break;
            const int drawn = drawing.drawn.fetch_add(1) + 1;
            // A few events a second are enough to read; one per page would keep the page busy redrawing.
            const gint64 now = g_get_monotonic_time();
            if (now - last_report >= kProgressInterval) {
                last_report = now;
                post(on_progress, shared, drawn);
            }
        }
        cairo_restore(cr);
        if (failure) break;
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finished in every case: the spool file is then complete or thrown away whole.
    cairo_surface_finish(drawing.surface);
    if (!failure && cairo_surface_status(drawing.surface) != CAIRO_STATUS_SUCCESS)
        failure = job_failure(cairo_status_to_string(cairo_surface_status(drawing.surface)));
    return failure;
}

gpointer run_worker(gpointer data)
{
    auto* shared = static_cast<std::shared_ptr<Drawing>*>(data);
    Drawing& drawing = **shared;
    drawing.failure = draw_sheets(drawing, *shared);
    post(on_drawn, std::move(*shared), drawing.drawn.load());
    delete shared;
    return nullptr;
}

// ---- Back on the main thread ----------------------------------------------

Outcome show_preview(PrintRun* run);

// The run a note is about, when it is still the one under way.
PrintRun* run_of(const Note& note) { return running && running->drawing == note.drawing ? running : nullptr; }

gboolean on_progress(gpointer data)
{
    const Note& note = *static_cast<Note*>(data);
    if (PrintRun* run = run_of(note); run && run->stage == Stage::Drawing && !note.drawing->cancel.load())
        send_progress(run->main, std::min(note.done, note.drawing->total), note.drawing->total);
    return G_SOURCE_REMOVE;
}

void on_sent(GtkPrintJob*, gpointer data, const GError* error)
{
    auto* run = static_cast<PrintRun*>(data);
    if (run->stage != Stage::Sending) return;
    if (error) return finish(run, job_failure(error->message));
    run->new_output.clear();  // whole: the user's now
    finish(run, Outcome::success({{"printed", true}, {"pages", run->drawing->drawn.load()}}));
}

gboolean on_drawn(gpointer data)
{
    const Note& note = *static_cast<Note*>(data);
    PrintRun* run = run_of(note);
    if (!run) return G_SOURCE_REMOVE;
    g_thread_join(run->worker);  // it has returned, or is about to
    run->worker = nullptr;
    Drawing& drawing = *note.drawing;
    if (drawing.failure) return finish(run, *drawing.failure), G_SOURCE_REMOVE;
    if (drawing.cancel.load())
        return finish(run, Outcome::failure(ErrorCode::Cancelled, "Impresión cancelada.")), G_SOURCE_REMOVE;
    send_progress(run->main, drawing.total, drawing.total);
    if (!run->job) return finish(run, show_preview(run)), G_SOURCE_REMOVE;
    run->stage = Stage::Sending;
    gtk_print_job_send(run->job, on_sent, run, nullptr);
    return G_SOURCE_REMOVE;
}

// The file "Print to File" is about to write, when it does not exist yet.
std::string new_output_file(GtkPrinter* printer, GtkPrintSettings* settings)
{
    GtkPrintBackend* backend = gtk_printer_get_backend(printer);
    if (!backend || std::strcmp(G_OBJECT_TYPE_NAME(backend), "GtkPrintBackendFile") != 0) return {};
    const char* uri = gtk_print_settings_get(settings, GTK_PRINT_SETTINGS_OUTPUT_URI);
    gchar* path = uri ? g_filename_from_uri(uri, nullptr, nullptr) : nullptr;
    std::string file = path && !g_file_test(path, G_FILE_TEST_EXISTS) ? path : "";
    g_free(path);
    return file;
}

// What the drawing must do itself, as the job or the dialog's settings ask.
struct DrawingSpec {
    PrintChoices choices;
    bool turn_for_printer = false;
    double scale = 1;
    SheetOrder order = SheetOrder::LeftToRightTopToBottom;
};

PageChoice page_choice(GtkPrintPages pages)
{
    switch (pages) {
    case GTK_PRINT_PAGES_CURRENT: return PageChoice::Current;
    case GTK_PRINT_PAGES_RANGES: return PageChoice::Ranges;
    default: return PageChoice::All;
    }
}

SheetSet sheet_set(GtkPageSet set)
{
    switch (set) {
    case GTK_PAGE_SET_EVEN: return SheetSet::Even;
    case GTK_PAGE_SET_ODD: return SheetSet::Odd;
    default: return SheetSet::All;
    }
}

SheetOrder sheet_order(GtkNumberUpLayout layout)
{
    return static_cast<SheetOrder>(std::clamp<int>(layout, 0, static_cast<int>(SheetOrder::BottomToTopRightToLeft)));
}

double usable_scale(double scale) { return std::isfinite(scale) && scale > 0 ? scale : 1.0; }

DrawingSpec job_spec(GtkPrintJob* job)
{
    DrawingSpec spec;
    spec.choices.pages = page_choice(gtk_print_job_get_pages(job));
    gint count = 0;
    const GtkPageRange* ranges = gtk_print_job_get_page_ranges(job, &count);
    for (gint i = 0; ranges && i < count; ++i) spec.choices.spans.push_back({ranges[i].start, ranges[i].end});
    spec.choices.sheet_set = sheet_set(gtk_print_job_get_page_set(job));
    // What the printer does itself the job leaves at one copy, in order.
    spec.choices.reverse = gtk_print_job_get_reverse(job);
    spec.choices.copies = gtk_print_job_get_num_copies(job);
    spec.choices.collate = gtk_print_job_get_collate(job);
    spec.choices.pages_per_sheet = static_cast<int>(gtk_print_job_get_n_up(job));
    spec.turn_for_printer = gtk_print_job_get_rotate(job);
    spec.scale = usable_scale(gtk_print_job_get_scale(job));
    spec.order = sheet_order(gtk_print_job_get_n_up_layout(job));
    return spec;
}

// A preview shows one copy of the sheets as they would be printed.
DrawingSpec preview_spec(GtkPrintSettings* settings)
{
    DrawingSpec spec;
    spec.choices.pages = page_choice(gtk_print_settings_get_print_pages(settings));
    gint count = 0;
    GtkPageRange* ranges = gtk_print_settings_get_page_ranges(settings, &count);
    for (gint i = 0; ranges && i < count; ++i) spec.choices.spans.push_back({ranges[i].start, ranges[i].end});
    g_free(ranges);
    spec.choices.sheet_set = sheet_set(gtk_print_settings_get_page_set(settings));
    spec.choices.reverse = gtk_print_settings_get_reverse(settings);
    spec.choices.pages_per_sheet = gtk_print_settings_get_number_up(settings);
    spec.scale = usable_scale(gtk_print_settings_get_scale(settings) / 100.0);
    spec.order = sheet_order(gtk_print_settings_get_number_up_layout(settings));
    return spec;
}

SurfaceKind kind_of(cairo_surface_t* surface)
{
    switch (cairo_surface_get_type(surface)) {
    case CAIRO_SURFACE_TYPE_PDF: return SurfaceKind::Pdf;
    case CAIRO_SURFACE_TYPE_PS: return SurfaceKind::PostScript;
    default: return SurfaceKind::Other;
    }
}

// Hands the document and `surface` to a worker that draws the sheets.
void start_drawing(PrintRun* run, cairo_surface_t* surface, GtkPageSetup* page_setup, DrawingSpec spec,
                   int current_page)
{
    auto drawing = std::make_shared<Drawing>();
    spec.choices.page_count = poppler_document_get_n_pages(run->document);
    spec.choices.current_page = current_page;
    drawing->sheets = plan_sheets(spec.choices);
    drawing->total = pages_in(drawing->sheets);
    if (drawing->sheets.empty())
        return finish(run, Outcome::failure(ErrorCode::Cancelled, "La impresión se canceló antes de terminar."));
    GtkPaperSize* paper = gtk_page_setup_get_paper_size(page_setup);
    drawing->paper = {gtk_paper_size_get_width(paper, GTK_UNIT_POINTS),
                      gtk_paper_size_get_height(paper, GTK_UNIT_POINTS),
                      gtk_page_setup_get_top_margin(page_setup, GTK_UNIT_POINTS),
                      gtk_page_setup_get_bottom_margin(page_setup, GTK_UNIT_POINTS),
                      gtk_page_setup_get_left_margin(page_setup, GTK_UNIT_POINTS),
                      gtk_page_setup_get_right_margin(page_setup, GTK_UNIT_POINTS)};
    const GtkPageOrientation orientation = gtk_page_setup_get_orientation(page_setup);
    drawing->upright_landscape =
        orientation == GTK_PAGE_ORIENTATION_LANDSCAPE || orientation == GTK_PAGE_ORIENTATION_REVERSE_LANDSCAPE;
    drawing->turn_for_printer = spec.turn_for_printer;
    drawing->kind = kind_of(surface);
    drawing->scale = spec.scale;
    drawing->pages_per_sheet = pages_per_sheet_of(spec.choices.pages_per_sheet);
    drawing->order = spec.order;
    drawing->surface = cairo_surface_reference(surface);
    drawing->document = std::exchange(run->document, nullptr);
    run->drawing = drawing;
    run->stage = Stage::Drawing;
    send_progress(run->main, 0, drawing->total);

    auto* handed = new std::shared_ptr<Drawing>(drawing);
    GError* error = nullptr;
    run->worker = g_thread_try_new("zavro-print", run_worker, handed, &error);
    if (!run->worker) {
        delete handed;
        Outcome failure = job_failure(error ? error->message : nullptr);
        if (error) g_error_free(error);
        finish(run, failure);
    }
}

// The user chose "Imprimir": the job is made here, its pages drawn on a worker.
void start_job(PrintRun* run, GtkPrinter* printer, GtkPrintSettings* settings, GtkPageSetup* page_setup,
               int current_page)
{
    run->job = gtk_print_job_new(run->job_name.c_str(), printer, settings, page_setup);
    GError* error = nullptr;
    cairo_surface_t* surface = gtk_print_job_get_surface(run->job, &error);
    if (!surface) {
        Outcome failure = job_failure(error ? error->message : nullptr);
        if (error) g_error_free(error);
        return finish(run, failure);
    }
    run->new_output = new_output_file(printer, settings);
    start_drawing(run, surface, page_setup, job_spec(run->job), current_page);
}

// The user chose "Vista previa": the sheets go to a PDF file the desktop's
// preview program shows, as GTK's own print operation does.
void start_preview(PrintRun* run, GtkPrintSettings* settings, GtkPageSetup* page_setup, int current_page)
{
    gchar* path = nullptr;
    GError* error = nullptr;
    const int fd = g_file_open_tmp("previewXXXXXX.pdf", &path, &error);
    if (fd < 0) {
        Outcome failure = job_failure(error ? error->message : nullptr);
        if (error) g_error_free(error);
        return finish(run, failure);
    }
    close(fd);
    run->preview_file = path;
    g_free(path);
    run->preview_settings = GTK_PRINT_SETTINGS(g_object_ref(settings));
    run->preview_page_setup = GTK_PAGE_SETUP(g_object_ref(page_setup));
    cairo_surface_t* surface =
        cairo_pdf_surface_create(run->preview_file.c_str(), gtk_page_setup_get_paper_width(page_setup, GTK_UNIT_POINTS),
                                 gtk_page_setup_get_paper_height(page_setup, GTK_UNIT_POINTS));
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
        Outcome failure = job_failure(cairo_status_to_string(cairo_surface_status(surface)));
        cairo_surface_destroy(surface);
        return finish(run, failure);
    }
    start_drawing(run, surface, page_setup, preview_spec(settings), current_page);
    cairo_surface_destroy(surface);
}

// `command` with %f and %s replaced by the quoted files, %% by %.
std::string preview_command(const char* command, const std::string& pdf, const std::string& settings, bool* used_pdf,
                            bool* used_settings)
{
    gchar* quoted_pdf = g_shell_quote(pdf.c_str());
    gchar* quoted_settings = g_shell_quote(settings.c_str());
    std::string line;
    for (const char* c = command; *c; ++c) {
        if (*c != '%' || !c[1]) {
            line += *c;
            continue;
        }
        ++c;
        if (*c == 'f') {
            line += quoted_pdf;
            *used_pdf = true;
        } else if (*c == 's') {
            line += quoted_settings;
            *used_settings = true;
        } else if (*c == '%') {
            line += '%';
        } else {
            line += '%';
            line += *c;
        }
    }
    g_free(quoted_pdf);
    g_free(quoted_settings);
    return line;
}

// Starts the desktop's preview program on the drawn file; the file is then its.
Outcome show_preview(PrintRun* run)
{
    // The preview program reads the job's settings; what is already drawn in
    // the file (order, odd or even, scale, pages per sheet) it must not do again.
    GtkPrintSettings* handed = gtk_print_settings_copy(run->preview_settings);
    gtk_print_settings_set_reverse(handed, FALSE);
    gtk_print_settings_set_page_set(handed, GTK_PAGE_SET_ALL);
    gtk_print_settings_set_scale(handed, 100.0);
    gtk_print_settings_set_number_up(handed, 1);
    gtk_print_settings_set_number_up_layout(handed, GTK_NUMBER_UP_LAYOUT_LEFT_TO_RIGHT_TOP_TO_BOTTOM);
    for (const char* key : {"cups-reverse", "cups-page-set", "cups-scale", "cups-number-up", "cups-number-up-layout"})
        gtk_print_settings_unset(handed, key);
    GKeyFile* keys = g_key_file_new();
    gtk_print_settings_to_key_file(handed, keys, nullptr);
    gtk_page_setup_to_key_file(run->preview_page_setup, keys, nullptr);
    g_key_file_set_string(keys, "Print Job", "title", run->job_name.c_str());
    g_object_unref(handed);

    gchar* settings_path = nullptr;
    GError* error = nullptr;
    const int fd = g_file_open_tmp("settingsXXXXXX.ini", &settings_path, &error);
    bool used_pdf = false, used_settings = false, shown = false;
    if (fd >= 0) {
        close(fd);
        gsize length = 0;
        gchar* text = g_key_file_to_data(keys, &length, nullptr);
        if (g_file_set_contents(settings_path, text, static_cast<gssize>(length), &error)) {
            gchar* command = nullptr;
            g_object_get(gtk_settings_get_default(), "gtk-print-preview-command", &command, nullptr);
            const std::string line =
                preview_command(command ? command : "", run->preview_file, settings_path, &used_pdf, &used_settings);
            g_free(command);
            GAppInfo* app =
                g_app_info_create_from_commandline(line.c_str(), "Print Preview", G_APP_INFO_CREATE_NONE, &error);
            if (app) {
                GdkAppLaunchContext* context = gdk_display_get_app_launch_context(gdk_display_get_default());
                shown = g_app_info_launch(app, nullptr, G_APP_LAUNCH_CONTEXT(context), &error);
                if (!shown) {
                    // No preview program: the desktop's viewer for PDF files, as GTK falls back to.
                    g_clear_error(&error);
                    used_settings = false;
                    gchar* uri = g_filename_to_uri(run->preview_file.c_str(), nullptr, nullptr);
                    shown = uri && gtk_show_uri_on_window(GTK_WINDOW(run->main->window), uri, GDK_CURRENT_TIME, &error);
                    used_pdf = shown;
                    g_free(uri);
                }
                g_object_unref(context);
                g_object_unref(app);
            }
        }
        g_free(text);
        if (!used_settings) g_unlink(settings_path);
    }
    g_free(settings_path);
    g_key_file_free(keys);
    if (!used_pdf) g_unlink(run->preview_file.c_str());
    run->preview_file.clear();  // the preview program's now, or gone
    Outcome outcome = Outcome::success({{"printed", false}, {"pages", 0}});
    if (!shown) {
        outcome =
            Outcome::failure(ErrorCode::IoError, std::string("No se pudo mostrar la vista previa: ") +
                                                     (error ? error->message : "no hay programa para verla") + ".");
    }
    if (error) g_error_free(error);
    return outcome;
}

struct DialogData {
    PrintRun* run;
    int current_page;
};

void on_dialog_response(GtkDialog* dialog, gint response, gpointer data)
{
    auto* asked = static_cast<DialogData*>(data);
    PrintRun* run = asked->run;
    const int current_page = asked->current_page;
    auto* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
    GtkPrinter* printer =
        response == GTK_RESPONSE_OK ? gtk_print_unix_dialog_get_selected_printer(print_dialog) : nullptr;
    const bool print = printer != nullptr;
    const bool preview = response == GTK_RESPONSE_APPLY;
    GtkPrintSettings* settings = nullptr;
    GtkPageSetup* page_setup = nullptr;
    bool paper_chosen = false;
    if (print || preview) {
        if (printer) g_object_ref(printer);
        settings = gtk_print_unix_dialog_get_settings(print_dialog);
        page_setup = GTK_PAGE_SETUP(g_object_ref(gtk_print_unix_dialog_get_page_setup(print_dialog)));
        paper_chosen = gtk_print_unix_dialog_get_page_setup_set(print_dialog);
    }
    gtk_widget_destroy(GTK_WIDGET(dialog));
    if (!print && !preview) return finish(run, Outcome::success({{"printed", false}, {"pages", 0}}));
    // Kept even when the job fails later: the choices in the dialog were the
    // user's. The paper kept before stays unless the user chose another one
    // (choosing a printer may change the dialog's paper by itself).
    save_print_setup(run->settings_path, settings,
                     run->kept_page_setup && !paper_chosen ? run->kept_page_setup : page_setup);
    if (print) {
        start_job(run, printer, settings, page_setup, current_page);
        g_object_unref(printer);
    } else {
        start_preview(run, settings, page_setup, current_page);
    }
    g_object_unref(settings);
    g_object_unref(page_setup);
}

void print_document(MainWindow* main, const protocol::PrintDocumentArgs& args, Reply done)
{
    if (running) return done(Outcome::failure(ErrorCode::InvalidArgument, "Ya se está imprimiendo un documento."));
    if (!g_file_test(args.workPath.c_str(), G_FILE_TEST_IS_REGULAR))
        return done(Outcome::failure(ErrorCode::NotFound, "No se encontró el documento que se quería imprimir."));

    gchar* uri = g_filename_to_uri(args.workPath.c_str(), nullptr, nullptr);
    if (!uri) return done(Outcome::failure(ErrorCode::NotFound, "No se encontró el documento que se quería imprimir."));
    GError* error = nullptr;
    PopplerDocument* document =
        poppler_document_new_from_file(uri, args.password.empty() ? nullptr : args.password.c_str(), &error);
    g_free(uri);
    if (!document) {
        Outcome failure = open_failure(error, !args.password.empty());
        if (error) g_error_free(error);
        return done(failure);
    }
    const int pages = poppler_document_get_n_pages(document);
    if (pages <= 0) {
        g_object_unref(document);
        return done(Outcome::failure(ErrorCode::Damaged, "El documento no tiene páginas que imprimir."));
    }

    auto* run = new PrintRun;
    run->main = main;
    run->done = std::move(done);
    run->document = document;
    run->settings_path = print_settings_path();
    run->job_name = args.displayName.empty() ? "documento.pdf" : args.displayName;
    running = run;

    GtkWidget* dialog = gtk_print_unix_dialog_new(kDialogTitle, GTK_WINDOW(main->window));
    auto* print_dialog = GTK_PRINT_UNIX_DIALOG(dialog);
    // What the printer cannot do, the pages' drawing does: the dialog offers it all.
    gtk_print_unix_dialog_set_manual_capabilities(
        print_dialog, static_cast<GtkPrintCapabilities>(
                          GTK_PRINT_CAPABILITY_PAGE_SET | GTK_PRINT_CAPABILITY_COPIES | GTK_PRINT_CAPABILITY_COLLATE |
                          GTK_PRINT_CAPABILITY_REVERSE | GTK_PRINT_CAPABILITY_SCALE | GTK_PRINT_CAPABILITY_PREVIEW |
                          GTK_PRINT_CAPABILITY_NUMBER_UP | GTK_PRINT_CAPABILITY_NUMBER_UP_LAYOUT));
    PrintSetup last = load_print_setup(run->settings_path);
    if (last.settings) gtk_print_unix_dialog_set_settings(print_dialog, last.settings);
    if (last.page_setup) {
        gtk_print_unix_dialog_set_page_setup(print_dialog, last.page_setup);
        run->kept_page_setup = GTK_PAGE_SETUP(g_object_ref(last.page_setup));
    }
    gtk_print_unix_dialog_set_embed_page_setup(print_dialog, TRUE);
    const int current = static_cast<int>(std::clamp<std::int64_t>(args.currentPage, 1, pages)) - 1;
    gtk_print_unix_dialog_set_current_page(print_dialog, current);
    gtk_window_set_modal(GTK_WINDOW(dialog), TRUE);
    g_signal_connect_data(
        dialog, "response", G_CALLBACK(on_dialog_response), new DialogData{run, current},
        [](gpointer data, GClosure*) { delete static_cast<DialogData*>(data); }, GConnectFlags(0));
    gtk_window_present(GTK_WINDOW(dialog));
}

bool cancel_print()
{
    // Once every page is drawn the job is with the printer: nothing left to stop.
    if (!running || running->stage != Stage::Drawing) return false;
    running->drawing->cancel.store(true);
    return true;
}

}  // namespace

void provide_printing(MainWindow* main, HostServices& services)
{
    services.print_document = [main](const protocol::PrintDocumentArgs& args, Reply done) {
        print_document(main, args, std::move(done));
    };
    services.cancel_print = [] { return cancel_print(); };
}

void stop_printing()
{
    if (!running) return;
    if (running->drawing) running->drawing->cancel.store(true);
    remove_unfinished_output(running);
    if (!running->preview_file.empty()) g_unlink(running->preview_file.c_str());
}

}  // namespace zavro::host
