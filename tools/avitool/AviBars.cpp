/*
 * Builds a test AVI in memory, frame by frame. Make asks ColourAt for the colour of each pixel,
 * packs it through StorePixel into one reused frame buffer and hands that buffer, with the frame's
 * share of the tone, to the writer, whose Finish yields the bytes. ColourAt counts y from the top,
 * so Make alone deals with stored row order.
 */
#include "tools/avitool/AviBars.h"

#include <cmath>

namespace avibars {

uint32_t ColourAt(const Movie& m, uint32_t n, int32_t x, int32_t y)
{
    if (y < m.height / 2)
        return kBars[size_t(x) * 8 / size_t(m.width)];
    // At width 160, x = 25 falls in cell 25 * 16 / 160 = 2 and shows bit 2 of n; frame 5 is white
    // in cells 0 and 2.
    const int cell = int(size_t(x) * kNumberCells / size_t(m.width));
    return (n >> cell) & 1 ? 0xFFFFFFu : 0x000000u;
}

namespace {

void StorePixel(uint8_t* p, uint16_t bits, uint32_t rgb)
{
    const uint8_t r = uint8_t(rgb >> 16), g = uint8_t(rgb >> 8), b = uint8_t(rgb);
    if (bits == 16) {
        // Five bits a channel, top bit clear, low byte first: 0xFF0000 becomes 0x7C00, stored as
        // 00 7C.
        const uint16_t v = uint16_t((r >> 3) << 10 | (g >> 3) << 5 | (b >> 3));
        p[0] = uint8_t(v), p[1] = uint8_t(v >> 8);
    } else {
        p[0] = b, p[1] = g, p[2] = r;
        if (bits == 32)
            p[3] = 0;  // the movie's alpha means nothing
    }
}

}  // namespace

std::vector<uint8_t> Make(const Movie& m)
{
    plat::avi::Writer::Options o;
    o.width = m.width;
    o.height = m.height;
    o.bitCount = m.bits;
    o.topDown = m.topDown;
    o.rate = m.fps;
    o.scale = 1;
    o.audioChannels = m.toneHz > 0.0 ? 1 : 0;
    o.audioRate = m.audioRate;
    o.audioBits = m.audioBits;
    o.index = m.index;
    o.records = m.records;
    o.junk = m.junk;
    plat::avi::Writer w(o);
    std::vector<uint8_t> frame(w.FrameBytes());
    std::vector<uint8_t> audio;
    uint64_t samplesDone = 0;
    const uint32_t bytesPerPixel = m.bits / 8u;
    for (uint32_t n = 0; n < m.frames; ++n) {
        for (int32_t row = 0; row < m.height; ++row) {
            // Stored rows run bottom-up unless the movie is top-down.
            const int32_t y = m.topDown ? row : m.height - 1 - row;
            uint8_t* line = frame.data() + size_t(row) * w.Stride();
            for (int32_t x = 0; x < m.width; ++x)
                StorePixel(line + size_t(x) * bytesPerPixel, m.bits, ColourAt(m, n, x, y));
        }
        audio.clear();
        if (o.audioChannels) {
            // Counted from the start of the movie, so rounding does not add up: 22050 Hz at 24 fps
            // gives 918, 919, 919 and 919 samples.
            const uint64_t until = uint64_t(n + 1) * m.audioRate / m.fps;
            for (; samplesDone < until; ++samplesDone) {
                const double v = std::sin(2.0 * M_PI * m.toneHz * double(samplesDone) / double(m.audioRate));
                if (m.audioBits == 8) {
                    // 8-bit samples are unsigned around 128, here 32 to 224; 16-bit ones are
                    // signed.
                    audio.push_back(uint8_t(128 + int(std::lround(v * 96.0))));
                } else {
                    const int16_t s = int16_t(std::lround(v * 12000.0));
                    audio.push_back(uint8_t(s));
                    audio.push_back(uint8_t(uint16_t(s) >> 8));
                }
            }
        }
        w.AddFrame(frame.data(), audio.data(), uint32_t(audio.size()));
    }
    return w.Finish();
}

}  // namespace avibars
