/*
 * Plays sounds through a plat::CueEngine on behalf of PXSnd.cpp. The module starts the engine from
 * a settings image when the first effect is made, and keeps wave and sound banks in two slot
 * tables, shared by name and counted by reference. An effect pairs a wave bank and a sound bank
 * with a cue index; a handle owns one cue prepared from them. While a bank file loads,
 * GetLoadWeight must run first, then AfterPreload, then CreateEffect. Calls nest under
 * MSSnd_XACTLock (Play calls SetRelativePosition), so that lock must admit its own thread again.
 */
#include "PXLib/Src/PXSnd/PC/MSSnd.h"

#include "PXDebug.h"
#include "PXFile.h"
#include "VRMem.h"
#include "Platform/Sound/PlatCueEngine.h"

#include <algorithm>
#include <cstring>
#include <strings.h>

namespace {
constexpr uint32_t kCodeFreq = PXSnd_Code("FREQ");
constexpr uint32_t kCodeMaxD = PXSnd_Code("MAXD");
constexpr uint32_t kCodeMinD = PXSnd_Code("MIND");
constexpr uint32_t kCodeVol = 0x564F4C00;  // "VOL" and a zero byte

// A data name with its default extension, refused when it leaves the data folder.
bool DataName(const char* name, const char* extension, char* out, size_t size)
{
    if (!name)
        return false;
    PXFile_DefaultExtension(name, extension, out, size);
    if (!PXFile_IsConfinedName(out)) {
        PXDebug_Printf("MSSnd: '%s' leaves the data folder\n", name);
        return false;
    }
    return true;
}

bool StreamRead(void* user, uint64_t offset, void* out, uint32_t size)
{
    auto* file = static_cast<tPXFile*>(user);
    // Works from the file's own position: a request for offset 4096 with the file at 6144 skips by
    // -2048. A short read counts as a failure.
    const int64_t move = int64_t(offset) - int64_t(PXFile_GetPosition(file));
    if (move != 0 && !PXFile_Skip(file, move))
        return false;
    return PXFile_Read(file, out, size) == size;
}
}  // namespace

tMSSnd_XACT::tMSSnd_XACT() : tPXSnd_Module(0x58414354) {}

tMSSnd_XACT::~tMSSnd_XACT()
{
    ShutdownEngine();
}

// The engine goes first, because streamed wave banks read through the slot files and the engine
// was started from m_settings. The cleared slots also mean that an effect released afterwards
// finds no match in Drop, which then does not touch the null m_engine.
void tMSSnd_XACT::ShutdownEngine()
{
    tPXMutexLock lock(MSSnd_XACTLock());
    if (m_engine) {
        m_engine->Shutdown();
        delete m_engine;
        m_engine = nullptr;
    }
    for (tSlot* slots : {m_waveBanks, m_soundBanks})
        for (int i = 0; i < kMSSndBankSlots; ++i) {
            delete[] slots[i].name;
            if (slots[i].file)
                PXFile_Close(slots[i].file);
            slots[i] = {};
        }
    PXFile_Free(m_settings);
    m_settings = nullptr;
}

int tMSSnd_XACT::LiveBankCount() const
{
    tPXMutexLock lock(MSSnd_XACTLock());
    int n = 0;
    for (const tSlot* slots : {m_waveBanks, m_soundBanks})
        for (int i = 0; i < kMSSndBankSlots; ++i)
            n += slots[i].bank ? 1 : 0;
    return n;
}

