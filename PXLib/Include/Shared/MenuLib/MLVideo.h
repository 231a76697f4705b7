#pragma once
// The video control (control kind 15, element "video"): a movie stream, or a
// still bitmap, drawn inside the control's rectangle with one of four
// aspect modes, a part of the source, a tint and an optional alpha bitmap.
// Controls showing the same path share one stream and its movie texture;
// every control with a stream is on one list that the menu update walks
// once a frame. Main thread only.

#include "MenuLib/MLControl.h"

#include <cstdint>

class tPXBitmap;
class tPCFMVStream;

// A document's "VideoCol" (0xAABBGGRR) as the ARGB tint.
uint32_t MLVideo_DocumentColour(uint32_t value);

// Where a source of `imageW` x `imageH` pixels, cut to `subset` (fractions
// uMin, vMin, uMax, vMax), lands in `box` (l, t, r, b): the source and
// destination rectangles (l, t, r, b). False when nothing is drawn (an
// unknown aspect mode, or a source or box of no size).
struct tMLVideoRects {
    float src[4];
    float dst[4];
};
bool MLVideo_ComputeRects(int32_t aspect, const float box[4], float imageW, float imageH, const float subset[4],
                          float aspectOverride, float pixelScale, tMLVideoRects* out);

// Runs the per-frame stream work of every control with a stream.
void MLVideo_UpdateAll();
// Controls with a stream (tests).
int32_t MLVideo_GetListCount();

class tMLVideo : public tMLBaseControl {
public:
    static constexpr int32_t kKind = 15;
    enum : uint8_t { kCrop = 0, kFit = 1, kSquash = 2, kDontScale = 3 };
    enum { kPropSubSet, kPropOverride, kPropPath, kPropCol, kPropState, kPropAlpha, kPropCount };
    static constexpr uint32_t kRestarted = 16;

    tMLVideo(const char* name, tMLStyle* style);
    ~tMLVideo() override;

    tMLBaseControl* CreateInstance(const char* name) override;
    void CopyFrom(const tMLBaseControl& other) override;
    void Refresh(bool force) override;
    void DrawBackground(const float box[4], int32_t renderState, float alpha, uint32_t colour) override;

    void SetPath(const char* name);
    void SetAlpha(const char* name);
    void Start();
    void Stop();
    void UpdateFrame();
    // A document attribute of the six properties: a "dspath/name" of an
    // existing variable binds, anything else is a literal.
    void SetProperty(int32_t index, const char* text);
    // The screen closes: the stream (or a bound path) is let go.
    void ReleaseResources() override;

    const char* GetPath() const { return m_path; }
    tPCFMVStream* GetStream() const { return m_stream; }
    tMLVideo* GetMaster() const { return m_master; }
    tPXBitmap* GetCurrentBitmap() const { return m_current; }
    tPXBitmap* GetMovieTexture() const { return m_movieTexture; }
    bool IsShared() const { return m_shared; }
    bool IsFinished() const { return m_finished; }
    uint32_t GetLastState() const { return m_lastState; }
    // Writes of the bound "VideoState" variable (tests).
    int32_t m_stateWrites = 0;

    uint8_t m_aspect = kFit;
    float m_subset[4] = {0, 0, 1, 1};
    float m_override = 0.0f;
    uint32_t m_colour = 0xFFFFFFFFu;

private:
    void SetCurrent(tPXBitmap* bitmap);
    void ReadBindings();

    tPCFMVStream* m_stream = nullptr;
    tMLVideo* m_master = nullptr;
    bool m_shared = false;
    tPXBitmap* m_current = nullptr;
    tPXBitmap* m_movieTexture = nullptr;
    tPXBitmap* m_alphaBitmap = nullptr;
    bool m_loop = true;
    bool m_finished = false;
    uint32_t m_restart = 0;
    uint32_t m_lastState = 0;
    int32_t m_lastStart = 0;
    std::string m_bindings[kPropCount];
    char m_path[128] = {};
    char m_alpha[128] = {};
};
