// sign_pdf: signs the document with the certificate of a .p12/.pfx file or of a token, visibly in a box drawn
// on a page or invisibly, as an incremental update, so that every earlier signature still holds.
#include <cstdio>
#include <ctime>

#include "pdf/cms_signer.h"
#include "pdf/document.h"
#include "pdf/geometry.h"
#include "pdf/image_io.h"
#include "pdf/signature_appearance.h"
#include "pdf/signing_credentials.h"
#include "pdf/token_keys.h"
#include "request/actions.gen.h"

namespace engine {

namespace {

using OwnedSigner = Owned<pdf_pkcs7_signer, pdf_drop_signer>;
using OwnedAnnot = Owned<pdf_annot, pdf_drop_annot>;

// The smallest box a visible signature's text can be read in, in points.
constexpr float kMinBoxWidth = 36;
constexpr float kMinBoxHeight = 12;

// "Firma1", "Firma2", …: the first name no field of the document has.
std::string new_field_name(fz_context* ctx, pdf_document* doc)
{
    for (int n = 1;; ++n) {
        const std::string name = "Firma" + std::to_string(n);
        pdf_obj* existing = nullptr;
        attempt(ctx, [&] {
            existing =
                pdf_lookup_field(ctx, pdf_dict_getp(ctx, pdf_trailer(ctx, doc), "Root/AcroForm/Fields"), name.c_str());
        });
        if (!existing) return name;
    }
}

// "4/1/2027 09:30", as dates and times are written in Colombia, in the machine's time zone.
std::string local_date_time(std::time_t now)
{
    struct tm parts {};
    localtime_r(&now, &parts);
    char text[48];
    std::snprintf(text, sizeof text, "%d/%d/%04d %02d:%02d", parts.tm_mday, parts.tm_mon + 1, parts.tm_year + 1900,
                  parts.tm_hour, parts.tm_min);
    return text;
}

// The signature dictionary, with room for the container MuPDF writes into the file while it
// saves. MuPDF's own setter writes the adbe.pkcs7.detached kind and leaves no way to describe the
// signature further: whatever changes after the signature is recorded goes into another update
// that the signature would not cover, so everything is set here first.
void put_signature_value(fz_context* ctx, pdf_document* doc, pdf_obj* widget, const SignPdfRequest& request,
                         const SigningCredentials& credentials, pdf_pkcs7_signer* signer, std::time_t now)
{
    const std::size_t room = signer->max_digest_size(ctx, signer);
    pdf_obj* value = pdf_add_new_dict(ctx, doc, 8);
    fz_try(ctx)
    {
        pdf_dict_put(ctx, widget, PDF_NAME(V), value);
        // /ByteRange, /Contents, /Filter come first, in this order: MuPDF finds the places to fill
        // in the written file by these three names.
        pdf_dict_put_array(ctx, value, PDF_NAME(ByteRange), 4);
        char* zeros = static_cast<char*>(fz_calloc(ctx, room, 1));
        fz_try(ctx) { pdf_dict_put_string(ctx, value, PDF_NAME(Contents), zeros, room); }
        fz_always(ctx) { fz_free(ctx, zeros); }
        fz_catch(ctx) { fz_rethrow(ctx); }
        pdf_dict_put(ctx, value, PDF_NAME(Filter), PDF_NAME(Adobe_PPKLite));
        pdf_dict_put_name(ctx, value, PDF_NAME(SubFilter), "ETSI.CAdES.detached");
        pdf_dict_put(ctx, value, PDF_NAME(Type), PDF_NAME(Sig));
        pdf_dict_put_date(ctx, value, PDF_NAME(M), static_cast<int64_t>(now));
        if (!credentials.common_name.empty())
            pdf_dict_put_text_string(ctx, value, PDF_NAME(Name), credentials.common_name.c_str());
        if (!request.reason.empty()) pdf_dict_put_text_string(ctx, value, PDF_NAME(Reason), request.reason.c_str());
        if (!request.location.empty())
            pdf_dict_put_text_string(ctx, value, PDF_NAME(Location), request.location.c_str());

        pdf_obj* root = pdf_dict_get(ctx, pdf_trailer(ctx, doc), PDF_NAME(Root));
        pdf_obj* form = pdf_dict_get(ctx, root, PDF_NAME(AcroForm));
        if (!form) form = pdf_dict_put_dict(ctx, root, PDF_NAME(AcroForm), 2);
        // Signatures exist, and the file is to be changed by appending only.
        pdf_dict_put_int(ctx, form, PDF_NAME(SigFlags), pdf_dict_get_int(ctx, form, PDF_NAME(SigFlags)) | 3);
        // Last: from here on, any change would go into a later update.
        pdf_xref_store_unsaved_signature(ctx, doc, widget, signer);
    }
    fz_always(ctx) { pdf_drop_obj(ctx, value); }
    fz_catch(ctx) { fz_rethrow(ctx); }
}

}  // namespace

SignPdfResult sign_pdf(Context& ctx, const SignPdfRequest& request)
{
    const SigningCredentials credentials =
        request.token_certificate ? load_token_credentials(*request.token_certificate, request.certificate_password)
                                  : load_signing_credentials(request.certificate_path, request.certificate_password);
    Document doc = open_document(ctx, request);
    const bool visible = request.page.has_value();
    OwnedPage page = doc.load_page(visible ? *request.page : 1);
    PageFrame frame(ctx, page.get());
    fz_rect box = fz_make_rect(0, 0, 0, 0);
    if (visible) {
        box = frame.displayed_box(request.x0, request.y0, request.x1, request.y1);
        box = fz_intersect_rect(box, frame.bounds());
        if (box.x1 - box.x0 < kMinBoxWidth || box.y1 - box.y0 < kMinBoxHeight) {
            throw EngineError(ErrorCode::invalid_argument,
                              "El recuadro de la firma es demasiado pequeño: dibújalo más grande.");
        }
    }
    OwnedImage handwritten;
    if (visible && request.appearance_image && !request.appearance_image->empty())
        handwritten = load_image_data_url(ctx, *request.appearance_image);

    const std::string field = new_field_name(ctx, doc.pdf());
    const std::time_t now = std::time(nullptr);
    const std::vector<std::string> lines =
        signature_lines(credentials.common_name, local_date_time(now), request.reason, request.location);
    OwnedSigner signer(ctx, new_cades_signer(ctx, credentials));
    std::vector<char> name(field.begin(), field.end());
    name.push_back('\0');
    pdf_annot* created = nullptr;
    guarded(ctx, ErrorCode::internal, "No se pudo preparar la firma",
            [&] { created = pdf_create_signature_widget(ctx, page.get(), name.data()); });
    OwnedAnnot owned_widget(ctx, created);
    pdf_annot* widget = owned_widget.get();
    guarded(ctx, ErrorCode::internal, "No se pudo preparar la firma", [&] {
        // The new signature locks no other field: the document's forms stay as they were.
        pdf_dict_del(ctx, pdf_annot_obj(ctx, widget), PDF_NAME(Lock));
        pdf_set_annot_rect(ctx, widget, box);
    });
    if (visible)
        set_signature_appearance(ctx, widget, lines, handwritten.get(), frame.rotation());
    else
        set_empty_appearance(ctx, widget);
    guarded(ctx, ErrorCode::internal, "No se pudo preparar la firma", [&] {
        put_signature_value(ctx, doc.pdf(), pdf_annot_obj(ctx, widget), request, credentials, signer.get(), now);
    });
    SignPdfResult result;
    result.field = field;
    result.size_bytes = doc.save_incrementally(field);
    return result;
}

}  // namespace engine

namespace engine {

TokenCertificatesResult token_certificates(Context&, const TokenCertificatesRequest&)
{
    const TokenListing listing = list_token_certificates();
    json certificates = json::array();
    for (const TokenCertificateInfo& info : listing.certificates) {
        certificates.push_back({{"id", info.id},
                                {"token", info.token},
                                {"label", info.label},
                                {"signer", info.signer},
                                {"organization", info.organization},
                                {"issuer", info.issuer},
                                {"not_after", info.not_after},
                                {"can_sign", info.can_sign}});
    }
    return {std::move(certificates), listing.problem};
}

}  // namespace engine
