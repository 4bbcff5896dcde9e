// engine_fuzz: mutates seed PDFs and runs the engine's actions on them, one forked process per
// execution, checking each answer and each written file (see fuzz/harness.h).
//
//   engine_fuzz [--seed N] [--runs N] [--seconds S] [--time-limit S] [--corpus DIR | --no-corpus]
//               [--max-seed-bytes N] [--actions a,b] [--defects DIR] [--stats FILE] [--work DIR]
//               [--verbose] [--poppler-every N (a written PDF in N is read by pdfinfo too; 0: none)]
//   engine_fuzz --replay CASE.json...    runs saved cases again (exit 1 when one still fails)
//   engine_fuzz --minimize CASE.json     writes CASE.min.json and CASE.min.pdf (its first case)
//
// The same seed gives the same executions in the same order: execution i draws from its own
// generator, seeded by (seed, i). Exit status: 0 when no execution found a defect, 1 otherwise.
// SIGTERM or SIGINT stops a run after its current execution, summary and stats written.
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz/harness.h"

// Sanitizer settings for the instrumented build (ignored otherwise). A huge allocation asked by
// a hostile file fails as MuPDF expects (out of memory), it is no report; leaks are not looked
// for, since every execution ends with _exit.
extern "C" const char* __asan_default_options()
{
    return "detect_leaks=0:allocator_may_return_null=1:max_allocation_size_mb=3072:handle_abort=1:"
           "print_summary=1";
}
extern "C" const char* __ubsan_default_options() { return "print_stacktrace=1:halt_on_error=1"; }

namespace {

namespace fs = std::filesystem;

// SIGINT/SIGTERM end the run after the current execution, with its summary and stats written.
volatile std::sig_atomic_t stop_requested = 0;
void request_stop(int) { stop_requested = 1; }
using fuzz::json;

struct Options {
    std::uint64_t seed = 1;
    long long runs = 0;
    double seconds = 0;
    int time_limit = 10;
    std::string corpus;
    bool use_corpus = true;
    std::size_t max_seed_bytes = 256 * 1024;
    std::vector<std::string> actions;
    std::string defects = "fuzz-defects";
    std::string stats;
    std::string work;
    std::vector<std::string> replay;
    std::string minimize;
    bool verbose = false;
    int independent_every = 10;
};

[[noreturn]] void usage(const char* problem)
{
    std::fprintf(stderr, "engine_fuzz: %s (see the comment at the top of engine/fuzz/fuzz_main.cpp)\n", problem);
    std::exit(2);
}

Options parse(int argc, char** argv)
{
    Options o;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) usage(("missing value for " + arg).c_str());
            return argv[++i];
        };
        if (arg == "--seed")
            o.seed = std::stoull(value());
        else if (arg == "--runs")
            o.runs = std::stoll(value());
        else if (arg == "--seconds")
            o.seconds = std::stod(value());
        else if (arg == "--time-limit")
            o.time_limit = std::stoi(value());
        else if (arg == "--corpus")
            o.corpus = value();
        else if (arg == "--no-corpus")
            o.use_corpus = false;
        else if (arg == "--verbose")
            o.verbose = true;
        else if (arg == "--poppler-every")
            o.independent_every = std::stoi(value());
        else if (arg == "--max-seed-bytes")
            o.max_seed_bytes = std::stoull(value());
        else if (arg == "--defects")
            o.defects = value();
        else if (arg == "--stats")
            o.stats = value();
        else if (arg == "--work")
            o.work = value();
        else if (arg == "--minimize")
            o.minimize = value();
        else if (arg == "--replay") {
            while (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) o.replay.push_back(argv[++i]);
        } else if (arg == "--actions") {
            std::stringstream list(value());
            for (std::string name; std::getline(list, name, ',');) o.actions.push_back(name);
        } else {
            usage(("unknown option " + arg).c_str());
        }
    }
    return o;
}

