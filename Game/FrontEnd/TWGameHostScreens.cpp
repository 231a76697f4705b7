/*
 * Connects the two play screens of the menus to the running game. Small event handlers, set on the
 * screens by the Register methods, pass open, close and frame events to tScreenGameHost. Opening
 * the exhibition screen either puts the live game in play or asks for a course load, and closing
 * it hands sound and input back to the menus. The multiplayer screen instead creates a game entity
 * when it opens and kills it when it closes. Work outside the front end goes through g_hostHooks.
 */
#include "CoreGame/Code/CGAlloc.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Flow/TWWorldEntity.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWFrontEndScreens.h"
#include "Game/FrontEnd/TWMultiplayerScreens.h"
#include "Game/Golfer/TWGolferAI.h"
#include "Game/HUD/TWHUDEntity.h"
#include "Game/HUD/TWHUDPanels.h"
#include "Game/Input/TWInput.h"
#include "Game/Sound/TWSoundManager.h"
#include "Game/settings/TWGameSettings.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLScreen.h"
#include "Shared/Entities/SHCourseEntity.h"

#include <new>

namespace {
// Each hook is tested before it is called, so one left unset is just skipped. SetHooks replaces
// the whole set, not single entries.
tScreenGameHost::tHooks g_hostHooks;

constexpr uint32_t kHostBack = 0x800000u;

void* HostExhibitionOpenEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenGameHost::OnPlayExhibitionOpen();
    return nullptr;
}
void* HostExhibitionCloseEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenGameHost::OnPlayExhibitionClose();
    return nullptr;
}
void* HostExhibitionFrameEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenGameHost::OnPlayExhibitionFrame();
    return nullptr;
}
void* HostLoseFocusEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    return reinterpret_cast<void*>(intptr_t(-1));
}
void* HostMultiplayerOpenEvent(tMLScreen* screen, int32_t, void*, void*, void*)
{
    tScreenGameHost::OnPlayMultiplayerOpen(screen);
    return nullptr;
}
void* HostMultiplayerCloseEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    tScreenGameHost::OnPlayMultiplayerClose();
    return nullptr;
}
void* HostNothingEvent(tMLScreen*, int32_t, void*, void*, void*)
{
    return nullptr;
}

// An entity marked dead can still be returned by Get, so it is filtered out here and the opening
// screen asks for a new load instead.
tTWGameEntity* HostLiveGame()
{
    tTWGameEntity* game = tTWGameEntity::Get();
    return game && !game->IsDead() ? game : nullptr;
}

void HostCloseHUDScreen()
{
    if (tTWHUDEntity* hud = tTWHUDEntity::Get())
        hud->CloseScreen();
}

tTWCommentatorComponent* HostCommentator()
{
    tTWSoundManagerEntity* sound = tTWSoundManagerEntity::Find();
    return sound ? sound->GetCommentator() : nullptr;
}
}  // namespace

void tScreenGameHost::SetHooks(const tHooks& hooks)
{
    g_hostHooks = hooks;
}

const tScreenGameHost::tHooks& tScreenGameHost::GetHooks()
{
    return g_hostHooks;
}

void tScreenGameHost::RegisterPlayExhibition()
{
    tMLScreen* screen = MenuLib_FindScreen("//MenuLib/Main/play_exhibition");
    if (!screen)
        return;
    screen->SetEventHandler(kMLEventOpenScreen, &HostExhibitionOpenEvent);
    screen->SetEventHandler(kMLEventCloseScreen, &HostExhibitionCloseEvent);
    screen->SetEventHandler(kMLEventPostReadInput, &HostExhibitionFrameEvent);
    screen->SetEventHandler(kMLEventLoseFocus, &HostLoseFocusEvent);
}

void tScreenGameHost::RegisterPlayMultiplayer()
{
    tMLScreen* screen = MenuLib_FindScreen("//MenuLib/Main/play_multiplayer");
    if (!screen)
        return;
    screen->SetEventHandler(kMLEventOpenScreen, &HostMultiplayerOpenEvent);
    screen->SetEventHandler(kMLEventCloseScreen, &HostMultiplayerCloseEvent);
    screen->SetEventHandler(kMLEventPostReadInput, &HostNothingEvent);
}

