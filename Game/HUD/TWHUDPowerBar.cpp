// The power bar panel: the swing meter, its marks and zones, and when the
// bar shows.

#include "Game/HUD/TWHUDEntity.h"
#include "Game/HUD/TWHUDPanels.h"

#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Golfer/TWSwingEntity.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/settings/TWGameSettings.h"

#include "MenuLib/MLControl.h"
#include "MenuLib/MLFunc.h"
#include "MenuLib/MLSlider.h"
#include "MenuLib/MLStyle.h"
#include "PX2D.h"
#include "PXAsset.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace {

using namespace twhud_power;

// Publishes the swing meter's values and the bar's visibility into the panel's variables, and
// draws the marker sweeps. The setters write to the "power" variable set when it exists, then
// refresh the panel. SetVisible records the pre-shot flag and runs UpdateVisibility, which weighs
// it against ball flight, pause, replay and whose turn it is; the flag and the linger count live
// at file scope, not in the component. Drawing is separate: once PowerBar_BindRenderFunctions has
// run, a bound function turns a control's companion sliders into a fill, and the fill into up to
// three triangles.
bool g_powerBarPreShot = false;
// Counts calls of UpdateVisibility, not time. Set to 10, it reads 9 on the first call after the
// show conditions end and 0 on the tenth, so the eleventh hides the bar.
int32_t g_powerBarLinger = 0;

tPXVars* PowerBarVars()
{
    return TWHUD_GetPanelVars("power");
}

void PowerBarSetFloat(tTWHUDPowerBarComponent* bar, uint32_t id, float value)
{
    // Without the variable set the value is dropped, but the panel is still refreshed.
    if (tPXVars* v = PowerBarVars())
        v->SetFloat(id, value);
    bar->Refresh();
}

}  // namespace

uint32_t PowerBar_MarkerColour(uint32_t colour)
{
    // Only the alpha survives, so a faded marker stays faded while turning white: 0x80402010
    // becomes 0x80FFFFFF.
    return (colour & 0xFF000000u) | 0x00FFFFFFu;
}

void tTWHUDPowerBarComponent::SetWeightLeft(float value)
{
    PowerBarSetFloat(this, kWeightLeft, value);
}

void tTWHUDPowerBarComponent::SetWeightRight(float value)
{
    PowerBarSetFloat(this, kWeightRight, value);
}

void tTWHUDPowerBarComponent::SetMeterValue(float value)
{
    PowerBarSetFloat(this, kMeter, value);
}

void tTWHUDPowerBarComponent::SetPowerValue(float value)
{
    // The colour is written before the value so that the one refresh inside PowerBarSetFloat
    // covers both.
    if (tPXVars* v = PowerBarVars())
        v->SetInt(kColour, int32_t(PowerBar_MarkerColour(0xFFFFFFFFu)));
    PowerBarSetFloat(this, kPower, value);
}

void tTWHUDPowerBarComponent::SetImpactValue(float value)
{
    PowerBarSetFloat(this, kImpact, value);
}

void tTWHUDPowerBarComponent::SetImpactZoneSize(float value)
{
    PowerBarSetFloat(this, kImpactZone, value);
}

void tTWHUDPowerBarComponent::SetLeftErrorSize(float value)
{
    // Scales the error by 4.8, so 5 is published as 24; the right side must use the same factor to
    // stay symmetrical.
    PowerBarSetFloat(this, kLeftError, value * 48.0f / 10.0f);
}

void tTWHUDPowerBarComponent::SetRightErrorSize(float value)
{
    PowerBarSetFloat(this, kRightError, value * 48.0f / 10.0f);
}

void tTWHUDPowerBarComponent::SetScaleLabels(float)
{
    tPXVars* v = PowerBarVars();
    for (int k = 0; k < 5; ++k) {
        // Gives 0, 25, 50, 75 and 100 whatever the argument is. The text is built in the
        // component's own buffers even when there is no variable set to publish it to.
        std::snprintf(m_labels[k], sizeof m_labels[k], "%d", k * 25 * 100 / 100);
        if (v)
            v->SetString(kLabel0 + uint32_t(k), m_labels[k]);
    }
    Refresh();
}

bool TWHUDPowerBar_IsPreShot()
{
    return g_powerBarPreShot;
}

