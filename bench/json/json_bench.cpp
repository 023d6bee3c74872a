// Our strict reader and exact writer side by side with plain nlohmann-json on the same
// document of about 1 MB. Compare the pairs: the strictness should cost at most 1.3x.

#include <benchmark/benchmark.h>

#include <random>
#include <string>

#include "common/json.h"

namespace {

// A document shaped like the product's traffic: records with short keys, texts with
// escapes and non-ASCII, integers, doubles and some nesting.
const std::string& document() {
    // Built on the first call and then shared by the benchmarks, so both sides of a pair work on
    // the same text. The fixed seed repeats the same generator sequence in every run.
    static const std::string text = [] {
        std::mt19937_64 rng(42);
        std::uniform_real_distribution<double> real(-1000.0, 1000.0);
        cedar::Json items = cedar::Json::array();
        // The array is written out after each batch of 100 records to measure it, so the text ends
        // at 999,600 bytes or up to one batch beyond.
        while (cedar::write_json(items).size() < 1'000'000 - 400) {
            for (int i = 0; i < 100; ++i) {
                // Braced lists are evaluated left to right, which fixes the order of the random
                // draws. The path contains quotes and a literal backslash that need escaping, and
                // the fraction is rounded to float precision before it is widened again.
                cedar::Json item = {
                    {"e", "edit_run"},
                    {"d", real(rng)},
                    {"t", rng() % 1'000'000'000},
                    {"s", "0123456789abcdef"},
                    {"path", "/home/user/Pictures/caf\xC3\xA9 \"holiday\"\\n" + std::to_string(rng() % 1000) + ".png"},
                    {"ops", {{{"kind", "crop"}, {"ratioW", 16}, {"ratioH", 9}, {"anchor", "topLeft"}},
                             {{"kind", "adjust"}, {"brightness", -20}, {"grayscale", false}}}},
                    {"fraction", static_cast<double>(static_cast<float>(real(rng) / 1000.0))},
                    {"note", nullptr},
                };
                items.push_back(std::move(item));
            }
        }
        return cedar::write_json(items);
    }();
    return text;
}

void parse_ours(benchmark::State& state) {
    // Fetched before the loop, so building the document is not timed.
    const std::string& text = document();
    for (auto _ : state) {
        // The value is destroyed at the end of each iteration, so the time includes freeing the
        // tree.
        auto value = cedar::parse_json(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void parse_nlohmann(benchmark::State& state) {
    const std::string& text = document();
    for (auto _ : state) {
        auto value = nlohmann::json::parse(text);
        benchmark::DoNotOptimize(value);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * text.size()));
}

void write_ours(benchmark::State& state) {
    // Parsed once outside the timing; dereferencing the result relies on the document being valid
    // for our reader.
    const cedar::Json value = *cedar::parse_json(document());
    for (auto _ : state) {
        std::string text = cedar::write_json(value);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}

void write_nlohmann(benchmark::State& state) {
    const cedar::Json value = *cedar::parse_json(document());
    for (auto _ : state) {
        // Indent -1 writes compact text, false leaves non-ASCII characters as UTF-8, and the
        // replace handler substitutes invalid UTF-8 instead of throwing.
        std::string text = value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
        benchmark::DoNotOptimize(text);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * document().size()));
}

BENCHMARK(parse_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(parse_nlohmann)->Unit(benchmark::kMillisecond);
BENCHMARK(write_ours)->Unit(benchmark::kMillisecond);
BENCHMARK(write_nlohmann)->Unit(benchmark::kMillisecond);

}  // namespace
