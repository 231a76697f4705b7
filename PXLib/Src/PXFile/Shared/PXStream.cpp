/*
 * Reads numbers, strings and arrays of records from files and from memory, reversing the bytes of
 * each value when the reader's m_swap is set. tHXStream builds its typed reads on a plain Read
 * that tHXFileStream supplies from a file; tPXFileReader reports each short read as a failure;
 * tPXMemoryReader walks a pointer within an optional bound. Records are read in one block and then
 * swapped in place by a layout that describes their fields. A reader must be opened or initialised
 * first, and m_swap must be right before the first multi-byte value is read.
 */
#include "PXStream.h"

#include "PXFile.h"
#include "VRMem.h"

#include <algorithm>
#include <cstring>

// A layout is a run of pairs, a count and a width in bits, closed by a count of 0. {3, 32, 0}
// describes three 32-bit values.
const uint8_t kPXLayoutU16[] = {1, 16, 0};
const uint8_t kPXLayoutU32[] = {1, 32, 0};
const uint8_t kPXLayoutU64[] = {1, 64, 0};

namespace {

void Reverse(uint8_t* p, size_t n)
{
    std::reverse(p, p + n);
}

}  // namespace

// Adds up count times width over the pairs: {2, 16, 1, 32, 0} gives 4 + 4 = 8 bytes. A null layout
// or a width that is not whole bytes gives 0, which tPXMemoryReader::ReadRecords treats as a
// failure.
uint32_t PXStream_LayoutSize(const uint8_t* layout)
{
    if (!layout)
        return 0;
    uint32_t size = 0;
    for (const uint8_t* p = layout; p[0]; p += 2) {
        const uint8_t width = p[1];
        if (width == 0 || width % 8)
            return 0;
        size += uint32_t(p[0]) * width / 8;
    }
    return size;
}

// Works in place and moves straight from field to field and record to record, so the records must
// be packed exactly as the layout says, with no padding between them.
void PXStream_SwapRecords(void* records, const uint8_t* layout, uint32_t count)
{
    if (!records || !layout)
        return;
    uint8_t* at = static_cast<uint8_t*>(records);
    for (uint32_t r = 0; r < count; ++r) {
        for (const uint8_t* p = layout; p[0]; p += 2) {
            const uint32_t n = p[0];
            switch (p[1]) {
            case 8:
                at += n;
                break;
            case 16:
            case 32:
            case 64: {
                const size_t bytes = p[1] / 8;
                // Each element is reversed by itself, so the elements keep their order: 01 02 03
                // 04 as two 16-bit values becomes 02 01 04 03.
                for (uint32_t i = 0; i < n; ++i, at += bytes)
                    Reverse(at, bytes);
                break;
            }
            default:
                break;  // left as it is, and not advanced
            }
        }
    }
}

// ---------------------------------------------------------------------------

uint32_t tHXStream::ReadU32(bool* ok)
{
    // Zeroed first, so after a short read the missing bytes count as 0 and the result is still
    // defined. Callers that must tell this from real data pass `ok`.
    uint8_t b[4] = {};
    const bool got = Read(b, 4) == 4;
    if (ok)
        *ok = got;
    if (m_swap)
        Reverse(b, 4);
    uint32_t v;
    // Copied rather than read through a cast pointer, since the byte array need not be aligned for
    // the wider type.
    std::memcpy(&v, b, 4);
    return v;
}

uint64_t tHXStream::ReadU64(bool* ok)
{
    uint8_t b[8] = {};
    const bool got = Read(b, 8) == 8;
    if (ok)
        *ok = got;
    if (m_swap)
        Reverse(b, 8);
    uint64_t v;
    std::memcpy(&v, b, 8);
    return v;
}

// Reads up to and including the NUL even when the buffer is full, so the stream ends up behind the
// string. With size 4, "HELLO" stores "HEL", returns 3 and consumes six bytes. With size 0 the
// buffer is not touched and the string is merely passed over. The end of the stream also ends the
// string.
uint32_t tHXStream::ReadString(char* buffer, uint32_t size)
{
    uint32_t stored = 0;
    char c = 0;
    bool ended = false;
    while (Read(&c, 1) == 1) {
        if (c == 0) {
            ended = true;
            break;
        }
        if (size && stored < size - 1)
            buffer[stored++] = c;
    }
    (void)ended;
    if (size)
        buffer[stored] = '\0';
    return stored;
}

