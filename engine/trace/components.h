#pragma once
// Connected components of a pixel grid and the union-find they are built on.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace cedar::trace {

// Union-find over indices; a root is always the smallest index of its set, so for
// pixels it is the set's first pixel in scan order.
class DisjointSets {
public:
    explicit DisjointSets(size_t count);
    uint32_t find(uint32_t i);
    void unite(uint32_t a, uint32_t b);

private:
    std::vector<uint32_t> parent_;
};

inline constexpr uint32_t kNoComponent = 0xFFFFFFFF;

struct Components {
    std::vector<uint32_t> labels;       // per pixel, numbered by first pixel in scan order
    std::vector<uint32_t> first_pixel;  // per label
    uint32_t count() const { return static_cast<uint32_t>(first_pixel.size()); }
};

// Labels the connected components of pixels for which `same(a, b)` holds between
// neighbours: 4-connected, or 8-connected when `diagonal`. Pixels for which
// `member(i)` is false belong to no component (kNoComponent); `same` is only asked
// about members.
template <class Member, class Same>
Components label_components(uint32_t width, uint32_t height, bool diagonal, Member member, Same same) {
    size_t n = size_t{width} * height;
    DisjointSets sets(n);
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            uint32_t i = y * width + x;
            if (!member(i)) continue;
            if (x > 0 && member(i - 1) && same(i, i - 1)) sets.unite(i, i - 1);
            if (y == 0) continue;
            if (member(i - width) && same(i, i - width)) sets.unite(i, i - width);
            if (!diagonal) continue;
            if (x > 0 && member(i - width - 1) && same(i, i - width - 1)) sets.unite(i, i - width - 1);
            if (x + 1 < width && member(i - width + 1) && same(i, i - width + 1)) sets.unite(i, i - width + 1);
        }
    }
    Components out;
    out.labels.resize(n);
    for (uint32_t i = 0; i < n; ++i) {
        if (!member(i)) {
            out.labels[i] = kNoComponent;
            continue;
        }
        uint32_t root = sets.find(i);
        if (root == i) {
            out.labels[i] = static_cast<uint32_t>(out.first_pixel.size());
            out.first_pixel.push_back(i);
        } else {
            out.labels[i] = out.labels[root];
        }
    }
    return out;
}

}  // namespace cedar::trace
