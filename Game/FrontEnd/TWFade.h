#pragma once
// The screen-wipe entity "ENT_FADE": every change between the menus and the
// course, and between game states, happens behind it. Its amount runs from
// 0 (clear) to 1 (covered) toward the requested end each frame; the world
// entity's wipe operations (Game/Flow/TWWorldEntity.h) request the ends and
// read the amount.

#include "CoreGame/Code/CGEntity.h"

#include <cstdint>

class pxcamera;

class tWFFade : public tCGEntity {
public:
    explicit tWFFade(tCGHash name);
    ~tWFFade() override;

    // One frame: the amount moves toward the requested end; at the end the
    // listener of that end is told each frame ("MSG_FADE_ON" covered,
    // "MSG_FADE_OFF" clear) and the screen fade follows the eased amount.
    void Update(float dt);
    // How far the amount moves in dt toward the requested end.
    float GetWipeStep(float dt) const;

    tCGEntity* m_onListener = nullptr;
    tCGEntity* m_offListener = nullptr;
    float m_amount = 0.0f;
    tCGHash m_requested;
    // 1: the current wipe is the plain screen fade.
    uint8_t m_plainFade = 0;
    // The on-listener has been told "MSG_FADE_ON" since it took the place.
    bool m_onListenerTold = false;
    pxcamera* m_wipeCamera = nullptr;
    // Wipe sounds started (each plays "UI_GENERIC_TRANSITIONWIND_RTOC#").
    int32_t m_wipeSounds = 0;
};

// Allocates and constructs the entity under the name.
tWFFade* TWFade_Create(tCGHash name);
