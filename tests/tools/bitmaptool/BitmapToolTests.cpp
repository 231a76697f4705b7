// Runs bitmaptool on generated pictures and reads its asset files back field
// by field with a reader written from the file format alone; the level sizes
// are checked against the engine's own.
#include "PXBmp.h"
#include "PCBitmap.h"

#include <gtest/gtest.h>
#include <png.h>
#include <squish.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Named after the running test, so it must be called while a test is active: outside one,
// current_test_info returns null.
fs::path TempDir()
{
    const ::testing::TestInfo* t = ::testing::UnitTest::GetInstance()->current_test_info();
    const fs::path p = fs::temp_directory_path() /
                       ("wf_bitmaptool_" + std::to_string(::getpid()) + "_" + t->test_suite_name() + "_" + t->name());
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// A missing file reads as empty; ReadAsset then fails on its first code check instead of crashing.
Bytes ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteText(const fs::path& p, const std::string& text)
{
    std::ofstream(p) << text;
}

// RGBA texels, or palette indices with their palette (red, green, blue, alpha).
void WritePng(const fs::path& p, uint32_t w, uint32_t h, const Bytes& texels, const Bytes& palette = {})
{
    png_image image;
    // libpng's simplified interface wants the unused fields zero and the opaque pointer null
    // before the first call.
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    // An empty palette selects RGBA texels; otherwise texels are one-byte indices. The palette has
    // four bytes an entry, so 12 bytes give 3 entries.
    image.format = palette.empty() ? PNG_FORMAT_RGBA : PNG_FORMAT_RGBA_COLORMAP;
    image.colormap_entries = uint32_t(palette.size() / 4);
    // The stride of 0 tells libpng that rows are packed without gaps. A failing ASSERT leaves this
    // helper but not the test that called it.
    ASSERT_TRUE(png_image_write_to_file(&image, p.c_str(), 0, texels.data(), 0,
                                        palette.empty() ? nullptr : palette.data()));
}

// A smooth picture with every channel (alpha too) varying.
Bytes Gradient(uint32_t w, uint32_t h)
{
    Bytes rgba(size_t(w) * h * 4);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            // Dividing by w - 1 makes the last column reach 255: at width 16, x = 1 gives 17 and x
            // = 15 gives 255. A width of 1 divides by 1 instead of 0.
            p[0] = uint8_t(x * 255 / (w > 1 ? w - 1 : 1));
            p[1] = uint8_t(y * 255 / (h > 1 ? h - 1 : 1));
            p[2] = uint8_t(255 - p[0] / 2);
            // Alpha runs from 128 to 255, so the whole picture counts as opaque for a format with
            // one alpha bit.
            p[3] = uint8_t(128 + p[1] / 2);
        }
    return rgba;
}

struct ToolRun {
    // Stays -1 unless the tool exits by itself, a value that none of the tests expect.
    int status = -1;
    std::string errors;
    std::string output;
};

// Runs the tool through the shell with both output streams sent to files in dir, then reads them
// back. The arguments go in as they are, so callers put their own quotes round paths. The two
// files are overwritten by the next run.
ToolRun Tool(const fs::path& dir, const std::string& arguments)
{
    const fs::path err = dir / "stderr.txt", out = dir / "stdout.txt";
    const std::string cmd =
        std::string(WF_BITMAPTOOL) + " " + arguments + " > '" + out.string() + "' 2> '" + err.string() + "'";
    const int rc = std::system(cmd.c_str());
    ToolRun r;
    // std::system returns a wait status, not the exit code, so it has to be unpacked. A tool
    // killed by a signal has no exit code and reports -1.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    const Bytes e = ReadAll(err);
    r.errors.assign(e.begin(), e.end());
    const Bytes o = ReadAll(out);
    r.output.assign(o.begin(), o.end());
    return r;
}

// ---- Reading the asset file back --------------------------------------------

struct Reader {
    // Held by reference, so the bytes must outlive the reader.
    const Bytes& b;
    size_t p = 0;
    bool ok = true;
    // Once a read has run past the end, ok stays false and later reads give 0 without moving.
    // Callers can therefore read a whole block and check ok once at the end.
    bool Has(size_t n)
    {
        ok = ok && p + n <= b.size();
        return ok;
    }
    uint32_t U8() { return Has(1) ? b[p++] : 0; }
    uint32_t U16()
    {
        if (!Has(2))
            return 0;
        // The low byte comes first. Both bytes are checked together before either is used, so a
        // lone last byte is not consumed.
        const uint32_t v = uint32_t(b[p]) | uint32_t(b[p + 1]) << 8;
        p += 2;
        return v;
    }
    // Goes through 16 bits to get the sign back: 0xFFFD becomes -3.
    int32_t I16() { return int16_t(uint16_t(U16())); }
    uint32_t U32()
    {
        // The low half is read in a statement of its own, because the operands of | have no fixed
        // order of evaluation and each call moves p.
        const uint32_t lo = U16();
        return lo | U16() << 16;
    }
    // Text, its zero, padding to a multiple of 4 counted from the text's start.
    std::string String()
    {
        // Padding counts from here, not from the start of the data. "frame" takes 5 bytes and its
        // zero, padded to 8; "a" takes 2, padded to 4.
        const size_t start = p;
        std::string s;
        while (Has(1) && b[p])
            s.push_back(char(b[p++]));
        // The terminator and padding are skipped without a check of their own, so p can pass the
        // end; the test on ok below catches that.
        ++p;
        while ((p - start) % 4)
            ++p;
        ok = ok && p <= b.size();
        return s;
    }
};

struct Entry {
    uint32_t type = 0, version = 0;
    std::string name;
    Bytes data;
    // A second chunk with the same code in one entry would replace the first.
    std::map<std::string, Bytes> chunks;  // by code
};

