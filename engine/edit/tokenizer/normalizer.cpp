#include "engine/edit/tokenizer/normalizer.h"

#include <utf8proc.h>

#include <cstdlib>

#include "engine/edit/tokenizer/json_fields.h"

namespace cedar {
namespace {

Result<void> read_step(const Json& definition, bool& nfc) {
    if (definition.is_null()) return {};
    std::string type = TRY(string_field(definition, "type"));
    if (type == "NFC") {
        nfc = true;
        return {};
    }
    if (type == "Sequence") {
        const Json& steps = member_or_null(definition, "normalizers");
        if (!steps.is_array()) return fail("field `normalizers` must be an array");
        for (const Json& step : steps) TRY(read_step(step, nfc));
        return {};
    }
    return fail("unknown normalizer type `" + type + "`");
}

bool is_ascii(std::string_view text) {
    for (char c : text) {
        if (static_cast<unsigned char>(c) >= 0x80) return false;
    }
    return true;
}

}  // namespace

Result<Normalizer> Normalizer::parse(const Json& definition) {
    Normalizer normalizer;
    TRY_CTX(read_step(definition, normalizer.nfc_), "normalizer");
    return normalizer;
}

std::string Normalizer::apply(std::string_view text) const {
    if (!nfc_ || is_ascii(text)) return std::string(text);  // ASCII is already composed
    utf8proc_uint8_t* composed = nullptr;
    auto length = utf8proc_map(reinterpret_cast<const utf8proc_uint8_t*>(text.data()),
                               static_cast<utf8proc_ssize_t>(text.size()), &composed,
                               static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (length < 0) return std::string(text);  // only on invalid UTF-8, which never gets here
    std::string result(reinterpret_cast<const char*>(composed), static_cast<size_t>(length));
    std::free(composed);
    return result;
}

}  // namespace cedar
