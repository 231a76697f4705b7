/*
 * Builds binary records in memory and moves whole files to and from disk. U64, U32 and U16 each
 * split their value in two and pass the halves down, the high half first when m_big is set, so the
 * bytes reach the shared vector through U8. The Patch methods encode through a scratch writer of
 * the same byte order and copy the result over bytes already there.
 */
#include "tools/common/ToolWriter.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>

namespace tools {

void ByteWriter::U16(uint16_t v)
{
    if (m_big) {
        U8(uint8_t(v >> 8));
        U8(uint8_t(v));
    } else {
        U8(uint8_t(v));
        U8(uint8_t(v >> 8));
    }
}

void ByteWriter::U32(uint32_t v)
{
    if (m_big) {
        U16(uint16_t(v >> 16));
        U16(uint16_t(v));
    } else {
        U16(uint16_t(v));
        U16(uint16_t(v >> 16));
    }
}

void ByteWriter::U64(uint64_t v)
{
    if (m_big) {
        U32(uint32_t(v >> 32));
        U32(uint32_t(v));
    } else {
        U32(uint32_t(v));
        U32(uint32_t(v >> 32));
    }
}

void ByteWriter::F32(float v)
{
    uint32_t bits;
    std::memcpy(&bits, &v, sizeof bits);
    U32(bits);
}

void ByteWriter::Raw(const void* data, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    m_bytes.insert(m_bytes.end(), p, p + size);
}

void ByteWriter::CString(std::string_view s)
{
    Raw(s);
    U8(0);
}

// With 5 bytes held and an alignment of 4 this adds 3 zeros; with 8 held it adds none. Zero is let
// out early because the modulo below would divide by it.
void ByteWriter::PadTo(size_t alignment)
{
    if (alignment == 0)
        return;
    while (m_bytes.size() % alignment)
        U8(0);
}

void ByteWriter::PatchU32(size_t offset, uint32_t v)
{
    ByteWriter tmp(m_big);
    tmp.U32(v);
    // A field that would reach past the end is left unwritten, without a message.
    if (offset + 4 <= m_bytes.size())
        std::memcpy(&m_bytes[offset], tmp.m_bytes.data(), 4);
}

void ByteWriter::PatchU16(size_t offset, uint16_t v)
{
    ByteWriter tmp(m_big);
    tmp.U16(v);
    if (offset + 2 <= m_bytes.size())
        std::memcpy(&m_bytes[offset], tmp.m_bytes.data(), 2);
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::error_code ec;
    const std::filesystem::path target(path);
    if (target.has_parent_path())
        std::filesystem::create_directories(target.parent_path(), ec);
    // The temporary file sits beside the target, so a failed write leaves an existing target as it
    // was.
    const std::string tmp = path + ".tmp";
    FILE* f = std::fopen(tmp.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "cannot write %s: %s\n", tmp.c_str(), std::strerror(errno));
        return false;
    }
    const bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Buffered data may only reach the disk on closing, so the result of fclose counts as part of
    // the write.
    const bool closed = std::fclose(f) == 0;
    if (!ok || !closed) {
        std::fprintf(stderr, "short write to %s\n", tmp.c_str());
        std::remove(tmp.c_str());
        return false;
    }
    if (std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::fprintf(stderr, "cannot rename %s to %s: %s\n", tmp.c_str(), path.c_str(), std::strerror(errno));
        std::remove(tmp.c_str());
        return false;
    }
    return true;
}

bool ReadFile(const std::string& path, std::vector<uint8_t>* bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return true;
}

}  // namespace tools
