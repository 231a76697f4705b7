/*
 * Loads settings, wave tables and named sounds from byte images, then plays the sounds by feeding
 * short PCM chunks to source voices. Initialize must succeed before banks can be created, and
 * Prepare joins a sound to the wave bank its sound bank names. The cue starts with Play, and later
 * DoWork calls top up its voice through Fill until the voice reports its end. The engine's lock is
 * recursive because Shutdown and DestroyWaveBank call Cue::Destroy, which takes it again.
 */
#include "Platform/Sound/PlatCueEngine.h"

#include "Platform/Sound/PlatSound.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace plat {

namespace {
// A full queue is four chunks, 2048 frames or about 46 ms at 44100 Hz, so DoWork has to come round
// sooner than that to keep a voice from running dry.
constexpr uint32_t kChunkFrames = 512;

using Guard = std::lock_guard<std::recursive_mutex>;

uint32_t U32(const uint8_t* p)
{
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}
uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | p[1] << 8); }
float F32(const uint8_t* p)
{
    const uint32_t bits = U32(p);
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
// A fixed name field: NUL-ended within its bytes, else refused.
bool Name(const uint8_t* p, char* out)
{
    const void* end = std::memchr(p, 0, kCueNameBytes);
    if (!end)
        return false;
    std::memcpy(out, p, static_cast<const uint8_t*>(end) - p + 1);
    return true;
}
bool Fail(const char* what)
{
    std::fprintf(stderr, "cue engine: %s\n", what);
    return false;
}
// Header and wave table of a wave bank; `size` is the file's length.
bool ParseWaveTable(const uint8_t* head, uint32_t headBytes, uint64_t size, std::vector<WaveBank::Wave>* waves)
{
    if (headBytes < kCueWaveBankHeader || U32(head) != kCueWaveBankMagic)
        return Fail("not a wave bank");
    const uint32_t count = U32(head + 4);
    // Dividing the space left avoids the overflow that multiplying a huge count could cause: a
    // 100-byte head leaves 60 bytes, room for 3 records of 16.
    if (count > (headBytes - kCueWaveBankHeader) / kCueWaveRecord)
        return Fail("wave bank table runs past the end");
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = head + kCueWaveBankHeader + i * kCueWaveRecord;
        WaveBank::Wave w{U16(r), U32(r + 4), U32(r + 8), U32(r + 12)};
        // The end is computed in 64 bits so that a large offset cannot wrap past the test. Empty
        // waves are refused because one that loops forever would keep Fill in its loop: Submit
        // takes no zero-byte buffer, so the queue would never fill.
        if ((w.channels != 1 && w.channels != 2) || w.rate < 1000 || w.rate > 192000 || w.frames == 0 ||
            uint64_t(w.offset) + uint64_t(w.frames) * w.channels * 2 > size)
            return Fail("wave bank entry out of range");
        waves->push_back(w);
    }
    return true;
}
}  // namespace

static_assert(kCueWaveBankHeader == 8 + kCueNameBytes && kCueSoundBankHeader == 8 + kCueNameBytes);
static_assert(kCueSettingsRecord == kCueNameBytes + 4 && kCueSoundRecord == kCueNameBytes + 16);

bool WaveBank::ReadFrames(uint32_t w, uint32_t first, uint32_t frames, int16_t* out) const
{
    const Wave& wave = m_waves[w];
    const uint64_t offset = wave.offset + uint64_t(first) * wave.channels * 2;
    const uint32_t bytes = frames * wave.channels * 2;
    if (first + uint64_t(frames) > wave.frames)
        return false;
    uint8_t* raw = reinterpret_cast<uint8_t*>(out);
    if (m_read) {
        if (!m_read(m_user, offset, raw, bytes))
            return false;
    } else {
        std::memcpy(raw, m_image.data() + offset, bytes);
    }
    // Decodes the little-endian bytes in place; each sample is written over the two bytes it came
    // from.
    for (uint32_t i = 0; i < frames * wave.channels; ++i)
        out[i] = static_cast<int16_t>(U16(raw + 2 * i));
    return true;
}

// Matches case exactly, and the first of duplicate names wins. CreateSoundBank keeps the count
// below 0xFFFF, so a valid index never equals kCueInvalidIndex.
uint16_t SoundBank::GetCueIndex(const char* name) const
{
    for (size_t i = 0; i < m_sounds.size(); ++i)
        if (std::strcmp(m_sounds[i].name, name) == 0)
            return static_cast<uint16_t>(i);
    return kCueInvalidIndex;
}

CueEngine::~CueEngine()
{
    Shutdown();
}

