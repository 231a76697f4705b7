// The HUD entity: its panels, the panel mask and the HUD screen.

#include "Game/HUD/TWHUDEntity.h"

#include "CoreGame/Code/CGAlloc.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/HUD/TWHUDMessages.h"
#include "Game/HUD/TWHUDPanels.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"

namespace {

tTWHUDEntity* g_hudEntityInstance = nullptr;
constexpr const char* kHUDEntityScreen = "//menulib/main/hud";

template <class T>
void HUDEntityAdd(tTWHUDEntity* hud, const char* path)
{
    if (T* panel = CGComponent_New<T>(path, hud))
        hud->AddComponent<T>(panel);
}

void* HUDEntityPostReadInput(tMLScreen*, int32_t, void*, void*, void*)
{
    tTWHUDEntity* hud = tTWHUDEntity::Get();
    if (!hud)
        return nullptr;
    hud->ContinueDrags();
    tTWHUDAddonsComponent::UpdateDistanceToHole();
    if (hud->GetScreenState() != 1)
        return nullptr;
    if (tTWHUDBallFlyComponent* fly = hud->GetComponent<tTWHUDBallFlyComponent>())
        fly->Update();
    return nullptr;
}

void* HUDEntityCloseScreen(tMLScreen*, int32_t, void*, void*, void*)
{
    return nullptr;
}

}  // namespace

tTWHUDEntity::tTWHUDEntity(tCGHash name) : tCGEntity(name)
{
    if (!g_hudEntityInstance)
        g_hudEntityInstance = this;
    TWHUDMessages_CreateFonts();
    CreateRenderTargets();
    HUDEntityAdd<tTWHUDPowerBarComponent>(this, kHUDEntityScreen);
    HUDEntityAdd<tTWHUDStanceComponent>(this, kHUDEntityScreen);
    HUDEntityAdd<tTWHUDTargetComponent>(this, kHUDEntityScreen);
    HUDEntityAdd<tTWHUDGeneralComponent>(this, kHUDEntityScreen);
    HUDEntityAdd<tTWHUDScorecardComponent>(this, "//menulib/main/hud_scorecard");
    HUDEntityAdd<tTWHUDTournamentResultsComponent>(this, "//menulib/main/hud_leaderboards");
    HUDEntityAdd<tTWHUDTournamentResultsComponent2>(this, "//menulib/main/hud_tournament_end");
    HUDEntityAdd<tTWHUDChallengeScoreComponent>(this, kHUDEntityScreen);
    HUDEntityAdd<tTWHUDChallengeEndComponent>(this, kHUDEntityScreen);
    HUDEntityAdd<tTWHUDBallLieComponent>(this, kHUDEntityScreen);
    HUDEntityAdd<tTWHUDBallFlyComponent>(this, kHUDEntityScreen);
    HUDEntityAdd<tTWHUDClubShaperComponent>(this, kHUDEntityScreen);
    HUDEntityAdd<tTWHUDIntroComponent>(this, kHUDEntityScreen);
    HUDEntityAdd<tTWHUDAddonsComponent>(this, kHUDEntityScreen);
    HUDEntityAdd<tTWHUDPractise>(this, kHUDEntityScreen);
    HUDEntityAdd<tTWHUDConfirmDialog>(this, "//MenuLib/Main/hud_dialog");
    HUDEntityAdd<tTWHUDTutorialComponent>(this, "//menulib/main/hud_tutorial");
    if (tCGComponentControl* control = GetOrCreateComponent<tCGComponentControl>())
        control->AddFunction<tTWHUDEntity>(tCGHash("CON_HUD_POLL"), this, &tTWHUDEntity::Poll);
    m_screen = tMLScreen::Find(kHUDEntityScreen, false);
    TWHUD_ClearPressFlags();
    m_screenState = 0;
    ShowPanels(false);
    m_mask = 0;
    m_panelsEnabled = 1;
    m_challengeScore = 0;
    if (m_screen) {
        m_screen->SetEventHandler(kMLEventPostReadInput, &HUDEntityPostReadInput);
        m_screen->SetEventHandler(kMLEventCloseScreen, &HUDEntityCloseScreen);
    }
}

tTWHUDEntity::~tTWHUDEntity()
{
    if (m_screen) {
        m_screen->SetEventHandler(kMLEventPostReadInput, static_cast<tMLScreenEventFunc*>(nullptr));
        m_screen->SetEventHandler(kMLEventCloseScreen, static_cast<tMLScreenEventFunc*>(nullptr));
        m_screen->Release();
        m_screen = nullptr;
    }
    ReleaseRenderTargets();
    if (g_hudEntityInstance == this) {
        g_hudEntityInstance = nullptr;
        TWHUDMessages_DestroyFonts();
    }
}

tTWHUDEntity* tTWHUDEntity::Get()
{
    return g_hudEntityInstance;
}

