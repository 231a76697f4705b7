// The AVI reader over movies the writer makes: frames of every bit depth and
// row order, index and chunk walks, PCM widening, time conversions, and the
// files it must refuse.
#include "Platform/Video/PlatAvi.h"
#include "tools/avitool/AviBars.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using plat::avi::Reader;

// The colour of a handed-out (bottom-up) frame pixel, 0xRRGGBB.
uint32_t PixelOf(const Reader& r, const uint8_t* frame, int x, int yFromTop)
{
    // Memory row 0 is the bottom of the picture, so with a height of 12 yFromTop 0 reads row 11.
    // Rows are stepped by the stride, which can exceed the pixel bytes because of padding.
    const auto& v = r.Video();
    const uint8_t* p = frame + size_t(v.height - 1 - yFromTop) * v.stride + size_t(x) * (v.bitCount / 8u);
    if (v.bitCount == 16) {
        const uint32_t s = uint32_t(p[0] | p[1] << 8);
        // Each 5-bit channel goes into the top of its 8-bit place and the low three bits stay
        // zero, so 0x7FFF becomes 0xF8F8F8.
        return ((s >> 10) & 31) << 19 | ((s >> 5) & 31) << 11 | (s & 31) << 3;
    }
    return uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Brings an expected colour down to what 16-bit frames can hold, matching the zero low bits from
// PixelOf: 0x123456 becomes 0x103050. Other depths compare exactly.
uint32_t Quantised(uint32_t rgb, uint16_t bits)
{
    return bits == 16 ? rgb & 0xF8F8F8u : rgb;
}

TEST(AviReader, FramesOfEveryDepthAndLayoutReadBackUprightByIndexOrWalk)
{
    // Several widths need row padding: 30 pixels at 24 bits are 90 bytes in a 92-byte row, 31 at
    // 16 bits are 62 in 64, and 33 at 24 bits are 99 in 100. A reader that ignored the padding
    // would skew those pictures.
    struct Case {
        uint16_t bits;
        bool topDown, index, records, junk;
        int32_t width;
    } cases[] = {
        {16, false, true, false, false, 30},  {24, false, true, false, false, 30}, {32, false, true, false, false, 30},
        {24, true, true, false, false, 30},   {16, true, false, false, true, 31},  {24, false, false, true, false, 33},
        {32, true, true, true, true, 17},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + (c.topDown ? " top-down" : " bottom-up") + (c.index ? " index" : " walk") +
                     (c.records ? " records" : "") + " width " + std::to_string(c.width));
        avibars::Movie m;
        m.width = c.width;
        m.height = 12;
        m.bits = c.bits;
        m.topDown = c.topDown;
        m.frames = 20;
        m.index = c.index;
        m.records = c.records;
        m.junk = c.junk;
        const std::vector<uint8_t> file = avibars::Make(m);
        std::string error;
        auto r = Reader::OpenMemory(file.data(), file.size(), &error);
        ASSERT_NE(r, nullptr) << error;
        EXPECT_EQ(r->Video().width, c.width);
        EXPECT_EQ(r->Video().height, 12);
        EXPECT_EQ(r->Video().length, 20u);
        EXPECT_EQ(r->Video().stride % 4, 0u);
        EXPECT_FALSE(r->HasAudio());
        // The first, an inner and the last of the 20 frames.
        for (uint32_t n : {0u, 5u, 19u}) {
            const uint8_t* f = r->GetFrame(n);
            ASSERT_NE(f, nullptr);
            int wrong = 0;
            // Mismatches are counted and checked once, so a bad frame gives one failure and not up
            // to one per pixel, 360 for a 30 by 12 picture.
            for (int y = 0; y < 12; ++y)
                for (int x = 0; x < c.width; ++x)
                    wrong += PixelOf(*r, f, x, y) != Quantised(avibars::ColourAt(m, n, x, y), c.bits);
            EXPECT_EQ(wrong, 0) << "frame " << n;
        }
        // Samples outside the stream are held to its ends.
        const uint8_t* last = r->GetFrame(1000);
        ASSERT_NE(last, nullptr);
        // Frame 1000 has to show the colours of frame 19. The pixel is the bottom right one, which
        // lies at the end of memory row 0.
        EXPECT_EQ(PixelOf(*r, last, c.width - 1, 11), Quantised(avibars::ColourAt(m, 19, c.width - 1, 11), c.bits));
    }
}