bool CueEngine::Initialize(const uint8_t* settings, uint32_t size)
{
    Guard lock(m_lock);
    if (!settings || size < kCueSettingsHeader || U32(settings) != kCueSettingsMagic)
        return Fail("not a settings file");
    const uint32_t count = U32(settings + 4);
    if (count > (size - kCueSettingsHeader) / kCueSettingsRecord || count >= kCueInvalidIndex)
        return Fail("settings table runs past the end");
    m_globals.clear();
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = settings + kCueSettingsHeader + i * kCueSettingsRecord;
        char name[kCueNameBytes + 1];
        if (!Name(r, name))
            return Fail("settings name without end");
        m_globals.push_back({name, F32(r + kCueNameBytes)});
    }
    m_initialised = true;
    return true;
}

void CueEngine::Shutdown()
{
    Guard lock(m_lock);
    // Destroy removes the cue from m_cues, which is what ends this loop. Cues go before the wave
    // banks because they hold plain pointers to them.
    while (!m_cues.empty())
        m_cues.back()->Destroy();
    m_soundBanks.clear();
    m_waveBanks.clear();
    m_globals.clear();
    m_initialised = false;
}

uint16_t CueEngine::GetGlobalVariableIndex(const char* name) const
{
    Guard lock(m_lock);
    for (size_t i = 0; i < m_globals.size(); ++i)
        if (strcasecmp(m_globals[i].name.c_str(), name) == 0)
            return static_cast<uint16_t>(i);
    return kCueInvalidIndex;
}

bool CueEngine::SetGlobalVariable(uint16_t index, float value)
{
    Guard lock(m_lock);
    if (index >= m_globals.size())
        return false;
    m_globals[index].value = value;
    return true;
}

float CueEngine::GetGlobalVariable(uint16_t index) const
{
    Guard lock(m_lock);
    return index < m_globals.size() ? m_globals[index].value : 0.0f;
}

WaveBank* CueEngine::CreateInMemoryWaveBank(const char* name, const uint8_t* image, uint32_t size)
{
    Guard lock(m_lock);
    auto bank = std::make_unique<WaveBank>();
    if (!m_initialised || !image || !ParseWaveTable(image, size, size, &bank->m_waves))
        return nullptr;
    bank->m_name = name;
    bank->m_image.assign(image, image + size);
    m_waveBanks.push_back(std::move(bank));
    return m_waveBanks.back().get();
}

// The reader and user pointer are kept and called again from Fill, under the engine's lock and on
// whichever thread runs Play or DoWork, so both must stay usable until the bank is destroyed.
WaveBank* CueEngine::CreateStreamingWaveBank(const char* name, CueReadFn read, void* user, uint64_t fileSize)
{
    Guard lock(m_lock);
    if (!m_initialised || !read || fileSize < kCueWaveBankHeader)
        return nullptr;
    uint8_t head[kCueWaveBankHeader];
    if (!read(user, 0, head, kCueWaveBankHeader) || U32(head) != kCueWaveBankMagic) {
        Fail("not a wave bank");
        return nullptr;
    }
    // The fixed header gives the count, from which the table's length follows. The 1 MiB cap
    // bounds the allocation and allows 65533 waves.
    const uint64_t tableBytes = kCueWaveBankHeader + uint64_t(U32(head + 4)) * kCueWaveRecord;
    if (tableBytes > fileSize || tableBytes > (1u << 20)) {
        Fail("wave bank table runs past the end");
        return nullptr;
    }
    std::vector<uint8_t> table(tableBytes);
    auto bank = std::make_unique<WaveBank>();
    if (!read(user, 0, table.data(), uint32_t(tableBytes)) ||
        !ParseWaveTable(table.data(), uint32_t(tableBytes), fileSize, &bank->m_waves))
        return nullptr;
    bank->m_name = name;
    bank->m_read = read;
    bank->m_user = user;
    m_waveBanks.push_back(std::move(bank));
    return m_waveBanks.back().get();
}

void CueEngine::DestroyWaveBank(WaveBank* bank)
{
    Guard lock(m_lock);
    // Walks backwards because Destroy erases the entry at i, which shifts only entries already
    // visited. Cues must go before the bank they read from.
    for (size_t i = m_cues.size(); i-- > 0;)
        if (m_cues[i]->m_waves == bank)
            m_cues[i]->Destroy();
    std::erase_if(m_waveBanks, [bank](const auto& b) { return b.get() == bank; });
}

