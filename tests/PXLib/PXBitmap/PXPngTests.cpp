// The engine PNG reader against libpng's RGBA of the same files, which libpng
// writes here in every colour type, depth, interlace and block kind; then
// hand-made streams for the refusals.
#include "PXFileSystems.h"
#include "Platform/D3DX/D3DXTexture.h"
#include "tests/common/PngReference.h"
#include "PXPng.h"
#include "VRMem.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using namespace pngref;

// One engine decode, copied out so that tests can compare it after the decoder is gone. pixels
// holds width * height * 4 bytes in RGBA order and stays empty when the decoder has no buffer.
struct Decoded {
    int32_t result;
    int32_t width;
    int32_t height;
    Bytes pixels;
};

Decoded DecodeEngine(const Bytes& file)
{
    PXRawPngDecoder d;
    // Braced initialisers run left to right, so DecodeMemory has set the sizes before they are
    // read. Moving result behind width and height in the struct would read them too early.
    Decoded out{d.DecodeMemory(file.data(), file.size()), d.m_imageWidth, d.m_imageHeight, {}};
    if (d.m_pixels)
        out.pixels.assign(d.m_pixels, d.m_pixels + size_t(d.m_imageWidth) * size_t(d.m_imageHeight) * 4);
    // The buffer is taken from the decoder and freed here, so the copy above has to come first.
    VRMem_Free(d.TakePixels());
    return out;
}

// Rows with smooth runs, repeats and noise, so that every filter and code kind turns up.
pngref::Image MakeImage(int colourType, int depth, int width, int height, uint32_t seed)
{
    // Samples per pixel, indexed by PNG colour type: grey 1, RGB 3, palette 1, grey with alpha 2,
    // RGBA 4. PNG has no types 1 and 5, hence the zeros.
    static const int kChannels[7] = {1, 0, 3, 1, 2, 0, 4};
    pngref::Image im{colourType, depth, width, height, {}, {}, {}};
    std::mt19937 rng(seed);
    const int channels = kChannels[colourType];
    // Palettes stop short of what the depth allows (13 entries at depth 4, 200 at depth 8), and
    // samples are capped to match, so generated indices stay inside the palette.
    const int maxSample = colourType == 3 ? (depth == 4 ? 13 : 200) - 1 : (1 << depth) - 1;
    // Rows are padded to whole bytes: 37 one-bit pixels give (37 + 7) / 8 = 5 bytes. The filter
    // byte is not part of a row here.
    const size_t stride = (size_t(width) * size_t(channels * depth) + 7) / 8;
    im.rows.assign(stride * size_t(height), 0);
    auto put = [&](int x, int y, int c, int v) {
        const size_t bit = (size_t(x) * size_t(channels) + size_t(c)) * size_t(depth);
        uint8_t* row = im.rows.data() + stride * size_t(y);
        if (depth == 16) {
            // PNG stores 16-bit samples high byte first.
            row[bit / 8] = uint8_t(v >> 8);
            row[bit / 8 + 1] = uint8_t(v);
        } else if (depth == 8) {
            row[bit / 8] = uint8_t(v);
        } else {
            // Samples below 8 bits fill a byte from its high end: at depth 4, x = 0 shifts by 4
            // and x = 1 by 0. The OR needs zeroed rows and a single write per sample; a second put
            // would mix both values.
            row[bit / 8] |= uint8_t(v << (8 - depth - int(bit % 8)));
        }
    };
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < channels; ++c) {
                int v = (x * 7 + y * 3 + c * 50) % (maxSample + 1);
                // About a quarter of the samples become noise, which breaks up the smooth ramp.
                if (rng() % 4 == 0)
                    v = int(rng() % uint32_t(maxSample + 1));
                // Rows 2, 7, 12 and so on are constant per channel. In 8-bit RGB that is 0, 11,
                // 22, exactly the key chosen further down, so whole rows turn transparent.
                if (y % 5 == 2)
                    v = (c * 11) % (maxSample + 1);
                put(x, y, c, v);
            }
    if (colourType == 3) {
        for (int i = 0; i <= maxSample; ++i) {
            im.palette.push_back(uint8_t(i * 37));
            im.palette.push_back(uint8_t(255 - i));
            im.palette.push_back(uint8_t(i * 5 + 1));
        }
        // Shorter than the palette on purpose: entries from 3 on have no alpha of their own and
        // must come out opaque.
        im.paletteAlpha = {0, 128, 7};
    } else if (colourType == 0) {
        im.key = true;
        im.keyColour.gray = png_uint_16(depth == 1 ? 1 : 11);
    } else if (colourType == 2) {
        // A key that some pixels hold exactly; at 16 bits others share only its high bytes.
        im.key = true;
        const int k[3] = {depth == 16 ? 0x1234 : 0, depth == 16 ? 0x2345 : 11, depth == 16 ? 0x3456 : 22};
        im.keyColour.red = png_uint_16(k[0]);
        im.keyColour.green = png_uint_16(k[1]);
        im.keyColour.blue = png_uint_16(k[2]);
        for (int x = 0; x < width; x += 3) {
            // At 16 bits, odd x gets the exact key and even x gets key + 1: x = 3 holds 0x1234 in
            // red, x = 0 holds 0x1235. A reader that compares only high bytes would clear both.
            const int low = x % 2 ? 0 : 1;
            for (int c = 0; c < 3; ++c)
                put(x, 0, c, depth == 16 ? k[c] + low : k[c]);
        }
    }
    return im;
}

