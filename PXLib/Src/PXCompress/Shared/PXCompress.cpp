#include "PXCompress.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

namespace {

constexpr uint16_t kNone = 0xFFFF;
constexpr uint32_t kMarker = 0x80000000u;
constexpr int64_t kWindow = 32768;
constexpr int64_t kSlide = 16384;
constexpr int64_t kMaxDistance = 16384;
constexpr int64_t kMaxCompare = 16388;
constexpr int64_t kMaxLength = 16384;

inline uint32_t Load32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint16_t Load16(const uint8_t* p)
{
    return uint16_t(p[0] | (p[1] << 8));
}

// One compression's state; nothing is shared between calls.
struct tEncoder {
    const uint8_t* src;
    const uint8_t* end;
    uint32_t length;
    uint8_t* out;
    uint8_t* slot;
    uint32_t acc = kMarker;
    uint16_t* head;
    uint16_t* chain;
    const uint8_t* base;
    int steps;
    tPXCompressProgress progress;
    uint32_t calls = 0;

    void PutBit(uint32_t b)
    {
        const bool full = (acc & 1) != 0;
        acc = (acc >> 1) | (b << 31);
        if (full) {
            WriteWord(slot, acc);
            slot = out;
            out += 4;
            acc = kMarker;
        }
    }
    static void WriteWord(uint8_t* at, uint32_t v)
    {
        at[0] = uint8_t(v);
        at[1] = uint8_t(v >> 8);
        at[2] = uint8_t(v >> 16);
        at[3] = uint8_t(v >> 24);
    }
    void Byte(uint8_t v) { *out++ = v; }
    void Word(uint16_t v)
    {
        Byte(uint8_t(v));
        Byte(uint8_t(v >> 8));
    }
    void Flush()
    {
        for (;;) {
            const bool marker = (acc & 1) != 0;
            acc >>= 1;
            if (marker)
                break;
        }
        WriteWord(slot, acc);
    }

    void Report(const uint8_t* at)
    {
        if (!progress)
            return;
        const uint64_t consumed = uint64_t(at - src);
        const uint32_t tenths = length ? uint32_t(consumed * 10 / length) : 10;
        const int32_t n = int32_t(tenths + 1) - int32_t(calls);
        for (int32_t i = n; i >= 1; --i) {
            progress(i);
            ++calls;
        }
    }

    void BuildChains(int64_t count)
    {
        std::fill(head, head + kPXCompressHeadEntries, kNone);
        for (int64_t i = 0; i < count; ++i) {
            if (base + i + 1 >= end) {
                chain[i] = kNone;
                continue;
            }
            const uint32_t key = (uint32_t(base[i]) << 8) | base[i + 1];
            chain[i] = head[key];
            head[key] = uint16_t(i * 2);
        }
    }

    // Rest after the best match at p (R when there is none); *match gets its
    // position.
    int64_t FindBest(const uint8_t* p, int64_t R, const uint8_t** match) const
    {
        int64_t rest = R;
        const int64_t index = p - base;
        if (R < 2 || index < 0 || index >= kWindow)
            return rest;
        int left = steps;
        uint16_t e = chain[index];
        const int64_t k = std::min<int64_t>(R - 2, kMaxCompare);
        while (e != kNone && left > 0) {
            const uint8_t* q = base + e / 2;
            if (p - q > kMaxDistance)
                break;
            --left;
            // Count equal bytes after the first two, eight at a time.
            int64_t m = 0;
            const uint8_t* a = p + 2;
            const uint8_t* b = q + 2;
            while (m + 8 <= k) {
                uint64_t x, y;
                std::memcpy(&x, a + m, 8);
                std::memcpy(&y, b + m, 8);
                if (x != y) {
                    m += __builtin_ctzll(x ^ y) / 8;
                    goto counted;
                }
                m += 8;
            }
            while (m < k && a[m] == b[m])
                ++m;
        counted:
            const int64_t candidate = m < k ? R - 2 - m - 1 : R - 2 - k;
            if (candidate < rest) {
                rest = candidate;
                *match = q;
            }
            e = chain[e / 2];
        }
        return rest;
    }

    void Literal(const uint8_t* p)
    {
        Byte(*p);
        PutBit(0);
    }

