#pragma once
// The definition's normalizer: NFC, or a sequence of normalizers; none leaves text as it is.

#include <string>
#include <string_view>

#include "common/error.h"
#include "common/json.h"

namespace cedar {

class Normalizer {
public:
    // `definition` is the "normalizer" member: null, or an object with a "type".
    static Result<Normalizer> parse(const Json& definition);
    std::string apply(std::string_view text) const;

private:
    // NFC is the only normalizer known, and it is idempotent: a sequence is one NFC.
    bool nfc_ = false;
};

}  // namespace cedar