void tScreenGameHost::OnPlayExhibitionOpen()
{
    if (g_hostHooks.resetMenuDepth)
        g_hostHooks.resetMenuDepth();
    tTWGameEntity* game = HostLiveGame();
    bool courseChanges = false;
    if (game) {
        game->SetInGame(true);
        game->SetAmbienceActive(true);
        tSHCourseEntity* course = tSHCourseEntity::Find();
        // A missing course counts as a change. With a course of event 3 and settings that ask for
        // event 5 the load is requested; with 5 and 5 the game goes on as it is.
        courseChanges = !course || course->GetEventId() != tTWSettingsEntity::GetEventId();
    }
    if (!game || courseChanges) {
        if (g_hostHooks.requestCourseLoad)
            g_hostHooks.requestCourseLoad(1);
    } else {
        game->SetAmbienceActive(true);
        if (g_hostHooks.setLoading)
            g_hostHooks.setLoading(0);
        tTWGolferAIComponent::SetEnabled(true);
    }
    QueueWelcome();
    TWInput_ApplyGameBindings();
    TWInput_SetGameInputHook(true);
    // The HUD has no information message yet; its panel takes the rules' game type.
    if (tTWHUDGeneralComponent* general = tTWHUDGeneralComponent::Find())
        general->UpdateGameType();
}

void tScreenGameHost::QueueWelcome()
{
    // The commentator leaves training and challenges other than match-ups
    // without a welcome.
    if (tTWCommentatorComponent* commentator = HostCommentator())
        commentator->Welcome();
}

void tScreenGameHost::OnPlayExhibitionClose()
{
    HostCloseHUDScreen();
    // Taken without the check for a dead entity, so a game already marked dead is still taken out
    // of play.
    tTWGameEntity* game = tTWGameEntity::Get();
    if (game) {
        game->SetAmbienceActive(false);
        game->SetInGame(false);
    }
    // A game on its way back to the course selection is not ended here and its screen is not
    // cleared.
    if (!game || !game->m_returnToCourseSelection) {
        TWWorldEntity_ClearScreen(false);
        if (g_hostHooks.endGame)
            g_hostHooks.endGame();
    }
    if (tTWSoundManagerEntity* sound = tTWSoundManagerEntity::Find()) {
        sound->StopCourseSounds();
        if (tTWCommentatorComponent* commentator = sound->GetCommentator())
            commentator->StopAll();
        sound->SetMusic(1);
    }
    // The menu pad is set first, because SelectButtonPictures compares against it.
    TWInput_SetMenuPad(tScreenStartMenu::GetStartPad(), 0);
    TWInput_ApplyMenuBindings();
    SelectButtonPictures();
    TWInput_SetGameInputHook(false);
}

void tScreenGameHost::SelectButtonPictures()
{
    if (g_hostHooks.selectButtonTextures)
        g_hostHooks.selectButtonTextures(TWInput_FindPadByType(3) == TWInput_GetMenuPad());
}

void tScreenGameHost::OnPlayExhibitionFrame()
{
    tMLMenuManager* menus = tMLMenuManager::Get();
    // Runs after the input is read and clears only the back bit, so that button does nothing in
    // the menus during play. A pressed value of 0x800001 becomes 0x1. Pressed and held are
    // separate values, and both need it.
    menus->SetSlotPressed(0, menus->GetSlotPressed(0) & ~kHostBack);
    menus->SetSlotHeld(0, menus->GetSlotHeld(0) & ~kHostBack);
}

void tScreenGameHost::OnPlayMultiplayerOpen(tMLScreen* screen)
{
    if (screen)
        ScreenController_LeaveMenuTree(screen);
    // The pointer is not kept. OnPlayMultiplayerClose finds the entity by the same name, so the
    // two strings have to match.
    NewGameEntity("TWGame");
}

void tScreenGameHost::OnPlayMultiplayerClose()
{
    if (tCGEntity* game = CGEntity_Find(tCGHash("TWGame")))
        game->Kill();
    HostCloseHUDScreen();
}

tCGEntity* tScreenGameHost::NewGameEntity(const char* name)
{
    // With std::nothrow a failed allocation gives null instead of an exception, so a caller that
    // uses the result has to test it.
    return new (std::nothrow) tTWGameEntity(tCGHash(name));
}
