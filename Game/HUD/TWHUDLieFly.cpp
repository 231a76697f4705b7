// The ball-lie panel (what the ball lies on, before a shot) and the
// ball-flight panel (how far the ball has gone, while it moves).

#include "Game/HUD/TWHUDEntity.h"
#include "Game/HUD/TWHUDPanels.h"

#include "Core/Ball.h"
#include "Core/BallHistory.h"
#include "Core/BehaviourGroup.h"
#include "Core/Club.h"
#include "Core/Surface.h"
#include "Game/Components/TWGolfBagComponent.h"
#include "Game/DB/TWDBText.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Golfer/TWSwingEntity.h"
#include "Game/settings/TWGameSettings.h"
#include "Shared/Utilities/SHUtilities.h"

#include "PXThread.h"

#include <cmath>
#include <cstdio>

namespace {

// Feeds two HUD panels from the current golfer's ball, writing numbered variables into the sets
// named "balllie" and "ballfly". The lie panel turns surface flags into an icon and the club's
// behaviour on that surface into a penalty text, and its visibility follows the swing view. The
// flight panel measures the distance from the shot's start and keeps its flying state until the
// ball's history has come to rest. This flag mirrors the lie panel's last SetVisible for code that
// has no component at hand.
bool g_lieFlyLieShown = false;
char g_lieFlyUnit[16] = {};

tTWGolferEntity* LieFlyCurrentGolfer()
{
    // A dead game counts as no game, so the panels stop reading golfers while it is being torn
    // down.
    tTWGameEntity* game = tTWGameEntity::Get();
    return game && !game->IsDead() ? tTWGameEntity::GetCurrentGolfer(game) : nullptr;
}

}  // namespace

bool TWHUDBallLie_IsShown()
{
    return g_lieFlyLieShown;
}

void TWHUD_FormatDistance(float* distance, char* unit, size_t unitSize)
{
    // The distance is both input and output: it comes in as a world distance and leaves as a whole
    // number of display units, so passing the result in again would convert it twice. With a null
    // distance 50000 stands in, which still yields a unit text.
    float d = distance ? *distance : 50000.0f;
    const char* text = "yd";
    int32_t n = 0;
    if (tTWSettingsEntity::GetGameSettings().m_units != 0)
        n = SH_DistanceToMetricUnits(d, &text);
    else
        n = SH_DistanceToUnits(d, &text);
    if (unit && unitSize)
        std::snprintf(unit, unitSize, "%s", text);
    if (distance)
        *distance = float(n);
}

// ---- Ball lie ----

tTWHUDBallLieComponent::tTWHUDBallLieComponent(const char* path, tCGEntity* owner) : tTWHUDPanel(path, owner)
{
    // The flag is global and outlives a component, so a new panel has to clear what the previous
    // one left.
    g_lieFlyLieShown = false;
}

int32_t tTWHUDBallLieComponent::LieIcon(bool teed, uint32_t flags, float placedLie)
{
    // Wet only picks between two icons of one surface, and the order differs: 0x10000 gives 1 when
    // wet and 2 when dry, but 0x4000 gives 4 when wet and 3 when dry. The wet flag alone matches
    // nothing and returns -1.
    const bool wet = (flags & 0x20000) != 0;
    // A teed ball takes icon 0 whatever surface lies under it. The tests below run in order of
    // precedence, so a surface with several flags gets the first match.
    if (teed)
        return 0;
    if (flags & 0x10000)
        return wet ? 1 : 2;
    if (flags & 0x4000)
        return wet ? 4 : 3;
    if (flags & 0x8000)
        return wet ? 6 : 5;
    if (flags & 0x200000)
        return 7;
    if (flags & 0x10)
        return 8;
    if (flags & 0x40000)
        return 9;
    if (flags & 0x2000)
        return wet ? 11 : 10;
    // The limit is exclusive: a value of 0.6 gives 13, and exactly 0.5 gives 14.
    if (flags & 0x2)
        return placedLie > 0.5f ? 13 : 14;
    return -1;
}

void tTWHUDBallLieComponent::FormatPenalty(float low, float high, char* out, size_t size)
{
    // Equal bounds print one number, so 10 and 10 give "10%" and 5 and 15 give "5% - 15%". The
    // comparison is made before rounding, so 9.6 and 10.4 print as "10% - 10%".
    if (low == high)
        std::snprintf(out, size, "%.0f%%", high);
    else
        std::snprintf(out, size, "%.0f%% - %.0f%%", low, high);
}

