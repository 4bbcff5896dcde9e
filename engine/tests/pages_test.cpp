// Page actions: rotate, delete, reorder, insert, merge, extract. Results are read back with a
// separate MuPDF context (outline and links resolved to page numbers), pdftotext and qpdf.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

extern "C" {
#include <mupdf/fitz.h>
#include <mupdf/pdf.h>
}

#include "tests/test_support.h"

using namespace engine_test;

namespace {

// ---- fixtures -------------------------------------------------------------------------------

void fail_if(bool failed, fz_context* ctx, const char* what)
{
    // The text is read from the context itself, so call this while the context is still alive;
    // once it has been dropped the message is gone.
    if (failed) throw std::runtime_error(std::string(what) + ": " + fz_caught_message(ctx));
}

// Builds the explicit destination array, a page reference followed by /Fit, for a zero-based page
// index. The page object is borrowed and the array keeps its own reference to it. The returned
// array belongs to the caller, and the callers here hand it straight on to a function that takes
// over the reference.
pdf_obj* fit_destination(fz_context* ctx, pdf_document* doc, int page_index)
{
    pdf_obj* dest = pdf_new_array(ctx, doc, 2);
    pdf_array_push(ctx, dest, pdf_lookup_page_obj(ctx, doc, page_index));
    pdf_array_push(ctx, dest, PDF_NAME(Fit));
    return dest;
}

// Appends one bookmark under parent and wires the linked list that PDF outlines use. A null prev
// makes the item the first child; otherwise prev and item are joined in both directions. Last is
// rewritten on each call, so siblings must be added in display order. Count is left to the caller,
// because it depends on how many descendants are shown.
pdf_obj* add_outline_item(fz_context* ctx, pdf_document* doc, pdf_obj* parent, pdf_obj* prev, const char* title,
                          int page_index)
{
    pdf_obj* item = pdf_add_new_dict(ctx, doc, 4);
    pdf_dict_put_text_string(ctx, item, PDF_NAME(Title), title);
    pdf_dict_put_drop(ctx, item, PDF_NAME(Dest), fit_destination(ctx, doc, page_index));
    pdf_dict_put(ctx, item, PDF_NAME(Parent), parent);
    if (prev) {
        pdf_dict_put(ctx, prev, PDF_NAME(Next), item);
        pdf_dict_put(ctx, item, PDF_NAME(Prev), prev);
    } else {
        pdf_dict_put(ctx, parent, PDF_NAME(First), item);
    }
    pdf_dict_put(ctx, parent, PDF_NAME(Last), item);
    pdf_drop_obj(ctx, item);
    return item;  // still owned by the document
}

// Adds a link annotation to a page, creating the Annots array when the page has none. It takes
// over the caller's reference to dest_or_action, so the caller must not drop that object. Links
// are appended, and the tests rely on getting them back in this order. The y value is the bottom
// of a box 20 units tall, so calls 50 units apart don't overlap.
void add_link(fz_context* ctx, pdf_document* doc, pdf_obj* page, float y, pdf_obj* dest_or_action, bool is_action)
{
    pdf_obj* annots = pdf_dict_get(ctx, page, PDF_NAME(Annots));
    if (!annots) annots = pdf_dict_put_array(ctx, page, PDF_NAME(Annots), 4);
    pdf_obj* link = pdf_add_new_dict(ctx, doc, 5);
    pdf_dict_put(ctx, link, PDF_NAME(Type), PDF_NAME(Annot));
    pdf_dict_put(ctx, link, PDF_NAME(Subtype), PDF_NAME(Link));
    pdf_dict_put_rect(ctx, link, PDF_NAME(Rect), fz_make_rect(72, y, 200, y + 20));
    // A destination goes straight into Dest, whereas an action dictionary, such as a jump by name
    // or a web address, has to go into A.
    pdf_dict_put_drop(ctx, link, is_action ? PDF_NAME(A) : PDF_NAME(Dest), dest_or_action);
    pdf_array_push_drop(ctx, annots, link);
}

// `count` numbered pages with navigation:
//   outline: "P1"→1, "P2"→2 (child "P2.1"→3), "P4"→4
//   page 1 links: →2 (explicit), →3 (explicit), →4 (named destination "four"), and a web link.
std::string make_navigation_pdf(const std::string& path, int count = 4)
{
    // The numbered pages are first written to a side file, so the finished document is saved to a
    // different path from the one being read. count must be at least 4, because the bookmarks and
    // the named destination look up page index 3.
    std::string plain = path + ".plain.pdf";
    make_numbered_pdf(plain, count);
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    pdf_document* doc = nullptr;
    bool failed = false;
    // MuPDF reports errors with a long jump. Without fz_var, the value assigned to doc inside the
    // try block could be lost by the time the cleanup drops it.
    fz_var(doc);
    fz_try(ctx)
    {
        doc = pdf_open_document(ctx, plain.c_str());
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        pdf_obj* outlines = pdf_add_new_dict(ctx, doc, 4);
        pdf_dict_put(ctx, root, PDF_NAME(Outlines), outlines);
        // This gives up the local reference. The catalog holds its own by now, so outlines stays
        // usable as the parent in the calls below.
        pdf_drop_obj(ctx, outlines);
        pdf_obj* p1 = add_outline_item(ctx, doc, outlines, nullptr, "P1", 0);
        pdf_obj* p2 = add_outline_item(ctx, doc, outlines, p1, "P2", 1);
        add_outline_item(ctx, doc, p2, nullptr, "P2.1", 2);
        // A positive Count marks the bookmark as open with that many visible descendants, here
        // just "P2.1".
        pdf_dict_put_int(ctx, p2, PDF_NAME(Count), 1);
        add_outline_item(ctx, doc, outlines, p2, "P4", 3);
        // The root counts all visible entries at all levels: three at the top plus the open child
        // makes 4.
        pdf_dict_put_int(ctx, outlines, PDF_NAME(Count), 4);

        pdf_obj* names = pdf_dict_put_dict(ctx, root, PDF_NAME(Names), 1);
        pdf_obj* dests = pdf_dict_put_dict(ctx, names, PDF_NAME(Dests), 1);
        // This is a name tree with a single leaf. The array alternates key and value, so the
        // string "four" must be followed directly by its destination.
        pdf_obj* pairs = pdf_dict_put_array(ctx, dests, PDF_NAME(Names), 2);
        pdf_array_push_text_string(ctx, pairs, "four");
        pdf_array_push_drop(ctx, pairs, fit_destination(ctx, doc, 3));

        pdf_obj* page1 = pdf_lookup_page_obj(ctx, doc, 0);
        add_link(ctx, doc, page1, 600, fit_destination(ctx, doc, 1), false);
        add_link(ctx, doc, page1, 550, fit_destination(ctx, doc, 2), false);
        // This link holds the name instead of a page reference. It reaches page 4 through the name
        // tree, so it tests a different path from the two explicit links above.
        pdf_obj* go_to = pdf_new_dict(ctx, doc, 2);
        pdf_dict_put(ctx, go_to, PDF_NAME(S), PDF_NAME(GoTo));
        pdf_dict_put_text_string(ctx, go_to, PDF_NAME(D), "four");
        add_link(ctx, doc, page1, 500, go_to, true);
        pdf_obj* uri = pdf_new_dict(ctx, doc, 2);
        pdf_dict_put(ctx, uri, PDF_NAME(S), PDF_NAME(URI));
        // The last argument is the byte length of the address, 20 here, and must be changed
        // together with the text.
        pdf_dict_put_string(ctx, uri, PDF_NAME(URI), "https://example.org/", 20);
        add_link(ctx, doc, page1, 450, uri, true);

        pdf_write_options opts = pdf_default_write_options;
        pdf_save_document(ctx, doc, path.c_str(), &opts);
    }
    fz_always(ctx) pdf_drop_document(ctx, doc);
    fz_catch(ctx) failed = true;
    // The message is copied into a string before the context that holds it is dropped. The
    // exception is thrown after both, so cleanup has finished by then.
    std::string message = failed ? fz_caught_message(ctx) : "";
    fz_drop_context(ctx);
    if (failed) throw std::runtime_error("make_navigation_pdf: " + message);
    std::remove(plain.c_str());
    return path;
}

// ---- independent reading -------------------------------------------------------------------

struct Navigation {
    std::vector<std::string> outline;             // "P2.1→3", children indented by two spaces
    // The outer index is zero-based, so links[0] belongs to page 1, while the numbers after the
    // arrows are one-based. A page without links still has an empty entry.
    std::vector<std::vector<std::string>> links;  // per page: "→N" for internal links, else the URI
};

// Walks siblings in the loop and children by recursion, so a parent is listed directly before its
// children. An item at depth 1 on zero-based page 2 becomes two spaces, its title and "→3". A null
// item, from an empty outline or a leaf's missing children, adds nothing. Page lookups can raise
// MuPDF errors, so call this inside fz_try.
void walk_outline(fz_context* ctx, fz_document* doc, fz_outline* item, int depth, std::vector<std::string>& out)
{
    for (; item; item = item->next) {
        int page = fz_page_number_from_location(ctx, doc, item->page);
        out.push_back(std::string(2 * depth, ' ') + (item->title ? item->title : "") + "→" + std::to_string(page + 1));
        walk_outline(ctx, doc, item->down, depth + 1, out);
    }
}

// Reopens the saved file in a fresh context, so nothing cached while it was written can influence
// the result. The password is tried when the document asks for one. MuPDF errors come back as a
// runtime_error once the outline, document and context have been released.
Navigation read_navigation(const std::string& path, const std::string& password = "")
{
    Navigation nav;
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    // fz_open_document chooses a handler by file type and finds none unless they are registered.
    // The fixture builder can do without this because it calls the PDF opener directly.
    fz_register_document_handlers(ctx);
    fz_document* doc = nullptr;
    fz_outline* outline = nullptr;
    bool failed = false;
    fz_var(doc);
    fz_var(outline);
    fz_try(ctx)
    {
        doc = fz_open_document(ctx, path.c_str());
        if (fz_needs_password(ctx, doc)) fz_authenticate_password(ctx, doc, password.c_str());
        outline = fz_load_outline(ctx, doc);
        walk_outline(ctx, doc, outline, 0, nav.outline);
        int pages = fz_count_pages(ctx, doc);
        for (int i = 0; i < pages; ++i) {
            // The entry is added before the links are looked at, which keeps the index in step
            // with the page number even when a page has no links.
            nav.links.emplace_back();
            fz_page* page = fz_load_page(ctx, doc, i);
            fz_link* links = fz_load_links(ctx, page);
            for (fz_link* link = links; link; link = link->next) {
                if (fz_is_external_link(ctx, link->uri)) {
                    nav.links.back().push_back(link->uri);
                } else {
                    // Explicit and named destinations are both resolved to a page here, so they
                    // look alike in the result: the link through "four" reads "→4", just as a
                    // direct one would.
                    fz_location at = fz_resolve_link(ctx, doc, link->uri, nullptr, nullptr);
                    nav.links.back().push_back("→" + std::to_string(fz_page_number_from_location(ctx, doc, at) + 1));
                }
            }
            // Dropping the head releases the whole chain, so the loop above must not drop links
            // one by one.
            fz_drop_link(ctx, links);
            fz_drop_page(ctx, page);
        }
    }
    fz_always(ctx)
    {
        fz_drop_outline(ctx, outline);
        fz_drop_document(ctx, doc);
    }
    fz_catch(ctx) failed = true;
    std::string message = failed ? fz_caught_message(ctx) : "";
    fz_drop_context(ctx);
    if (failed) throw std::runtime_error("read_navigation: " + message);
    return nav;
}

// The "Page N" labels of the document's pages, in order, as pdftotext reads them.
std::vector<std::string> page_labels(const std::string& path, const std::string& password = "")
{
    // pdftotext runs once per page, with the same number as first and last page, so text can't be
    // credited to the wrong page. The trailing newlines, spaces and form feed it emits are trimmed
    // to allow exact comparison. A page without text gives an empty label, which keeps the list as
    // long as the document.
    std::vector<std::string> labels;
    int pages = page_count(path, password);
    for (int i = 1; i <= pages; ++i) {
        std::string text;
        std::string pw = password.empty() ? "" : " -upw '" + password + "'";
        run_command("pdftotext -q" + pw + " -f " + std::to_string(i) + " -l " + std::to_string(i) + " '" + path + "' -",
                    &text);
        while (!text.empty() && (text.back() == '\n' || text.back() == '\f' || text.back() == ' ')) text.pop_back();
        labels.push_back(text);
    }
    return labels;
}

// qpdf uses separate nonzero exit codes for errors and for mere warnings, so a file that qpdf
// could read but had to complain about fails here too.
bool qpdf_clean(const std::string& path)
{
    std::string out;
    int status = run_command("qpdf --check '" + path + "' 2>&1", &out);
    return status == 0;  // 0: no errors or warnings
}

// Runs an action that is expected to succeed and returns its whole reply. A reply without a
// "success" field counts as a failure. The check is an EXPECT, so the test carries on after a
// failure and later checks may fail as a consequence.
json ok(const std::string& action, const json& payload)
{
    json result = run_engine(action, payload);
    EXPECT_EQ(result.value("success", false), true) << action << " " << result.dump();
    return result;
}

using Labels = std::vector<std::string>;

}  // namespace

