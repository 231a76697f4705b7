/*
 * Chooses the game's language and locality, loads the matching text tables, and plays the start-up
 * pictures and movies while the loading manager works. ShowStartupScreens must run first: it
 * queues StartupTask, which settles the language and parses the start-up list into a sequence, and
 * once the manager is idle it requests the pictures. WaitStartupScreens then calls the manager's
 * wait callback until the sequence has ended and deletes it. LoadingPump, on the frame list,
 * updates the manager, so the waits here progress by ending frames.
 */
#include "Kestrin/Code/Main/KSMain.h"

#include "Game/Input/TWInput.h"
#include "LoadingManager.h"
#include "PCBitmap.h"
#include "PXAsset.h"
#include "PX2D.h"
#include "PXAssetGroup.h"
#include "PXBitmap.h"
#include "PXCallBack.h"
#include "PXConfig.h"
#include "PXDebug.h"
#include "PXDebugRemote.h"
#include "PXFMV.h"
#include "PXFile.h"
#include "PXIni.h"
#include "PXScreen.h"
#include "PXSys.h"
#include "PXSysServices.h"
#include "PXText.h"
#include "PXThread.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Made by the first Get and deleted by Destroy. The sequence adds to its counters without a null
// check, so the shell must outlive any sequence that still steps.
tKSMain* g_shell = nullptr;
// Also the capacity given to the list parser, so items past the 64th are dropped.
constexpr int32_t kMaxItems = 64;
constexpr uint32_t kFadeMs = 750;
constexpr uint32_t kMovieStartMs = 10000;

// The cast matters where char is signed: bytes from 0x80 up would be negative there, count as
// separators and split a UTF-8 name. Control characters, NUL included, do separate.
bool IsSeparator(char c)
{
    return static_cast<unsigned char>(c) <= ' ';
}

// The format needs exactly one %s. An empty file counts as missing, and a name over 63 characters
// is cut.
bool FileHasData(const char* format, const char* code)
{
    char name[64];
    std::snprintf(name, sizeof name, format, code);
    return PXFile_GetSizeByName(name) > 0;
}

// The caller owns the table. One is returned whatever Load finds, which keeps the shell's table
// pointers non-null.
tPXText* LoadTable(const char* format, const char* code)
{
    char name[64];
    std::snprintf(name, sizeof name, format, code);
    auto* table = new tPXText();
    table->Load(name);
    return table;
}

// A frame of a start-up wait, after `sleepMs` (cleared to black when asked).
// Each reads the clock: the frames a recorded run spent waiting for the
// loading thread are then events of its stream, and a played-back run waits
// as many frames, not as many as its own loader happens to need.
void WaitFrame(uint32_t sleepMs, bool clear)
{
    PXSys_Sleep(sleepMs);
    PXSys_GetTime();
    if (clear)
        PX2D_Clear(0, 12);
    PXScreen_EndFrame();
}

}  // namespace

// ---- The start-up screen sequence --------------------------------------------

class tKSStartupSequence {
public:
    tKSStartupSequence(bool widescreen, tKSDrawCallback drawCallback, void* drawData)
        : m_widescreen(widescreen), m_drawCallback(drawCallback), m_drawData(drawData)
    {
    }
    // Repeats the release done when the sequence ended; the pointers cleared then make the second
    // pass do nothing.
    ~tKSStartupSequence() { ReleaseAll(); }

    // -1 until the first Step, then the item on screen, and m_count once the sequence has ended.
    int32_t m_current = -1;
    int32_t m_count = 0;
    // Set while a skip button is down; the release that follows sets m_stop, which ends the item.
    // Step clears both before the next item.
    uint8_t m_skipPressed = 0;
    uint8_t m_stop = 0;
    // Taken after the fade in, so an item's duration does not include its fades.
    uint32_t m_itemStart = 0;
    // Atomic because WaitCallback stores it from whichever thread calls.
    std::atomic<int32_t> m_lastArgument{0};
    // Set once and never cleared: a sequence plays a single time.
    std::atomic<bool> m_ended{false};
    bool m_widescreen;
    tKSDrawCallback m_drawCallback;
    void* m_drawData;
    tKSStartupItem m_items[kMaxItems] = {};
    tPXBitmap* m_images[kMaxItems] = {};  // held by the item's loaded asset file
    // Whether the main thread has seen each picture still loading (1 from
    // its request until a frame finds it loaded).
    uint32_t m_seenLoading[kMaxItems] = {};
    tPXAssetGroup* m_group = nullptr;