// Times are in milliseconds and both directions round down. At 30 frames a second sample 1 starts
// at 33.3 and is given as 33, yet 33 ms is 0.99 of a frame and converts back to sample 0, so a
// round trip can lose one sample. 34 ms is 1.02 frames and gives 1.
TEST(AviReader, TimeAndSampleConvertAtTheStreamRate)
{
    avibars::Movie m;
    m.width = 8, m.height = 2, m.frames = 90, m.fps = 30;
    const std::vector<uint8_t> file = avibars::Make(m);
    auto r = Reader::OpenMemory(file.data(), file.size(), nullptr);
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->SampleToTime(90), 3000);
    EXPECT_EQ(r->SampleToTime(1), 33);
    EXPECT_EQ(r->TimeToSample(0), 0);
    EXPECT_EQ(r->TimeToSample(33), 0);
    EXPECT_EQ(r->TimeToSample(34), 1);
    EXPECT_EQ(r->TimeToSample(1500), 45);
    EXPECT_EQ(r->TimeToSample(2999), 89);
}

// Thirty frames at 30 a second last one second, which is 8000 samples at the 8000 Hz rate,
// whatever the stored sample width.
TEST(AviReader, PcmComesOutSixteenBitAcrossChunks)
{
    for (const uint16_t bits : {uint16_t(8), uint16_t(16)}) {
        SCOPED_TRACE(bits);
        avibars::Movie m;
        m.width = 8, m.height = 2, m.frames = 30, m.fps = 30;
        m.toneHz = 1000, m.audioRate = 8000, m.audioBits = bits;
        const std::vector<uint8_t> file = avibars::Make(m);
        auto r = Reader::OpenMemory(file.data(), file.size(), nullptr);
        ASSERT_NE(r, nullptr);
        ASSERT_TRUE(r->HasAudio());
        EXPECT_EQ(r->Audio().length, 8000u);
        EXPECT_EQ(r->Audio().bitsPerSample, bits);
        // Read in odd pieces that straddle the chunks (266 or 267 samples each).
        std::vector<int16_t> all;
        int16_t piece[500];
        for (uint64_t at = 0;;) {
            // The buffer size goes in as bytes, 1000 here, but the result counts samples, at most
            // 500. It is therefore added to the position as it is, and a result of 0 at the end of
            // the stream stops the loop.
            const uint32_t n = r->ReadAudio(at, piece, sizeof piece);
            if (n == 0)
                break;
            all.insert(all.end(), piece, piece + n);
            at += n;
        }
        ASSERT_EQ(all.size(), 8000u);
        // 1 kHz at 8 kHz: eight samples a period; a quarter period in is the peak.
        const int peak = bits == 8 ? 96 * 256 : 12000;
        // 8-bit samples are widened by 256, so a peak of 96 steps becomes 24576, and the tolerance
        // of 256 is one such step. 16-bit samples pass through and may be off by 1 only.
        EXPECT_NEAR(all[2], peak, bits == 8 ? 256 : 1);
        EXPECT_NEAR(all[6], -peak, bits == 8 ? 256 : 1);
        // 700 whole periods later the same phase must return, which would fail if a sample were
        // lost or repeated at a chunk or read boundary.
        EXPECT_NEAR(all[8 * 700 + 2], peak, bits == 8 ? 256 : 1);
        // A read at the end gives nothing, and one that starts a sample before it is cut to that
        // single sample despite the larger buffer.
        EXPECT_EQ(r->ReadAudio(8000, piece, sizeof piece), 0u);
        EXPECT_EQ(r->ReadAudio(7999, piece, sizeof piece), 1u);
    }
}

// Patches a little-endian word of a movie.
void Put32(std::vector<uint8_t>& f, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        f[at + size_t(i)] = uint8_t(v >> (8 * i));
}

// Matches the four bytes at any position, not just at chunk starts, and returns the first hit at
// or after from. The patches below add offsets to the result directly, so the tag must be present.
size_t Find(const std::vector<uint8_t>& f, const char* code, size_t from = 0)
{
    for (size_t i = from; i + 4 <= f.size(); ++i)
        if (std::memcmp(&f[i], code, 4) == 0)
            return i;
    return std::string::npos;
}

