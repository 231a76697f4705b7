// soundtool: synthesises the demo sounds, as WAV files for cuebank and as Ogg
// Vorbis streams for the game.
//   soundtool LIST OUTDIR
// LIST lines ('#' starts a comment; OUT names are relative to OUTDIR):
//   wav OUT KIND FREQ MS AMPLITUDE CHANNELS RATE           16-bit PCM WAV
//   ogg OUT KIND FREQ MS AMPLITUDE CHANNELS RATE QUALITY   Ogg Vorbis (libvorbisenc)
#include "tools/common/ToolWriter.h"
#include "tools/soundtool/SoundWriter.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {
using namespace tools::sound;

bool Build(const std::string& list, const std::string& outDir)
{
    std::ifstream in(list);
    if (!in) {
        std::fprintf(stderr, "soundtool: cannot read %s\n", list.c_str());
        return false;
    }
    std::string line;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        std::istringstream f(line);
        std::string word, out, kind, extra;
        if (!(f >> word) || word[0] == '#')
            continue;
        float freq = 0, amplitude = 0, quality = 0;
        uint32_t ms = 0, rate = 0;
        int channels = 0;
        const bool ogg = word == "ogg";
        const bool read = (ogg || word == "wav") && f >> out >> kind >> freq >> ms >> amplitude >> channels >> rate &&
                          (!ogg || f >> quality) && !(f >> extra) && (channels == 1 || channels == 2) &&
                          rate >= kMinRate && rate <= kMaxRate;
        if (!read) {
            std::fprintf(stderr, "soundtool: %s line %d: cannot read '%s'\n", list.c_str(), number, line.c_str());
            return false;
        }
        const Wave wave{uint16_t(channels), rate, Synth(kind, freq, ms, amplitude, channels, rate)};
        std::vector<uint8_t> bytes;
        if (ogg && !EncodeOgg(wave.pcm, channels, rate, quality, &bytes)) {
            std::fprintf(stderr, "soundtool: %s line %d: the encoder refuses these settings\n", list.c_str(), number);
            return false;
        }
        if (!tools::WriteFile(outDir + "/" + out, ogg ? bytes : WriteWav(wave)))
            return false;
    }
    return true;
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3)
        return Build(argv[1], argv[2]) ? 0 : 1;
    std::fprintf(stderr, "usage: soundtool LIST OUTDIR\n");
    return 2;
}