    // Needs m_items filled. Movies (duration 0) are left out, as PlayMovie opens its own stream.
    void RequestImages()
    {
        m_group = PXAssetPool_FindGroup("//startup_images");
        if (!m_group)
            m_group = PXAssetPool_CreateGroup("//startup_images", false);
        for (int32_t i = 0; i < m_count; ++i)
            if (m_items[i].duration) {
                // The item keeps this file reference until ReleaseAll gives it back.
                m_items[i].image = tLoadingManager::Get()->RequestFile(m_items[i].name, m_group, nullptr, nullptr, nullptr);
                m_seenLoading[i] = 1;
            }
    }

    // Picture pointers go before their files, which hold the bitmaps, and the group goes last.
    // Everything released is set to null, so a repeated call is harmless.
    void ReleaseAll()
    {
        for (int32_t i = 0; i < m_count; ++i) {
            ReleaseImage(i);
            if (m_items[i].image) {
                tLMFile::Release(m_items[i].image);
                m_items[i].image = nullptr;
            }
        }
        if (m_group) {
            PXAssetPool_DeleteGroup("//startup_images");
            m_group = nullptr;
        }
    }

    // Only forgets the pointer; the bitmap stays with its file until ReleaseAll.
    void ReleaseImage(int32_t i) { m_images[i] = nullptr; }

    // The loading thread finishes a picture whenever it gets to it; a
    // recorded or played-back run sees it finished on the same frame, so
    // the sequence shows as many frames of each picture in both.
    bool ImageLoading(int32_t i)
    {
        tLMFile* file = m_items[i].image;
        // An item with no file, such as a movie, never counts as loading.
        if (!file)
            return false;
        const auto read = [](void* context) { return uint32_t(tLMFile::IsPending(static_cast<tLMFile*>(context))); };
        return PXDebugRemote_SeeValue(kPXHandOffStartupImage, uint32_t(i), &m_seenLoading[i], read, file) != 0;
    }

    // Takes the item's picture, the first bitmap of its asset file, once the
    // file and its assets are ready.
    void MakeImage(int32_t i)
    {
        tLMFile* file = m_items[i].image;
        if (m_images[i] || !file)
            return;
        // On failure the picture stays null, which Step checks right after this call.
        if (!tLMFile::IsReady(file)) {
            if (file->Status() < 0)
                PXDebug_Printf("Startup: cannot load the bitmap asset file %s\n", m_items[i].name);
            return;
        }
        tPXAssetBlock& assets = file->Assets();
        for (int32_t k = 0; k < assets.Used() && !m_images[i]; ++k) {
            tPXAsset* asset = assets.GetAsset(k);
            if (asset && asset->GetTypeCode() == kPXBitmap_Code)
                m_images[i] = static_cast<tPXBitmap*>(asset);
        }
        if (!m_images[i])
            PXDebug_Printf("Startup: %s holds no bitmap asset\n", m_items[i].name);
    }

    // The picture letterboxed on a black screen, then the overlay colour
    // (its alpha ignored) over everything at `alpha` 0..255.
    void DrawPicture(int32_t i, uint32_t overlay, int32_t alpha)
    {
        PX2D_Clear(0xFF000000u, 0);
        // An index of -1 or an item without a picture leaves the screen black, so movie items can
        // be faded too.
        if (tPXBitmap* bitmap = i >= 0 ? m_images[i] : nullptr) {
            float r[4];
            PXScreen_LetterboxRect(bitmap->GetImageWidth(), bitmap->GetImageHeight(), m_widescreen, r);
            PX2D_DrawBitmapRect(bitmap, r[0], r[1], r[2], r[3], 1, 0xFFFFFFFFu);
        }
        alpha = std::clamp(alpha, 0, 255);
        if (alpha > 0) {
            // The overlay's own top byte is replaced: alpha 128 over 0xFF102030 gives 0x80102030.
            const uint32_t colour = uint32_t(alpha) << 24 | (overlay & 0x00FFFFFFu);
            const tPX2DVertex cover[4] = {{0.0f, 0.0f, colour}, {640.0f, 0.0f, colour}, {0.0f, 480.0f, colour},
                                          {640.0f, 480.0f, colour}};
            PX2D_DrawPolygon(cover, 4, 3);
        }
        PX2D_Flush();
    }

