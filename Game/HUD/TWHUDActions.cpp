// The HUD screen's buttons and pointer drags: the actions bound on its
// controls by path, and the per-frame continuation of the drags in the
// screen's post-read-input event. A drag starts inside its action (the menu
// manager's per-frame call for the highlighted control, with the select
// button held), runs while slot 0 holds the select button and ends on the
// first HUD frame without it.

#include "Game/HUD/TWHUD.h"
#include "Game/HUD/TWHUDPanels.h"

#include "Game/Components/TWGolfBagComponent.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TW3ClickEntity.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Golfer/TWShotTarget.h"
#include "Game/Golfer/TWSwingEntity.h"
#include "Game/Input/TWCursor.h"
#include "Game/Input/TWInput.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLFunc.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "MenuLib/MLStyle.h"
#include "PXCamera.h"
#include "PXScreen.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr uint32_t kHudActionsSelect = 0x400000u;

tTWHUDDragState g_hudDrag;
tTWHUDRequests g_hudRequests;

tTWGolferEntity* HudActionsGolfer()
{
    tTWGameEntity* game = tTWGameEntity::Get();
    return game && !game->IsDead() ? tTWGameEntity::GetCurrentGolfer(game) : nullptr;
}

// The current golfer when a local player's input drives it.
tTWGolferEntity* HudActionsGolferWithInput()
{
    tTWGolferEntity* golfer = HudActionsGolfer();
    return golfer && golfer->GetInput() ? golfer : nullptr;
}

bool HudActionsSelectHeld(int32_t slot)
{
    return (tMLMenuManager::Get()->GetSlotHeld(slot) & kHudActionsSelect) != 0;
}

// Takes the select button from the slot, so the press starts one drag.
void HudActionsTakeSelect(int32_t slot)
{
    tMLMenuManager* menus = tMLMenuManager::Get();
    menus->SetSlotHeld(slot, menus->GetSlotHeld(slot) & ~kHudActionsSelect);
}

// The start of a per-frame press: code 16 with select held on the slot.
bool HudActionsPressStarts(int32_t code, int32_t slot, uint8_t flag)
{
    if (code != kMLActionEachFrame || flag || !HudActionsSelectHeld(slot))
        return false;
    HudActionsTakeSelect(slot);
    return true;
}

void HudActionsSendToSwing(const char* message)
{
    tTWGolferEntity* golfer = HudActionsGolfer();
    if (tCGEntity* swing = golfer ? golfer->GetSwingEntity() : nullptr)
        swing->SendEvent(tCGHash(message), nullptr);
}

void HudActionsAnchor(uint8_t* flag)
{
    *flag = 1;
    float x = 0.0f, y = 0.0f;
    if (tTWCursor* cursor = TWCursor_GetInstance(0))
        cursor->GetPosition(&x, &y);
    g_hudDrag.anchorX = x;
    g_hudDrag.anchorY = y;
}

// A control's left and top edges on the canvas.
void HudActionsCanvasPos(const tMLBaseControl* c, float* x, float* y)
{
    *x = c->m_posX;
    *y = c->m_posY;
    for (const tMLBaseControl* p = c->GetParent(); p; p = p->GetParent()) {
        const tMLStyle* s = p->GetStyle();
        *x += float(p->m_posX + (s ? s->m_contentX : 0) - p->m_hScroll);
        *y += float(p->m_posY + (s ? s->m_contentY : 0) - p->m_scroll);
    }
}

// The knob's offset from its track's centre line along one axis, under the
// slot's pointer; false when the track leaves the knob no room to move.
bool HudActionsKnobOffset(tMLBaseControl* knob, int32_t slot, bool vertical, float* offset, float* span)
{
    tMLBaseControl* track = knob ? knob->GetParent() : nullptr;
    tMLScreen* screen = MenuLib_GetCurrentScreen();
    if (!track || !screen || slot < 0 || slot >= tMLScreen::kSlots)
        return false;
    *span = vertical ? float(track->m_height - knob->m_height) : float(track->m_width - knob->m_width);
    if (*span <= 0.0f)
        return false;
    float x = 0.0f, y = 0.0f;
    HudActionsCanvasPos(track, &x, &y);
    const float centre = vertical ? y + 0.5f * float(knob->m_height) : x + 0.5f * float(knob->m_width);
    *offset = float(screen->m_pointer[slot][vertical ? 1 : 0]) - centre;
    return true;
}