// The first letter sits in the top byte, so 0x424D4150 reads "BMAP". As U32 takes the low byte
// first, the letters stand in reverse order in the file.
std::string CodeText(uint32_t c)
{
    return {char(c >> 24), char(c >> 16), char(c >> 8), char(c)};
}

// Walks the file from front to back and checks that every byte is accounted for. It uses EXPECT
// throughout because gtest's ASSERT macros need a function returning void; damaged input ends the
// loops early and yields the entries read so far.
std::vector<Entry> ReadAsset(const fs::path& path)
{
    const Bytes b = ReadAll(path);
    Reader r{b};
    std::vector<Entry> entries;
    EXPECT_EQ(CodeText(r.U32()), "PXAS");
    EXPECT_EQ(CodeText(r.U32()), "SETF");
    r.U32();
    const uint32_t n = r.U32();
    // Testing ok stops a damaged count from looping on over zeros.
    for (uint32_t i = 0; i < n && r.ok; ++i) {
        Entry e;
        e.type = r.U32();
        e.version = r.U32();
        // Both sizes come before the name, while the data itself starts after the name and its
        // padding.
        const uint32_t dataSize = r.U32(), chunkBytes = r.U32();
        e.name = r.String();
        // The sum is made in size_t, so two large 32-bit sizes cannot wrap round to a small one.
        // It covers the data and the chunks, which keeps the copy below in bounds.
        if (!r.Has(size_t(dataSize) + chunkBytes))
            break;
        e.data.assign(b.begin() + long(r.p), b.begin() + long(r.p + dataSize));
        r.p += dataSize;
        const size_t end = r.p + chunkBytes;
        // A chunk header takes 16 bytes: the code, two words skipped here, and the size of what
        // follows. Fewer than 16 bytes left ends the loop, and the check after it then fails
        // unless none are left.
        while (r.p + 16 <= end) {
            const uint32_t code = r.U32();
            r.U32();
            r.U32();
            const uint32_t size = r.U32();
            if (!r.Has(size))
                break;
            e.chunks[CodeText(code)].assign(b.begin() + long(r.p), b.begin() + long(r.p + size));
            r.p += size;
        }
        // The chunks must fill their declared space exactly, or the next entry would be read from
        // the wrong place.
        EXPECT_EQ(r.p, end) << e.name;
        entries.push_back(e);
    }
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.p, b.size()) << "trailing bytes";
    EXPECT_EQ(entries.size(), n);
    return entries;
}

struct Header {
    int32_t textureW = 0, textureH = 0, imageW = 0, imageH = 0, originX = 0, originY = 0;
    uint32_t headerByte0 = 0, headerByte1 = 0, filter = 0, compression = 0, bitsPerPixel = 0, alphaBits = 0,
             clampX = 0, clampY = 0, kind = 0, mipFilter = 0, mipCount = 0, dropCount = 0, mipBias = 0;
    // Only version 4 stores a channel count; for older versions this default of 4 stands.
    uint32_t channels = 4, dynamic = 0, partFlags = 0;
    // Holds the dropCount real values without the zero padding that follows them in the file.
    std::vector<int8_t> drops;
    uint32_t cellW = 0, cellH = 0;
    std::vector<uint16_t> cells;
    std::vector<std::string> parts;
    // Position first, then the axis: 0 for left and right, 1 for top and bottom.
    std::vector<std::pair<int32_t, int32_t>> borders;
};

// The header block as the engine reads it; every byte of the data is used.
Header ReadHeader(const Entry& e)
{
    Header h;
    Reader r{e.data};
    h.textureW = r.I16();
    h.textureH = r.I16();
    h.imageW = r.I16();
    h.imageH = r.I16();
    h.originX = r.I16();
    h.originY = r.I16();
    // The table's order is the order of the bytes in the file, so a field added or moved here
    // shifts all that follow it.
    uint32_t* bytes[] = {&h.headerByte0, &h.headerByte1, &h.filter, &h.compression, &h.bitsPerPixel,
                         &h.alphaBits,   &h.clampX,      &h.clampY, &h.kind,        &h.mipFilter,
                         &h.mipCount,    &h.dropCount,   &h.mipBias};
    for (uint32_t* v : bytes)
        *v = r.U8();
    // The version number is in the low 16 bits; the upper half is left out of the comparison.
    const uint32_t version = e.version & 0xFFFF;
    if (version == 4)
        h.channels = r.U8();
    h.dynamic = r.U8();
    h.partFlags = r.U8();
    r.U8();
    // Six 16-bit values make 12 bytes, the table above adds 13 and the last three reads 3, which
    // gives 28. Version 4 has one more for the channels.
    EXPECT_EQ(r.p, version == 4 ? 29u : 28u);
    // Outside 1 to 12 no table is read, so if one were stored, the reads below would be out of
    // step and the final size check would fail.
    if (h.dropCount >= 1 && h.dropCount <= 12) {
        // The table is padded to a multiple of 4: three drops take (3 + 3) / 4 * 4 = 4 bytes, the
        // last of them zero.
        for (uint32_t i = 0; i < (h.dropCount + 3) / 4 * 4; ++i) {
            const int8_t d = int8_t(r.U8());
            if (i < h.dropCount)
                h.drops.push_back(d);
            else
                EXPECT_EQ(d, 0) << "padding of the level-drop table";
        }
    }
    // Both counts are read before either list: the part count, the cell block, the border count,
    // then the part names and last the border pairs.
    uint32_t parts = 0, borders = 0;
    if (h.partFlags & 1)
        parts = r.U32();
    // Bit 1 marks parts, 2 borders, 4 a full cell map and 8 a cell size alone. The cell bits count
    // only together with parts, and a map goes ahead of a bare size if both are set.
    if ((h.partFlags & 1) && (h.partFlags & 4)) {
        h.cellW = r.U32();
        h.cellH = r.U32();
        for (uint32_t i = 0; i < h.cellW * h.cellH; ++i)
            h.cells.push_back(uint16_t(r.U16()));
    } else if ((h.partFlags & 1) && (h.partFlags & 8)) {
        h.cellW = r.U32();
        h.cellH = r.U32();
    }
    if (h.partFlags & 2)
        borders = r.U32();
    for (uint32_t i = 0; i < parts && r.ok; ++i)
        h.parts.push_back(r.String());
    for (uint32_t i = 0; i < borders && r.ok; ++i) {
        // Read into a variable first, so that the position is plainly taken before the axis.
        const int32_t at = r.I16();
        h.borders.push_back({at, r.I16()});
    }
    EXPECT_TRUE(r.ok);
    EXPECT_EQ(r.p, e.data.size()) << "header block of " << e.name << " has unread bytes";
    return h;
}