    // Emits one item at p; returns the bytes it covers.
    int64_t Emit(const uint8_t* p, int64_t R, int64_t rest, const uint8_t* q)
    {
        int64_t L = R - rest;
        if (rest != R)
            L -= 1;
        L = std::min(L, kMaxLength);
        const int64_t offset = rest != R ? q - p : 0;
        enum { kLit, kShort, kMedium, kLong, kVeryLong } kind;
        if (L < 2)
            kind = kLit;
        else if (offset < -8192)
            kind = L < 4 ? kLit : (L <= 129 ? kLong : kVeryLong);
        else if (offset <= -257)
            kind = L < 3 ? kLit : (L <= 9 ? kMedium : (L <= 129 ? kLong : kVeryLong));
        else
            kind = L <= 5 ? kShort : (L <= 9 ? kMedium : (L <= 129 ? kLong : kVeryLong));
        const uint16_t word = uint16_t(uint32_t(offset) << 3);
        const uint8_t far = offset < -8192 ? 0x80 : 0;
        switch (kind) {
        case kLit:
            Literal(p);
            return 1;
        case kShort:
            PutBit(1);
            Byte(uint8_t(offset));
            PutBit(0);
            PutBit(uint32_t((L - 2) >> 1) & 1);
            PutBit(uint32_t(L - 2) & 1);
            return L;
        case kMedium:
            PutBit(1);
            Word(uint16_t(uint32_t(L - 2) | word));
            PutBit(1);
            return L;
        case kLong:
            PutBit(1);
            Word(word);
            Byte(uint8_t(far | uint8_t(L - 2)));
            PutBit(1);
            return L;
        case kVeryLong:
            PutBit(1);
            Word(word);
            Byte(far);
            Word(uint16_t(L));
            PutBit(1);
            return L;
        }
        return 1;
    }
};

}  // namespace

bool PXCompress_Compress(const void* source, uint32_t length, void* destination, uint32_t* outLength,
                         int maxChainSteps, uint16_t* chainTable, uint16_t* headTable, tPXCompressProgress progress)
{
    if (outLength)
        *outLength = 0;
    if (!source || length == 0 || !destination)
        return false;
    std::unique_ptr<uint16_t[]> ownHead, ownChain;
    if (!headTable) {
        ownHead.reset(new (std::nothrow) uint16_t[kPXCompressHeadEntries]);
        headTable = ownHead.get();
    }
    if (!chainTable) {
        ownChain.reset(new (std::nothrow) uint16_t[kPXCompressChainEntries]);
        chainTable = ownChain.get();
    }
    if (!headTable || !chainTable)
        return false;

    tEncoder e;
    e.src = static_cast<const uint8_t*>(source);
    e.end = e.src + length;
    e.length = length;
    e.slot = static_cast<uint8_t*>(destination);
    e.out = e.slot + 4;
    e.head = headTable;
    e.chain = chainTable;
    e.base = e.src;
    e.steps = maxChainSteps;
    e.progress = progress;

    e.BuildChains(std::min<int64_t>(length, kWindow));
    const uint8_t* p = e.src;
    for (;;) {
        const int64_t R = e.end - p;
        const uint8_t* match = nullptr;
        int64_t rest = e.FindBest(p, R, &match);
        if (R - rest >= 3 && R >= 2) {
            const uint8_t* next = nullptr;
            const int64_t restNext = e.FindBest(p + 1, R - 1, &next);
            if (rest >= restNext + 3)
                rest = R;  // a literal here lets the longer match start next
        }
        p += e.Emit(p, R, rest, match);
        const int64_t left = e.end - p;
        if (left <= 1)
            break;
        if (p - e.base >= kWindow) {
            e.Report(p);
            e.base = p - kSlide;
            e.BuildChains(std::min<int64_t>(left + kSlide, kWindow));
        }
    }
    // The last report covers the whole source, so a run reports 11 times.
    e.Report(e.end);
    if (e.end - p == 1) {
        e.Literal(p);
        ++p;
    }
    // End item: bits 1 and 1 around the bytes 00 00 01.
    e.PutBit(1);
    e.Word(0);
    e.Byte(1);
    e.PutBit(1);
    e.Flush();
    if (outLength)
        *outLength = uint32_t(e.out - static_cast<uint8_t*>(destination));
    return true;
}

