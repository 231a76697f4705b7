#pragma once
// The engine's sound layer. Game code loads "EID" banks of named effects, asks
// for handles by name, sets their variables, positions them and calls Update
// once a frame. Each effect belongs to a back-end module (the cue engine or
// Ogg Vorbis streams) that makes the real sound objects; the platform object
// makes the modules and runs their service thread.

#include "PXThread.h"
#include "pmatrix.h"
#include "pvector.h"

#include <cstdint>
#include <vector>

constexpr uint32_t PXSnd_Code(const char (&s)[5])
{
    return (uint32_t(uint8_t(s[0])) << 24) | (uint32_t(uint8_t(s[1])) << 16) | (uint32_t(uint8_t(s[2])) << 8) |
           uint32_t(uint8_t(s[3]));
}

constexpr int kPXSndHandles = 256;
constexpr int kPXSndChannels = 16;
constexpr int kPXSndListeners = 4;
constexpr int kPXSndValues = 31;
constexpr uint32_t kPXSndBankMagic = 0x45494400;  // bytes 00 44 49 45

// Bank file layout (little-endian, offsets from the start of the file).
constexpr uint32_t kPXSndBankHeaderSize = 20;
constexpr uint32_t kPXSndEntrySize = 20;
constexpr uint32_t kPXSndVarTableHeaderSize = 16;
constexpr uint32_t kPXSndVarDefSize = 16;
constexpr uint32_t kPXSndPlatformHeaderSize = 16;
constexpr uint32_t kPXSndPlatformEntrySize = 16;

// Variable definition flags.
constexpr uint32_t kPXSndVarReadOnly = 0x04;
constexpr uint32_t kPXSndVarParameter = 0x10;
constexpr uint32_t kPXSndVarText = 0x20;
constexpr uint32_t kPXSndVarOverride = 0x100;

// Handle flags.
constexpr uint8_t kPXSndChanged = 0x01;
constexpr uint8_t kPXSndMoved = 0x02;
constexpr uint8_t kPXSndLooping = 0x04;
constexpr uint8_t kPXSndPositioned = 0x08;
constexpr uint8_t kPXSndDistanceModel = 0x10;

// Handle states.
enum : int {
    kPXSndWaiting = 0,
    kPXSndBuffering = 1,
    kPXSndReady = 2,
    kPXSndSpooling = 3,
    kPXSndPlaying = 4,
    kPXSndFinished = 5,
    kPXSndInterrupted = 6,
};

class tPXSnd;
class tPXSndI;
class tPXSnd_IHandle;
class tPXSnd_Block;
class tPXSnd_Module;
class tPXSnd_ModEffect;
class tPXSnd_ModHandle;

// A variable definition as read from a bank or the platform file.
struct tPXSnd_VariableDef {
    const char* name;
    uint32_t flags;
    uint32_t code;
    float value;       // default (the weights of "WEIGHTING" change it in place)
    const char* text;  // flag 0x20
};

struct tPXSnd_VariableTable {
    std::vector<tPXSnd_VariableDef> defs;
    int NonOverrideCount() const;
};

struct tPXSnd_PlatformEntry {
    uint32_t key;
    tPXSnd_Module* module;
    tPXSnd_VariableTable table;
    int index;  // position in the platform file
};

struct tPXSnd_EffectEntry {
    tPXSnd_ModEffect* effect;
    const char* name;  // null without a platform entry
    tPXSnd_PlatformEntry* platform;
    tPXSnd_VariableTable table;
    tPXSnd_IHandle* single;
    tPXSnd_Block* bank;
};

// Finds a variable definition by name (entry table, then module table).
const tPXSnd_VariableDef* PXSnd_FindVariable(const tPXSnd_EffectEntry* entry, const char* name);
// Text of a 0x20 variable, null when missing; value of others (fallback when missing).
const char* PXSnd_GetText(const tPXSnd_EffectEntry* entry, const char* name);
float PXSnd_GetValue(const tPXSnd_EffectEntry* entry, const char* name, float fallback);

