#pragma once
// How a long action tells the host how far it is, and when it may still be stopped.
//
// Progress goes to standard error as whole lines "zavro-progress <done> <total>", which the
// host's engine link takes out of the error text and hands to the interface.
//
// The host stops an engine with SIGTERM. Until the action starts saving, that ends the process
// at once with the document untouched (saves go through a temporary file). Once saving starts,
// a SIGTERM is ignored: the new file replaces the old one and the engine answers, so the host
// never reports a stop over a document that changed.
namespace engine {

void report_progress(int done, int total);

// Installs the SIGTERM handler described above (the process's default would do the same until
// saving starts, but the handler is what lets saving refuse it).
void allow_cancellation();
// From here on a stop request is ignored.
void hold_cancellation();

}  // namespace engine