// A slot is free (no name), counted (a name without a bank) or loaded (a name with a bank). With
// m_engine null the call just counts: it enters the name and returns the bank or the marker 1,
// which must not be dereferenced. With an engine it returns a bank with one more reference,
// loading it if the name is new, or null when the table is full or the bank cannot be made.
void* tMSSnd_XACT::Lookup(tSlot* slots, const char* name, bool streaming, bool wave)
{
    for (int i = 0; i < kMSSndBankSlots; ++i)
        if (slots[i].name && strcasecmp(slots[i].name, name) == 0) {
            // A name left over from counting would reach CreateEffect as the marker 1, so
            // AfterPreload has to clear such names before effects are made.
            if (!m_engine || !slots[i].bank)
                return slots[i].bank ? slots[i].bank : reinterpret_cast<void*>(1);
            ++slots[i].refs;
            return slots[i].bank;
        }
    int free = -1;
    for (int i = kMSSndBankSlots - 1; i >= 0 && free < 0; --i)
        if (!slots[i].name)
            free = i;
    if (free < 0)
        return nullptr;
    tSlot& slot = slots[free];
    slot.name = new char[std::strlen(name) + 1];
    std::strcpy(slot.name, name);
    if (!m_engine)
        return reinterpret_cast<void*>(1);
    void* bank = nullptr;
    // The streaming flag matters just for the first use of a name; a loaded bank is reused in
    // whatever form it has. A streamed bank keeps its file open in the slot until Drop or
    // ShutdownEngine closes it.
    if (wave && streaming) {
        slot.file = PXFile_Open(name);
        if (slot.file)
            bank = m_engine->CreateStreamingWaveBank(name, &StreamRead, slot.file, PXFile_GetLength(slot.file));
    } else {
        void* image = nullptr;
        const uint64_t size = PXFile_Load(name, VRMEM_TYPE_NORMAL, &image, 0);
        // An empty image or one of 2 GiB and more leaves bank null, so the failure path below
        // clears the slot.
        if (size > 0 && size < 0x80000000u)
            bank = wave ? static_cast<void*>(m_engine->CreateInMemoryWaveBank(name, static_cast<uint8_t*>(image),
                                                                             uint32_t(size)))
                        : static_cast<void*>(m_engine->CreateSoundBank(static_cast<uint8_t*>(image), uint32_t(size)));
        PXFile_Free(image);
    }
    if (!bank) {
        PXDebug_Printf("MSSnd: bank '%s' cannot be made\n", name);
        if (slot.file)
            PXFile_Close(slot.file);
        delete[] slot.name;
        slot = {};
        return nullptr;
    }
    slot.bank = bank;
    slot.refs = 1;
    return bank;
}

void tMSSnd_XACT::Drop(tSlot* slots, void* bank, bool wave)
{
    for (int i = 0; i < kMSSndBankSlots; ++i) {
        tSlot& slot = slots[i];
        // The tests run left to right, so refs falls for the matching slot alone: from 2 to 1 the
        // bank stays, from 1 to 0 it is destroyed. The bank goes before its file, which a streamed
        // bank reads through.
        if (slot.bank != bank || !bank || --slot.refs > 0)
            continue;
        if (wave)
            m_engine->DestroyWaveBank(static_cast<plat::WaveBank*>(bank));
        else
            m_engine->DestroySoundBank(static_cast<plat::SoundBank*>(bank));
        if (slot.file)
            PXFile_Close(slot.file);
        delete[] slot.name;
        slot = {};
        return;
    }
}

