#pragma once
// Writers of the sound layer's files (little-endian, see docs/FORMATS.md):
// "EID" effect banks, the platform file "PC.PXF", the cue engine's settings
// ("CGS1"), wave banks ("CWB1") and sound banks ("CSB1"), Ogg Vorbis streams;
// plus the synthesiser of the demo sounds.

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace tools::sound {

struct Var {
    std::string name;
    uint32_t flags = 0;
    uint32_t code = 0;
    float value = 0.0f;
    std::string text;  // flag 0x20
};

// An effect entry (banks) or a platform entry (PC.PXF): name, module key, variables.
struct Entry {
    std::string name;
    uint32_t key = 0;
    std::vector<Var> vars;
};

constexpr uint32_t kKeyCues = 0x58414354;
constexpr uint32_t kKeyOgg = 0x4F474700;
// Up to four characters, first in the high byte, zero-padded ("VOL" -> 0x564F4C00).
uint32_t Code(const std::string& text);

std::vector<uint8_t> WriteBank(const std::vector<Entry>& entries);
std::vector<uint8_t> WritePlatform(const std::vector<Entry>& entries);
// Text form: "effect NAME MODULE" or "module MODULE" lines (MODULE is CUES or
// OGG), each followed by "var NAME FLAGS CODE VALUE" lines (VALUE is a text
// when FLAGS has 0x20). '#' starts a comment line.
bool ParseEntries(const std::string& text, std::vector<Entry>* entries, std::string* error);

std::vector<uint8_t> WriteSettings(const std::vector<std::pair<std::string, float>>& globals);

struct Wave {
    uint16_t channels = 1;
    uint32_t rate = 22050;
    std::vector<int16_t> pcm;  // interleaved
};
std::vector<uint8_t> WriteWaveBank(const std::string& name, const std::vector<Wave>& waves);

struct Cue {
    std::string name;
    uint16_t wave = 0;
    uint16_t loops = 0;  // extra passes; 255 forever
    float gain = 1.0f;
    uint32_t releaseMs = 0;
};
std::vector<uint8_t> WriteSoundBank(const std::string& waveBankName, const std::vector<Cue>& cues);

// Synthesis: "tone" (sine at freq), "sweep" (freq to 4 x freq), "noise",
// "thud" (decaying sine), "chirp" (bird-like warble); amplitude 0..1.
std::vector<int16_t> Synth(const std::string& kind, float freq, uint32_t ms, float amplitude, int channels,
                           uint32_t rate);

// Encodes interleaved PCM at a quality of -0.1..1.0; false when libvorbisenc refuses.
bool EncodeOgg(const std::vector<int16_t>& pcm, int channels, uint32_t rate, float quality,
               std::vector<uint8_t>* out);

}  // namespace tools::sound
