#pragma once
// The cue engine: global settings, wave banks (16-bit PCM, in memory or read
// in packets through a reader), sound banks (named cues over waves) and cues
// that play on source voices. Its three file formats are the engine's own
// ("CGS1", "CWB1", "CSB1"; see docs/FORMATS.md). Every call takes the engine's
// lock, so the service thread's DoWork and the main thread can meet.

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

class SoundVoice;
class CueEngine;

constexpr uint16_t kCueInvalidIndex = 0xFFFF;
constexpr uint32_t kCueNameBytes = 32;

// Cue state flags.
constexpr uint32_t kCuePreparing = 0x02;
constexpr uint32_t kCuePrepared = 0x04;
constexpr uint32_t kCuePlaying = 0x08;
constexpr uint32_t kCueStopping = 0x10;
constexpr uint32_t kCueStopped = 0x20;
constexpr uint32_t kCuePaused = 0x40;

// File records, little-endian, read field by field.
constexpr uint32_t kCueSettingsMagic = 0x31534743;  // bytes "CGS1"
constexpr uint32_t kCueWaveBankMagic = 0x31425743;  // bytes "CWB1"
constexpr uint32_t kCueSoundBankMagic = 0x31425343; // bytes "CSB1"
constexpr uint32_t kCueSettingsHeader = 8, kCueSettingsRecord = 36;
constexpr uint32_t kCueWaveBankHeader = 40, kCueWaveRecord = 16;
constexpr uint32_t kCueSoundBankHeader = 40, kCueSoundRecord = 48;
constexpr uint16_t kCueLoopForever = 255;

// Reads `size` bytes at `offset` of a streamed wave bank's file.
using CueReadFn = bool (*)(void* user, uint64_t offset, void* out, uint32_t size);

class WaveBank {
public:
    struct Wave {
        uint16_t channels;
        uint32_t rate;
        uint32_t frames;
        uint32_t offset;
    };
    const std::string& Name() const { return m_name; }
    uint32_t Count() const { return uint32_t(m_waves.size()); }
    const Wave& Get(uint32_t i) const { return m_waves[i]; }
    // Copies frames of wave w from `first`; false when the data cannot be read.
    bool ReadFrames(uint32_t w, uint32_t first, uint32_t frames, int16_t* out) const;

private:
    friend class CueEngine;
    std::string m_name;
    std::vector<Wave> m_waves;
    std::vector<uint8_t> m_image;  // in memory
    CueReadFn m_read = nullptr;    // streamed
    void* m_user = nullptr;
};

class SoundBank {
public:
    struct Sound {
        char name[kCueNameBytes + 1];
        uint16_t wave;
        uint16_t loops;
        float gain;
        uint32_t releaseMs;
    };
    uint16_t GetCueIndex(const char* name) const;
    uint32_t Count() const { return uint32_t(m_sounds.size()); }

private:
    friend class CueEngine;
    std::string m_waveBankName;
    std::vector<Sound> m_sounds;
};

class Cue {
public:
    uint32_t GetState();
    void Play();
    // Immediate stops at once; otherwise the cue fades over its release.
    void Stop(bool immediate);
    void Pause(bool pause);
    // Cue variables: index 0 is "Amplitude" (gain x 1000).
    uint16_t GetVariableIndex(const char* name) const;
    void SetVariable(uint16_t index, float value);
    float GetVariable(uint16_t index) const;
    // Plays a mono mix placed relative to the listener (left-handed, metres).
    void Apply3D(float x, float y, float z);
    void Destroy();

private:
    friend class CueEngine;
    explicit Cue(CueEngine* engine) : m_engine(engine) {}
    void Fill();
    void ApplyVolume();
    CueEngine* m_engine;
    const WaveBank* m_waves = nullptr;
    SoundBank::Sound m_sound{};
    uint32_t m_state = kCuePrepared;
    float m_amplitude = 1000.0f;
    bool m_positioned = false;
    float m_pos[3] = {0, 0, 0};
    SoundVoice* m_voice = nullptr;
    uint32_t m_cursor = 0;        // next frame of the wave
    uint32_t m_passes = 0;        // passes of the wave begun
    uint32_t m_releaseLeft = 0;   // frames left of the release fade
    uint32_t m_releaseTotal = 0;
    bool m_allQueued = false;
};

class CueEngine {
public:
    CueEngine() = default;
    ~CueEngine();
    // Reads the settings image; false for a damaged one.
    bool Initialize(const uint8_t* settings, uint32_t size);
    void Shutdown();
    uint16_t GetGlobalVariableIndex(const char* name) const;
    bool SetGlobalVariable(uint16_t index, float value);
    float GetGlobalVariable(uint16_t index) const;

    // Null (with a message on stderr) for a damaged file.
    WaveBank* CreateInMemoryWaveBank(const char* name, const uint8_t* image, uint32_t size);
    WaveBank* CreateStreamingWaveBank(const char* name, CueReadFn read, void* user, uint64_t fileSize);
    void DestroyWaveBank(WaveBank* bank);
    SoundBank* CreateSoundBank(const uint8_t* image, uint32_t size);
    void DestroySoundBank(SoundBank* bank);
    // A cue of the sound bank, null when the index or its wave is unknown.
    Cue* Prepare(SoundBank* bank, uint16_t index);
    // Keeps every playing cue's voice fed and notes the cues that ended.
    void DoWork();

private:
    friend class Cue;
    struct Global {
        std::string name;
        float value;
    };
    bool m_initialised = false;
    std::vector<Global> m_globals;
    std::vector<std::unique_ptr<WaveBank>> m_waveBanks;
    std::vector<std::unique_ptr<SoundBank>> m_soundBanks;
    std::vector<Cue*> m_cues;
    mutable std::recursive_mutex m_lock;
};

}  // namespace plat
