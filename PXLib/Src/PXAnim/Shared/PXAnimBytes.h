#pragma once
// Little-endian fields of a track block, read in place whatever their
// alignment (the loader checks and the samplers read with the same helpers).

#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "track blocks are little-endian data read in place");

namespace pxanim {

inline uint16_t U16At(const uint8_t* p)
{
    uint16_t v;
    std::memcpy(&v, p, 2);
    return v;
}
inline uint32_t U32At(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline float F32At(const uint8_t* p)
{
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

}  // namespace pxanim
