#pragma once
// One signature of a document told in full for the user: the verification's facts and a Spanish
// summary of what they mean.
#include <string>

#include "pdf/revision_changes.h"
#include "pdf/signature_check.h"
#include "pdf/signature_fields.h"
#include "request/payload.h"

namespace engine {

struct SignatureFacts {
    SignatureField field;
    std::string sub_filter, reason, location;
    std::string claimed_time;  // /M as ISO 8601
    long long claimed_epoch = 0;
    SignedBytes bytes;
    SignatureVerdict verdict;
    bool covers_whole_document = false;
    LaterChanges later = LaterChanges::none;
};

// Reads and verifies the signature of `field` in `doc`, opened from `file` (its bytes).
SignatureFacts signature_facts(fz_context* ctx, pdf_document* doc, const SignatureField& field, const std::string& file,
                               const std::string& password, const TrustStore& trust);

// "valid", "changed", "damaged" or "untrusted".
std::string status_of(const SignatureFacts& facts);
std::string summary_of(const SignatureFacts& facts);

// The SignatureInfo record of the protocol.
json signature_record(const SignatureFacts& facts);

}  // namespace engine
