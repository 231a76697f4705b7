/*
 * Decodes PNG images from a file or memory into 8-bit RGBA pixels, and repacks them as ARGB texels
 * for the D3DX texture layer. DecodeMemory walks the chunks, stores header, palette and
 * transparency in the decoder object, and joins the image data into one buffer. It then calls
 * BeginImage and runs a tInflater, which pushes its output in runs to the virtual PutBytes.
 * PXRawPngDecoder gathers those bytes into rows, undoes the row filter and writes each finished
 * row into the pixel buffer. A non-zero result from any of these steps stops the decode and is
 * passed back to the caller. Process-wide atomics can make every decoder refuse images by size or
 * colour type.
 */
#include "PXPng.h"

#include "PXFile.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "VRMem.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <utility>

namespace {

// Allocation flags: kDataFlags serves the file, chunk, row and inflate buffers, kPixelFlags the
// palette and the pixels.
constexpr uint32_t kDataFlags = 0x80010000u;
constexpr uint32_t kPixelFlags = 0x80200600u;

// In all three limits -1 means no restriction. They are read while the header chunk is parsed, so
// a change affects images whose header has not been reached yet.
std::atomic<int32_t> g_requiredWidth{-1};
std::atomic<int32_t> g_requiredHeight{-1};
std::atomic<int32_t> g_greyOrPalette{-1};

uint32_t Big32(const uint8_t* p)
{
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
int32_t Big16(const uint8_t* p)
{
    return int32_t(p[0]) << 8 | int32_t(p[1]);
}
// Packs a chunk name the way Big32 reads it from the file, so the two compare as plain integers.
// The array type takes exactly four characters plus the terminator, so a name of another length
// does not compile.
constexpr uint32_t Tag(const char (&s)[5])
{
    return uint32_t(uint8_t(s[0])) << 24 | uint32_t(uint8_t(s[1])) << 16 | uint32_t(uint8_t(s[2])) << 8 |
           uint32_t(uint8_t(s[3]));
}

// ---------------------------------------------------------------------------
// Inflate. Codes are decoded through a table of the first kFastBits bits;
// longer codes finish bit by bit over the canonical counts.

constexpr int kMaxBits = 15;
constexpr int kFastBits = 10;
// Cannot clash with a real entry: the largest one is symbol 319 with length 15, or 319 * 16 + 15 =
// 5119.
constexpr uint16_t kSlow = 0xFFFF;

struct tHuffman {
    // Entry: symbol << 4 | length; 0 = no code; kSlow = a code longer than kFastBits.
    uint16_t fast[1 << kFastBits];
    // count[len] is the number of codes of that length. symbol lists the symbols ordered by code
    // length, then by value, which is the order canonical codes are handed out in.
    uint16_t count[kMaxBits + 1];
    uint16_t symbol[320];
};

// Deflate sends Huffman codes from their top bit, but the bit buffer is read from its low end.
// Reversing a code makes it usable as a table index: the 3-bit code 110 becomes 011.
uint32_t Reverse(uint32_t code, int length)
{
    uint32_t r = 0;
    for (int i = 0; i < length; ++i) {
        r = r << 1 | (code & 1);
        code >>= 1;
    }
    return r;
}

// False for an over-subscribed set of lengths.
bool Build(tHuffman* h, const uint8_t* lengths, int n)
{
    std::memset(h->count, 0, sizeof h->count);
    for (int s = 0; s < n; ++s)
        ++h->count[lengths[s]];
    // Length 0 means the symbol has no code, so it must not take part in the sums below.
    h->count[0] = 0;
    // left is the number of unused codes at the current length. Two codes of length 1 bring it to
    // 0, a third makes it -1 and the set is refused. A set that leaves codes unused is accepted,
    // and Decode reports those codes as errors.
    int left = 1;
    for (int len = 1; len <= kMaxBits; ++len) {
        left = (left << 1) - h->count[len];
        if (left < 0)
            return false;
    }
    uint16_t offsets[kMaxBits + 2];
    uint32_t next[kMaxBits + 2];
    offsets[1] = 0;
    next[1] = 0;
    // offsets[len] is where the symbols of that length start in symbol, and next[len] is the first
    // canonical code of that length. With one code of length 1 and two of length 2, the codes are
    // 0, 10 and 11. Both arrays need one slot beyond kMaxBits because the loop writes len + 1.
    for (int len = 1; len <= kMaxBits; ++len) {
        offsets[len + 1] = uint16_t(offsets[len] + h->count[len]);
        next[len + 1] = (next[len] + h->count[len]) << 1;
    }
    std::memset(h->fast, 0, sizeof h->fast);
    for (int s = 0; s < n; ++s) {
        const int len = lengths[s];
        if (!len)
            continue;
        h->symbol[offsets[len]++] = uint16_t(s);
        const uint32_t code = Reverse(next[len]++, len);
        if (len <= kFastBits) {
            // A short code fills every entry whose low len bits match it, whatever bits follow. A
            // 2-bit code with reversed value 2 fills 2, 6, 10 and so on, 256 entries in all.
            for (uint32_t i = code; i < (1u << kFastBits); i += 1u << len)
                h->fast[i] = uint16_t(s << 4 | len);
        } else {
            // Long codes sharing their first ten bits all mark the same entry, and Decode tells
            // them apart.
            h->fast[code & ((1u << kFastBits) - 1)] = kSlow;
        }
    }
    return true;
}

// Lengths for symbols 257 to 285: base plus a number of extra bits. Symbol 266 is index 9, base 13
// with one extra bit, so it means 13 or 14. The distance tables work alike: code 10 has base 33
// and four extra bits, covering 33 to 48.
const uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
const uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
const uint16_t kDistBase[30] = {1,   2,   3,   4,   5,   7,    9,    13,   17,   25,   33,   49,   65,    97,    129,
                                193, 257, 385, 513, 769, 1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
const uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
const uint8_t kCodeOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Streaming zlib decoder over one contiguous input buffer. m_out holds both the output not yet
// handed on and the history that back references copy from. The input and the sink are borrowed
// and must outlive the object, while m_out is owned.
class tInflater {
public:
    tInflater(const uint8_t* data, size_t size, PXGenericPngDecoder* sink) : m_in(data), m_end(data + size), m_sink(sink)
    {
    }
    ~tInflater() { VRMem_Free(m_out); }
    int32_t Run();

private:
    static constexpr size_t kWindow = 32768;
    static constexpr size_t kFlushAt = 8 * kWindow;
    // The 512 spare bytes let Codes write a whole match before testing for a flush. It starts each
    // symbol below kFlushAt and a match adds at most 258 bytes.
    static constexpr size_t kOutSize = kFlushAt + 512;

    void Refill()
    {
        // Loads eight bytes at once but advances only by the whole bytes that fit. With m_count at
        // 10, m_in moves by 53 >> 3 = 6 bytes and m_count becomes 58. Bits left above m_count are
        // the true next input bits, so the next refill ORs the same values over them.
        if (m_end - m_in >= 8) {
            uint64_t v;
            std::memcpy(&v, m_in, 8);
            m_bits |= v << m_count;
            m_in += (63 - m_count) >> 3;
            m_count |= 56;
            return;
        }
        // Near the end of the input, bytes are added singly, and zero bytes stand in once it runs
        // out. m_pad counts those invented bits so that decoding can look ahead without reading
        // past m_end.
        while (m_count <= 56) {
            uint64_t b = 0;
            if (m_in < m_end)
                b = *m_in++;
            else
                m_pad += 8;
            m_bits |= b << m_count;
            m_count += 8;
        }
    }
    // The caller must have n bits buffered, since nothing is refilled here. n may be 0, which
    // returns 0 and consumes nothing.
    uint32_t Take(int n)
    {
        const uint32_t v = uint32_t(m_bits & ((uint64_t(1) << n) - 1));
        m_bits >>= n;
        m_count -= n;
        return v;
    }
    // Padding sits above all the real bits, so fewer bits left than padding means some padding was
    // consumed and the stream was too short.
    bool Overrun() const { return m_pad > m_count; }
    int Decode(const tHuffman& h);
    int32_t Flush();
    int32_t Stored();
    int32_t Codes(const tHuffman& lit, const tHuffman& dist);
    int32_t Dynamic();

    const uint8_t* m_in;
    const uint8_t* m_end;
    PXGenericPngDecoder* m_sink;
    uint64_t m_bits = 0;
    int m_count = 0;
    int m_pad = 0;
    uint8_t* m_out = nullptr;
    size_t m_pos = 0;        // write position in m_out
    size_t m_flushed = 0;    // bytes of m_out already handed on
    uint64_t m_total = 0;    // bytes produced before m_out[0]
    size_t m_windowSize = kWindow;
    tHuffman m_lit{};
    tHuffman m_dist{};
};

// Returns the next symbol, or -1 for a bit pattern without a code. A code can take 15 bits, so
// callers refill first.
int tInflater::Decode(const tHuffman& h)
{
    const uint16_t e = h.fast[m_bits & ((1u << kFastBits) - 1)];
    if (e != kSlow) {
        if (!e)
            return -1;
        Take(e & 15);
        return e >> 4;
    }
    // Nothing has been consumed yet, so the long code is read again from its first bit. first is
    // the lowest code of the current length and index the position of its symbol. A code less than
    // count above first belongs to this length; otherwise both move on to the next length.
    int code = 0, first = 0, index = 0;
    for (int len = 1; len <= kMaxBits; ++len) {
        code |= int(Take(1));
        const int count = h.count[len];
        if (code - count < first)
            return h.symbol[index + (code - first)];
        index += count;
        first = (first + count) << 1;
        code <<= 1;
    }
    return -1;
}

// Hands new output to the sink and, once the buffer is full enough, slides the last 32 KB to its
// front. m_total + m_pos stays the number of bytes produced so far, which the distance check in
// Codes relies on.
int32_t tInflater::Flush()
{
    if (m_pos > m_flushed) {
        const int32_t r = m_sink->PutBytes(m_out + m_flushed, m_pos - m_flushed);
        if (r)
            return r;
    }
    m_flushed = m_pos;
    if (m_pos >= kFlushAt) {
        std::memmove(m_out, m_out + m_pos - kWindow, kWindow);
        m_total += m_pos - kWindow;
        m_pos = m_flushed = kWindow;
    }
    return 0;
}

int32_t tInflater::Stored()
{
    // Drop to a byte boundary, then give back the whole bytes still in the bit buffer.
    Take(m_count & 7);
    if (Overrun())
        return kPXPng_Bad;
    // Padding bytes were never read from the input, so they are left out of the count before m_in
    // steps back.
    const int whole = (m_count - m_pad) >> 3;
    m_in -= whole;
    m_bits = 0;
    m_count = 0;
    m_pad = 0;
    if (m_end - m_in < 4)
        return kPXPng_Bad;
    const uint32_t len = uint32_t(m_in[0]) | uint32_t(m_in[1]) << 8;
    const uint32_t nlen = uint32_t(m_in[2]) | uint32_t(m_in[3]) << 8;
    m_in += 4;
    // The second length field must be the bitwise complement of the first: 5 pairs with 0xFFFA.
    // The block must also lie wholly inside the remaining input.
    if ((len ^ 0xFFFFu) != nlen || size_t(m_end - m_in) < len)
        return kPXPng_Bad;
    uint32_t left = len;
    while (left) {
        // A stored block can hold 65535 bytes, so it is copied in pieces that fit the space left.
        // m_pos is below kFlushAt on each pass, so every piece makes progress.
        const size_t n = std::min<size_t>(left, kOutSize - m_pos);
        std::memcpy(m_out + m_pos, m_in, n);
        m_in += n;
        m_pos += n;
        left -= uint32_t(n);
        if (m_pos >= kFlushAt)
            if (const int32_t r = Flush())
                return r;
    }
    return 0;
}

int32_t tInflater::Codes(const tHuffman& lit, const tHuffman& dist)
{
    for (;;) {
        // The longest length and distance pair takes 15 + 5 + 15 + 13 = 48 bits, within the 56
        // that a refill guarantees.
        Refill();
        const int sym = Decode(lit);
        if (sym < 0)
            return kPXPng_Bad;
        if (sym < 256) {
            m_out[m_pos++] = uint8_t(sym);
        } else if (sym == 256) {
            return Overrun() ? kPXPng_Bad : 0;
        } else if (sym <= 285) {
            const int li = sym - 257;
            const uint32_t length = kLengthBase[li] + Take(kLengthExtra[li]);
            Refill();
            const int ds = Decode(dist);
            // The fixed table defines 32 distance codes but the base tables have 30 entries, so 30
            // and 31 must be stopped before the lookup.
            if (ds < 0 || ds >= 30)
                return kPXPng_Bad;
            const uint32_t distance = kDistBase[ds] + Take(kDistExtra[ds]);
            if (Overrun())
                return kPXPng_Bad;
            // A reference may reach neither beyond the window declared in the stream header nor
            // before the first byte produced. Without the second test, s could point in front of
            // m_out.
            if (distance > m_windowSize || distance > m_total + m_pos)
                return kPXPng_Bad;
            uint8_t* d = m_out + m_pos;
            const uint8_t* s = d - distance;
            if (distance >= length) {
                std::memcpy(d, s, length);
            } else {
                // When the source overlaps the destination, bytes must be copied in ascending
                // order so that fresh output is reused. Distance 2 after "ab" with length 5 gives
                // "ababa".
                for (uint32_t i = 0; i < length; ++i)
                    d[i] = s[i];
            }
            m_pos += length;
        }
        // Symbols 286 and 287 are ignored.
        if (Overrun())
            return kPXPng_Bad;
        if (m_pos >= kFlushAt)
            if (const int32_t r = Flush())
                return r;
    }
}

int32_t tInflater::Dynamic()
{
    Refill();
    const int nlit = int(Take(5)) + 257;
    const int ndist = int(Take(5)) + 1;
    const int ncode = int(Take(4)) + 4;
    uint8_t lengths[320] = {};
    // Code lengths arrive in the kCodeOrder sequence and may stop early. Those not sent stay 0,
    // meaning unused.
    for (int i = 0; i < ncode; ++i) {
        Refill();
        lengths[kCodeOrder[i]] = uint8_t(Take(3));
    }
    // m_lit first holds the small code that compresses the real code lengths. It is rebuilt as the
    // literal table only after all lengths are read.
    if (Overrun() || !Build(&m_lit, lengths, 19))
        return kPXPng_Bad;
    std::memset(lengths, 0, sizeof lengths);
    int i = 0;
    // Literal and distance lengths form one run, so a repeat may cross from the first set into the
    // second. At most 288 + 32 = 320 entries are filled, the size of the array.
    while (i < nlit + ndist) {
        Refill();
        const int sym = Decode(m_lit);
        if (sym < 0)
            return kPXPng_Bad;
        if (sym < 16) {
            lengths[i++] = uint8_t(sym);
            continue;
        }
        uint8_t value = 0;
        int repeat;
        if (sym == 16) {
            if (i == 0)
                return kPXPng_Bad;
            value = lengths[i - 1];
            repeat = 3 + int(Take(2));
        } else if (sym == 17) {
            repeat = 3 + int(Take(3));
        } else {
            repeat = 11 + int(Take(7));
        }
        if (i + repeat > nlit + ndist)
            return kPXPng_Bad;
        while (repeat--)
            lengths[i++] = value;
    }
    if (Overrun() || !Build(&m_lit, lengths, nlit) || !Build(&m_dist, lengths + nlit, ndist))
        return kPXPng_Bad;
    return Codes(m_lit, m_dist);
}

// Decodes the whole stream into the sink and returns 0 on success. Call it once per object,
// because it allocates m_out and the destructor releases a single buffer.
int32_t tInflater::Run()
{
    if (m_end - m_in < 2)
        return kPXPng_Bad;
    const uint8_t cmf = m_in[0];
    const uint8_t flg = m_in[1];
    // Accepts only the deflate method, and refuses streams that need a preset dictionary.
    if ((cmf & 15) != 8 || (flg & 0x20))
        return kPXPng_Bad;
    // Windows above 32 KB are not deflate streams.
    if ((cmf >> 4) > 7)
        return kPXPng_Bad;
    // The high four bits give the window size: 7 means 1 << 15, or 32768 bytes.
    m_windowSize = size_t(1) << ((cmf >> 4) + 8);
    m_in += 2;
    m_out = static_cast<uint8_t*>(VRMem_Alloc(kOutSize, kDataFlags, __LINE__, "PXPng"));
    if (!m_out)
        return kPXPng_NoMemory;
    for (;;) {
        Refill();
        const uint32_t last = Take(1);
        const uint32_t type = Take(2);
        if (Overrun())
            return kPXPng_Bad;
        int32_t r;
        if (type == 0) {
            r = Stored();
        } else if (type == 1) {
            // Fixed tables are built on first use and shared by all inflaters. Initialisation of a
            // function static is thread-safe, and afterwards the tables are only read.
            static const tHuffman* fixed = [] {
                static tHuffman both[2];
                uint8_t l[288];
                for (int i = 0; i < 288; ++i)
                    l[i] = uint8_t(i < 144 ? 8 : i < 256 ? 9 : i < 280 ? 7 : 8);
                Build(&both[0], l, 288);
                std::memset(l, 5, 32);
                Build(&both[1], l, 32);
                return both;
            }();
            r = Codes(fixed[0], fixed[1]);
        } else if (type == 2) {
            r = Dynamic();
        } else {
            r = kPXPng_Bad;
        }
        if (r)
            return r;
        // Output still below the flush threshold reaches the sink here. Between blocks m_out is
        // kept, since matches may refer back into earlier blocks.
        if (last)
            return Flush();
    }
}

bool IsSignature(const uint8_t* p)
{
    static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
    return std::memcmp(p, kSignature, 8) == 0;
}

}  // namespace

// For each argument -2 keeps the current setting and -1 removes the limit. Any other greyOrPalette
// value refuses colour types 2, 4 and 6, so grey with alpha is refused as well.
void PXPng_SetRequirements(int32_t width, int32_t height, int32_t greyOrPalette)
{
    if (width != -2)
        g_requiredWidth = width;
    if (height != -2)
        g_requiredHeight = height;
    if (greyOrPalette != -2)
        g_greyOrPalette = greyOrPalette;
}

// ---------------------------------------------------------------------------

PXGenericPngDecoder::PXGenericPngDecoder() = default;

PXGenericPngDecoder::~PXGenericPngDecoder()
{
    FreePalette();
}

void PXGenericPngDecoder::FreePalette()
{
    VRMem_Free(m_palette);
    m_palette = nullptr;
}

// The base hooks accept and drop the image. A derived class overrides them, and a non-zero return
// from BeginImage or PutBytes ends the decode.
int32_t PXGenericPngDecoder::BeginImage()
{
    return 0;
}

int32_t PXGenericPngDecoder::PutByte(uint8_t)
{
    return 0;
}

int32_t PXGenericPngDecoder::EndImage()
{
    return 0;
}

int32_t PXGenericPngDecoder::PutBytes(const uint8_t* bytes, size_t count)
{
    for (size_t i = 0; i < count; ++i)
        if (const int32_t r = PutByte(bytes[i]))
            return r;
    return 0;
}

int32_t PXGenericPngDecoder::Decode(const char* path)
{
    tPXFile* file = PXFile_Open(path);
    if (!file)
        return kPXPng_Bad;
    const uint64_t length = PXFile_GetLength(file);
    if (length < 8 || length > (uint64_t(1) << 31)) {
        PXFile_Close(file);
        return kPXPng_Bad;
    }
    uint8_t* data = static_cast<uint8_t*>(VRMem_Alloc(size_t(length), kDataFlags, __LINE__, "PXPng"));
    if (!data) {
        PXFile_Close(file);
        return kPXPng_NoMemory;
    }
    const uint64_t got = PXFile_Read(file, data, length);
    PXFile_Close(file);
    // Parses the byte count returned by the read, not the expected length, so a short read ends as
    // a truncated PNG.
    const int32_t r = DecodeMemory(data, size_t(got));
    VRMem_Free(data);
    return r;
}

int32_t PXGenericPngDecoder::DecodeMemory(const void* source, size_t size)
{
    const uint8_t* p = static_cast<const uint8_t*>(source);
    const uint8_t* end = p + size;
    if (size < 8 || !IsSignature(p))
        return kPXPng_Bad;
    p += 8;
    // The image data is gathered into one buffer as long as the file.
    uint8_t* idat = static_cast<uint8_t*>(VRMem_Alloc(size, kDataFlags, __LINE__, "PXPng"));
    if (!idat)
        return kPXPng_NoMemory;
    size_t idatSize = 0;
    bool header = false;
    int32_t result = 0;
    for (;;) {
        // Running out of data before IEND is an error, even if the image data was complete.
        if (end - p < 8) {
            result = kPXPng_Bad;
            break;
        }
        const uint32_t length = Big32(p);
        const uint32_t type = Big32(p + 4);
        p += 8;
        if (type == Tag("IEND"))
            break;
        // The chunk is measured against the bytes left before p moves, so a length reaching past
        // the end is refused rather than read.
        if (size_t(end - p) < size_t(length) + 4) {
            result = kPXPng_Bad;
            break;
        }
        const uint8_t* d = p;
        p += size_t(length) + 4;  // data and the unchecked CRC
        if (type == Tag("IHDR")) {
            if (length < 13)
                continue;
            // A size of 2^31 or more turns negative here, and PXRawPngDecoder::BeginImage then
            // rejects it.
            m_width = int32_t(Big32(d));
            m_height = int32_t(Big32(d + 4));
            m_bitDepth = d[8];
            m_colourType = d[9];
            m_compressionMethod = d[10];
            m_filterMethod = d[11];
            m_interlaceMethod = d[12];
            header = true;
            const int32_t rw = g_requiredWidth, rh = g_requiredHeight;
            if ((rw != -1 && m_width != rw) || (rh != -1 && m_height != rh) ||
                (g_greyOrPalette != -1 && (m_colourType == 2 || m_colourType == 4 || m_colourType == 6))) {
                result = kPXPng_Requirements;
                break;
            }
        } else if (type == Tag("PLTE")) {
            if (length % 3 || length / 3 > 256) {
                result = kPXPng_Bad;
                break;
            }
            FreePalette();
            m_paletteCount = int32_t(length / 3);
            if (m_paletteCount) {
                m_palette = static_cast<uint8_t*>(VRMem_Alloc(size_t(m_paletteCount) * 4, kPixelFlags, __LINE__, "PXPng"));
                if (!m_palette) {
                    m_paletteCount = 0;
                    result = kPXPng_NoMemory;
                    break;
                }
                // Entries are widened to four bytes with full alpha. A later tRNS chunk may cover
                // only the first entries, and the rest stay opaque.
                for (int32_t i = 0; i < m_paletteCount; ++i) {
                    m_palette[i * 4 + 0] = d[i * 3 + 0];
                    m_palette[i * 4 + 1] = d[i * 3 + 1];
                    m_palette[i * 4 + 2] = d[i * 3 + 2];
                    m_palette[i * 4 + 3] = 255;
                }
            }
        } else if (type == Tag("tRNS")) {
            // The meaning depends on the colour type: one grey key, one RGB key or a list of
            // palette alphas. The header, and for colour type 3 the palette, must therefore come
            // first. Other colour types carrying this chunk are refused.
            if (m_colourType == 0 && length >= 2) {
                m_key[0] = Big16(d);
            } else if (m_colourType == 2 && length >= 6) {
                m_key[0] = Big16(d);
                m_key[1] = Big16(d + 2);
                m_key[2] = Big16(d + 4);
            } else if (m_colourType == 3 && m_palette && int64_t(length) <= m_paletteCount) {
                for (uint32_t i = 0; i < length; ++i)
                    m_palette[i * 4 + 3] = d[i];
            } else {
                result = kPXPng_Bad;
                break;
            }
        } else if (type == Tag("gAMA")) {
            if (length >= 4)
                m_gamma = int32_t(Big32(d));
        } else if (type == Tag("IDAT")) {
            // Chunks lie inside the file, so the buffer always has room.
            std::memcpy(idat + idatSize, d, length);
            idatSize += length;
        }
    }
    if (!result && !header)
        result = kPXPng_Bad;
    if (!result)
        result = BeginImage();
    if (!result) {
        tInflater inflater(idat, idatSize, this);
        result = inflater.Run();
        // Runs whenever BeginImage succeeded, even if inflating failed.
        EndImage();
    }
    if (!result)
        FreePalette();
    VRMem_Free(idat);
    return result;
}

// ---------------------------------------------------------------------------

namespace {

// Seven-pass interlace: first column, first row, column step, row step.
const int kPass[7][4] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4}, {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

// colourType must be at most 6 to stay inside the table. BeginImage ensures this by calling
// Supported first.
int BitsPerPixel(int colourType, int depth)
{
    static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    return kChannels[colourType] * depth;
}

bool Supported(int colourType, int depth)
{
    switch (colourType) {
    case 0: return depth == 1 || depth == 8;
    case 2: return depth == 8 || depth == 16;
    case 3: return depth == 4 || depth == 8;
    case 4: return depth == 8;
    case 6: return depth == 8 || depth == 16;
    default: return false;
    }
}

// Picks whichever of left, above and upper left is closest to a + b - c, with ties resolved in
// that order. For a = 10, b = 20, c = 12 the target is 18, the distances are 8, 2 and 6, and b is
// chosen.
int Paeth(int a, int b, int c)
{
    const int p = a + b - c;
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Restores a row in place. The loops must run upwards because row[i - bpp] has to be restored
// already when it is used. prev is the restored row above, and sums wrap to 8 bits. Filter 0 and
// unknown values leave the row unchanged.
void Unfilter(int filter, uint8_t* row, const uint8_t* prev, int n, int bpp)
{
    switch (filter) {
    case 1:
        for (int i = bpp; i < n; ++i)
            row[i] = uint8_t(row[i] + row[i - bpp]);
        break;
    case 2:
        for (int i = 0; i < n; ++i)
            row[i] = uint8_t(row[i] + prev[i]);
        break;
    case 3:
        for (int i = 0; i < bpp && i < n; ++i)
            row[i] = uint8_t(row[i] + (prev[i] >> 1));
        for (int i = bpp; i < n; ++i)
            row[i] = uint8_t(row[i] + ((row[i - bpp] + prev[i]) >> 1));
        break;
    case 4:
        // The first pixel has no left neighbour. With a and c both 0 the predictor reduces to the
        // byte above.
        for (int i = 0; i < bpp && i < n; ++i)
            row[i] = uint8_t(row[i] + prev[i]);
        for (int i = bpp; i < n; ++i)
            row[i] = uint8_t(row[i] + Paeth(row[i - bpp], prev[i], prev[i - bpp]));
        break;
    default:
        break;
    }
}

}  // namespace

PXRawPngDecoder::~PXRawPngDecoder()
{
    VRMem_Free(m_rows);
    if (m_ownsPixels)
        VRMem_Free(m_pixels);
}

// Passes ownership of the pixel buffer to the caller, who frees it with VRMem_Free. Clearing
// m_pixels keeps the destructor from freeing it too.
uint8_t* PXRawPngDecoder::TakePixels()
{
    uint8_t* p = m_pixels;
    m_pixels = nullptr;
    return p;
}

int32_t PXRawPngDecoder::BeginImage()
{
    if (!Supported(m_colourType, m_bitDepth) || (m_interlaceMethod != 0 && m_interlaceMethod != 1))
        return kPXPng_Bad;
    if (m_width <= 0 || m_height <= 0 || int64_t(m_width) * m_height >= kPXPng_MaxPixels)
        return kPXPng_Bad;
    m_imageWidth = m_width;
    m_imageHeight = m_height;
    VRMem_Free(m_pixels);
    // Pixels start cleared, so a bad palette index or a short stream leaves nothing stale.
    m_pixels = static_cast<uint8_t*>(
        VRMem_Alloc(size_t(m_width) * size_t(m_height) * 4, kPixelFlags | VRMEM_ZERO, __LINE__, "PXPng"));
    if (!m_pixels)
        return kPXPng_NoMemory;
    const int bits = BitsPerPixel(m_colourType, m_bitDepth);
    // Filters work on whole bytes, so pixels smaller than a byte use a distance of 1.
    m_pixelBytes = bits < 8 ? 1 : bits / 8;
    const size_t rowBytes = (size_t(m_width) * size_t(bits) + 7) / 8;
    VRMem_Free(m_rows);
    // One block holds the current and the previous row. It is sized for the full image width,
    // which no interlace pass exceeds.
    m_rows = static_cast<uint8_t*>(VRMem_Alloc(rowBytes * 2, kDataFlags, __LINE__, "PXPng"));
    if (!m_rows)
        return kPXPng_NoMemory;
    m_current = m_rows;
    m_previous = m_rows + rowBytes;
    // A column of -1 means the next byte is the filter type of a new row.
    m_column = -1;
    m_row = 0;
    m_pass = m_interlaceMethod ? 1 : 0;
    StartPass();
    return 0;
}

// Sets the size of the current pass (or of the whole image) and skips empty passes.
void PXRawPngDecoder::StartPass()
{
    const int bits = BitsPerPixel(m_colourType, m_bitDepth);
    for (;;) {
        if (m_pass == 0) {
            m_passWidth = m_imageWidth;
            m_passHeight = m_imageHeight;
        } else if (m_pass > 7) {
            m_passWidth = m_passHeight = 0;
            return;
        } else {
            const int* p = kPass[m_pass - 1];
            // Rounds up the number of columns this pass covers. In pass 2, which starts at column
            // 4 with step 8, width 5 gives (5 - 4 + 7) / 8 = 1 and width 4 gives 0. An empty pass
            // has no bytes in the stream, not even filter bytes, so it must be skipped.
            m_passWidth = m_imageWidth > p[0] ? (m_imageWidth - p[0] + p[2] - 1) / p[2] : 0;
            m_passHeight = m_imageHeight > p[1] ? (m_imageHeight - p[1] + p[3] - 1) / p[3] : 0;
            if (!m_passWidth || !m_passHeight) {
                ++m_pass;
                continue;
            }
        }
        m_rowBytes = int32_t((int64_t(m_passWidth) * bits + 7) / 8);
        // The first row of each pass is filtered against a row of zeros, not against the last row
        // of the pass before.
        std::memset(m_previous, 0, size_t(m_rowBytes));
        m_row = 0;
        return;
    }
}

// Relies on the PutBytes override below. The base version calls PutByte for each byte, so the two
// would call each other without end.
int32_t PXRawPngDecoder::PutByte(uint8_t byte)
{
    return PutBytes(&byte, 1);
}

// Input may be split anywhere, since m_column and m_filter carry a half-read row over to the next
// call.
int32_t PXRawPngDecoder::PutBytes(const uint8_t* bytes, size_t count)
{
    while (count) {
        if (m_pass > 7 || (m_pass == 0 && m_row >= m_imageHeight))
            return kPXPng_Bad;  // more data than the image holds
        if (m_column < 0) {
            m_filter = *bytes++;
            --count;
            m_column = 0;
        } else {
            const size_t n = std::min<size_t>(count, size_t(m_rowBytes - m_column));
            std::memcpy(m_current + m_column, bytes, n);
            bytes += n;
            count -= n;
            m_column += int32_t(n);
        }
        if (m_column == m_rowBytes)
            FinishRow();
    }
    return 0;
}

// Restores the completed row, expands it to RGBA at its place in the image, then prepares for the
// next row or pass.
void PXRawPngDecoder::FinishRow()
{
    uint8_t* row = m_current;
    Unfilter(m_filter, row, m_previous, m_rowBytes, m_pixelBytes);
    int x0 = 0, dx = 1, y = m_row;
    if (m_pass) {
        const int* p = kPass[m_pass - 1];
        x0 = p[0];
        dx = p[2];
        // Maps a pass row to its image row. In pass 4, row 1 goes to image row 0 + 1 * 4 = 4, and
        // its pixels go to columns 2, 6, 10 and so on.
        y = p[1] + m_row * p[3];
    }
    uint8_t* out = m_pixels + (size_t(y) * size_t(m_imageWidth) + size_t(x0)) * 4;
    const size_t step = size_t(dx) * 4;
    const int w = m_passWidth;
    // Bit depths are below 32, so each pair of colour type and depth gives a distinct case value.
    switch (m_colourType * 32 + m_bitDepth) {
    case 0 * 32 + 1:
        for (int x = 0; x < w; ++x, out += step) {
            const int bit = (row[x >> 3] >> (7 - (x & 7))) & 1;
            out[0] = out[1] = out[2] = uint8_t(bit ? 255 : 0);
            out[3] = uint8_t(bit == m_key[0] ? 0 : 255);
        }
        break;
    case 0 * 32 + 8:
        for (int x = 0; x < w; ++x, out += step) {
            out[0] = out[1] = out[2] = row[x];
            out[3] = uint8_t(row[x] == m_key[0] ? 0 : 255);
        }
        break;
    case 2 * 32 + 8:
        for (int x = 0; x < w; ++x, out += step) {
            const uint8_t* s = row + x * 3;
            out[0] = s[0];
            out[1] = s[1];
            out[2] = s[2];
            out[3] = uint8_t(s[0] == m_key[0] && s[1] == m_key[1] && s[2] == m_key[2] ? 0 : 255);
        }
        break;
    case 2 * 32 + 16:
        for (int x = 0; x < w; ++x, out += step) {
            const uint8_t* s = row + x * 6;
            // Only the high byte of each 16-bit sample is kept, but the transparent key is
            // compared at full precision, so colours that differ only in the low byte stay opaque.
            out[0] = s[0];
            out[1] = s[2];
            out[2] = s[4];
            out[3] = uint8_t(Big16(s) == m_key[0] && Big16(s + 2) == m_key[1] && Big16(s + 4) == m_key[2] ? 0 : 255);
        }
        break;
    case 3 * 32 + 4:
    case 3 * 32 + 8:
        for (int x = 0; x < w; ++x, out += step) {
            // In 4-bit rows the even pixel is in the high half of the byte: 0x3A holds index 3,
            // then 10.
            const int index = m_bitDepth == 8 ? row[x] : (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 15;
            if (index < m_paletteCount)
                std::memcpy(out, m_palette + index * 4, 4);
        }
        break;
    case 4 * 32 + 8:
        for (int x = 0; x < w; ++x, out += step) {
            out[0] = out[1] = out[2] = row[x * 2];
            out[3] = row[x * 2 + 1];
        }
        break;
    case 6 * 32 + 8:
        // Without a column gap, as in plain images and pass 7, the row already has the output
        // layout and is copied whole.
        if (dx == 1) {
            std::memcpy(out, row, size_t(w) * 4);
            break;
        }
        for (int x = 0; x < w; ++x, out += step)
            std::memcpy(out, row + x * 4, 4);
        break;
    case 6 * 32 + 16:
        for (int x = 0; x < w; ++x, out += step) {
            const uint8_t* s = row + x * 8;
            out[0] = s[0];
            out[1] = s[2];
            out[2] = s[4];
            out[3] = s[6];
        }
        break;
    default:
        break;
    }
    // The restored row becomes the reference for the next one. The swap must come before
    // StartPass, which clears m_previous for a new pass.
    std::swap(m_current, m_previous);
    m_column = -1;
    if (++m_row >= m_passHeight && m_pass) {
        ++m_pass;
        StartPass();
    }
}

// Returns texels as 0xAARRGGBB: the bytes 10 20 30 FF in hex become 0xFF102030. On failure it
// returns false and leaves the three outputs untouched.
bool PXPng_DecodeTexels(const void* data, size_t size, int32_t* width, int32_t* height, std::vector<uint32_t>* texels)
{
    PXRawPngDecoder decoder;
    if (decoder.DecodeMemory(data, size) != kPXPng_Ok || !decoder.m_pixels)
        return false;
    const size_t count = size_t(decoder.m_imageWidth) * size_t(decoder.m_imageHeight);
    texels->resize(count);
    const uint8_t* p = decoder.m_pixels;
    for (size_t i = 0; i < count; ++i, p += 4)
        (*texels)[i] = uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | uint32_t(p[2]);
    VRMem_Free(decoder.TakePixels());
    *width = decoder.m_imageWidth;
    *height = decoder.m_imageHeight;
    return true;
}

// The registered function creates its own decoder for each call, but the limits set by
// PXPng_SetRequirements still apply to it.
void PXPng_InstallImageDecoder()
{
    D3DXSetPngDecoder(PXPng_DecodeTexels);
}
