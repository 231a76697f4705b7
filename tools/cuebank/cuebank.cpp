// cuebank: writes the cue engine's settings, wave banks and sound banks from
// a list and 16-bit PCM WAV files.
//   cuebank LIST WAVDIR OUTDIR
// LIST lines ('#' starts a comment; OUT names are relative to OUTDIR, WAV
// files to WAVDIR):
//   settings OUT NAME=VALUE...           settings; "SpeedOfSound" is required
//   bank OUT                             starts a bank: OUT.xwb and OUT.xsb
//   wave NAME FILE.wav                   a wave of that bank
//   cue NAME WAVE GAIN LOOPS RELEASE_MS  a cue of that bank over a named wave:
//                                        gain 0..16, loops 0..255 (255 forever),
//                                        release 0..60000 ms
// Every line and every WAV file is read before anything is written; on any
// error nothing is written and the exit code is 1.
#include "tools/common/ToolWriter.h"
#include "tools/soundtool/SoundWriter.h"

#include <strings.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

namespace {
using namespace tools::sound;

// A bank while the list is being read. waveIndex gives the position of a named wave in waves, and
// that number is what a cue stores, so both must grow together and waves must keep their order.
// The map compares names exactly, so "Hit" and "hit" are two waves, while cue names are compared
// without case.
struct Bank {
    std::string out;
    std::vector<Wave> waves;
    std::map<std::string, uint16_t> waveIndex;
    std::vector<Cue> cues;
};

// strtof stops at the first character it can't use, so the end test refuses "1.5x". Empty text
// needs its own test because it also leaves end on the terminator. "inf", "nan" and overflowing
// numbers fail isfinite. *value is written even when the result is false.
bool Float(const std::string& text, float* value)
{
    char* end = nullptr;
    *value = std::strtof(text.c_str(), &end);
    return !text.empty() && !*end && std::isfinite(*value);
}

// strtoull accepts a minus sign and wraps, so "-18446744073709551615" would come out as 1; the
// sign is refused for that reason. Digits too many for 64 bits give the largest value, which fails
// the max test. *value is meaningful only when the result is true.
bool Unsigned(const std::string& text, uint32_t max, uint32_t* value)
{
    char* end = nullptr;
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    *value = uint32_t(v);
    return !text.empty() && text[0] != '-' && !*end && v <= max;
}

// Returns the message itself, so an empty string means the name is good. Callers put their own
// prefix in front of it.
std::string NameError(const std::string& name)
{
    return name.empty() || name.size() > kNameChars
               ? "name '" + name + "' must have 1 to " + std::to_string(kNameChars) + " characters"
               : std::string();
}

// Works in two passes: the list is parsed line by line into banks held in memory, then each bank
// is checked as a whole and turned into file images. The first error ends the read, and the caller
// must then drop whatever is already in files.
class Reader {
public:
    Reader(std::string list, std::string wavDir) : m_list(std::move(list)), m_wavDir(std::move(wavDir)) {}

