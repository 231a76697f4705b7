/*
 * Plays 16-bit PCM through one OpenAL device and context, either a real output or a loopback that
 * mixes into memory. A voice owns one source and four buffers: Submit copies samples into a free
 * buffer and queues it, and UnqueuePlayed returns played buffers to the free list when Submit,
 * Queued or Ended runs. The public voice methods check g_context before they call OpenAL. On the
 * loopback device, sound advances only as SoundRender is called.
 */
#include "Platform/Sound/PlatSound.h"

#include <AL/al.h>
#include <AL/alc.h>
#include <AL/alext.h>

#include <cstring>
#include <mutex>
#include <vector>

namespace plat {

namespace {
// One lock for the device and every voice: OpenAL calls and voice state are
// made from the main thread, the loaders and the sound service threads.
std::recursive_mutex g_lock;
ALCdevice* g_device = nullptr;
// Null whenever nothing is open; the other functions test this, not g_device.
ALCcontext* g_context = nullptr;
bool g_loopback = false;
LPALCRENDERSAMPLESSOFT g_render = nullptr;

// The only memory of ours OpenAL reads or writes: samples pass through these
// two buffers, owned here and touched only under g_lock. The copies in and
// out are made by this file's own code, so a caller that writes its samples
// while another thread submits them, or reads the mix while it is rendered,
// races in plain sight of the thread checker rather than inside the library.
std::vector<int16_t> g_staging;  // a voice's samples on their way to alBufferData
std::vector<int16_t> g_mix;      // the loopback mix before it reaches the caller

// The buffer only grows and keeps old samples, so callers must write before they read. The pointer
// holds until the next growth.
int16_t* Staging(std::vector<int16_t>& buffer, size_t samples)
{
    if (buffer.size() < samples)
        buffer.resize(samples);
    return buffer.data();
}

// Needs an open g_device, which the caller closes on failure.
bool MakeContext(const ALCint* attributes)
{
    g_context = alcCreateContext(g_device, attributes);
    if (!g_context || !alcMakeContextCurrent(g_context)) {
        if (g_context)
            alcDestroyContext(g_context);
        g_context = nullptr;
        return false;
    }
    // These calls act on the current context, so they follow alcMakeContextCurrent. With the
    // reference distance of 1 set in Create, a source 4 units away plays at a quarter of its gain,
    // and one nearer than 1 gets no louder.
    alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
    alListener3f(AL_POSITION, 0.0f, 0.0f, 0.0f);
    return true;
}

bool OpenLoopback()
{
    if (!alcIsExtensionPresent(nullptr, "ALC_SOFT_loopback"))
        return false;
    auto open = reinterpret_cast<LPALCLOOPBACKOPENDEVICESOFT>(alcGetProcAddress(nullptr, "alcLoopbackOpenDeviceSOFT"));
    g_render = reinterpret_cast<LPALCRENDERSAMPLESSOFT>(alcGetProcAddress(nullptr, "alcRenderSamplesSOFT"));
    if (!open || !g_render)
        return false;
    g_device = open(nullptr);
    if (!g_device)
        return false;
    // The stereo 16-bit format must match SoundRender, which gives the mixer room for two int16_t
    // per frame.
    const ALCint attributes[] = {ALC_FORMAT_CHANNELS_SOFT, ALC_STEREO_SOFT, ALC_FORMAT_TYPE_SOFT, ALC_SHORT_SOFT,
                                 ALC_FREQUENCY, static_cast<ALCint>(kSoundOutputRate), ALC_HRTF_SOFT, ALC_FALSE,
                                 0};
    if (!MakeContext(attributes)) {
        alcCloseDevice(g_device);
        g_device = nullptr;
        return false;
    }
    g_loopback = true;
    return true;
}
}  // namespace

// A second call keeps the device already open, whatever loopback asks.
bool SoundOpen(bool loopback)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (g_context)
        return true;
    if (!loopback) {
        g_device = alcOpenDevice(nullptr);
        if (g_device) {
            if (MakeContext(nullptr))
                return true;
            alcCloseDevice(g_device);
            g_device = nullptr;
        }
    }
    return OpenLoopback();
}

void SoundClose()
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!g_context)
        return;
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(g_context);
    alcCloseDevice(g_device);
    g_context = nullptr;
    g_device = nullptr;
    g_loopback = false;
}

bool SoundIsOpen()
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    return g_context != nullptr;
}

bool SoundIsLoopback()
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    return g_context && g_loopback;
}

void SoundRender(int16_t* out, uint32_t frames)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!g_context || !g_loopback || frames == 0)
        return;
    // Mixes even when out is null, so that queued buffers still play and can be recycled.
    int16_t* mix = Staging(g_mix, size_t(frames) * 2);
    g_render(g_device, mix, static_cast<ALCsizei>(frames));
    if (out)
        std::memcpy(out, mix, size_t(frames) * 2 * sizeof(int16_t));
}