// Tells which block kind zlib really chose: 0 stored, 1 fixed codes, 2 dynamic codes, or -1
// without an IDAT chunk. The walk starts at 8, past the signature.
int FirstBlockType(const Bytes& file)
{
    // First IDAT chunk: zlib header, then the first block's type bits.
    for (size_t p = 8; p + 8 <= file.size();) {
        const uint32_t len = uint32_t(file[p]) << 24 | uint32_t(file[p + 1]) << 16 | uint32_t(file[p + 2]) << 8 | file[p + 3];
        if (std::memcmp(&file[p + 4], "IDAT", 4) == 0)
            return (file[p + 10] >> 1) & 3;
        // A chunk takes 12 bytes besides its data: length, type and CRC, 4 each.
        p += 12 + len;
    }
    return -1;
}

TEST(PXPng, EveryAcceptedKindMatchesLibpng)
{
    struct Kind {
        int colourType, depth;
    } kinds[] = {{0, 1}, {0, 8}, {2, 8}, {2, 16}, {3, 4}, {3, 8}, {4, 8}, {6, 8}, {6, 16}};
    // The small sizes leave some interlace passes empty: a 3 x 3 image has no pixel in the pass
    // that starts at column 4. Width 37 leaves unused bits in the last byte of a 1-bit or 4-bit
    // row.
    struct Size {
        int w, h;
    } sizes[] = {{37, 23}, {3, 3}, {1, 1}, {200, 9}};
    int dynamicBlocks = 0;
    for (const Kind& k : kinds)
        for (const Size& s : sizes)
            for (int interlace = 0; interlace < 2; ++interlace)
                for (Blocks b : {kStored, kFixed, kDynamic}) {
                    const pngref::Image im = MakeImage(k.colourType, k.depth, s.w, s.h, uint32_t(s.w * 131 + k.depth));
                    const Bytes file = WriteWithLibpng(im, interlace != 0, b);
                    const std::string what = "type " + std::to_string(k.colourType) + " depth " + std::to_string(k.depth) +
                                             " " + std::to_string(s.w) + "x" + std::to_string(s.h) + " interlace " +
                                             std::to_string(interlace) + " blocks " + std::to_string(int(b));
                    // zlib may code a tiny image with fixed codes even when asked for its best.
                    const int type = FirstBlockType(file);
                    if (b != kDynamic) {
                        EXPECT_EQ(type, b == kStored ? 0 : 1) << what;
                    }
                    dynamicBlocks += type == 2;
                    const Bytes expected = ReadWithLibpng(file);
                    const Decoded got = DecodeEngine(file);
                    ASSERT_EQ(got.result, kPXPng_Ok) << what;
                    ASSERT_EQ(got.width, s.w);
                    ASSERT_EQ(got.height, s.h);
                    ASSERT_EQ(got.pixels, expected) << what;
                }
    // 72 files ask for dynamic codes (9 kinds, 4 sizes, 2 interlace settings), but zlib may choose
    // otherwise. The floor keeps the test from passing with that path hardly used.
    EXPECT_GE(dynamicBlocks, 20);
}