// On success the effect holds one reference to each of its two banks, and its Release gives them
// back. A failure after the wave bank lookup returns what was taken so far, so a refused effect
// leaves the counts as they were.
tPXSnd_ModEffect* tMSSnd_XACT::CreateEffect(tPXSnd_EffectEntry* entry, const char* /*bankName*/, int /*index*/)
{
    tPXMutexLock lock(MSSnd_XACTLock());
    char name[kPXFileMaxPath];
    if (!m_settings) {
        if (!DataName(PXSnd_GetText(entry, "XGSPATH"), "XGS", name, sizeof name))
            return nullptr;
        void* image = nullptr;
        const uint64_t size = PXFile_Load(name, VRMEM_TYPE_NORMAL, &image, 0);
        auto* engine = new plat::CueEngine;
        // The size tests come first, so Initialize does not see an empty or oversized image.
        // m_settings and m_engine are set together once the engine is accepted; after a failed
        // start the next effect tries again.
        if (size == 0 || size >= 0x80000000u || !engine->Initialize(static_cast<uint8_t*>(image), uint32_t(size)) ||
            engine->GetGlobalVariableIndex("SpeedOfSound") == plat::kCueInvalidIndex) {
            PXDebug_Printf("MSSnd: settings '%s' cannot start the cue engine\n", name);
            PXFile_Free(image);
            delete engine;
            return nullptr;
        }
        m_settings = static_cast<uint8_t*>(image);
        m_engine = engine;
    }
    const bool streaming = PXSnd_GetValue(entry, "STREAMING", 0.0f) != 0.0f;
    if (!DataName(PXSnd_GetText(entry, "WAVEBANK"), "XWB", name, sizeof name))
        return nullptr;
    auto* waves = static_cast<plat::WaveBank*>(Lookup(m_waveBanks, name, streaming, true));
    if (!waves)
        return nullptr;
    plat::SoundBank* sounds = nullptr;
    if (DataName(PXSnd_GetText(entry, "SOUNDBANK"), "XSB", name, sizeof name))
        sounds = static_cast<plat::SoundBank*>(Lookup(m_soundBanks, name, false, false));
    if (!sounds) {
        Drop(m_waveBanks, waves, true);
        return nullptr;
    }
    const uint16_t cue = sounds->GetCueIndex(entry->name);
    if (cue == plat::kCueInvalidIndex) {
        PXDebug_Printf("MSSnd: no cue '%s' in its sound bank\n", entry->name);
        Drop(m_waveBanks, waves, true);
        Drop(m_soundBanks, sounds, false);
        return nullptr;
    }
    auto* effect = new tMSSnd_XACTEffect;
    effect->m_precache = PXSnd_GetValue(entry, "PRECACHE", 0.0f) >= 1.0f;
    effect->m_streaming = streaming;
    effect->m_waveBank = waves;
    effect->m_soundBank = sounds;
    effect->m_cueIndex = cue;
    effect->m_module = this;
    return effect;
}

// Adds 1 for settings not yet loaded, counted once until AfterPreload, and 1 for each bank name
// that has or gets a slot. Before the engine exists, a first entry with both banks weighs 3 and
// the next one 2, even if it shares those banks.
int tMSSnd_XACT::GetLoadWeight(tPXSnd_EffectEntry* entry)
{
    if (!entry)
        return 0;
    tPXMutexLock lock(MSSnd_XACTLock());
    int weight = 0;
    if (m_firstEntry && !m_settings)
        weight = 1;
    m_firstEntry = false;
    // Counting only: a bank already loaded gains no reference here (the
    // effect takes its own when it is made).
    char name[kPXFileMaxPath];
    // Lookup counts instead of loading while m_engine is null. The lock hides this from other lock
    // holders, and the pointer has to be put back before returning.
    plat::CueEngine* engine = m_engine;
    m_engine = nullptr;
    if (DataName(PXSnd_GetText(entry, "WAVEBANK"), "XWB", name, sizeof name) && Lookup(m_waveBanks, name, false, true))
        ++weight;
    if (DataName(PXSnd_GetText(entry, "SOUNDBANK"), "XSB", name, sizeof name) &&
        Lookup(m_soundBanks, name, false, false))
        ++weight;
    m_engine = engine;
    return weight;
}

// Clears the names that counting left without a bank and keeps the loaded ones. A repeated call
// finds nothing more to clear, so LoadBank can run it once per entry.
void tMSSnd_XACT::AfterPreload()
{
    tPXMutexLock lock(MSSnd_XACTLock());
    for (tSlot* slots : {m_waveBanks, m_soundBanks})
        for (int i = 0; i < kMSSndBankSlots; ++i)
            if (slots[i].name && !slots[i].bank) {
                delete[] slots[i].name;
                slots[i] = {};
            }
    m_firstEntry = true;
}

