#pragma once
// The PC sound platform: the cue-engine module ("XACT"), the Ogg Vorbis module
// ("OGG") and the service threads "MSSnd_PC" and "MSSnd_Vorbis", over the
// platform's OpenAL voices.

#include "PXSnd.h"
#include "PXVorbisDecoder.h"

#include <atomic>
#include <cstdint>

namespace plat {
class CueEngine;
class Cue;
class WaveBank;
class SoundBank;
class SoundVoice;
}  // namespace plat
#include "PXFile.h"

// How the platform reaches a sound card. Device: a real output device when one
// opens (else the loopback device paced by the engine clock). Paced: always
// the loopback device, rendered by "MSSnd_PC" as the engine clock advances.
// Manual: the loopback device, no service threads; the caller renders
// (MSSnd_Render) and steps both service passes.
enum class tMSSndMode { Device, Paced, Manual };
void MSSnd_SetMode(tMSSndMode mode);
void MSSnd_Render(int16_t* out, uint32_t frames);
// One pass of "MSSnd_PC" (cue engine work, stream buffers) and of "MSSnd_Vorbis".
void MSSnd_ServicePass();
void MSSnd_VorbisServicePass();

class tMSSnd_PC final : public tPXSnd_Platform {
public:
    void Shutdown() override;
    void SetGlobalVariable(const char* name, float value) override;
    void PassThrough1(int) override {}
    const char* GetDefinitionFileName() const override { return "PC.PXF"; }
};

constexpr int kMSSndXACTHandles = 256;
constexpr int kMSSndBankSlots = 20;
constexpr int kMSSndVorbisHandles = 50;

class tMSSnd_XACT3Handle;

class tMSSnd_XACT final : public tPXSnd_Module {
public:
    tMSSnd_XACT();
    ~tMSSnd_XACT() override;
    void Update() override {}
    tPXSnd_ModEffect* CreateEffect(tPXSnd_EffectEntry* entry, const char* bankName, int index) override;
    int GetLoadWeight(tPXSnd_EffectEntry* entry) override;
    void AfterPreload() override;

    // The service pass (caller holds the access lock).
    void Service();
    void ShutdownEngine();
    plat::CueEngine* Engine() const { return m_engine; }
    // Live wave and sound banks (for tests of sharing).
    int LiveBankCount() const;

    struct tSlot {
        char* name;
        void* bank;
        tPXFile* file;  // streamed wave banks
        int32_t refs;
    };

private:
    friend class tMSSnd_XACTEffect;
    friend class tMSSnd_XACT3Handle;
    void* Lookup(tSlot* slots, const char* name, bool streaming, bool wave);
    void Drop(tSlot* slots, void* bank, bool wave);

    uint8_t* m_settings = nullptr;
    plat::CueEngine* m_engine = nullptr;
    tMSSnd_XACT3Handle* m_table[kMSSndXACTHandles] = {};
    tSlot m_waveBanks[kMSSndBankSlots] = {};
    tSlot m_soundBanks[kMSSndBankSlots] = {};
    bool m_firstEntry = true;
};

class tMSSnd_XACTEffect final : public tPXSnd_ModEffect {
public:
    tPXSnd_ModHandle* CreateHandle(tPXSnd_IHandle* owner) override;
    void Release() override;

    uint8_t m_precache = 0;
    uint8_t m_streaming = 0;
    plat::WaveBank* m_waveBank = nullptr;
    plat::SoundBank* m_soundBank = nullptr;
    uint16_t m_cueIndex = 0;
    tMSSnd_XACT* m_module = nullptr;
    int32_t m_handles = 0;
};

class tMSSnd_XACT3Handle final : public tPXSnd_ModHandle {
public:
    tMSSnd_XACT3Handle(tMSSnd_XACTEffect* effect, tPXSnd_IHandle* owner, int slot);
    void Play() override;
    void Release() override;
    void Stop(int mode) override;
    void Pause(bool pause) override;
    int GetState() override;
    int SetParameter(uint32_t code, float value) override;
    int BeginParameters() override { return 0; }
    int EndParameters() override { return 0; }
    void SetRelativePosition(const pvector& position, const pvector& velocity) override;
    void ChoosePositioning() override;
    int GetValue() override { return 0; }

