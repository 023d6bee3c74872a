#include "engine/upscale/output_rows.h"

#include <algorithm>
#include <utility>

#include "engine/image/image.h"

namespace cedar {
namespace {

// A strip is halved on its own, and only the output rows whose filter lies well inside
// it are kept: the halving is exact (two rows to one), so the cubic filter's weights for
// such a row depend only on its distance from the strip's top, and its bytes are those
// a halving of the whole picture gives. The filter reads 4 x4 rows on either side of an
// output row's centre; `kContext` rows of x4 picture kept above and left below a strip
// are more than that.
constexpr uint32_t kContext = 8;

}  // namespace

OutputRows::OutputRows(uint32_t width, uint32_t height, uint32_t factor)
    : out_{width * factor, height * factor, std::vector<uint8_t>(size_t{width} * factor * height * factor * 4, 255)},
      factor_(factor) {}

Result<void> OutputRows::take_from(BandSums& band, uint32_t end) {
    if (factor_ == 4) {
        band.finish_rows(end, &out_.pixels[size_t{band.first_row()} * out_.width * 4], 4);
        return {};
    }
    const size_t staged = staged_.size();
    staged_.resize(staged + size_t{end - band.first_row()} * band.width() * 3);
    band.finish_rows(end, staged_.data() + staged, 3);
    return halve_staged(end, end == band.height());
}

Result<void> OutputRows::halve_staged(uint32_t end, bool last) {
    const uint32_t done = last ? out_.height : std::max(halved_, std::max(end / 2, kContext / 2) - kContext / 2);
    if (done == halved_) return {};
    const uint32_t x4_width = out_.width * 2, rows = end - staged_first_;  // even: both are
    RgbImage strip{x4_width, rows, std::move(staged_)};
    auto resized = resize_image(strip, out_.width, rows / 2, ResizeFilter::CatmullRom);
    staged_ = std::move(strip.pixels);
    const RgbImage halved = TRY(std::move(resized));
    for (uint32_t y = halved_; y < done; ++y) {
        const uint8_t* from = &halved.pixels[size_t{y - staged_first_ / 2} * out_.width * 3];
        uint8_t* to = &out_.pixels[size_t{y} * out_.width * 4];
        for (uint32_t x = 0; x < out_.width; ++x) std::copy_n(from + size_t{x} * 3, 3, to + size_t{x} * 4);
    }
    halved_ = done;
    const uint32_t keep_from = std::max(2 * done, kContext) - kContext;
    staged_.erase(staged_.begin(), staged_.begin() + static_cast<ptrdiff_t>(size_t{keep_from - staged_first_} * x4_width * 3));
    staged_first_ = keep_from;
    return {};
}

}  // namespace cedar