void tTWHUDPowerBarComponent::SetVisible(bool shown)
{
    // Must be stored before UpdateVisibility below, which reads it to decide whether the bar
    // shows.
    g_powerBarPreShot = shown;
    if (tPXVars* v = PowerBarVars())
        v->SetInt(kBeforeShot, shown ? 1 : 0);
    Refresh();
    UpdateVisibility();
}

void tTWHUDPowerBarComponent::UpdateVisibility()
{
    tTWGameEntity* game = tTWGameEntity::Get();
    tTWGolferEntity* golfer = game ? tTWGameEntity::GetCurrentGolfer(game) : nullptr;
    tPXVars* v = PowerBarVars();
    // With no golfer or no variables nothing changes: the last published visibility and the linger
    // count both stay as they are.
    if (!golfer || !v)
        return;
    tTWShotComponent* shot = golfer->GetShotComponent();
    const bool replaying = shot && shot->GetShotInstance().HasFlag(tTWShotInstance::kFlagReplaying);
    const bool paused = TWHUD_IsPauseMenuOpen();
    const bool computer = golfer->IsAI();
    const bool local = golfer->IsLocal();
    // Set for a computer golfer, a golfer who is not local, or a replay, and cleared in all cases
    // while the pause menu is open.
    v->SetInt(kNonLocal, !paused && (computer || !local || replaying) ? 1 : 0);
    tTWHUDBallFlyComponent* fly = tTWHUDBallFlyComponent::Find();
    const bool flying = fly && fly->IsFlying();
    const tTWGameSettings& settings = tTWSettingsEntity::GetGameSettings();
    // Training shows the bar only during a training shot, and no training
    // shot is played yet.
    const bool training = settings.m_gameMode != tTWGameSettings::kModeTraining;
    if ((g_powerBarPreShot || flying) && !paused && training && !computer && local && !replaying) {
        if (g_powerBarPreShot)
            g_powerBarLinger = 10;
        // Comes after the pre-shot test so that flight wins when both hold. With the count at 0,
        // the first call after the flight takes it to -1 and hides the bar without a linger.
        if (flying)
            g_powerBarLinger = 0;
        v->SetInt(kVisible, 1);
        tTWHUDGeneralComponent::SetLeftHanded(golfer->IsLeftHanded());
    } else {
        // Every call that fails the show test counts, including those made through SetVisible, so
        // extra calls shorten the linger.
        --g_powerBarLinger;
        auto* swing = dynamic_cast<tTWSwingEntity*>(golfer->GetSwingEntity());
        // The linger needs more than a count that has not run out: the swing must still be at the
        // golfer's view, and a pause, a replay or a change to another kind of golfer ends it at
        // once.
        const bool keep = !computer && local && g_powerBarLinger >= 0 && !paused && swing && swing->IsAtGolferView() &&
                          !replaying;
        // Keeping only leaves the variable alone, so a bar that is already hidden is not brought
        // back by the linger.
        if (!keep)
            v->SetInt(kVisible, 0);
    }
    Refresh();
}

// Writes a fan around the middle of the box's left edge (right edge when mirrored) and returns the
// vertex count: 0, 3, 6 or 9. A fill of 0 or less gives 0, and one above 100 gives the full box.
int32_t PowerBar_SweepTriangles(float fill, bool mirrored, float x0, float y0, float w, float h, uint32_t colour,
                                tPX2DVertex out[9])
{
    // The path: top-left, top-right, bottom-right, bottom-left at 0, 25, 75
    // and 100 percent (mirrored across the box).
    static const float kPath[4][3] = {{0.0f, -1.0f, 0.0f}, {1.0f, -1.0f, 25.0f}, {1.0f, 1.0f, 75.0f}, {0.0f, 1.0f, 100.0f}};
    const float hh = h * 0.5f;
    auto point = [&](float px, float py) {
        return tPX2DVertex{mirrored ? x0 + w - w * px : x0 + w * px, y0 + hh + hh * py, colour};
    };
    const tPX2DVertex pivot{mirrored ? x0 + w : x0, y0 + hh, colour};
    tPX2DVertex previous = point(kPath[0][0], kPath[0][1]);
    int32_t n = 0;
    // A segment is entered only if the fill goes past its start, so a fill of exactly 25 yields
    // one whole triangle and no empty second one.
    for (int32_t k = 1; k < 4 && fill > kPath[k - 1][2]; ++k) {
        tPX2DVertex next = point(kPath[k][0], kPath[k][1]);
        if (fill < kPath[k][2]) {
            // The share of this segment that is filled. A fill of 50 lies in the 25 to 75 segment:
            // 1 - (75 - 50) / 50 = 0.5, so the edge stops halfway down the far side and six
            // vertices come out.
            const float t = 1.0f - (kPath[k][2] - fill) / (kPath[k][2] - kPath[k - 1][2]);
            next.x = previous.x + (next.x - previous.x) * t;
            next.y = previous.y + (next.y - previous.y) * t;
        }
        out[n++] = pivot;
        out[n++] = previous;
        out[n++] = next;
        previous = next;
    }
    return n;
}

