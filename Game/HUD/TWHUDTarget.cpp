// The target panel (distance and height to the shot target, the power for
// it), the stance panel and the club shaper panel.

#include "Game/HUD/TWHUDPanels.h"

#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Golfer/TWShotTarget.h"
#include "Shared/Utilities/SHUtilities.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// Turns distances, power and stance offsets into the numbers and strings held by three panels'
// menu variables. The target and stance setters write their variable and refresh at once. The club
// shaper works in two steps: its free functions only store clamped values in these two floats, and
// Publish later copies them to the menu.
float g_targetShaperHead = 0.0f;
float g_targetShaperPole = 0.0f;

void TargetPanelSetInt(const char* panel, uint32_t id, int32_t value)
{
    if (tPXVars* v = TWHUD_GetPanelVars(panel))
        v->SetInt(id, value);
}

}  // namespace

// ---- Target ----

tTWHUDTargetComponent::tTWHUDTargetComponent(const char* path, tCGEntity* owner) : tTWHUDPanel(path, owner) {}

void tTWHUDTargetComponent::UpdateForGolfer(tTWGolferEntity* golfer)
{
    if (!golfer)
        return;
    SetDistance(golfer->GetTargetDistance());
    SetElevation(golfer->GetTargetHeightDifference());
    // Without a shot component the panel keeps the last recommended power.
    if (tTWShotComponent* shot = golfer->GetShotComponent())
        SetRecommendedPower(shot->GetPowerForTarget());
}

void tTWHUDTargetComponent::SetDistance(float cm)
{
    const char* unit = "in";
    const int32_t n = SH_DistanceToUnits(cm, &unit);
    // The unit is copied into the component, so the panel is handed the member's text and not the
    // local pointer.
    std::snprintf(m_distanceUnit, sizeof m_distanceUnit, "%s", unit);
    if (tPXVars* v = TWHUD_GetPanelVars("target")) {
        v->SetInt('DSTV', n);
        v->SetString('DSTU', m_distanceUnit);
    }
    Refresh();
}

void tTWHUDTargetComponent::SetElevation(float cm)
{
    const char* unit = "in";
    const int32_t n = SH_DistanceToUnits(cm, &unit);
    std::snprintf(m_elevationUnit, sizeof m_elevationUnit, "%s", unit);
    if (tPXVars* v = TWHUD_GetPanelVars("target")) {
        // Direction and size are shown apart: -3 units gives THDV 2 and ELEV 3, and 0 gives THDV
        // 0.
        v->SetInt('THDV', n > 0 ? 1 : n < 0 ? 2 : 0);
        v->SetInt('ELEV', std::abs(n));
        v->SetString('ELEU', m_elevationUnit);
    }
    Refresh();
}

void tTWHUDTargetComponent::SetRecommendedPower(float percent)
{
    TargetPanelSetInt("target", 'RCMD', TWHUD_Round(percent));
    Refresh();
}

// Shows or hides the target entity of the current golfer, not the panel; without a golfer or
// target it does nothing.
void tTWHUDTargetComponent::SetVisible(bool shown)
{
    tTWGameEntity* game = tTWGameEntity::Get();
    tTWGolferEntity* golfer = game ? tTWGameEntity::GetCurrentGolfer(game) : nullptr;
    if (golfer && golfer->GetShotTargetEntity())
        golfer->GetShotTargetEntity()->SetVisible(shown);
}

// ---- Stance ----

tTWHUDStanceComponent::tTWHUDStanceComponent(const char* path, tCGEntity* owner) : tTWHUDPanel(path, owner)
{
    SetBallOffset(0.0f);
    SetStanceOffset(0.0f);
}

void tTWHUDStanceComponent::SetBallOffset(float value)
{
    m_ballOffset = value;
    // Maps -1..1 to 0..100, so 0 gives 50 and 0.5 gives 75. Values beyond are held at the ends,
    // while the member keeps the raw value.
    if (tPXVars* v = TWHUD_GetPanelVars("stance"))
        v->SetFloat('STDX', std::clamp((value + 1.0f) * 50.0f, 0.0f, 100.0f));
    Refresh();
}

void tTWHUDStanceComponent::SetStanceOffset(float value)
{
    m_stanceOffset = value;
    if (tPXVars* v = TWHUD_GetPanelVars("stance"))
        v->SetFloat('STDY', std::clamp((value + 1.0f) * 50.0f, 0.0f, 100.0f));
    Refresh();
}

void tTWHUDStanceComponent::SetVisible(bool shown)
{
    TargetPanelSetInt("stance", 'STVS', shown ? 1 : 0);
    Refresh();
}

// ---- Club shaper ----

tTWHUDClubShaperComponent::tTWHUDClubShaperComponent(const char* path, tCGEntity* owner) : tTWHUDPanel(path, owner)
{
    // The floats are shared by the whole file, so building a component resets them for the free
    // functions too.
    g_targetShaperHead = g_targetShaperPole = 0.0f;
}

void tTWHUDClubShaperComponent::Publish()
{
    if (tPXVars* v = TWHUD_GetPanelVars("clubshaper")) {
        v->SetFloat(1, g_targetShaperHead);
        v->SetFloat(2, g_targetShaperPole);
    }
    Refresh();
}

void TWHUDClubShaper_SetHead(float value)
{
    g_targetShaperHead = std::clamp(value, -1.0f, 1.0f);
}

void TWHUDClubShaper_SetPole(float value)
{
    g_targetShaperPole = std::clamp(value, -1.0f, 1.0f);
}

float TWHUDClubShaper_GetHead()
{
    return g_targetShaperHead;
}

float TWHUDClubShaper_GetPole()
{
    return g_targetShaperPole;
}