// ---- rotate ---------------------------------------------------------------------------------

TEST(RotatePages, AddsAQuarterTurnToThePresentRotation)
{
    TempDir dir;
    // The starting rotations 0, 90 and 270 cover the plain case, adding to an existing turn, and
    // wrapping round: 270 + 90 = 360, which must be stored as 0.
    std::string path = make_pdf(dir.file("r.pdf"), {{"A", 612, 792, 0}, {"B", 612, 792, 90}, {"C", 612, 792, 270}});
    ok("rotate_pages", {{"path", path}, {"pages", {1, 2, 3}}, {"angle", 90}});
    EXPECT_EQ(page_rotation(path, 1), 90);
    EXPECT_EQ(page_rotation(path, 2), 180);
    EXPECT_EQ(page_rotation(path, 3), 0);
    // Sent twice for one page: upside down; other pages untouched.
    ok("rotate_pages", {{"path", path}, {"pages", {1}}, {"angle", 90}});
    EXPECT_EQ(page_rotation(path, 1), 180);
    EXPECT_EQ(page_rotation(path, 2), 180);
    EXPECT_TRUE(qpdf_clean(path));
}

TEST(RotatePages, RespectsRotationInheritedFromThePageTree)
{
    REQUIRE_CORPUS();
    TempDir dir;
    std::string path = corpus_copy(dir, "rot-inherited.pdf");
    int before = page_rotation(path, 1);
    // With a starting value of 0, the sum below would be the same whether the engine added to the
    // inherited rotation or ignored it, so the test stops here instead of passing without proving
    // anything.
    ASSERT_NE(before, 0);  // the fixture's point: /Rotate sits on the Pages node
    ok("rotate_pages", {{"path", path}, {"pages", {1}}, {"angle", 90}});
    // The new value must build on the inherited one: a page showing 270 has to end at 0, not at
    // 90.
    EXPECT_EQ(page_rotation(path, 1), (before + 90) % 360);
}

