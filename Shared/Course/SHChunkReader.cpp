/*
 * Walks a nested chunk image in memory from front to back. The constructor settles the byte order
 * and enters the root; callers then wrap payload reads in EnterChunk and LeaveChunk, and the reads
 * move one shared position. The first error sets m_failed, so a caller may make a run of reads and
 * test the outcome once.
 */
#include "Shared/Course/SHChunkReader.h"

#include "PXDebug.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

tSHChunkReader::tSHChunkReader(const void* image, size_t size, const char* name)
    : m_size(image ? std::min<size_t>(size, size_t(std::numeric_limits<int32_t>::max())) : 0), m_name(name)
{
    m_reader.Init(image, int32_t(m_size));
    int32_t first = 0;
    // This read leaves the position at 0, so EnterChunk below reads the same word again as the
    // root's tag. On a little-endian host the bytes "ROOT" load as 0x544F4F52, which differs from
    // the packed tag and turns swapping on.
    if (m_reader.Read(&first, 4, false, false) && first != kSHChunkRootTag)
        m_reader.m_swap = 1;
    EnterChunk(&m_root, nullptr);
}

tSHChunkReader::~tSHChunkReader()
{
    LeaveChunk();
    // The image is the caller's.
    m_reader.Init(nullptr, 0);
}

void tSHChunkReader::Fail(const char* what)
{
    if (!m_failed)
        PXDebug_Printf("chunk file \"%s\": %s at byte %zu\n", m_name ? m_name : "(memory)", what, Position());
    m_failed = true;
}

bool tSHChunkReader::ReadWord(void* out)
{
    if (!m_failed && m_reader.Read(out, 4, m_reader.m_swap != 0, true))
        return true;
    std::memset(out, 0, 4);
    Fail("read past the end");
    return false;
}

bool tSHChunkReader::EnterChunk(tSHChunkHeader* header, const char* expectedTag)
{
    tSHChunkHeader read;
    // All four words are read without stopping at a failure, so each field holds its value or
    // zero.
    int wholeBits = int(ReadWord(&read.tag));
    wholeBits &= int(ReadWord(&read.version));
    wholeBits &= int(ReadWord(&read.reserved));
    wholeBits &= int(ReadWord(&read.count));
    const bool whole = wholeBits != 0;
    if (m_depth >= kSHChunkMaxDepth)
        Fail("chunks nested deeper than 100");
    else
        m_stack[m_depth] = read;
    // The depth rises even on failure, so the caller's LeaveChunk still balances.
    ++m_depth;
    if (header)
        *header = read;
    if (!whole || m_failed)
        return false;
    return !expectedTag || MatchesTag(read, expectedTag);
}

void tSHChunkReader::LeaveChunk()
{
    if (m_depth > 0)
        --m_depth;
}

bool tSHChunkReader::ReadInt32(int32_t* out)
{
    return ReadWord(out);
}

bool tSHChunkReader::ReadFloat(float* out)
{
    return ReadWord(out);
}

bool tSHChunkReader::ReadVector3(pvector* out)
{
    float xyz[3];
    int okBits = int(ReadWord(&xyz[0]));
    okBits &= int(ReadWord(&xyz[1]));
    okBits &= int(ReadWord(&xyz[2]));
    const bool ok = okBits != 0;
    out->Set(xyz[0], xyz[1], xyz[2]);
    out->w = 0.0f;
    return ok && !m_failed;
}

bool tSHChunkReader::ReadQuat(pquat* out)
{
    int okBits = int(ReadWord(&out->x));
    okBits &= int(ReadWord(&out->y));
    okBits &= int(ReadWord(&out->z));
    okBits &= int(ReadWord(&out->w));
    const bool ok = okBits != 0;
    return ok && !m_failed;
}

bool tSHChunkReader::ReadBytes(void* out, size_t n)
{
    if (n == 0)
        return !m_failed;
    // The size test comes before the cast, so n fits in int32_t: m_size is capped at that type's
    // maximum.
    if (!m_failed && n <= BytesLeft() && m_reader.Read(out, int32_t(n), false, true))
        return true;
    std::memset(out, 0, n);
    Fail("read past the end");
    return false;
}

bool tSHChunkReader::CheckCount(int32_t count, size_t bytesEach, const char* what)
{
    if (m_failed)
        return false;
    // Dividing avoids the overflow that count times bytesEach could cause: with 100 bytes left and
    // 16 each, 6 items pass and 7 fail.
    if (count < 0 || (bytesEach > 0 && size_t(count) > BytesLeft() / bytesEach)) {
        char line[96];
        std::snprintf(line, sizeof(line), "%s count %d does not fit the bytes left", what, int(count));
        Fail(line);
        return false;
    }
    return true;
}