SoundBank* CueEngine::CreateSoundBank(const uint8_t* image, uint32_t size)
{
    Guard lock(m_lock);
    if (!m_initialised || !image || size < kCueSoundBankHeader || U32(image) != kCueSoundBankMagic) {
        Fail("not a sound bank");
        return nullptr;
    }
    const uint32_t count = U32(image + 4);
    char waveBank[kCueNameBytes + 1];
    if (count > (size - kCueSoundBankHeader) / kCueSoundRecord || count >= kCueInvalidIndex ||
        !Name(image + 8, waveBank)) {
        Fail("sound bank table runs past the end");
        return nullptr;
    }
    auto bank = std::make_unique<SoundBank>();
    bank->m_waveBankName = waveBank;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* r = image + kCueSoundBankHeader + i * kCueSoundRecord;
        SoundBank::Sound s{};
        if (!Name(r, s.name)) {
            Fail("cue name without end");
            return nullptr;
        }
        s.wave = U16(r + 32);
        s.loops = U16(r + 34);
        s.gain = F32(r + 36);
        s.releaseMs = U32(r + 40);
        // The negated range also refuses a NaN gain, which fails both comparisons.
        if (!(s.gain >= 0.0f && s.gain <= 16.0f) || s.releaseMs > 60000) {
            Fail("cue values out of range");
            return nullptr;
        }
        bank->m_sounds.push_back(s);
    }
    m_soundBanks.push_back(std::move(bank));
    return m_soundBanks.back().get();
}

// Cues already prepared play on, since each holds its own copy of the sound record.
void CueEngine::DestroySoundBank(SoundBank* bank)
{
    Guard lock(m_lock);
    std::erase_if(m_soundBanks, [bank](const auto& b) { return b.get() == bank; });
}

// Takes the first wave bank, in order of creation, whose name matches without regard to case and
// which has the wave index, so the wave bank must exist by now. The cue lives until Destroy,
// called by its user or by DestroyWaveBank or Shutdown.
Cue* CueEngine::Prepare(SoundBank* bank, uint16_t index)
{
    Guard lock(m_lock);
    if (!bank || index >= bank->m_sounds.size())
        return nullptr;
    const SoundBank::Sound& sound = bank->m_sounds[index];
    for (const auto& waves : m_waveBanks) {
        if (strcasecmp(waves->m_name.c_str(), bank->m_waveBankName.c_str()) != 0 || sound.wave >= waves->Count())
            continue;
        Cue* cue = new Cue(this);
        cue->m_waves = waves.get();
        cue->m_sound = sound;
        m_cues.push_back(cue);
        return cue;
    }
    return nullptr;
}

// Fill leaves m_cues unchanged even when a cue ends, so the loop stays valid; a stopped cue
// remains listed until Destroy.
void CueEngine::DoWork()
{
    Guard lock(m_lock);
    for (Cue* cue : m_cues)
        cue->Fill();
}

uint32_t Cue::GetState()
{
    Guard lock(m_engine->m_lock);
    return m_state;
}

// Amplitude counts in thousandths: gain 0.5 with amplitude 500 gives 0.25.
void Cue::ApplyVolume()
{
    if (m_voice)
        m_voice->SetVolume(m_sound.gain * m_amplitude / 1000.0f);
}

void Cue::Play()
{
    Guard lock(m_engine->m_lock);
    if (m_state != kCuePrepared)
        return;
    const WaveBank::Wave& wave = m_waves->Get(m_sound.wave);
    // The channel count is settled here for the life of the voice. A positioned cue takes a mono
    // one because OpenAL places only mono sources.
    m_voice = SoundVoice::Create(m_positioned ? 1 : wave.channels, wave.rate);
    m_state = kCuePlaying;
    if (!m_voice) {
        m_state = kCueStopped;
        return;
    }
    if (m_positioned)
        m_voice->SetPosition(m_pos[0], m_pos[1], m_pos[2]);
    ApplyVolume();
    Fill();
    m_voice->Start();
}