    // Draws and ends one whole frame. Only Step's hold asks for the callback, so it does not run
    // during fades.
    void Draw(int32_t i, uint32_t overlay, int32_t alpha, bool withCallback = false)
    {
        DrawPicture(i, overlay, alpha);
        if (withCallback && m_drawCallback)
            m_drawCallback(m_drawData);
        PXScreen_EndFrame();
    }

    // Blocks for about 750 ms and ends its own frames. The overlay goes from opaque to clear for a
    // fade in and the other way for a fade out. Skip buttons are not polled meanwhile.
    void Fade(int32_t i, uint32_t colour, bool in)
    {
        const uint32_t start = PXSys_GetTime();
        int32_t alpha = in ? 255 : 0;
        const int32_t end = in ? 0 : 255;
        while (alpha != end) {
            // The cap makes a late frame land exactly on the end value; without it alpha could
            // jump past `end` and the loop would not stop. At 375 ms, 375 * 255 / 750 gives 127,
            // so a fade in draws 128 and a fade out 127.
            const uint32_t t = std::min<uint32_t>(PXSys_TimeDiff(start, PXSys_GetTime()), kFadeMs);
            const int32_t a = int32_t(t * 255 / kFadeMs);
            alpha = in ? 255 - a : a;
            Draw(i, colour, alpha);
        }
        Draw(i, colour, end);
        Draw(i, colour, end);
    }

    // A skip takes a press and then a release, seen on separate polls, and any of the eight ports
    // will do. With mask 0x10, a poll of 0x30 marks the press and a later poll of 0 stops the
    // item. A zero mask makes the item unskippable. m_current must be a valid index.
    void PollSkip()
    {
        const uint32_t mask = m_items[m_current].skipMask;
        if (!mask)
            return;
        uint32_t held = 0;
        for (int32_t port = 0; port < 8; ++port)
            held |= TWInput_GetHeld(port);
        if (held & mask)
            m_skipPressed = 1;
        else if (m_skipPressed)
            m_stop = 1;
    }

    // One call either holds the current item for a frame or moves on to the next. Moving on
    // blocks: it fades the old item out, waits for the new picture and fades it in, or plays a
    // whole movie.
    void Step(int32_t argument)
    {
        m_lastArgument = argument;
        // After the end m_current equals m_count, which is no longer an item, so later calls must
        // stop here.
        if (m_ended)
            return;
        if (m_current >= 0) {
            tKSStartupItem& item = m_items[m_current];
            // A movie has duration 0, so this is false for it and the Step after PlayMovie moves
            // on.
            const bool timing = PXSys_TimeDiff(m_itemStart, PXSys_GetTime()) < item.duration && !m_stop;
            // ImageLoading comes first so that it is asked on every Step, whatever the clock says;
            // a short-circuit on `timing` would make the recorded reads depend on time.
            if (ImageLoading(m_current) || timing) {
                Draw(m_current, 0xFF000000u, 0, true);
                PollSkip();
                return;
            }
        }
        const int32_t previous = m_current;
        ++m_current;
        m_skipPressed = 0;
        m_stop = 0;
        if (previous >= 0) {
            // The old picture is still needed for its fade out, so it is let go only afterwards.
            Fade(previous, m_items[previous].fadeOut, false);
            ReleaseImage(previous);
        }
        if (m_current >= m_count) {
            m_ended = true;
            // The callback holds a pointer to this sequence, so it must be off before
            // WaitStartupScreens deletes the object.
            if (tLoadingManager* lm = tLoadingManager::Get())
                lm->SetWaitCallback(nullptr, nullptr);
            ReleaseAll();
            return;
        }
        tKSStartupItem& item = m_items[m_current];
        if (item.duration) {
            // Each wait ends a frame, which pumps the loading manager; a bare sleep would leave
            // the picture waiting for an update.
            while (ImageLoading(m_current))
                WaitFrame(1, false);
            MakeImage(m_current);
            // Without a picture the item takes the movie path under the same name. If no such
            // movie opens, nothing is held and the next Step moves on.
            if (!m_images[m_current])
                item.duration = 0;
        }
        if (item.duration) {
            ++g_shell->m_shownItems;
            Fade(m_current, item.fadeIn, true);
            // Started after the fade in: a 3000 ms picture is on screen for about 750 + 3000 + 750
            // ms.
            m_itemStart = PXSys_GetTime();
        } else {
            PlayMovie(m_current);
        }
    }

