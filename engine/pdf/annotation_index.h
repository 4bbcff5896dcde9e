#pragma once
// The annotations of a document as its pages list them (/Annots), each with the id the interface
// names it by, and what a listing says of one.
//
// An id is the annotation's /NM when no other annotation of the document has the same one, else
// "obj:<object number>", else, for an annotation written inside its page's list without an object
// of its own, "page:<page>:<place in the list>". The engine writes a fresh /NM on every annotation
// it makes or changes, so the ids of those last whatever happens to the file; an object number
// lasts through every save but a renumbering rewrite.
#include <string>
#include <vector>

#include "pdf/document.h"
#include "pdf/geometry.h"

namespace engine {

enum class AnnotationKind {
    note,
    highlight,
    underline,
    strikeout,
    squiggly,
    ink,
    line,
    arrow,
    square,
    circle,
    freetext,
    stamp,
    link,
    widget,
    popup,
    other,
};

// The kind as the protocol names it ("strikeout", "freetext", …); a pop-up window is "other".
const char* kind_name(AnnotationKind kind);

struct AnnotationEntry {
    std::string id;
    int page = 0;    // 1-based
    int place = 0;   // index in the page's /Annots
    int number = 0;  // its object number; 0 for a dictionary written inside the page's list
    AnnotationKind kind = AnnotationKind::other;
    bool listed = true;        // false for a pop-up window that belongs to another annotation
    bool named_by_nm = false;  // the id is the /NM
    bool upright = false;      // shown upright whatever the page's rotation (see shown_box)
    // The objects it points at, 0 when absent: its /Popup, a pop-up window's /Parent, and /IRT,
    // the annotation it replies to. (A dictionary inside a page's list cannot be pointed at.)
    int popup = 0;
    int parent = 0;
    int in_reply_to = 0;

    bool own_object() const { return number > 0; }
    // Links and form fields belong to the document's structure, not to its comments.
    bool editable() const { return kind != AnnotationKind::link && kind != AnnotationKind::widget; }
};

// What the listing says of one annotation.
struct AnnotationFacts {
    fz_rect box = {0, 0, 0, 0};  // where it shows (shown_box), in page fractions; 0 without a /Rect
    std::string color;           // "#rrggbb" or ""
    double opacity = 1;
    std::string author;
    std::string contents;
    std::string created;  // ISO 8601 (UTC) or ""
    std::string modified;
    std::string reply_to;  // id of the annotation /IRT names, or ""
    bool has_appearance = false;
};

class AnnotationIndex {
public:
    // Reads the annotation list of every page; an annotation listed twice counts once, where it
    // is listed first.
    explicit AnnotationIndex(const Document& doc);

    // In page order, then in the order of each page's list; pop-up windows included.
    const std::vector<AnnotationEntry>& entries() const { return entries_; }
    // The listed annotation `id` names; throws not_found.
    const AnnotationEntry& find(const std::string& id) const;
    // The entry of the annotation that is object `number`, or nullptr.
    const AnnotationEntry* entry_of(int number) const;
    // The annotation's dictionary as the document holds it now. Looked up each time, never kept:
    // MuPDF moves an object it draws an appearance for while loading a page, and frees the one
    // it moved at the next change of the document.
    pdf_obj* dictionary(const AnnotationEntry& entry) const;
    // Whether an annotation of the document already carries `name` as its /NM.
    bool name_taken(const std::string& name) const;
    // `root`, its pop-up windows and every reply to it, to the replies of the replies: what goes
    // when `root` is deleted.
    std::vector<const AnnotationEntry*> with_popups_and_replies(const AnnotationEntry& root) const;

    AnnotationFacts facts(const PageFrame& frame, const AnnotationEntry& entry) const;

private:
    fz_context* ctx_;
    pdf_document* pdf_;
    std::vector<AnnotationEntry> entries_;
    std::vector<std::string> names_;  // every /NM, duplicates included
};

// Where an annotation shows, in displayed coordinates. Readers draw a note's icon (and anything
// marked NoRotate) upright on a turned page, its /Rect's upper-left corner where the page puts
// it: such an annotation is `upright`.
fz_rect shown_box(fz_rect rect, const PageFrame& frame, bool upright);
// The /Rect (user space) an upright annotation needs to show in `box`.
fz_rect upright_rect(fz_rect box, const PageFrame& frame);

// A fresh unique name for /NM, in the form of a random UUID.
std::string fresh_annotation_name(const AnnotationIndex& index);

}  // namespace engine
