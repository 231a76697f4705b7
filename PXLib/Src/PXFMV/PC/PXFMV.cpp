/*
 * Plays AVI movies by the clock: the caller's thread asks a stream for the picture due now, while
 * a thread of the stream's own feeds sound to a voice. Auto streams loop, hang in a locked list
 * and copy their current picture into a bitmap from a frame callback, which is how a material gets
 * a moving texture. A stream released before its end waits in a pending list until a frame
 * callback finds it may go. PXFMV_Init registers the callbacks and the material hook, and
 * PXFMV_Shutdown deletes the listed and pending streams before it takes them away again.
 */
#include "PXFMV.h"

#include "PCBitmap.h"
#include "PCMaterial.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXBitmap.h"
#include "PXCallBack.h"
#include "PXInput.h"
#include "PXScreen.h"
#include "PXSys.h"
#include "PXSysServices.h"
#include "PXThread.h"
#include "Platform/Sound/PlatSound.h"
#include "Platform/Video/PlatAvi.h"
#include "VRMem.h"

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

namespace {

// Counts stream objects that exist, pending ones included, since the base constructor and
// destructor keep it. It is atomic because auto streams may be made on the loading thread.
std::atomic<int32_t> g_fmvStreamCount{0};
// The application's activation as the activate list reports it; the audio
// threads read it.
std::atomic<bool> g_fmvActive{true};
bool g_fmvInitialised = false;
// An empty string means the root has not been read yet.
char g_fmvRoot[1024] = {};
// Auto streams are made wherever a material loads (the loading thread too)
// and refreshed on the main thread: the list has a lock.
std::mutex g_fmvAutoLock;
tAutoStream* g_fmvAutoStreams = nullptr;
// Streams released before they could be deleted. Each entry has a matching FmvDeferredRelease
// callback with the stream as its user pointer, so the two must be added and removed together.
std::vector<tPXFMV::tStream*> g_fmvPending;  // main thread only

constexpr uint32_t kFmvOpenLimitMs = 10000;

// The argument points to an int32_t, non-zero for active; a null argument leaves the flag as it
// was.
int32_t FmvOnActivate(void* argument, void*)
{
    if (argument)
        g_fmvActive = *static_cast<int32_t*>(argument) != 0;
    return 0;
}

int32_t FmvRefreshAutoStreams(void*, void*)
{
    // Held for the whole walk, so no stream can be unlinked or destroyed while its Refresh runs.
    std::lock_guard<std::mutex> lock(g_fmvAutoLock);
    for (tAutoStream* s = g_fmvAutoStreams; s; s = s->m_next)
        s->Refresh();
    return 0;
}

bool FmvEndsWithAvi(const char* name, size_t length)
{
    if (length < 4)
        return false;
    const char* tail = name + length - 4;
    // The cast to uint8_t matters: tolower is undefined for negative char values. ".AVI" matches
    // as well as ".avi", and the name may consist of the extension alone.
    return tail[0] == '.' && std::tolower(uint8_t(tail[1])) == 'a' && std::tolower(uint8_t(tail[2])) == 'v' &&
           std::tolower(uint8_t(tail[3])) == 'i';
}

const char* FmvRoot()
{
    // A failed getcwd leaves the buffer empty, so the caller gets "." and the next call tries
    // again.
    if (!g_fmvRoot[0] && !getcwd(g_fmvRoot, sizeof g_fmvRoot))
        g_fmvRoot[0] = '\0';
    return g_fmvRoot[0] ? g_fmvRoot : ".";
}

// Deletes a released stream once it may go: finished, looping (never
// finishes) or never started.
bool FmvMayDelete(tPXFMV::tStream* stream)
{
    auto* pc = static_cast<tPCFMVStream*>(stream);
    // A stream whose clock never started does not count as finished, so the frame number test is
    // what lets it go.
    return stream->IsFinished() || pc->GetPlayMode() == tPCFMVStream::kPlayLoop || pc->GetFrameNumber() < 0;
}

int32_t FmvDeferredRelease(void*, void* user)
{
    auto* stream = static_cast<tPXFMV::tStream*>(user);
    if (!FmvMayDelete(stream))
        return 0;
    // The callback and the pending entry go before the delete, so neither the next frame nor
    // PXFMV_Shutdown meets the dead pointer.
    PXCallBack_Remove(PXCallBack_FrameList, &FmvDeferredRelease, user);
    g_fmvPending.erase(std::remove(g_fmvPending.begin(), g_fmvPending.end(), stream), g_fmvPending.end());
    delete stream;
    return 0;
}

}  // namespace

