#pragma once
// Little-endian fields of a track block, read in place whatever their
// alignment (the loader checks and the samplers read with the same helpers),
// and the key channels of a track as the samplers walk them.

#include <bit>
#include <cstdint>
#include <cstring>

#include "PXAnimList.h"
#include "PXMath.h"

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

// Compressed keys. A vector key holds three 21-bit numbers (top 5 bits of
// each in the first word, low 16 bits in the next three), each
// (number - 524287) / 1024. A quaternion key holds its three smallest
// components in the low 15 bits of three words; the top bits say where the
// omitted one goes. The three stored components are worked out in one
// vector operation, each lane exactly as the scalar steps would give it.
using tFloat4 = float __attribute__((vector_size(16)));

inline void DecodeVectorKey(const uint8_t* key, float* out)
{
    const uint32_t w0 = U16At(key);
    const uint32_t n[3] = {((w0 >> 10) & 31u) << 16 | U16At(key + 2), ((w0 >> 5) & 31u) << 16 | U16At(key + 4),
                           (w0 & 31u) << 16 | U16At(key + 6)};
    for (int i = 0; i < 3; ++i)
        out[i] = (float(int32_t(n[i]) - 524287)) / 1024.0f;
}

inline void DecodeQuatKey(const uint8_t* key, pquat* out)
{
    constexpr float kHalfRoot = 0.70710678f;  // 1 / sqrt(2)
    constexpr float kScale = 32767.0f / 1.41421356f;
    const uint16_t w[3] = {U16At(key), U16At(key + 2), U16At(key + 4)};
    const tFloat4 stored = {float(w[0] & 0x7FFFu), float(w[1] & 0x7FFFu), float(w[2] & 0x7FFFu), 0.0f};
    const tFloat4 q = stored / kScale - kHalfRoot;
    const float m = 1.0f - (q[0] * q[0] + q[1] * q[1] + q[2] * q[2]);
    const float r = m > 0.0f ? PXMath_SafeSqrt(m) : m;
    if (!(w[0] & 0x8000u))
        *out = pquat(r, q[0], q[1], q[2]);
    else if (!(w[1] & 0x8000u))
        *out = pquat(q[0], r, q[1], q[2]);
    else if (!(w[2] & 0x8000u))
        *out = pquat(q[0], q[1], r, q[2]);
    else
        *out = pquat(q[0], q[1], q[2], r);
}

// The keys of one vector or quaternion channel: where key 0 starts, the
// bytes of one key, and the frame-to-key bytes when the keys are remapped.
// Resolved once per track so that several keys read without going through
// the channel tables again.
struct tKeyChannel {
    const uint8_t* keys = nullptr;
    const uint8_t* remap = nullptr;
    uint32_t size = 0;
    bool compressed = false;

    explicit operator bool() const { return keys != nullptr; }
    const uint8_t* Key(uint32_t frame) const { return keys + (remap ? remap[frame] : frame) * size; }
};

// The channel at `address` (null when absent) of a track with these flags.
inline tKeyChannel KeyChannel(const uint8_t* address, uint32_t trackFlags, bool quat)
{
    tKeyChannel c;
    if (!address)
        return c;
    if (!(trackFlags & kPXAnimTrack_SubHeaders)) {
        c.compressed = trackFlags & (quat ? kPXAnimTrack_CompressedQuats : kPXAnimTrack_CompressedVectors);
        c.keys = address;
    } else {
        const uint16_t cflags = U16At(address + 2);
        c.compressed = cflags & kPXAnimSub_Compressed;
        if (!(cflags & kPXAnimSub_Remapped)) {
            c.keys = address + 4;
        } else {
            c.remap = address + 8;
            c.keys = address + 8 + U32At(address + 4);
        }
    }
    c.size = quat ? (c.compressed ? 6u : 16u) : (c.compressed ? 8u : 12u);
    return c;
}

// One vector key: plain keys set the fourth float to 0, compressed ones
// leave it alone.
inline void ReadVectorKey(const tKeyChannel& c, uint32_t frame, float* out)
{
    const uint8_t* k = c.Key(frame);
    if (c.compressed) {
        DecodeVectorKey(k, out);
    } else {
        out[0] = F32At(k);
        out[1] = F32At(k + 4);
        out[2] = F32At(k + 8);
        out[3] = 0.0f;
    }
}

inline void ReadQuatKey(const tKeyChannel& c, uint32_t frame, pquat* out)
{
    const uint8_t* k = c.Key(frame);
    if (c.compressed)
        DecodeQuatKey(k, out);
    else
        *out = pquat(F32At(k), F32At(k + 4), F32At(k + 8), F32At(k + 12));
}

// The transform of `bone` (whose track is `track`) between keys k0 and k1
// at fraction f (0 < f < 1), each channel's two keys read once: the same
// transform as sampling both keys with tPXAnim::SampleBone and mixing them
// with tPXTransform::Interpolate. The animation's data can be sampled and
// the bone is one of its skeleton's.
void SampleBoneBetween(const tPXAnim& anim, int32_t bone, const tPXAnimTrack& track, uint32_t k0, uint32_t k1,
                       float f, tPXTransform* t);

}  // namespace pxanim
