#pragma once
// Shared writer of the content tools: records are built field by field in a
// chosen byte order, patched in place where a count or offset is known only
// later, and written to disk in one go.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace tools {

class ByteWriter {
public:
    explicit ByteWriter(bool bigEndian = false) : m_big(bigEndian) {}

    bool BigEndian() const { return m_big; }
    size_t Pos() const { return m_bytes.size(); }
    const std::vector<uint8_t>& Bytes() const { return m_bytes; }
    std::vector<uint8_t>& Bytes() { return m_bytes; }

    void U8(uint8_t v) { m_bytes.push_back(v); }
    void U16(uint16_t v);
    void U32(uint32_t v);
    void U64(uint64_t v);
    void I16(int16_t v) { U16(static_cast<uint16_t>(v)); }
    void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
    void F32(float v);
    void Raw(const void* data, size_t size);
    void Raw(std::string_view s) { Raw(s.data(), s.size()); }
    // Text plus its terminating zero.
    void CString(std::string_view s);
    // Zero bytes up to the next multiple of `alignment`.
    void PadTo(size_t alignment);
    void Zeros(size_t count) { m_bytes.insert(m_bytes.end(), count, 0); }

    // Overwrite a field written earlier.
    void PatchU32(size_t offset, uint32_t v);
    void PatchU16(size_t offset, uint16_t v);

private:
    bool m_big;
    std::vector<uint8_t> m_bytes;
};

// Writes the whole buffer to `path` (through a temporary file and a rename);
// false with a message on stderr when it fails.
bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);
// Reads a whole file; false with a message on stderr when it fails.
bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes);

// Four-character code, first character in the high byte.
constexpr uint32_t FourCC(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

}  // namespace tools