// Takes no lock itself although m_table and the cues are shared, so it relies on its caller to
// hold MSSnd_XACTLock.
void tMSSnd_XACT::Service()
{
    if (!m_engine)
        return;
    m_engine->DoWork();
    for (tMSSnd_XACT3Handle* h : m_table) {
        if (!h)
            continue;
        h->Refresh();
        // Prepare is tried again on each pass until it gives a cue. Refresh has already run, so
        // the stored state catches up with the next Refresh.
        if (h->m_waiting && h->m_effect->m_streaming) {
            h->m_cue = m_engine->Prepare(h->m_effect->m_soundBank, h->m_effect->m_cueIndex);
            if (h->m_cue)
                h->m_waiting = 0;
        }
    }
}

// The first empty place in the module's table becomes the handle's slot, through which Service
// finds it. A full table gives null, and Bind then fails.
tPXSnd_ModHandle* tMSSnd_XACTEffect::CreateHandle(tPXSnd_IHandle* owner)
{
    tPXMutexLock lock(MSSnd_XACTLock());
    for (int i = 0; i < kMSSndXACTHandles; ++i)
        if (!m_module->m_table[i]) {
            auto* h = new tMSSnd_XACT3Handle(this, owner, i);
            m_module->m_table[i] = h;
            ++m_handles;
            return h;
        }
    return nullptr;
}

// Handles made from this effect must be released before it, as they use m_effect and cues from its
// sound bank. ForgetBank in PXSnd.cpp keeps that order.
void tMSSnd_XACTEffect::Release()
{
    tPXMutexLock lock(MSSnd_XACTLock());
    m_module->Drop(m_module->m_waveBanks, m_waveBank, true);
    m_module->Drop(m_module->m_soundBanks, m_soundBank, false);
    delete this;
}

tMSSnd_XACT3Handle::tMSSnd_XACT3Handle(tMSSnd_XACTEffect* effect, tPXSnd_IHandle* owner, int slot)
    : m_effect(effect), m_slot(slot)
{
    m_owner = owner;
    m_reverb = PXSnd_GetValue(owner->Entry(), "RVRB", 0.0f);
    if (effect->m_streaming)
        m_waiting = 1;
    else
        m_cue = effect->m_module->m_engine->Prepare(effect->m_soundBank, effect->m_cueIndex);
}

void tMSSnd_XACT3Handle::Play()
{
    // The service thread stores the cue of a streamed sound, so cue calls
    // take the access lock.
    tPXMutexLock lock(MSSnd_XACTLock());
    if (!m_cue)
        return;
    // Amplitude and position go to the cue before it starts, so that it does not begin with old
    // values. The stored position is applied first; UpdatePosition then refreshes it for a
    // positioned sound.
    m_cue->SetVariable(m_cue->GetVariableIndex("Amplitude"), float(m_amplitude));
    SetRelativePosition(m_emitterPosition, m_emitterVelocity);
    if (m_owner->Flags() & kPXSndPositioned)
        m_owner->UpdatePosition(0);
    m_cue->Play();
    // Cleared so that a natural end reads as finished and not as interrupted by an earlier Stop.
    m_interrupted = 0;
}

void tMSSnd_XACT3Handle::Release()
{
    {
        tPXMutexLock lock(MSSnd_XACTLock());
        if (m_cue) {
            m_cue->Stop(true);
            m_cue->Destroy();
        }
        --m_effect->m_handles;
        // Leaving the table under the lock keeps Service from reaching the handle once it is
        // deleted.
        m_effect->m_module->m_table[m_slot] = nullptr;
    }
    delete this;
}

void tMSSnd_XACT3Handle::Stop(int mode)
{
    tPXMutexLock lock(MSSnd_XACTLock());
    if (!m_cue)
        return;
    const uint32_t state = m_cue->GetState();
    if (state & (plat::kCueStopping | plat::kCueStopped))
        return;
    // A cue stopped after mere preparation is not marked as interrupted. Mode 0 passes true, as
    // Release does before it destroys the cue.
    if (state & plat::kCuePlaying)
        m_interrupted = 1;
    m_cue->Stop(mode == 0);
}

