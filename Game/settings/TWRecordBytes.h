#pragma once
// Little-endian field-by-field access to the game's fixed wire and save
// records. The writer zero-fills the whole image first, so padding and the w
// of every vector go out as 0; both sides stop at the record's fixed size.

#include "pvector.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>

class tTWRecordWriter {
public:
    tTWRecordWriter(uint8_t* out, size_t size) : m_out(out), m_size(size) { std::memset(out, 0, size); }

    void At(size_t offset) { m_pos = offset; }
    void U8(uint8_t v) { Int(v, 1); }
    void U16(uint16_t v) { Int(v, 2); }
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void U32(uint32_t v) { Int(v, 4); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v)
    {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        U32(bits);
    }
    // x, y, z; w stays 0.
    void Vec(const pvector& v)
    {
        F32(v.x);
        F32(v.y);
        F32(v.z);
        m_pos += 4;
    }
    void Bytes(const void* data, size_t n)
    {
        if (m_pos + n <= m_size)
            std::memcpy(m_out + m_pos, data, n);
        m_pos += n;
    }

private:
    // Low byte first whatever the host order; on a little-endian host that is
    // the value's own first n bytes.
    void Int(uint64_t value, size_t n)
    {
        if (m_pos + n <= m_size) {
            if constexpr (std::endian::native == std::endian::little)
                std::memcpy(m_out + m_pos, &value, n);
            else
                for (size_t i = 0; i < n; ++i)
                    m_out[m_pos + i] = static_cast<uint8_t>(value >> (8 * i));
        }
        m_pos += n;
    }

    uint8_t* m_out;
    size_t m_size;
    size_t m_pos = 0;
};

// Reads from an image the caller has checked to hold the whole record.
class tTWRecordReader {
public:
    explicit tTWRecordReader(const uint8_t* in) : m_in(in) {}

    void At(size_t offset) { m_pos = offset; }
    uint8_t U8() { return m_in[m_pos++]; }
    uint16_t U16() { return static_cast<uint16_t>(Get(2)); }
    int16_t I16() { return static_cast<int16_t>(U16()); }
    uint32_t U32() { return static_cast<uint32_t>(Get(4)); }
    int32_t I32() { return static_cast<int32_t>(U32()); }
    float F32()
    {
        const uint32_t bits = U32();
        float f;
        std::memcpy(&f, &bits, 4);
        return f;
    }
    pvector Vec()
    {
        const float x = F32(), y = F32(), z = F32();
        m_pos += 4;
        return pvector(x, y, z);
    }
    void Bytes(void* out, size_t n)
    {
        std::memcpy(out, m_in + m_pos, n);
        m_pos += n;
    }

private:
    uint64_t Get(size_t n)
    {
        uint64_t v = 0;
        if constexpr (std::endian::native == std::endian::little)
            std::memcpy(&v, m_in + m_pos, n);
        else
            for (size_t i = 0; i < n; ++i)
                v |= uint64_t(m_in[m_pos + i]) << (8 * i);
        m_pos += n;
        return v;
    }

    const uint8_t* m_in;
    size_t m_pos = 0;
};
