/*
 * Compiles patterns with Oniguruma and lists where they match in a text, as byte ranges. A pattern
 * goes through compile once, which sets up the library on first use and gives back an owning Regex
 * or an error carrying the library's message. find_all then scans a text with the compiled
 * pattern, using a match region of its own for each call.
 */
#include "engine/edit/tokenizer/regex.h"

#include <oniguruma.h>

#include <mutex>

namespace cedar {
namespace {

std::once_flag onig_ready;

const UChar* bytes(std::string_view text) { return reinterpret_cast<const UChar*>(text.data()); }

std::string onig_message(int code, OnigErrorInfo* info) {
    UChar buffer[ONIG_MAX_ERROR_MESSAGE_LEN];
    onig_error_code_to_str(buffer, code, info);
    return reinterpret_cast<const char*>(buffer);
}

struct RegionRelease {
    // The second argument asks Oniguruma to free the region struct itself along with its arrays.
    void operator()(OnigRegion* region) const { onig_region_free(region, 1); }
};

}  // namespace

void Regex::Release::operator()(void* regex) const { onig_free(static_cast<regex_t*>(regex)); }

Result<Regex> Regex::compile(std::string_view pattern) {
    // The library has to be initialised before the first onig_new; call_once makes concurrent
    // first callers wait until that is done.
    std::call_once(onig_ready, [] {
        OnigEncoding encodings[] = {ONIG_ENCODING_UTF8};
        onig_initialize(encodings, 1);
    });
    regex_t* compiled = nullptr;
    OnigErrorInfo info{};
    int code = onig_new(&compiled, bytes(pattern), bytes(pattern) + pattern.size(), ONIG_OPTION_NONE,
                        ONIG_ENCODING_UTF8, ONIG_SYNTAX_DEFAULT, &info);
    if (code != ONIG_NORMAL) return fail("invalid pattern `" + std::string(pattern) + "`: " + onig_message(code, &info));
    Regex regex;
    regex.regex_.reset(compiled);
    return regex;
}

std::vector<std::pair<size_t, size_t>> Regex::find_all(std::string_view text) const {
    std::vector<std::pair<size_t, size_t>> matches;
    std::unique_ptr<OnigRegion, RegionRelease> region(onig_region_new());
    auto* regex = static_cast<regex_t*>(regex_.get());
    const UChar* begin = bytes(text);
    const UChar* end = begin + text.size();
    size_t start = 0;
    // The start may equal the text's size, so a pattern that accepts the empty string can still
    // match at the very end: `a*` on "ba" gives (0,0), (1,2), (2,2).
    while (start <= text.size()) {
        int at = onig_search(regex, begin, end, begin + start, end, region.get(), ONIG_OPTION_NONE);
        if (at < 0) break;  // no match (or a matcher error, which ends the search alike)
        size_t match_end = static_cast<size_t>(region->end[0]);
        matches.emplace_back(static_cast<size_t>(at), match_end);
        if (match_end > static_cast<size_t>(at)) {
            start = match_end;
        } else {  // an empty match: step over one character so the search moves on
            // Continuation bytes look like 10xxxxxx; skipping them keeps the next search from
            // starting inside a character.
            start = match_end + 1;
            while (start < text.size() && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) ++start;
        }
    }
    return matches;
}

}  // namespace cedar