void tTWHUDBallLieComponent::UpdateLie()
{
    tTWGolferEntity* golfer = LieFlyCurrentGolfer();
    tTWBallEntity* ball = golfer ? golfer->GetBallEntity() : nullptr;
    tPXVars* v = TWHUD_GetPanelVars("balllie");
    // Leaving here keeps whatever the panel last showed.
    if (!ball || !v)
        return;
    const tSurface* surface = Surface_Get(ball->GetBall().GetLie());
    tTWGolfBagComponent* bag = golfer->GetGolfBagComponent();
    const tClub* club = bag ? bag->GetCurrentClub() : nullptr;
    const tBehaviourGroup* group = club ? club->GetBehaviourGroup() : nullptr;
    // The penalty depends on the club and the surface together. If either is missing, m_penalty
    // keeps its earlier text.
    const tBehaviour* behaviour = group && surface ? group->GetBehaviour(surface) : nullptr;
    if (behaviour)
        FormatPenalty(behaviour->distance.low, behaviour->distance.high, m_penalty, sizeof m_penalty);
    if (surface)
        std::snprintf(m_surface, sizeof m_surface, "%s", TWText_Lookup(surface->localised[0] ? surface->localised : surface->name));
    // A lie without a surface keeps the last icon.
    const int32_t icon = LieIcon(ball->IsTeed(), surface ? surface->flags : 0u, ball->GetLieValue());
    // A teed ball needs no surface to get its icon, and -1 from LieIcon is never stored.
    if (icon >= 0 && (surface || ball->IsTeed()))
        m_icon = icon;
    v->SetString(2, m_surface);
    v->SetString(3, m_penalty);
    v->SetInt(1, m_icon);
    Refresh();
}

void tTWHUDBallLieComponent::SetVisible(bool shown)
{
    // Set before the variables are looked up, so TWHUDBallLie_IsShown answers correctly even when
    // the panel has none.
    g_lieFlyLieShown = shown;
    if (tPXVars* v = TWHUD_GetPanelVars("balllie"))
        v->SetInt(4, shown ? 1 : 0);
    Refresh();
}

void tTWHUDBallLieComponent::UpdateVisibility()
{
    tTWHUDBallLieComponent* lie = Find();
    if (!lie)
        return;
    tTWHUDEntity* hud = tTWHUDEntity::Get();
    tTWGolferEntity* golfer = LieFlyCurrentGolfer();
    // The cast gives null for another kind of swing entity, and the view tests below are then
    // skipped.
    auto* swing = golfer ? dynamic_cast<tTWSwingEntity*>(golfer->GetSwingEntity()) : nullptr;
    bool show = false;
    if (hud && hud->ArePanelsEnabled() && swing)
        show = swing->IsAtTargetView() ||
               ((hud->GetVisiblePanels() & tTWHUDEntity::kPowerBar) && swing->IsAtGolferView());
    // Third-person motion shows the lie even with the panels disabled or no swing entity.
    lie->SetVisible(show || tTWHUDGeneralComponent::IsMotionThirdPerson());
}

// ---- Ball flight ----

void tTWHUDBallFlyComponent::Update()
{
    tTWGolferEntity* golfer = LieFlyCurrentGolfer();
    tTWBallEntity* ball = golfer ? golfer->GetBallEntity() : nullptr;
    tTWShotComponent* shot = golfer ? golfer->GetShotComponent() : nullptr;
    tPXVars* v = TWHUD_GetPanelVars("ballfly");
    if (!ball || !shot || !v)
        return;
    const pvector start = shot->GetShotInstance().m_start;
    const pvector at = ball->GetPosition();
    // Height counts here, so a ball high in the air reads farther than its distance over the
    // ground.
    const float dx = at.x - start.x, dy = at.y - start.y, dz = at.z - start.z;
    float distance = std::sqrt(dx * dx + dy * dy + dz * dz);
    const tBall& b = ball->GetBall();
    // Motion restarts the rest timer, so a ball that moves again is still in flight.
    if (b.IsMoving()) {
        m_restTimer = 0.0f;
        m_flying = 1;
    } else if (m_flying) {
        const tBallHistory* history = b.GetHistory();
        // A stopped ball still counts as flying until its history has finished replaying and is at
        // rest. Without a history there is nothing to wait for.
        if (!history || (history->IsReplayFinished() && history->IsAtRest())) {
            const tPXThreadData* frame = PXThread_GetData();
            // One frame of non-zero length is enough to end the flight; missing frame data adds
            // nothing and leaves it for a later call.
            m_restTimer += (frame ? frame->frameSeconds : 0.0f) * 1000.0f;
            if (m_restTimer > 0.0f)
                m_flying = 0;
        }
    }
    TWHUD_FormatDistance(&distance, g_lieFlyUnit, sizeof g_lieFlyUnit);
    v->SetFloat(1, distance);
    v->SetString(2, g_lieFlyUnit);
    // Comes after m_flying is settled, so the panel and the power bar see this frame's state.
    PublishFlyFeedback();
    if (auto* general = tTWHUDGeneralComponent::Find())
        general->UpdateHitPower();
    Refresh();
}

void tTWHUDBallFlyComponent::PublishFlyFeedback()
{
    // While the pause menu is open 0 is published, but m_flying itself is kept.
    if (tPXVars* v = TWHUD_GetPanelVars("ballfly"))
        v->SetInt(3, m_flying && !TWHUD_IsPauseMenuOpen() ? 1 : 0);
    Refresh();
    if (auto* power = tTWHUDPowerBarComponent::Find())
        power->UpdateVisibility();
}
