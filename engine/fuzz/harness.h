#pragma once
// The fuzzing harness: runs the engine's actions, through the same request path pdf_engine uses
// (request/respond.h → the generated action table), on hostile PDF files, one forked process per
// execution so a crash or a hang is caught and blamed on that input and action.
//
// Every execution must end with exactly one JSON answer carrying a declared code; a failure must
// leave every input file byte-identical; a success must leave a file that opens again without
// repair, with pages, holding the change the action promised (checked by a fresh MuPDF context,
// not the one that wrote the file).
#include <nlohmann/json.hpp>

#include <cstdint>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace fuzz {

using json = nlohmann::json;

// One input: the document's bytes, its password and what the seed told about it.
struct Seed {
    std::string name;
    std::string bytes;
    std::string password;
    int pages = 1;            // a hint for choosing page numbers; mutations may change the real count
    std::vector<int> images;  // numbers of image objects written plainly in the file
};

// The numbers of the objects in `bytes` that declare /Subtype /Image outside object streams, so
// image edits name real images.
std::vector<int> image_objects(const std::string& bytes);

// One execution: an action, its payload without file paths (the harness fills those in for its
// own work folder) and the document it runs on.
struct Case {
    std::string action;
    json params = json::object();
    std::string password;
    std::string document;
};

struct Outcome {
    std::string defect;  // empty when the execution met every check; else its kind
    std::string detail;
    json answer;           // the engine's answer when there was one
    std::string log_tail;  // the end of what the execution wrote to stderr
};

// The actions the harness exercises, in a fixed order.
const std::vector<std::string>& fuzzed_actions();

// Small well-formed documents written by hand: a page tree with inheritance, rotation, text,
// an image, an annotation, compressed content and an incremental update.
std::vector<Seed> builtin_seeds();
// The corpus files no larger than `max_bytes` with their passwords (MANIFEST.tsv); empty and
// `reason` set when the folder is missing.
std::vector<Seed> corpus_seeds(const std::string& folder, std::size_t max_bytes, std::string* reason);
// $ZAVRO_CORPUS, else ../shared/corpus beside `source_dir`.
std::string default_corpus_folder(const std::string& source_dir);

// Changes `bytes` with 1–8 mutations: bit flips, random bytes, inserted PDF tokens and numbers,
// deleted or duplicated ranges, numbers replaced, a splice from `other`, truncation.
void mutate(std::string& bytes, const std::string& other, std::mt19937_64& rng);

// A payload for `action` (without file paths) that is mostly valid, sometimes at the edges.
json random_params(const std::string& action, const Seed& seed, std::mt19937_64& rng);

class Harness {
public:
    // `work` is a fresh folder (tmpfs when there is one); `time_limit` the engine's own limit in
    // seconds; a child alive `grace` seconds after it counts as hung.
    Harness(std::string work, const std::string& protocol_json, int time_limit, int grace);
    ~Harness();
    Harness(const Harness&) = delete;
    Harness& operator=(const Harness&) = delete;

    Outcome run(const Case& c);
    const std::string& work() const { return work_; }
    // Every n-th written PDF that passed the MuPDF checks is also read by poppler (pdfinfo),
    // which must open it and count the same pages; 0 turns this off.
    void set_independent_every(int n) { independent_every_ = n; }

private:
    std::string work_;
    json protocol_;
    int time_limit_;
    int grace_;
    std::string insert_document_;  // a clean second document for insert_pdf and merge_pdfs
    int independent_every_ = 10;
    long long written_ = 0;
};

// Case files: the document beside a JSON file {action, params, password, document}, or a JSON
// array of such cases (a table of regressions sharing documents).
void save_case(const Case& c, const std::string& json_path, const std::string& pdf_path, const Outcome& outcome);
std::vector<Case> load_cases(const std::string& json_path);

// What is wrong with an answer to `action` by the declaration (protocol.json), "" when nothing:
// a success lacks a result key; a failure lacks a declared code or a message, is refused as
// malformed although the harness's requests are not, or names an absurd page count.
std::string defect_in_answer(const json& protocol, const std::string& action, const json& answer);

// Removes as much of the document as keeps the same defect; returns the smaller case.
Case minimize(Harness& harness, const Case& c, const std::string& defect, int max_tries);

}  // namespace fuzz
