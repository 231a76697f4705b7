#pragma once
// Nested chunk files (the course's hole data file and the splines and fly-by
// paths inside it). A file is one byte order throughout; it starts with the
// root chunk, whose tag word is "ROOT" packed first character highest, so a
// little-endian file begins with the bytes "TOOR" and a big-endian one with
// "ROOT". Every chunk starts with a 16-byte header of four signed 32-bit
// words; its payload follows directly (its own values, then its children).
// Nothing skips by size: every reader consumes exactly the values its format
// lists. The layout is in docs/FORMATS.md.
//
// The reader owns nothing of the image. Every read is bounded by the image's
// size: a read past the end, nesting deeper than kSHChunkMaxDepth or a count
// that the bytes left cannot hold fails the reader once, with one debug line,
// and every later read then answers false with zeroed values.

#include "PXStream.h"
#include "pvector.h"

#include <bit>
#include <cstddef>
#include <cstdint>

// The packed value of a four-character tag (first character in the most
// significant byte).
constexpr int32_t SHChunk_Tag(const char* tag)
{
    return int32_t((uint32_t(uint8_t(tag[0])) << 24) | (uint32_t(uint8_t(tag[1])) << 16) |
                   (uint32_t(uint8_t(tag[2])) << 8) | uint32_t(uint8_t(tag[3])));
}

constexpr int32_t kSHChunkRootTag = 0x524F4F54;  // "ROOT"
static_assert(SHChunk_Tag("ROOT") == kSHChunkRootTag);
constexpr bool kSHChunkBigEndianHost = std::endian::native == std::endian::big;
constexpr int kSHChunkMaxDepth = 100;  // open chunks, the root included

struct tSHChunkHeader {
    int32_t tag = 0;
    int32_t version = 0;
    int32_t reserved = 0;  // payload size in bytes as the tools write it; read by nobody
    int32_t count = 0;     // child chunks, where the chunk has a list of them
};
constexpr size_t kSHChunkHeaderBytes = 16;
static_assert(sizeof(tSHChunkHeader) == kSHChunkHeaderBytes);

class tSHChunkReader {
public:
    // Decides the byte order from the first word and enters the root chunk.
    // `name` (may be null) names the file in debug lines.
    tSHChunkReader(const void* image, size_t size, const char* name = nullptr);
    // Leaves the root chunk.
    ~tSHChunkReader();
    tSHChunkReader(const tSHChunkReader&) = delete;
    tSHChunkReader& operator=(const tSHChunkReader&) = delete;

    // Reads the next header into *header and enters the chunk, whether or not
    // its tag matches: true when expectedTag is null or matches. Pair every
    // call with one LeaveChunk; on a mismatch read nothing of the payload.
    // False (and the reader failed) when the header would pass the end or the
    // chunk would nest deeper than kSHChunkMaxDepth.
    bool EnterChunk(tSHChunkHeader* header, const char* expectedTag);
    // Closes the innermost chunk; the reading position stays.
    void LeaveChunk();
    static bool MatchesTag(const tSHChunkHeader& header, const char* tag)
    {
        return header.tag == SHChunk_Tag(tag);
    }

    // Payload values in the file's byte order.
    bool ReadInt32(int32_t* out);
    bool ReadFloat(float* out);
    bool ReadVector3(pvector* out);  // x, y, z; w = 0
    bool ReadQuat(pquat* out);       // x, y, z, w
    // A raw byte run (a name field), never swapped.
    bool ReadBytes(void* out, size_t n);
    // True when `count` items of at least `bytesEach` bytes can still follow;
    // otherwise the reader fails with a debug line naming `what`.
    bool CheckCount(int32_t count, size_t bytesEach, const char* what);

    int Depth() const { return m_depth; }
    const tSHChunkHeader& Root() const { return m_root; }
    bool Swapped() const { return m_reader.m_swap != 0; }
    bool Failed() const { return m_failed; }
    size_t Position() const { return size_t(m_reader.Position()); }
    size_t BytesLeft() const { return m_size - Position(); }

private:
    bool ReadWord(void* out);
    void Fail(const char* what);

    tPXMemoryReader m_reader;
    size_t m_size = 0;
    const char* m_name = nullptr;
    int m_depth = 0;
    bool m_failed = false;
    tSHChunkHeader m_root;
    tSHChunkHeader m_stack[kSHChunkMaxDepth];
};
