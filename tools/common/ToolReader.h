#pragma once
// Checked reader of little-endian records for the content tools' dumps and
// tests: every read is checked against the bytes left, and once one fails
// the reader stays failed and gives zeros.

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

namespace tools {

class ByteReader {
public:
    ByteReader(const uint8_t* b, size_t size) : m_b(b), m_size(size) {}
    bool Ok() const { return m_ok; }
    size_t Pos() const { return m_p; }
    size_t Left() const { return m_ok ? m_size - m_p : 0; }
    bool Need(size_t n) { return m_ok = m_ok && n <= m_size - m_p; }
    uint8_t U8() { return Need(1) ? m_b[m_p++] : 0; }
    uint16_t U16()
    {
        if (!Need(2))
            return 0;
        const uint8_t* p = m_b + m_p;
        m_p += 2;
        return uint16_t(p[0] | p[1] << 8);
    }
    uint32_t U32()
    {
        if (!Need(4))
            return 0;
        const uint8_t* p = m_b + m_p;
        m_p += 4;
        return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
    }
    int32_t I32() { return int32_t(U32()); }
    float F32()
    {
        const uint32_t w = U32();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    // A fixed-size text field up to its first zero; with `needZero` the
    // read fails when the field has none.
    std::string Name(size_t size, bool needZero = true)
    {
        if (!Need(size))
            return {};
        const char* p = reinterpret_cast<const char*>(m_b + m_p);
        m_p += size;
        const size_t n = strnlen(p, size);
        if (n == size && needZero)
            m_ok = false;
        return std::string(p, n);
    }
    // A zero-terminated text padded to 4 bytes from its start.
    std::string String()
    {
        const size_t start = m_p;
        while (m_ok && m_p < m_size && m_b[m_p])
            ++m_p;
        if (!m_ok || m_p >= m_size)
            return m_ok = false, std::string();
        std::string s(reinterpret_cast<const char*>(m_b + start), m_p - start);
        m_p = start;
        Skip((s.size() + 4) / 4 * 4);
        return s;
    }
    const uint8_t* Bytes(size_t n)
    {
        if (!Need(n))
            return nullptr;
        m_p += n;
        return m_b + m_p - n;
    }
    void Skip(size_t n) { Bytes(n); }

private:
    const uint8_t* m_b;
    size_t m_size;
    size_t m_p = 0;
    bool m_ok = true;
};

}  // namespace tools
