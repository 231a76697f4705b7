/*
 * Decodes a tree file by moving one cursor, m_pos, through the copied bytes. The wider reads are
 * built on ParseInt and ParseByte, which ask Need for enough bytes before they touch the data, so
 * when either fails the cursor stays in place. ParseString and ParseCount read their number first
 * and test it afterwards, so the cursor already stands past it when they throw.
 */
#include "Arbor/SourceCode/TreeFileAccess.h"

#include <cstdio>
#include <cstring>

namespace arbor {

namespace {
std::string g_readerMessage;
}

const std::string& LastReaderMessage() { return g_readerMessage; }
void SetLastReaderMessage(const std::string& text) { g_readerMessage = text; }

void ThrowFileError(const char* message) { throw ArbFileError(message); }

void ThrowFileErrorToken(const char* format, int token)
{
    char buf[256];
    std::snprintf(buf, sizeof buf, format, token);
    throw ArbFileError(buf);
}

CTreeFileAccess::CTreeFileAccess(const void* data, size_t size)
{
    // Positions are 32-bit; larger blocks are cut at what a position can reach.
    if (size > 0x7FFFFFF0u) size = 0x7FFFFFF0u;
    if (data && size) m_data.assign(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + size);
}

void CTreeFileAccess::Need(size_t n) const
{
    if (n > Remaining()) ThrowFileError("premature end of file");
}

int32_t CTreeFileAccess::ParseInt()
{
    Need(4);
    const uint8_t* b = &m_data[size_t(m_pos)];
    uint32_t v = uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
    m_pos += 4;
    return int32_t(v);
}

float CTreeFileAccess::ParseFloat()
{
    int32_t i = ParseInt();
    float f;
    std::memcpy(&f, &i, 4);
    return f;
}

bool CTreeFileAccess::ParseBool() { return ParseByte() != 0; }

uint8_t CTreeFileAccess::ParseByte()
{
    Need(1);
    return m_data[size_t(m_pos++)];
}

Vec3 CTreeFileAccess::ParseVector()
{
    Vec3 v;
    v.x = ParseFloat();
    v.y = ParseFloat();
    v.z = ParseFloat();
    return v;
}

std::string CTreeFileAccess::ParseString()
{
    int32_t n = ParseInt();
    if (n < 0 || size_t(n) > Remaining()) ThrowFileError("bad string length");
    std::string s(reinterpret_cast<const char*>(m_data.data()) + m_pos, size_t(n));
    m_pos += n;
    return s;
}

int32_t CTreeFileAccess::ParseLongInt()
{
    // Eight bytes are consumed but just the low four are returned; the second Need covers the
    // skipped half.
    int32_t v = ParseInt();
    Need(4);
    m_pos += 4;
    return v;
}

int32_t CTreeFileAccess::PeekInt() const
{
    Need(4);
    const uint8_t* b = &m_data[size_t(m_pos)];
    return int32_t(uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24));
}

int32_t CTreeFileAccess::ParseCount(size_t itemSize, const char* message)
{
    int32_t n = ParseInt();
    // Dividing keeps the test free of overflow: with 10 bytes left and 4-byte items, a count of 3
    // is refused because 10 / 4 gives 2. An item size of zero skips the size test.
    if (n < 0 || (itemSize && size_t(n) > Remaining() / itemSize)) ThrowFileError(message);
    return n;
}

}  // namespace arbor