// One step of a stance slider drag. The foot stance runs backwards for a
// right-handed golfer; the side is taken when each drag starts.
void HudActionsStanceDrag(tMLBaseControl* knob, int32_t code, int32_t slot, bool foot)
{
    uint8_t& flag = foot ? g_hudDrag.footDrag : g_hudDrag.ballDrag;
    float& reference = foot ? g_hudDrag.footReference : g_hudDrag.ballReference;
    tTWGolferEntity* golfer = HudActionsGolfer();
    float offset = 0.0f, span = 0.0f;
    if (!flag) {
        if (code != kMLActionEachFrame || !HudActionsSelectHeld(slot))
            return;
        HudActionsTakeSelect(slot);
        flag = 1;
        if (foot)
            g_hudDrag.footSide = golfer && golfer->IsLeftHanded() ? 1 : 2;
        if (HudActionsKnobOffset(knob, slot, !foot, &offset, &span))
            reference = foot && g_hudDrag.footSide == 2 ? -offset : offset;
        return;
    }
    if (!HudActionsSelectHeld(0) || !HudActionsKnobOffset(knob, slot, !foot, &offset, &span))
        return;
    const float v = foot && g_hudDrag.footSide == 2 ? -offset : offset;
    const float delta = (v - reference) * 2.0f / span;
    reference = v;
    tTWHUDEntity* hud = tTWHUDEntity::Get();
    tTWShotComponent* shot = golfer ? golfer->GetShotComponent() : nullptr;
    if (!hud || !hud->GetComponent<tTWHUDStanceComponent>() || !shot)
        return;
    if (foot)
        shot->SetPathInput(std::clamp(shot->GetPathInput() + delta, -1.0f, 1.0f));
    else
        shot->SetBallOffset(std::clamp(shot->GetBallOffset() + delta, -1.0f, 1.0f));
}

// ---------------------------------------------------------------------------
// The actions: (control, other control, code, slot).

void HudPowerbarClick(tMLBaseControl*, tMLBaseControl*, int32_t code, int32_t slot, void*)
{
    if (!HudActionsPressStarts(code, slot, g_hudDrag.powerPress))
        return;
    g_hudDrag.powerPress = 1;
    HudActionsSendToSwing("HUD_GO_FORWARD");
}

void HudTargetRelocator(tMLBaseControl*, tMLBaseControl*, int32_t code, int32_t slot, void*)
{
    if (g_hudDrag.targetDrag || !HudActionsGolferWithInput() || !HudActionsPressStarts(code, slot, 0))
        return;
    HudActionsAnchor(&g_hudDrag.targetDrag);
    tTWShotTargetEntity::SetDragInProgress(g_hudDrag.targetDrag != 0);
}

void HudMarkerRelocator(tMLBaseControl*, tMLBaseControl*, int32_t code, int32_t slot, void*)
{
    if (g_hudDrag.markerDrag || !HudActionsGolferWithInput() || !HudActionsPressStarts(code, slot, 0))
        return;
    HudActionsAnchor(&g_hudDrag.markerDrag);
}

void HudClubSelector(tMLBaseControl* c, tMLBaseControl*, int32_t code, int32_t, void*)
{
    tTWGolferEntity* golfer = HudActionsGolferWithInput();
    tTWGolfBagComponent* bag = golfer ? golfer->GetGolfBagComponent() : nullptr;
    if (code != kMLActionActivate || !bag || !c)
        return;
    if (c->m_selectFnParam == 2)
        bag->NextClub();
    else if (c->m_selectFnParam == 1)
        bag->PreviousClub();
    else
        return;
    if (tTWShotTargetEntity* target = golfer->GetShotTargetEntity())
        target->FitDistanceToClub();
}

