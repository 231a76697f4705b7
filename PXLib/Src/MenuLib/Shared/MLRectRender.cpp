// Rect renders: per-state bitmaps of a style image, drawn stretched, as
// nine-patches or as flat quads.

#include "MenuLib/MLRectRender.h"

#include "PX2D.h"
#include "PXAssetGroup.h"
#include "PXBitmap.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// Indexed by state 0 to 7. States 4 to 7 are the checked forms of 0 to 3, in the same order. The
// spellings are part of the bitmap names that get looked up, so changing one changes which
// pictures are found.
const char* const kMLRectRenderSuffixes[8] = {"",        "_over",  "_clicked",  "_disabled",
                                              "_checked", "_overc", "_clickedc", "_disbaledc"};
// The state whose bitmap stands in when a state has none of its own. Each entry from state 1 on
// points to a lower state, so BuildFromPath, filling in ascending order, finds that slot already
// settled: 6 falls back to 5, 5 to 4 and 4 to 0.
const int32_t kMLRectRenderFallbacks[8] = {0, 0, 1, 0, 0, 4, 5, 4};
float g_mlRectRenderScale = 1.0f;

uint32_t MLRectRenderMilliseconds()
{
    // Set on the first call, so the clock counts from then; the 32-bit result wraps after about
    // 49.7 days.
    static const auto start = std::chrono::steady_clock::now();
    return uint32_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// The shared bitmap-less rect render, made when missing; the caller gets a
// reference of its own. Every style without a picture draws through it, so
// it is kept at hand (holding one reference, which keeps it in the pool)
// rather than looked up by its path for every control drawn.
std::atomic<tMLRectRender*> g_mlRectRenderNoBitmap{nullptr};

// The fast path takes the kept pointer; otherwise the asset is looked up, made if missing, and
// kept for later calls.
tMLRectRender* MLRectRenderNoBitmap()
{
    if (tMLRectRender* kept = g_mlRectRenderNoBitmap.load(std::memory_order_acquire)) {
        kept->AddRef();
        return kept;
    }
    // The type has to be registered before the pool is asked for an asset of its code.
    tMLRectRender::Type();
    auto* rr = static_cast<tMLRectRender*>(PXAssetPool_GetAsset(kMLRectRenderNoBitmap, kMLRectRenderCode, false));
    if (!rr) {
        // Creating the group can change the current group, so the caller's is put back afterwards.
        tPXAssetGroup* saved = PXAssetPool_GetCurrentGroup();
        PXAssetPool_CreateGroup("//menulib/main", true);
        rr = static_cast<tMLRectRender*>(PXAssetPool_GetAsset("RR-NoBitmap", kMLRectRenderCode, true));
        if (rr)
            rr->AddRef();  // the one the pool keeps
        PXAssetPool_SetCurrentGroup(saved);
    }
    if (rr) {
        rr->AddRef();  // the one kept here
        tMLRectRender* none = nullptr;
        // The exchange succeeds only while nothing is kept yet. On failure the reference just
        // taken for keeping is surplus and is dropped, while the caller's own stays.
        if (!g_mlRectRenderNoBitmap.compare_exchange_strong(none, rr, std::memory_order_acq_rel))
            rr->DropRef();  // another thread kept the same one first
    }
    return rr;
}

}  // namespace

const char* MLRectRender_StateSuffix(int32_t state)
{
    return kMLRectRenderSuffixes[state & 7];
}

int32_t MLRectRender_Fallback(int32_t state)
{
    return kMLRectRenderFallbacks[state & 7];
}

// Maps a time to a frame index in 0 to frames - 1. At 2500 ms, 10 fps and 4 frames, 25000 / 1000
// gives 25, and 25 % 4 gives frame 1. A negative fps plays backwards: -25 % 4 is -1, which becomes
// frame 3.
int32_t MLRectRender_AnimationFrame(uint32_t milliseconds, float fps, int32_t frames)
{
    if (frames <= 1)
        return 0;
    // Only the low 16 bits of the time count, which keeps the float product small; the sequence
    // starts over every 65536 ms.
    const int64_t scaled = int64_t(float(milliseconds & 0xFFFFu) * fps);
    const int64_t frame = (scaled / 1000) % frames;
    return int32_t(frame < 0 ? frame + frames : frame);
}