TEST(AviReader, RefusesWhatItCannotPlayAndSurvivesBrokenIndexes)
{
    avibars::Movie m;
    m.width = 8, m.height = 4, m.frames = 6, m.toneHz = 500, m.audioRate = 8000;
    const std::vector<uint8_t> good = avibars::Make(m);
    // The 8 skips the tag and the size field, landing on the format data. The audio search starts
    // inside the video format, so it finds the next "strf" and not the same one again.
    const size_t vidsFormat = Find(good, "strf") + 8;
    const size_t audsFormat = Find(good, "strf", vidsFormat) + 8;
    struct Case {
        const char* what;
        std::vector<uint8_t> file;
        const char* error;  // null: opens
    };
    std::vector<Case> cases;
    // Each case changes a fresh copy of the good movie, so it carries just one fault.
    auto with = [&](const char* what, auto change, const char* error) {
        std::vector<uint8_t> f = good;
        change(f);
        cases.push_back({what, f, error});
    };
    // Offsets into the video format follow BITMAPINFOHEADER: width at 4, bit count at 14,
    // compression at 16.
    with("compressed video", [&](auto& f) { Put32(f, vidsFormat + 16, plat::avi::FourCC("MJPG")); }, "compressed video");
    with("compressed audio", [&](auto& f) { f[audsFormat] = 0x55; }, "compressed audio");
    with("8-bit video", [&](auto& f) { f[vidsFormat + 14] = 8; }, "8-bit video");
    with("huge size", [&](auto& f) { Put32(f, vidsFormat + 4, 100000); }, "out of range");
    with("no movie", [&](auto& f) { std::memcpy(&f[Find(f, "movi")], "mova", 4); }, "no 'movi'");
    with("not AVI", [&](auto& f) { std::memcpy(&f[8], "WAVE", 4); }, "not a RIFF AVI");
    with("truncated headers", [&](auto& f) { f.resize(100); }, "no 'hdrl'");
    // An idx1 entry is 16 bytes: chunk id, flags, offset, size. After the 8-byte chunk header, + 8
    // is therefore the first entry's offset and + 12 its size. Damage here must not stop the movie
    // from opening.
    with("index past the end", [&](auto& f) { Put32(f, Find(f, "idx1") + 8 + 8, 0x7FFFFFF0u); }, nullptr);
    with("index of wrong sizes", [&](auto& f) { Put32(f, Find(f, "idx1") + 8 + 12, 3); }, nullptr);
    with("chunk size past the end", [&](auto& f) { Put32(f, Find(f, "01wb") + 4, 0xFFFFFFF0u); }, nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        auto r = Reader::OpenMemory(c.file.data(), c.file.size(), &error);
        if (c.error) {
            EXPECT_EQ(r, nullptr);
            EXPECT_NE(error.find(c.error), std::string::npos) << error;
            continue;
        }
        ASSERT_NE(r, nullptr) << error;
        // Frames 6 and 7 lie past the six in the movie. Results are not compared, since damaged
        // files only have to get through these calls.
        for (int64_t n = 0; n < 8; ++n)
            r->GetFrame(n);
        int16_t pcm[64];
        r->ReadAudio(0, pcm, sizeof pcm);
    }
    // The broken index falls back on the walk: every frame is still there.
    std::vector<uint8_t> f = good;
    Put32(f, Find(f, "idx1") + 8 + 8, 0x7FFFFFF0u);
    auto r = Reader::OpenMemory(f.data(), f.size(), nullptr);
    ASSERT_NE(r, nullptr);
    // The count and the audio stream must match the undamaged movie although the first index entry
    // points far outside the file.
    EXPECT_EQ(r->Video().length, 6u);
    EXPECT_TRUE(r->HasAudio());
}

TEST(AviReader, FilesOpenByPathAndMissingOnesSayWhy)
{
    std::string error;
    EXPECT_EQ(Reader::OpenFile("/nonexistent/movie.avi", &error), nullptr);
    EXPECT_NE(error.find("cannot open"), std::string::npos);
    // The root directory exists, so this path has to be refused for not being a file, with a
    // message different from the missing path's.
    EXPECT_EQ(Reader::OpenFile("/", &error), nullptr);
    EXPECT_NE(error.find("not a file"), std::string::npos);
}

}  // namespace
