#pragma once
// The screen-wipe entity "ENT_FADE": every change between the menus and the
// course, and between game states, happens behind it. Its amount runs from
// 0 (clear) to 1 (covered) toward the requested end each frame; the world
// entity's wipe operations (Game/Flow/TWWorldEntity.h) request the ends,
// read the amount and draw the wipe.
//
// The wipe is either the short 3D animation of the asset group "//Wipes"
// (the animation "Hole_1 General" of the tree "//Wipes/Wipe_anims": wipe
// models seen through its camera "Camera01"), or, without that animation or
// when the caller asks for a plain one, the engine's screen fade.

#include "CoreGame/Code/CGEntity.h"
#include "Shared/Utilities/SHModelHolder.h"

#include "PXCamera.h"
#include "PXDisplayFrame.h"

#include <cstdint>
#include <memory>

class tPXAnim;
class tPXLight;

class tWFFade : public tCGEntity {
public:
    // The lights the wipe draws with; the "//Wipes" group holds no more.
    static constexpr int32_t kMaxLights = 20;

    // The 3D wipe: its animation's pose of the wipe models, the models, the
    // camera and the lights.
    struct tWipeView {
        tPXDisplayFrame frame;
        pxcamera camera;
        std::unique_ptr<msmatrix[]> matrices;  // one per wipe model
        std::unique_ptr<tSHModel[]> models;    // empty where a model was not found
        int32_t modelCount = 0;
        const tPXAnim* animation = nullptr;  // null: the plain screen fade
        tPXLight* lights[kMaxLights] = {};
        int32_t lightCount = 0;
        // The animation's covered frame k, frame count F and rate R.
        float coveredFrame = 0.0f;
        float frameCount = 0.0f;
        float frameRate = 0.0f;
        // The frame the wipe was last posed at.
        float posedFrame = 0.0f;
    };

    explicit tWFFade(tCGHash name);
    ~tWFFade() override;

    // One frame: the amount moves toward the requested end; at the end the
    // listener of that end is told each frame ("MSG_FADE_ON" covered,
    // "MSG_FADE_OFF" clear); the 3D wipe is posed
    // for the amount, or the screen fade follows the eased amount.
    void Update(float dt);
    // How far the amount moves in dt toward the requested end.
    float GetWipeStep(float dt) const;
    // Takes the named animation of "//Wipes/Wipe_anims" and the wipe models
    // and lights of "//Wipes" as the 3D wipe, in place of any earlier one;
    // null or a name not found leaves only the plain screen fade.
    void SetUpWipe(const char* animation);
    // Poses the 3D wipe's models and camera for the request and amount;
    // hides them without the animation or at amount 0.
    void PoseWipe(tCGHash requested, float amount);
    // Draws the 3D wipe over the frame when it is under way.
    void DrawWipe();
    // The 3D wipe is what covers the screen now.
    bool IsWipeDrawn() const { return m_view.animation && m_plainFade == 0; }

    tCGEntity* m_onListener = nullptr;
    tCGEntity* m_offListener = nullptr;
    float m_amount = 0.0f;
    tCGHash m_requested;
    tWipeView m_view;
    // 1: the current wipe is the plain screen fade.
    uint8_t m_plainFade = 0;
    // The on-listener has been told "MSG_FADE_ON" since it took the place.
    bool m_onListenerTold = false;
    pxcamera* m_wipeCamera = nullptr;
    // Wipe sounds started (each plays "UI_GENERIC_TRANSITIONWIND_RTOC#").
    int32_t m_wipeSounds = 0;

private:
    void FreeWipe();
};

// Allocates and constructs the entity under the name.
tWFFade* TWFade_Create(tCGHash name);