    // A movie item: the stream opened (up to 10 s to start), then each new
    // frame uploaded to the movie texture "mov1" and drawn letterboxed until
    // the movie ends or its skip button is pressed and released.
    void PlayMovie(int32_t i)
    {
        tKSStartupItem& item = m_items[i];
        tPCFMVStream* stream = PXFMV_CreateStream(item.name, tPCFMVStream::kPlayOnce);
        const uint32_t start = PXSys_GetTime();
        // This wait only sleeps. No frame ends, so LoadingPump does not run until the stream
        // opens, fails or the 10 s are over.
        while (stream->GetState() != tPCFMVStream::kStateOpen && stream->GetState() != tPCFMVStream::kStateFailed &&
               PXSys_TimeDiff(start, PXSys_GetTime()) < kMovieStartMs)
            PXSys_Sleep(10);
        // A stream that opened but is already finished or has no size is given up too, since the
        // texture needs real dimensions.
        if (stream->GetState() != tPCFMVStream::kStateOpen || stream->IsFinished() || stream->GetWidth() <= 0 ||
            stream->GetHeight() <= 0) {
            PXSys_Print("Startup: movie %s did not start\n", item.name);
            PXFMV_ReleaseStream(stream);
            return;
        }
        // May be null; the loop then still runs the movie to its end on a black screen.
        tPCBitmap* texture =
            MSBitmap_Create("mov1", stream->GetWidth(), stream->GetHeight(), PXBITMAP_MOVIE, 2, nullptr, 0, 0);
        ++g_shell->m_shownMovies;
        // -1 matches no frame number, so frame 0 is uploaded as well.
        int64_t shown = -1;
        int32_t frames = 0;
        while (!stream->IsFinished() && !m_stop) {
            const void* pixels = stream->GetFrame();
            // When the screen runs faster than the movie, the same frame comes round again and the
            // texture is redrawn without another upload.
            if (stream->GetFrameNumber() != shown) {
                shown = stream->GetFrameNumber();
                ++frames;
                stream->CopyFrame(pixels, texture);
                PXSys_Print("Startup: movie %s frame %lld\n", item.name, static_cast<long long>(shown));
            }
            PX2D_Clear(0xFF000000u, 0);
            if (texture) {
                float r[4];
                PXScreen_LetterboxRect(stream->GetWidth(), stream->GetHeight(), m_widescreen, r);
                PX2D_DrawBitmapRect(texture, r[0], r[1], r[2], r[3], 1, 0xFFFFFFFFu);
            }
            PX2D_Flush();
            if (m_drawCallback)
                m_drawCallback(m_drawData);
            PXScreen_EndFrame();
            // Polls the mask of m_current, which is the item Step passed as `i`. The m_stop it
            // sets ends the loop.
            PollSkip();
        }
        PXSys_Print("Startup: movie %s %s after %d frames\n", item.name, m_stop ? "skipped" : "ended", frames);
        PXFMV_ReleaseStream(stream);
        if (texture)
            texture->Release();
    }
};