// Pauses are counted: after two Pause(true) calls the first Pause(false) leaves the count at 1 and
// the cue paused, and the second resumes it. The count does not fall below 0.
void tMSSnd_XACT3Handle::Pause(bool pause)
{
    tPXMutexLock lock(MSSnd_XACTLock());
    if (pause) {
        ++m_pauseCount;
        if (m_cue)
            m_cue->Pause(true);
    } else {
        if (m_pauseCount > 0)
            --m_pauseCount;
        if (m_pauseCount == 0 && m_cue)
            m_cue->Pause(false);
    }
    m_paused = m_pauseCount > 0 ? 1 : 0;
}

void tMSSnd_XACT3Handle::Refresh()
{
    if (!m_cue) {
        m_state = m_waiting ? kPXSndSpooling : kPXSndReady;
        return;
    }
    const uint32_t flags = m_cue->GetState();
    // The order of the tests decides when several flags are set. Paused comes first and reads as
    // playing, so Update in PXSnd.cpp goes on updating a paused positioned sound.
    if (flags & plat::kCuePaused)
        m_state = kPXSndPlaying;
    else if (flags & plat::kCuePlaying)
        m_state = (flags & plat::kCuePreparing) ? kPXSndSpooling : kPXSndPlaying;
    else if (flags & plat::kCuePreparing)
        m_state = kPXSndBuffering;
    else if (flags & plat::kCuePrepared)
        m_state = kPXSndReady;
    else if (flags & plat::kCueStopped)
        m_state = m_interrupted ? kPXSndInterrupted : kPXSndFinished;
    else
        m_state = m_waiting ? kPXSndSpooling : kPXSndReady;
}

int tMSSnd_XACT3Handle::GetState()
{
    // When Lock(0) does not get the lock, the state stored by the last Refresh is returned.
    if (MSSnd_XACTLock().Lock(0)) {
        Refresh();
        MSSnd_XACTLock().Unlock();
    }
    return m_state;
}

int tMSSnd_XACT3Handle::SetParameter(uint32_t code, float value)
{
    tPXMutexLock lock(MSSnd_XACTLock());
    if (code == kCodeFreq) {
        // Turns a frequency ratio into semitones along a straight line: 1.0 gives 0, 1.5 gives 6,
        // 0.5 gives -6, and 3.0 is held at 12.
        m_pitch = std::clamp((value - 1.0f) * 12.0f, -12.0f, 12.0f);
    } else if (code == kCodeMaxD) {
        m_maxDistance = value;
    } else if (code == kCodeMinD) {
        m_minDistance = value;
    } else if (code == kCodeVol) {
        // Kept in thousandths, so 0.5 becomes 500, and stored even without a cue, since Play sends
        // it again.
        m_amplitude = int32_t(value * 1000.0f);
        if (m_cue) {
            const uint16_t index = m_cue->GetVariableIndex("Amplitude");
            if (index != plat::kCueInvalidIndex)
                m_cue->SetVariable(index, float(m_amplitude));
        }
    }
    return 0;
}

// Gives distance handling to one side: with m_3d set, UpdatePosition passes relative positions on
// to the cue, otherwise it works out distance factor and pan itself. Start calls this before
// UpdatePosition for that reason.
void tMSSnd_XACT3Handle::ChoosePositioning()
{
    if ((m_owner->Flags() & kPXSndPositioned) && m_owner->System()->GetPositionalMode() != 0) {
        m_owner->SetFlags(0, kPXSndDistanceModel);
        m_3d = 1;
    } else {
        m_owner->SetFlags(kPXSndDistanceModel, 0);
        m_3d = 0;
    }
}

void tMSSnd_XACT3Handle::SetRelativePosition(const pvector& position, const pvector& velocity)
{
    tPXMutexLock lock(MSSnd_XACTLock());
    // Stored even without a cue, so that Play can apply the latest position.
    m_emitterPosition = position;
    m_emitterVelocity = velocity;
    if (m_cue && m_3d) {
        m_cue->Apply3D(position.x, position.y, position.z);
        m_cue->SetVariable(m_cue->GetVariableIndex("Amplitude"), float(m_amplitude));
    }
}