// ---- delete and reorder keep page objects and navigation ------------------------------------

TEST(DeletePages, KeepsLinksAndBookmarksOfSurvivorsAndDropsThoseToDeletedPages)
{
    TempDir dir;
    std::string path = make_navigation_pdf(dir.file("nav.pdf"));
    Navigation before = read_navigation(path);
    ASSERT_EQ(before.outline, (std::vector<std::string>{"P1→1", "P2→2", "  P2.1→3", "P4→4"}));
    ASSERT_EQ(before.links[0], (std::vector<std::string>{"→2", "→3", "→4", "https://example.org/"}));

    // With page 2 gone, old pages 3 and 4 become 2 and 3, and each surviving bookmark and link has
    // to follow its page, not its old number.
    ok("delete_pages", {{"path", path}, {"pages", {2}}});
    EXPECT_EQ(page_labels(path), (Labels{"Page 1", "Page 3", "Page 4"}));
    Navigation after = read_navigation(path);
    // "P2" pointed at the deleted page: gone, its child moves up in its place.
    EXPECT_EQ(after.outline, (std::vector<std::string>{"P1→1", "P2.1→2", "P4→3"}));
    // The explicit link to page 2 disappears, the one to old page 3 now reads 2, and the named one
    // to old page 4 reads 3. The web link depends on no page and stays.
    EXPECT_EQ(after.links[0], (std::vector<std::string>{"→2", "→3", "https://example.org/"}));
    EXPECT_TRUE(qpdf_clean(path));

    // Deleting the target of the named destination removes the named link as well.
    ok("delete_pages", {{"path", path}, {"pages", {3}}});
    // Page 3 is by now the original page 4, so its bookmark "P4" goes along with the named link.
    after = read_navigation(path);
    EXPECT_EQ(after.outline, (std::vector<std::string>{"P1→1", "P2.1→2"}));
    EXPECT_EQ(after.links[0], (std::vector<std::string>{"→2", "https://example.org/"}));
    EXPECT_TRUE(qpdf_clean(path));
}

