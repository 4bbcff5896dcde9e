// The engine against protocol/protocol.json: the same codes and actions in the same order, and
// every action refuses a request that does not follow its declaration before touching a file.
#include <gtest/gtest.h>

#include <fstream>

#include "pdf/document.h"

#include "request/actions.gen.h"
#include "request/error.h"
#include "tests/test_support.h"

using namespace engine_test;

namespace {

// The keys of one part of the declaration, in the order it writes them.
std::vector<std::string> declared_keys(const char* part)
{
    // Parsed once, on the first call, and shared by later ones. It has to be ordered_json: plain
    // nlohmann::json sorts object keys by name, which would lose the written order that the first
    // test compares.
    static const auto declaration = nlohmann::ordered_json::parse(read_file(ZAVRO_PROTOCOL_JSON));
    std::vector<std::string> keys;
    for (const auto& item : declaration[part].items()) keys.push_back(item.key());
    return keys;
}

// The declared payload keys of an action (document keys first) and whether each is required.
std::vector<std::pair<std::string, json>> declared_payload(const json& action)
{
    std::vector<std::pair<std::string, json>> keys;
    // An action with no "on" takes no document keys, so its list holds only its own payload.
    const std::string on = action.value("on", "");
    if (!on.empty()) {
        for (const auto& [key, spec] : protocol()["document_keys"].items()) {
            // With "on" set to "file" only path and display_name survive; any other value keeps
            // every document key except the "about" entry, which is not a payload key.
            if (key == "about" || (on == "file" && key != "path" && key != "display_name")) continue;
            keys.emplace_back(key, spec);
        }
    }
    for (const auto& [key, spec] : action["payload"].items()) {
        bool replaced = false;
        for (auto& [known, known_spec] : keys) {
            // An action may declare a document key again. Its own spec then takes over in the same
            // position, so the key is listed once and its "optional" flag is the action's.
            if (known == key) known_spec = spec, replaced = true;
        }
        if (!replaced) keys.emplace_back(key, spec);
    }
    return keys;
}

// A value of the declared type; paths name `pdf`, so a request that got through would change it.
json sample_value(const std::string& key, const json& spec, const std::string& pdf)
{
    const std::string type = spec["type"];
    // A closed list of values wins over the type, because an arbitrary "x" would not be among the
    // declared ones.
    if (spec.contains("values")) return spec["values"][0];
    if (type == "string") return key.find("path") != std::string::npos ? json(pdf) : json("x");
    if (type == "string[]") return json::array({pdf});
    if (type == "integer" || type == "json") return 1;
    if (type == "integer[]") return json::array({1});
    if (type == "number") return 0.5;
    if (type == "boolean") return false;
    // Strips the array suffix to get a record name, so "item[]" gives "item". A type without the
    // suffix, or the bare suffix alone, gives an empty name.
    const std::string record =
        type.size() > 2 && type.substr(type.size() - 2) == "[]" ? type.substr(0, type.size() - 2) : "";
    if (protocol()["records"].contains(record)) {
        json item = json::object();
        // Each field is sampled by recursion, optional ones included, so a record may itself hold
        // records.
        for (const auto& [field, field_spec] : protocol()["records"][record].items()) {
            if (field != "about") item[field] = sample_value(field, field_spec, pdf);
        }
        return json::array({item});
    }
    // A type added to the declaration without a sample here fails the test instead of quietly
    // sending null.
    ADD_FAILURE() << "type without a sample: " << type;
    return nullptr;
}

}  // namespace

TEST(Contract, CodesAndActionsAreThoseOfTheDeclaration)
{
    std::vector<std::string> codes;
    // Counts on the enumerators running from 0 without gaps and on internal being the last. A code
    // placed after internal would not be visited.
    for (int i = 0; i <= static_cast<int>(engine::ErrorCode::internal); ++i) {
        codes.push_back(engine::error_code_name(static_cast<engine::ErrorCode>(i)));
    }
    EXPECT_EQ(codes, declared_keys("errors"));

    std::vector<std::string> actions;
    for (int i = 0; i < engine::kActionCount; ++i) actions.push_back(engine::kActions[i].name);
    // Comparing whole vectors catches a missing, extra or renamed action as well as one out of
    // order.
    EXPECT_EQ(actions, declared_keys("actions"));
}