// ---- Streams -----------------------------------------------------------------

tPXFMV::tStream::tStream()
{
    ++g_fmvStreamCount;
}

tPXFMV::tStream::~tStream()
{
    --g_fmvStreamCount;
}

int32_t PXFMV_GetStreamCount()
{
    return g_fmvStreamCount.load();
}

// A constructor cannot return an error, so failure shows only in GetState(). A failed stream is
// still an object its owner must delete, and its GetFrame returns null.
tPCFMVStream::tPCFMVStream(const char* name, int32_t playMode) : m_playMode(playMode)
{
    char path[1280];
    if (!PXFMV_MoviePath(name, path, sizeof path)) {
        PXSys_Print("PXFMV: refused movie name \"%s\"\n", name ? name : "(null)");
        m_state = kStateFailed;
        return;
    }
    std::string error;
    m_reader = plat::avi::Reader::OpenFile(path, &error);
    if (!m_reader) {
        PXSys_Print("PXFMV: cannot play %s: %s\n", path, error.c_str());
        m_state = kStateFailed;
        return;
    }
    // Sound is optional: when no voice can be made the movie still opens.
    if (m_reader->HasAudio() && !OpenAudio())
        PXSys_Print("PXFMV: no sound for %s, the picture plays silently\n", path);
    const plat::avi::VideoInfo& v = m_reader->Video();
    width = v.width;
    height = v.height;
    // Provisional; GetFrame replaces it with the depth of the frames it delivers.
    bytesPerPixel = 4;
    // Capped so that the duration also fits a signed 32-bit value.
    duration = uint32_t(std::min<int64_t>(m_reader->SampleToTime(v.length), 0x7FFFFFFF));
    m_startTime = 0;
    m_state = kStateOpen;
}

// Returns false before anything else is allocated when the voice cannot be made, so there is then
// no thread, mutex or buffer to undo.
bool tPCFMVStream::OpenAudio()
{
    const plat::avi::AudioInfo& a = m_reader->Audio();
    m_sourceVoice = plat::SoundVoice::Create(a.channels, a.samplesPerSec);
    if (!m_sourceVoice)
        return false;
    for (int16_t*& buffer : m_audioBuffers)
        buffer = static_cast<int16_t*>(VRMem_Alloc(kAudioBufferBytes, 0, __LINE__, "PXLib/Src/PXFMV/PC/PXFMV"));
    m_bufferIndex = 0;
    m_audioPosition = 0;
    m_audioMutex = new tPXMutex("PXFMVAudioMutex");
    m_sourceVoice->Start();
    // The thread comes last because its first pass already uses the voice, the buffers and the
    // mutex.
    m_audioThread = PXThread_Create(&tPCFMVStream::AudioThread, this, 65536, "PXFMVAudioThread", -1);
    return true;
}

uint32_t tPCFMVStream::AudioThread(void* self)
{
    auto* s = static_cast<tPCFMVStream*>(self);
    while (!s->m_stopAudio.load()) {
        // When the lock is not obtained this pass is skipped and tried again after the sleep.
        if (s->m_audioMutex->Lock(0)) {
            s->AudioPass();
            s->m_audioMutex->Unlock();
        }
        PXThread_Sleep(10);
    }
    // This is the answer the destructor waits for. The thread must not touch the stream after it.
    s->m_stopAudio = 0;
    return 0;
}