TEST(DeletePages, DeletedContentLeavesTheFile)
{
    TempDir dir;
    std::string path = make_pdf(dir.file("d.pdf"), {{"Keep me"}, {"Secret page"}, {"Keep too"}});
    ok("delete_pages", {{"path", path}, {"pages", {2}}});
    std::string all;
    // The QDF form uncompresses streams and writes objects out individually, so page text can be
    // found by a plain search. qpdf writes what is reachable from the trailer, so a hit means that
    // something in the document still leads to the deleted page.
    run_command("qpdf --qdf --object-streams=disable '" + path + "' - 2>/dev/null", &all);
    EXPECT_EQ(all.find("Secret page"), std::string::npos);
    // This is the control for the search above: if qpdf had failed and printed nothing, the
    // absence of the deleted text would prove nothing.
    EXPECT_NE(all.find("Keep too"), std::string::npos);
}

// Gives the fixture a tagged structure with one paragraph element per page, each element
// pointing at its page with /Pg, as tagged PDFs from word processors do.
static void add_structure_tree(const std::string& path)
{
    fz_context* ctx = fz_new_context(nullptr, nullptr, FZ_STORE_DEFAULT);
    fz_register_document_handlers(ctx);
    pdf_document* doc = nullptr;
    bool failed = false;
    fz_var(doc);
    fz_try(ctx)
    {
        doc = pdf_open_document(ctx, path.c_str());
        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        pdf_obj* tree = pdf_add_new_dict(ctx, doc, 2);
        pdf_dict_put_drop(ctx, tree, PDF_NAME(Type), pdf_new_name(ctx, "StructTreeRoot"));
        pdf_obj* kids = pdf_dict_put_array(ctx, tree, PDF_NAME(K), 4);
        for (int i = 0; i < pdf_count_pages(ctx, doc); ++i) {
            pdf_obj* element = pdf_add_new_dict(ctx, doc, 3);
            pdf_dict_put(ctx, element, PDF_NAME(S), PDF_NAME(P));
            // This reference gives the page a second route from the catalog, outside the page
            // tree. Taking the page out of Kids alone would therefore leave its content reachable,
            // which is the situation the tagged test needs.
            pdf_dict_puts(ctx, element, "Pg", pdf_lookup_page_obj(ctx, doc, i));
            pdf_dict_put_int(ctx, element, PDF_NAME(K), 0);
            pdf_array_push(ctx, kids, element);
            pdf_drop_obj(ctx, element);
        }
        // The tree is attached to the catalog and the local reference handed over in one step, so
        // it must not be dropped again afterwards.
        pdf_dict_puts_drop(ctx, root, "StructTreeRoot", tree);
        pdf_write_options opts = pdf_default_write_options;
        pdf_save_document(ctx, doc, path.c_str(), &opts);
    }
    fz_always(ctx) pdf_drop_document(ctx, doc);
    fz_catch(ctx) failed = true;
    // This has to come before the context is dropped, because the error text is read from it.
    fail_if(failed, ctx, "add_structure_tree");
    fz_drop_context(ctx);
}