void HudZoomToTarget(tMLBaseControl*, tMLBaseControl*, int32_t code, int32_t, void*)
{
    if (code == kMLActionActivate)
        HudActionsSendToSwing("HUD_GO_BACK");
}

// The power-scale button steps the current golfer's shot type (the power
// scale) on to the next one.
void HudTogglePowerScale(tMLBaseControl*, tMLBaseControl*, int32_t code, int32_t, void*)
{
    tTWGolferEntity* golfer = code == kMLActionActivate ? HudActionsGolfer() : nullptr;
    if (tTWShotComponent* shot = golfer ? golfer->GetShotComponent() : nullptr)
        shot->ChooseShotType(false);
}

// The camera buttons of a keyboard-and-mouse golfer: the caddy's view and
// back to the view behind the ball (the swing checks the control type).
tTW3ClickEntity* HudActionsClickSwing(int32_t code)
{
    tTWGolferEntity* golfer = HudActionsGolferWithInput();
    return code == kMLActionActivate && golfer ? dynamic_cast<tTW3ClickEntity*>(golfer->GetSwingEntity()) : nullptr;
}

void HudCaddyView(tMLBaseControl*, tMLBaseControl*, int32_t code, int32_t, void*)
{
    if (tTW3ClickEntity* swing = HudActionsClickSwing(code))
        swing->GoToCaddyView();
}

void HudShotView(tMLBaseControl*, tMLBaseControl*, int32_t code, int32_t, void*)
{
    if (tTW3ClickEntity* swing = HudActionsClickSwing(code))
        swing->GoToShotView();
}

template <bool Right>
void HudTournamentPage(tMLBaseControl*, tMLBaseControl*, int32_t code, int32_t, void*)
{
    if (code != kMLActionActivate)
        return;
    if (Right)
        tTWHUDTournamentResultsComponent::PageRight();
    else
        tTWHUDTournamentResultsComponent::PageLeft();
}

void HudBallStance(tMLBaseControl* c, tMLBaseControl*, int32_t code, int32_t slot, void*)
{
    HudActionsStanceDrag(c, code, slot, false);
}

void HudFootStance(tMLBaseControl* c, tMLBaseControl*, int32_t code, int32_t slot, void*)
{
    HudActionsStanceDrag(c, code, slot, true);
}

void HudClubShapeOffset(tMLBaseControl* c, tMLBaseControl*, int32_t code, int32_t, void*)
{
    if (code != kMLActionActivate || !c)
        return;
    const int32_t index = c->m_selectFnParam;
    g_hudDrag.shaperNudge = index >= 1 && index <= 4 ? index : 0;
}

void HudButtonThrough(tMLBaseControl*, tMLBaseControl*, int32_t code, int32_t, void*)
{
    if (code != kMLActionActivate)
        return;
    if (tTWGameEntity* game = tTWGameEntity::Get())
        game->SendEvent(tCGHash("MSG_BUTTON_THROUGH"), nullptr);
}

template <int32_t Choice>
void HudHoleChoice(tMLBaseControl*, tMLBaseControl*, int32_t code, int32_t, void*)
{
    if (code == kMLActionActivate)
        g_hudRequests.holeChoice = Choice;
}

void HudBackToMoveBall(tMLBaseControl*, tMLBaseControl*, int32_t code, int32_t, void*)
{
    if (code != kMLActionActivate)
        return;
    if (tTWGameEntity* game = tTWGameEntity::Get())
        game->SendEvent(tCGHash("MSG_RESET_PRACTICE"), nullptr);
}

void HudResetShot(tMLBaseControl*, tMLBaseControl*, int32_t code, int32_t, void*)
{
    tTWGolferEntity* golfer = HudActionsGolferWithInput();
    if (code != kMLActionActivate || !golfer)
        return;
    if (tTWShotTargetEntity* target = golfer->GetShotTargetEntity())
        target->Reset();
}

void HudToggleShotShaper(tMLBaseControl*, tMLBaseControl*, int32_t code, int32_t, void*)
{
    if (tTWGolferEntity* golfer = HudActionsGolferWithInput(); golfer && code == kMLActionActivate)
        golfer->SetShotShaperShown(!golfer->IsShotShaperShown());
}