// One step of the sound, submitting at most one buffer. It runs on the audio thread with
// m_audioMutex held.
void tPCFMVStream::AudioPass()
{
    // A released stream may stay pending for a while; its voice is stopped once and no more sound
    // is read.
    if (m_released.load()) {
        if (m_sourceVoice->IsStarted())
            m_sourceVoice->Stop();
        return;
    }
    if (!g_fmvActive.load()) {
        m_sourceVoice->Stop();
        m_audioPaused = true;
        // The wait also watches m_stopAudio, otherwise destroying a stream while the application
        // is inactive would wait until it became active again.
        while (!g_fmvActive.load() && !m_stopAudio.load())
            PXThread_Sleep(10);
        m_audioPaused = false;
        if (m_stopAudio.load())
            return;
        m_sourceVoice->Start();
    }
    // The buffers form a ring filled in order. With kAudioBuffers queued there is no free slot, so
    // the pass leaves and the next one looks again.
    if (m_sourceVoice->Queued() >= kAudioBuffers)
        return;
    int16_t* buffer = m_audioBuffers[m_bufferIndex];
    const uint32_t samples = m_reader->ReadAudio(m_audioPosition, buffer, kAudioBufferBytes);
    m_audioPosition += samples;
    m_bufferIndex = (m_bufferIndex + 1) % kAudioBuffers;
    // ReadAudio counts samples per channel, each of two bytes: 1000 samples in stereo are 1000 * 2
    // * 2 = 4000 bytes.
    if (samples)
        m_sourceVoice->Submit(buffer, samples * m_reader->Audio().channels * 2u, false);
}

tPCFMVStream::~tPCFMVStream()
{
    // The thread must be gone before anything below is freed, because AudioPass uses the voice,
    // the buffers, the mutex and the reader.
    if (m_audioThread) {
        m_stopAudio = 1;
        // The thread clears the flag as it leaves its loop.
        while (m_stopAudio.load())
            PXThread_Sleep(2);
        m_audioThread->WaitAndFree();
        m_audioThread = nullptr;
    }
    if (m_sourceVoice)
        m_sourceVoice->Destroy();
    for (int16_t*& buffer : m_audioBuffers) {
        VRMem_Free(buffer);
        buffer = nullptr;
    }
    delete m_audioMutex;
    m_reader.reset();
}

// Picks the picture by elapsed time and not by call count, so a slow caller skips pictures and a
// fast one gets the same picture again. The clock starts at the first call, so time between
// opening and first drawing is not lost from the movie.
const void* tPCFMVStream::GetFrame()
{
    if (m_state == kStateFailed || !m_reader)
        return nullptr;
    const uint32_t now = PXSys_GetTime();
    uint32_t elapsed = 0;
    if (!m_clockStarted) {
        m_clockStarted = true;
        m_startTime = int32_t(now);
    } else {
        elapsed = PXSys_TimeDiff(uint32_t(m_startTime), now);
        if (elapsed >= duration) {
            // A loop restarts at the present moment and drops the overshoot: with a start of 1000
            // and a duration of 5000, a call at 6016 sets the start to 6016 and shows the first
            // picture.
            if (m_playMode == kPlayLoop) {
                m_startTime = int32_t(now);
                elapsed = 0;
            } else {
                // A movie played once holds its end. Moving the start along keeps the elapsed time
                // at exactly the duration however late the call comes.
                elapsed = duration;
                m_startTime = int32_t(now - duration);
            }
        }
    }
    // The end time can map to one past the last picture: in a movie of 150 pictures sample 150
    // becomes 149.
    const int64_t sample = std::min<int64_t>(m_reader->TimeToSample(elapsed), int64_t(m_reader->Video().length) - 1);
    const uint8_t* pixels = m_reader->GetFrame(sample);
    if (!pixels)
        return nullptr;
    // Kept only when a picture was delivered. CopyFrame reads the depth and stride from here, so
    // it must be given pixels from the latest GetFrame of the same stream.
    m_frameNumber = sample;
    m_frameBits = m_reader->Video().bitCount;
    m_frameStride = m_reader->Video().stride;
    bytesPerPixel = m_frameBits / 8;
    return pixels;
}