void MLRectRender_SetBitmapScale(float scale)
{
    g_mlRectRenderScale = scale;
}

float MLRectRender_GetBitmapScale()
{
    return g_mlRectRenderScale;
}

tMLRectRender::tType* tMLRectRender::Type()
{
    // The static initialiser runs once, even with several threads calling, so the type is
    // registered a single time.
    static tType* type = [] {
        static tType t;
        PXAssetPool_RegisterType(&t);
        return &t;
    }();
    return type;
}

tMLRectRender::tMLRectRender(const char* name) : tPXAsset(name) {}

tMLRectRender::~tMLRectRender()
{
    ReleaseBitmaps();
}

// Empties the slots but keeps the table's size. Nulling them makes a second call harmless.
void tMLRectRender::ReleaseBitmaps()
{
    for (tPXBitmap*& b : m_table) {
        if (b)
            b->Release();
        b = nullptr;
    }
}

// The table holds eight slots per frame, so 2 frames take 16. Shrinking releases the cut-off
// bitmaps before the resize forgets them; growing adds null slots that stay empty until
// BuildFromPath runs.
void tMLRectRender::SetFrameCount(int32_t frames)
{
    frames = std::clamp(frames, 1, 999);
    const size_t size = size_t(frames) * 8;
    for (size_t i = size; i < m_table.size(); ++i)
        if (m_table[i])
            m_table[i]->Release();
    m_table.resize(size, nullptr);
    m_frames = frames;
}

// Fills the table by name as base, state suffix, then frame suffix. The first frame has no number
// and the second is "_002", so state 1 of the second frame of "box" is "box_over_002". A null base
// leaves the table empty.
void tMLRectRender::BuildFromPath(const char* base)
{
    ReleaseBitmaps();
    if (m_table.size() != size_t(m_frames) * 8)
        m_table.assign(size_t(m_frames) * 8, nullptr);
    if (!base)
        return;
    for (int32_t f = 0; f < m_frames; ++f) {
        char frameSuffix[16] = "";
        if (f > 0)
            std::snprintf(frameSuffix, sizeof frameSuffix, "_%03d", f + 1);
        for (int32_t s = 0; s < 8; ++s) {
            const std::string name = std::string(base) + kMLRectRenderSuffixes[s] + frameSuffix;
            tPXBitmap* b = tPXBitmap::Find(name.c_str());
            // A missing picture is taken from the same frame's fallback slot, which may itself
            // hold a fallback. With only the plain picture present, all eight slots end up with
            // it.
            if (!b && s > 0)
                b = m_table[size_t(f) * 8 + size_t(kMLRectRenderFallbacks[s])];
            // Each slot holds its own reference, even when several share one bitmap, because
            // ReleaseBitmaps releases slot by slot.
            if (b)
                b->AddRef();
            m_table[size_t(f) * 8 + size_t(s)] = b;
        }
    }
}

tPXBitmap* tMLRectRender::GetStateBitmapAt(int32_t state, int32_t frame) const
{
    if (m_table.empty())
        return nullptr;
    // Slots lie frame by frame: state 2 of frame 3 is at 3 * 8 + 2 = 26. Frames past the last wrap
    // round.
    const size_t index = size_t(state & 7) + (m_frames > 1 ? size_t(frame % m_frames) * 8 : 0);
    return index < m_table.size() ? m_table[index] : nullptr;
}

tPXBitmap* tMLRectRender::GetStateBitmap(int32_t state) const
{
    // Only pictures that change over time read the clock.
    if (m_table.empty())
        return nullptr;
    const int32_t frame = m_frames > 1 ? MLRectRender_AnimationFrame(MLRectRenderMilliseconds(), m_fps, m_frames) : 0;
    return GetStateBitmapAt(state, frame);
}

