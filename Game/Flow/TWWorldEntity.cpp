/*
 * Owns two single-instance pointers, the world entity and the screen-wipe fade, and offers free
 * functions that act on them. Building the world entity loads the shared course assets, takes the
 * animation tree, starts the club database entity and adds the crowd component. The wipe functions
 * work by writing the fade's fields: the requested message, the covered amount (0 clear, 1
 * covered), the plain flag and the two listeners. TWWorldEntity_CreateFadeEntity has to run before
 * wipe requests have an effect, and TWWorldEntity_DropFade must clear the pointer when the fade
 * dies.
 */
#include "Game/Flow/TWWorldEntity.h"

#include "Core/ClubDatabase.h"
#include "CoreGame/Code/Components/CGComponentAssetHolder.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/FrontEnd/TWFade.h"
#include "Game/Sound/TWSoundManager.h"
#include "Shared/Components/SHCrowdComponent.h"

#include "PXAsset.h"
#include "PXScreen.h"
#include "PXFile.h"
#include "PXSys.h"
#include "PXSysServices.h"

#include <algorithm>

namespace {
tTWWorldEntity* g_worldEntity = nullptr;
tWFFade* g_worldFade = nullptr;
uint8_t (*g_worldCourseLoadQuery)() = nullptr;

const tCGHash kWorldFadeOn("MSG_FADE_ON");
const tCGHash kWorldFadeOff("MSG_FADE_OFF");

// The told flag is reset just for a change of listener, so an entity that repeats its request each
// frame does not lose the record of having been told.
void WorldEntitySetOnListener(tWFFade* fade, tCGEntity* listener)
{
    if (fade->m_onListener != listener)
        fade->m_onListenerTold = false;
    fade->m_onListener = listener;
}

bool WorldEntityCourseLoadAsked()
{
    return g_worldCourseLoadQuery && g_worldCourseLoadQuery() != 0;
}

// Step 1 of a request: a new wipe from a clear screen takes the quiet flag
// and, drawn and outside a course load, plays the wipe sound.
void WorldEntityStartCovering(tWFFade* fade, bool quiet)
{
    fade->m_requested = kWorldFadeOn;
    // A wipe already under way keeps its style and makes no second sound: at an amount of 0.4 only
    // the requested message changes.
    if (fade->m_amount > 0.0f)
        return;
    fade->m_plainFade = quiet ? 1 : 0;
    if (quiet || WorldEntityCourseLoadAsked())
        return;
    // Counts wipes that should sound, even when no sound manager is found to play the cue.
    ++fade->m_wipeSounds;
    if (auto* sound = dynamic_cast<tTWSoundManagerEntity*>(CGEntity_Find(tCGHash("SoundManager"))))
        sound->PlayCue("UI_GENERIC_TRANSITIONWIND_RTOC#");
}
}  // namespace

void TWGame_SetCourseLoadQuery(uint8_t (*query)())
{
    g_worldCourseLoadQuery = query;
}

bool TWGame_IsCourseLoadRequested()
{
    return WorldEntityCourseLoadAsked();
}

tTWWorldEntity::tTWWorldEntity(tCGHash name) : tCGEntity(name)
{
    auto* holder = new tCGComponentAssetHolder(this);
    AddComponent(holder);
    struct tWorldLoad {
        const char* group;
        const char* file;
    };
    // The golfers' animations, club models and hands are loaded with the
    // golfers' own assets when a course loads.
    static const tWorldLoad kWorldLoads[] = {
        {"//CourseObjects", "Models/StockObjects_textures"},
        {"//CourseObjects", "Models/StockObjects_materials"},
        {"//CourseObjects", "Models/StockObjects_models"},
        {"//CourseObjects", "Models/ShotTarget_models"},
        {"//Clubs", "Clubs/clubs_01_textures"},
    };
    for (const tWorldLoad& load : kWorldLoads) {
        char file[96];
        // The existence check needs the extension while the loader is given the bare name:
        // "Models/ShotTarget_models" is tested as "Models/ShotTarget_models.ast". A missing file
        // is logged and skipped, and the rest still load.
        std::snprintf(file, sizeof file, "%s.ast", load.file);
        if (!PXFile_Exists(file)) {
            PXSys_Print("World: %s is missing\n", file);
            continue;
        }
        holder->LoadAssetFile(load.group, load.file);
    }
    m_animTree = PXAssetPool_GetAsset("//animation/Anims", PXAsset_Code("ATRE"), false);
    if (!m_animTree)
        PXSys_Print("World: no animation tree //animation/Anims\n");
    holder->AddEntity(new tTWClubDbEntity(tCGHash("ClubDatabase")));
    // The spectators: their models and animations load once, here; each
    // course adds the crowd groups of its holes.
    AddComponent(new tSHCrowdComponent(this));
}

tTWWorldEntity::~tTWWorldEntity()
{
    // Gives back the animation tree taken in the constructor; it is null when the asset was not
    // found.
    if (m_animTree) {
        m_animTree->Release();
        m_animTree = nullptr;
    }
    if (g_worldEntity == this)
        g_worldEntity = nullptr;
}