// Reads into a temporary block of 1024 bytes and returns a second block of just the needed size,
// which the caller then owns. Longer strings are cut to 1023 characters but consumed whole. Null
// means an allocation failed; if it was the first one, nothing has been read.
char* tHXStream::ReadStringCopy()
{
    constexpr uint32_t kLongest = 1024;
    char* text = static_cast<char*>(VRMem_Alloc(kLongest, 0x210000u, __LINE__, "PXStream"));
    if (!text)
        return nullptr;
    const uint32_t length = ReadString(text, kLongest);
    char* copy = static_cast<char*>(VRMem_Alloc(length + 1, 0x80010000u, __LINE__, "PXStream"));
    if (copy)
        std::memcpy(copy, text, length + 1);
    VRMem_Free(text);
    return copy;
}

tHXFileStream::tHXFileStream(const char* name)
{
    if (name)
        Open(name);
}

tHXFileStream::~tHXFileStream()
{
    Close();
}

// Closes any earlier file first, so a failed open leaves the stream closed and not on the old
// file. The length is kept in 32 bits.
bool tHXFileStream::Open(const char* name)
{
    Close();
    m_file = PXFile_Open(name);
    if (m_file)
        m_size = uint32_t(PXFile_GetLength(m_file));
    return m_file != nullptr;
}

bool tHXFileStream::OpenAbsolute(const char* path)
{
    Close();
    m_file = PXFile_OpenAbsolute(path);
    if (m_file)
        m_size = uint32_t(PXFile_GetLength(m_file));
    return m_file != nullptr;
}

uint32_t tHXFileStream::Read(void* buffer, uint32_t count)
{
    return m_file ? uint32_t(PXFile_Read(m_file, buffer, count)) : 0;
}

// Turns an absolute position into a relative skip: from 100 to 40 it skips by -60. It returns 0 on
// failure, which is also the answer for a successful seek to 0.
uint32_t tHXFileStream::Seek(uint32_t position)
{
    if (!m_file)
        return 0;
    const uint32_t now = Tell();
    if (position != now && !PXFile_Skip(m_file, int64_t(position) - int64_t(now)))
        return 0;
    return position;
}

uint32_t tHXFileStream::Tell()
{
    return m_file ? uint32_t(PXFile_GetPosition(m_file)) : 0;
}

void tHXFileStream::Close()
{
    if (m_file)
        PXFile_Close(m_file);
    m_file = nullptr;
    // This is the size reported while no file is open.
    m_size = 0xFFFFFFFFu;
}

// ---------------------------------------------------------------------------

bool tPXFileReader::Open(const char* name)
{
    Close();
    m_file = PXFile_Open(name);
    return m_file != nullptr;
}

void tPXFileReader::Close()
{
    if (m_file)
        PXFile_Close(m_file);
    m_file = nullptr;
    m_held.reset();
    m_heldLength = 0;
}

// Offers a block of memory holding the whole of the open file, for Hold to hand out parts of. It
// must follow Open, because Open drops any earlier block. A block whose length differs from the
// file's is refused, and the one held before is let go as well.
void tPXFileReader::HoldWhole(std::shared_ptr<const uint8_t> bytes, uint64_t length)
{
    const bool same = m_file && bytes && PXFile_GetLength(m_file) == length;
    m_held = same ? std::move(bytes) : nullptr;
    m_heldLength = same ? length : 0;
}

// Gives the next `count` bytes without copying and moves the file past them, so ordinary reads
// carry on behind them. Null means the caller has to read the bytes itself.
std::shared_ptr<const uint8_t> tPXFileReader::Hold(uint64_t count)
{
    if (!m_held || !m_file)
        return nullptr;
    const uint64_t at = PXFile_GetPosition(m_file);
    // The position is compared first so that the subtraction cannot wrap. With 100 bytes held and
    // the file at 90, a count of 10 passes and 11 does not.
    if (at > m_heldLength || count > m_heldLength - at || (count && !PXFile_Skip(m_file, int64_t(count))))
        return nullptr;
    // The result points at the current position but shares ownership of the whole block, which
    // therefore outlives this reader if need be.
    return std::shared_ptr<const uint8_t>(m_held, m_held.get() + at);
}

