/*
 * Turns a JSON tokenizer definition into a set of parts and uses them to encode text as token ids.
 * Encoding first cuts out added tokens found in the raw text, normalizes what lies between, cuts
 * out added tokens again, and sends the remaining plain text through the pre-tokenizer and the
 * model word by word. Truncation and padding are applied last, to the whole id sequence. The parts
 * are built once by parse and only read afterwards; the word cache lives for one encode call.
 */
#include "engine/edit/tokenizer.h"

#include <string>
#include <unordered_map>

#include "common/json.h"
#include "common/utf8.h"
#include "engine/edit/tokenizer/added_vocabulary.h"
#include "engine/edit/tokenizer/bpe_model.h"
#include "engine/edit/tokenizer/json_fields.h"
#include "engine/edit/tokenizer/normalizer.h"
#include "engine/edit/tokenizer/pre_tokenizer.h"

namespace cedar {

struct Truncation {
    size_t max_length = 0;
    bool keep_end = false;  // direction "Left" cuts the front
};

struct Padding {
    std::optional<size_t> fixed_length;  // none: the sequence's own length ("BatchLongest")
    // Zero leaves the target length unrounded.
    size_t multiple_of = 0;
    uint32_t pad_id = 0;
    bool at_front = false;  // direction "Left"
};

struct TokenizerParts {
    Normalizer normalizer;
    AddedVocabulary added;
    PreTokenizer pre_tokenizer;
    BpeModel model;
    std::optional<Truncation> truncation;
    std::optional<Padding> padding;
};

namespace {

// Only an unsigned JSON number passes, so a negative or fractional value is an error rather than
// being converted to a huge or cut-off count.
Result<size_t> size_field(const Json& object, const char* key) {
    const Json& value = member_or_null(object, key);
    if (!value.is_number_unsigned()) return fail(std::string("field `") + key + "` must be a count");
    return static_cast<size_t>(value.get<uint64_t>());
}

Result<std::optional<Truncation>> read_truncation(const Json& definition) {
    if (definition.is_null()) return std::nullopt;
    Truncation truncation;
    truncation.max_length = TRY(size_field(definition, "max_length"));
    truncation.keep_end = member_or_null(definition, "direction") == "Left";
    return truncation;
}

Result<std::optional<Padding>> read_padding(const Json& definition) {
    if (definition.is_null()) return std::nullopt;
    Padding padding;
    const Json& strategy = member_or_null(definition, "strategy");
    // A strategy that is not an object with "Fixed" leaves fixed_length empty, and the sequence's
    // own length becomes the target.
    if (strategy.is_object() && strategy.contains("Fixed")) padding.fixed_length = TRY(size_field(strategy, "Fixed"));
    const Json& multiple = member_or_null(definition, "pad_to_multiple_of");
    if (!multiple.is_null()) padding.multiple_of = TRY(size_field(definition, "pad_to_multiple_of"));
    padding.pad_id = TRY(id_field(definition, "pad_id"));
    padding.at_front = member_or_null(definition, "direction") == "Left";
    return padding;
}

Result<std::unique_ptr<TokenizerParts>> read_parts(const Json& root) {
    if (!root.is_object()) return fail("a tokenizer definition must be a JSON object");
    auto parts = std::make_unique<TokenizerParts>();
    parts->normalizer = TRY(Normalizer::parse(member_or_null(root, "normalizer")));
    // The added vocabulary is parsed against the normalizer, so the normalizer has to be read
    // before it.
    parts->added = TRY(AddedVocabulary::parse(member_or_null(root, "added_tokens"), parts->normalizer));
    parts->pre_tokenizer = TRY(PreTokenizer::parse(member_or_null(root, "pre_tokenizer")));
    parts->model = TRY_CTX(BpeModel::parse(member_or_null(root, "model")), "model");
    parts->truncation = TRY_CTX(read_truncation(member_or_null(root, "truncation")), "truncation");
    parts->padding = TRY_CTX(read_padding(member_or_null(root, "padding")), "padding");
    return parts;
}

// Truncates first, then pads, so padding is computed from the shortened sequence. Either step is
// skipped when the definition has no section for it.
void truncate_and_pad(const TokenizerParts& parts, std::vector<uint32_t>& ids) {
    if (parts.truncation && ids.size() > parts.truncation->max_length) {
        // With 7 ids and a max_length of 5, cut is 2: keep_end drops the first two ids, otherwise
        // the last two go.
        size_t cut = ids.size() - parts.truncation->max_length;
        if (parts.truncation->keep_end) ids.erase(ids.begin(), ids.begin() + static_cast<ptrdiff_t>(cut));
        else ids.resize(parts.truncation->max_length);
    }
    if (!parts.padding) return;
    const Padding& padding = *parts.padding;
    size_t target = padding.fixed_length.value_or(ids.size());
    // Rounds the target up to the next multiple: 13 with a multiple of 8 leaves a remainder of 5,
    // so 3 is added to reach 16. A fixed length is rounded as well.
    if (padding.multiple_of > 0 && target % padding.multiple_of != 0) {
        target += padding.multiple_of - target % padding.multiple_of;
    }
    // Padding never shortens: a sequence longer than the fixed length stays as it is. This also
    // keeps the subtraction below from wrapping.
    if (ids.size() >= target) return;
    ids.insert(padding.at_front ? ids.begin() : ids.end(), target - ids.size(), padding.pad_id);
}

}  // namespace

// The constructor, moves and destructor are defined here because destroying the unique_ptr needs
// the complete TokenizerParts, which this source file defines.
Tokenizer::Tokenizer(std::unique_ptr<const TokenizerParts> parts) : parts_(std::move(parts)) {}
Tokenizer::Tokenizer(Tokenizer&&) noexcept = default;
Tokenizer& Tokenizer::operator=(Tokenizer&&) noexcept = default;
Tokenizer::~Tokenizer() = default;

Result<Tokenizer> Tokenizer::parse(std::string_view definition) {
    Json root = TRY(parse_json(definition));
    return Tokenizer(TRY(read_parts(root)));
}

Result<std::vector<uint32_t>> Tokenizer::encode(std::string_view text) const {
    // Checked once up front, since the code-point helpers further down rely on valid UTF-8.
    if (!is_valid_utf8(text)) return fail("the text to encode is not valid UTF-8");
    std::vector<uint32_t> ids;
    // Words repeat a lot in any text: each distinct word is run through the model once.
    std::unordered_map<std::string, std::vector<uint32_t>> seen;
    auto encode_plain = [&](std::string_view plain) {
        for (std::string& word : parts_->pre_tokenizer.split(plain)) {
            // try_emplace moves the word into the map only when it is new. The model then fills
            // the empty id list stored beside it, and a repeated word just copies that list.
            auto [it, fresh] = seen.try_emplace(std::move(word));
            if (fresh) parts_->model.encode_word(it->first, it->second);
            ids.insert(ids.end(), it->second.begin(), it->second.end());
        }
    };
    for (const TextPart& raw : parts_->added.split_raw(text)) {
        if (raw.id) {
            ids.push_back(*raw.id);
            continue;
        }
        std::string normalized = parts_->normalizer.apply(raw.text);
        // Some added tokens are looked for only after normalization, hence the second split. The
        // parts view into `normalized`, so it must outlive this loop.
        for (const TextPart& part : parts_->added.split_normalized(normalized)) {
            if (part.id) ids.push_back(*part.id);
            else encode_plain(part.text);
        }
    }
    truncate_and_pad(*parts_, ids);
    return ids;
}

}  // namespace cedar
