#include "Game/Flow/TWWorldEntity.h"

#include "Core/ClubDatabase.h"
#include "CoreGame/Code/Components/CGComponentAssetHolder.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Sound/TWSoundManager.h"

#include "PXAsset.h"
#include "PXScreen.h"
#include "PXFile.h"
#include "PXSys.h"
#include "PXSysServices.h"

#include <algorithm>

namespace {
tTWWorldEntity* g_worldEntity = nullptr;
tTWFadeEntity* g_worldFade = nullptr;
uint8_t (*g_worldCourseLoadQuery)() = nullptr;

const tCGHash kWorldFadeOn("MSG_FADE_ON");
const tCGHash kWorldFadeOff("MSG_FADE_OFF");

bool WorldEntityCourseLoadAsked()
{
    return g_worldCourseLoadQuery && g_worldCourseLoadQuery() != 0;
}

// Step 1 of a request: a new wipe from a clear screen takes the quiet flag
// and, drawn and outside a course load, plays the wipe sound.
void WorldEntityStartCovering(tTWFadeEntity* fade, bool quiet)
{
    fade->m_direction = kWorldFadeOn;
    if (fade->m_amount > 0.0f)
        return;
    fade->m_quiet = quiet;
    if (quiet || WorldEntityCourseLoadAsked())
        return;
    ++fade->m_wipeSounds;
    if (auto* sound = dynamic_cast<tTWSoundManagerEntity*>(CGEntity_Find(tCGHash("SoundManager"))))
        sound->PlayCue("UI_GENERIC_TRANSITIONWIND_RTOC#");
}
}  // namespace

void TWGame_SetCourseLoadQuery(uint8_t (*query)())
{
    g_worldCourseLoadQuery = query;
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
        {"//CourseObjects", "Models/StockObjects_models"},
        {"//Clubs", "Clubs/clubs_01_textures"},
    };
    for (const tWorldLoad& load : kWorldLoads) {
        char file[96];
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
}

tTWWorldEntity::~tTWWorldEntity()
{
    if (m_animTree) {
        m_animTree->Release();
        m_animTree = nullptr;
    }
    if (g_worldEntity == this)
        g_worldEntity = nullptr;
}

tTWClubDbEntity::tTWClubDbEntity(tCGHash name) : tCGEntity(name)
{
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

tTWFadeEntity::tTWFadeEntity(tCGHash name) : tCGEntity(name), m_direction(kWorldFadeOff)
{
    if (tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>()) {
        control->AddFunction<tTWFadeEntity>(tCGHash("CON_FADE_UPDATE"), this, &tTWFadeEntity::Update);
        control->SetRunWhilePaused(true);
    }
}

tTWFadeEntity::~tTWFadeEntity()
{
    if (g_worldFade == this)
        g_worldFade = nullptr;
}

tTWFadeEntity* tTWFadeEntity::Find()
{
    return g_worldFade;
}

void tTWFadeEntity::Update(float dt)
{
    const float step = 4.0f * (dt > 0.0f ? dt : 1.0f / 60.0f);
    if (m_direction == kWorldFadeOn) {
        m_amount = std::min(1.0f, m_amount + step);
        if (m_amount >= 1.0f && m_requester) {
            // Told once; a request made while covered is told at the next frame.
            tCGEntity* requester = m_requester;
            m_requester = nullptr;
            requester->SendEvent(kWorldFadeOn, nullptr);
        }
    } else {
        m_amount = std::max(0.0f, m_amount - step);
        if (m_amount <= 0.0f && m_listener) {
            tCGEntity* listener = m_listener;
            m_listener = nullptr;
            listener->SendEvent(kWorldFadeOff, nullptr);
        }
    }
}

tTWFadeEntity* TWWorldEntity_CreateFadeEntity()
{
    if (!g_worldFade)
        g_worldFade = new tTWFadeEntity(tCGHash("ENT_FADE"));
    return g_worldFade;
}

// ---- Wipe requests ---------------------------------------------------------------

void TWWorldEntity_RequestFade(tCGEntity* requester, bool quiet)
{
    tTWFadeEntity* fade = g_worldFade;
    if (!fade)
        return;
    if (fade->m_direction != kWorldFadeOn) {
        WorldEntityStartCovering(fade, quiet);
        fade->m_requester = requester;
        return;
    }
    tTWGameEntity* game = tTWGameEntity::Get();
    if (!game || fade->m_requester != game)
        fade->m_requester = requester;
}

void TWWorldEntity_RequestFade(int32_t /*flag*/) {}

void TWWorldEntity_CoverScreen(bool quiet)
{
    if (tTWFadeEntity* fade = g_worldFade) {
        WorldEntityStartCovering(fade, quiet);
        fade->m_amount = 1.0f;
    }
}

void TWWorldEntity_ClearScreen(bool quiet)
{
    if (tTWFadeEntity* fade = g_worldFade) {
        fade->m_direction = kWorldFadeOff;
        if (fade->m_amount >= 1.0f)
            fade->m_quiet = quiet;
        fade->m_amount = 0.0f;
    }
}

void TWWorldEntity_ResetFadeRequest(tCGEntity* listener)
{
    if (tTWFadeEntity* fade = g_worldFade) {
        fade->m_direction = kWorldFadeOff;
        fade->m_listener = listener;
    }
}

float TWWorldEntity_GetFadeAmount()
{
    return g_worldFade ? g_worldFade->m_amount : 0.0f;
}

bool TWWorldEntity_IsFading()
{
    return TWWorldEntity_GetFadeAmount() != 0.0f;
}

void TWWorldEntity_ForgetFadeEntity(tCGEntity* entity)
{
    if (tTWFadeEntity* fade = g_worldFade) {
        if (fade->m_listener == entity)
            fade->m_listener = nullptr;
        if (fade->m_requester == entity)
            fade->m_requester = nullptr;
    }
}

pxcamera* TWWorldEntity_GetWipeCamera()
{
    return g_worldFade ? g_worldFade->m_wipeCamera : nullptr;
}

float TWWorldEntity_GetDrawnWipe()
{
    const tTWFadeEntity* fade = g_worldFade;
    return fade && !fade->m_quiet ? fade->m_amount : 0.0f;
}

void TWWorldEntity_DrawWipe()
{
    const float drawn = TWWorldEntity_GetDrawnWipe();
    if (drawn > 0.0f && drawn * 255.0f > float(PXScreen_GetFadeLevel()))
        PXScreen_SetFadeLevel(drawn);
}

int32_t TWWorldEntity_GetWipeSoundCount()
{
    return g_worldFade ? g_worldFade->m_wipeSounds : 0;
}
