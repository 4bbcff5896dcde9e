/*
 * Finds the signed signature fields of a document in two passes that feed one list: first the
 * widgets on each page, then the form's tree of fields. Both passes go through Finder::add(),
 * which remembers the signature dictionaries already met, so the second pass contributes just
 * those that no page showed. Running the pages first is what gives the list its page order. Reads
 * that may fail are wrapped in attempt() in small steps, so a damaged object costs its own entry
 * and not the whole search.
 */
#include "pdf/signature_fields.h"

#include <set>

namespace engine {

namespace {

// Field trees and page trees of damaged files can loop or nest without end.
constexpr int kMaxFieldDepth = 32;

bool is_signature_field(fz_context* ctx, pdf_obj* field)
{
    // The type may be set on a parent field alone, so it is looked up through the ancestors.
    return pdf_name_eq(ctx, pdf_dict_get_inheritable(ctx, field, PDF_NAME(FT)), PDF_NAME(Sig));
}

// The signature dictionary of a signed field: /V, which a widget inherits from its field.
pdf_obj* signature_value(fz_context* ctx, pdf_obj* field)
{
    pdf_obj* value = pdf_dict_get_inheritable(ctx, field, PDF_NAME(V));
    // An unsigned field has no such dictionary and yields null, as does one without /Contents.
    return pdf_is_dict(ctx, value) && pdf_dict_get(ctx, value, PDF_NAME(Contents)) ? value : nullptr;
}

// Holds the state of one search: call the two add functions, then take(). The object pointers it
// gathers are borrowed from the document, which must outlive them.
class Finder {
public:
    Finder(fz_context* ctx, pdf_document* doc, bool names) : ctx_(ctx), doc_(doc), names_(names) {}

    void add_pages()
    {
        int pages = 0;
        // Without a page count this pass ends, but add_form_fields() can still find the
        // signatures.
        if (!attempt(ctx_, [&] { pages = pdf_count_pages(ctx_, doc_); })) return;
        for (int i = 0; i < pages; ++i) {
            pdf_obj* annots = nullptr;
            if (!attempt(ctx_,
                         [&] { annots = pdf_dict_get(ctx_, pdf_lookup_page_obj(ctx_, doc_, i), PDF_NAME(Annots)); }))
                continue;
            // Stays 0 when the array cannot be read, which skips the page.
            int count = 0;
            attempt(ctx_, [&] { count = pdf_array_len(ctx_, annots); });
            for (int k = 0; k < count; ++k) {
                pdf_obj* annot = nullptr;
                bool signature = false;
                // If any read fails, `signature` is still false and the annotation is passed over.
                attempt(ctx_, [&] {
                    annot = pdf_array_get(ctx_, annots, k);
                    signature = pdf_name_eq(ctx_, pdf_dict_get(ctx_, annot, PDF_NAME(Subtype)), PDF_NAME(Widget)) &&
                                is_signature_field(ctx_, annot);
                });
                if (signature) add(annot, i + 1);
            }
        }
    }

    void add_form_fields()
    {
        pdf_obj* fields = nullptr;
        if (!attempt(ctx_, [&] { fields = pdf_dict_getp(ctx_, pdf_trailer(ctx_, doc_), "Root/AcroForm/Fields"); }))
            return;
        add_tree(fields, 0);
    }

    // Moves the list out, so the Finder is finished after this call.
    std::vector<SignatureField> take() { return std::move(found_); }

private:
    void add_tree(pdf_obj* list, int depth)
    {
        // The lists at depths 0 to 32 are read; a /Kids entry that leads back to its own ancestor
        // stops here instead of recursing forever.
        if (depth > kMaxFieldDepth) return;
        int count = 0;
        attempt(ctx_, [&] { count = pdf_array_len(ctx_, list); });
        for (int i = 0; i < count; ++i) {
            pdf_obj* field = nullptr;
            pdf_obj* kids = nullptr;
            bool signature = false;
            attempt(ctx_, [&] {
                field = pdf_array_get(ctx_, list, i);
                kids = pdf_dict_get(ctx_, field, PDF_NAME(Kids));
                signature = is_signature_field(ctx_, field);
            });
            // Page 0 means that no page is known.
            if (signature && signature_value_of(field)) add(field, 0);
            // Children are visited even under a signed field, because one may hold a different
            // signature; those that inherit the parent's are recognised in add().
            if (kids) add_tree(kids, depth + 1);
        }
    }