// Repeats the previous check with structure elements that point at the pages. Deleting the page
// must also cut the element's link to it.
TEST(DeletePages, DeletedContentLeavesATaggedFileToo)
{
    TempDir dir;
    std::string path = make_pdf(dir.file("tagged.pdf"), {{"Keep me"}, {"Secret page"}, {"Keep too"}});
    add_structure_tree(path);
    ok("delete_pages", {{"path", path}, {"pages", {2}}});
    std::string all;
    run_command("qpdf --qdf --object-streams=disable '" + path + "' - 2>/dev/null", &all);
    EXPECT_EQ(all.find("Secret page"), std::string::npos);
    EXPECT_NE(all.find("Keep too"), std::string::npos);
    // The structure tree itself has to survive: discarding all tagging would also remove the
    // deleted text, but would cost the remaining pages their structure.
    EXPECT_NE(all.find("StructTreeRoot"), std::string::npos);
    EXPECT_EQ(page_count(path), 2);
}

TEST(ReorderPages, MovesPagesWithTheirLinksAndBookmarks)
{
    TempDir dir;
    std::string path = make_navigation_pdf(dir.file("nav.pdf"));
    // The order lists old page numbers by new position, so {4, 1, 3, 2} puts old page 4 first and
    // old page 2 last.
    ok("reorder_pages", {{"path", path}, {"order", {4, 1, 3, 2}}});
    EXPECT_EQ(page_labels(path), (Labels{"Page 4", "Page 1", "Page 3", "Page 2"}));
    Navigation after = read_navigation(path);
    // Bookmarks keep their own sequence and nesting and change just their targets: old pages 1, 2,
    // 3 and 4 now sit at positions 2, 4, 3 and 1.
    EXPECT_EQ(after.outline, (std::vector<std::string>{"P1→2", "P2→4", "  P2.1→3", "P4→1"}));
    // Old page 1, which carries the links, is now second, hence index 1. Its targets 2, 3 and 4
    // have moved to 4, 3 and 1.
    EXPECT_EQ(after.links[1], (std::vector<std::string>{"→4", "→3", "→1", "https://example.org/"}));
    EXPECT_TRUE(qpdf_clean(path));
}

TEST(ReorderPages, FlattensInheritedAttributesSoPagesLookTheSame)
{
    REQUIRE_CORPUS();
    TempDir dir;
    // 8 pages with rotations and crop boxes partly inherited from intermediate tree nodes.
    std::string path = corpus_copy(dir, "rot-boxes-crop-origin.pdf");
    const int pages = page_count(path);
    std::vector<int> rotations;
    // Effective rotations are recorded before the change. A page moved away from the tree node it
    // inherits from would otherwise lose its rotation or pick up another.
    for (int i = 1; i <= pages; ++i) rotations.push_back(page_rotation(path, i));
    std::vector<int> order;
    for (int i = pages; i >= 1; --i) order.push_back(i);
    ok("reorder_pages", {{"path", path}, {"order", order}});
    // After the reversal, page i is old page pages + 1 - i, which is index pages - i in the
    // zero-based list. With 8 pages, new page 1 is compared with rotations[7], the old page 8.
    for (int i = 1; i <= pages; ++i) EXPECT_EQ(page_rotation(path, i), rotations[pages - i]) << "page " << i;
}

// ---- insert, merge, extract -----------------------------------------------------------------

TEST(InsertPdf, InsertsAllPagesAfterTheGivenPageWithTheirLinks)
{
    TempDir dir;
    std::string path = make_numbered_pdf(dir.file("base.pdf"), 3);
    std::string extra = make_navigation_pdf(dir.file("extra.pdf"), 4);
    // The four incoming pages take positions 2 to 5, and the base's own pages 2 and 3 move to 6
    // and 7.
    ok("insert_pdf", {{"path", path}, {"insert_path", extra}, {"after_page", 1}});
    EXPECT_EQ(page_labels(path), (Labels{"Page 1", "Page 1", "Page 2", "Page 3", "Page 4", "Page 2", "Page 3"}));
    // The inserted file's internal links now point at the inserted copies (pages 3, 4, 5).
    Navigation nav = read_navigation(path);
    EXPECT_EQ(nav.links[1], (std::vector<std::string>{"→3", "→4", "→5", "https://example.org/"}));
    EXPECT_TRUE(qpdf_clean(path));

    // after_page may equal the current page count, which appends: 7 + 4 = 11 pages, with the first
    // new one at index 7. Inserting the same file again must also work although its pages are
    // already present.
    ok("insert_pdf", {{"path", path}, {"insert_path", extra}, {"after_page", 7}});
    EXPECT_EQ(page_count(path), 11);
    EXPECT_EQ(page_labels(path)[7], "Page 1");
}