// --- back-end interfaces ----------------------------------------------------

class tPXSnd_Platform {
public:
    virtual ~tPXSnd_Platform() = default;
    virtual void Shutdown() = 0;
    virtual int GetPositionalMode(int requested) { return requested; }
    virtual void PassThrough2(int, int) {}
    virtual void Operation4() {}
    virtual void Operation5() {}
    virtual void SetGlobalVariable(const char*, float) {}
    virtual void PassThrough1(int) = 0;
    virtual const char* GetDefinitionFileName() const = 0;
};

class tPXSnd_Module {
public:
    explicit tPXSnd_Module(uint32_t key) : m_key(key) {}
    virtual ~tPXSnd_Module() = default;
    virtual void Operation1(int, int) {}
    virtual void Update() = 0;
    virtual tPXSnd_ModEffect* CreateEffect(tPXSnd_EffectEntry* entry, const char* bankName, int index) = 0;
    virtual int GetLoadWeight(tPXSnd_EffectEntry*) { return 1; }
    virtual void AfterPreload() {}
    virtual void BanksChanged() {}

    uint32_t m_key;
    tPXSnd_Module* m_next = nullptr;
};

class tPXSnd_ModEffect {
public:
    virtual tPXSnd_ModHandle* CreateHandle(tPXSnd_IHandle* owner) = 0;
    virtual bool IsReady() { return true; }
    virtual void Release() = 0;
    virtual ~tPXSnd_ModEffect() = default;
};

class tPXSnd_ModHandle {
public:
    virtual void Play() = 0;
    virtual void Release() = 0;
    virtual void Stop(int mode) = 0;
    virtual void Pause(bool pause) = 0;
    virtual int GetState() = 0;
    virtual int SetParameter(uint32_t code, float value) = 0;
    virtual int BeginParameters() = 0;
    virtual int EndParameters() = 0;
    virtual void SetPan(float) {}
    virtual void SetRelativePosition(const pvector&, const pvector&) {}
    virtual void ChoosePositioning() {}
    virtual int GetValue() = 0;
    virtual ~tPXSnd_ModHandle() = default;

    uint8_t m_paused = 0;
    tPXSnd_IHandle* m_owner = nullptr;
};

// --- handles ----------------------------------------------------------------

class tPXSnd_Handle {
public:
    virtual bool GetVariable(const char* name, float* value) = 0;
    virtual int SetVariable(const char* name, float value) = 0;
    virtual void Pause(bool pause) = 0;
    virtual void Stop(int mode) = 0;
    virtual void Start() = 0;
    virtual void Release() = 0;
    virtual int GetState() = 0;
    virtual void SetOwnerData(void* data) = 0;
    virtual void SetPosition(const pvector& position) = 0;
    virtual void SetVelocity(const pvector& velocity) = 0;
    virtual void Follow(tPXSnd_Handle* other) = 0;
    virtual const char* GetStateName() = 0;
    virtual bool IsLooping() { return false; }
    virtual uint32_t GetStartTime() { return m_startTime; }
    virtual bool IsValid() = 0;
    virtual bool SetVariableOverTime(const char* name, float value, uint32_t ms, int reserved = 0) = 0;
    virtual void ClearSchedule() = 0;
    virtual int GetBackEndValue() = 0;
    virtual ~tPXSnd_Handle() = default;

protected:
    uint32_t m_startTime = 0;
};

struct tPXSnd_Ramp;
struct tPXSnd_Command;

class tPXSnd_IHandle final : public tPXSnd_Handle {
public:
    bool GetVariable(const char* name, float* value) override;
    int SetVariable(const char* name, float value) override;
    void Pause(bool pause) override;
    void Stop(int mode) override;
    void Start() override;
    void Release() override;
    int GetState() override;
    void SetOwnerData(void* data) override;
    void SetPosition(const pvector& position) override;
    void SetVelocity(const pvector& velocity) override;
    void Follow(tPXSnd_Handle* other) override;
    const char* GetStateName() override;
    bool IsLooping() override;
    uint32_t GetStartTime() override;
    bool IsValid() override;
    bool SetVariableOverTime(const char* name, float value, uint32_t ms, int reserved = 0) override;
    void ClearSchedule() override;
    int GetBackEndValue() override;
    ~tPXSnd_IHandle() override;