    pdf_obj* signature_value_of(pdf_obj* field)
    {
        pdf_obj* value = nullptr;
        attempt(ctx_, [&] { value = signature_value(ctx_, field); });
        return value;
    }

    void add(pdf_obj* widget, int page)
    {
        pdf_obj* value = signature_value_of(widget);
        if (!value) return;
        // One signature dictionary is one signature, however many widgets show it.
        const int key = pdf_to_num(ctx_, pdf_dict_get_inheritable(ctx_, widget, PDF_NAME(V)));
        const void* identity = key > 0 ? nullptr : static_cast<const void*>(value);
        // insert() reports false for a signature already met. If two widgets refer to object 12,
        // the first adds an entry and the second can at most supply a page.
        if (key > 0 ? !numbers_.insert(key).second : !inline_values_.insert(identity).second) {
            if (page > 0) place_on_page(value, widget, page);
            return;
        }
        SignatureField field;
        field.widget = widget;
        field.value = value;
        if (names_) field.name = full_name(widget);
        found_.push_back(field);
        // Must follow push_back, since place_on_page() looks the entry up in found_.
        if (page > 0) place_on_page(value, widget, page);
    }

    // A field first met in the form's list gets the page of a widget met later.
    void place_on_page(pdf_obj* value, pdf_obj* widget, int page)
    {
        for (SignatureField& field : found_) {
            // The first page found for a signature is kept.
            if (field.value != value || field.page > 0) continue;
            // Set before the geometry is read, so the page remains known even if the box cannot be
            // worked out and stays empty.
            field.page = page;
            field.widget = widget;
            attempt(ctx_, [&] {
                fz_rect rect = pdf_dict_get_rect(ctx_, widget, PDF_NAME(Rect));
                fz_rect mediabox;
                fz_matrix ctm;
                // The matrix includes the page's rotation, so both rectangles below are as
                // displayed.
                pdf_page_obj_transform(ctx_, pdf_lookup_page_obj(ctx_, doc_, page - 1), &mediabox, &ctm);
                const fz_rect shown = fz_transform_rect(rect, ctm);
                const fz_rect page_box = fz_transform_rect(mediabox, ctm);
                const float w = page_box.x1 - page_box.x0, h = page_box.y1 - page_box.y0;
                if (w > 0 && h > 0 && !fz_is_empty_rect(shown)) {
                    // On a page of 600 × 800, a widget shown from (60,400) to (300,480) gets the
                    // box 0.1, 0.5, 0.5, 0.6. The test above rules out division by zero.
                    field.box = {(shown.x0 - page_box.x0) / w, (shown.y0 - page_box.y0) / h,
                                 (shown.x1 - page_box.x0) / w, (shown.y1 - page_box.y0) / h};
                }
            });
        }
    }

    std::string full_name(pdf_obj* widget)
    {
        char* name = nullptr;
        attempt(ctx_, [&] { name = pdf_field_name(ctx_, widget); });
        std::string text = name ? name : "";
        // The name is allocated by MuPDF and freed here after being copied; null, left by a failed
        // read, is accepted.
        fz_free(ctx_, name);
        return text;
    }

    fz_context* ctx_;
    pdf_document* doc_;
    bool names_;
    std::set<int> numbers_;
    std::set<const void*> inline_values_;
    std::vector<SignatureField> found_;
};

}  // namespace

namespace {

std::vector<SignatureField> find_signed_fields(fz_context* ctx, pdf_document* doc, bool names)
{
    // Readers know signature fields only through the interactive form: a document without one has
    // none, and its pages' annotations need not be read (a long document's links cost time).
    pdf_obj* form = nullptr;
    attempt(ctx, [&] { form = pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm"); });
    // Also covers a form that could not be read, where the pointer is still null.
    if (!pdf_is_dict(ctx, form)) return {};
    Finder finder(ctx, doc, names);
    finder.add_pages();
    finder.add_form_fields();
    return finder.take();
}

}  // namespace

std::vector<SignatureField> signed_fields(fz_context* ctx, pdf_document* doc)
{
    return find_signed_fields(ctx, doc, true);
}

int signature_count(fz_context* ctx, pdf_document* doc)
{
    // Runs the same search as signed_fields(), so the two agree on what counts as one signature.
    return static_cast<int>(find_signed_fields(ctx, doc, false).size());
}

}  // namespace engine