TEST(MergePdfs, WritesThePagesOfAllFilesInOrder)
{
    TempDir dir;
    std::string a = make_pdf(dir.file("a.pdf"), {{"Alpha 1"}, {"Alpha 2"}});
    std::string b = make_navigation_pdf(dir.file("b.pdf"), 4);
    std::string out = dir.file("merged.pdf");
    // The first file is listed twice on purpose: repeated paths are not collapsed, so the result
    // has 2 + 4 + 2 = 8 pages.
    json result = ok("merge_pdfs", {{"paths", {a, b, a}}, {"output_path", out}});
    EXPECT_EQ(result["pages"], 8);
    EXPECT_EQ(page_labels(out),
              (Labels{"Alpha 1", "Alpha 2", "Page 1", "Page 2", "Page 3", "Page 4", "Alpha 1", "Alpha 2"}));
    // Two pages precede the navigation file, so its first page is at index 2 and its link targets
    // 2, 3 and 4 shift to 4, 5 and 6.
    EXPECT_EQ(read_navigation(out).links[2], (std::vector<std::string>{"→4", "→5", "→6", "https://example.org/"}));
    EXPECT_TRUE(qpdf_clean(out));
}

// A one-page form: a text field "nombre" holding "Ana" (field and widget in one object) and a
// radio group "opcion" whose second button is chosen, under a parent field with two widgets.
std::string make_form_pdf(const std::string& path)
{
    // The text is written without a cross-reference table, so a reader must rebuild one by
    // scanning for objects. The temporary stream is closed at the end of this statement, so the
    // file is complete before the path is returned. The group's value /B matches the /AS state of
    // the second button; change one and the other must follow.
    std::ofstream(path)
        << "%PDF-1.4\n1 0 obj << /Type /Catalog /Pages 2 0 R /AcroForm << /Fields [4 0 R 5 0 R] "
           "/DA (/Helv 0 Tf 0 g) /DR << /Font << /Helv 9 0 R >> >> /NeedAppearances true >> >> endobj\n"
           "2 0 obj << /Type /Pages /Kids [3 0 R] /Count 1 >> endobj\n"
           "3 0 obj << /Type /Page /Parent 2 0 R /MediaBox [0 0 300 300] /Annots [4 0 R 6 0 R 7 0 R] >> endobj\n"
           "4 0 obj << /Type /Annot /Subtype /Widget /FT /Tx /T (nombre) /V (Ana) /Rect [20 250 200 270] "
           "/P 3 0 R /DA (/Helv 12 Tf 0 g) >> endobj\n"
           "5 0 obj << /FT /Btn /Ff 49152 /T (opcion) /V /B /Kids [6 0 R 7 0 R] >> endobj\n"
           "6 0 obj << /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [20 200 40 220] /P 3 0 R /AS /Off "
           "/AP << /N << /A 8 0 R /Off 8 0 R >> >> >> endobj\n"
           "7 0 obj << /Type /Annot /Subtype /Widget /Parent 5 0 R /Rect [60 200 80 220] /P 3 0 R /AS /B "
           "/AP << /N << /B 8 0 R /Off 8 0 R >> >> >> endobj\n"
           "8 0 obj << /Type /XObject /Subtype /Form /BBox [0 0 20 20] /Length 0 >> stream\n\nendstream endobj\n"
           "9 0 obj << /Type /Font /Subtype /Type1 /BaseFont /Helvetica >> endobj\n"
           "trailer << /Root 1 0 R >>\n%%EOF\n";
    return path;
}

// qpdf's reading of a form: "full name=value@page" for each widget, in qpdf's order.
std::vector<std::string> form_fields(const std::string& path)
{
    // A field with several widgets gives several lines, so the radio group appears twice with the
    // same name and value. In qpdf's JSON, text values carry the prefix "u:" and names a slash,
    // and page positions count from 1. If either program fails and prints nothing, the list is
    // empty and the comparison in the test fails.
    std::string out;
    run_command("qpdf --json --json-key=acroform '" + path +
                    "' | python3 -c \"import json,sys\nfor f in json.load(sys.stdin)['acroform']['fields']: "
                    "print(f'{f[\\\"fullname\\\"]}={f[\\\"value\\\"]}@{f[\\\"pageposfrom1\\\"]}')\"",
                &out);
    std::vector<std::string> fields;
    std::string line;
    for (std::istringstream in(out); std::getline(in, line);) fields.push_back(line);
    return fields;
}

TEST(FormFields, SurviveMergeAndInsertWithClashingNamesRenamed)
{
    TempDir dir;
    const std::string form = make_form_pdf(dir.file("form.pdf"));
    const std::string text = make_numbered_pdf(dir.file("text.pdf"), 1);
    const std::string out = dir.file("merged.pdf");
    // The same form stands on both sides of a plain page, so its fields land on pages 1 and 3. In
    // a PDF, fields with the same full name count as one field, so without renaming, filling in
    // one copy would affect the other.
    ok("merge_pdfs", {{"paths", {form, text, form}}, {"output_path", out}});
    EXPECT_TRUE(qpdf_clean(out));
    // Both widgets of the second radio group must show the same new name, because the rename
    // belongs to the parent field. The values must come through unchanged.
    EXPECT_EQ(form_fields(out), (std::vector<std::string>{"nombre=u:Ana@1", "opcion=/B@1", "opcion=/B@1",
                                                          "nombre_2=u:Ana@3", "opcion_2=/B@3", "opcion_2=/B@3"}));

    // Inserted into a document that has the same form (a clean copy written by the engine): the
    // incoming fields are renamed, the document's own keep their names.
    const std::string base = dir.file("base.pdf");
    ok("merge_pdfs", {{"paths", {form}}, {"output_path", base}});
    EXPECT_EQ(form_fields(base), (std::vector<std::string>{"nombre=u:Ana@1", "opcion=/B@1", "opcion=/B@1"}));
    // Position 0 puts the incoming page before the first one. This separates "incoming" from
    // "later in the document": the renamed fields are on page 1 and the document's own, with their
    // names intact, on page 2.
    ok("insert_pdf", {{"path", base}, {"insert_path", form}, {"after_page", 0}});
    EXPECT_TRUE(qpdf_clean(base));
    EXPECT_EQ(form_fields(base), (std::vector<std::string>{"nombre_2=u:Ana@1", "opcion_2=/B@1", "opcion_2=/B@1",
                                                           "nombre=u:Ana@2", "opcion=/B@2", "opcion=/B@2"}));
}