TEST(PXPng, KeysAndPaletteAlphaReachThePixels)
{
    // 16-bit key: exact pixels clear, pixels sharing only the high bytes stay opaque.
    pngref::Image im = MakeImage(2, 16, 9, 2, 1);
    const Decoded d = DecodeEngine(WriteWithLibpng(im, false, kDynamic));
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.pixels[3 * 4 + 3], 0);      // x = 3: the exact key
    EXPECT_EQ(d.pixels[0 * 4 + 3], 255);    // x = 0: key + 1 at the low byte
    // The 16-bit sample 0x1235 is reduced to its high byte, so the key must be compared before the
    // reduction.
    EXPECT_EQ(d.pixels[0 * 4 + 0], 0x12);
    // Palette with a three-entry tRNS: entries 0..2 take those alphas, the rest 255.
    pngref::Image pal = MakeImage(3, 8, 4, 1, 2);
    // Replaces the generated indices with one pixel for each of entries 0 to 3.
    pal.rows = {0, 1, 2, 3};
    const Decoded p = DecodeEngine(WriteWithLibpng(pal, false, kStored));
    ASSERT_EQ(p.result, 0);
    EXPECT_EQ(p.pixels[3], 0);
    EXPECT_EQ(p.pixels[7], 128);
    EXPECT_EQ(p.pixels[11], 7);
    EXPECT_EQ(p.pixels[15], 255);
}

// ---------------------------------------------------------------------------
// Hand-made files.

struct BitWriter {
    // Packs bits the way deflate reads them, from the low bit of each byte up. n counts all bits
    // written, so a new byte starts at every multiple of 8. Put(1, 1) then Put(1, 2) gives bits 1,
    // 1, 0, a byte of 3.
    Bytes out;
    int n = 0;
    void Put(uint32_t v, int len)
    {
        for (int i = 0; i < len; ++i, ++n) {
            if (n % 8 == 0)
                out.push_back(0);
            out.back() = uint8_t(out.back() | ((v >> i) & 1) << (n % 8));
        }
    }
    // Huffman codes go in highest bit first, unlike the plain numbers Put writes, so they are fed
    // through it one bit at a time.
    void Code(uint32_t code, int len)
    {
        for (int i = len - 1; i >= 0; --i)
            Put((code >> i) & 1, 1);
    }
};

void Chunk(Bytes* f, const char* type, const Bytes& data)
{
    // The length counts the data alone, without type or CRC, and is written high byte first.
    const uint32_t len = uint32_t(data.size());
    const uint8_t head[8] = {uint8_t(len >> 24), uint8_t(len >> 16), uint8_t(len >> 8), uint8_t(len),
                             uint8_t(type[0]), uint8_t(type[1]), uint8_t(type[2]), uint8_t(type[3])};
    f->insert(f->end(), head, head + 8);
    f->insert(f->end(), data.begin(), data.end());
    f->insert(f->end(), 4, 0);  // CRC, not checked
}

// The 13 bytes of IHDR. Nothing is checked, so tests can pass sizes and types a reader must
// refuse.
Bytes Header(uint32_t w, uint32_t h, int depth, int colourType, int interlace = 0)
{
    return {uint8_t(w >> 24), uint8_t(w >> 16), uint8_t(w >> 8), uint8_t(w), uint8_t(h >> 24), uint8_t(h >> 16),
            uint8_t(h >> 8),  uint8_t(h),       uint8_t(depth),  uint8_t(colourType), 0, 0, uint8_t(interlace)};
}

// raw must already hold the filter byte in front of each row. compress2 sets size to the length
// really used, and the buffer is cut to that.
Bytes Zlib(const Bytes& raw)
{
    uLongf size = compressBound(uLong(raw.size()));
    Bytes out(size);
    compress2(out.data(), &size, raw.data(), uLong(raw.size()), 9);
    out.resize(size);
    return out;
}

// Writes the signature and then just the chunks given, in that order, so a case can leave out or
// misplace any of them.
Bytes File(const std::vector<std::pair<const char*, Bytes>>& chunks)
{
    Bytes f = {137, 80, 78, 71, 13, 10, 26, 10};
    for (const auto& c : chunks)
        Chunk(&f, c.first, c.second);
    return f;
}