// The text is read by size and needs no terminator. "2 logo,3000,16,000000FF intro,0,16" gives a
// 3000 ms picture fading in from opaque black and a movie, both with skip mask 16. `declared`
// receives the count written in the file, which can be more than the items returned.
int32_t KSMain_ParseStartupList(const char* text, size_t size, tKSStartupItem* items, int32_t capacity,
                                int32_t* declared)
{
    size_t pos = 0;
    auto nextToken = [&](std::string* out) {
        while (pos < size && IsSeparator(text[pos]))
            ++pos;
        if (pos >= size)
            return false;
        const size_t start = pos;
        while (pos < size && !IsSeparator(text[pos]))
            ++pos;
        out->assign(text + start, pos - start);
        return true;
    };
    std::string token;
    *declared = 0;
    if (!nextToken(&token))
        return 0;
    // A negative or unreadable count becomes 0, and the upper bound keeps the value within
    // int32_t.
    const long count = std::strtol(token.c_str(), nullptr, 10);
    *declared = int32_t(std::clamp<long>(count, 0, 1L << 20));
    const int32_t limit = std::min<int32_t>(*declared, capacity);
    int32_t filled = 0;
    // The limit is tested before a token is taken. Malformed tokens are passed over without using
    // up a slot.
    while (filled < limit && nextToken(&token)) {
        const size_t comma = token.find(',');
        if (comma == std::string::npos)
            continue;
        unsigned long numbers[2] = {0, 0};
        // Colours left out stay opaque white.
        uint32_t colours[2] = {0xFFFFFFFFu, 0xFFFFFFFFu};
        int found = 0;
        size_t at = comma + 1;
        // `at` may equal the token's size, which is the empty field after a trailing comma.
        for (int field = 0; field < 4 && at <= token.size(); ++field) {
            const size_t end = std::min(token.find(',', at), token.size());
            const std::string part = token.substr(at, end - at);
            if (field < 2) {
                // Duration and skip mask are both required: "a,,16" stops here with nothing found
                // and the token is dropped. Text that is not a number reads as 0, which as a
                // duration makes the item a movie.
                if (part.empty())
                    break;
                numbers[field] = std::strtoul(part.c_str(), nullptr, 10);
                ++found;
            } else if (!part.empty()) {
                const uint32_t rgba = uint32_t(std::strtoul(part.c_str(), nullptr, 16));
                // Rotates RRGGBBAA into ARGB: 11223344 becomes 44112233.
                colours[field - 2] = (rgba >> 8) | (rgba << 24);
            }
            at = end + 1;
        }
        if (found < 2)
            continue;
        tKSStartupItem& item = items[filled++];
        // Also clears the image pointer, which ReleaseAll would otherwise take for a file to
        // release.
        std::memset(&item, 0, sizeof item);
        // The precision ends the name at the comma or at 127 characters, whichever comes first.
        std::snprintf(item.name, sizeof item.name, "%.*s", int(std::min<size_t>(comma, sizeof item.name - 1)),
                      token.c_str());
        item.duration = uint32_t(numbers[0]);
        item.skipMask = uint32_t(numbers[1]);
        item.fadeIn = colours[0];
        item.fadeOut = colours[1];
    }
    return filled;
}

// Matches whole comma-separated entries, with case and spaces significant. For "en" in
// "den,enu,en", the first hit does not start an entry, the second does not end one, and the third
// matches.
bool KSMain_IsInList(const char* list, const char* code)
{
    if (!list || !code || !code[0])
        return false;
    const size_t n = std::strlen(code);
    for (const char* p = std::strstr(list, code); p; p = std::strstr(p + 1, code)) {
        const bool starts = p == list || p[-1] == ',';
        if (starts && (p[n] == ',' || p[n] == '\0'))
            return true;
    }
    return false;
}

// ---- The shell object ----------------------------------------------------------

tKSMain::tKSMain() : m_frontEnd(new tPXText()), m_trc(new tPXText()), m_credits(new tPXText()) {}

// The wait callback is taken off before the sequence it points to is deleted.
tKSMain::~tKSMain()
{
    if (m_sequence) {
        if (tLoadingManager* lm = tLoadingManager::Get())
            lm->SetWaitCallback(nullptr, nullptr);
        delete m_sequence;
    }
    delete m_frontEnd;
    delete m_trc;
    delete m_credits;
}

tKSMain* tKSMain::Get()
{
    if (!g_shell)
        g_shell = new tKSMain();
    return g_shell;
}

// The pump comes off the frame list first, so no frame runs it for a deleted shell. The next Get
// makes a fresh one.
void tKSMain::Destroy()
{
    PXCallBack_Remove(PXCallBack_FrameList, &tKSMain::LoadingPump, nullptr);
    delete g_shell;
    g_shell = nullptr;
}