TEST(ExtractPages, WritesTheChosenPagesAndLeavesTheWorkingCopy)
{
    TempDir dir;
    std::string path = make_navigation_pdf(dir.file("nav.pdf"));
    // The source is compared byte for byte afterwards, so even a harmless rewrite of it would fail
    // the test.
    const std::string before = read_file(path);
    std::string out = dir.file("part.pdf");
    ok("extract_pages", {{"path", path}, {"pages", {1, 3}}, {"output_path", out}});
    EXPECT_EQ(read_file(path), before);
    EXPECT_EQ(page_labels(out), (Labels{"Page 1", "Page 3"}));
    Navigation nav = read_navigation(out);
    // "P2" led to a page that was not extracted, so its child takes its place at the top level and
    // points at page 2 of the new file. "P4" vanishes with its page.
    EXPECT_EQ(nav.outline, (std::vector<std::string>{"P1→1", "P2.1→2"}));
    // The link to old page 3 is renumbered to 2, those to pages 2 and 4 are dropped, and the web
    // link stays.
    EXPECT_EQ(nav.links[0], (std::vector<std::string>{"→2", "https://example.org/"}));
    EXPECT_TRUE(qpdf_clean(out));
}

// ---- protection and failures ----------------------------------------------------------------

TEST(PageActions, ProtectedDocumentStaysProtectedWithTheSamePassword)
{
    REQUIRE_CORPUS();
    TempDir dir;
    std::string path = corpus_copy(dir, "enc-aes256-user-abc.pdf");
    std::string extra = make_numbered_pdf(dir.file("extra.pdf"), 2);
    // Four changes in a row, each reopening the result of the one before with the same password,
    // so a step that dropped or changed the protection would be noticed at the next step or in the
    // checks below.
    ok("rotate_pages", {{"path", path}, {"password", "abc"}, {"pages", {1}}, {"angle", 90}});
    ok("insert_pdf", {{"path", path}, {"password", "abc"}, {"insert_path", extra}, {"after_page", 1}});
    // The original page plus two inserted ones make three. This order gives extra 1, extra 2,
    // original, and the deletion that follows leaves extra 2 and the original.
    ok("reorder_pages", {{"path", path}, {"password", "abc"}, {"order", {2, 3, 1}}});
    ok("delete_pages", {{"path", path}, {"password", "abc"}, {"pages", {1}}});
    EXPECT_TRUE(needs_password(path));
    EXPECT_EQ(page_count(path, "abc"), 2);
    EXPECT_EQ(page_labels(path, "abc")[1].find("Page"), std::string::npos);  // the original page, last
    std::string info;
    run_command("qpdf --show-encryption --password=abc '" + path + "' 2>&1", &info);
    // AESv3 is the PDF name for the AES-256 method, so this rules out a rewrite that kept the
    // password but fell back to a weaker cipher.
    EXPECT_NE(info.find("AESv3"), std::string::npos) << info;

    std::string out = dir.file("part.pdf");
    ok("extract_pages", {{"path", path}, {"password", "abc"}, {"pages", {2}}, {"output_path", out}});
    // The new file must inherit the protection of its source: extracting a page is no way to get
    // an unprotected copy.
    EXPECT_TRUE(needs_password(out));
    EXPECT_EQ(page_count(out, "abc"), 1);
}

