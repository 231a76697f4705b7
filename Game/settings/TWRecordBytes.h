#pragma once
// Little-endian field-by-field access to the game's fixed wire and save
// records. A writer or reader carries its offset in its type: every field
// call returns the writer (reader) for the next offset, so offsets are
// compile-time constants, each field is checked against the record's size at
// compile time, and End() fails to compile unless the fields, the padding and
// the w of every vector cover the record byte for byte. The writer stores
// every byte once (padding and each vector's w as 0) and the reader loads
// each field straight from its offset: no per-field bounds checks, since the
// caller hands over a buffer of the record's whole size, checked once.
//
// Writer and reader share their calls, so one layout function can serve both
// directions of a record:
//
//   template <typename IO, typename R> auto Fields(IO io, R& r)
//   { return io.I32(r.m_a).U8(r.m_b).template PadTo<8>().Vec(r.m_c); }
//   Fields(tTWRecordWriter<kSize>(out), *this).End();
//   Fields(tTWRecordReader<kSize>(in), *this).End();

#include "pvector.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

namespace twrecord {

static_assert(std::endian::native == std::endian::little || std::endian::native == std::endian::big,
              "records are stored low byte first; a mixed-order host needs its own path");

// On a little-endian host a vector's x, y, z, w lie in memory as in the
// record: it moves as one 16-byte image with w cleared.
constexpr bool kVectorImage = std::endian::native == std::endian::little && sizeof(pvector) == 16 &&
                              offsetof(pvector, x) == 0 && offsetof(pvector, y) == 4 &&
                              offsetof(pvector, z) == 8 && offsetof(pvector, w) == 12 &&
                              std::is_trivially_copyable_v<float>;

typedef uint32_t tWords4 __attribute__((vector_size(16)));

// The 16 bytes at p with the last four cleared, in one vector register.
inline tWords4 ClearW(const void* p)
{
    tWords4 words;
    std::memcpy(&words, p, 16);
    return words & tWords4{~0u, ~0u, ~0u, 0u};
}

// Low byte first whatever the host order; on a little-endian host that is the
// value's own image, one plain store.
template <typename T>
inline void Store(uint8_t* at, T value)
{
    static_assert(std::is_unsigned_v<T>);
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(at, &value, sizeof value);
    } else {
        for (size_t i = 0; i < sizeof value; ++i)
            at[i] = static_cast<uint8_t>(value >> (8 * i));
    }
}

template <typename T>
inline T Load(const uint8_t* at)
{
    static_assert(std::is_unsigned_v<T>);
    T value = 0;
    if constexpr (std::endian::native == std::endian::little) {
        std::memcpy(&value, at, sizeof value);
    } else {
        for (size_t i = 0; i < sizeof value; ++i)
            value = static_cast<T>(value | (T(at[i]) << (8 * i)));
    }
    return value;
}

}  // namespace twrecord

template <size_t kSize, size_t kAt = 0>
class tTWRecordWriter {
public:
    static constexpr size_t kOffset = kAt;

    explicit tTWRecordWriter(uint8_t* out) : m_out(out) {}

    auto U8(uint8_t v) const { return Put(v); }
    auto U16(uint16_t v) const { return Put(v); }
    auto I16(int16_t v) const { return Put(static_cast<uint16_t>(v)); }
    auto U32(uint32_t v) const { return Put(v); }
    auto I32(int32_t v) const { return Put(static_cast<uint32_t>(v)); }
    auto F32(float v) const { return Put(std::bit_cast<uint32_t>(v)); }
    // x, y, z; w goes out as 0.
    auto Vec(const pvector& v) const
    {
        if constexpr (twrecord::kVectorImage) {
            static_assert(kAt + 16 <= kSize, "field past the record's end");
            const twrecord::tWords4 image = twrecord::ClearW(&v);
            std::memcpy(m_out + kAt, &image, 16);
            return tTWRecordWriter<kSize, kAt + 16>(m_out);
        } else {
            return F32(v.x).F32(v.y).F32(v.z).U32(0);
        }
    }