// Converts a frame to four bytes a pixel with full alpha, whatever its depth, and writes it into
// the top level of the bitmap.
void tPCFMVStream::CopyFrame(const void* pixels, tPXBitmap* bitmap)
{
    // Null pixels are expected, because callers pass the result of GetFrame straight in; the
    // bitmap then keeps its last picture.
    if (!pixels || !bitmap || !m_reader)
        return;
    auto* pc = static_cast<tPCBitmap*>(bitmap);
    int32_t pitch = 0;
    void* bits = nullptr;
    plat::d3d::Surface* surface = pc->LockLevel(0, &pitch, &bits, plat::d3d::D3DLOCK_DISCARD);
    if (!surface)
        return;
    // Only the area both have is copied, so neither a smaller texture nor a smaller frame is
    // overrun.
    const uint32_t w = std::min<uint32_t>(uint32_t(width), pc->m_actualWidth);
    const uint32_t h = std::min<uint32_t>(uint32_t(height), pc->m_actualHeight);
    const auto* frame = static_cast<const uint8_t*>(pixels);
    for (uint32_t y = 0; y < h; ++y) {
        // Frames are bottom-up: the texture's top row is the frame's last.
        const uint8_t* from = frame + size_t(uint32_t(height) - 1 - y) * m_frameStride;
        // Rows are stepped by the pitch the lock returned, which may be larger than the width
        // times four.
        auto* to = reinterpret_cast<uint8_t*>(static_cast<uint8_t*>(bits) + size_t(y) * size_t(pitch));
        switch (m_frameBits) {
        case 16:
            for (uint32_t x = 0; x < w; ++x, from += 2, to += 4) {
                // Five bits a channel, low byte first, with the top bit ignored. For 0x7C00 the
                // three channels come out as 0, 0 and 248; 248 is the largest value a channel can
                // reach.
                const uint32_t v = uint32_t(from[0]) | uint32_t(from[1]) << 8;
                to[0] = uint8_t((v & 0x1F) << 3);
                to[1] = uint8_t(((v >> 5) & 0x1F) << 3);
                to[2] = uint8_t(((v >> 10) & 0x1F) << 3);
                to[3] = 0xFF;
            }
            break;
        case 24:
            for (uint32_t x = 0; x < w; ++x, from += 3, to += 4) {
                to[0] = from[0], to[1] = from[1], to[2] = from[2], to[3] = 0xFF;
            }
            break;
        default:
            // The fourth source byte is skipped and alpha is set to 255.
            for (uint32_t x = 0; x < w; ++x, from += 4, to += 4) {
                to[0] = from[0], to[1] = from[1], to[2] = from[2], to[3] = 0xFF;
            }
            break;
        }
    }
    pc->UnlockLevel(surface);
}

// Strictly greater, while GetFrame holds the elapsed time at the duration. With a duration of
// 5000, a GetFrame at 9000 sets the start to 4000; the stream is unfinished at 9000 and finished
// at 9001.
bool tPCFMVStream::IsFinished()
{
    return m_playMode == kPlayOnce && m_clockStarted &&
           PXSys_TimeDiff(uint32_t(m_startTime), PXSys_GetTime()) > duration;
}

// Deletes at once, without the wait of PXFMV_ReleaseStream, so the object must come from new and
// must not be used afterwards.
void tPCFMVStream::Release()
{
    delete this;
}

// ---- Auto streams ----------------------------------------------------------

tAutoStream::tAutoStream(const char* name) : tPCFMVStream(name, kPlayLoop)
{
    // A stream that failed to open still joins the list, but without a bitmap, and Refresh passes
    // over it.
    if (GetState() == kStateOpen) {
        char asset[256];
        // PXFMV_GetMovieTexture looks the bitmap up under this same name, so both must build it
        // with the same function and buffer size.
        PXFMV_MovieTextureName(name, asset, sizeof asset);
        m_bitmap = MSBitmap_Create(asset, width, height, PXBITMAP_MOVIE, 2, nullptr, 0, 0);
    }
    // Linked in only now, when the bitmap exists, because a refresh on the main thread may reach
    // the stream as soon as the lock is free.
    std::lock_guard<std::mutex> lock(g_fmvAutoLock);
    m_next = g_fmvAutoStreams;
    if (m_next)
        m_next->m_previous = this;
    g_fmvAutoStreams = this;
}