    // Read by the back ends (under the system's lock).
    uint8_t Flags() const { return m_flags; }
    void SetFlags(uint8_t set, uint8_t clear) { m_flags = uint8_t((m_flags | set) & ~clear); }
    tPXSnd_IHandle* Follower() const { return m_followedBy; }
    const tPXSnd_EffectEntry* Entry() const { return m_entry; }
    tPXSnd_ModHandle* BackEnd() const { return m_backEnd; }
    tPXSndI* System() const { return m_system; }
    float Value(int i) const { return m_current[i]; }
    void UpdatePosition(int listener);

private:
    friend class tPXSndI;
    bool Bind(tPXSnd_EffectEntry* entry, float volume, uint32_t flags);
    int FindValueIndex(const char* name, const tPXSnd_VariableDef** def) const;
    void PushValues();
    float ComputeVolume(const float* values) const;
    bool ProcessSchedule(uint32_t now);

    tPXSndI* m_system = nullptr;
    tPXSnd_Ramp* m_ramps = nullptr;
    tPXSnd_Command* m_commands = nullptr;
    void* m_ownerData = nullptr;
    float m_lastVolume = -1.0f;
    float m_distanceFactor = 1.0f;
    pvector m_position;
    pvector m_velocity;
    tPXSnd_ModHandle* m_backEnd = nullptr;
    tPXSnd_EffectEntry* m_entry = nullptr;
    int32_t m_pan = 128;
    tPXSnd_IHandle* m_followedBy = nullptr;
    tPXSnd_IHandle* m_follows = nullptr;
    float m_applied[kPXSndValues] = {};
    float m_current[kPXSndValues] = {};
    uint8_t m_flags = 0;
};

// --- banks ------------------------------------------------------------------

class tPXSnd_EffectIterator {
public:
    explicit tPXSnd_EffectIterator(const tPXSnd_Block* bank) : m_bank(bank) {}
    virtual const char* GetName();
    virtual bool Next();
    virtual ~tPXSnd_EffectIterator() = default;

private:
    const tPXSnd_Block* m_bank;
    uint32_t m_index = 0;
};

class tPXSnd_Block {
public:
    virtual ~tPXSnd_Block();
    virtual tPXSnd_EffectIterator* CreateIterator();
    virtual const char* GetEffectName(int index);
    virtual int GetEffectCount();
    virtual tPXSnd_Block* GetNext();

    std::vector<tPXSnd_EffectEntry>& Entries() { return m_entries; }

private:
    friend class tPXSndI;
    friend class tPXSnd_EffectIterator;
    tPXSndI* m_owner = nullptr;
    tPXSnd_Block* m_next = nullptr;
    uint8_t m_hidden = 0;  // out of every lookup by name until shown
    uint8_t* m_image = nullptr;
    uint32_t m_size = 0;
    std::vector<tPXSnd_EffectEntry> m_entries;
};

struct tPXSnd_Listener {
    msmatrix transform;
    msmatrix inverse;
    pvector velocity;
    int32_t active;
};

// --- the sound system -------------------------------------------------------

