// soundtool: builds the game's sound files from one list.
//   soundtool build LIST SRCDIR OUTDIR
// LIST lines ('#' starts a comment; OUT names are relative to OUTDIR):
//   settings OUT NAME=VALUE...              cue engine settings
//   cues OUT                                 starts a cue bank: OUT.xwb and OUT.xsb
//   wave KIND FREQ MS AMPLITUDE CHANNELS RATE   a synthesised wave of that bank
//   cue NAME WAVE GAIN LOOPS RELEASE_MS      a cue of that bank
//   ogg OUT KIND FREQ MS AMPLITUDE CHANNELS RATE QUALITY
//   bank OUT TEXT                            an "EID" bank from a text in SRCDIR
//   platform OUT TEXT                        the platform file from a text
#include "tools/common/ToolWriter.h"
#include "tools/soundtool/SoundWriter.h"

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {
using namespace tools::sound;

struct CueBank {
    std::string out;
    std::vector<Wave> waves;
    std::vector<Cue> cues;
};

bool Flush(const std::string& outDir, CueBank* bank)
{
    if (bank->out.empty())
        return true;
    const std::string base = outDir + "/" + bank->out;
    const bool ok = tools::WriteFile(base + ".xwb", WriteWaveBank(bank->out + ".xwb", bank->waves)) &&
                    tools::WriteFile(base + ".xsb", WriteSoundBank(bank->out + ".xwb", bank->cues));
    *bank = {};
    return ok;
}

bool ReadText(const std::string& path, std::string* text)
{
    std::ifstream in(path);
    if (!in) {
        std::fprintf(stderr, "soundtool: cannot read %s\n", path.c_str());
        return false;
    }
    std::ostringstream all;
    all << in.rdbuf();
    *text = all.str();
    return true;
}

bool Build(const std::string& list, const std::string& srcDir, const std::string& outDir)
{
    std::string text;
    if (!ReadText(list, &text))
        return false;
    std::istringstream lines(text);
    std::string line;
    CueBank bank;
    int number = 0;
    while (std::getline(lines, line)) {
        ++number;
        std::istringstream f(line);
        std::string word, out, kind;
        if (!(f >> word) || word[0] == '#')
            continue;
        bool ok = true;
        float freq = 0, amplitude = 0, gain = 0, quality = 0;
        uint32_t ms = 0, rate = 0, release = 0;
        int channels = 0, wave = 0, loops = 0;
        if (word == "settings" && f >> out) {
            std::vector<std::pair<std::string, float>> globals;
            std::string pair;
            while (f >> pair) {
                const size_t eq = pair.find('=');
                ok = ok && eq != std::string::npos;
                if (ok)
                    globals.push_back({pair.substr(0, eq), std::stof(pair.substr(eq + 1))});
            }
            ok = ok && tools::WriteFile(outDir + "/" + out, WriteSettings(globals));
        } else if (word == "cues" && f >> out) {
            ok = Flush(outDir, &bank);
            bank.out = out;
        } else if (word == "wave" && !bank.out.empty() && f >> kind >> freq >> ms >> amplitude >> channels >> rate) {
            bank.waves.push_back({uint16_t(channels), rate, Synth(kind, freq, ms, amplitude, channels, rate)});
        } else if (word == "cue" && !bank.out.empty() && f >> out >> wave >> gain >> loops >> release) {
            bank.cues.push_back({out, uint16_t(wave), uint16_t(loops), gain, release});
        } else if (word == "ogg" && f >> out >> kind >> freq >> ms >> amplitude >> channels >> rate >> quality) {
            std::vector<uint8_t> bytes;
            ok = EncodeOgg(Synth(kind, freq, ms, amplitude, channels, rate), channels, rate, quality, &bytes) &&
                 tools::WriteFile(outDir + "/" + out, bytes);
        } else if ((word == "bank" || word == "platform") && f >> out >> kind) {
            std::vector<Entry> entries;
            std::string source, error;
            ok = ReadText(srcDir + "/" + kind, &source) && ParseEntries(source, &entries, &error);
            if (!error.empty())
                std::fprintf(stderr, "soundtool: %s: %s\n", kind.c_str(), error.c_str());
            ok = ok && tools::WriteFile(outDir + "/" + out,
                                        word == "bank" ? WriteBank(entries) : WritePlatform(entries));
        } else {
            ok = false;
            std::fprintf(stderr, "soundtool: %s line %d: cannot read '%s'\n", list.c_str(), number, line.c_str());
        }
        if (!ok)
            return false;
    }
    return Flush(outDir, &bank);
}
}  // namespace

int main(int argc, char** argv)
{
    if (argc == 5 && std::string(argv[1]) == "build")
        return Build(argv[2], argv[3], argv[4]) ? 0 : 1;
    std::fprintf(stderr, "usage: soundtool build LIST SRCDIR OUTDIR\n");
    return 2;
}