tAutoStream::~tAutoStream()
{
    // Unlinking comes first: after it no refresh can reach the stream, and the bitmap and then the
    // base class's reader can go.
    std::unique_lock<std::mutex> lock(g_fmvAutoLock);
    if (m_previous)
        m_previous->m_next = m_next;
    else if (g_fmvAutoStreams == this)
        g_fmvAutoStreams = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
    lock.unlock();
    if (m_bitmap)
        m_bitmap->Release();
    m_bitmap = nullptr;
}

// Runs with g_fmvAutoLock held. That mutex is not recursive, so nothing called from here may
// create or delete an auto stream.
void tAutoStream::Refresh()
{
    if (m_bitmap)
        CopyFrame(GetFrame(), m_bitmap);
}

// ---- Module ------------------------------------------------------------------

bool PXFMV_Init()
{
    if (g_fmvInitialised)
        return true;
    // Emptied so that FmvRoot reads the working directory again at each initialisation; later
    // changes of directory then do not move the movies.
    g_fmvRoot[0] = '\0';
    FmvRoot();
    g_fmvActive = true;
    PXCallBack_Add(PXCallBack_FrameList, &FmvRefreshAutoStreams, nullptr);
    PXCallBack_Add(PXCallBack_ActivateList, &FmvOnActivate, nullptr);
    PCMaterial_SetMovieTextureHook(&PXFMV_GetMovieTexture);
    g_fmvInitialised = true;
    return true;
}

void PXFMV_Shutdown()
{
    // The destructor takes g_fmvAutoLock itself, so the lock covers only the look at the head.
    // Each delete moves the head on until the list is empty.
    for (;;) {
        tAutoStream* first = nullptr;
        {
            std::lock_guard<std::mutex> lock(g_fmvAutoLock);
            first = g_fmvAutoStreams;
        }
        if (!first)
            break;
        delete first;
    }
    // Pending streams go now, whether finished or not, since no frame callback will come back for
    // them.
    for (tPXFMV::tStream* s : g_fmvPending) {
        PXCallBack_Remove(PXCallBack_FrameList, &FmvDeferredRelease, s);
        delete s;
    }
    g_fmvPending.clear();
    if (!g_fmvInitialised)
        return;
    PXCallBack_Remove(PXCallBack_FrameList, &FmvRefreshAutoStreams, nullptr);
    PXCallBack_Remove(PXCallBack_ActivateList, &FmvOnActivate, nullptr);
    PCMaterial_SetMovieTextureHook(nullptr);
    g_fmvInitialised = false;
}

bool PXFMV_MoviePath(const char* name, char* out, size_t size)
{
    if (!name || !name[0] || !out || size == 0)
        return false;
    // Absolute names, drive names and any name containing ".." are refused. With root /game,
    // "intro" gives /game/Movies/intro.avi, while "Data\clip.AVI" has a folder of its own and
    // gives /game/Data/clip.AVI.
    if (std::strchr(name, ':') || std::strstr(name, "..") || name[0] == '/' || name[0] == '\\')
        return false;
    std::string path = FmvRoot();
    path += std::strpbrk(name, "/\\") ? "/" : "/Movies/";
    for (const char* c = name; *c; ++c)
        path += *c == '\\' ? '/' : *c;
    if (!FmvEndsWithAvi(path.c_str(), path.size()))
        path += ".avi";
    // Equal is already too long, because the terminator needs a place. On failure out is left
    // untouched.
    if (path.size() >= size)
        return false;
    std::memcpy(out, path.c_str(), path.size() + 1);
    return true;
}

// Returns an object even when the movie cannot be opened; the caller checks GetState(). The last
// two parameters are ignored.
tPCFMVStream* PXFMV_CreateStream(const char* name, int32_t playMode, int32_t, int32_t)
{
    return new tPCFMVStream(name, playMode);
}

// Takes the stream from the caller, who must not use or release it again. It belongs on the main
// thread, as g_fmvPending has no lock.
void PXFMV_ReleaseStream(tPXFMV::tStream* stream)
{
    if (!stream)
        return;
    stream->SetState5();
    if (stream->IsFinished()) {
        delete stream;
        return;
    }
    g_fmvPending.push_back(stream);
    PXCallBack_Add(PXCallBack_FrameList, &FmvDeferredRelease, stream);
}