SoundVoice* SoundVoice::Create(int channels, uint32_t rate)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!g_context || (channels != 1 && channels != 2) || rate == 0)
        return nullptr;
    // Clears any older error, which the check below would otherwise blame on alGenSources.
    alGetError();
    ALuint source = 0;
    alGenSources(1, &source);
    if (alGetError() != AL_NO_ERROR)
        return nullptr;
    ALuint buffers[kSoundVoiceBuffers] = {};
    alGenBuffers(kSoundVoiceBuffers, buffers);
    if (alGetError() != AL_NO_ERROR) {
        alDeleteSources(1, &source);
        return nullptr;
    }
    auto* voice = new SoundVoice;
    voice->m_source = source;
    voice->m_channels = channels;
    voice->m_rate = rate;
    std::memcpy(voice->m_buffers, buffers, sizeof buffers);
    // m_free is a stack filled in reverse, so the first buffer taken, m_free[3], is m_buffers[0].
    for (int i = 0; i < kSoundVoiceBuffers; ++i)
        voice->m_free[i] = voice->m_buffers[kSoundVoiceBuffers - 1 - i];
    voice->m_freeCount = kSoundVoiceBuffers;
    alSourcei(source, AL_SOURCE_RELATIVE, AL_TRUE);
    alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
    alSourcef(source, AL_REFERENCE_DISTANCE, 1.0f);
    return voice;
}

void SoundVoice::Destroy()
{
    {
        std::lock_guard<std::recursive_mutex> lock(g_lock);
        if (g_context) {
            alSourceStop(m_source);
            // A buffer still attached to a source cannot be deleted, so the queue is dropped
            // first.
            alSourcei(m_source, AL_BUFFER, 0);
            ALuint source = m_source;
            ALuint buffers[kSoundVoiceBuffers];
            std::memcpy(buffers, m_buffers, sizeof buffers);
            alDeleteSources(1, &source);
            alDeleteBuffers(kSoundVoiceBuffers, buffers);
        }
    }
    delete this;
}

// Call with g_lock held and a context open.
void SoundVoice::UnqueuePlayed()
{
    ALint done = 0;
    alGetSourcei(m_source, AL_BUFFERS_PROCESSED, &done);
    while (done-- > 0) {
        ALuint buffer = 0;
        alSourceUnqueueBuffers(m_source, 1, &buffer);
        // Buffer names are reused, so the flag is needed beside the name to tell the marked buffer
        // from later data in the same one.
        if (m_eosQueued && buffer == m_eosBuffer) {
            m_eosQueued = false;
            m_ended = true;
        }
        if (m_freeCount < kSoundVoiceBuffers)
            m_free[m_freeCount++] = buffer;
    }
}

bool SoundVoice::Submit(const int16_t* data, uint32_t bytes, bool endOfStream)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!g_context)
        return false;
    UnqueuePlayed();
    if (m_freeCount == 0 || bytes == 0)
        return false;
    const ALuint buffer = m_free[--m_freeCount];
    // Rounds an odd byte count up: 5 bytes need room for 3 samples.
    int16_t* staged = Staging(g_staging, (size_t(bytes) + 1) / 2);
    std::memcpy(staged, data, bytes);
    alBufferData(buffer, m_channels == 2 ? AL_FORMAT_STEREO16 : AL_FORMAT_MONO16, staged, static_cast<ALsizei>(bytes),
                 static_cast<ALsizei>(m_rate));
    alSourceQueueBuffers(m_source, 1, &buffer);
    m_ended = false;
    if (endOfStream) {
        m_eosQueued = true;
        m_eosBuffer = buffer;
    }
    // A source that ran dry has stopped and does not resume when data is queued. A voice paused by
    // Stop has m_started false and stays silent.
    if (m_started) {
        ALint state = 0;
        alGetSourcei(m_source, AL_SOURCE_STATE, &state);
        if (state != AL_PLAYING)
            alSourcePlay(m_source);
    }
    return true;
}

int SoundVoice::Queued()
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (!g_context)
        return 0;
    UnqueuePlayed();
    return kSoundVoiceBuffers - m_freeCount;
}

bool SoundVoice::Ended()
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    if (g_context)
        UnqueuePlayed();
    return m_ended;
}

// With an empty queue this only sets the flag, and the next Submit starts the source.
void SoundVoice::Start()
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    m_started = true;
    if (g_context && m_freeCount < kSoundVoiceBuffers)
        alSourcePlay(m_source);
}

void SoundVoice::Stop()
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    m_started = false;
    // Pausing matters here: stopping a source marks all its buffers processed, and UnqueuePlayed
    // would take them back unheard.
    if (g_context)
        alSourcePause(m_source);
}

void SoundVoice::SetVolume(float volume)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    // OpenAL rejects a negative gain.
    if (g_context)
        alSourcef(m_source, AL_GAIN, volume < 0.0f ? 0.0f : volume);
}

// The listener sits at the origin and the source is relative to it, so these are plain offsets; z
// = 3 is passed on as -3.
void SoundVoice::SetPosition(float x, float y, float z)
{
    std::lock_guard<std::recursive_mutex> lock(g_lock);
    // OpenAL's axes are right-handed with -z ahead.
    if (g_context)
        alSource3f(m_source, AL_POSITION, x, y, -z);
}

}  // namespace plat