// The caller must hold the engine's lock.
void Cue::Fill()
{
    if (!m_voice || !(m_state & (kCuePlaying | kCueStopping)))
        return;
    // With the last chunk queued the cue only waits; it becomes stopped when the voice has played
    // that chunk, not when it was queued.
    if (m_allQueued) {
        if (m_voice->Ended()) {
            m_voice->Destroy();
            m_voice = nullptr;
            m_state = kCueStopped;
        }
        return;
    }
    const WaveBank::Wave& wave = m_waves->Get(m_sound.wave);
    int16_t pcm[kChunkFrames * 2];
    int16_t mono[kChunkFrames];
    while (!m_allQueued && m_voice->Queued() < kSoundVoiceBuffers) {
        uint32_t frames = std::min(kChunkFrames, wave.frames - m_cursor);
        if (m_state & kCueStopping)
            frames = std::min(frames, m_releaseLeft);
        if (!m_waves->ReadFrames(m_sound.wave, m_cursor, frames, pcm)) {
            m_voice->Destroy();
            m_voice = nullptr;
            m_state = kCueStopped;
            return;
        }
        if (m_state & kCueStopping) {
            for (uint32_t f = 0; f < frames; ++f) {
                // k falls in a line from 1 to 1 / m_releaseTotal across chunks: with a total of
                // 1000, the chunk after a full first one starts at 488 / 1000.
                const float k = float(m_releaseLeft - f) / float(m_releaseTotal);
                for (uint32_t c = 0; c < wave.channels; ++c)
                    pcm[f * wave.channels + c] = int16_t(pcm[f * wave.channels + c] * k);
            }
            m_releaseLeft -= frames;
        }
        m_cursor += frames;
        if (m_cursor >= wave.frames) {
            m_cursor = 0;
            ++m_passes;
        }
        // m_passes counts finished passes here, so loops is the number of repeats: 0 plays the
        // wave once, 2 plays it three times, and 255 never ends by itself.
        const bool lastPass = m_sound.loops != kCueLoopForever && m_passes > m_sound.loops;
        // The fade can end a cue in the middle of a pass, and the last pass ends it even if
        // release frames remain.
        m_allQueued = (lastPass && m_cursor == 0) || ((m_state & kCueStopping) && m_releaseLeft == 0);
        const int16_t* data = pcm;
        if (m_voice->Channels() == 1 && wave.channels == 2) {
            for (uint32_t f = 0; f < frames; ++f)
                mono[f] = int16_t((pcm[2 * f] + pcm[2 * f + 1]) / 2);
            data = mono;
        }
        m_voice->Submit(data, frames * m_voice->Channels() * 2, m_allQueued);
    }
}

// The fade reaches only frames Fill has yet to read, so up to four chunks already queued play at
// full level first.
void Cue::Stop(bool immediate)
{
    Guard lock(m_engine->m_lock);
    if (m_state & (kCueStopping | kCueStopped))
        return;
    const uint32_t rate = m_waves->Get(m_sound.wave).rate;
    // Multiplied in 64 bits since 60000 ms at 192000 Hz would overflow 32; 500 ms at 44100 Hz
    // gives 22050 frames.
    m_releaseTotal = uint32_t(uint64_t(m_sound.releaseMs) * rate / 1000);
    if (immediate || m_releaseTotal == 0 || !m_voice || m_allQueued) {
        if (m_voice)
            m_voice->Destroy();
        m_voice = nullptr;
        m_state = kCueStopped;
        return;
    }
    m_releaseLeft = m_releaseTotal;
    m_state |= kCueStopping;
}

// The playing or stopping flag stays set beside the paused one, so resuming needs no record of the
// earlier state.
void Cue::Pause(bool pause)
{
    Guard lock(m_engine->m_lock);
    if (!(m_state & (kCuePlaying | kCueStopping)))
        return;
    if (pause) {
        m_state |= kCuePaused;
        if (m_voice)
            m_voice->Stop();
    } else {
        m_state &= ~kCuePaused;
        if (m_voice)
            m_voice->Start();
    }
}

uint16_t Cue::GetVariableIndex(const char* name) const
{
    return strcasecmp(name, "Amplitude") == 0 ? 0 : kCueInvalidIndex;
}

void Cue::SetVariable(uint16_t index, float value)
{
    Guard lock(m_engine->m_lock);
    if (index != 0)
        return;
    m_amplitude = value;
    ApplyVolume();
}

float Cue::GetVariable(uint16_t index) const
{
    Guard lock(m_engine->m_lock);
    return index == 0 ? m_amplitude : 0.0f;
}

// Call it before Play to get a mono voice; for a stereo voice already made, the position is only
// stored.
void Cue::Apply3D(float x, float y, float z)
{
    Guard lock(m_engine->m_lock);
    m_positioned = true;
    m_pos[0] = x;
    m_pos[1] = y;
    m_pos[2] = z;
    if (m_voice && m_voice->Channels() == 1)
        m_voice->SetPosition(x, y, z);
}

// The guard's mutex belongs to the engine, not the cue, so unlocking it after delete this touches
// no freed memory.
void Cue::Destroy()
{
    CueEngine* engine = m_engine;
    Guard lock(engine->m_lock);
    if (m_voice)
        m_voice->Destroy();
    std::erase(engine->m_cues, this);
    delete this;
}

}  // namespace plat
