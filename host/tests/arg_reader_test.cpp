// Reading the page's arguments into the generated structs: the bridge's
// messages, the first bad argument, absent and null optionals, unknown keys.
#include "protocol/commands.gen.hpp"

#include <gtest/gtest.h>

#include <functional>

using nlohmann::json;
using namespace zavro::host::protocol;

namespace {

// Checks how a command's JSON arguments become its generated struct, and which message comes back
// when they don't fit. Both helpers run one read: read_error fills the caller's struct and returns
// the reader's message, empty on success, while refusal supplies a throwaway struct for cases
// where only the message counts. The command name is passed separately from the struct type, so
// each call has to pair the two correctly itself. The tests go from refusals to absent optionals,
// accepted values and the limits of integers.
template <class Args>
std::string read_error(const char* command, const json& args, Args& out)
{
    ArgReader in(command, args);
    const bool ok = read_command_args(in, out);
    // The result and the message must agree. A refusal without a text, or a success that leaves
    // one, fails here whatever the calling test goes on to compare.
    EXPECT_EQ(ok, in.error().empty()) << in.error();
    return in.error();
}

// `Args` appears in no parameter, so callers must name the struct explicitly; read_error can
// deduce it from `out`.
template <class Args>
std::string refusal(const char* command, const json& args)
{
    Args out;
    return read_error(command, args, out);
}

}  // namespace

