#include "engine/edit/tokenizer/normalizer.h"

#include <utf8proc.h>

#include <algorithm>
#include <vector>

#include "engine/edit/tokenizer/json_fields.h"
#include "engine/edit/tokenizer/unicode_text.h"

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

int combining_class(utf8proc_int32_t c) { return utf8proc_get_property(c)->combining_class; }

std::vector<utf8proc_int32_t> canonical_decomposition(std::string_view text) {
    std::vector<utf8proc_int32_t> out;
    out.reserve(text.size() + 1);
    utf8proc_int32_t parts[8];  // a canonical decomposition has at most 4 code points
    int boundclass = 0;
    for (size_t pos = 0; pos < text.size();) {
        auto c = static_cast<utf8proc_int32_t>(next_code_point(text, pos));
        auto n = utf8proc_decompose_char(c, parts, 8, UTF8PROC_DECOMPOSE, &boundclass);
        if (n < 0 || n > 8) {
            out.push_back(c);
        } else {
            out.insert(out.end(), parts, parts + n);
        }
    }
    return out;
}

// Canonical order, piece by piece: the marks after each starter, stably by combining class.
// utf8proc swaps neighbours, which is quadratic in a long run of marks out of order.
void order_marks_between_starters(std::vector<utf8proc_int32_t>& code_points) {
    auto by_class = [](utf8proc_int32_t a, utf8proc_int32_t b) { return combining_class(a) < combining_class(b); };
    auto it = code_points.begin();
    while (it != code_points.end()) {
        auto marks_end = std::find_if(it, code_points.end(), [](auto c) { return combining_class(c) == 0; });
        if (!std::is_sorted(it, marks_end, by_class)) std::stable_sort(it, marks_end, by_class);
        it = marks_end == code_points.end() ? marks_end : marks_end + 1;
    }
}

}  // namespace

Result<Normalizer> Normalizer::parse(const Json& definition) {
    Normalizer normalizer;
    TRY_CTX(read_step(definition, normalizer.nfc_), "normalizer");
    return normalizer;
}

std::string Normalizer::apply(std::string_view text) const {
    if (!nfc_ || is_ascii(text)) return std::string(text);  // ASCII is already composed
    std::vector<utf8proc_int32_t> code_points = canonical_decomposition(text);
    order_marks_between_starters(code_points);
    // With the marks in order, utf8proc only composes, in one pass, and writes the UTF-8
    // back into the same buffer.
    auto length = utf8proc_reencode(code_points.data(), static_cast<utf8proc_ssize_t>(code_points.size()),
                                    static_cast<utf8proc_option_t>(UTF8PROC_STABLE | UTF8PROC_COMPOSE));
    if (length < 0) return std::string(text);  // only on invalid code points, which never get here
    return std::string(reinterpret_cast<const char*>(code_points.data()), static_cast<size_t>(length));
}

}  // namespace cedar
