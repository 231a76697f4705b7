// The practice panel: while the player places the ball, the kind of ground
// under it, whether it may be played from there, and a marker standing on
// the ball.

#include "Game/HUD/TWHUDEntity.h"
#include "Game/HUD/TWHUDPanels.h"

#include "Core/Ball.h"
#include "Core/Surface.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Flow/TWCameraEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Flow/TWGameStates.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLMenu.h"
#include "PXCamera.h"
#include "Shared/Utilities/SHUtilities.h"

namespace {

using tPractise = tTWHUDPractise;

// Runs the ball placement display from one file-wide state. TWHUDPractise_SetPlacement turns
// placing on or off and switches the other panels the opposite way. While placing,
// TWHUDPractise_PerFrame has the panel read the ball, publish the ground and whether play is
// allowed there, and then put the marker control over the ball's projected position. Marker moves
// are handed over separately through a set and take pair.
const tPXVars::tDesc kPractiseVars[] = {
    {tPXVars::kInt, "Terrain_type", tPractise::kTerrainType, 0, 0},
    {tPXVars::kInt, "Marker_visibility", tPractise::kMarkerVisibility, 0, 0},
    {tPXVars::kInt, "Bar_visibility", tPractise::kBarVisibility, 0, 0},
    {tPXVars::kInt, "Marker_inbound", tPractise::kMarkerInbound, 0, 0},
    {0, nullptr, 0, 0, 0},
};

// Kept outside the panel so that the free functions work without one. The data source outlives a
// panel; the constructor resets everything else.
struct tPractiseState {
    tMLDS* ds = nullptr;
    uint8_t placing = 0;
    uint8_t bar = 0;
    int32_t terrain = 0;
    float moveX = 0.0f, moveY = 0.0f;
    pvector marker, lastMarker;
};
tPractiseState g_practise;

}  // namespace

void TWHUDPractise_InitDatastore()
{
    // Made once and then reused, so repeated calls are harmless.
    if (!g_practise.ds)
        g_practise.ds = TWHUD_MakeDataSource("//Menulib/Main/hud_practise/Datastores", kPractiseVars);
}

tPXVars* tTWHUDPractise::GetVars()
{
    TWHUDPractise_InitDatastore();
    return TWHUD_Vars(g_practise.ds);
}

tTWHUDPractise::tTWHUDPractise(const char* path, tCGEntity* owner) : tTWHUDPanel(path, owner)
{
    // A new panel starts with placing off, so placement switched on before it was constructed has
    // to be switched on again.
    g_practise.placing = 0;
    g_practise.bar = 0;
    g_practise.terrain = 0;
    g_practise.moveX = g_practise.moveY = 0.0f;
    g_practise.marker = g_practise.lastMarker = pvector(0.0f, 0.0f, 0.0f);
    // No reference kept: the screen owns its controls.
    m_marker = tMLBaseControl::Find("//menulib/main/hud/ball_marker", false);
    if (m_marker)
        m_marker->Release();
}

void tTWHUDPractise::PublishVisibility()
{
    const bool paused = TWHUD_IsPauseMenuOpen();
    if (tPXVars* v = GetVars()) {
        // The flags themselves are left alone while paused, so the bar and marker come back when
        // the menu closes.
        v->SetInt(kBarVisibility, g_practise.bar && !paused ? 1 : 0);
        v->SetInt(kMarkerVisibility, g_practise.placing && !paused ? 1 : 0);
    }
    Refresh();
}