void tMLRectRender::DrawRect(float x0, float y0, float x1, float y1, int32_t state, uint32_t colour)
{
    // A custom draw replaces everything below, including the alpha test, so it is also called for
    // fully transparent colours.
    if (m_customDraw) {
        m_customDraw(x0, y0, x1, y1, state, colour);
        return;
    }
    if ((colour >> 24) == 0)
        return;
    if (tPXBitmap* b = GetStateBitmap(state)) {
        const float rect[4] = {x0, y0, x1, y1};
        const float scale = g_mlRectRenderScale;
        // Borders apply only when the rectangle outgrows the picture both ways.
        const bool framed = b->CountBorders() > 0 && x1 - x0 > float(b->GetImageWidth()) * scale &&
                            y1 - y0 > float(b->GetImageHeight()) * scale;
        // With a 64x32 picture at scale 1, a 100x40 rectangle is drawn framed, while 100x32 is
        // stretched whole because its height does not exceed the picture's.
        if (framed)
            b->DrawFramed(rect, 3, colour, scale);
        else
            PX2D_DrawBitmapRect(b, x0, y0, x1, y1, 3, colour);
        return;
    }
    // No picture for this state: a flat quad in the plain colour, with corners in zigzag order
    // (top left, top right, bottom left, bottom right).
    const tPX2DVertex quad[4] = {{x0, y0, colour}, {x1, y0, colour}, {x0, y1, colour}, {x1, y1, colour}};
    PX2D_DrawPolygon(quad, 4, 3);
}

// Draws at the picture's own size times the global scale. Unlike DrawRect it draws nothing without
// a picture and does not consult the custom draw.
void tMLRectRender::DrawAt(float x, float y, int32_t state, uint32_t colour)
{
    tPXBitmap* b = GetStateBitmap(state);
    if (!b || (colour >> 24) == 0)
        return;
    const float scale = g_mlRectRenderScale;
    PX2D_DrawBitmapRect(b, x, y, x + float(b->GetImageWidth()) * scale, y + float(b->GetImageHeight()) * scale, 3,
                        colour);
}

// Returns a borrowed pointer that the caller must not drop, unlike MLRectRender_Get, which hands
// over a reference.
tMLRectRender* MLRectRender_GetNoBitmap()
{
    tMLRectRender* kept = g_mlRectRenderNoBitmap.load(std::memory_order_acquire);
    if (kept)
        return kept;
    if ((kept = MLRectRenderNoBitmap()))
        kept->DropRef();  // the kept reference holds it
    return kept;
}

// Finds or builds the rect render for a bitmap path and gives the caller a reference. The frame
// count and fps apply only when one is built here; an existing one is returned as it is. A null or
// empty path, or one without a bitmap, gives the shared bitmap-less render.
tMLRectRender* MLRectRender_Get(const char* path, int32_t frames, float fps)
{
    tMLRectRender::Type();
    if (!path || !*path)
        return MLRectRenderNoBitmap();
    if (auto* rr = static_cast<tMLRectRender*>(PXAssetPool_GetAsset(path, kMLRectRenderCode, false)))
        return rr;
    if (tPXBitmap::Find(path)) {
        // Made in the bitmap's group, named after the path's last part.
        const char* slash = std::strrchr(path, '/');
        tPXAssetGroup* saved = PXAssetPool_GetCurrentGroup();
        bool entered = true;
        // The slash stays in the group path: "a/b/pic" enters "a/b/" and leaves the name "pic".
        // Without a slash the current group is used.
        if (slash)
            entered = PXAssetPool_EnterGroup(std::string(path, size_t(slash - path + 1)).c_str());
        const char* name = slash ? slash + 1 : path;
        tMLRectRender* rr = nullptr;
        if (entered) {
            // Looks inside the entered group before creating, so a render already there is not set
            // up a second time.
            rr = static_cast<tMLRectRender*>(PXAssetPool_GetAsset(name, kMLRectRenderCode, false));
            if (!rr) {
                rr = static_cast<tMLRectRender*>(PXAssetPool_GetAsset(name, kMLRectRenderCode, true));
                if (rr) {
                    rr->AddRef();  // the one the pool keeps
                    // The frame count must be set before BuildFromPath, which loops over it.
                    rr->SetFrameCount(frames);
                    rr->SetFramesPerSecond(fps);
                    rr->BuildFromPath(path);
                    rr->m_createdOnDemand = true;
                }
            }
        }
        // Restored on every way out of this block, also when the group could not be entered.
        PXAssetPool_SetCurrentGroup(saved);
        if (rr)
            return rr;
    }
    return MLRectRenderNoBitmap();
}