TEST(PageActions, InvalidRequestsFailInSpanishAndLeaveTheFileAsItWas)
{
    REQUIRE_CORPUS();
    TempDir dir;
    std::string path = make_numbered_pdf(dir.file("four.pdf"), 4);
    std::string locked = corpus_copy(dir, "enc-aes256-user-abc.pdf");
    std::string out = dir.file("out.pdf");
    struct Case {
        std::string action;
        json payload;
        std::string message_part;
    };
    // The table also fixes less obvious rules. Repeats count once when deleting, so {4, 3, 2, 1,
    // 1} still means all four pages. An order must name each page exactly once, so short,
    // repeated, out-of-range and overlong lists are all refused. For an insertion with both a bad
    // position and a locked file, the position is reported first.
    const std::vector<Case> cases = {
        {"rotate_pages", {{"path", path}, {"pages", {0}}, {"angle", 90}}, "La página 0 no existe"},
        {"rotate_pages", {{"path", path}, {"pages", {5}}, {"angle", 90}}, "La página 5 no existe"},
        {"rotate_pages", {{"path", path}, {"pages", json::array()}, {"angle", 90}}, "ninguna página"},
        {"rotate_pages", {{"path", path}, {"pages", {1}}, {"angle", 45}}, "múltiplo de 90"},
        {"rotate_pages", {{"path", path}, {"pages", "1"}}, "«pages»"},
        {"delete_pages", {{"path", path}, {"pages", {1, 2, 3, 4}}}, "todas las páginas"},
        {"delete_pages", {{"path", path}, {"pages", {4, 3, 2, 1, 1}}}, "todas las páginas"},
        {"delete_pages", {{"path", path}, {"pages", {7}}}, "La página 7 no existe"},
        {"reorder_pages", {{"path", path}, {"order", {1, 2, 3}}}, "orden de páginas no es válido"},
        {"reorder_pages", {{"path", path}, {"order", {1, 2, 3, 3}}}, "orden de páginas no es válido"},
        {"reorder_pages", {{"path", path}, {"order", {1, 2, 3, 5}}}, "orden de páginas no es válido"},
        {"reorder_pages", {{"path", path}, {"order", {1, 2, 3, 4, 1}}}, "orden de páginas no es válido"},
        {"insert_pdf", {{"path", path}, {"insert_path", dir.file("none.pdf")}, {"after_page", 1}}, "No se encontró"},
        {"insert_pdf", {{"path", path}, {"insert_path", locked}, {"after_page", 1}}, "protegido con contraseña"},
        {"insert_pdf", {{"path", path}, {"insert_path", locked}, {"after_page", 9}}, "La página 9 no existe"},
        {"extract_pages", {{"path", path}, {"pages", {2, 9}}, {"output_path", out}}, "La página 9 no existe"},
        {"extract_pages", {{"path", path}, {"pages", {1}}, {"output_path", path}}, "mismo documento"},
        {"merge_pdfs", {{"paths", {path, locked}}, {"output_path", out}}, "enc-aes256-user-abc.pdf está protegido"},
        {"rotate_pages", {{"path", locked}, {"password", "wrong"}, {"pages", {1}}}, "Contraseña incorrecta"},
        {"delete_pages", {{"path", locked}, {"pages", {1}}}, "protegido con contraseña"},
    };
    // Both files are shared by all cases, so they are compared after each one. A request that
    // changed a file is then caught under its own action name.
    const std::string before = read_file(path);
    const std::string locked_before = read_file(locked);
    for (const Case& c : cases) {
        json result = run_engine(c.action, c.payload);
        // Indexing makes a missing "success" field null, which differs from false. A malformed
        // reply therefore fails here, whereas a default of false would let it pass.
        EXPECT_EQ(result["success"], false) << c.action << " " << c.payload.dump();
        std::string message = result.value("message", "");
        EXPECT_NE(message.find(c.message_part), std::string::npos) << c.action << " → " << message;
        EXPECT_EQ(read_file(path), before) << c.action;
        EXPECT_EQ(read_file(locked), locked_before) << c.action;
        // No case creates this path and all that name it must fail, so being able to open it means
        // a refused request wrote something.
        EXPECT_FALSE(std::ifstream(out).good()) << c.action << " left an output file";
    }
}

TEST(Info, RefusesATreeClaimingBillionsOfPages)
{
    REQUIRE_CORPUS();
    TempDir dir;
    std::string path = corpus_copy(dir, "bad-huge-page-count.pdf");
    const std::string before = read_file(path);
    for (const char* action : {"info", "page_elements", "delete_pages", "reorder_pages"}) {
        // Each action gets the arguments it requires, with page 1 as the smallest plausible value,
        // so the refusal should come from the damaged tree and not from a missing field.
        json payload{{"path", path}};
        if (std::string(action) == "delete_pages") payload["pages"] = {1};
        if (std::string(action) == "reorder_pages") payload["order"] = {1};
        json result = run_engine(action, payload);
        EXPECT_EQ(result["success"], false) << action << " " << result.dump();
        // The message must speak of damage. A general failure, such as running out of memory while
        // walking the claimed pages, would not satisfy this.
        EXPECT_NE(result.value("message", "").find("dañado"), std::string::npos) << action;
    }
    EXPECT_EQ(read_file(path), before);
}

TEST(Info, RefusesADocumentWhosePageContentIsCompressedAsAnImage)
{
    REQUIRE_CORPUS();
    // Three content streams of page 1 are JBIG2 "images" of 100000 × 100000 pixels: a viewer
    // decoding them would take gigabytes before drawing anything.
    TempDir dir;
    std::string path = corpus_copy(dir, "bad-jbig2-bomb.pdf");
    // The information request alone must refuse the file, before any page is asked for.
    json result = run_engine("info", {{"path", path}});
    EXPECT_EQ(result["success"], false) << result.dump();
    // The whole sentence is compared here, not a part of it: it has to give the file name without
    // its folder and the number of the affected page.
    EXPECT_EQ(result.value("message", ""),
              "El archivo bad-jbig2-bomb.pdf no se puede mostrar: el contenido de la página 1 está dañado.");
}