Bytes Deflate(const BitWriter& w)
{
    // A valid zlib header with no checksum after the blocks. The accepted stored stream in the
    // next test has none either, so its absence is not what gets a file refused.
    Bytes z = {0x78, 0x01};
    z.insert(z.end(), w.out.begin(), w.out.end());
    return z;
}

// The stored block's length 4 is the filter byte plus three greys, followed by its complement. In
// the palette image, index 5 against a single entry still counts as a successful decode.
TEST(PXPng, UnknownChunksStoredBlocksAndBadIndices)
{
    // Grey 3 x 1 in one stored block, after a tEXt chunk.
    const Bytes stored = {0x78, 0x01, 0x01, 4, 0, 0xFB, 0xFF, 0, 10, 20, 30};
    Decoded d = DecodeEngine(File({{"IHDR", Header(3, 1, 8, 0)}, {"tEXt", {'a', 0, 'b'}}, {"IDAT", stored}, {"IEND", {}}}));
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.pixels, (Bytes{10, 10, 10, 255, 20, 20, 20, 255, 30, 30, 30, 255}));
    // An index past the palette leaves its pixel cleared.
    d = DecodeEngine(File({{"IHDR", Header(2, 1, 8, 3)}, {"PLTE", {1, 2, 3}}, {"IDAT", Zlib({0, 0, 5})}, {"IEND", {}}}));
    ASSERT_EQ(d.result, 0);
    EXPECT_EQ(d.pixels, (Bytes{1, 2, 3, 255, 0, 0, 0, 0}));
}