void HudReplayButton(tMLBaseControl*, tMLBaseControl*, int32_t code, int32_t, void*)
{
    tTWGolferEntity* golfer = HudActionsGolfer();
    if (code == kMLActionActivate && golfer && golfer->GetShotComponent())
        golfer->GetShotComponent()->SetReplayRequested(true);
}

void HudFastForward(tMLBaseControl*, tMLBaseControl*, int32_t code, int32_t, void*)
{
    if (code == kMLActionActivate)
        g_hudRequests.fastForward = 1;
}

void HudSkipForward(tMLBaseControl*, tMLBaseControl*, int32_t code, int32_t, void*)
{
    if (code == kMLActionActivate)
        g_hudRequests.skipForward = 1;
}

// The cursor's move from the drag's anchor as shares of the screen, and the
// current camera's field of view over its aspect.
bool HudActionsDragShares(float* dx, float* dy, float* k)
{
    const float w = float(PXScreen_GetWidth()), h = float(PXScreen_GetHeight());
    tTWCursor* cursor = TWCursor_GetInstance(0);
    if (!cursor || w <= 0.0f || h <= 0.0f)
        return false;
    float x = 0.0f, y = 0.0f;
    cursor->GetPosition(&x, &y);
    *dx = (x - g_hudDrag.anchorX) / w;
    *dy = (y - g_hudDrag.anchorY) / h;
    const pxcamera* camera = PXScreen_GetCurrentCamera();
    *k = camera && camera->aspect > 0.0f ? camera->fov / camera->aspect : 1.0f;
    return true;
}

// Ball to target and camera to target, 0 when a piece is missing.
void HudActionsDragDistances(tTWGolferEntity* golfer, float* d1, float* d2)
{
    *d1 = *d2 = 0.0f;
    tTWShotTargetEntity* target = golfer ? golfer->GetShotTargetEntity() : nullptr;
    if (!target)
        return;
    const pvector at = target->GetPosition();
    if (tTWBallEntity* ball = golfer->GetBallEntity())
        *d1 = (at - ball->GetPosition()).Length();
    if (const pxcamera* camera = PXScreen_GetCurrentCamera())
        *d2 = (at - camera->position).Length();
}

void HudActionsTargetDrag(tTWGolferEntity* golfer)
{
    tTWShotTargetEntity* target = golfer ? golfer->GetShotTargetEntity() : nullptr;
    if (!HudActionsSelectHeld(0)) {
        if (target)
            target->EndPointerDrag();
        g_hudDrag.targetDrag = 0;
        tTWShotTargetEntity::SetDragInProgress(false);
        return;
    }
    float dx = 0.0f, dy = 0.0f, k = 1.0f, d1 = 0.0f, d2 = 0.0f;
    if (!target || !HudActionsDragShares(&dx, &dy, &k))
        return;
    auto* swing = dynamic_cast<tTWSwingEntity*>(golfer->GetSwingEntity());
    const bool targetView = swing && swing->IsAtTargetView();
    float sx = -dx * k;
    float sy = targetView ? dy * 30.0f * 100.0f : 0.0f;
    HudActionsDragDistances(golfer, &d1, &d2);
    if (d1 > 0.0f) {
        sx *= d2 / (d1 * 5.0f);
        if (targetView)
            sy *= d2 > 4000.0f ? 0.15f : d2 / 4000.0f * 0.15f;
    }
    target->TurnAndMove(sx, -sy);
}

void HudActionsMarkerDrag(tTWGolferEntity* golfer)
{
    if (!HudActionsSelectHeld(0)) {
        g_hudDrag.markerDrag = 0;
        return;
    }
    float dx = 0.0f, dy = 0.0f, k = 1.0f, d1 = 0.0f, d2 = 0.0f;
    if (!HudActionsDragShares(&dx, &dy, &k))
        return;
    float sx = dx * k;
    const float sy = dy;
    HudActionsDragDistances(golfer, &d1, &d2);
    if (d1 > 0.0f)
        sx *= d2 / d1;
    TWHUDPractise_SetMarkerMove(sx / 3.0f, -sy / 3.0f);
}

}  // namespace