namespace {

// Shared walk of the decompressor and the measurer.
template <bool kWrite>
bool Expand(const uint8_t* s, size_t sourceLength, uint8_t* dst, int64_t limit, tPXCompressProgress progress,
            uint64_t* produced)
{
    const uint8_t* const se = s + sourceLength;
    uint64_t o = 0;
    const uint64_t lim = limit < 0 ? UINT64_MAX : uint64_t(limit);
    uint64_t reported = 0;
    *produced = 0;
    if (!s || sourceLength < 4)
        return false;
    uint32_t flags = Load32(s);
    s += 4;
    int bits = 32;
#define PX_CONSUME()                      \
    do {                                  \
        flags >>= 1;                      \
        if (--bits == 0) {                \
            if (se - s < 4)               \
                return false;             \
            flags = Load32(s);            \
            s += 4;                       \
            bits = 32;                    \
        }                                 \
    } while (0)
    // Wide copies may write past the bytes of an item, but only below a
    // known limit: what they overrun is rewritten by the items after them.
    const bool bounded = lim != UINT64_MAX;
    for (uint32_t item = 0;; ++item) {
        if (progress && (item & 255) == 0) {
            progress(int32_t(o - reported));
            reported = o;
        }
        // Far from both ends, items need no bounds checks. Each turn takes
        // a run of literals (maybe none) and then the copy that ends it, so
        // the kind of the next item never decides a branch: the literals go
        // as one fixed 32-byte copy, whatever their number; short and medium
        // copies are told apart without a branch and move as fixed-size
        // copies too. Rare items (long copies from close by, very long
        // copies, the end) and a copy whose bits straddle two flag words go
        // through the full steps below. A turn writes under 176 bytes on:
        // it keeps up to 27 literals before a copy of up to 129 bytes, moved
        // in 16-byte pieces of which the last ends 144 bytes after its start.
        while (kWrite && bounded && !progress && se - s >= 64 && lim - o >= 176) {
            const int run = int(__builtin_ctzll(uint64_t(flags) | (uint64_t(1) << bits)));
            std::memcpy(dst + o, s, 16);
            std::memcpy(dst + o + 16, s + 16, 16);
            s += run;
            o += uint64_t(run);
            if (run == bits) {
                flags = Load32(s);
                s += 4;
                bits = 32;
                continue;
            }
            flags >>= run;
            bits -= run;
            // The copy's bits and bytes. With at least five bits left no flag
            // word can start inside the copy; otherwise the bits are taken one
            // at a time, each word read where the stream holds it.
            uint64_t distance, n;
            if (bits >= 5) {
                // Both readings are formed and one kept through masks, as
                // short and medium copies alternate without a pattern.
                const uint32_t W = Load16(s);
                const uint32_t C = s[2];
                const uint32_t medium = 0u - (flags >> 1 & 1);
                const uint32_t isLong = medium & (0u - uint32_t((W & 7) == 0));
                // Long: a count byte of up to 129 follows.
                if (isLong & (0u - uint32_t((C & 0x7F) <= 1)))
                    break;  // very long or end
                const uint32_t farDistance = 8192 - (W >> 3) + (isLong & ((C & 0x80) << 6));
                const uint32_t mediumLength = (isLong & ((C & 0x7F) + 2)) | (~isLong & ((W & 7) + 2));
                const uint32_t shortLength = 2 + (flags >> 1 & 2) + (flags >> 3 & 1);
                distance = (medium & farDistance) | (~medium & (256 - (W & 0xFF)));
                n = (medium & mediumLength) | (~medium & shortLength);
                s += 1 + (medium & (1 + (isLong & 1)));
                const uint32_t used = 4 - (medium & 2);
                flags >>= used;
                bits -= int(used);
            } else {
                auto take = [&] {
                    flags >>= 1;
                    if (--bits == 0) {
                        flags = Load32(s);
                        s += 4;
                        bits = 32;
                    }
                };
                take();
                if (flags & 1) {
                    const uint32_t W = Load16(s);
                    distance = 8192 - (W >> 3);
                    n = (W & 7) + 2;
                    if (!(W & 7)) {
                        const uint32_t C = s[2];
                        if ((C & 0x7F) <= 1) {
                            // Very long or end: the full steps take it from
                            // its second bit.
                            goto second;
                        }
                        distance += (C & 0x80) << 6;
                        n = (C & 0x7F) + 2;
                        s += 1;
                    }
                    s += 2;
                    take();
                } else {
                    distance = 256 - *s++;
                    take();
                    n = 2 + 2 * (flags & 1);
                    take();
                    n += flags & 1;
                    take();
                }
            }
            if (distance > o)
                return false;
            {
                uint8_t* to = dst + o;
                const uint8_t* from = to - distance;
                if (distance >= 16) {
                    std::memcpy(to, from, 16);
                    std::memcpy(to + 16, from + 16, 16);
                    for (uint64_t i = 32; i < n; i += 16)
                        std::memcpy(to + i, from + i, 16);
                } else {
                    // From close by, 16 bytes without a branch: four single
                    // bytes, then four and eight more, each from a whole
                    // number of periods back far enough that source and
                    // target do not overlap; a longer copy goes on 8 bytes
                    // at a time from the last whole periods of those 16.
                    static constexpr uint8_t kBack4[16] = {0, 4, 4, 6, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
                    static constexpr uint8_t kBack8[16] = {0, 8, 8, 9, 8, 10, 12, 14, 8, 9, 10, 11, 12, 13, 14, 15};
                    static constexpr uint8_t kBack16[16] = {0,  16, 16, 15, 16, 15, 12, 14,
                                                            16, 9,  10, 11, 12, 13, 14, 15};
                    to[0] = from[0];
                    to[1] = from[1];
                    to[2] = from[2];
                    to[3] = from[3];
                    std::memcpy(to + 4, to + 4 - kBack4[distance], 4);
                    std::memcpy(to + 8, to + 8 - kBack8[distance], 8);
                    for (uint64_t i = 16; i < n; i += 8)
                        std::memcpy(to + i, to + i - kBack16[distance], 8);
                }
            }
            o += n;
        }
        if (!(flags & 1)) {
            if (o >= lim) {
                *produced = o;
                return true;
            }
            // A run of literals: their bytes lie back to back, since a flag
            // word can follow only the run's last bit.
            uint64_t run = flags ? uint32_t(__builtin_ctz(flags)) : 32u;
            run = std::min<uint64_t>(run, uint64_t(bits));
            if (progress)
                run = std::min<uint64_t>(run, 256 - (item & 255));
            run = std::min<uint64_t>(run, lim - o);
            const uint64_t avail = uint64_t(se - s);
            if (avail == 0)
                return false;
            run = std::min(run, avail);
            if (kWrite) {
                if (bounded && avail >= 32 && lim - o >= 32) {
                    std::memcpy(dst + o, s, 16);
                    std::memcpy(dst + o + 16, s + 16, 16);
                } else {
                    std::memcpy(dst + o, s, run);
                }
            }
            s += run;
            o += run;
            item += uint32_t(run) - 1;
            bits -= int(run);
            if (bits == 0) {
                if (se - s < 4)
                    return false;
                flags = Load32(s);
                s += 4;
                bits = 32;
            } else {
                flags >>= run;
            }
            continue;
        }
        PX_CONSUME();
    second:
        if (flags & 1) {
            if (se - s < 2)
                return false;
            const uint32_t W = Load16(s);
            s += 2;
            uint64_t distance = 8192 - (W >> 3);
            uint64_t length;
            if (W & 7) {
                length = (W & 7) + 2;
            } else {
                if (s >= se)
                    return false;
                const uint8_t C = *s++;
                if (C & 0x80)
                    distance += 8192;
                const uint32_t c = C & 0x7F;
                if (c == 1) {
                    *produced = o;
                    return true;
                }
                if (c) {
                    length = c + 2;
                } else {
                    if (se - s < 2)
                        return false;
                    length = Load16(s);
                    s += 2;
                }
            }
            if (distance > o)
                return false;
            const uint64_t n = std::min(length, lim > o ? lim - o : 0);
            if (kWrite) {
                uint8_t* to = dst + o;
                const uint8_t* from = to - distance;
                if (distance >= 16 && bounded && lim - o >= n + 16) {
                    for (uint64_t i = 0; i < n; i += 16)
                        std::memcpy(to + i, from + i, 16);
                } else if (distance >= 8 && bounded && lim - o >= n + 8) {
                    for (uint64_t i = 0; i < n; i += 8)
                        std::memcpy(to + i, from + i, 8);
                } else if (distance >= n) {
                    std::memcpy(to, from, n);
                } else if (n < 16) {
                    for (uint64_t i = 0; i < n; ++i)
                        to[i] = from[i];
                } else {
                    // The copy repeats its first `distance` bytes: double the
                    // stretch already written at each step.
                    for (uint64_t i = 0, step = distance; i < n; step = i) {
                        const uint64_t c = std::min(step, n - i);
                        std::memcpy(to + i, to + i - step, c);
                        i += c;
                    }
                }
            }
            o += n;
            PX_CONSUME();
        } else {
            if (s >= se)
                return false;
            const uint64_t distance = 256 - *s++;
            if (distance > o)
                return false;
            if (lim - o >= 5) {
                // The whole copy fits below the limit: read its length bits
                // first, then copy at once.
                PX_CONSUME();
                uint64_t n = 2 + 2 * (flags & 1);
                PX_CONSUME();
                n += flags & 1;
                PX_CONSUME();
                if (kWrite) {
                    uint8_t* to = dst + o;
                    if (distance >= 8 && bounded && lim - o >= 8) {
                        std::memcpy(to, to - distance, 8);
                    } else {
                        for (uint64_t i = 0; i < n; ++i)
                            to[i] = dst[o + i - distance];
                    }
                }
                o += n;
                continue;
            }
            auto copy = [&](int count) -> bool {
                for (int i = 0; i < count; ++i) {
                    if (o >= lim)
                        return false;
                    if (kWrite)
                        dst[o] = dst[o - distance];
                    ++o;
                }
                return true;
            };
            if (!copy(2)) {
                *produced = o;
                return true;
            }
            PX_CONSUME();
            if (flags & 1) {
                if (!copy(2)) {
                    *produced = o;
                    return true;
                }
            }
            PX_CONSUME();
            if (flags & 1) {
                if (!copy(1)) {
                    *produced = o;
                    return true;
                }
            }
            PX_CONSUME();
        }
    }
#undef PX_CONSUME
}

}  // namespace

uint8_t* PXCompress_Decompress(const void* source, size_t sourceLength, void* destination, int64_t limit,
                               tPXCompressProgress progress)
{
    // The empty stream expands to nothing (the encoder's output for no bytes
    // is no bytes); a null source that claims bytes is not a stream.
    if (sourceLength == 0)
        return static_cast<uint8_t*>(destination);
    if (!source || !destination)
        return nullptr;
    uint64_t produced = 0;
    if (!Expand<true>(static_cast<const uint8_t*>(source), sourceLength, static_cast<uint8_t*>(destination), limit,
                      progress, &produced))
        return nullptr;
    return static_cast<uint8_t*>(destination) + produced;
}

int64_t PXCompress_MeasureDecompressed(const void* source, size_t sourceLength)
{
    if (sourceLength == 0)
        return 0;
    if (!source)
        return -1;
    uint64_t produced = 0;
    if (!Expand<false>(static_cast<const uint8_t*>(source), sourceLength, nullptr, -1, nullptr, &produced))
        return -1;
    return int64_t(produced);
}

int32_t PXCompress_Encode(const void* source, void* destination, int32_t length, int32_t method)
{
    if (length < 0 || !source || !destination)
        return -1;
    if (method == 0) {
        std::memcpy(destination, source, size_t(length));
        return length;
    }
    if (method == 1) {
        uint32_t out = 0;
        if (!PXCompress_Compress(source, uint32_t(length), destination, &out, 10, nullptr, nullptr, nullptr))
            return -1;
        return int32_t(out);
    }
    return -1;
}

int32_t PXCompress_Decode(const void* source, void* destination, int32_t sourceLength, int32_t method,
                          int32_t limit, tPXCompressProgress progress)
{
    if (sourceLength < 0 || (sourceLength && !source) || !destination)
        return -1;
    if (method == 0) {
        if (sourceLength)
            std::memcpy(destination, source, size_t(sourceLength));
        return sourceLength;
    }
    if (method == 1) {
        uint8_t* end = PXCompress_Decompress(source, size_t(sourceLength), destination, limit, progress);
        if (!end)
            return -1;
        return int32_t(end - static_cast<uint8_t*>(destination));
    }
    return -1;
}

int32_t PXCompress_DecodedSize(const void* source, int32_t sourceLength, int32_t method)
{
    if (sourceLength < 0)
        return -1;
    if (method == 0)
        return sourceLength;
    if (method == 1) {
        const int64_t n = PXCompress_MeasureDecompressed(source, size_t(sourceLength));
        return n < 0 || n > INT32_MAX ? -1 : int32_t(n);
    }
    return -1;
}