tTWClubDbEntity::tTWClubDbEntity(tCGHash name) : tCGEntity(name)
{
    // A failed read is logged and the entity still lives, so its destructor clears the tables
    // either way.
    if (!ClubDatabase_Init())
        PXSys_Print("ClubDatabase: the club file did not read\n");
}

tTWClubDbEntity::~tTWClubDbEntity()
{
    ClubDatabase_Clear();
}

tTWWorldEntity* TWWorldEntity_Create()
{
    if (!g_worldEntity)
        g_worldEntity = new tTWWorldEntity(tCGHash("TWWorld"));
    return g_worldEntity;
}

// ---- The fade entity ----------------------------------------------------------------

tWFFade* TWWorldEntity_CreateFadeEntity()
{
    if (!g_worldFade)
        g_worldFade = TWFade_Create(tCGHash("ENT_FADE"));
    return g_worldFade;
}

void TWWorldEntity_DropFade(const tWFFade* fade)
{
    // The comparison keeps the death of some other fade object from clearing the pointer to the
    // current one.
    if (g_worldFade == fade)
        g_worldFade = nullptr;
}

tWFFade* TWWorldEntity_GetFade()
{
    return g_worldFade;
}

// ---- Wipe requests ---------------------------------------------------------------

void TWWorldEntity_RequestFade(tCGEntity* requester, bool quiet)
{
    tWFFade* fade = g_worldFade;
    if (!fade)
        return;
    // The first request for a covered screen takes over the listener unconditionally and resets
    // the told flag, even for the same entity as last time, so each new wipe is reported afresh.
    if (fade->m_requested != kWorldFadeOn) {
        WorldEntityStartCovering(fade, quiet);
        fade->m_onListener = requester;
        fade->m_onListenerTold = false;
        return;
    }
    // The game entity keeps its place until it has been told the screen is
    // covered; a wipe asked for after that is answered at the next frame.
    tTWGameEntity* game = tTWGameEntity::Get();
    if (!game || fade->m_onListener != game || fade->m_onListenerTold)
        WorldEntitySetOnListener(fade, requester);
}

void TWWorldEntity_RequestFade(int32_t /*flag*/) {}

void TWWorldEntity_CoverScreen(bool quiet)
{
    if (tWFFade* fade = g_worldFade) {
        // This must come before the amount is set: with the amount already at 1 the helper would
        // take it for a wipe under way and skip the style and the sound.
        WorldEntityStartCovering(fade, quiet);
        fade->m_amount = 1.0f;
    }
}

void TWWorldEntity_ClearScreen(bool quiet)
{
    if (tWFFade* fade = g_worldFade) {
        fade->m_requested = kWorldFadeOff;
        // The style can change just from a fully covered screen; at 0.6 the old one stays. The
        // test has to read the amount before it is zeroed.
        if (fade->m_amount >= 1.0f)
            fade->m_plainFade = quiet ? 1 : 0;
        fade->m_amount = 0.0f;
    }
}

void TWWorldEntity_ResetFadeRequest(tCGEntity* listener)
{
    // Unlike TWWorldEntity_ClearScreen this leaves the amount alone, and it replaces any earlier
    // listener for the clear screen.
    if (tWFFade* fade = g_worldFade) {
        fade->m_requested = kWorldFadeOff;
        fade->m_offListener = listener;
    }
}

float TWWorldEntity_GetFadeAmount()
{
    return g_worldFade ? g_worldFade->m_amount : 0.0f;
}

bool TWWorldEntity_IsFading()
{
    // True for a partly covered and for a fully covered screen alike; the amount must be exactly 0
    // to count as clear.
    return TWWorldEntity_GetFadeAmount() != 0.0f;
}

void TWWorldEntity_ForgetFadeEntity(tCGEntity* entity)
{
    // One entity can hold both places, so both are tested. The request itself stands and simply
    // has nobody to tell.
    if (tWFFade* fade = g_worldFade) {
        if (fade->m_offListener == entity)
            fade->m_offListener = nullptr;
        if (fade->m_onListener == entity)
            fade->m_onListener = nullptr;
    }
}

pxcamera* TWWorldEntity_GetWipeCamera()
{
    return g_worldFade ? g_worldFade->m_wipeCamera : nullptr;
}

float TWWorldEntity_GetDrawnWipe()
{
    // The 3D wipe covers the screen with its models; every other wipe is
    // drawn as the screen fade.
    if (g_worldFade && g_worldFade->IsWipeDrawn())
        return 0.0f;
    return TWWorldEntity_GetFadeAmount();
}

void TWWorldEntity_DrawFade()
{
    if (g_worldFade)
        g_worldFade->DrawWipe();
}

int32_t TWWorldEntity_GetWipeSoundCount()
{
    return g_worldFade ? g_worldFade->m_wipeSounds : 0;
}