const tTWHUDDragState& TWHUD_GetDragState()
{
    return g_hudDrag;
}

void TWHUD_ResetDragState()
{
    g_hudDrag = tTWHUDDragState{};
    tTWShotTargetEntity::SetDragInProgress(false);
}

void TWHUD_ClearPressFlags()
{
    g_hudDrag.targetDrag = 0;
    tTWShotTargetEntity::SetDragInProgress(false);
    g_hudDrag.powerPress = 0;
}

tTWHUDRequests& TWHUD_GetRequests()
{
    return g_hudRequests;
}

void tTWHUDEntity::BindFunctions()
{
    static const struct {
        const char* path;
        tMLActionFunc::tUserFn fn;
    } kActions[] = {
        {"//menulib/main/hud/PowerbarClick", &HudPowerbarClick},
        {"//menulib/main/hud/TargetRelocator", &HudTargetRelocator},
        {"//menulib/main/hud/ClubSelector", &HudClubSelector},
        {"//menulib/main/hud/ZoomToTarget", &HudZoomToTarget},
        {"//menulib/main/hud/TogglePowerScaleButton", &HudTogglePowerScale},
        {"//menulib/main/hud/BallStance", &HudBallStance},
        {"//menulib/main/hud/FootStance", &HudFootStance},
        {"//menulib/main/hud/ClubShapeOffset", &HudClubShapeOffset},
        {"//menulib/main/hud/ButtonThrough", &HudButtonThrough},
        {"//menulib/main/hud/NextHole", &HudHoleChoice<1>},
        {"//menulib/main/hud/PreviousHole", &HudHoleChoice<2>},
        {"//menulib/main/hud/ConfirmHole", &HudHoleChoice<3>},
        {"//menulib/main/hud/MarkerRelocator", &HudMarkerRelocator},
        {"//menulib/main/hud/BackToMoveBall", &HudBackToMoveBall},
        {"//menulib/main/hud/ResetShot", &HudResetShot},
        {"//menulib/main/hud/ToggleShotShaper", &HudToggleShotShaper},
        {"//menulib/main/hud/ReplayButton", &HudReplayButton},
        {"//menulib/main/hud/FastForward", &HudFastForward},
        {"//menulib/main/hud/SkipForward", &HudSkipForward},
        {"//menulib/main/hud/CaddyViewButton", &HudCaddyView},
        {"//menulib/main/hud/ShotViewButton", &HudShotView},
        {"//menulib/main/hud/TurnamentPageLeft", &HudTournamentPage<false>},
        {"//menulib/main/hud/TurnamentPageRight", &HudTournamentPage<true>},
    };
    for (const auto& a : kActions)
        MenuLib_BindAction(a.path, a.fn);
}

void tTWHUDEntity::ContinueDrags()
{
    tTWGolferEntity* golfer = HudActionsGolfer();
    if (g_hudDrag.markerDrag)
        HudActionsMarkerDrag(golfer);
    if (g_hudDrag.targetDrag)
        HudActionsTargetDrag(golfer);
    if (!HudActionsSelectHeld(0))
        g_hudDrag.powerPress = g_hudDrag.ballDrag = g_hudDrag.footDrag = 0;
    if (g_hudDrag.shaperNudge != 0) {
        if (!HudActionsSelectHeld(0)) {
            g_hudDrag.shaperNudge = 0;
        } else {
            const int32_t n = g_hudDrag.shaperNudge;
            const float step = n == 1 || n == 3 ? -0.02f : 0.02f;
            if (n <= 2)
                TWHUDClubShaper_SetHead(TWHUDClubShaper_GetHead() + step);
            else
                TWHUDClubShaper_SetPole(TWHUDClubShaper_GetPole() + step);
            if (auto* shaper = GetComponent<tTWHUDClubShaperComponent>())
                shaper->Publish();
        }
    }
}