// Built from the stored header and not from what the test asked for, so a wrong header also shows
// up as wrong level sizes.
tPXBitmapFormat FormatOf(const Header& h)
{
    tPXBitmapFormat f;
    f.compression = uint8_t(h.compression);
    f.bitsPerPixel = uint8_t(h.bitsPerPixel);
    f.alphaBits = uint8_t(h.alphaBits);
    f.channelCount = uint8_t(h.channels);
    return f;
}

// The stored levels, cut by the engine's level sizes; the IMAG data must hold
// exactly these.
std::vector<Bytes> Levels(const Entry& e, const Header& h)
{
    // The chunk starts with four bytes that are not texels, so anything shorter cannot hold a
    // level. Returning no levels leaves it to the caller's size check to stop the test.
    const auto it = e.chunks.find("IMAG");
    if (it == e.chunks.end() || it->second.size() < 4) {
        ADD_FAILURE() << "no IMAG chunk";
        return {};
    }
    const Bytes& imag = it->second;
    std::vector<Bytes> levels;
    size_t at = 4;
    uint32_t w = uint32_t(h.textureW), hh = uint32_t(h.textureH);
    // mipCount leaves out the top level, hence the <=: a count of 3 for 16 x 8 gives four levels.
    for (uint32_t i = 0; i <= h.mipCount; ++i) {
        const uint32_t size = PXBitmap_GetLevelSize(FormatOf(h), w, hh);
        EXPECT_GT(size, 0u);
        // The texels collected so far are returned, so the caller sees too few levels instead of
        // reading past the end.
        if (at + size > imag.size()) {
            ADD_FAILURE() << "IMAG shorter than level " << i;
            return levels;
        }
        levels.emplace_back(imag.begin() + long(at), imag.begin() + long(at + size));
        at += size;
        // Each side halves by itself and stays at 1 once there, so 2 x 1 would be followed by 1 x
        // 1.
        w = w > 1 ? w / 2 : 1;
        hh = hh > 1 ? hh / 2 : 1;
    }
    EXPECT_EQ(at, imag.size()) << "IMAG holds more than its levels";
    return levels;
}

// ---- Texels back to RGBA ------------------------------------------------------

uint8_t Expand(uint32_t v, uint32_t bits)
{
    // Stretches a value of the given width to 0 to 255, rounding down: for 5 bits, 31 gives 255
    // and 16 gives 131.
    return uint8_t(v * 255 / ((1u << bits) - 1));
}

struct RawFormat {
    // Goes into the description given to the tool and also selects the branch in Decode.
    const char* name;
    uint32_t bitsPerPixel, alphaBits, channels;
    uint32_t tolerance;    // per channel, from the format's precision
    // A channel marked false is skipped in the comparison with the source: r5g6b5 has no alpha to
    // compare, and a1r5g5b5 has its single bit checked apart.
    bool colour, alpha;    // which channels it keeps
};

// Turns texels into red, green, blue, alpha bytes, filling in 255 where the format has no alpha.
// The length must be a whole number of texels, as there is no bounds check inside the loop.
Bytes Decode(const RawFormat& f, const Bytes& texels)
{
    const std::string n = f.name;
    Bytes rgba;
    size_t i = 0;
    // Takes the next two bytes, low byte first, and moves on, so the 16-bit branches must not
    // advance i again.
    auto u16 = [&]() {
        const uint32_t v = uint32_t(texels[i]) | uint32_t(texels[i + 1]) << 8;
        i += 2;
        return v;
    };
    while (i < texels.size()) {
        if (n == "a8r8g8b8") {
            // In memory the order is blue, green, red, alpha, because the format's name counts
            // from the top bits of a little-endian word.
            rgba.insert(rgba.end(), {texels[i + 2], texels[i + 1], texels[i], texels[i + 3]});
            i += 4;
        } else if (n == "r8g8b8") {
            rgba.insert(rgba.end(), {texels[i + 2], texels[i + 1], texels[i], 255});
            i += 3;
        } else if (n == "r5g6b5") {
            // Red is in the top 5 bits, green in the middle 6 and blue in the low 5, so 0xF800
            // decodes to pure red.
            const uint32_t v = u16();
            rgba.insert(rgba.end(), {Expand(v >> 11, 5), Expand((v >> 5) & 63, 6), Expand(v & 31, 5), 255});
        } else if (n == "a1r5g5b5") {
            const uint32_t v = u16();
            rgba.insert(rgba.end(), {Expand((v >> 10) & 31, 5), Expand((v >> 5) & 31, 5), Expand(v & 31, 5),
                                     uint8_t(v >> 15 ? 255 : 0)});
        } else if (n == "a4r4g4b4") {
            const uint32_t v = u16();
            rgba.insert(rgba.end(),
                        {Expand((v >> 8) & 15, 4), Expand((v >> 4) & 15, 4), Expand(v & 15, 4), Expand(v >> 12, 4)});
        } else if (n == "l8") {
            rgba.insert(rgba.end(), {texels[i], texels[i], texels[i], 255});
            i += 1;
        } else {  // a8l8: luminance, then alpha
            rgba.insert(rgba.end(), {texels[i], texels[i], texels[i], texels[i + 1]});
            i += 2;
        }
    }
    return rgba;
}

