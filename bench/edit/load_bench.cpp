// load_engine on a full-size table set: the 777,912,320-byte embedding table (151,936
// rows of 2560 half-precision values), the vision tables and a real tokenizer definition.
// The set is generated once into the build folder (never committed). Counters: the
// process's peak memory against the widened table's size (goal: at most 1.1, no second
// copy of the table) and the load time.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "bench/edit/bench_support.h"
#include "engine/edit/edit.h"
#include "platform/files.h"

namespace {

const std::filesystem::path folder = LOAD_BENCH_DIR;
constexpr uint64_t kEmbedBytes = 777'912'320;

// Writes `bytes` bytes of half-precision values in 1 MiB pieces, so writing costs no memory.
bool write_table(const std::filesystem::path& path, uint64_t bytes) {
    std::error_code ec;
    if (std::filesystem::file_size(path, ec) == bytes) return true;
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    std::vector<uint16_t> piece(1 << 19);
    bool ok = true;
    for (uint64_t done = 0; ok && done < bytes; done += piece.size() * 2) {
        for (size_t i = 0; i < piece.size(); ++i) piece[i] = static_cast<uint16_t>(0x3000 + (done / 2 + i) % 4096);
        size_t n = static_cast<size_t>(std::min<uint64_t>(piece.size() * 2, bytes - done));
        ok = std::fwrite(piece.data(), 1, n, file) == n;
    }
    return std::fclose(file) == 0 && ok;
}

bool prepare_folder() {
    std::filesystem::create_directories(folder);
    std::vector<uint8_t> freq(64, 0);
    return write_table(folder / "embed_tokens.f16.bin", kEmbedBytes) &&
           write_table(folder / "vision_pos_embed.f16.bin", 4'718'592) &&
           cedar::write_file(folder / "vision_inv_freq.f32.bin", freq) &&
           cedar::write_file(folder / "tokenizer.json", *cedar::read_text_file(TOKENIZER_DEFINITION));
}

void load_full_size(benchmark::State& state) {
    if (!prepare_folder()) {
        state.SkipWithError("could not write the table set");
        return;
    }
    for (auto _ : state) {
        auto engine = cedar::load_engine({.model_dir = folder, .precision = cedar::Precision::fp16,
                                          .device = cedar::Device::cpu});
        if (!engine) {
            state.SkipWithError(engine.error().to_string().c_str());
            break;
        }
        benchmark::DoNotOptimize(engine->embed_tokens.data());
    }
    const double f32_table = static_cast<double>(kEmbedBytes) * 2;
    state.counters["peak_rss_MB"] = static_cast<double>(cedar::bench::peak_rss_bytes()) / 1e6;
    state.counters["peak_over_f32_table"] = static_cast<double>(cedar::bench::peak_rss_bytes()) / f32_table;
}

}  // namespace

BENCHMARK(load_full_size)->Iterations(1)->Unit(benchmark::kMillisecond);
