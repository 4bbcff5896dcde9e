#pragma once
// Printing a working copy: the system's print dialog "Imprimir" (printer,
// copies, pages — all, the current one, ranges —, odd or even sheets, reverse,
// scale, pages per sheet, and the paper), opened where the user left it last
// time, then each page drawn by poppler as vectors and text into the print
// job, fitted and centred on its sheet, the sheet turned with the page.
//
// The dialog and the job live on the main thread; the pages are drawn on a
// worker thread that owns the document while it draws, one page at a time
// (memory holds one page), so the window keeps answering however long the
// document. A few times a second the drawn count reaches the page as a
// `zavro-print-progress` event {done, total}; cancel_print stops the drawing
// between two pages. Once every page is drawn the job is sent to the printer
// from the main thread. A job that does not end whole leaves no new file of
// "Print to File" behind. The dialog's "Vista previa" draws the same sheets,
// one copy, into a PDF the desktop's preview command (GTK's setting) shows.
// One print at a time.

#include "../bridge.hpp"
#include "main_window.hpp"

namespace zavro::host {

void provide_printing(MainWindow* main, HostServices& services);

// The window closed while printing: the drawing is told to stop and an
// unfinished output file of "Print to File" or preview file removed. The
// process ends next.
void stop_printing();

}  // namespace zavro::host