// Compares RGBA bytes within a tolerance. The size check returns before any index could go out of
// range, and reporting stops after five mismatches so that one wrong level does not flood the log.
void ExpectNear(const Bytes& got, const Bytes& want, uint32_t tolerance, bool colour, bool alpha, const char* what)
{
    ASSERT_EQ(got.size(), want.size()) << what;
    int reported = 0;
    for (size_t i = 0; i < got.size() && reported < 5; ++i) {
        // Alpha is every fourth byte, which lets the two flags switch colour and alpha off
        // independently.
        const bool isAlpha = i % 4 == 3;
        if ((isAlpha && !alpha) || (!isAlpha && !colour))
            continue;
        const int delta = std::abs(int(got[i]) - int(want[i]));
        if (uint32_t(delta) > tolerance) {
            ADD_FAILURE() << what << ": byte " << i << " is " << int(got[i]) << ", wants " << int(want[i]);
            ++reported;
        }
    }
}

// A picture's grey as the luminance formats see it (the channels equal).
Bytes Grey(const Bytes& rgba)
{
    // The weights add up to 1000 and the 500 rounds to nearest, so a texel that is already grey
    // keeps its value, while pure red gives 76745 / 1000 = 76. Alpha passes through.
    Bytes g = rgba;
    for (size_t i = 0; i < g.size(); i += 4)
        g[i] = g[i + 1] = g[i + 2] = uint8_t((g[i] * 299 + g[i + 1] * 587 + g[i + 2] * 114 + 500) / 1000);
    return g;
}

// The reference mip: the rounded mean of each 2 x 2 block.
Bytes HalfSize(const Bytes& rgba, uint32_t w, uint32_t h)
{
    // Both sides must be at least 2, since a side of 1 would halve to nothing.
    Bytes out(size_t(w / 2) * (h / 2) * 4);
    for (uint32_t y = 0; y < h / 2; ++y)
        for (uint32_t x = 0; x < w / 2; ++x)
            for (uint32_t c = 0; c < 4; ++c) {
                uint32_t sum = 0;
                // d / 2 picks the row and d % 2 the column of the block, so d = 3 is its lower
                // right texel.
                for (uint32_t d = 0; d < 4; ++d)
                    sum += rgba[((size_t(y) * 2 + d / 2) * w + x * 2 + d % 2) * 4 + c];
                // Adding 2 before dividing by 4 rounds to nearest with halves going up: a sum of 6
                // gives 2, not 1.
                out[(size_t(y) * (w / 2) + x) * 4 + c] = uint8_t((sum + 2) / 4);
            }
    return out;
}

// Gives each test a fresh folder for its pictures, descriptions and output. Tests write pictures
// there, call Build or BuildOne, and take the result apart with ReadAsset, ReadHeader and Levels.
class BitmapTool : public ::testing::Test {
protected:
    void SetUp() override { dir = TempDir(); }
    void TearDown() override { fs::remove_all(dir); }

    // Writes a description and runs the tool on it into out.ast.
    ToolRun Build(const std::string& description, const std::string& file = "pic.bmap")
    {
        // Pictures are named in the description without a folder and the working directory is not
        // changed, so the tool has to find them beside the description.
        WriteText(dir / file, description);
        return Tool(dir, "'" + (dir / "out.ast").string() + "' '" + (dir / file).string() + "'");
    }
    // For descriptions that must succeed and give exactly one entry. On failure it records that
    // and returns an empty entry, so the test goes on and further checks fail as well.
    Entry BuildOne(const std::string& description)
    {
        const ToolRun r = Build(description);
        EXPECT_EQ(r.status, 0) << r.errors;
        const std::vector<Entry> entries = ReadAsset(dir / "out.ast");
        if (entries.size() != 1) {
            ADD_FAILURE() << "one entry expected";
            return {};
        }
        EXPECT_EQ(CodeText(entries[0].type), "BMAP");
        return entries[0];
    }

    fs::path dir;
};

// ---- Formats ----------------------------------------------------------------

TEST_F(BitmapTool, RawFormatsStoreEveryLevelInTheirTextureLayout)
{
    // The columns follow RawFormat. l8 and a8l8 are expected to say 32 bits per pixel although
    // Decode reads one and two bytes a texel; the channel count of 1 or 2 tells them apart.
    // Tolerances are about half a step of the coarsest channel: 255 / 31 is 8.2, so 5, and 255 /
    // 15 is 17, so 9.
    const RawFormat kFormats[] = {
        {"a8r8g8b8", 32, 8, 4, 0, true, true},  {"r8g8b8", 24, 0, 4, 0, true, false},
        {"r5g6b5", 16, 0, 4, 5, true, false},   {"a1r5g5b5", 16, 1, 4, 5, true, false},
        {"a4r4g4b4", 16, 4, 4, 9, true, true},  {"l8", 32, 0, 1, 0, true, false},
        {"a8l8", 32, 8, 2, 0, true, true},
    };
    // The sides differ so that swapped width and height would show, and both are powers of two so
    // that they halve evenly.
    const uint32_t w = 16, h = 8;
    const Bytes source = Gradient(w, h);
    WritePng(dir / "g.png", w, h, source);
    for (const RawFormat& f : kFormats) {
        SCOPED_TRACE(f.name);
        const Entry e = BuildOne(std::string("image g.png\nformat ") + f.name + "\nmips all\n");
        const Header hd = ReadHeader(e);
        EXPECT_EQ(hd.compression, 0u);
        EXPECT_EQ(hd.bitsPerPixel, f.bitsPerPixel);
        EXPECT_EQ(hd.alphaBits, f.alphaBits);
        EXPECT_EQ(hd.channels, f.channels);
        EXPECT_EQ(hd.textureW, 16);
        EXPECT_EQ(hd.textureH, 8);
        EXPECT_EQ(hd.imageW, 16);
        EXPECT_EQ(hd.imageH, 8);
        // "mips all" is expected to end at 2 x 1 and not to go on to 1 x 1.
        EXPECT_EQ(hd.mipCount, 3u) << "16 x 8, 8 x 4, 4 x 2, 2 x 1";
        EXPECT_EQ(hd.mipFilter, 1u);
        EXPECT_EQ(e.chunks.count("CLUT"), 0u);
        const std::vector<Bytes> levels = Levels(e, hd);
        ASSERT_EQ(levels.size(), 4u);
        const bool grey = std::string(f.name) == "l8" || std::string(f.name) == "a8l8";
        // Luminance formats cannot give the colours back, so they are measured against the
        // source's grey.
        const Bytes want = grey ? Grey(source) : source;
        ExpectNear(Decode(f, levels[0]), want, f.tolerance, f.colour, f.alpha, "top level");
        // The single bit must say whether the source alpha is at least 128. Gradient stays at or
        // above that, so 255 is wanted throughout.
        if (std::string(f.name) == "a1r5g5b5") {
            const Bytes top = Decode(f, levels[0]);
            for (size_t i = 3; i < top.size(); i += 4)
                EXPECT_EQ(top[i], source[i] >= 128 ? 255 : 0);
        }
        const Bytes mip1 = HalfSize(source, w, h);
        // One more than the format's own tolerance, because averaging and converting round
        // separately and their order can move a value by one: the grey of a mean is not always the
        // mean of the greys.
        ExpectNear(Decode(f, levels[1]), grey ? Grey(mip1) : mip1, f.tolerance + 1, f.colour, f.alpha, "mip 1");
    }
}