// A short read counts as failure, yet the bytes it did get have been consumed and may already be
// in `dest`.
bool tPXFileReader::ReadExact(void* dest, uint64_t bytes)
{
    return m_file && PXFile_Read(m_file, dest, bytes) == bytes;
}

bool tPXFileReader::ReadU16(uint16_t* out)
{
    uint8_t b[2];
    if (!ReadExact(b, 2))
        return false;
    if (m_swap)
        Reverse(b, 2);
    std::memcpy(out, b, 2);
    return true;
}

bool tPXFileReader::ReadU32(uint32_t* out)
{
    uint8_t b[4];
    if (!ReadExact(b, 4))
        return false;
    if (m_swap)
        Reverse(b, 4);
    std::memcpy(out, b, 4);
    return true;
}

bool tPXFileReader::ReadFloat(float* out)
{
    uint32_t v;
    if (!ReadU32(&v))
        return false;
    // The bytes were put in order as an integer; only then are the bits taken as a float.
    std::memcpy(out, &v, 4);
    return true;
}

bool tPXFileReader::ReadBool32(uint8_t* out)
{
    uint32_t v;
    if (!ReadU32(&v))
        return false;
    *out = v != 0 ? 1 : 0;
    return true;
}

// A count of zero succeeds without touching the file or `dest`, even when no file is open.
bool tPXFileReader::ReadU16Array(uint16_t* dest, uint32_t n)
{
    if (n == 0)
        return true;
    // Widened before multiplying, as a large count times 2 would overflow 32 bits.
    if (!ReadExact(dest, uint64_t(n) * 2))
        return false;
    if (m_swap)
        PXStream_SwapRecords(dest, kPXLayoutU16, n);
    return true;
}

bool tPXFileReader::ReadU32Array(uint32_t* dest, uint32_t n)
{
    if (n == 0)
        return true;
    if (!ReadExact(dest, uint64_t(n) * 4))
        return false;
    if (m_swap)
        PXStream_SwapRecords(dest, kPXLayoutU32, n);
    return true;
}

// `recordSize` sets how much is read while the layout sets how the swap steps, so the two must
// agree or the wrong bytes would be reversed.
bool tPXFileReader::ReadRecords(void* dest, const uint8_t* layout, uint32_t recordSize, uint32_t count)
{
    if (!ReadExact(dest, uint64_t(recordSize) * count))
        return false;
    if (m_swap)
        PXStream_SwapRecords(dest, layout, count);
    return true;
}

// Reads a string stored with its NUL and padded to a multiple of four bytes, counted from the
// string's own start. "abcd" takes five bytes with its NUL, so eight are consumed. Text that does
// not fit is cut but still consumed. A string with no NUL before the end of the file gives false.
bool tPXFileReader::ReadString(char* buffer, uint32_t size)
{
    if (!m_file || size == 0 || PXFile_AtEnd(m_file))
        return false;
    uint32_t stored = 0;
    uint64_t consumed = 0;
    bool ended = false;
    // Counts every byte but stores only while there is room for the closing NUL; it answers true
    // on the string's own NUL. Both ways of reading below share it.
    auto take = [&](char c) {
        ++consumed;
        if (c == 0)
            return ended = true;
        if (stored < size - 1)
            buffer[stored++] = c;
        return false;
    };
    if (m_file->CanReadAt()) {
        // Looks ahead a piece at a time and moves once: no read per byte.
        // The loader's pause holds it here as it would in a read.
        if (!m_file->IsInMemory())
            PXFile_PassAccessGate(2);
        const uint64_t start = PXFile_GetPosition(m_file);
        const uint64_t length = PXFile_GetLength(m_file);
        char piece[128];
        while (!ended && start + consumed < length) {
            const uint64_t want = std::min<uint64_t>(sizeof piece, length - start - consumed);
            const uint64_t got = m_file->ReadAt(piece, want, start + consumed);
            if (got == 0)
                break;
            // The work is done in the condition: the loop stops at the NUL, so bytes behind it in
            // the piece are not counted as consumed.
            for (uint64_t i = 0; i < got && !take(piece[i]); ++i) {
            }
        }
        // Rounds up to the padding, 5 to 8 while 4 stays 4, but not past the end of the file,
        // where the last string may lack its padding.
        if (ended)
            consumed = std::min<uint64_t>((consumed + 3) & ~uint64_t(3), length - start);
        buffer[stored] = '\0';
        // The file moves even when no NUL was found; the call then reports false from the end of
        // the file.
        return PXFile_Skip(m_file, int64_t(consumed)) && ended;
    }
    char c;
    while (!ended && PXFile_Read(m_file, &c, 1) == 1)
        take(c);
    buffer[stored] = '\0';
    if (!ended)
        return false;
    while (consumed % 4) {
        if (PXFile_Read(m_file, &c, 1) != 1)
            break;
        ++consumed;
    }
    return true;
}

