#pragma once
// The world entity "TWWorld" (the assets every course needs, the club
// database entity, the course's crowd), the club database entity
// "ClubDatabase", and the wipe requests: the game's side of the screen-wipe
// entity "ENT_FADE".

#include "CoreGame/Code/CGEntity.h"

#include <cstdint>

class tPXAsset;
class pxcamera;

class tTWWorldEntity : public tCGEntity {
public:
    explicit tTWWorldEntity(tCGHash name);
    ~tTWWorldEntity() override;
    // The animation tree "//animation/Anims"; null when it is missing.
    tPXAsset* GetAnimTree() const { return m_animTree; }

private:
    tPXAsset* m_animTree = nullptr;
};

// Its life brackets the loaded club tables.
class tTWClubDbEntity : public tCGEntity {
public:
    explicit tTWClubDbEntity(tCGHash name);
    ~tTWClubDbEntity() override;
};

// The screen-wipe entity "ENT_FADE". The amount moves each frame toward the
// requested direction by four times the frame time (a 0 ms frame counts as
// a 60th of a second); covered, it tells the requester "MSG_FADE_ON"; clear,
// it tells the listener "MSG_FADE_OFF". A quiet wipe is not drawn. It runs
// while the game is paused.
class tTWFadeEntity : public tCGEntity {
public:
    explicit tTWFadeEntity(tCGHash name);
    ~tTWFadeEntity() override;
    static tTWFadeEntity* Find();

    void Update(float dt);

    tCGEntity* m_requester = nullptr;
    tCGEntity* m_listener = nullptr;
    float m_amount = 0.0f;
    tCGHash m_direction;
    bool m_quiet = false;
    pxcamera* m_wipeCamera = nullptr;
    // Wipe sounds started (each plays "UI_GENERIC_TRANSITIONWIND_RTOC#").
    int32_t m_wipeSounds = 0;
};

// Creates "TWWorld" once (later calls do nothing); answers it.
tTWWorldEntity* TWWorldEntity_Create();
// Creates "ENT_FADE" once; answers it.
tTWFadeEntity* TWWorldEntity_CreateFadeEntity();

// The wipe requests. Every call does nothing before "ENT_FADE" exists.
// Asks for the screen to be covered; the entity is told "MSG_FADE_ON" once
// it is. A new wipe plays the wipe sound unless it is quiet or a course load
// is asked for; a wipe already asked for keeps the game entity as requester.
void TWWorldEntity_RequestFade(tCGEntity* requester, bool quiet);
// The course load's request (kept for the main loop; no wipe).
void TWWorldEntity_RequestFade(int32_t flag);
void TWWorldEntity_CoverScreen(bool quiet);
void TWWorldEntity_ClearScreen(bool quiet);
// Asks for the screen to clear; the entity (or nobody) is told
// "MSG_FADE_OFF" once it is.
void TWWorldEntity_ResetFadeRequest(tCGEntity* listener);
float TWWorldEntity_GetFadeAmount();
bool TWWorldEntity_IsFading();
// The entity stops being the requester or listener (called as it dies).
void TWWorldEntity_ForgetFadeEntity(tCGEntity* entity);
pxcamera* TWWorldEntity_GetWipeCamera();
// Draws the wipe once a frame: the engine's screen fade at the amount,
// unless the wipe is quiet.
void TWWorldEntity_DrawWipe();
// The amount the wipe draws at: 0 when quiet.
float TWWorldEntity_GetDrawnWipe();
// Wipe sounds started so far (0 without "ENT_FADE").
int32_t TWWorldEntity_GetWipeSoundCount();

// How the wipes learn that a course load is asked for (the game main's
// query); none: never.
void TWGame_SetCourseLoadQuery(uint8_t (*query)());