// Each action gets one request with an extra key, then one for each required key left out. The
// complete request itself is never sent, since it follows the declaration and could really change
// the file.
TEST(Contract, RequestsOutsideTheDeclarationAreRefusedAndChangeNothing)
{
    TempDir dir;
    const std::string pdf = make_numbered_pdf(dir.file("two.pdf"), 2);
    const std::string before = read_file(pdf);
    for (const auto& [action, declaration] : protocol()["actions"].items()) {
        const auto keys = declared_payload(declaration);
        json complete = json::object();
        for (const auto& [key, spec] : keys) {
            // A key without an "optional" flag counts as required.
            if (!spec.value("optional", false)) complete[key] = sample_value(key, spec, pdf);
        }

        // Works on a copy, so the extra key does not leak into the requests below that leave one
        // out.
        json unknown = complete;
        unknown["unexpected"] = 1;
        json response = run_engine(action, unknown);
        // A response without a code reads as an empty string, so an accepted request shows up as a
        // mismatch rather than an exception.
        EXPECT_EQ(response.value("code", ""), "invalid_request") << action << ": " << response;

        for (const auto& [key, spec] : keys) {
            // Leaving out an optional key is still a valid request, so there is no refusal to
            // expect.
            if (spec.value("optional", false)) continue;
            json missing = complete;
            missing.erase(key);
            response = run_engine(action, missing);
            EXPECT_EQ(response.value("code", ""), "invalid_request")
                << action << " without " << key << ": " << response;
        }
        // Compares bytes after all of this action's requests. The same file serves every action,
        // so one that changes it makes the later comparisons fail too.
        EXPECT_EQ(read_file(pdf), before) << action;
    }
}