// Later sources override earlier ones: the system's language, then the configuration's, then
// local.ini. Locality has no configuration step. The values are not checked here; SelectLanguage
// finds out whether they can be used.
void tKSMain::LoadLocalSettings()
{
    m_skipLogos = 0;
    m_language = PXSys_GetLanguage();
    if (tPXIni::tVariable* v = PXIni_FindVariable("Config", "Language"))
        m_language = v->GetInt();
    m_locality = PXSys_GetLocality();
    // The user's copy in the configuration folder first, then the data's.
    tPXIni local;
    local.LoadUserFirst("local.ini");
    if (tPXIni::tSection* s = local.FindSection("Local")) {
        if (tPXIni::tVariable* v = s->FindVariable("SkipLogos"))
            m_skipLogos = v->GetInt() != 0 ? 1 : 0;
        if (tPXIni::tVariable* v = s->FindVariable("Language"))
            m_language = v->GetInt();
        if (tPXIni::tVariable* v = s->FindVariable("Locality"))
            m_locality = v->GetInt();
    }
    m_settingsLoaded = 1;
}

// Tries the wanted language, then language 0, both under the chosen locality (an unchosen one
// becomes 0), and last language 0 with no locality. If that fails too, the language code stays as
// it was, and an empty one makes StartupTask skip the screens.
void tKSMain::SelectLanguage()
{
    if (m_locality == -1)
        m_locality = 0;
    // Must come before TryLanguage, which takes the region code and the final locality from the
    // system layer.
    PXSys_SetLocality(m_locality);
    if (!TryLanguage(m_language) && !TryLanguage(0)) {
        m_locality = -1;
        PXSys_SetLocality(-1);
        TryLanguage(0);
    }
    m_languageSelected = 1;
}

// Changes the shell only once a candidate has passed every check, so a failed try leaves the
// earlier language and tables in place.
bool tKSMain::TryLanguage(int32_t language)
{
    const char* supported = PXConfig_GetString("SupportedLangs", nullptr);
    char code[12];
    std::snprintf(code, sizeof code, "%s", PXText_GetLanguageCode(language, supported));
    const char* region = PXText_GetLocalityCode();
    // Each candidate is at most 11 characters; a longer one is not tried.
    char candidates[2][24];
    // The regional variant goes first: language "en" with region "us" tries "enus", then "en".
    std::snprintf(candidates[0], sizeof candidates[0], "%s%s", code, region);
    std::snprintf(candidates[1], sizeof candidates[1], "%s", code);
    for (const char* candidate : candidates) {
        if (std::strlen(candidate) >= sizeof m_languageCode)
            continue;
        // Without a configured list of supported languages, the files alone decide.
        if (supported && !KSMain_IsInList(supported, candidate))
            continue;
        // The credits table is not among the files required here.
        if (!FileHasData("startup/%s.txt", candidate) || !FileHasData("text/frontend/%s.dat", candidate) ||
            !FileHasData("text/trc/%s.dat", candidate))
            continue;
        m_language = language;
        std::memcpy(m_languageCode, candidate, std::strlen(candidate) + 1);
        // The new table is in place before the old one is deleted, so the member stays valid.
        // Pointers handed out earlier by the getters die here and must be fetched again.
        tPXText* old = m_frontEnd;
        m_frontEnd = LoadTable("text/frontend/%s.dat", candidate);
        delete old;
        old = m_trc;
        m_trc = LoadTable("text/trc/%s.dat", candidate);
        delete old;
        old = m_credits;
        m_credits = LoadTable("text/credits/%s.dat", candidate);
        delete old;
        m_locality = PXSys_GetLocality();
        return true;
    }
    return false;
}

// Stays on the frame list after start-up, until Destroy removes it. The done flag goes up the
// first time the manager is idle after an update.
int32_t tKSMain::LoadingPump(void*, void*)
{
    if (tLoadingManager* lm = tLoadingManager::Get()) {
        lm->Update();
        if (g_shell && !lm->IsBusy())
            g_shell->m_startupDone = 1;
    }
    return 0;
}

// StartupTask copies these into the sequence it creates, so a callback set after that has no
// effect on that sequence.
void tKSMain::SetStartupDrawCallback(tKSDrawCallback callback, void* data)
{
    m_drawCallback = callback;
    m_drawData = data;
}

