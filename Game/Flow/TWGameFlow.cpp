#include "Game/Flow/TWGameFlow.h"

#include "Core/CoreStep.h"
#include "Shared/Components/SHComponentRender.h"
#include "PXSysServices.h"

#include <algorithm>

namespace {
tTWAdvertEntity* g_advert = nullptr;
tTWGameEntity* g_game = nullptr;
uint32_t g_lastFrameTime = 0;
bool g_haveLastFrame = false;
constexpr float kTurnTimeMs = 90000.0f;
constexpr float kGraceMs = 10000.0f;
}  // namespace

void TWGame_SetSwooshItemsShown(bool on)
{
    tSHRenderItemSwoosh::SetItemsShown(on);
}

bool TWGame_GetSwooshItemsShown()
{
    return tSHRenderItemSwoosh::AreItemsShown();
}

void TWGame_UpdateFrameRate()
{
    const uint32_t now = PXSys_GetTime();
    const uint32_t elapsed = g_haveLastFrame ? PXSys_TimeDiff(g_lastFrameTime, now) : 0;
    g_lastFrameTime = now;
    g_haveLastFrame = true;
    const float rate = elapsed > 0 ? 1000.0f / float(elapsed) : 60.0f;
    CoreStep_SetRate(std::clamp(rate, 20.0f, 60.0f));
}

float TWWorldEntity_GetFadeAmount()
{
    return 0.0f;
}

bool TWWorldEntity_IsFading()
{
    return false;
}

void TWWorldEntity_RequestFade(int32_t /*flag*/) {}

tTWAdvertEntity* tTWAdvertEntity::Get()
{
    if (!g_advert)
        g_advert = new tTWAdvertEntity(tCGHash("ADVERT_ENTITY"));
    return g_advert;
}

tTWAdvertEntity* tTWAdvertEntity::Find()
{
    return g_advert;
}

void tTWAdvertEntity::SetActive(int32_t on)
{
    if (g_advert)
        g_advert->m_active = on != 0;
}

void tTWAdvertEntity::Start() {}

void tTWAdvertEntity::Shutdown()
{
    // The entity goes through the registry's deletion pass like any other.
    if (g_advert) {
        g_advert->Kill();
        g_advert = nullptr;
    }
}

tTWGameEntity::tTWGameEntity(tCGHash name) : tCGEntity(name)
{
    if (!g_game)
        g_game = this;
}

tTWGameEntity::~tTWGameEntity()
{
    if (g_game == this)
        g_game = nullptr;
}

tTWGameEntity* tTWGameEntity::Get()
{
    return g_game;
}

tTWGolferEntity* tTWGameEntity::GetCurrentGolfer(tTWGameEntity* game)
{
    return game ? game->m_currentGolfer : nullptr;
}

void tTWGameEntity::SetState(tTWGameEntity* game, const tTWState* state)
{
    if (game)
        game->m_state = state;
}

uint8_t tTWGameEntity::IsTurnTimerExpired(tTWGameEntity* game)
{
    return game ? game->m_expired : 0;
}

void tTWGameEntity::SetReturnToCourseSelection(tTWGameEntity* game, uint8_t value)
{
    if (game)
        game->m_returnToCourseSelection = value;
}

void tTWGameEntity::AdvanceTurnTimer(float ms)
{
    if (m_timerEnabled)
        m_elapsed += ms;
    if (m_graceRunning)
        m_graceElapsed += ms;
    else
        m_graceElapsed = 0.0f;
}

float tTWGameEntity::GetTurnTimeLeft() const
{
    return std::max(0.0f, kTurnTimeMs - m_elapsed);
}

bool tTWGameEntity::IsTurnTimerOut() const
{
    return m_timerEnabled && GetTurnTimeLeft() <= 0.0f && !(m_graceRunning && m_graceElapsed < kGraceMs);
}

const tTWState* tTWGameEntityState_Kicked::GetInstance()
{
    static const tTWState kicked{"Kicked"};
    return &kicked;
}