void tTWHUDEntity::SetVisiblePanels(int32_t mask)
{
    mask &= ~kChallengeScore;
    if (m_challengeScore)
        mask |= kChallengeScore;
    ShowPanels(false);
    auto* power = GetComponent<tTWHUDPowerBarComponent>();
    auto* general = GetComponent<tTWHUDGeneralComponent>();
    auto* stance = GetComponent<tTWHUDStanceComponent>();
    auto* target = GetComponent<tTWHUDTargetComponent>();
    auto* challenge = GetComponent<tTWHUDChallengeScoreComponent>();
    auto* lie = GetComponent<tTWHUDBallLieComponent>();
    if ((mask & kPowerBar) && power)
        power->SetVisible(true);
    if ((mask & kGeneral) && general)
        general->SetVisible(true);
    if ((mask & kStance) && stance)
        stance->SetVisible(true);
    if ((mask & kTarget) && target)
        target->SetVisible(true);
    if ((mask & kChallengeScore) && challenge)
        challenge->SetShown(true);
    if ((mask & kBallLie) && lie)
        lie->SetVisible(true);
    if (mask & kReplay)
        if (tPXVars* v = TWHUD_GetPanelVars("general"))
            v->SetInt(38, 1);
    m_mask = mask;
    if (mask != 0 && !m_panelsEnabled)
        ShowPanels(false);
    TWHUDGeneral_Refresh();
}

void tTWHUDEntity::ShowPanels(bool show)
{
    if (auto* power = GetComponent<tTWHUDPowerBarComponent>())
        power->SetVisible(show);
    if (auto* general = GetComponent<tTWHUDGeneralComponent>())
        general->SetVisible(show);
    if (auto* stance = GetComponent<tTWHUDStanceComponent>())
        stance->SetVisible(show);
    if (auto* target = GetComponent<tTWHUDTargetComponent>())
        target->SetVisible(show);
    if (auto* challenge = GetComponent<tTWHUDChallengeScoreComponent>())
        challenge->SetShown(show);
    if (auto* lie = GetComponent<tTWHUDBallLieComponent>())
        lie->SetVisible(show);
    if (show)
        tTWHUDGeneralComponent::SetHudScreenVisible(true);
    if (auto* fly = tTWHUDBallFlyComponent::Find())
        fly->PublishFlyFeedback();
    if (tPXVars* v = TWHUD_GetPanelVars("general"))
        v->SetInt(38, show ? 1 : 0);
    if (auto* intro = GetComponent<tTWHUDIntroComponent>())
        intro->PublishVisibility();
    if (auto* practise = GetComponent<tTWHUDPractise>())
        practise->PublishVisibility();
}

void tTWHUDEntity::SetChallengeScoreVisible(bool visible)
{
    m_challengeScore = visible ? 1 : 0;
    if (auto* challenge = GetComponent<tTWHUDChallengeScoreComponent>())
        challenge->SetShown(visible);
}

void tTWHUDEntity::SetPanelsEnabled(bool enabled)
{
    auto* hud = dynamic_cast<tTWHUDEntity*>(CGEntity_Find(tCGHash("HUD_ENTITY")));
    if (!hud)
        return;
    hud->m_panelsEnabled = enabled ? 1 : 0;
    if (enabled)
        hud->SetVisiblePanels(hud->m_mask);
    else
        hud->ShowPanels(false);
}

void tTWHUDEntity::SetScreenState(uint8_t state)
{
    if (state == m_screenState)
        return;
    m_screenState = state;
    if (!m_screen)
        return;
    if (state == 1)
        MenuLib_QueueGoTo(m_screen, 31, 1);
    else
        MLHistory_Back(false, 1, false);
}

void tTWHUDEntity::CloseScreen()
{
    if (!m_screen)
        return;
    tMLMenuManager::Get()->CloseScreen(m_screen);
    m_screenState = 0;
}

void tTWHUDEntity::Poll(float)
{
    TWHUDMessages_Update();
    if (auto* challenge = GetComponent<tTWHUDChallengeScoreComponent>())
        challenge->Update();
    UpdateRenderTargets();
}

void TWHUD_Create()
{
    if (CGEntity_Find(tCGHash("HUD_ENTITY")))
        return;
    tTWHUDScorecardComponent::CreateDataStore();
    tTWHUDScorecardComponent::BindScreen();
    tTWHUDTournamentResultsComponent::CreateDataStores();
    tTWHUDTournamentResultsComponent::BindScreen();
    tTWHUDTournamentResultsComponent2::CreateDataStore();
    tTWHUDTournamentResultsComponent2::BindScreen();
    tTWHUDConfirmDialog::BindFunctions();
    new tTWHUDEntity(tCGHash("HUD_ENTITY"));
}

void TWHUD_RefreshBallLie()
{
    if (auto* lie = tTWHUDBallLieComponent::Find())
        lie->UpdateLie();
}

void TWHUD_SetVisiblePanels(int32_t mask)
{
    if (tTWHUDEntity* hud = tTWHUDEntity::Get())
        hud->SetVisiblePanels(mask);
}

void TWHUD_ShowPanels(bool show)
{
    if (tTWHUDEntity* hud = tTWHUDEntity::Get())
        hud->ShowPanels(show);
}

void TWHUD_SetScreenState(uint8_t state)
{
    if (tTWHUDEntity* hud = tTWHUDEntity::Get())
        hud->SetScreenState(state);
}

void TWHUD_SetChallengeScoreVisible(bool visible)
{
    if (tTWHUDEntity* hud = tTWHUDEntity::Get())
        hud->SetChallengeScoreVisible(visible);
}
