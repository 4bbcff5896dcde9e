/*
 * Gathers what can be told about one signature and turns it into a status word, a Spanish summary
 * and a JSON record. signature_facts does the reading: dictionary entries first, then the byte
 * range, then the verdict and the changes made after signing, each step feeding the next. The
 * other functions only read the finished SignatureFacts, so they need neither the document nor
 * MuPDF's context. status_of is the one place where verdict, later changes and trust are ranked,
 * and both the summary and the record take their status from it.
 */
#include "pdf/signature_report.h"

#include <cstdio>
#include <ctime>

#include "pdf/iso_date.h"
#include "pdf/signature_keeping.h"

namespace engine {

namespace {

// "4 de enero de 2027" from an ISO 8601 date.
std::string spanish_date(const std::string& iso)
{
    // Indexed by month minus one, which the range check below keeps within 0 to 11.
    static const char* months[] = {"enero", "febrero", "marzo",      "abril",   "mayo",      "junio",
                                   "julio", "agosto",  "septiembre", "octubre", "noviembre", "diciembre"};
    int year = 0, month = 0, day = 0;
    // Only the leading date is read, so "2027-01-04T10:00:00Z" gives 2027, 1, 4 and then "4 de
    // enero de 2027". Empty or unreadable text gives "", which summary_of takes as no date to
    // mention.
    if (std::sscanf(iso.c_str(), "%4d-%2d-%2d", &year, &month, &day) != 3 || month < 1 || month > 12) return "";
    return std::to_string(day) + " de " + months[month - 1] + " de " + std::to_string(year);
}

// The time found by the verification wins; the /M entry, which is only a claim written in the
// dictionary, fills in when there is none.
std::string signing_time(const SignatureFacts& facts)
{
    return facts.verdict.signing_time.empty() ? facts.claimed_time : facts.verdict.signing_time;
}

}  // namespace

SignatureFacts signature_facts(fz_context* ctx, pdf_document* doc, const SignatureField& field, const std::string& file,
                               const std::string& password, const TrustStore& trust)
{
    SignatureFacts facts;
    facts.field = field;
    std::vector<std::int64_t> range;
    attempt(ctx, [&] {
        range = byte_range_of(ctx, field.value);
        facts.sub_filter = sub_filter_of(ctx, field.value);
        facts.claimed_epoch = pdf_dict_get_date(ctx, field.value, PDF_NAME(M));
    });
    // Text strings go through std::string outside MuPDF's fz_try: no destructor may be skipped.
    const char* reason = nullptr;
    // pdf_to_text_string lends its strings, so they are copied below and not freed here.
    const char* location = nullptr;
    attempt(ctx, [&] {
        reason = pdf_to_text_string(ctx, pdf_dict_get(ctx, field.value, PDF_NAME(Reason)));
        location = pdf_to_text_string(ctx, pdf_dict_get(ctx, field.value, PDF_NAME(Location)));
    });
    facts.reason = reason ? reason : "";
    facts.location = location ? location : "";
    facts.claimed_time = iso_utc(facts.claimed_epoch);
    facts.bytes = signed_bytes(file, range);
    std::string stored;
    // Without a usable byte range the signature container is taken from the field through MuPDF
    // instead; otherwise `stored` stays empty. The length is passed to assign because the
    // container is binary and may hold zero bytes.
    if (!facts.bytes.well_formed) {
        char* contents = nullptr;
        std::size_t length = 0;
        attempt(ctx, [&] { length = pdf_signature_contents(ctx, doc, field.widget, &contents); });
        if (contents) stored.assign(contents, length);
        // The buffer from pdf_signature_contents belongs to the caller; fz_free accepts null, so
        // no test is needed when there was none.
        fz_free(ctx, contents);
    }
    facts.verdict = verify_signature(file, facts.bytes, facts.sub_filter, facts.claimed_epoch, trust, stored);
    // A malformed range has no reliable end to compare from, so coverage is false and the later
    // changes count as `other`, the gravest answer.
    facts.covers_whole_document = facts.bytes.well_formed && !revisions_after(file, facts.bytes.end);
    facts.later =
        facts.bytes.well_formed ? changes_after(ctx, doc, file, facts.bytes.end, password) : LaterChanges::other;
    return facts;
}

// The order of the tests is the ranking: damage hides later changes, and those hide trust
// problems. An intact signature with `other` changes and an untrusted certificate is therefore
// "changed". Changes classed as `annotations` do not lower the status, so such a signature can
// still be "valid".
std::string status_of(const SignatureFacts& facts)
{
    if (!facts.verdict.intact) return "damaged";
    if (facts.later == LaterChanges::other) return "changed";
    if (!facts.verdict.trusted || !facts.verdict.valid_at_signing) return "untrusted";
    return "valid";
}

std::string summary_of(const SignatureFacts& facts)
{
    const SignatureVerdict& verdict = facts.verdict;
    std::string who = verdict.signer.empty() ? "un firmante desconocido" : verdict.signer;
    if (!verdict.organization.empty()) who += " (" + verdict.organization + ")";
    const std::string date = spanish_date(signing_time(facts));
    std::string summary;
    const std::string status = status_of(facts);
    // A damaged signature gets no sentence on later changes or trust. With neither signer nor
    // problem known, this gives "Firma dañada: no se pudo verificar."
    if (status == "damaged") {
        summary = "Firma dañada" + (verdict.signer.empty() ? std::string() : " de " + who) + ": " +
                  (verdict.problem.empty() ? std::string("no se pudo verificar") : verdict.problem) + ".";
    } else {
        // "changed" and "untrusted" share the milder wording; the sentences that follow say what
        // is wrong.
        summary =
            status == "valid" ? "Firma válida de " + who : "La firma de " + who + " corresponde a lo que se firmó";
        if (!date.empty()) summary += ", del " + date;
        summary += ".";
        // Coverage is asked last: it separates a file with nothing after the signature from one
        // with later revisions in which no relevant change was found.
        if (facts.later == LaterChanges::other)
            summary += " El documento cambió después de firmar: se modificaron páginas o su contenido.";
        else if (facts.later == LaterChanges::annotations)
            summary += " El documento cambió después de firmar: anotaciones o datos de formulario.";
        else if (!facts.covers_whole_document)
            summary += " Después de firmar se agregaron revisiones que no cambian lo que se ve.";
        else
            summary += " El documento no ha cambiado desde que se firmó.";
        // Only the first trust problem is told, although the certificate may also have been out of
        // its dates.
        if (!verdict.trusted)
            summary += " Certificado no verificado: " + verdict.trust_problem + ".";
        else if (!verdict.valid_at_signing)
            summary += " El certificado no era válido en la fecha de la firma.";
        else
            summary += " El certificado es de confianza" +
                       (verdict.root_trusted_by_user ? std::string(" (raíz en la que elegiste confiar).") : ".");
    }
    summary += " No se ha comprobado la revocación: sin conexión.";
    return summary;
}

// Builds the record from the facts alone, with status and summary computed afresh so they agree
// with the other values.
json signature_record(const SignatureFacts& facts)
{
    const SignatureVerdict& verdict = facts.verdict;
    const fz_rect box = facts.field.box;
    // A page of 0 or less means the field is on no page. The width must also exceed a tiny margin,
    // so a box from 10 to 10.00005 counts as invisible, and its four coordinates are then sent as
    // 0.
    const bool visible = facts.field.page > 0 && !fz_is_empty_rect(box) && box.x1 - box.x0 > 1e-4f;
    return {
        {"field", facts.field.name},
        {"page", facts.field.page},
        {"visible", visible},
        {"x0", visible ? box.x0 : 0},
        {"y0", visible ? box.y0 : 0},
        {"x1", visible ? box.x1 : 0},
        {"y1", visible ? box.y1 : 0},
        {"signer", verdict.signer},
        {"organization", verdict.organization},
        {"issuer", verdict.issuer},
        {"signed_at", signing_time(facts)},
        {"reason", facts.reason},
        {"location", facts.location},
        {"sub_filter", facts.sub_filter},
        {"intact", verdict.intact},
        {"covers_whole_document", facts.covers_whole_document},
        {"changes_after", name_of(facts.later)},
        {"certificate_trusted", verdict.trusted},
        {"certificate_valid_at_signing", verdict.valid_at_signing},
        {"certificate_not_before", verdict.not_before},
        {"certificate_not_after", verdict.not_after},
        {"root_name", verdict.root_name},
        {"root_fingerprint", verdict.root_fingerprint},
        {"root_pem", verdict.root_pem},
        {"root_trusted_by_user", verdict.root_trusted_by_user},
        {"status", status_of(facts)},
        {"summary", summary_of(facts)},
    };
}

}  // namespace engine