TEST_F(BitmapTool, MipsAreRoundedBoxFilterMeans)
{
    // Values chosen so that truncating, or averaging the wrong texels, shows.
    const Bytes source = {
        0,   0,   0,   0,   1,   2,   3,   4,   10,  20,  30,  40,  200, 100, 50,  255,
        1,   1,   1,   1,   2,   2,   2,   2,   11,  21,  31,  41,  100, 200, 150, 0,
        255, 255, 255, 255, 0,   0,   0,   0,   7,   7,   7,   7,   9,   9,   9,   9,
        254, 253, 252, 251, 1,   2,   3,   4,   8,   8,   8,   8,   6,   6,   6,   6,
    };
    WritePng(dir / "m.png", 4, 4, source);
    const Entry e = BuildOne("image m.png\nmips 2\n");
    const Header hd = ReadHeader(e);
    ASSERT_EQ(hd.mipCount, 2u);
    const std::vector<Bytes> levels = Levels(e, hd);
    ASSERT_EQ(levels.size(), 3u);
    const RawFormat argb = {"a8r8g8b8", 32, 8, 4, 0, true, true};
    const Bytes mip1 = HalfSize(source, 4, 4);
    // The default format has 8 bits a channel and loses nothing, so these comparisons are exact.
    EXPECT_EQ(Decode(argb, levels[0]), source);
    EXPECT_EQ(Decode(argb, levels[1]), mip1);
    // The 1 x 1 level is expected to come from the rounded 2 x 2 level and not from the sixteen
    // source texels, so rounding happens twice.
    EXPECT_EQ(Decode(argb, levels[2]), HalfSize(mip1, 2, 2));
    // Blue of the first texel of mip 1: (0 + 3 + 1 + 2) / 4 = 1.5 rounds to 2.
    EXPECT_EQ(Decode(argb, levels[1])[2], 2);
}