class tPXSnd {
public:
    virtual ~tPXSnd() = default;
    virtual void RefreshPositionalMode() = 0;
    virtual int GetPositionalMode() = 0;
    virtual float GetChannelVolume(int channel) = 0;
    virtual int SetChannelVolumeNow(int channel, float volume) = 0;
    virtual int SetChannelTarget(int channel, float volume) = 0;
    virtual int SetChannelVolume(int channel, float volume) = 0;
    virtual tPXSnd_Handle* CreateHandle(const char* name, float volume, uint32_t flags) = 0;
    virtual tPXSnd_Handle* CreateSingleHandle(const char* name, float volume, uint32_t flags) = 0;
    virtual tPXSnd_Handle* StopEffect(const char* name, int mode) = 0;
    virtual void PauseAll(const char* name, bool pause) = 0;
    virtual void StopAll(const char* name, int mode) = 0;
    virtual tPXSnd_Block* LoadBank(const char* name) = 0;
    // A bank whose effects no name finds until ShowBank: one loaded on
    // another thread becomes playable on the frame the main thread takes it.
    virtual tPXSnd_Block* LoadHiddenBank(const char* name) = 0;
    virtual void ShowBank(tPXSnd_Block* bank) = 0;
    virtual tPXSnd_Block* GetFirstBank() = 0;
    virtual void Update() = 0;
    virtual void SetListener(int index, const msmatrix* transform) = 0;
    virtual void SetListenerVelocity(int index, const pvector* velocity) = 0;
    virtual void ReleaseSingleHandles() = 0;
    virtual const char* GetHandleEffectName(tPXSnd_Handle* handle) = 0;
    virtual void PlatformPassThrough1(int value) = 0;
    virtual tPXSnd_Handle* RestartHandle(tPXSnd_Handle* handle, uint32_t flags) = 0;
    virtual void PlatformPassThrough2(int a, int b) = 0;
    virtual void SetGlobalVariable(const char* name, float value) = 0;
    virtual int ShowDebugMenu(int32_t value) = 0;
    virtual int GetEffectCount() = 0;
    virtual tPXSnd_EffectEntry* GetEffect(int index) = 0;
    virtual tPXSnd_EffectEntry* FindEffect(const char* name) = 0;
};

class tPXSndNull final : public tPXSnd {
public:
    tPXSndNull();
    ~tPXSndNull() override;
    void RefreshPositionalMode() override {}
    int GetPositionalMode() override { return 0; }
    float GetChannelVolume(int) override { return 0.0f; }
    int SetChannelVolumeNow(int, float) override { return 0; }
    int SetChannelTarget(int, float) override { return 0; }
    int SetChannelVolume(int, float) override { return 0; }
    tPXSnd_Handle* CreateHandle(const char*, float, uint32_t) override { return nullptr; }
    tPXSnd_Handle* CreateSingleHandle(const char*, float, uint32_t) override { return nullptr; }
    tPXSnd_Handle* StopEffect(const char*, int) override { return nullptr; }
    void PauseAll(const char*, bool) override {}
    void StopAll(const char*, int) override {}
    tPXSnd_Block* LoadBank(const char*) override { return nullptr; }
    tPXSnd_Block* LoadHiddenBank(const char*) override { return nullptr; }
    void ShowBank(tPXSnd_Block*) override {}
    tPXSnd_Block* GetFirstBank() override { return nullptr; }
    void Update() override {}
    void SetListener(int, const msmatrix*) override {}
    void SetListenerVelocity(int, const pvector*) override {}
    void ReleaseSingleHandles() override {}
    const char* GetHandleEffectName(tPXSnd_Handle*) override { return nullptr; }
    void PlatformPassThrough1(int) override {}
    tPXSnd_Handle* RestartHandle(tPXSnd_Handle*, uint32_t) override { return nullptr; }
    void PlatformPassThrough2(int, int) override {}
    void SetGlobalVariable(const char*, float) override {}
    int ShowDebugMenu(int32_t) override { return 2; }
    int GetEffectCount() override { return 0; }
    tPXSnd_EffectEntry* GetEffect(int) override { return nullptr; }
    tPXSnd_EffectEntry* FindEffect(const char*) override { return nullptr; }

private:
    tPXSnd_IHandle* m_handles = nullptr;
};

class tPXSndI final : public tPXSnd {
public:
    tPXSndI();
    ~tPXSndI() override;
    bool HasPlatform() const { return m_platform != nullptr; }