void tTWHUDPractise::Update()
{
    tPXVars* v = GetVars();
    // Outside placement or while paused only the visibility is published; terrain, inbound and the
    // marker positions keep their last values.
    if (!g_practise.placing || TWHUD_IsPauseMenuOpen() || !v) {
        PublishVisibility();
        return;
    }
    g_practise.terrain = 0;
    tTWGameEntity* game = tTWGameEntity::Get();
    tTWGolferEntity* golfer = game && !game->IsDead() ? tTWGameEntity::GetCurrentGolfer(game) : nullptr;
    tTWBallEntity* ball = golfer ? golfer->GetBallEntity() : nullptr;
    if (ball) {
        // Saves the old position before reading the new one. The inbound test and the drawn marker
        // both use this saved one, so they agree with each other and trail the ball by one update.
        g_practise.lastMarker = g_practise.marker;
        g_practise.marker = *ball->GetBall().GetPosition();
        const tSurface* surface = Surface_Get(ball->GetBall().GetLie());
        const int32_t icon =
            tTWHUDBallLieComponent::LieIcon(ball->IsTeed(), surface ? surface->flags : 0u, ball->GetLieValue());
        // A negative icon means no match here, so the terrain stays at the 0 set above.
        if (icon >= 0)
            g_practise.terrain = icon;
    }
    v->SetInt(kTerrainType, g_practise.terrain);
    tTWGolferCardComponent* card = golfer ? golfer->GetCardComponent() : nullptr;
    // Without a golfer card there is no hole to test against, and the spot is reported as not
    // playable.
    const bool inbound = card && TWPractice_MayShootFrom(g_practise.lastMarker, card->GetCurrentHole());
    v->SetInt(kMarkerInbound, inbound ? 1 : 0);
    PublishVisibility();
}

void tTWHUDPractise::PlaceMarker(const pvector& world)
{
    if (!m_marker)
        return;
    // The game's current camera (the screen's current one is the menus'
    // while they draw).
    const char* name = TWCamera_GetCurrentName();
    tTWCameraEntity* camera = name ? TWCamera_FindByName(name) : nullptr;
    pvector screen;
    // If the point cannot be projected, the marker stays where it was last put.
    if (!SH_ProjectToScreen(&screen, world, camera ? camera->GetEngineCamera() : nullptr))
        return;
    tMLBaseControl* root = m_marker->GetRoot();
    const float W = root ? float(root->m_width) : 640.0f;
    const float H = root ? float(root->m_height) : 480.0f;
    // The projection is onto the 640 x 480 virtual screen; the HUD's canvas
    // may be larger (1280 x 960), so the offset from the middle scales with it.
    const float x = (screen.x - 320.0f) * (W / 640.0f) + W / 2.0f;
    const float y = (screen.y - 240.0f) * (H / 480.0f) + H / 2.0f;
    // Centres the marker across the point, and the next line puts its bottom edge on it. A marker
    // 32 wide at 800 gets its left edge at 784.
    m_marker->m_posX = int16_t(x - float(m_marker->m_width) / 2.0f);
    m_marker->m_posY = int16_t(y - float(m_marker->m_height));
}

void TWHUDPractise_SetPlacement(bool on)
{
    g_practise.placing = on ? 1 : 0;
    g_practise.bar = on ? 1 : 0;
    // The other panels are off exactly while placement is on.
    tTWHUDEntity::SetPanelsEnabled(!on);
}

bool TWHUDPractise_IsPlacing()
{
    return g_practise.placing != 0;
}

void TWHUDPractise_PerFrame()
{
    tTWHUDPractise* panel = tTWHUDPractise::Find();
    if (!panel)
        return;
    // Update has to run first because it sets the position that PlaceMarker then uses.
    panel->Update();
    panel->PlaceMarker(g_practise.lastMarker);
}

void TWHUDPractise_SetMarkerMove(float x, float y)
{
    // Replaces any move not yet taken; moves do not add up.
    g_practise.moveX = x;
    g_practise.moveY = y;
}

void TWHUDPractise_TakeMarkerMove(float* x, float* y)
{
    *x = g_practise.moveX;
    *y = g_practise.moveY;
    // Cleared once read, so each move is applied a single time and a second take gives zero.
    g_practise.moveX = g_practise.moveY = 0.0f;
}
