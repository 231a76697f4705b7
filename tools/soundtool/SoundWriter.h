#pragma once
// The one writer of the sound layer's files (little-endian, see
// docs/FORMATS.md), shared by sndbank, cuebank, soundtool and the tests:
// "EID" effect banks and the platform file "PC.PXF" with their text form, the
// cue engine's settings ("CGS1"), wave banks ("CWB1") and sound banks
// ("CSB1"), 16-bit PCM WAV files, Ogg Vorbis streams; plus the synthesiser of
// the demo sounds.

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
// A variable table holds at most this many variables.
constexpr size_t kMaxVars = 31;
// Variable flags a file may carry: read-only, sent to the back end, text.
constexpr uint32_t kVarFlags = 0x04 | 0x10 | 0x20;

// Text form: "effect NAME MODULE" (a bank) or "module MODULE" (the platform
// file) lines, MODULE being CUES or OGG, each followed by "var NAME FLAGS CODE
// VALUE" lines (CODE up to four characters or '-'; VALUE a number, or a text
// when FLAGS has 0x20). '#' starts a comment line. Anything else, a bad
// number, an unknown flag, more than 31 variables or a mix of effects and
// modules is an error naming the line. `platform` tells which one it was.
bool ParseEntries(const std::string& text, std::vector<Entry>* entries, bool* platform, std::string* error);

std::vector<uint8_t> WriteSettings(const std::vector<std::pair<std::string, float>>& globals);

// Names in the cue engine's files fill 32 bytes with their terminating zero.
constexpr size_t kNameChars = 31;
// Rates a wave bank may hold.
constexpr uint32_t kMinRate = 1000, kMaxRate = 192000;

struct Wave {
    uint16_t channels = 1;
    uint32_t rate = 22050;
    std::vector<int16_t> pcm;  // interleaved
};
// A RIFF/WAVE file of 16-bit PCM ("fmt " format 1).
std::vector<uint8_t> WriteWav(const Wave& wave);
// Reads a RIFF/WAVE file chunk by chunk: 16-bit PCM (format 1), 1 or 2
// channels at 1000..192000 Hz, at least one frame. Anything else, or a chunk
// that runs past the end, is false with the reason in `error`.
bool ReadWav(const std::vector<uint8_t>& bytes, Wave* wave, std::string* error);

std::vector<uint8_t> WriteWaveBank(const std::string& name, const std::vector<Wave>& waves);

// Gains and release fades a sound bank may hold.
constexpr float kMaxGain = 16.0f;
constexpr uint32_t kMaxReleaseMs = 60000;

struct Cue {
    std::string name;
    uint16_t wave = 0;
    uint16_t loops = 0;  // extra passes; 255 forever
    float gain = 1.0f;
    uint32_t releaseMs = 0;
};
std::vector<uint8_t> WriteSoundBank(const std::string& waveBankName, const std::vector<Cue>& cues);

// Writes every file or none: on a failure the files already written are
// removed again (false, with the message on stderr).
bool WriteAllOrNone(const std::vector<std::pair<std::string, std::vector<uint8_t>>>& files);

// Synthesis: "tone" (sine at freq), "sweep" (freq to 4 x freq), "noise",
// "thud" (decaying sine), "chirp" (bird-like warble), "claps" (freq bursts of
// noise a second), "cheer" (noise swelling and dying away), "groan" (freq
// falling an octave, fading); amplitude 0..1.
std::vector<int16_t> Synth(const std::string& kind, float freq, uint32_t ms, float amplitude, int channels,
                           uint32_t rate);

// Encodes interleaved PCM at a quality of -0.1..1.0; false when libvorbisenc refuses.
bool EncodeOgg(const std::vector<int16_t>& pcm, int channels, uint32_t rate, float quality,
               std::vector<uint8_t>* out);

}  // namespace tools::sound