void tKSMain::WaitCallback(int32_t argument, void* sequence)
{
    auto* s = static_cast<tKSStartupSequence*>(sequence);
    // The sequence draws, so it steps only on the main thread; a call from
    // elsewhere only leaves its argument.
    if (!PXThread_IsMainThread()) {
        s->m_lastArgument.store(argument);
        return;
    }
    s->Step(argument);
}

int32_t tKSMain::StartupTask(tLMLoadRecord*)
{
    tKSMain* shell = tKSMain::Get();
    // Settings or a language chosen before this task ran are kept.
    if (!shell->m_settingsLoaded)
        shell->LoadLocalSettings();
    if (!shell->m_languageSelected)
        shell->SelectLanguage();
    shell->m_widescreen = PXSys_SetAspectMode(-1) == 1 ? 1 : 0;
    // m_sequence stays null, and WaitStartupScreens then only waits for the loading.
    if (shell->m_skipLogos || !shell->m_languageCode[0])
        return 1;
    char name[64];
    std::snprintf(name, sizeof name, "Startup/%s.txt", shell->m_languageCode);
    void* data = nullptr;
    const uint64_t size = PXFile_Load(name, 0x80000000u, &data, 0);
    if (size > 0 && data) {
        auto* sequence = new tKSStartupSequence(shell->m_widescreen != 0, shell->m_drawCallback, shell->m_drawData);
        int32_t declared = 0;
        sequence->m_count = KSMain_ParseStartupList(static_cast<const char*>(data), size_t(size), sequence->m_items,
                                                    kMaxItems, &declared);
        if (sequence->m_count > 0) {
            // The shell takes ownership, to be ended by WaitStartupScreens or the destructor. A
            // list without usable items leaves no sequence behind.
            shell->m_sequence = sequence;
            tLoadingManager::Get()->SetWaitCallback(&tKSMain::WaitCallback, sequence);
        } else {
            delete sequence;
        }
    }
    // The parsed items hold their own copies of the names, so the text can go.
    if (data)
        PXFile_Free(data);
    return 1;
}

void tKSMain::ShowStartupScreens()
{
    tLoadingManager* lm = tLoadingManager::Get();
    if (!lm) {
        lm = tLoadingManager::Create();
        lm->Start(true);
    }
    m_startupDone = 0;
    m_shownItems = 0;
    // Removed before it is added, so calling this twice still leaves a single pump.
    PXCallBack_Remove(PXCallBack_FrameList, &tKSMain::LoadingPump, nullptr);
    PXCallBack_Add(PXCallBack_FrameList, &tKSMain::LoadingPump, nullptr);
    // The handle is not needed, as the idle check below tells when the task has run.
    if (tLMFile* file = lm->Request("_startup_screens", nullptr, nullptr, &tKSMain::StartupTask, nullptr, nullptr, nullptr))
        tLMFile::Release(file);
    while (lm->IsBusy())
        WaitFrame(10, true);
    // Only now has StartupTask filled the item list that the requests are made from.
    if (m_sequence)
        m_sequence->RequestImages();
}

// Returns true when a sequence ran and false when there was none. Call it after
// ShowStartupScreens, on the main thread, since the sequence steps only there.
bool tKSMain::WaitStartupScreens()
{
    if (!m_sequence) {
        // No start-up screens (the logos skipped, or no list for the
        // language): the loading still completes before the first menu.
        // Frames end, pumping the loading manager, until it is idle.
        tLoadingManager* lm = tLoadingManager::Get();
        while (lm && lm->IsBusy())
            WaitFrame(10, true);
        return false;
    }
    tLoadingManager* lm = tLoadingManager::Get();
    // The sequence steps through the loading manager's wait callback until
    // it ends and takes itself off.
    while (lm->IsBusy() || !m_sequence->m_ended) {
        // The argument is -1 while loading goes on and 100 once the manager is idle. When the call
        // returns false, a plain frame is ended instead, so the pump keeps running.
        if (!lm->CallWaitCallback(lm->IsBusy() ? -1 : 100))
            WaitFrame(0, false);
        PXSys_Sleep(10);
    }
    delete m_sequence;
    m_sequence = nullptr;
    // LoadingPump sets this flag, so frames must keep ending until it has found the manager idle.
    while (!m_startupDone)
        WaitFrame(1, false);
    return true;
}
