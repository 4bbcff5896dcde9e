#pragma once
// The signature fields of a document, found through the pages' widgets as well as the form's
// field list: a signer may add its field to a page without listing it in /AcroForm /Fields. A
// document without an interactive form (/AcroForm) has no signature fields for any reader.
#include <string>
#include <vector>

#include "pdf/mupdf.h"

namespace engine {

struct SignatureField {
    pdf_obj* widget = nullptr;    // borrowed from the document: the field's widget, or the field
    pdf_obj* value = nullptr;     // borrowed: the signature dictionary (/V), null when unsigned
    std::string name;             // the field's full name ("firma", "aprobaciones.jefe")
    int page = 0;                 // 1-based page showing the widget; 0 when on no page
    fz_rect box = fz_empty_rect;  // the widget's rectangle in fractions of the displayed page
};

// Every signature field that holds a signature, each once (a field shown by several widgets is
// one signature), in page order, then those on no page. Never throws: a part of the document
// that cannot be read is skipped, since the rest may still be verified.
std::vector<SignatureField> signed_fields(fz_context* ctx, pdf_document* doc);

// How many signatures signed_fields() finds, without reading the fields' names: it answers on a
// protected document not yet opened with its password, whose text strings cannot be read.
int signature_count(fz_context* ctx, pdf_document* doc);

}  // namespace engine
