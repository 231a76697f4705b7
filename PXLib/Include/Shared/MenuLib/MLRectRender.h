#pragma once
// Rect renders (asset "MLRR"): the picture source of a style image. For each
// of the eight control states a rect render yields a bitmap, possibly
// animated over several frames, and draws it stretched over a rectangle (a
// bitmap with frame borders keeps them as a nine-patch) or at a point. One
// without bitmaps draws a flat quad in the colour it is given.

#include "PXAsset.h"

#include <cstdint>
#include <vector>

class tPXBitmap;

constexpr uint32_t kMLRectRenderCode = PXAsset_Code("MLRR");

// The shared rect render without bitmaps.
constexpr const char* kMLRectRenderNoBitmap = "//menulib/main/RR-NoBitmap";

// State suffixes of bitmap names ("" "_over" "_clicked" "_disabled"
// "_checked" "_overc" "_clickedc" "_disbaledc") and the state each one falls
// back to when its bitmap is missing.
const char* MLRectRender_StateSuffix(int32_t state);
int32_t MLRectRender_Fallback(int32_t state);
// The animation frame shown `milliseconds` after start (the clock wraps
// every 65,536 ms): whole frames at `fps`, modulo `frames`.
int32_t MLRectRender_AnimationFrame(uint32_t milliseconds, float fps, int32_t frames);

class tMLRectRender : public tPXAsset {
public:
    class tType : public tPXAsset::tType {
    public:
        tType() : tPXAsset::tType(kMLRectRenderCode, "MLRectRender") {}
        tPXAsset* Create(const char* name) override { return new tMLRectRender(name); }
    };
    static tType* Type();
    tPXAsset::tType* GetType() override { return Type(); }

    using tDrawFn = void (*)(float x0, float y0, float x1, float y1, int32_t state, uint32_t colour);

    explicit tMLRectRender(const char* name);
    ~tMLRectRender() override;

    // Resizes the table to n x 8 entries (entries dropped are released, new
    // ones null).
    void SetFrameCount(int32_t frames);
    int32_t GetFrameCount() const { return m_frames; }
    void SetFramesPerSecond(float fps) { m_fps = fps; }
    // Fills the table from the bitmap assets "<base><state suffix><frame
    // suffix>" (no frame suffix for frame 0, else "_%03d" of frame + 1);
    // missing states take their fallback state's bitmap of the same frame.
    void BuildFromPath(const char* base);
    void ReleaseBitmaps();
    // The state's bitmap at the current animation frame; null when none.
    tPXBitmap* GetStateBitmap(int32_t state) const;
    tPXBitmap* GetStateBitmapAt(int32_t state, int32_t frame) const;
    // Draws the state's bitmap over the rectangle in `colour` (a bitmap
    // with four borders as a nine-patch when the rectangle is larger both
    // ways), or a flat quad without one. Alpha 0 draws nothing.
    void DrawRect(float x0, float y0, float x1, float y1, int32_t state, uint32_t colour);
    // The state's bitmap at its own size times the bitmap scale; nothing
    // without one.
    void DrawAt(float x, float y, int32_t state, uint32_t colour);

    tDrawFn m_customDraw = nullptr;
    bool m_createdOnDemand = false;

private:
    std::vector<tPXBitmap*> m_table;  // frame-major: frame f, state s at f x 8 + s
    int32_t m_frames = 1;
    float m_fps = 60.0f;
};

// The rect render a style image names: the shared bitmap-less one for an
// empty path, the rect render at the path, or one made on demand from the
// bitmaps named after the path (in the bitmap's own group); otherwise the
// shared one. The caller holds one reference to what is returned.
tMLRectRender* MLRectRender_Get(const char* path, int32_t frames, float fps);
// The shared bitmap-less rect render without a reference for the caller
// (it stays for the program's life); styles without a picture draw with it.
tMLRectRender* MLRectRender_GetNoBitmap();
// The bitmap scale the menus draw with; 1 until set.
void MLRectRender_SetBitmapScale(float scale);
float MLRectRender_GetBitmapScale();
