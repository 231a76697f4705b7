#pragma once
// Movies: uncompressed AVI files played as video streams whose frames go into
// textures, their sound streamed to a voice of its own by a thread of each
// stream; textures that follow a looping movie by themselves (auto streams,
// for materials naming a movie); a blocking full-screen player.
//
// The picture follows the engine clock from the first GetFrame, whatever the
// frame rate; the sound plays from the stream's start, at most four 16384-byte
// buffers queued.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

class tPXBitmap;
class tPCBitmap;
class tPXMutex;
class tPXThread;
namespace plat {
class SoundVoice;
namespace avi {
class Reader;
}
}  // namespace plat

class tPXFMV {
public:
    // The platform-neutral stream: sizes and length, and eight operations
    // that do nothing in the base.
    class tStream {
    public:
        tStream();
        virtual ~tStream();
        tStream(const tStream&) = delete;
        tStream& operator=(const tStream&) = delete;

        // The frame for the current time: its pixels, bottom-up (null when
        // there is none).
        virtual const void* GetFrame() { return nullptr; }
        // Converts a frame into the bitmap's texture.
        virtual void CopyFrame(const void* pixels, tPXBitmap* bitmap)
        {
            (void)pixels;
            (void)bitmap;
        }
        virtual bool IsFinished() { return false; }
        // Deletes the stream.
        virtual void Release() {}
        virtual int32_t GetStartTime() { return 0; }
        virtual void SetState34(bool flag) { (void)flag; }
        virtual void SetState5() {}

        int32_t width = 0;          // pixels; 0 until opened
        int32_t height = 0;
        int32_t bytesPerPixel = 0;  // 4 once open, then the decoded frame's
        uint32_t duration = 0;      // milliseconds
    };
};

// Streams alive (constructed and not yet destroyed).
int32_t PXFMV_GetStreamCount();

// The stream on this platform: an AVI file read by the platform's reader,
// its PCM sound on a source voice fed by the thread "PXFMVAudioThread".
class tPCFMVStream : public tPXFMV::tStream {
public:
    enum eState : int32_t { kStateClosed = 0, kStateOpen = 2, kStateFailed = 7 };
    enum ePlayMode : int32_t { kPlayOnce = 1, kPlayLoop = 2 };
    static constexpr int kAudioBuffers = 4;
    static constexpr uint32_t kAudioBufferBytes = 16384;

    tPCFMVStream(const char* name, int32_t playMode);
    ~tPCFMVStream() override;

    const void* GetFrame() override;
    void CopyFrame(const void* pixels, tPXBitmap* bitmap) override;
    bool IsFinished() override;
    void Release() override;
    int32_t GetStartTime() override { return m_startTime; }
    void SetState34(bool flag) override { m_state = flag ? 4 : 3; }
    // Asked to go away (the screen layer's release): the sound stops at once,
    // the picture's clock runs on until the stream is deleted.
    void SetState5() override
    {
        m_state = 5;
        m_released = true;
    }

    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    int32_t GetState() const { return m_state; }
    int32_t GetPlayMode() const { return m_playMode; }
    // The sample of the last frame GetFrame handed out, -1 before the first.
    int64_t GetFrameNumber() const { return m_frameNumber; }
    // Bytes between rows of the last frame.
    uint32_t GetFrameStride() const { return m_frameStride; }
    bool HasAudioThread() const { return m_audioThread != nullptr; }
    // Set while the audio thread holds the voice stopped (application inactive).
    bool IsAudioPaused() const { return m_audioPaused.load(); }

private:
    static uint32_t AudioThread(void* self);
    void AudioPass();
    bool OpenAudio();

    int32_t m_state = kStateClosed;
    std::unique_ptr<plat::avi::Reader> m_reader;
    std::atomic<uint8_t> m_stopAudio{0};
    tPXMutex* m_audioMutex = nullptr;
    tPXThread* m_audioThread = nullptr;
    plat::SoundVoice* m_sourceVoice = nullptr;
    int32_t m_bufferIndex = 0;
    uint64_t m_audioPosition = 0;
    int16_t* m_audioBuffers[kAudioBuffers] = {};
    std::atomic<bool> m_audioPaused{false};
    std::atomic<bool> m_released{false};
    int32_t m_startTime = 0;
    bool m_clockStarted = false;
    int32_t m_playMode = kPlayOnce;
    int64_t m_frameNumber = -1;
    uint32_t m_frameStride = 0;
    uint16_t m_frameBits = 0;
};

// A looping stream that refreshes a movie texture of its own at every frame
// (materials name movies as textures). The texture is the bitmap asset of the
// stream's name made safe for the asset pool (see PXFMV_MovieTextureName).
class tAutoStream : public tPCFMVStream {
public:
    explicit tAutoStream(const char* name);
    ~tAutoStream() override;
    tPCBitmap* GetBitmap() const { return m_bitmap; }
    void Refresh();

    tAutoStream* m_next = nullptr;
    tAutoStream* m_previous = nullptr;

private:
    tPCBitmap* m_bitmap = nullptr;
};

// Engine start-up and shutdown: remembers the data root (the working folder),
// adds the auto-stream refresh to the frame list and follows the
// application's activation. Shutdown deletes the auto streams and the
// streams still waiting for their release.
bool PXFMV_Init();
void PXFMV_Shutdown();

// The file a movie name opens: a name with '/' or '\' under the data root,
// any other under its "Movies" folder, ".avi" added unless it ends so (in any
// case); backslashes become slashes. False (and nothing written) for names
// with ':' or "..", names starting with a slash, and paths that do not fit.
bool PXFMV_MoviePath(const char* name, char* out, size_t size);

// A new stream (play mode 1 once, 2 loop); the two further arguments are
// not used. Never null.
tPCFMVStream* PXFMV_CreateStream(const char* name, int32_t playMode, int32_t a = 0, int32_t b = 0);

// The screen layer's release of a stream: it is stopped (SetState5) and
// deleted at once when it reports finished, else at a later frame start once
// it does; a looping stream or one whose picture never started is deleted at
// the next frame start. Null does nothing.
void PXFMV_ReleaseStream(tPXFMV::tStream* stream);
// Streams waiting for their deferred deletion.
int32_t PXFMV_GetPendingReleases();

// The asset name of a movie texture: the movie name with '/', '\' and '.'
// as '_' (so the pool takes it as one name in the current group).
void PXFMV_MovieTextureName(const char* name, char* out, size_t size);
// The bitmap of a movie texture: the existing bitmap asset of that name, or
// a new looping auto stream's. Null when the movie cannot be opened.
tPXBitmap* PXFMV_GetMovieTexture(const char* name);
// True when a texture name names a movie (ends in ".avi", any case).
bool PXFMV_IsMovieName(const char* name);

// Plays a movie full screen until it ends (6) or a button of `skipButtons` is
// released on one of the pads 0 to 3 (5); a mask of 0 cannot be skipped. A
// movie that cannot be opened, or does not open within 10 s, ends at once (6).
int32_t PXFMV_PlayBlocking(const char* name, uint32_t skipButtons, int32_t playMode);
