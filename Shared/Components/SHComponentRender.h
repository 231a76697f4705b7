#pragma once
// tSHComponentRender: the course layer's render component. Its items draw
// with their own node matrices left as they are: the component does not
// write them into the drawn objects.
//
// Two kinds of item draw through it:
// - tSHRenderItemProcessAPI draws any object with the world-process
//   interface (the crowd groups, the forest) in the passes of its mask;
// - tSHRenderItemSwoosh keeps the recent positions of a moving thing (the
//   ball's flight, the club head) in a ring of 250 points and draws them as
//   a ribbon through a swoosh, either fading as a whole (mode 1) or with
//   each point living `lifetime` milliseconds (mode 3).

#include "CoreGame/Code/Components/CGComponentRender.h"

#include "pvector.h"

#include <cstdint>

class tPCSwoosh;
class tPXWorldProcessAPI;

class tSHComponentRender : public tCGComponentRender {
public:
    explicit tSHComponentRender(tCGEntity* owner);

    static tCGHash GetTypeName()
    {
        static const tCGHash id("tSHComponentRender");
        return id;
    }

    bool IsFamily(tCGHash id) const override { return id == GetTypeName() || tCGComponentRender::IsFamily(id); }
    void GetFamilyId(tCGHash& out) const override { out = GetTypeName(); }
};

class tSHRenderItemProcessAPI : public tCGRenderItem {
public:
    // The object is not owned and must outlive the item.
    tSHRenderItemProcessAPI(tPXWorldProcessAPI* object, uint32_t passMask, uint32_t unused = 0);

    tPXWorldProcessAPI* GetObject() const { return m_object; }
    int32_t GetCullState() const { return m_cullState; }

    // For each item with an object: its node matrices under the node
    // transform into the object's matrices (when the item updates
    // matrices), then the object's cull against the current camera and,
    // unless culled, its render.
    static void RenderBatch(tCGRenderItem** items, uint32_t count);

private:
    tPXWorldProcessAPI* m_object;
    int32_t m_cullState = 0;
};

class tSHRenderItemSwoosh : public tCGRenderItem {
public:
    static constexpr int32_t kPoints = 250;
    enum : int32_t { kFading = 1, kTimed = 3 };

    struct tPoint {
        pvector position;
        float time;  // the item's clock when it was stored
    };

    explicit tSHRenderItemSwoosh(uint32_t passMask);
    ~tSHRenderItemSwoosh() override;

    // The switch under which swoosh items draw and advance: a plain byte,
    // off at start, that the game flow sets (TWGame_SetSwooshItemsShown).
    static void SetItemsShown(bool shown);
    static bool AreItemsShown();

    // Forgets every point; makes the swoosh when there is none.
    void Reset(int32_t mode, float halfWidth, uint32_t colour);
    void ResetTimed(int32_t mode, float halfWidth, uint32_t colour, float lifetime);
    void AddPoint(const pvector& position);
    void SetWidthScale(float scale) { m_widthScale = scale; }

    // Advances the clock by the frame time and ages the points.
    void Update();
    // Rewrites the swoosh's ribbon from the stored points.
    bool Rebuild();
    void Render();

    // Rebuilds and draws each item that has a swoosh, while swoosh items
    // are shown.
    static void RenderBatch(tCGRenderItem** items, uint32_t count);

    tPCSwoosh* GetSwoosh() const { return m_swoosh; }
    int32_t GetLastIndex() const { return m_lastIndex; }
    const tPoint& GetPoint(int32_t i) const { return m_points[i]; }
    float GetClock() const { return m_clock; }
    float GetLifetime() const { return m_lifetime; }
    float GetAlphaScale() const { return m_alphaScale; }
    float GetVisibility() const { return m_visibility; }
    uint32_t GetColour() const { return m_colour; }
    float GetHalfWidth() const { return m_halfWidth; }

private:
    void Thin(int32_t n);
    void DropExpired();
    void EnsureSwoosh();

    tPCSwoosh* m_swoosh = nullptr;
    float m_visibility = 0.0f;
    pvector m_lastPoint;
    tPoint m_points[kPoints];
    // Owners set it with ResetTimed before the first point; until then a
    // finite length keeps the arithmetic finite.
    float m_lifetime = 1000.0f;
    float m_clock = 0.0f;
    float m_halfWidth = 30.0f;
    int32_t m_mode = kFading;
    int32_t m_lastIndex = -1;
    uint32_t m_colour = 0x20DDE3E6;
    float m_alphaScale = 1.0f;
    float m_widthScale = 1.0f;
};

