#pragma once
// The engine compressor: an LZ77 stream of literal bytes and back copies whose
// selector bits are gathered 32 at a time into little-endian flag words
// interleaved with the item bytes. The format is fixed; archives and ball
// histories store it. See docs/FORMATS.md.

#include <cstddef>
#include <cstdint>

using tPXCompressProgress = void (*)(int32_t value);

// Room the destination needs for a source of n bytes.
constexpr uint64_t PXCompress_Bound(uint64_t n)
{
    return n + n / 8 + 11;
}

constexpr int kPXCompressHeadEntries = 65536;
constexpr int kPXCompressChainEntries = 32768;

// Compresses `length` bytes into destination (at least PXCompress_Bound
// bytes). Tables not supplied are allocated for the call. Each call keeps its
// own state, so compressions may run on several threads at once.
bool PXCompress_Compress(const void* source, uint32_t length, void* destination, uint32_t* outLength,
                         int maxChainSteps, uint16_t* chainTable, uint16_t* headTable, tPXCompressProgress progress);

// Expands a stream of `sourceLength` bytes. A negative limit means no limit
// (the destination must then hold the whole output). Returns one past the
// last byte written, or null for a damaged stream (reads past the source, or
// a copy from before the destination's start). A stream of no bytes (source
// null or not) expands to nothing: the destination itself is returned.
uint8_t* PXCompress_Decompress(const void* source, size_t sourceLength, void* destination, int64_t limit,
                               tPXCompressProgress progress);

// Bytes the stream expands to: 0 for a stream of no bytes, -1 for a damaged
// stream (a null source that claims bytes included).
int64_t PXCompress_MeasureDecompressed(const void* source, size_t sourceLength);

// Method 0 copies, method 1 compresses. Bytes written, or -1.
int32_t PXCompress_Encode(const void* source, void* destination, int32_t length, int32_t method);
// Method 0 copies, method 1 expands (limit as above). Bytes written, or -1.
int32_t PXCompress_Decode(const void* source, void* destination, int32_t sourceLength, int32_t method,
                          int32_t limit, tPXCompressProgress progress);
int32_t PXCompress_DecodedSize(const void* source, int32_t sourceLength, int32_t method);