int32_t PXFMV_GetPendingReleases()
{
    return int32_t(g_fmvPending.size());
}

// Turns separators and dots into underscores: "Data/intro.avi" becomes "Data_intro_avi". A long
// name is cut to fit and the result is terminated; a null name gives an empty string.
void PXFMV_MovieTextureName(const char* name, char* out, size_t size)
{
    if (!out || size == 0)
        return;
    size_t n = 0;
    for (const char* c = name ? name : ""; *c && n + 1 < size; ++c)
        out[n++] = *c == '/' || *c == '\\' || *c == '.' ? '_' : *c;
    out[n] = '\0';
}

bool PXFMV_IsMovieName(const char* name)
{
    return name && FmvEndsWithAvi(name, std::strlen(name));
}

tPXBitmap* PXFMV_GetMovieTexture(const char* name)
{
    char asset[256];
    PXFMV_MovieTextureName(name, asset, sizeof asset);
    if (tPXAsset* existing = PXAssetPool_GetAsset(asset, kPXBitmap_Code, false)) {
        // The caller gets a borrowed pointer here as in the new case below: the auto stream holds
        // the bitmap and releases it in its destructor.
        existing->DropRef();
        return static_cast<tPXBitmap*>(existing);
    }
    auto* stream = new tAutoStream(name);
    if (!stream->GetBitmap()) {
        delete stream;
        return nullptr;
    }
    return stream->GetBitmap();
}

// Returns 5 when a button ended the movie, and 6 when it ran out or never opened. With kPlayLoop
// only a button ends it.
int32_t PXFMV_PlayBlocking(const char* name, uint32_t skipButtons, int32_t playMode)
{
    tPCFMVStream* stream = PXFMV_CreateStream(name, playMode);
    const uint32_t start = PXSys_GetTime();
    while (stream->GetState() != tPCFMVStream::kStateOpen && stream->GetState() != tPCFMVStream::kStateFailed &&
           PXSys_TimeDiff(start, PXSys_GetTime()) < kFmvOpenLimitMs)
        PXThread_Sleep(30);
    if (stream->GetState() != tPCFMVStream::kStateOpen) {
        PXSys_Print("PXFMV: movie %s did not open, nothing to play\n", name ? name : "(null)");
        delete stream;
        return 6;
    }
    tPCBitmap* bitmap = MSBitmap_Create("//Orvane/FMV", stream->width, stream->height, PXBITMAP_MOVIE, 2, nullptr, 0, 0);
    uint32_t remembered[4] = {};
    bool skipped = false;
    tPXInput* input = tPXInput::GetInstance();
    while (!stream->IsFinished()) {
        // GetFrame runs even when there is no bitmap, and it has to: it starts the clock, without
        // which IsFinished would stay false.
        stream->CopyFrame(stream->GetFrame(), bitmap);
        bool skip = false;
        for (int32_t pad = 0; pad < 4; ++pad) {
            tPXInput::tUser* user = input ? input->GetUser(pad) : nullptr;
            const uint32_t now = user ? user->GetState().buttons : 0;
            // Skipping acts on release: a skip button was down in the previous frame and none is
            // down now. With skipButtons 0x30, going from 0x10 to 0 skips, while 0x10 to 0x20 does
            // not.
            if ((remembered[pad] & skipButtons) && !(now & skipButtons))
                skip = true;
            remembered[pad] = now;
        }
        PX2D_Clear(0xFF000000u, 1);
        if (bitmap)
            PX2D_DrawBitmapRect(bitmap, 0.0f, 0.0f, 640.0f, 480.0f, 1, 0xFFFFFFFFu);
        PXScreen_EndFrame();
        // Looked at after PXScreen_EndFrame, so the frame already begun is completed before the
        // loop is left.
        if (skip) {
            skipped = true;
            break;
        }
    }
    if (bitmap)
        bitmap->Release();
    delete stream;
    return skipped ? 5 : 6;
}
