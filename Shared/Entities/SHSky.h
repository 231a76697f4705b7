#pragma once
// tSHSky: "SKY_ENTITY", made once at start-up. It carries the course
// lighting (tSHLighting), loads the sky's assets into "//Sky" and gives every
// course the sky models as render items. The models draw with a camera of
// their own, a copy of the game camera with its own near and far distances,
// and the main dome turns slowly about the vertical axis while it follows
// the eye.

#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "PXCamera.h"

#include <cstdint>

class tPXModel;
class tSHLighting;

// A sky model drawn by the sky's draw function.
class tSHRenderItemSkyModel : public tCGRenderItem {
public:
    // Takes over one reference of the model (null draws nothing). A non-null
    // instance id draws a copy of the model of its own.
    tSHRenderItemSkyModel(tPXModel* model, uint32_t passMask, tCGHash instanceId);
    ~tSHRenderItemSkyModel() override;

    tPXModel* GetSkyModel() const { return m_model; }
    int32_t GetCullState() const { return m_cullState; }

    // Moves the dome with the eye, makes the sky camera current, culls and
    // submits each model, then puts the game camera back.
    static void RenderBatch(tCGRenderItem** items, uint32_t count);

private:
    tPXModel* m_model = nullptr;
    uint8_t m_clone = 0;
    int32_t m_cullState = 0;
};

class tSHSky : public tCGEntity {
public:
    static constexpr float kNearPlane = 100.0f;
    static constexpr float kFarPlane = 400000.0f;
    // 0.1 degree a second, in radians.
    static constexpr float kTurnRate = 0.0017453294f;
    // The sun's glow stands this far from the eye toward the sun (3 km):
    // beyond the cloud layer's edge and inside the far plane.
    static constexpr float kSunDistance = 300000.0f;

    // Loads the named texture set (when given), the flare and the sky models.
    tSHSky(tCGHash name, const char* textureSet);
    ~tSHSky() override;

    // The live "SKY_ENTITY", or null.
    static tSHSky* Find();

    // Loads a course's texture set on the main thread.
    void SetTextureSet(const char* name);
    // Adds the dome, layer and background items to a course's render
    // component.
    void CreateRenderItems(tCGComponentRender* render);
    // The per-frame function: applies the sun.
    void Update(float dt);
    // Turns the dome and moves it to the eye (the mirrored eye in the
    // reflection pass), and stands the sun's glow toward the sun from that
    // eye; the sky camera copies the game camera.
    void UpdateTransform(float dt);

    // The sky step of a pass, before its world: the sky items of the pass
    // drawn with the sky camera and flushed, then depth and stencil cleared.
    // The items draw nothing in the pass's own walk.
    static void DrawSky(tCGHash pass);
    // An item going away with its course.
    void ForgetItem(const tSHRenderItemSkyModel* item);

    tSHLighting* GetLighting() const { return m_lighting; }
    pxcamera& GetSkyCamera() { return m_skyCamera; }
    tSHRenderItemSkyModel* GetMainItem() const { return m_mainItem; }
    static float GetAngle();
    static void SetAngle(float radians);

private:
    static void LoadTextureSetOnMainThread(void* sky);
    // Stands the sun's glow toward the sun from the eye.
    void PlaceSun(const pvector& eye);

    tSHRenderItemSkyModel* m_mainItem = nullptr;
    tSHRenderItemSkyModel* m_layers[4] = {};
    tSHRenderItemSkyModel* m_backgrounds[4] = {};
    pxcamera m_skyCamera{"tPXCamera"};
    tSHLighting* m_lighting = nullptr;
};