// ---------------------------------------------------------------------------

void tPXMemoryReader::Init(const void* pointer, int32_t bound)
{
    // The memory is used where it lies, so it must stay valid while it is read. A negative bound
    // means no limit is checked.
    m_current = static_cast<const uint8_t*>(pointer);
    m_position = 0;
    m_bound = bound;
}

// Frees the owned block and leaves a null pointer with a bound of 0, so every read fails until the
// next Init.
tPXMemoryReader& tPXMemoryReader::Reset()
{
    Release();
    m_bound = 0;
    m_position = 0;
    m_current = nullptr;
    m_swap = 0;
    return *this;
}

// Copies n bytes if they lie wholly inside the bound; otherwise nothing is copied or moved. With
// `advance` false it only peeks. Swapping is done in `dest`, so the source can be read again, and
// applies only to sizes of 2, 4 and 8.
bool tPXMemoryReader::Read(void* dest, int32_t n, bool swap, bool advance)
{
    if (!dest || n <= 0 || !m_current)
        return false;
    if (m_bound >= 0 && (m_position >= m_bound || int64_t(m_position) + n > m_bound))
        return false;
    std::memcpy(dest, m_current, size_t(n));
    if (advance)
        Skip(n);
    if (swap && (n == 2 || n == 4 || n == 8))
        Reverse(static_cast<uint8_t*>(dest), size_t(n));
    return true;
}

bool tPXMemoryReader::ReadInt32(int32_t* out)
{
    return Read(out, 4, m_swap != 0, true);
}

bool tPXMemoryReader::ReadVector3(pvector* out)
{
    static constexpr uint8_t kLayout[] = {3, 32, 0};
    float xyz[3];
    // Read into a local array first, so `out` changes only when all three values were there.
    if (!out || !ReadRecords(xyz, kLayout, 1))
        return false;
    out->Set(xyz[0], xyz[1], xyz[2]);
    return true;
}

bool tPXMemoryReader::ReadByte(uint8_t* out) { return Read(out, 1, false, true); }

// Moves either way but stays between 0 and the bound. With a bound of 16 and the position at 12, a
// skip of 4 is allowed and one of 5 is refused without moving.
bool tPXMemoryReader::Skip(int32_t n)
{
    const int64_t to = int64_t(m_position) + n;
    if (to < 0)
        return false;
    if (m_bound >= 0 && to > m_bound)
        return false;
    m_current += n;
    m_position = int32_t(to);
    return true;
}

bool tPXMemoryReader::ReadRecords(void* dest, const uint8_t* layout, uint32_t count)
{
    // Computed in 64 bits and refused above INT32_MAX, because positions are 32-bit signed.
    const uint64_t size = uint64_t(PXStream_LayoutSize(layout)) * count;
    if (!dest || size == 0 || size > INT32_MAX || !m_current)
        return false;
    if (m_bound >= 0 && (m_position >= m_bound || int64_t(m_position) + int64_t(size) > m_bound))
        return false;
    std::memcpy(dest, m_current, size_t(size));
    Skip(int32_t(size));
    if (m_swap)
        PXStream_SwapRecords(dest, layout, count);
    return true;
}

void tPXMemoryReader::Release()
{
    delete[] m_owned;
    // Cleared so that a second call deletes null, which does nothing.
    m_owned = nullptr;
}
