#pragma once
// Triangle lists for the vertex-cache ordering (its tests and benchmark): a
// grid of quads with its triangles in random order, and the misses per
// triangle of a 32-entry cache that moves each used vertex to the front.

#include <algorithm>
#include <array>
#include <cstdint>
#include <list>
#include <random>
#include <vector>

namespace cache_order {

inline std::vector<uint16_t> ShuffledGrid(int n, std::mt19937& random)
{
    std::vector<std::array<uint16_t, 3>> tris;
    for (int y = 0; y < n; ++y)
        for (int x = 0; x < n; ++x) {
            const auto v = [&](int dx, int dy) { return uint16_t((y + dy) * (n + 1) + x + dx); };
            tris.push_back({v(0, 0), v(1, 0), v(1, 1)});
            tris.push_back({v(0, 0), v(1, 1), v(0, 1)});
        }
    std::shuffle(tris.begin(), tris.end(), random);
    std::vector<uint16_t> out;
    for (const auto& t : tris)
        out.insert(out.end(), t.begin(), t.end());
    return out;
}

inline double MissRatio(const std::vector<uint16_t>& indices)
{
    std::list<uint16_t> cache;
    int misses = 0;
    for (uint16_t v : indices) {
        auto it = std::find(cache.begin(), cache.end(), v);
        if (it == cache.end()) {
            ++misses;
            if (cache.size() == 32)
                cache.pop_back();
        } else {
            cache.erase(it);
        }
        cache.push_front(v);
    }
    return indices.size() < 3 ? 0.0 : double(misses) / double(indices.size() / 3);
}

}  // namespace cache_order
