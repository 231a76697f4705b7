#pragma once
// Sound output stand-in on OpenAL Soft: one process-wide device and context,
// and source voices that play queued 16-bit PCM. Without an output device the
// loopback device renders the mix into memory, paced by whoever calls
// SoundRender (the engine clock in a headless game, the caller in tests).

#include <cstdint>

namespace plat {

constexpr uint32_t kSoundOutputRate = 44100;  // output frames per second (stereo)
constexpr int kSoundVoiceBuffers = 4;          // buffers a voice can hold queued

// Opens the device once: a real output device unless `loopback` is asked or
// none opens, else the loopback device. False when OpenAL gives neither.
bool SoundOpen(bool loopback);
void SoundClose();
bool SoundIsOpen();
bool SoundIsLoopback();
// Loopback only: mixes `frames` stereo frames (interleaved left, right) into
// out (or into a scratch buffer when out is null). Nothing without loopback.
void SoundRender(int16_t* out, uint32_t frames);

// A source voice: 16-bit PCM of any channel count (1 or 2) and rate.
class SoundVoice {
public:
    // Null when no device is open or the source cannot be made.
    static SoundVoice* Create(int channels, uint32_t rate);
    void Destroy();

    // Queues a copy of the data; false when all four buffers are queued.
    // endOfStream marks the last buffer of the sound.
    bool Submit(const int16_t* data, uint32_t bytes, bool endOfStream);
    // Buffers queued and not yet played.
    int Queued();
    // True once the buffer marked end of stream has played.
    bool Ended();
    // Start plays (again after Stop, or when data arrives after running dry);
    // Stop pauses and keeps the queue.
    void Start();
    void Stop();
    bool IsStarted() const { return m_started; }
    void SetVolume(float volume);
    // Places the voice relative to the listener, in the engine's left-handed
    // axes (x right, y up, z ahead). Only mono voices are panned.
    void SetPosition(float x, float y, float z);
    int Channels() const { return m_channels; }

private:
    SoundVoice() = default;
    ~SoundVoice() = default;
    void UnqueuePlayed();
    uint32_t m_source = 0;
    uint32_t m_buffers[kSoundVoiceBuffers] = {};
    uint32_t m_free[kSoundVoiceBuffers] = {};
    int m_freeCount = 0;
    int m_channels = 1;
    uint32_t m_rate = 0;
    bool m_started = false;
    bool m_eosQueued = false;
    uint32_t m_eosBuffer = 0;
    bool m_ended = false;
};

}  // namespace plat