TEST_F(BitmapTool, DxtLevelsHaveTheirBlockSizesAndDecodeCloseToTheSource)
{
    // Colours along one line of colour space, as a DXT block can hold them.
    const uint32_t w = 16, h = 8;
    Bytes source(size_t(w) * h * 4);
    for (uint32_t i = 0; i < w * h; ++i) {
        // t grows along the diagonal from 0 to 255: the last texel gives (15 + 7) * 255 / 22 =
        // 255.
        const uint32_t t = (i % w + i / w) * 255 / (w + h - 2);
        // All channels follow t alone, which keeps the colours on one line. Alpha falls from 255
        // to 128 and so stays opaque for DXT1.
        const uint8_t rgba[4] = {uint8_t(20 + t * 200 / 255), uint8_t(220 - t * 180 / 255), uint8_t(60 + t / 4),
                                 uint8_t(255 - t / 2)};
        std::memcpy(&source[size_t(i) * 4], rgba, 4);
    }
    WritePng(dir / "d.png", w, h, source);
    struct Case {
        const char* name;
        uint32_t compression, alphaBits, blockBytes;
        int squishFlag;
        // 16 x 8 is 4 x 2 blocks, so 64 bytes at 8 a block, then 2 blocks for 16. The 4 x 2 and 2
        // x 1 levels still take one whole block each; DXT5 doubles all four sizes.
        std::vector<uint32_t> levelSizes;
    } kCases[] = {
        {"dxt1", 1, 0, 8, squish::kDxt1, {64, 16, 8, 8}},
        {"dxt5", 5, 4, 16, squish::kDxt5, {128, 32, 16, 16}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const Entry e = BuildOne(std::string("image d.png\nformat ") + c.name + "\nmips all\n");
        const Header hd = ReadHeader(e);
        EXPECT_EQ(hd.compression, c.compression);
        // Both formats are expected to say 4 here. DXT5's other 4 bits a texel appear as its alpha
        // bits, and 16 texels at 8 bits make its 16-byte block.
        EXPECT_EQ(hd.bitsPerPixel, 4u);
        EXPECT_EQ(hd.alphaBits, c.alphaBits);
        ASSERT_EQ(hd.mipCount, 3u) << "16 x 8, 8 x 4, 4 x 2, 2 x 1";
        const std::vector<Bytes> levels = Levels(e, hd);
        ASSERT_EQ(levels.size(), c.levelSizes.size());
        for (size_t i = 0; i < levels.size(); ++i)
            EXPECT_EQ(levels[i].size(), c.levelSizes[i]) << "level " << i;
        Bytes decoded(size_t(w) * h * 4);
        // Decoded by squish itself, independently of the engine, straight to RGBA.
        squish::DecompressImage(decoded.data(), int(w), int(h), levels[0].data(), c.squishFlag);
        // DXT1 keeps only whether a texel is opaque; here every alpha is >= 128.
        ExpectNear(decoded, source, 12, true, c.compression == 5, "top level");
    }
    // 16 x 4 stops at the top level: 8 x 2 takes two blocks but stores the
    // size of one.
    WritePng(dir / "w.png", 16, 4, Gradient(16, 4));
    // "mips all" settles for what can be stored, here nothing below the top level.
    const Header wide = ReadHeader(BuildOne("image w.png\nformat dxt1\nmips all\n"));
    EXPECT_EQ(wide.mipCount, 0u);
    // Asking for a definite number that cannot be stored is an error and not quietly reduced.
    const ToolRun r = Build("image w.png\nformat dxt1\nmips 1\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("mips 1"), std::string::npos) << r.errors;
}

TEST_F(BitmapTool, P8KeepsAPalettePicturesOwnPaletteAndIndices)
{
    // Three entries with differing alpha (255, 128 and 0), so a palette that lost its alpha or
    // changed its order would show.
    const Bytes palette = {255, 0, 0, 255, 0, 255, 0, 128, 0, 0, 255, 0};
    const Bytes indices = {0, 1, 2, 1, 2, 0, 0, 0, 1, 1, 2, 2, 2, 1, 0, 2};
    WritePng(dir / "p.png", 4, 4, indices, palette);
    const Entry e = BuildOne("image p.png\nformat p8\n");
    const Header hd = ReadHeader(e);
    EXPECT_EQ(hd.bitsPerPixel, 8u);
    EXPECT_EQ(hd.compression, 0u);
    const std::vector<Bytes> levels = Levels(e, hd);
    ASSERT_EQ(levels.size(), 1u);
    // The indices must come through unchanged, not merely lead to the same colours.
    EXPECT_EQ(levels[0], indices);
    ASSERT_EQ(e.chunks.count("CLUT"), 1u);
    const Bytes& clut = e.chunks.at("CLUT");
    // As with IMAG, four bytes stand ahead of the contents: 4 + 12 = 16 here, with the entries in
    // red, green, blue, alpha order.
    ASSERT_EQ(clut.size(), 4 + palette.size());
    EXPECT_EQ(Bytes(clut.begin() + 4, clut.end()), palette);
}

TEST_F(BitmapTool, P8OfATrueColourPictureMapsEveryLevelThroughItsPalette)
{
    Bytes source(8 * 8 * 4);
    for (size_t i = 0; i < 64; ++i) {
        // Three values of v combined with two of blue make six colours, well within a palette.
        const uint8_t v = uint8_t((i % 3) * 100);
        source[i * 4 + 0] = v;
        source[i * 4 + 1] = uint8_t(255 - v);
        source[i * 4 + 2] = uint8_t(i % 2 ? 40 : 80);
        source[i * 4 + 3] = 255;
    }
    WritePng(dir / "t.png", 8, 8, source);
    const Entry e = BuildOne("image t.png\nformat p8\nmips 1\n");
    const Header hd = ReadHeader(e);
    const std::vector<Bytes> levels = Levels(e, hd);
    ASSERT_EQ(levels.size(), 2u);
    const Bytes& clut = e.chunks.at("CLUT");
    ASSERT_GE(clut.size(), 4u);
    // The entry count is worked out from the chunk size: the four leading bytes go off, then four
    // bytes an entry.
    const size_t entries = (clut.size() - 4) / 4;
    EXPECT_LE(entries, 256u);
    for (size_t i = 0; i < 64; ++i) {
        ASSERT_LT(levels[0][i], entries);
        // Compares the colour each index leads to, not the index, as the tool is free to order the
        // palette as it likes. The top level must match the source exactly.
        EXPECT_EQ(0, std::memcmp(&clut[4 + levels[0][i] * 4], &source[i * 4], 4)) << "texel " << i;
    }
    // Averaging makes colours the source did not have, so for the mip just the range of the
    // indices is checked.
    for (uint8_t index : levels[1])
        EXPECT_LT(index, entries);

    // More than 256 colours do not fit a palette.
    WritePng(dir / "t.png", 32, 16, Gradient(32, 16));
    // Each texel of the 32 x 16 gradient has its own pair of red and green, which gives 512
    // colours.
    const ToolRun r = Build("image t.png\nformat p8\n");
    EXPECT_NE(r.status, 0);
    EXPECT_NE(r.errors.find("256"), std::string::npos) << r.errors;
}

TEST_F(BitmapTool, PhotoEmbedsThePngFileAsItIs)
{
    // Neither side is a power of two, and the header must still give 12 x 6 without padding.
    WritePng(dir / "photo.png", 12, 6, Gradient(12, 6));
    const Entry e = BuildOne("image photo.png\nformat photo\n");
    const Header hd = ReadHeader(e);
    EXPECT_EQ(hd.compression, 14u);
    EXPECT_EQ(hd.textureW, 12);
    EXPECT_EQ(hd.textureH, 6);
    EXPECT_EQ(hd.imageW, 12);
    EXPECT_EQ(hd.mipCount, 0u);
    const Bytes& imag = e.chunks.at("IMAG");
    ASSERT_GE(imag.size(), 4u);
    // After four leading bytes the chunk must equal the file byte for byte, so the tool may not
    // encode the picture again.
    EXPECT_EQ(Bytes(imag.begin() + 4, imag.end()), ReadAll(dir / "photo.png"));
}

TEST_F(BitmapTool, BmpSourcesAndPowerOfTwoPadding)
{
    // The engine's .bmp writer: 0xAARRGGBB in memory order blue, green, red, alpha.
    const uint32_t w = 5, h = 3;
    Bytes bgra(size_t(w) * h * 4);
    // Starts as zeros, so whatever the picture does not cover is already the transparent black
    // wanted there.
    Bytes want(size_t(8) * 4 * 4, 0);
    for (uint32_t y = 0; y < h; ++y)
        for (uint32_t x = 0; x < w; ++x) {
            uint8_t* p = &bgra[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(10 * x);
            p[1] = uint8_t(50 * y);
            p[2] = uint8_t(200 - 7 * x * y);
            p[3] = 255;
            // Rows in the wanted picture are 8 texels apart, not 5, because it has the padded
            // width.
            uint8_t* q = &want[(size_t(y) * 8 + x) * 4];
            q[0] = p[2];
            q[1] = p[1];
            q[2] = p[0];
            q[3] = 255;
        }
    ASSERT_TRUE(PXBitmap_WriteBmp((dir / "b.bmp").c_str(), int32_t(w), int32_t(h), bgra.data(), int32_t(w * 4)));
    const Entry e = BuildOne("image b.bmp\npad pow2\n");
    const Header hd = ReadHeader(e);
    // 5 x 3 grows to the next powers of two, 8 x 4, while the image size keeps the picture's own
    // measure.
    EXPECT_EQ(hd.textureW, 8);
    EXPECT_EQ(hd.textureH, 4);
    EXPECT_EQ(hd.imageW, 5);
    EXPECT_EQ(hd.imageH, 3);
    const std::vector<Bytes> levels = Levels(e, hd);
    ASSERT_EQ(levels.size(), 1u);
    const RawFormat argb = {"a8r8g8b8", 32, 8, 4, 0, true, true};
    EXPECT_EQ(Decode(argb, levels[0]), want) << "picture top-left, padding transparent black";
}

// ---- Header fields ---------------------------------------------------------------

TEST_F(BitmapTool, HeaderFieldsOfEveryVersionReadBackAsAsked)
{
    WritePng(dir / "h.png", 8, 8, Gradient(8, 8));
    // The same description must read back alike from each version; ReadHeader allows for the extra
    // channel byte of version 4.
    for (uint32_t version : {2u, 3u, 4u}) {
        SCOPED_TRACE(version);
        const Entry e = BuildOne("name //Menus/Frame\nimage h.png\nformat a4r4g4b4\nmips 2\nkind Bump Map\n"
                                 "filter Trilinear\nmipfilter Anisotropic4\nmipbias 3\nclamp 0 1\norigin -3 7\n"
                                 "dynamic 1\ndrop 0 1 -2\nversion " +
                                 std::to_string(version) + "\n");
        EXPECT_EQ(e.name, "//Menus/Frame");
        EXPECT_EQ(e.version & 0xFFFF, version);
        const Header hd = ReadHeader(e);
        // A negative origin shows that the value is stored signed.
        EXPECT_EQ(hd.originX, -3);
        EXPECT_EQ(hd.originY, 7);
        EXPECT_EQ(hd.filter, 2u);
        EXPECT_EQ(hd.mipFilter, 13u);
        EXPECT_EQ(hd.mipBias, 3u);
        EXPECT_EQ(hd.clampX, 0u);
        EXPECT_EQ(hd.clampY, 1u);
        EXPECT_EQ(hd.kind, 2u);
        EXPECT_EQ(hd.dynamic, 1u);
        EXPECT_EQ(hd.mipCount, 2u);
        EXPECT_EQ(hd.partFlags, 0u);
        EXPECT_EQ(hd.dropCount, 3u);
        // The third drop is stored as byte 254 and must come back as -2.
        EXPECT_EQ(hd.drops, (std::vector<int8_t>{0, 1, -2}));
        EXPECT_EQ(hd.channels, 4u);
        // Called for its own checks: the IMAG chunk must hold exactly the top level and two mips.
        Levels(e, hd);
    }
    // Defaults: clamped, no mips, no mip filter, no level-drop table.
    const Header plain = ReadHeader(BuildOne("image h.png\n"));
    EXPECT_EQ(plain.clampX, 1u);
    EXPECT_EQ(plain.clampY, 1u);
    EXPECT_EQ(plain.mipFilter, 0u);
    EXPECT_EQ(plain.dropCount, 0u);
    EXPECT_EQ(plain.kind, 0u);
}

TEST_F(BitmapTool, CompositesCarryPartsCellMapsAndBordersInTheirOrder)
{
    WritePng(dir / "f.png", 16, 16, Gradient(16, 16));
    WriteText(dir / "frame.bmap",
              "image f.png\nborder 3 13 4 12\npart //Menus/part_a\npart part_b_longer\ncellmap 2 3 1 2 3 4 5 65535\n");
    WriteText(dir / "pair.bmap", "image f.png\nversion 3\nborder y 5 11\n");
    // Has a size in place of an image, so it describes parts without texels of its own.
    WriteText(dir / "group.bmap", "size 100 50\npart a\ncellsize 7 9\norigin 50 25\n");
    const ToolRun r = Tool(dir, "'" + (dir / "out.ast").string() + "' '" + (dir / "frame.bmap").string() + "' '" +
                                (dir / "pair.bmap").string() + "' '" + (dir / "group.bmap").string() + "'");
    ASSERT_EQ(r.status, 0) << r.errors;
    const std::vector<Entry> entries = ReadAsset(dir / "out.ast");
    ASSERT_EQ(entries.size(), 3u);
    // Without a name line, an entry takes its description's file name less the extension. The
    // entries keep the order of the command line.
    EXPECT_EQ(entries[0].name, "frame");
    EXPECT_EQ(entries[1].name, "pair");
    EXPECT_EQ(entries[2].name, "group");

    const Header frame = ReadHeader(entries[0]);
    EXPECT_EQ(frame.partFlags, 1u | 2u | 4u);
    EXPECT_EQ(frame.parts, (std::vector<std::string>{"//Menus/part_a", "part_b_longer"}));
    EXPECT_EQ(frame.cellW, 2u);
    EXPECT_EQ(frame.cellH, 3u);
    // "cellmap 2 3" is followed by 2 * 3 = 6 values. 65535 is the largest that fits 16 bits and
    // must not turn into -1.
    EXPECT_EQ(frame.cells, (std::vector<uint16_t>{1, 2, 3, 4, 5, 65535}));
    // The four numbers are left, right, top and bottom, so 3 and 13 lie on axis 0 and 4 and 12 on
    // axis 1. The "y" form in the next entry gives axis 1 alone.
    EXPECT_EQ(frame.borders, (std::vector<std::pair<int32_t, int32_t>>{{3, 0}, {13, 0}, {4, 1}, {12, 1}}));

    const Header pair = ReadHeader(entries[1]);
    EXPECT_EQ(pair.partFlags, 2u);
    EXPECT_EQ(pair.borders, (std::vector<std::pair<int32_t, int32_t>>{{5, 1}, {11, 1}}));

    const Header group = ReadHeader(entries[2]);
    // "cellsize" sets bit 8 in place of 4, so two numbers follow the part count and no map does.
    EXPECT_EQ(group.partFlags, 1u | 8u);
    EXPECT_EQ(group.imageW, 100);
    EXPECT_EQ(group.imageH, 50);
    EXPECT_EQ(group.textureW, 100);
    EXPECT_EQ(group.originX, 50);
    EXPECT_EQ(group.cellW, 7u);
    EXPECT_EQ(group.cellH, 9u);
    EXPECT_TRUE(group.cells.empty());
    EXPECT_EQ(group.parts, (std::vector<std::string>{"a"}));
    EXPECT_EQ(entries[2].chunks.count("IMAG"), 0u);
}

// ---- Bad input -------------------------------------------------------------------

TEST_F(BitmapTool, BadInputIsRefusedWithAClearErrorAndNoFile)
{
    WritePng(dir / "six.png", 6, 6, Gradient(6, 6));
    WritePng(dir / "eight.png", 8, 8, Gradient(8, 8));
    // Half of a good file keeps a correct signature and start but ends early, which exercises the
    // decoder's failure path and not just the signature check.
    Bytes broken = ReadAll(dir / "eight.png");
    broken.resize(broken.size() / 2);
    std::ofstream(dir / "broken.png", std::ios::binary).write(reinterpret_cast<const char*>(broken.data()),
                                                              std::streamsize(broken.size()));
    // Has the PNG signature with nonsense after it, whereas text.png lacks the signature and must
    // be refused as an unknown kind of file.
    WriteText(dir / "junk.png", "\x89PNG\r\n\x1a\nnot a png at all");
    WriteText(dir / "text.png", "hello");
    // Pairs a description with a piece of the error it must cause, so the wording may change
    // around that piece. The sizes sit just past the limits: 13 drops where 12 are allowed, and 4
    // mips where 8 x 8 halves three times.
    const struct {
        const char* description;
        const char* message;
    } kCases[] = {
        {"image missing.png\n", "cannot open"},
        {"image junk.png\n", "PNG"},
        {"image broken.png\n", "PNG"},
        {"image text.png\n", "neither"},
        {"image six.png\nformat dxt1\n", "multiple of 4"},
        {"image six.png\nformat dxt5\n", "multiple of 4"},
        {"image eight.png\ndrop 0 0 0 0 0 0 0 0 0 0 0 0 1\n", "1 to 12"},
        {"image eight.png\nmips 4\n", "mips 4"},
        {"image eight.png\nformat rgb\n", "unknown format"},
        {"image eight.png\nkind Sprockets\n", "unknown kind"},
        {"image eight.png\ncolour red\n", "unknown line"},
        {"image eight.png\ncellmap 2 2 1 2 3\n", "cellmap"},
        {"image eight.png\nformat photo\nmips 1\n", "photo"},
        {"image eight.png\nformat l8\nversion 3\n", "needs version 4"},
        {"format a8r8g8b8\n", "image or a size"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.description);
        const ToolRun r = Build(c.description);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
        EXPECT_NE(r.errors.find("pic.bmap"), std::string::npos) << "the error names the description: " << r.errors;
        // No case here may succeed, so the output is not removed between rounds; one written by
        // mistake would fail the rounds after it too.
        EXPECT_FALSE(fs::exists(dir / "out.ast"));
        EXPECT_FALSE(fs::exists(dir / "out.ast.tmp"));
    }
    // One bad description among good ones writes nothing either.
    WriteText(dir / "good.bmap", "image eight.png\n");
    WriteText(dir / "bad.bmap", "image six.png\nformat dxt1\n");
    // The good description comes first, so the tool has already accepted it when the bad one fails
    // and must still write nothing.
    const ToolRun r = Tool(dir, "'" + (dir / "out.ast").string() + "' '" + (dir / "good.bmap").string() + "' '" +
                                (dir / "bad.bmap").string() + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_FALSE(fs::exists(dir / "out.ast"));
    // No arguments: the usage, and a failure.
    const ToolRun bare = Tool(dir, "");
    // Wrong usage has its own status of 2, apart from the 1 given for bad input.
    EXPECT_EQ(bare.status, 2);
    EXPECT_NE(bare.errors.find("usage"), std::string::npos);
    const ToolRun help = Tool(dir, "--help");
    EXPECT_EQ(help.status, 0);
    // Help that was asked for goes to standard output with status 0, while the usage after a
    // mistake goes to the error stream.
    EXPECT_NE(help.output.find("border L R T B"), std::string::npos);
}

}  // namespace