    int32_t Amplitude() const { return m_amplitude; }
    float Pitch() const { return m_pitch; }
    bool Is3D() const { return m_3d != 0; }

private:
    friend class tMSSnd_XACT;
    void Refresh();
    pvector m_emitterPosition;
    pvector m_emitterVelocity;
    uint8_t m_waiting = 0;
    int32_t m_amplitude = 1000;
    float m_pitch = 0.0f;
    float m_reverb = 0.0f;
    float m_minDistance = 100.0f;
    float m_maxDistance = 100000.0f;
    uint8_t m_3d = 0;
    std::atomic<int> m_state{0};
    tMSSnd_XACTEffect* m_effect;
    plat::Cue* m_cue = nullptr;
    uint8_t m_interrupted = 0;
    int32_t m_pauseCount = 0;
    int m_slot;
};

class tMSSnd_VorbisHandle;

class tMSSnd_VorbisEffect final : public tPXSnd_ModEffect {
public:
    tPXSnd_ModHandle* CreateHandle(tPXSnd_IHandle* owner) override;
    void Release() override;

    class tMSSnd_Vorbis* m_module = nullptr;
    uint8_t* m_image = nullptr;
    uint32_t m_length = 0;
    char m_name[256] = {};
    uint8_t m_stream = 0;
    uint8_t m_precache = 0;
    int32_t m_users = 0;
    int32_t m_handles = 0;  // handles made from this effect and not yet released
};

class tMSSnd_Vorbis final : public tPXSnd_Module {
public:
    tMSSnd_Vorbis();
    ~tMSSnd_Vorbis() override;
    void Update() override {}
    tPXSnd_ModEffect* CreateEffect(tPXSnd_EffectEntry* entry, const char* bankName, int index) override;
    int GetLoadWeight(tPXSnd_EffectEntry*) override { return -1; }
    bool IsReady() const { return m_ready; }
    // Starts "MSSnd_Vorbis" (not in manual mode).
    void StartThread();
    void StopThread();
    // Handle set-up ("MSSnd_Vorbis") and buffer service ("MSSnd_PC").
    void SetupPass();
    void BufferPass();

private:
    bool m_ready = false;
    tPXThread* m_thread = nullptr;
};

class tMSSnd_VorbisHandle final : public tPXSnd_ModHandle {
public:
    void Play() override;
    void Release() override;
    void Stop(int mode) override;
    void Pause(bool pause) override;
    int GetState() override { return m_state.load(); }
    int SetParameter(uint32_t code, float value) override;
    int BeginParameters() override { return 0; }
    int EndParameters() override { return 0; }
    int GetValue() override { return -1; }

private:
    friend class tMSSnd_Vorbis;
    friend class tMSSnd_VorbisEffect;
    void Reset();
    void Setup();
    void SubmitBuffer();
    void StopVoice();

    int16_t* m_buffers[4] = {};
    tPXVorbisDecoder m_decoder;
    int m_cursor = 0;
    uint8_t m_finished = 0;
    int m_index = -1;
    plat::SoundVoice* m_voice = nullptr;
    uint32_t m_generation = 0;
    float m_volume = 1.0f;
    float m_minDistance = 0.0f;
    float m_maxDistance = 0.0f;
    uint8_t m_inUse = 0;
    std::atomic<int> m_state{0};
    tMSSnd_VorbisEffect* m_effect = nullptr;
    int32_t m_pauseCount = 0;
    uint8_t m_looping = 0;
};

// Process-wide objects of the platform (null when not made).
tMSSnd_PC* MSSnd_GetPlatform();
tMSSnd_XACT* MSSnd_GetXACT();
tMSSnd_Vorbis* MSSnd_GetVorbis();
tPXMutex& MSSnd_XACTLock();
tPXMutex& MSSnd_OggLock();
bool MSSnd_StopRequested();
// Called in "MSSnd_Vorbis" set-up after the file read (tests pause it there).
extern void (*g_MSSndAfterFileRead)();