// A fresh work folder: on tmpfs when there is one, since every execution writes its files there.
std::string make_work(const std::string& wanted)
{
    if (!wanted.empty()) return wanted;
    std::string base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path().string();
    std::string pattern = base + "/zavro-fuzz-XXXXXX";
    if (!::mkdtemp(pattern.data())) usage("cannot make a work folder");
    return pattern;
}

struct ActionStats {
    long long runs = 0;
    long long successes = 0;
    long long defects = 0;
    double seconds = 0;
    std::map<std::string, long long> failures;  // by code
};

json stats_json(const std::map<std::string, ActionStats>& stats, long long runs, long long defects, double elapsed,
                const Options& o, std::size_t seeds)
{
    json actions = json::object();
    for (const auto& [name, s] : stats)
        actions[name] = {{"runs", s.runs},
                         {"successes", s.successes},
                         {"defects", s.defects},
                         {"seconds", s.seconds},
                         {"failures", s.failures}};
    return {{"seed", o.seed},     {"seeds", seeds},     {"runs", runs},
            {"defects", defects}, {"seconds", elapsed}, {"runs_per_second", elapsed > 0 ? runs / elapsed : 0.0},
            {"actions", actions}};
}

void print_summary(const json& s)
{
    std::printf("engine_fuzz: %lld runs in %.0f s (%.1f/s), %lld defects, %zu seeds\n", s["runs"].get<long long>(),
                s["seconds"].get<double>(), s["runs_per_second"].get<double>(), s["defects"].get<long long>(),
                s["seeds"].get<std::size_t>());
    for (const auto& [name, a] : s["actions"].items()) {
        std::string failures;
        for (const auto& [code, count] : a["failures"].items())
            failures += " " + code + "=" + std::to_string(count.get<long long>());
        std::printf("  %-20s runs=%-7lld ok=%-7lld defects=%-3lld %5.0f ms/run%s\n", name.c_str(),
                    a["runs"].get<long long>(), a["successes"].get<long long>(), a["defects"].get<long long>(),
                    a["runs"].get<long long>() ? 1000 * a["seconds"].get<double>() / a["runs"].get<long long>() : 0.0,
                    failures.c_str());
    }
    std::fflush(stdout);
}