TEST(PXPng, RefusedFilesGiveThree)
{
    const Bytes grey = Zlib({0, 1});
    BitWriter before;  // fixed block: a copy at distance 1 before any byte
    // Final block, type 1. The code 0000001 is symbol 257, a length of 3, and distance code 0
    // means one byte back, while the output is still empty.
    before.Put(1, 1);
    before.Put(1, 2);
    before.Code(1, 7);  // length 3
    before.Code(0, 5);  // distance 1
    before.Code(0, 7);  // end
    BitWriter past;     // dynamic block whose zero runs pass the declared lengths
    past.Put(1, 1);
    past.Put(2, 2);
    past.Put(31, 5);  // 288 literal/length codes
    past.Put(31, 5);  // 32 distance codes
    // A count field of 0 means four code lengths. With the lengths below, symbols 0 and 18 get one
    // bit each: 0 for the symbol 0 and 1 for 18.
    past.Put(0, 4);
    for (int len : {0, 0, 1, 1})  // code lengths of 16, 17, 18, 0
        past.Put(uint32_t(len), 3);
    for (int run = 0; run < 3; ++run) {  // 3 x 138 zeros for 320 lengths
        // Symbol 18 with 127 in its 7 extra bits repeats zero 127 + 11 = 138 times. Two runs reach
        // 276 of the 320 lengths, and the third would end at 414.
        past.Code(1, 1);
        past.Put(127, 7);
    }
    BitWriter type3;
    type3.Put(1, 1);
    // Type 3 is reserved in deflate.
    type3.Put(3, 2);
    // The block declares 100 bytes, with a matching complement, but only three follow.
    Bytes truncated = {0x78, 0x01, 0x01, 100, 0, 0x9B, 0xFF, 1, 2, 3};
    Bytes badSignature = File({{"IHDR", Header(1, 1, 8, 0)}, {"IDAT", grey}, {"IEND", {}}});
    badSignature[1] = 'X';
    // Grey at 2, 4 and 16 bits, palettes at 1 and 2 bits and grey with alpha at 16 bits are legal
    // PNG, yet this reader is expected to refuse them like damaged files. In "data past image" the
    // one-pixel row needs 2 bytes and the stream unpacks to 4. 0x77 names a compression method
    // other than 8, and 0x20 in the second header byte is the preset dictionary flag.
    struct Case {
        const char* what;
        Bytes file;
    } cases[] = {
        {"signature", badSignature},
        {"no IHDR", File({{"IDAT", grey}, {"IEND", {}}})},
        {"short IHDR only", File({{"IHDR", {0, 0, 0, 1}}, {"IDAT", grey}, {"IEND", {}}})},
        {"no IEND", File({{"IHDR", Header(1, 1, 8, 0)}, {"IDAT", grey}})},
        {"PLTE over 256", File({{"IHDR", Header(1, 1, 8, 3)}, {"PLTE", Bytes(257 * 3, 1)}, {"IDAT", grey}, {"IEND", {}}})},
        {"PLTE length", File({{"IHDR", Header(1, 1, 8, 3)}, {"PLTE", Bytes(4, 1)}, {"IDAT", grey}, {"IEND", {}}})},
        {"tRNS past palette", File({{"IHDR", Header(1, 1, 8, 3)}, {"PLTE", Bytes(6, 1)}, {"tRNS", {1, 2, 3}}, {"IDAT", grey}, {"IEND", {}}})},
        {"tRNS before PLTE", File({{"IHDR", Header(1, 1, 8, 3)}, {"tRNS", {1}}, {"IDAT", grey}, {"IEND", {}}})},
        {"tRNS with alpha", File({{"IHDR", Header(1, 1, 8, 6)}, {"tRNS", {0, 1}}, {"IDAT", grey}, {"IEND", {}}})},
        {"size over cap", File({{"IHDR", Header(10000, 10000, 8, 0)}, {"IDAT", grey}, {"IEND", {}}})},
        {"zero width", File({{"IHDR", Header(0, 1, 8, 0)}, {"IDAT", grey}, {"IEND", {}}})},
        {"negative width", File({{"IHDR", Header(0x80000001u, 1, 8, 0)}, {"IDAT", grey}, {"IEND", {}}})},
        {"interlace 2", File({{"IHDR", Header(1, 1, 8, 0, 2)}, {"IDAT", grey}, {"IEND", {}}})},
        {"grey 2", File({{"IHDR", Header(1, 1, 2, 0)}, {"IDAT", grey}, {"IEND", {}}})},
        {"grey 4", File({{"IHDR", Header(1, 1, 4, 0)}, {"IDAT", grey}, {"IEND", {}}})},
        {"grey 16", File({{"IHDR", Header(1, 1, 16, 0)}, {"IDAT", Zlib({0, 1, 2})}, {"IEND", {}}})},
        {"palette 1", File({{"IHDR", Header(1, 1, 1, 3)}, {"PLTE", Bytes(6, 1)}, {"IDAT", grey}, {"IEND", {}}})},
        {"palette 2", File({{"IHDR", Header(1, 1, 2, 3)}, {"PLTE", Bytes(6, 1)}, {"IDAT", grey}, {"IEND", {}}})},
        {"grey alpha 16", File({{"IHDR", Header(1, 1, 16, 4)}, {"IDAT", Zlib({0, 1, 2, 3, 4})}, {"IEND", {}}})},
        {"colour type 5", File({{"IHDR", Header(1, 1, 8, 5)}, {"IDAT", grey}, {"IEND", {}}})},
        {"data past image", File({{"IHDR", Header(1, 1, 8, 0)}, {"IDAT", Zlib({0, 1, 0, 2})}, {"IEND", {}}})},
        {"distance before first byte", File({{"IHDR", Header(3, 1, 8, 0)}, {"IDAT", Deflate(before)}, {"IEND", {}}})},
        {"lengths past count", File({{"IHDR", Header(1, 1, 8, 0)}, {"IDAT", Deflate(past)}, {"IEND", {}}})},
        {"block type 3", File({{"IHDR", Header(1, 1, 8, 0)}, {"IDAT", Deflate(type3)}, {"IEND", {}}})},
        {"data runs out", File({{"IHDR", Header(1, 1, 8, 0)}, {"IDAT", truncated}, {"IEND", {}}})},
        {"not deflate", File({{"IHDR", Header(1, 1, 8, 0)}, {"IDAT", {0x77, 0x01, 1, 2}}, {"IEND", {}}})},
        {"preset dictionary", File({{"IHDR", Header(1, 1, 8, 0)}, {"IDAT", {0x78, 0x20, 1, 2}}, {"IEND", {}}})},
    };
    for (const Case& c : cases) {
        const Decoded d = DecodeEngine(c.file);
        EXPECT_EQ(d.result, kPXPng_Bad) << c.what;
    }
}