namespace {

// The fill of a marker from its companion sliders: the start slider's first
// level between the start slider's maximum and the end slider's minimum.
bool PowerBarMarkerFill(tMLBaseControl* control, float* fill)
{
    // Room for 128 characters of the name, the longer suffix "_start" and the terminator, 135 in
    // all.
    char startName[136], endName[136];
    std::snprintf(startName, sizeof startName, "%.128s_start", control->GetName());
    std::snprintf(endName, sizeof endName, "%.128s_end", control->GetName());
    tPXAssetGroup* saved = PXAssetPool_GetCurrentGroup();
    // The companions are looked up with the control's own group current; the caller's group is put
    // back before any return.
    PXAssetPool_SetCurrentGroup(control->GetGroup());
    auto* start = dynamic_cast<tMLSlider*>(tMLBaseControl::Find(startName, false));
    auto* end = dynamic_cast<tMLSlider*>(tMLBaseControl::Find(endName, false));
    PXAssetPool_SetCurrentGroup(saved);
    if (!start || !end || start->m_parts.empty())
        return false;
    const float lo = start->m_maxValue, hi = end->m_minValue;
    // An empty range sweeps nothing.
    if (hi <= lo)
        return false;
    *fill = 100.0f * (std::clamp(start->m_parts[0].level, lo, hi) - lo) / (hi - lo);
    return true;
}

bool PowerBarRenderSweep(tMLBaseControl* control, uint32_t colour, bool mirrored, const char* const names[2])
{
    float fill = 0.0f;
    if (!control || !PowerBarMarkerFill(control, &fill))
        return true;
    // The two named markers are drawn white with the alpha passed in; other controls keep their
    // colour.
    if (!std::strcmp(control->GetName(), names[0]) || !std::strcmp(control->GetName(), names[1]))
        colour = PowerBar_MarkerColour(colour);
    const tMLStyle* style = control->GetStyle();
    // The style's insets shrink the box but do not move its origin.
    const float w = float(control->m_width - (style ? style->m_insetH : 0));
    const float h = float(control->m_height - (style ? style->m_insetV : 0));
    float x0 = 0.0f, y0 = 0.0f;
    MLControl_GetDrawOrigin(&x0, &y0);
    tPX2DVertex triangles[9];
    const int32_t n = PowerBar_SweepTriangles(fill, mirrored, x0, y0, w, h, colour, triangles);
    // The vertices are separate triangles, not a strip, so they are drawn three at a time.
    for (int32_t i = 0; i < n; i += 3)
        PX2D_DrawPolygon(&triangles[i], 3, 2);
    return true;
}

bool PowerBarRenderSegment(tMLBaseControl* control, uint32_t colour)
{
    static const char* const kNames[2] = {"qen_marker", "qen_marker_mouse"};
    return PowerBarRenderSweep(control, colour, false, kNames);
}

bool PowerBarIRenderSegment(tMLBaseControl* control, uint32_t colour)
{
    static const char* const kNames[2] = {"qen_marker_l", "qen_marker_mouse_l"};
    return PowerBarRenderSweep(control, colour, true, kNames);
}

}  // namespace

void PowerBar_BindRenderFunctions()
{
    // Both names lead to the same sweep; the second mirrors it and has its own pair of white
    // marker names.
    MenuLib_BindRenderFunction("//MenuLib/PowerBar_RenderSegment", &PowerBarRenderSegment);
    MenuLib_BindRenderFunction("//MenuLib/PowerBar_IRenderSegment", &PowerBarIRenderSegment);
}