TEST(ArgReader, RefusesWithTheBridgeMessage)
{
    // A valid filter for the cases below that add one fault to it. They capture it by reference,
    // which holds because they run before this test ends.
    const json filter = {{"name", "PDF"}, {"extensions", {"pdf"}}};
    struct Case {
        // A function rather than a finished message, so the read happens inside the loop, under
        // the trace that identifies the case.
        std::function<std::string()> read;
        const char* message;
    } cases[] = {
        {[] { return refusal<DialogMessageArgs>("dialog_message", json::object()); },
         "Falta el argumento message del comando dialog_message."},
        {[] {
             // Null in a required argument counts as a value of the wrong type, not as a missing
             // argument, so the message differs from the one above.
             return refusal<GetFileSizeArgs>("get_file_size", {{"path", nullptr}});
         },
         "El argumento path del comando get_file_size debe ser texto."},
        {[] {
             return refusal<DialogOpenArgs>("dialog_open", {{"multiple", "yes"}});
         },
         "El argumento multiple del comando dialog_open debe ser verdadero o falso."},
        {[] {
             // A single element that isn't text refuses the whole list.
             return refusal<CleanupTempFilesArgs>("cleanup_temp_files", {{"paths", json::array({"a", 1})}});
         },
         "El argumento paths del comando cleanup_temp_files debe ser una lista de textos."},
        {[] {
             return refusal<DialogSaveArgs>("dialog_save", {{"title", 3}});
         },
         "El argumento title del comando dialog_save debe ser texto."},
        {[] {
             return refusal<DialogMessageArgs>("dialog_message", {{"message", "hola"}, {"kind", false}});
         },
         "El argumento kind del comando dialog_message debe ser texto."},
        {[] {
             return refusal<RunPdfEngineArgs>("run_pdf_engine", {{"action", "info"}});
         },
         "Falta el argumento payload del comando run_pdf_engine."},
        {[] { return refusal<CreateWorkingCopyArgs>("create_working_copy", json::array({"a.pdf"})); },
         "Los argumentos del comando create_working_copy deben ser un objeto."},
        {[] { return refusal<ShowMainWindowArgs>("show_main_window", "x"); },
         "Los argumentos del comando show_main_window deben ser un objeto."},
        // The first bad argument in declaration order is the one named.
        {[] {
             return refusal<RestoreSnapshotArgs>("restore_snapshot", {{"workPath", 1}});
         },
         "Falta el argumento snapshotPath del comando restore_snapshot."},
        // Keys the command does not declare, also beside valid ones and on a command without arguments.
        {[] {
             return refusal<GetFileSizeArgs>("get_file_size", {{"path", "a"}, {"workPath", "b"}});
         },
         "El comando get_file_size no admite el argumento workPath."},
        {[] {
             return refusal<GetLaunchOpeningsArgs>("get_launch_openings", {{"all", true}});
         },
         "El comando get_launch_openings no admite el argumento all."},
        {[] {
             // Keys are compared with their case: "Multiple" is an unknown key, not another
             // spelling of `multiple`.
             return refusal<DialogOpenArgs>("dialog_open", {{"Multiple", true}});
         },
         "El comando dialog_open no admite el argumento Multiple."},
        // Filters: each must be a whole, valid record with nothing more.
        {[] {
             // Brace depth decides the JSON shape. Here `filters` is a single object, {"name":
             // "PDF"}; the next case has one more level and makes a list holding a record without
             // `extensions`. Both get the same message.
             return refusal<DialogOpenArgs>("dialog_open", {{"filters", {{"name", "PDF"}}}});
         },
         "El argumento filters del comando dialog_open debe ser una lista de filtros."},
        {[] {
             return refusal<DialogOpenArgs>("dialog_open", {{"filters", {{{"name", "PDF"}}}}});
         },
         "El argumento filters del comando dialog_open debe ser una lista de filtros."},
        {[&] {
             // The first filter is valid and the second has a number among its extensions: one bad
             // record refuses the list, and the message doesn't say which.
             return refusal<DialogOpenArgs>("dialog_open",
                                            {{"filters", {filter, {{"name", "X"}, {"extensions", {1}}}}}});
         },
         "El argumento filters del comando dialog_open debe ser una lista de filtros."},
        {[&] {
             json extra = filter;
             extra["mime"] = "application/pdf";
             return refusal<DialogSaveArgs>("dialog_save", {{"filters", {extra}}});
         },
         "El argumento filters del comando dialog_save debe ser una lista de filtros."},
        {[] {
             return refusal<DialogSaveArgs>("dialog_save", {{"filters", {"pdf"}}});
         },
         "El argumento filters del comando dialog_save debe ser una lista de filtros."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(c.read(), c.message);
    }
}

TEST(ArgReader, AbsentAndNullOptionalsKeepTheirDefaults)
{
    const json all_null = {{"multiple", nullptr}, {"directory", nullptr}, {"filters", nullptr}, {"title", nullptr}};
    // Three ways of giving nothing: null in place of the arguments, an empty object, and each key
    // present but null. Null is accepted here, unlike the array and the string refused above.
    for (const json& args : {json(nullptr), json::object(), all_null}) {
        SCOPED_TRACE(args.dump());
        DialogOpenArgs open;
        EXPECT_EQ(read_error("dialog_open", args, open), "");
        EXPECT_FALSE(open.multiple);
        EXPECT_FALSE(open.directory);
        EXPECT_FALSE(open.filters);
        EXPECT_FALSE(open.title);
    }
    DialogMessageArgs message;
    EXPECT_EQ(read_error("dialog_message", {{"message", "hola"}, {"kind", nullptr}}, message), "");
    // A null leaves the default in place rather than clearing it. A value of the wrong type, such
    // as false, is refused instead.
    EXPECT_EQ(message.kind, "info");
}

TEST(ArgReader, ReadsEveryFieldType)
{
    DialogOpenArgs open;
    ASSERT_EQ(read_error("dialog_open",
                         {{"multiple", true},
                          {"filters",
                           {{{"name", "PDF"}, {"extensions", json::array({"pdf", "PDF"})}},
                            {{"name", "Todo"}, {"extensions", json::array()}}}},
                          {"title", ""}},
                         open),
              "");
    EXPECT_TRUE(open.multiple);
    EXPECT_FALSE(open.directory);
    // These two assertions stop the test before the lines below dereference an empty optional or
    // index past the end.
    ASSERT_TRUE(open.filters);
    ASSERT_EQ(open.filters->size(), 2u);
    EXPECT_EQ((*open.filters)[0].name, "PDF");
    EXPECT_EQ((*open.filters)[0].extensions, (std::vector<std::string>{"pdf", "PDF"}));
    // A filter without extensions is still a valid record: the key is required, its contents are
    // not.
    EXPECT_TRUE((*open.filters)[1].extensions.empty());
    // An empty text is kept as a given value, distinct from an absent title, which leaves the
    // optional empty.
    EXPECT_EQ(open.title, "");

    // A json argument takes any value, null included; it only has to be there.
    for (const json& payload : {json(nullptr), json{{"path", "a"}}, json::array({1}), json("x")}) {
        // A new struct on each pass, so a payload left from the one before can't satisfy the
        // comparison.
        RunPdfEngineArgs run;
        EXPECT_EQ(read_error("run_pdf_engine", {{"action", "info"}, {"payload", payload}}, run), "");
        EXPECT_EQ(run.payload, payload);
    }

    CleanupTempFilesArgs cleanup;
    EXPECT_EQ(read_error("cleanup_temp_files", {{"paths", json::array()}}, cleanup), "");
    // A required list may be empty; only its absence or a wrong type is refused.
    EXPECT_TRUE(cleanup.paths.empty());
}

TEST(ArgReader, IntegersAreWholeNumbersJavaScriptHoldsExactly)
{
    // The other required arguments are valid, so a refusal can only be about `currentPage`.
    const json base = {{"workPath", "/tmp/a.pdf"}, {"displayName", "a.pdf"}};
    // The upper limit is 2^53 = 9007199254740992, up to which a double holds each whole number
    // exactly. 9007199254740994 is above it, and so is 1e300, although both are whole. The largest
    // unsigned 64-bit value wouldn't even fit the signed field and must be refused rather than
    // wrap to -1.
    struct Case {
        json value;
        // Because -1 marks a refusal, it can't also be tested as an accepted value; -2 stands for
        // the negatives.
        std::int64_t page;  // -1: refused
    } cases[] = {
        {3, 3},
        {3.0, 3},  // a whole number sent as a double is still whole
        {-2, -2},  // read; the range is the command's concern
        {9007199254740992.0, 9007199254740992},
        {2.5, -1},
        {"3", -1},
        {true, -1},
        {nullptr, -1},
        {json(std::uint64_t{18446744073709551615u}), -1},
        {9007199254740994, -1},
        {1e300, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value.dump());
        json args = base;
        // Set on a copy of `base`. In the null case the key is present, so the complaint is about
        // its type, not its absence.
        args["currentPage"] = c.value;
        PrintDocumentArgs out;
        const std::string error = read_error("print_document", args, out);
        if (c.page == -1) {
            EXPECT_EQ(error, "El argumento currentPage del comando print_document debe ser un número entero.");
        } else {
            EXPECT_EQ(error, "");
            EXPECT_EQ(out.currentPage, c.page);
            EXPECT_EQ(out.password, "");  // absent: no password
        }
    }
}