TEST(PXPng, RequirementsRefuseWithOne)
{
    const Bytes rgb = File({{"IHDR", Header(2, 1, 8, 2)}, {"IDAT", Zlib({0, 1, 2, 3, 4, 5, 6})}, {"IEND", {}}});
    EXPECT_EQ(DecodeEngine(rgb).result, 0);
    // The requirements are kept outside the decoder: they apply to the fresh one DecodeEngine
    // makes on the next line.
    PXPng_SetRequirements(3, -2, -2);
    EXPECT_EQ(DecodeEngine(rgb).result, kPXPng_Requirements);
    PXPng_SetRequirements(2, 1, 1);
    EXPECT_EQ(DecodeEngine(rgb).result, kPXPng_Requirements);
    PXPng_SetRequirements(-2, -2, -1);
    EXPECT_EQ(DecodeEngine(rgb).result, 0);
    // Sets all three back to -1 so that later decodes in this process are not refused. The checks
    // above use EXPECT, which carries on after a mismatch, so this line is still reached.
    PXPng_SetRequirements(-1, -1, -1);
}

TEST(PXPng, TextureFunctionsDecodeThroughTheHandedDownReader)
{
    const Bytes file = WriteWithLibpng(MakeImage(6, 8, 7, 3, 4), false, kDynamic);
    const Bytes rgba = ReadWithLibpng(file);
    int32_t w = -1, h = -1;
    std::vector<uint32_t> texels;
    // Without a decoder installed, the texture code must fail on a good PNG; this shows that the
    // later success comes from the engine reader.
    D3DXSetPngDecoder(nullptr);
    EXPECT_FALSE(D3DXDecodeImageInMemory(file.data(), file.size(), &w, &h, &texels));
    PXPng_InstallImageDecoder();
    ASSERT_TRUE(D3DXDecodeImageInMemory(file.data(), file.size(), &w, &h, &texels));
    ASSERT_EQ(w, 7);
    ASSERT_EQ(h, 3);
    ASSERT_EQ(texels.size(), 21u);
    for (size_t i = 0; i < texels.size(); ++i) {
        const uint8_t* p = &rgba[i * 4];
        // Texels are packed as alpha, red, green, blue from the high byte down: bytes 0x10, 0x20,
        // 0x30, 0x40 become 0x40102030.
        EXPECT_EQ(texels[i], uint32_t(p[3]) << 24 | uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2]) << i;
    }
    Bytes bad = file;
    // 40 bytes keep the 8-byte signature, the 25-byte IHDR chunk and 7 bytes more, so a readable
    // header alone must not count as success.
    bad.resize(40);  // cut inside the image data
    // Reset to a marker, so the check below can tell that a failed call leaves the width alone.
    w = h = -1;
    EXPECT_FALSE(D3DXDecodeImageInMemory(bad.data(), bad.size(), &w, &h, &texels));
    EXPECT_EQ(w, -1);
    const Bytes notPng(64, 'B');
    EXPECT_FALSE(D3DXDecodeImageInMemory(notPng.data(), notPng.size(), &w, &h, &texels));
    D3DXSetPngDecoder(nullptr);
}

TEST(PXPng, DecodeReadsThroughTheFileSystem)
{
    // The process id keeps test runs going on at the same time out of each other's folder.
    const fs::path dir = fs::temp_directory_path() / ("wf_png_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const Bytes file = WriteWithLibpng(MakeImage(6, 8, 5, 4, 9), true, kDynamic);
    // The temporary stream closes at the end of this statement, so the file is complete before it
    // is read. The name's case differs from the one asked for below, so the lookup must ignore
    // case.
    std::ofstream(dir / "Pic.png", std::ios::binary).write(reinterpret_cast<const char*>(file.data()), std::streamsize(file.size()));
    {
        tPCNativeFileSystem native(dir.c_str());
        PXRawPngDecoder d;
        ASSERT_EQ(d.Decode("pic.PNG"), 0);
        EXPECT_EQ(Bytes(d.m_pixels, d.m_pixels + 5 * 4 * 4), ReadWithLibpng(file));
        VRMem_Free(d.TakePixels());
        // A new decoder, so the null check on m_pixels is about the failed read and not about the
        // buffer taken above.
        PXRawPngDecoder missing;
        EXPECT_EQ(missing.Decode("nothere.png"), kPXPng_Bad);
        EXPECT_EQ(missing.m_pixels, nullptr);
    }
    fs::remove_all(dir);
}

}  // namespace
