// avitool: makes uncompressed AVI test movies and dumps AVI chunks.
//
//   avitool make OUT.avi [--size WxH] [--fps N] [--bits 16|24|32] [--frames N]
//                        [--tone HZ] [--audio-rate N] [--audio-bits 8|16]
//                        [--top-down] [--no-index] [--records] [--junk]
//   avitool dump FILE.avi

#include "tools/avitool/AviBars.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

int Usage()
{
    std::fprintf(stderr,
                 "usage: avitool make OUT.avi [--size WxH] [--fps N] [--bits 16|24|32] [--frames N] [--tone HZ]\n"
                 "                            [--audio-rate N] [--audio-bits 8|16] [--top-down] [--no-index]\n"
                 "                            [--records] [--junk]\n"
                 "       avitool dump FILE.avi\n");
    return 2;
}

// The whole text must be one decimal number within the range; *out is written only on success.
// "12x" leaves end at the x and fails. An empty text converts to 0, which the callers' ranges
// refuse because they all start at 1 or higher.
bool Number(const char* text, long low, long high, long* out)
{
    char* end = nullptr;
    const long v = std::strtol(text, &end, 10);
    if (!end || *end || v < low || v > high)
        return false;
    *out = v;
    return true;
}

}  // namespace

// Exit codes: 2 for a bad command line, 1 for a file that cannot be read, played or written, 0 for
// success.
int main(int argc, char** argv)
{
    if (argc < 3)
        return Usage();
    const std::string command = argv[1];
    if (command == "dump") {
        std::ifstream in(argv[2], std::ios::binary);
        if (!in) {
            std::fprintf(stderr, "avitool: cannot read %s\n", argv[2]);
            return 1;
        }
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::string text;
        if (!plat::avi::Reader::Dump(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &text)) {
            std::fprintf(stderr, "avitool: %s is not a RIFF file\n", argv[2]);
            return 1;
        }
        // The chunk listing is printed before the file is opened as a movie, so a RIFF file that
        // is not playable still shows its chunks.
        std::fputs(text.c_str(), stdout);
        std::string error;
        auto reader = plat::avi::Reader::OpenMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), &error);
        if (!reader) {
            std::printf("not playable: %s\n", error.c_str());
            return 1;
        }
        const auto& v = reader->Video();
        // The frame rate is printed as the fraction rate/scale; a movie made by this tool with
        // --fps 30 is built with rate 30 and scale 1.
        std::printf("video %d x %d, %u bits%s, %u/%u per second, %u frames, %lld ms\n", v.width, v.height,
                    unsigned(v.bitCount), v.topDown ? " top-down" : "", v.rate, v.scale, v.length,
                    static_cast<long long>(reader->SampleToTime(v.length)));
        if (reader->HasAudio()) {
            const auto& a = reader->Audio();
            std::printf("audio %u channel(s), %u bits, %u Hz, %llu samples\n", unsigned(a.channels),
                        unsigned(a.bitsPerSample), a.samplesPerSec, static_cast<unsigned long long>(a.length));
        }
        return 0;
    }
    if (command != "make")
        return Usage();
    avibars::Movie m;
    // argv[2] is the output path, so options start at 3. A value is consumed by ++i inside the
    // condition, and only when one follows. If that value is bad the chain goes on, but the later
    // tests compare a, which still holds the option's name, so none match and the usage text ends
    // the run.
    for (int i = 3; i < argc; ++i) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        long v = 0;
        if (a == "--size" && more) {
            int w = 0, h = 0;
            if (std::sscanf(argv[++i], "%dx%d", &w, &h) != 2 || w < 1 || h < 1 || w > plat::avi::kMaxDimension ||
                h > plat::avi::kMaxDimension)
                return Usage();
            m.width = w, m.height = h;
        } else if (a == "--fps" && more && Number(argv[++i], 1, 1000, &v)) {
            m.fps = uint32_t(v);
        } else if (a == "--bits" && more && Number(argv[++i], 16, 32, &v) && (v == 16 || v == 24 || v == 32)) {
            m.bits = uint16_t(v);
        } else if (a == "--frames" && more && Number(argv[++i], 1, 1000000, &v)) {
            m.frames = uint32_t(v);
        } else if (a == "--tone" && more && Number(argv[++i], 1, 20000, &v)) {
            m.toneHz = double(v);
        } else if (a == "--audio-rate" && more && Number(argv[++i], 1000, 192000, &v)) {
            m.audioRate = uint32_t(v);
        } else if (a == "--audio-bits" && more && Number(argv[++i], 8, 16, &v) && (v == 8 || v == 16)) {
            m.audioBits = uint16_t(v);
        } else if (a == "--top-down") {
            m.topDown = true;
        } else if (a == "--no-index") {
            m.index = false;
        } else if (a == "--records") {
            m.records = true;
        } else if (a == "--junk") {
            m.junk = true;
        } else {
            return Usage();
        }
    }
    const std::vector<uint8_t> bytes = avibars::Make(m);
    // Opened, and so truncated, only after the options are parsed and the movie is built: a bad
    // command line leaves an existing file as it was.
    std::ofstream out(argv[2], std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    if (!out) {
        std::fprintf(stderr, "avitool: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
