#pragma once
// The annotations of a PDF as qpdf reads them (qpdf --json=2, streams decoded), for tests that
// judge the engine's annotation actions by a reader other than MuPDF. Values come with every
// reference resolved, so that two files compare by what their annotations say, not by how their
// objects are numbered: a reference to a page reads "page N", one to another annotation of the
// file "annotation KEY", any other object is written out in place; a stream is its dictionary
// (less /Length, /Filter and /DecodeParms, which a rewrite may change) and its decoded data.
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace engine_test {

struct QpdfAnnotation {
    // "12 0 R"; for a dictionary written inside its page's list, "page P: SUBTYPE: CONTENTS".
    std::string key;
    int page = 0;             // 1-based
    std::string subtype;      // "Text", "Popup", …
    std::string contents;     // /Contents as UTF-8
    bool has_parent = false;  // a pop-up window with a /Parent, which the engine does not list
    std::string popup;        // keys of the annotations /Popup, /Parent and /IRT point at, or ""
    std::string parent;
    std::string in_reply_to;
    json value;  // the dictionary, resolved as above
};

// Every annotation of every page in page order and list order; one listed twice counts where it
// is listed first. When qpdf cannot read the file (a page tree with a loop, say) it answers
// nothing, and sets *read false when `read` is given, else fails the test.
std::vector<QpdfAnnotation> qpdf_annotations(const std::string& pdf, const std::string& password = "",
                                             bool* read = nullptr);

// The annotation whose key is `key`, or nullptr; it points into `all`.
const QpdfAnnotation* find_annotation(const std::vector<QpdfAnnotation>& all, const std::string& key);
// The one whose /NM is `name`, or nullptr.
const QpdfAnnotation* named_annotation(const std::vector<QpdfAnnotation>& all, const std::string& name);

// Whether two resolved values agree: numbers within what a float keeps (MuPDF stores reals as
// floats and writes them back shortest), everything else exactly. `where` names the first
// difference.
bool same_value(const json& a, const json& b, std::string* where = nullptr);

// What a deletion must do, read in the file before and after: the annotations gone are exactly one
// annotation (no link, form field or pop-up), its pop-up windows and the replies to it (and to
// those) with theirs; every other annotation is there after with the same keys and values.
// "" when so, else what is wrong.
std::string removed_with_its_popups_and_replies(const std::vector<QpdfAnnotation>& before,
                                                const std::vector<QpdfAnnotation>& after);

// A qpdf string value ("u:text", "b:hex") as UTF-8 text.
std::string qpdf_text(const json& value);

// The numbers of a resolved array value (/Rect, /QuadPoints, /C …); empty when it is none.
std::vector<double> numbers_of(const json& value);

}  // namespace engine_test
