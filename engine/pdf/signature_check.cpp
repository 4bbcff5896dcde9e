/*
 * Checks one PDF signature on the raw bytes of the file with OpenSSL. signed_bytes() comes first:
 * it validates the byte range and decodes the container lying in its gap, and its well_formed flag
 * decides whether the covered bytes can be verified at all. The container is then parsed as CMS
 * signed data and checked against those bytes, and its first signer supplies the certificate and
 * signing time. The certificate chain is judged separately, at the time of signing, so a signature
 * can be intact without being trusted.
 */
#include "pdf/signature_check.h"

#include <openssl/err.h>
#include <openssl/sha.h>

#include <algorithm>
#include <ctime>

namespace engine {

namespace {

int hex_value(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The six characters PDF counts as white space, which may appear inside a hex string.
bool is_blank(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0'; }

// The hex string between '<' and '>' decoded; false when anything else is there.
bool decode_hex(const std::string& file, std::int64_t from, std::int64_t to, std::string& out)
{
    // The length test comes first so that both index reads fall inside the string. `to` is one
    // past the '>'.
    if (to - from < 2 || file[from] != '<' || file[to - 1] != '>') return false;
    // The first digit of a pair while it waits for the second; -1 when none is waiting.
    int high = -1;
    for (std::int64_t i = from + 1; i < to - 1; ++i) {
        if (is_blank(file[i])) continue;
        const int value = hex_value(file[i]);
        if (value < 0) return false;
        if (high < 0) {
            high = value;
        } else {
            out.push_back(static_cast<char>(high * 16 + value));
            high = -1;
        }
    }
    // PDF reads a missing last digit as 0, so "<4A3>" gives the bytes 4A 30.
    if (high >= 0) out.push_back(static_cast<char>(high * 16));
    return true;
}

std::string covered_data(const std::string& file, const SignedBytes& bytes)
{
    std::string data;
    // append() throws for an offset past the end, so the ranges must come from signed_bytes() on
    // this same file.
    for (const auto& [offset, length] : bytes.ranges) data.append(file, offset, length);
    return data;
}

OwnedCms parse_container(const std::string& der)
{
    // The parser moves this pointer and stops at the end of the structure, so the zeros that pad
    // /Contents are not looked at.
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    OwnedCms cms(d2i_CMS_ContentInfo(nullptr, &p, static_cast<long>(der.size())));
    // Other CMS types, such as enveloped data, are treated like a container that cannot be parsed.
    if (cms && OBJ_obj2nid(CMS_get0_type(cms.get())) != NID_pkcs7_signed) cms.reset();
    return cms;
}

// Any other value, an empty one included, is handled as a signature whose content lies outside the
// container.
bool detached_kind(const std::string& sub_filter) { return sub_filter != "adbe.pkcs7.sha1"; }

// Checks the signature of `cms` over the covered bytes, without judging the certificate.
bool content_verifies(CMS_ContentInfo* cms, const std::string& data, const std::string& sub_filter)
{
    // The first flag leaves the certificate to judge_chain(); CMS_BINARY keeps OpenSSL from
    // translating line endings, which would change the digest.
    const unsigned flags = CMS_NO_SIGNER_CERT_VERIFY | CMS_BINARY;
    bool ok = false;
    if (detached_kind(sub_filter)) {
        OwnedBio content(BIO_new_mem_buf(data.data(), static_cast<int>(data.size())));
        // A container that embeds content of its own is refused here, whatever its signature says
        // about that content.
        ok = CMS_is_detached(cms) && CMS_verify(cms, nullptr, nullptr, content.get(), nullptr, flags) == 1;
    } else {
        // The container signs the SHA-1 digest of the covered bytes, which it holds itself.
        OwnedBio out(BIO_new(BIO_s_mem()));
        // Two steps are needed: this proves the digest held in the container was signed, and the
        // comparison below ties that digest to the file's bytes.
        if (CMS_verify(cms, nullptr, nullptr, nullptr, out.get(), flags) == 1) {
            unsigned char digest[SHA_DIGEST_LENGTH];
            SHA1(reinterpret_cast<const unsigned char*>(data.data()), data.size(), digest);
            char* held = nullptr;
            const long length = BIO_get_mem_data(out.get(), &held);
            // The length is compared first, so std::equal never reads past the held data, which
            // belongs to `out`.
            ok = length == SHA_DIGEST_LENGTH && std::equal(digest, digest + SHA_DIGEST_LENGTH, held);
        }
    }
    // A failed check leaves entries in the thread's OpenSSL error queue, where later code could
    // take them for its own.
    ERR_clear_error();
    return ok;
}

X509* signer_certificate(CMS_ContentInfo* cms)
{
    // Matches the signers with the certificates carried in the container; until this is done the
    // signer read below may be null.
    CMS_set1_signers_certs(cms, nullptr, 0);
    ERR_clear_error();
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms);
    // A null list counts as -1, so it is caught here as well. Where there are several signers, the
    // first one is used.
    if (sk_CMS_SignerInfo_num(infos) < 1) return nullptr;
    X509* signer = nullptr;
    CMS_SignerInfo_get0_algs(sk_CMS_SignerInfo_value(infos, 0), nullptr, &signer, nullptr, nullptr);
    // Borrowed from `cms`: it must not be freed, nor used after the container is gone.
    return signer;
}

const ASN1_TIME* container_signing_time(CMS_ContentInfo* cms)
{
    STACK_OF(CMS_SignerInfo)* infos = CMS_get0_SignerInfos(cms);
    if (sk_CMS_SignerInfo_num(infos) < 1) return nullptr;
    CMS_SignerInfo* info = sk_CMS_SignerInfo_value(infos, 0);
    const int index = CMS_signed_get_attr_by_NID(info, NID_pkcs9_signingTime, -1);
    if (index < 0) return nullptr;
    const ASN1_TYPE* value = X509_ATTRIBUTE_get0_type(CMS_signed_get_attr(info, index), 0);
    if (!value || (value->type != V_ASN1_UTCTIME && value->type != V_ASN1_GENERALIZEDTIME)) return nullptr;
    // Both time types are stored as the same string structure in the union, so this member serves
    // for either. The pointer is borrowed from `cms`.
    return value->value.utctime;
}

std::string chain_problem(int error)
{
    // The three issuer codes share a message because in each the chain does not reach a trusted
    // certificate. The two date messages depend on judge_chain() having set the time of the check.
    switch (error) {
    case X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT: return "el certificado es autofirmado y no es de confianza";
    case X509_V_ERR_SELF_SIGNED_CERT_IN_CHAIN:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT:
    case X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY: return "la entidad que emitió el certificado no es de confianza";
    case X509_V_ERR_CERT_HAS_EXPIRED: return "el certificado estaba vencido en la fecha de la firma";
    case X509_V_ERR_CERT_NOT_YET_VALID: return "el certificado todavía no era válido en la fecha de la firma";
    default: return "no se pudo verificar la cadena de certificados";
    }
}

// Builds and judges the chain from the signer to a trusted root at the time of signing, and
// names the top of the chain found, trusted or not, so the user can choose to trust it.
void judge_chain(CMS_ContentInfo* cms, X509* signer, long long at, const TrustStore& trust, SignatureVerdict& verdict)
{
    OwnedX509StoreCtx context(X509_STORE_CTX_new());
    OwnedX509Stack carried(CMS_get1_certs(cms));
    // The carried certificates go in as untrusted: they can link the signer to a root but give no
    // trust themselves.
    if (!context || !trust.get() || !X509_STORE_CTX_init(context.get(), trust.get(), signer, carried.get())) {
        verdict.trust_problem = "no se pudo verificar la cadena de certificados";
        return;
    }
    // Accepts certificates whatever purpose they were issued for.
    X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_ANY);
    // A root the user chose to trust may be an intermediate certificate of the chain.
    X509_STORE_CTX_set_flags(context.get(), X509_V_FLAG_PARTIAL_CHAIN);
    // Without a set time OpenSSL judges by the current clock, and a certificate that expired after
    // signing would fail.
    if (at > 0) X509_STORE_CTX_set_time(context.get(), 0, static_cast<time_t>(at));
    verdict.trusted = X509_verify_cert(context.get()) == 1;
    if (!verdict.trusted) verdict.trust_problem = chain_problem(X509_STORE_CTX_get_error(context.get()));
    STACK_OF(X509)* chain = X509_STORE_CTX_get0_chain(context.get());
    // The chain runs from the signer upwards, so its last entry is the top. After a failure it may
    // be partial, and if it is empty the signer stands in.
    X509* top = sk_X509_num(chain) > 0 ? sk_X509_value(chain, sk_X509_num(chain) - 1) : signer;
    verdict.root_name = name_entry(X509_get_subject_name(top), NID_commonName);
    if (verdict.root_name.empty()) verdict.root_name = name_entry(X509_get_subject_name(top), NID_organizationName);
    verdict.root_fingerprint = sha256_fingerprint(top);
    verdict.root_pem = pem_of(top);
    verdict.root_trusted_by_user = trust.trusted_by_user(top);
    ERR_clear_error();
}

}  // namespace

SignedBytes signed_bytes(const std::string& file, const std::vector<std::int64_t>& byte_range)
{
    SignedBytes bytes;
    const auto size = static_cast<std::int64_t>(file.size());
    if (byte_range.size() < 2 || byte_range.size() % 2 != 0) return bytes;
    for (std::size_t i = 0; i + 1 < byte_range.size(); i += 2) {
        const std::int64_t offset = byte_range[i], length = byte_range[i + 1];
        // Comparing with size - offset avoids adding two large numbers that could overflow. In a
        // file of 1000 bytes, offset 900 with length 200 fails because 200 > 100.
        if (offset < 0 || length < 0 || offset > size || length > size - offset) return SignedBytes{};
        // Ranges must ascend without overlapping, though they may touch. That order is also what
        // makes the last range's end the end of all covered bytes.
        if (!bytes.ranges.empty() && offset < bytes.ranges.back().first + bytes.ranges.back().second)
            return SignedBytes{};
        bytes.ranges.emplace_back(offset, length);
        bytes.end = offset + length;
    }
    // For 0, 1000, 5000, 700 the gap is 1000 to 5000: byte 1000 must be '<' and byte 4999 '>'. So
    // nothing before `end`, here 5700, escapes the signature except its own container.
    if (bytes.ranges.size() == 2 && bytes.ranges[0].first == 0) {
        const std::int64_t gap_from = bytes.ranges[0].second, gap_to = bytes.ranges[1].first;
        bytes.well_formed = decode_hex(file, gap_from, gap_to, bytes.der) && !bytes.der.empty();
    }
    // A failed decode may leave some bytes behind; clearing them means `der` is filled only when
    // well_formed is set. The ranges and `end` stay as read.
    if (!bytes.well_formed) bytes.der.clear();
    return bytes;
}

bool signature_intact(const std::string& file, const SignedBytes& bytes, const std::string& sub_filter)
{
    if (!bytes.well_formed) return false;
    OwnedCms cms = parse_container(bytes.der);
    return cms && content_verifies(cms.get(), covered_data(file, bytes), sub_filter);
}

SignatureVerdict verify_signature(const std::string& file, const SignedBytes& bytes, const std::string& sub_filter,
                                  long long claimed_time, const TrustStore& trust, const std::string& stored_der)
{
    SignatureVerdict verdict;
    // A signature whose bytes moved (the file was rewritten whole) verifies no more, but its
    // container, as the signature dictionary holds it, still tells who signed.
    OwnedCms cms = parse_container(bytes.well_formed ? bytes.der : stored_der);
    if (!cms) {
        verdict.problem = bytes.well_formed
                              ? "el contenido de la firma está dañado o es de un tipo que no se puede leer"
                              : "los datos que la firma dice cubrir no están en el archivo";
        ERR_clear_error();
        return verdict;
    }
    // A container taken from `stored_der` can still name the signer, but the signature does not
    // count as readable or intact.
    verdict.readable = bytes.well_formed;
    verdict.intact = bytes.well_formed && content_verifies(cms.get(), covered_data(file, bytes), sub_filter);
    if (!bytes.well_formed)
        verdict.problem = "los datos que la firma dice cubrir no están en el archivo";
    else if (!verdict.intact)
        verdict.problem = "los datos firmados cambiaron después de firmar o la firma está dañada";

    if (const ASN1_TIME* time = container_signing_time(cms.get())) {
        verdict.signing_time = iso_time(time);
        verdict.signing_epoch = epoch_of(time);
    }
    X509* signer = signer_certificate(cms.get());
    // The result of the content check stays in the verdict; just the fields about the certificate
    // and its chain are left at their defaults.
    if (!signer) {
        verdict.trust_problem = "la firma no incluye el certificado de quien firmó";
        return verdict;
    }
    verdict.signer = name_entry(X509_get_subject_name(signer), NID_commonName);
    verdict.organization = name_entry(X509_get_subject_name(signer), NID_organizationName);
    verdict.issuer = name_entry(X509_get_issuer_name(signer), NID_commonName);
    if (verdict.issuer.empty()) verdict.issuer = name_entry(X509_get_issuer_name(signer), NID_organizationName);
    verdict.not_before = iso_time(X509_get0_notBefore(signer));
    verdict.not_after = iso_time(X509_get0_notAfter(signer));

    // The container's own time comes first, then the dictionary's, then the present. Zero or less
    // counts as absent.
    long long at = verdict.signing_epoch > 0 ? verdict.signing_epoch : claimed_time;
    if (at <= 0) at = static_cast<long long>(std::time(nullptr));
    // Both ends are inclusive. This looks at the signer's own dates alone, so it can be true for a
    // certificate that is not trusted.
    verdict.valid_at_signing =
        epoch_of(X509_get0_notBefore(signer)) <= at && at <= epoch_of(X509_get0_notAfter(signer));
    judge_chain(cms.get(), signer, at, trust, verdict);
    return verdict;
}

}  // namespace engine
