#pragma once
// Printing a working copy: the system's print dialog "Imprimir" (printer,
// copies, pages — all, the current one, ranges — and the paper), opened where
// the user left it last time, then each page drawn by poppler as vectors and
// text into the print job, fitted and centred on its sheet.
//
// The job runs as an asynchronous GtkPrintOperation: one page is drawn per
// turn of the main loop, so the window keeps answering and memory holds one
// page at a time. Each page drawn reaches the page as a `zavro-print-progress`
// event {done, total}; cancel_print stops the job between two pages. One
// print at a time.

#include "../bridge.hpp"
#include "main_window.hpp"

namespace zavro::host {

void provide_printing(MainWindow* main, HostServices& services);

}  // namespace zavro::host