    template <size_t n>
    auto I32s(const int32_t (&values)[n]) const
    {
        static_assert(kAt + 4 * n <= kSize, "field past the record's end");
        for (size_t i = 0; i < n; ++i)
            twrecord::Store(m_out + kAt + 4 * i, static_cast<uint32_t>(values[i]));
        return tTWRecordWriter<kSize, kAt + 4 * n>(m_out);
    }
    template <size_t n>
    auto Bytes(const char (&bytes)[n]) const
    {
        static_assert(kAt + n <= kSize, "field past the record's end");
        std::memcpy(m_out + kAt, bytes, n);
        return tTWRecordWriter<kSize, kAt + n>(m_out);
    }
    // Writes each element with write(writer, element), which returns the
    // writer after it.
    template <size_t kIndex = 0, typename E, size_t n, typename F>
    auto Each(const E (&items)[n], F write) const
    {
        if constexpr (kIndex == n)
            return *this;
        else
            return write(*this, items[kIndex]).template Each<kIndex + 1>(items, write);
    }
    // Zero padding up to offset kTo.
    template <size_t kTo>
    auto PadTo() const
    {
        static_assert(kTo >= kAt && kTo <= kSize, "padding must run forward within the record");
        std::memset(m_out + kAt, 0, kTo - kAt);
        return tTWRecordWriter<kSize, kTo>(m_out);
    }
    void End() const { static_assert(kAt == kSize, "the fields must cover the whole record"); }

private:
    template <typename T>
    auto Put(T v) const
    {
        static_assert(kAt + sizeof(T) <= kSize, "field past the record's end");
        twrecord::Store(m_out + kAt, v);
        return tTWRecordWriter<kSize, kAt + sizeof(T)>(m_out);
    }

    uint8_t* m_out;
};

// Reads from an image the caller has checked to hold the whole record.
template <size_t kSize, size_t kAt = 0>
class tTWRecordReader {
public:
    static constexpr size_t kOffset = kAt;

    explicit tTWRecordReader(const uint8_t* in) : m_in(in) {}

    auto U8(uint8_t& v) const { return Get(v); }
    auto U16(uint16_t& v) const { return Get(v); }
    auto I16(int16_t& v) const
    {
        v = static_cast<int16_t>(twrecord::Load<uint16_t>(At<2>()));
        return Next<2>();
    }
    auto U32(uint32_t& v) const { return Get(v); }
    auto I32(int32_t& v) const
    {
        v = static_cast<int32_t>(twrecord::Load<uint32_t>(At<4>()));
        return Next<4>();
    }
    auto F32(float& v) const
    {
        v = std::bit_cast<float>(twrecord::Load<uint32_t>(At<4>()));
        return Next<4>();
    }
    // x, y, z; the stored w is skipped and the vector's w is 0.
    auto Vec(pvector& v) const
    {
        const uint8_t* at = At<16>();
        if constexpr (twrecord::kVectorImage) {
            const twrecord::tWords4 image = twrecord::ClearW(at);
            std::memcpy(static_cast<void*>(&v), &image, 16);
        } else {
            v = pvector(std::bit_cast<float>(twrecord::Load<uint32_t>(at)),
                        std::bit_cast<float>(twrecord::Load<uint32_t>(at + 4)),
                        std::bit_cast<float>(twrecord::Load<uint32_t>(at + 8)));
        }
        return Next<16>();
    }

    template <size_t n>
    auto I32s(int32_t (&values)[n]) const
    {
        const uint8_t* at = At<4 * n>();
        for (size_t i = 0; i < n; ++i)
            values[i] = static_cast<int32_t>(twrecord::Load<uint32_t>(at + 4 * i));
        return Next<4 * n>();
    }
    template <size_t n>
    auto Bytes(char (&bytes)[n]) const
    {
        std::memcpy(bytes, At<n>(), n);
        return Next<n>();
    }
    template <size_t kIndex = 0, typename E, size_t n, typename F>
    auto Each(E (&items)[n], F read) const
    {
        if constexpr (kIndex == n)
            return *this;
        else
            return read(*this, items[kIndex]).template Each<kIndex + 1>(items, read);
    }
    // Skips padding up to offset kTo.
    template <size_t kTo>
    auto PadTo() const
    {
        static_assert(kTo >= kAt && kTo <= kSize, "padding must run forward within the record");
        return tTWRecordReader<kSize, kTo>(m_in);
    }
    void End() const { static_assert(kAt == kSize, "the fields must cover the whole record"); }

private:
    template <size_t n>
    const uint8_t* At() const
    {
        static_assert(kAt + n <= kSize, "field past the record's end");
        return m_in + kAt;
    }
    template <size_t n>
    auto Next() const
    {
        return tTWRecordReader<kSize, kAt + n>(m_in);
    }
    template <typename T>
    auto Get(T& v) const
    {
        v = twrecord::Load<T>(At<sizeof(T)>());
        return Next<sizeof(T)>();
    }

    const uint8_t* m_in;
};

// Cursor forms for records laid out at run time (the save file and its
// chunks, the profile): the writer zero-fills the image first, both stop at
// the record's size.
class tTWByteWriter {
public:
    tTWByteWriter(uint8_t* out, size_t size) : m_out(out), m_size(size) { std::memset(out, 0, size); }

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
class tTWByteReader {
public:
    explicit tTWByteReader(const uint8_t* in) : m_in(in) {}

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