TEST(Contract, FailuresCarryTheirCodeAndNameTheDocumentAsTheUserKnowsIt)
{
    REQUIRE_CORPUS();
    TempDir dir;
    // The name stands for a working copy; the loop below looks for "work-1234" in each message.
    const std::string pdf = make_numbered_pdf(dir.file("work-1234.pdf"), 2);
    const std::string locked = corpus_copy(dir, "enc-aes256-user-abc.pdf");
    const std::string broken = corpus_copy(dir, "bad-5-bytes.pdf");
    // A page tree whose /Count claims fewer than no pages: damaged, never "the document has -7 pages".
    const std::string negative = dir.file("negative-count.pdf");
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the engine opens it.
    std::ofstream(negative) << "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                               "2 0 obj << /Type /Pages /Kids [3 0 R] /Count -7 >> endobj\n"
                               "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 200 200] >> endobj\n"
                               "trailer << /Root 1 0 R >>\n%%EOF\n";
    // A page tree whose page is no dictionary: refused before any MuPDF call that assumes one.
    const std::string not_dict = dir.file("page-not-dict.pdf");
    // Object 3, the only entry in /Kids, is the integer 42, while /Count 1 still agrees with the
    // list.
    std::ofstream(not_dict) << "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R >> endobj\n"
                               "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n3 0 obj 42 endobj\n"
                               "trailer << /Root 1 0 R >>\n%%EOF\n";
    struct Case {
        std::string action;
        json payload;
        std::string code;
        std::string message_part;  // empty: any message
    };
    // Nested braces build the JSON: a list of pairs that start with a string becomes an object,
    // and {9} becomes the array [9]. The document has 2 pages, so page 9 is out of range, while
    // order {1, 1} repeats page 1 and drops page 2. The first two cases differ only in
    // display_name: with it the message uses that name, without it the file's own.
    const std::vector<Case> cases = {
        {"info", {{"path", broken}, {"display_name", "Informe anual.pdf"}}, "damaged", "Informe anual.pdf"},
        {"info", {{"path", broken}}, "damaged", "bad-5-bytes.pdf"},
        {"info", {{"path", dir.file("absent.pdf")}}, "not_found", ""},
        {"extract_text", {{"path", locked}}, "password_required", ""},
        {"extract_text", {{"path", locked}, {"password", "nope"}}, "wrong_password", ""},
        {"rotate_pages", {{"path", pdf}, {"pages", {9}}}, "page_out_of_range", ""},
        {"add_box_annotation",
         {{"path", negative},
          {"display_name", "Acta.pdf"},
          {"page", 1},
          {"mode", "redact"},
          {"x0", 0.1},
          {"y0", 0.1},
          {"x1", 0.5},
          {"y1", 0.5}},
         "damaged",
         "Acta.pdf no es un PDF válido"},
        {"add_box_annotation",
         {{"path", not_dict}, {"page", 1}, {"mode", "rect"}, {"x0", 0.1}, {"y0", 0.1}, {"x1", 0.5}, {"y1", 0.5}},
         "damaged",
         "la página está dañada"},
        {"add_box_annotation",
         {{"path", not_dict}, {"page", 1}, {"mode", "redact"}, {"x0", 0.1}, {"y0", 0.1}, {"x1", 0.5}, {"y1", 0.5}},
         "damaged",
         "la página está dañada"},
        {"rotate_pages", {{"path", pdf}, {"pages", {1}}, {"angle", 45}}, "invalid_argument", ""},
        {"reorder_pages", {{"path", pdf}, {"order", {1, 1}}}, "invalid_argument", ""},
        {"add_watermark",
         {{"path", pdf}, {"text", " "}, {"color", "#000000"}, {"opacity", 0.5}},
         "invalid_argument",
         ""},
        {"add_box_annotation",
         {{"path", pdf}, {"page", 1}, {"mode", "circle"}, {"x0", 0}, {"y0", 0}, {"x1", 1}, {"y1", 1}},
         "invalid_argument",
         ""},
    };
    for (const Case& c : cases) {
        json response = run_engine(c.action, c.payload);
        const std::string message = response.value("message", "");
        EXPECT_EQ(response.value("code", ""), c.code) << c.action << ": " << response;
        // Searching for an empty message_part finds it at position 0, so those cases accept any
        // message.
        EXPECT_NE(message.find(c.message_part), std::string::npos) << c.action << ": " << message;
        EXPECT_EQ(message.find("work-1234"), std::string::npos) << c.action << ": " << message;
    }
}

TEST(Contract, ASaveFailureNamesTheDocumentNotTheFileBeingWritten)
{
    // A folder that does not exist refuses the temporary file every save starts with.
    TempDir dir;
    const std::string pdf = make_numbered_pdf(dir.file("work-1234.pdf"), 2);
    engine::Context ctx;
    // The third argument is the password and the fourth the display name, which differs from the
    // file name so that the checks below can tell them apart.
    engine::Document doc(ctx, pdf, "", "Informe anual.pdf");
    try {
        doc.save_as(dir.file("absent/work-1234.pdf"), doc.save_options(), doc.name());
        // Without this line a save that throws nothing would let the test pass with no check run.
        ADD_FAILURE() << "saved into a folder that does not exist";
    } catch (const engine::EngineError& error) {
        const std::string message = error.what();
        EXPECT_EQ(error.code(), engine::ErrorCode::io_error) << message;
        EXPECT_NE(message.find("Informe anual.pdf"), std::string::npos) << message;
        // Neither the temporary file nor the destination may show up in the message, only the name
        // given to save_as.
        EXPECT_EQ(message.find(".tmp"), std::string::npos) << message;
        EXPECT_EQ(message.find("work-1234"), std::string::npos) << message;
    }
}