int replay(fuzz::Harness& harness, const std::vector<std::string>& cases)
{
    int failed = 0;
    for (const auto& path : cases)
        for (const fuzz::Case& c : fuzz::load_cases(path)) {
            fuzz::Outcome outcome = harness.run(c);
            std::printf("%s %s: %s %s\n", path.c_str(), c.action.c_str(),
                        outcome.defect.empty() ? "ok" : outcome.defect.c_str(),
                        outcome.defect.empty() ? outcome.answer.dump().substr(0, 200).c_str() : outcome.detail.c_str());
            if (!outcome.defect.empty()) {
                ++failed;
                std::printf("%s\n", outcome.log_tail.c_str());
            }
        }
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    Options o = parse(argc, argv);
    fuzz::Harness harness(make_work(o.work), ZAVRO_PROTOCOL_JSON, o.time_limit, 20);

    harness.set_independent_every(o.independent_every);
    if (!o.replay.empty()) return replay(harness, o.replay);
    if (!o.minimize.empty()) {
        fuzz::Case c = fuzz::load_cases(o.minimize).front();
        fuzz::Outcome first = harness.run(c);
        if (first.defect.empty()) usage("the case shows no defect to minimize");
        fuzz::Case smaller = fuzz::minimize(harness, c, first.defect, 4000);
        fs::path base = fs::path(o.minimize).replace_extension("");
        fuzz::Outcome last = harness.run(smaller);
        fuzz::save_case(smaller, base.string() + ".min.json", base.string() + ".min.pdf", last);
        std::printf("minimized %zu → %zu bytes: %s %s\n", c.document.size(), smaller.document.size(),
                    last.defect.c_str(), last.detail.c_str());
        return 0;
    }

    std::vector<fuzz::Seed> seeds = fuzz::builtin_seeds();
    if (o.use_corpus) {
        std::string reason;
        std::string folder = o.corpus.empty() ? fuzz::default_corpus_folder(ZAVRO_SOURCE_DIR) : o.corpus;
        std::vector<fuzz::Seed> corpus = fuzz::corpus_seeds(folder, o.max_seed_bytes, &reason);
        if (corpus.empty()) std::printf("engine_fuzz: corpus skipped: %s\n", reason.c_str());
        for (auto& seed : corpus) seeds.push_back(std::move(seed));
    }
    const std::vector<std::string>& actions = o.actions.empty() ? fuzz::fuzzed_actions() : o.actions;
    std::printf("engine_fuzz: seed %llu, %zu seeds, %zu actions, work %s\n", static_cast<unsigned long long>(o.seed),
                seeds.size(), actions.size(), harness.work().c_str());

    std::map<std::string, ActionStats> stats;
    std::map<std::string, int> saved;  // per kind and action, so one fault does not fill the disk
    long long defects = 0;
    auto start = std::chrono::steady_clock::now();
    auto last_report = start;
    auto elapsed = [&] { return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count(); };
    long long i = 0;
    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
    for (; !stop_requested && (o.runs == 0 || i < o.runs) && (o.seconds == 0 || elapsed() < o.seconds); ++i) {
        std::mt19937_64 rng(o.seed * 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(i));
        fuzz::Case c;
        c.action = actions[static_cast<std::size_t>(i) % actions.size()];
        const fuzz::Seed& seed = seeds[rng() % seeds.size()];
        const fuzz::Seed& other = seeds[rng() % seeds.size()];
        c.document = seed.bytes;
        c.password = seed.password;
        // One run in ten on the seed as it is: a defect there is in the checks or the engine, not
        // in the damage.
        if (rng() % 10 != 0) fuzz::mutate(c.document, other.bytes, rng);
        c.params = fuzz::random_params(c.action, seed, rng);

        auto started = std::chrono::steady_clock::now();
        fuzz::Outcome outcome = harness.run(c);
        ActionStats& s = stats[c.action];
        ++s.runs;
        s.seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        if (o.verbose)
            std::printf("run %lld %s on %s: %s\n", i, c.action.c_str(), seed.name.c_str(),
                        outcome.answer.dump(-1, ' ', false, json::error_handler_t::replace).substr(0, 240).c_str());
        if (outcome.defect.empty()) {
            if (outcome.answer.value("success", false))
                ++s.successes;
            else
                ++s.failures[outcome.answer.value("code", "?")];
        } else {
            ++s.defects;
            ++defects;
            std::string key = outcome.defect + "-" + c.action;
            std::printf("DEFECT run %lld %s on %s (%s): %s\n", i, outcome.defect.c_str(), c.action.c_str(),
                        seed.name.c_str(), outcome.detail.c_str());
            if (saved[key]++ < 5) {
                fs::create_directories(o.defects);
                std::string base = o.defects + "/" + key + "-" + std::to_string(o.seed) + "-" + std::to_string(i);
                fuzz::save_case(c, base + ".json", base + ".pdf", outcome);
                std::printf("  saved %s.json\n", base.c_str());
            }
            std::fflush(stdout);
        }
        auto now = std::chrono::steady_clock::now();
        if (now - last_report > std::chrono::seconds(60)) {
            last_report = now;
            json s_json = stats_json(stats, i + 1, defects, elapsed(), o, seeds.size());
            std::printf("[%.0f s] %lld runs, %.1f/s, %lld defects\n", elapsed(), i + 1,
                        s_json["runs_per_second"].get<double>(), defects);
            std::fflush(stdout);
            if (!o.stats.empty()) std::ofstream(o.stats) << s_json.dump(2) << "\n";
        }
    }
    json summary = stats_json(stats, i, defects, elapsed(), o, seeds.size());
    if (!o.stats.empty()) std::ofstream(o.stats) << summary.dump(2) << "\n";
    print_summary(summary);
    return defects ? 1 : 0;
}
