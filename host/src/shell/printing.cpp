#include "printing.hpp"

#include "../print_layout.hpp"
#include "../print_settings_file.hpp"

#include <gtk/gtkunixprint.h>
#include <poppler.h>

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>

namespace zavro::host {
namespace {

constexpr const char* kDialogTitle = "Imprimir";
constexpr gint64 kProgressInterval = 150 * 1000;  // µs

struct PrintRun {
    MainWindow* main = nullptr;
    Reply done;
    PopplerDocument* document = nullptr;
    GtkPrintOperation* operation = nullptr;
    std::string settings_path;
    int drawn = 0;
    gint64 last_report = 0;     // monotonic µs of the last progress event
    bool accepted = false;      // the user chose "Imprimir" in the dialog
    bool cancel_asked = false;  // through cancel_print
    bool finished = false;
    std::optional<Outcome> failure;  // the first failure while drawing

    ~PrintRun()
    {
        if (document) g_object_unref(document);
        if (operation) g_object_unref(operation);
    }
};

// The print under way; the operation's signals reach it through their data.
PrintRun* running = nullptr;

void send_progress(MainWindow* main, int done, int total)
{
    if (main->web_process_gone) return;
    nlohmann::json detail = {{"done", done}, {"total", total}};
    const std::string script =
        "window.dispatchEvent(new CustomEvent('zavro-print-progress',{detail:" + detail.dump() + "}));";
    webkit_web_view_evaluate_javascript(main->view, script.c_str(), -1, nullptr, nullptr, nullptr, nullptr, nullptr);
}

int pages_to_print(GtkPrintOperation* operation, PopplerDocument* document)
{
    const int count = gtk_print_operation_get_n_pages_to_print(operation);
    return count > 0 ? count : poppler_document_get_n_pages(document);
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

void on_begin_print(GtkPrintOperation* operation, GtkPrintContext*, gpointer data)
{
    auto* run = static_cast<PrintRun*>(data);
    run->accepted = true;
    send_progress(run->main, 0, pages_to_print(operation, run->document));
}

// The sheet follows the page: landscape pages on landscape sheets.
void on_request_page_setup(GtkPrintOperation*, GtkPrintContext*, gint page_nr, GtkPageSetup* setup, gpointer data)
{
    auto* run = static_cast<PrintRun*>(data);
    PopplerPage* page = poppler_document_get_page(run->document, page_nr);
    if (!page) return;  // draw-page reports it
    double width = 0, height = 0;
    poppler_page_get_size(page, &width, &height);
    g_object_unref(page);
    gtk_page_setup_set_orientation(
        setup, wants_landscape(width, height) ? GTK_PAGE_ORIENTATION_LANDSCAPE : GTK_PAGE_ORIENTATION_PORTRAIT);
}

void on_draw_page(GtkPrintOperation* operation, GtkPrintContext* context, gint page_nr, gpointer data)
{
    auto* run = static_cast<PrintRun*>(data);
    if (run->failure) return;
    PopplerPage* page = poppler_document_get_page(run->document, page_nr);
    if (!page) {
        run->failure = Outcome::failure(
            ErrorCode::Damaged, "No se pudo dibujar la página " + std::to_string(page_nr + 1) + " para imprimirla.");
        gtk_print_operation_cancel(operation);
        return;
    }
    double width = 0, height = 0;
    poppler_page_get_size(page, &width, &height);
    const PagePlacement place =
        place_page(width, height, gtk_print_context_get_width(context), gtk_print_context_get_height(context));
    cairo_t* cr = gtk_print_context_get_cairo_context(context);
    if (place.scale > 0) {
        cairo_save(cr);
        cairo_translate(cr, place.x, place.y);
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
    if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) {
        run->failure = Outcome::failure(ErrorCode::IoError,
                                        "No se pudo dibujar la página " + std::to_string(page_nr + 1) +
                                            " para imprimirla: " + cairo_status_to_string(cairo_status(cr)) + ".");
        gtk_print_operation_cancel(operation);
        return;
    }
    run->drawn += 1;
    const int total = pages_to_print(operation, run->document);
    // A few events a second are enough to read; one per page would keep the page busy redrawing.
    const gint64 now = g_get_monotonic_time();
    if (now - run->last_report >= kProgressInterval || run->drawn >= total) {
        run->last_report = now;
        send_progress(run->main, std::min(run->drawn, total), total);
    }
}

void finish(PrintRun* run, GtkPrintOperationResult result)
{
    if (run->finished) return;
    run->finished = true;
    if (run->accepted || result == GTK_PRINT_OPERATION_RESULT_APPLY) {
        // Written even when the job failed later: the choices in the dialog were the user's.
        save_print_setup(run->settings_path, gtk_print_operation_get_print_settings(run->operation),
                         gtk_print_operation_get_default_page_setup(run->operation));
    }
    Outcome outcome = Outcome::success(nullptr);
    if (run->failure) {
        outcome = *run->failure;
    } else if (result == GTK_PRINT_OPERATION_RESULT_ERROR) {
        GError* error = nullptr;
        gtk_print_operation_get_error(run->operation, &error);
        outcome =
            Outcome::failure(ErrorCode::IoError, std::string("No se pudo imprimir el documento: ") +
                                                     (error ? error->message : "la impresora no respondió") + ".");
        if (error) g_error_free(error);
    } else if (result == GTK_PRINT_OPERATION_RESULT_CANCEL && run->accepted) {
        outcome =
            Outcome::failure(ErrorCode::Cancelled,
                             run->cancel_asked ? "Impresión cancelada." : "La impresión se canceló antes de terminar.");
    } else {
        const bool printed = result == GTK_PRINT_OPERATION_RESULT_APPLY;
        outcome = Outcome::success({{"printed", printed}, {"pages", printed ? run->drawn : 0}});
    }
    Reply done = std::move(run->done);
    running = nullptr;
    // The operation may still be inside its own signal: freed once the loop is idle.
    g_idle_add(
        [](gpointer data) {
            delete static_cast<PrintRun*>(data);
            return G_SOURCE_REMOVE;
        },
        run);
    done(outcome);
}

void on_done(GtkPrintOperation*, GtkPrintOperationResult result, gpointer data)
{
    finish(static_cast<PrintRun*>(data), result);
}

// GtkPrintOperation names its dialog after the locale's word for "Print": the
// product's own title is set once the dialog exists.
void title_print_dialog(GtkWindow* parent)
{
    GList* windows = gtk_window_list_toplevels();
    for (GList* w = windows; w; w = w->next) {
        GtkWindow* window = GTK_WINDOW(w->data);
        if (GTK_IS_PRINT_UNIX_DIALOG(window) && gtk_window_get_transient_for(window) == parent)
            gtk_window_set_title(window, kDialogTitle);
    }
    g_list_free(windows);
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
    run->operation = gtk_print_operation_new();
    GtkPrintOperation* operation = run->operation;

    PrintSetup last = load_print_setup(run->settings_path);
    if (last.settings) gtk_print_operation_set_print_settings(operation, last.settings);
    if (last.page_setup) gtk_print_operation_set_default_page_setup(operation, last.page_setup);
    gtk_print_operation_set_job_name(operation, args.displayName.empty() ? "documento.pdf" : args.displayName.c_str());
    gtk_print_operation_set_n_pages(operation, pages);
    const auto current = std::clamp<std::int64_t>(args.currentPage, 1, pages);
    gtk_print_operation_set_current_page(operation, static_cast<gint>(current - 1));
    gtk_print_operation_set_unit(operation, GTK_UNIT_POINTS);
    gtk_print_operation_set_use_full_page(operation, FALSE);
    gtk_print_operation_set_embed_page_setup(operation, TRUE);
    gtk_print_operation_set_allow_async(operation, TRUE);
    g_signal_connect(operation, "begin-print", G_CALLBACK(on_begin_print), run);
    g_signal_connect(operation, "request-page-setup", G_CALLBACK(on_request_page_setup), run);
    g_signal_connect(operation, "draw-page", G_CALLBACK(on_draw_page), run);
    g_signal_connect(operation, "done", G_CALLBACK(on_done), run);
    running = run;

    GtkPrintOperationResult result =
        gtk_print_operation_run(operation, GTK_PRINT_OPERATION_ACTION_PRINT_DIALOG, GTK_WINDOW(main->window), nullptr);
    if (result == GTK_PRINT_OPERATION_RESULT_IN_PROGRESS) {
        title_print_dialog(GTK_WINDOW(main->window));
    } else {
        // Ran to its end at once (no asynchronous dialog here): "done" may not follow.
        finish(run, result);
    }
}

bool cancel_print()
{
    if (!running || !running->accepted || running->finished) return false;
    running->cancel_asked = true;
    gtk_print_operation_cancel(running->operation);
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

}  // namespace zavro::host
