#pragma once
// The world entity "TWWorld" (the assets every course needs, the club
// database entity, the course's crowd), the club database entity
// "ClubDatabase", and the wipe requests: the game's side of the screen-wipe
// entity "ENT_FADE".

#include "CoreGame/Code/CGEntity.h"
#include "Game/FrontEnd/TWFade.h"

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

// Creates "TWWorld" once (later calls do nothing); answers it.
tTWWorldEntity* TWWorldEntity_Create();
// Creates "ENT_FADE" (Game/FrontEnd/TWFade.h) once; answers it.
tWFFade* TWWorldEntity_CreateFadeEntity();
// "ENT_FADE", or null before it is made.
tWFFade* TWWorldEntity_GetFade();
// The fade entity is going away (called as it dies).
void TWWorldEntity_DropFade(const tWFFade* fade);

// The wipe requests. Every call does nothing before "ENT_FADE" exists.
// Asks for the screen to be covered; the entity is told "MSG_FADE_ON" each
// frame once it is. A new wipe plays the wipe sound unless it is quiet (a
// plain screen fade) or a course load is asked for; a wipe already asked for
// keeps the game entity as requester until it has been told.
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
// The amount the wipe draws the screen fade at: 0 while the 3D wipe covers
// the screen with its models instead.
float TWWorldEntity_GetDrawnWipe();
// Draws the 3D wipe over the frame while it is under way (once a frame,
// after the world, the menus and the HUD).
void TWWorldEntity_DrawFade();
// Wipe sounds started so far (0 without "ENT_FADE").
int32_t TWWorldEntity_GetWipeSoundCount();

// How the wipes learn that a course load is asked for (the game main's
// query); none: never.
void TWGame_SetCourseLoadQuery(uint8_t (*query)());
bool TWGame_IsCourseLoadRequested();