    // Reads the list and every WAV file it names into the files to write.
    bool Read(std::vector<std::pair<std::string, std::vector<uint8_t>>>* files, const std::string& outDir)
    {
        std::ifstream in(m_list);
        if (!in)
            return Fail("cannot read the list");
        std::string line;
        std::vector<Bank> banks;
        while (std::getline(in, line)) {
            // Counted before blank and comment lines are skipped, so that messages give the line
            // as an editor shows it.
            ++m_line;
            std::istringstream f(line);
            // Words are split at white space, so no name or path in the list can contain a space.
            std::string word, a, b, c, d, e, extra;
            // Only a '#' at the start of the first word makes a comment. Later on a line it is an
            // ordinary word, so "bank a # note" fails for its surplus words.
            if (!(f >> word) || word[0] == '#')
                continue;
            if (word == "settings") {
                if (!(f >> a))
                    return Fail("'settings' needs OUT NAME=VALUE...");
                std::vector<std::pair<std::string, float>> globals;
                bool speed = false;
                while (f >> b) {
                    // The first '=' splits the word. "A=" leaves an empty value and "A=1=2" leaves
                    // "1=2", and Float refuses both.
                    const size_t eq = b.find('=');
                    float value = 0;
                    if (eq == std::string::npos || !Float(b.substr(eq + 1), &value))
                        return Fail("'" + b + "' is not NAME=VALUE");
                    const std::string name = b.substr(0, eq);
                    if (!NameError(name).empty())
                        return Fail(NameError(name));
                    speed = speed || strcasecmp(name.c_str(), "SpeedOfSound") == 0;
                    globals.push_back({name, value});
                }
                if (!speed)
                    return Fail("settings without \"SpeedOfSound\"");
                // Settings are complete at the end of their line and go straight into files; banks
                // have to wait until the whole list is read.
                files->push_back({outDir + "/" + a, WriteSettings(globals)});
            } else if (word == "bank") {
                // Reading one word more must fail; if it succeeds, the line has surplus words.
                if (!(f >> a) || f >> extra)
                    return Fail("'bank' needs OUT");
                // Checked with the extension because that longer name is what both bank writers
                // receive, which leaves four characters fewer for OUT.
                if (!NameError(a + ".xwb").empty())
                    return Fail("bank " + NameError(a + ".xwb"));
                banks.push_back({a, {}, {}, {}});
            } else if (word == "wave") {
                if (banks.empty())
                    return Fail("'wave' before any bank");
                if (!(f >> a >> b) || f >> extra)
                    return Fail("'wave' needs NAME FILE");
                // Wave and cue lines belong to the bank started last; an earlier bank can't be
                // reopened.
                Bank& bank = banks.back();
                if (bank.waveIndex.count(a))
                    return Fail("wave '" + a + "' twice in bank " + bank.out);
                // Keeps each index within uint16_t: with 65535 waves at most, the last index is
                // 65534.
                if (bank.waves.size() == 0xFFFF)
                    return Fail("too many waves in bank " + bank.out);
                Wave wave;
                // ReadWave has already printed the reason.
                if (!ReadWave(b, &wave))
                    return false;
                // The size before the push is the index the new wave will have, 0 for the first.
                bank.waveIndex[a] = uint16_t(bank.waves.size());
                bank.waves.push_back(std::move(wave));
            } else if (word == "cue") {
                if (banks.empty())
                    return Fail("'cue' before any bank");
                if (!(f >> a >> b >> c >> d >> e) || f >> extra)
                    return Fail("'cue' needs NAME WAVE GAIN LOOPS RELEASE_MS");
                Bank& bank = banks.back();
                Cue cue;
                uint32_t loops = 0;
                cue.name = a;
                if (!NameError(a).empty())
                    return Fail("cue " + NameError(a));
                for (const Cue& other : bank.cues)
                    if (strcasecmp(other.name.c_str(), a.c_str()) == 0)
                        return Fail("cue '" + a + "' twice in bank " + bank.out);
                // Tested before the lookup below, since operator[] would add an unknown name with
                // index 0. A wave must therefore stand above the cues that use it.
                if (!bank.waveIndex.count(b))
                    return Fail("cue '" + a + "' names an unknown wave '" + b + "'");
                cue.wave = bank.waveIndex[b];
                // Float runs first, so the range is tested on a finite number.
                if (!Float(c, &cue.gain) || cue.gain < 0 || cue.gain > kMaxGain)
                    return Fail("gain '" + c + "' is not a number from 0 to " + std::to_string(int(kMaxGain)));
                if (!Unsigned(d, 255, &loops))
                    return Fail("loop count '" + d + "' is not 0..255 (255 forever)");
                cue.loops = uint16_t(loops);
                if (!Unsigned(e, kMaxReleaseMs, &cue.releaseMs))
                    return Fail("release '" + e + "' is not 0.." + std::to_string(kMaxReleaseMs) + " ms");
                bank.cues.push_back(cue);
            } else {
                return Fail("unknown keyword '" + word + "'");
            }
        }
        // These checks need the complete bank, and m_line now stands at the end of the list, so
        // the messages leave the line out.
        for (const Bank& bank : banks) {
            // Summed in 64 bits so that the total can't wrap before it is compared. Two waves of
            // 1000 and 500 samples give 40 + 2 * 16 + 3000 = 3072 bytes.
            uint64_t bytes = kWaveBankHeader + kWaveRecord * bank.waves.size();
            for (const Wave& w : bank.waves)
                bytes += w.pcm.size() * 2;
            if (bank.waves.empty() || bank.cues.empty())
                return Fail("bank " + bank.out + " needs at least one wave and one cue", false);
            if (bytes > 0xFFFFFFFFu)
                return Fail("bank " + bank.out + " holds more than 4 GiB of samples", false);
            files->push_back({outDir + "/" + bank.out + ".xwb", WriteWaveBank(bank.out + ".xwb", bank.waves)});
            // The sound bank is given the .xwb name too, the same string its wave bank was written
            // with.
            files->push_back({outDir + "/" + bank.out + ".xsb", WriteSoundBank(bank.out + ".xwb", bank.cues)});
        }
        if (files->empty())
            return Fail("nothing to write", false);
        return true;
    }

private:
    static constexpr uint64_t kWaveBankHeader = 40, kWaveRecord = 16;

    // The result is false in each case, so a caller can report and leave in one statement.
    bool Fail(const std::string& why, bool withLine = true)
    {
        if (withLine)
            std::fprintf(stderr, "cuebank: %s line %d: %s\n", m_list.c_str(), m_line, why.c_str());
        else
            std::fprintf(stderr, "cuebank: %s: %s\n", m_list.c_str(), why.c_str());
        return false;
    }

    // A path that starts with '/' is used as it stands; others are taken under the WAV folder.
    // Both kinds of failure are reported here with the list line that named the file.
    bool ReadWave(const std::string& file, Wave* wave)
    {
        const std::string path = file.starts_with('/') ? file : m_wavDir + "/" + file;
        std::vector<uint8_t> bytes;
        std::string error;
        if (!tools::ReadFile(path, &bytes))
            return Fail("cannot read WAV file " + path);
        if (!ReadWav(bytes, wave, &error))
            return Fail(path + ": " + error);
        return true;
    }

    std::string m_list;
    std::string m_wavDir;
    int m_line = 0;
};
}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fprintf(stderr, "usage: cuebank LIST WAVDIR OUTDIR\n");
        return 2;
    }
    std::vector<std::pair<std::string, std::vector<uint8_t>>> files;
    // The output folder only becomes a prefix of the file names here; writing starts after Read
    // has succeeded.
    if (!Reader(argv[1], argv[2]).Read(&files, argv[3]))
        return 1;
    return WriteAllOrNone(files) ? 0 : 1;
}
