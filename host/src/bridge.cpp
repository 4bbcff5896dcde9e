/*
 * Turns a command name and its JSON arguments into an answer. dispatch_command finds the name in a
 * constant table, whose entry points to a function instantiated for that command's argument
 * struct; this parses the JSON, and the struct's type picks the handle overload. Worker handlers
 * return their outcome, while main-thread handlers receive the reply and may pass it on for later.
 * The thread is not checked during dispatch, so the caller must choose it beforehand, which the
 * two predicates make possible.
 */
#include "bridge.hpp"

#include "dialog_options.hpp"
#include "external_link.hpp"
#include "trusted_roots.hpp"

#include <memory>
#include <optional>
#include <string_view>

namespace zavro::host {
namespace {

using namespace protocol;

// ---- One handler per command ------------------------------------------------
// Worker commands answer their outcome; main-thread commands answer through
// `done`, possibly later.

Outcome handle(const GetLaunchOpeningsArgs&, const HostServices& host)
{
    return Outcome::success(host.launch_openings());
}

Outcome handle(const CreateWorkingCopyArgs& a, const HostServices& host)
{
    // HostServices starts with a null store, so it must be set before any command that works on
    // files is dispatched.
    return host.store->create_working_copy(a.sourcePath);
}

Outcome handle(const GetNewTempPdfPathArgs& a, const HostServices& host)
{
    return host.store->get_new_temp_pdf_path(a.prefix);
}

Outcome handle(const ReadPdfBase64Args& a, const HostServices& host) { return host.store->read_pdf_base64(a.path); }

Outcome handle(const GetFileSizeArgs& a, const HostServices& host) { return host.store->get_file_size(a.path); }

Outcome handle(const SaveWorkingCopyArgs& a, const HostServices& host)
{
    return host.store->save_working_copy(a.workPath, a.destPath);
}

Outcome handle(const SnapshotWorkingCopyArgs& a, const HostServices& host)
{
    return host.store->snapshot_working_copy(a.workPath);
}

Outcome handle(const RestoreSnapshotArgs& a, const HostServices& host)
{
    return host.store->restore_snapshot(a.snapshotPath, a.workPath);
}

Outcome handle(const CleanupTempFilesArgs& a, const HostServices& host)
{
    return host.store->cleanup_temp_files(a.paths);
}

Outcome handle(const WriteTextFileArgs& a, const HostServices& host)
{
    return host.store->write_text_file(a.path, a.content);
}

Outcome handle(const RunPdfEngineArgs& a, const HostServices& host)
{
    // The outcome is held while leftovers are removed, so the page still receives the engine's own
    // failure. The payload is free-form JSON: the object and key tests must come first, because
    // indexing a const object by a missing key is undefined.
    Outcome outcome = host.run_engine(a.action, a.payload);
    // A failed engine may have been stopped while writing: its temporary file is not kept.
    if (!outcome.ok && a.payload.is_object() && a.payload.contains("path") && a.payload["path"].is_string())
        host.store->remove_engine_leftovers(a.payload["path"].get<std::string>());
    return outcome;
}

Outcome handle(const TrustRootCertificateArgs& a, const HostServices&)
{
    return trust_root_certificate(trusted_roots_folder(), a.pem);
}

Outcome handle(const UntrustRootCertificateArgs& a, const HostServices&)
{
    return untrust_root_certificate(trusted_roots_folder(), a.fingerprint);
}

void handle(const ShowMainWindowArgs&, const HostServices& host, const Reply& done)
{
    host.show_main_window();
    done(Outcome::success(nullptr));
}

void handle(const CancelEngineArgs&, const HostServices& host, const Reply& done)
{
    // Taking a reply ties this to the main thread; on the worker it would wait behind the very run
    // it should stop. With no cancel service the answer is false, as when nothing was running.
    done(Outcome::success(host.cancel_engine ? host.cancel_engine() : false));
}

// The service takes its Reply by value, so a dialog can keep it after this returns. The options
// come by reference and die with the call, so whatever is needed later must be copied.
void handle(const DialogOpenArgs& a, const HostServices& host, const Reply& done) { host.open_dialog(a, done); }

void handle(const DialogSaveArgs& a, const HostServices& host, const Reply& done) { host.save_dialog(a, done); }

void handle(const DialogMessageArgs& a, const HostServices& host, const Reply& done)
{
    if (auto refusal = refuse_message_options(a)) return done(Outcome::failure(ErrorCode::InvalidRequest, *refusal));
    host.message_dialog(a, done);
}

void handle(const OpenExternalLinkArgs& a, const HostServices& host, const Reply& done)
{
    if (auto refusal = refuse_external_link(a.url)) return done(Outcome::failure(ErrorCode::InvalidArgument, *refusal));
    host.open_external_link(a.url, done);
}

void handle(const PrintDocumentArgs& a, const HostServices& host, const Reply& done)
{
    // Tested before the service, so an empty path gives InvalidRequest even where printing is
    // unsupported.
    if (a.workPath.empty())
        return done(Outcome::failure(ErrorCode::InvalidRequest, "Falta el documento que imprimir."));
    if (!host.print_document)
        return done(Outcome::failure(ErrorCode::Unsupported, "Esta instalación no puede imprimir."));
    host.print_document(a, done);
}

void handle(const CancelPrintArgs&, const HostServices& host, const Reply& done)
{
    done(Outcome::success(host.cancel_print ? host.cancel_print() : false));
}

// ---- The table -----------------------------------------------------------------

using Runner = void (*)(const std::string& name, const nlohmann::json& args, const HostServices& host,
                        const Reply& done);

// Reads the whole arguments object into the command's struct; refuses the
// call when it does not follow the declaration.
template <class Args>
std::optional<Args> read_or_refuse(const std::string& name, const nlohmann::json& args, const Reply& done)
{
    Args parsed;
    ArgReader in(name, args);
    if (!read_command_args(in, parsed)) {
        // The refusal is sent here, so an empty result means the reply is already used and the
        // caller must simply return.
        done(Outcome::failure(ErrorCode::InvalidRequest, in.error()));
        return std::nullopt;
    }
    return parsed;
}

// How a command of each thread runs its handler; a command without one does
// not compile.
struct OnWorker {
    static constexpr bool kMainThread = false;
    template <class Args>
    static void run(const std::string& name, const nlohmann::json& args, const HostServices& host, const Reply& done)
    {
        if (auto parsed = read_or_refuse<Args>(name, args, done)) done(handle(*parsed, host));
    }
};

struct OnMain {
    static constexpr bool kMainThread = true;
    template <class Args>
    static void run(const std::string& name, const nlohmann::json& args, const HostServices& host, const Reply& done)
    {
        // The handler owns the answer from here on; nothing is sent on its behalf if it returns
        // without calling done.
        if (auto parsed = read_or_refuse<Args>(name, args, done)) handle(*parsed, host, done);
    }
};

// The thread words of ZAVRO_BRIDGE_COMMANDS.
namespace thread {
using worker = OnWorker;
using main = OnMain;
}  // namespace thread

struct Command {
    std::string_view name;
    bool main_thread;
    Runner run;
};

// The third word selects an alias in namespace thread: (get_launch_openings,
// GetLaunchOpeningsArgs, worker) becomes {"get_launch_openings", false,
// &OnWorker::run<GetLaunchOpeningsArgs>}.
#define ZAVRO_COMMAND_ENTRY(name, Args, on) Command{#name, thread::on::kMainThread, &thread::on::run<Args>},
constexpr Command kCommands[] = {ZAVRO_BRIDGE_COMMANDS(ZAVRO_COMMAND_ENTRY)};
#undef ZAVRO_COMMAND_ENTRY

const Command* find_command(const std::string& name)
{
    // Exact, case-sensitive match. The pointer returned refers to the static table, so it stays
    // valid.
    for (const Command& c : kCommands) {
        if (c.name == name) return &c;
    }
    return nullptr;
}

}  // namespace

bool is_worker_command(const std::string& name)
{
    const Command* c = find_command(name);
    // An unknown name is false here and in is_main_thread_command too, so a false from one does
    // not imply a true from the other.
    return c && !c->main_thread;
}

bool is_main_thread_command(const std::string& name)
{
    const Command* c = find_command(name);
    return c && c->main_thread;
}

void dispatch_command(const std::string& name, const nlohmann::json& args, const HostServices& host, Reply done)
{
    const Command* command = find_command(name);
    if (!command) return done(Outcome::failure(ErrorCode::InvalidRequest, "Comando no encontrado: " + name));
    // A fault after the answer has gone must not answer a second time.
    auto answered = std::make_shared<bool>(false);
    // Copies of this reply share one flag through the pointer; a bool captured by value would be
    // duplicated with each copy. It is set before done runs, so if done itself throws, the catch
    // below finds it true and stays silent. The flag is not atomic, so copies must not be called
    // from two threads at once.
    Reply once = [answered, done = std::move(done)](const Outcome& outcome) {
        if (*answered) return;
        *answered = true;
        done(outcome);
    };
    try {
        // The catch covers only what is thrown before run returns; a dialog's later answer happens
        // outside it.
        command->run(name, args, host, once);
    } catch (const std::exception& e) {
        once(Outcome::failure(ErrorCode::Internal, std::string("Error interno del programa: ") + e.what()));
    }
}

}  // namespace zavro::host