    void RefreshPositionalMode() override;
    int GetPositionalMode() override;
    float GetChannelVolume(int channel) override;
    int SetChannelVolumeNow(int channel, float volume) override;
    int SetChannelTarget(int channel, float volume) override;
    int SetChannelVolume(int channel, float volume) override;
    tPXSnd_Handle* CreateHandle(const char* name, float volume, uint32_t flags) override;
    tPXSnd_Handle* CreateSingleHandle(const char* name, float volume, uint32_t flags) override;
    tPXSnd_Handle* StopEffect(const char* name, int mode) override;
    void PauseAll(const char* name, bool pause) override;
    void StopAll(const char* name, int mode) override;
    tPXSnd_Block* LoadBank(const char* name) override;
    tPXSnd_Block* LoadHiddenBank(const char* name) override;
    void ShowBank(tPXSnd_Block* bank) override;
    tPXSnd_Block* GetFirstBank() override;
    void Update() override;
    void SetListener(int index, const msmatrix* transform) override;
    void SetListenerVelocity(int index, const pvector* velocity) override;
    void ReleaseSingleHandles() override;
    const char* GetHandleEffectName(tPXSnd_Handle* handle) override;
    void PlatformPassThrough1(int value) override;
    tPXSnd_Handle* RestartHandle(tPXSnd_Handle* handle, uint32_t flags) override;
    void PlatformPassThrough2(int a, int b) override;
    void SetGlobalVariable(const char* name, float value) override;
    int ShowDebugMenu(int32_t value) override;
    int GetEffectCount() override;
    tPXSnd_EffectEntry* GetEffect(int index) override;
    tPXSnd_EffectEntry* FindEffect(const char* name) override;

    // Modules register themselves (a key already present is not added).
    void RegisterModule(tPXSnd_Module* module);
    tPXSnd_Module* GetModules() const { return m_modules; }
    // Guards banks, weights, handles and channels: bank loading also runs on
    // the loader thread, and the back ends' threads start followers.
    tPXMutex& Lock() { return m_lock; }
    int32_t GetProgress(int which) const { return m_progress[which]; }

private:
    friend class tPXSnd_IHandle;
    friend class tPXSnd_Block;
    void LoadPlatformFile();
    tPXSnd_Block* LoadBank(const char* name, bool hidden);
    void ForgetBank(tPXSnd_Block* bank);
    tPXSnd_IHandle* TakeFreeHandle();

    tPXMutex m_lock{"PXSndLock"};
    int32_t m_progress[3] = {};
    std::vector<tPXSnd_PlatformEntry> m_platformEntries;
    uint8_t* m_platformImage = nullptr;
    tPXSnd_Module* m_modules = nullptr;
    tPXSnd_Block* m_banks = nullptr;
    int m_cursor = kPXSndHandles - 1;
    tPXSnd_IHandle m_handles[kPXSndHandles];
    float m_targets[kPXSndChannels] = {};
    tPXSnd_Platform* m_platform = nullptr;
    int32_t m_positionalMode = 0;
};

// The platform of this machine, made once for the sound system (it registers
// its modules there). Null when no sound output can be had.
tPXSnd_Platform* PXSnd_CreatePlatform(tPXSndI* system);
// Whether the screen runs on a device without a window: the platform then
// paces its output itself unless a mode was set. The screen installs it when
// it opens; until then (or with null) there is no such device.
void PXSnd_SetHeadlessQuery(bool (*headless)());

// The page ShowDebugMenu runs (the developer menu installs it; null: none,
// and ShowDebugMenu answers 2).
void PXSnd_SetDebugMenu(int (*page)(tPXSnd* snd));

// The object, made on first use.
tPXSnd* PXSnd_GetInstance();
// Whether the object has been made (callers that only play cues need not
// open the sound device themselves).
bool PXSnd_Exists();
// Clears the process-wide pointer, then deletes the object (null is fine).
void PXSnd_Delete(tPXSnd* sound);
// Current channel volumes (process-wide) and the listeners.
float PXSnd_GetCurrentChannelVolume(int channel);
const tPXSnd_Listener* PXSnd_GetListener(int index);
