// The game main: start-up, the frame loop and its end.
#include "Kestrin/Code/Main/TWMain.h"

#include "Core/CollisionPools.h"
#include "Core/CoreStep.h"
#include "Core/Surface.h"
#include "CoreGame/Code/PXLua.h"
#include "Game/DB/TWCourseDB.h"
#include "Game/DB/TWDBText.h"
#include "Game/DownloadedContent/DCManager.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/FrontEnd/TWDialogEntity.h"
#include "Game/FrontEnd/TWMultiplayerScreens.h"
#include "Game/FrontEnd/TWScreenCredits.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWAdvert.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/HUD/TWHUD.h"
#include "Game/Input/TWInput.h"
#include "Game/DB/TWAppearanceDB.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/settings/TWControllerSlot.h"
#include "Game/Network/TWSessionEntity.h"
#include "Game/Sound/TWSoundManager.h"
#include "Kestrin/Code/Main/KSMain.h"
#include "LoadingManager.h"
#include "MSSys.h"
#include "MenuLib/MLAnimControl.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLFunc.h"
#include "MenuLib/MLMenu.h"
#include "MenuLib/MLXML.h"
#include "PX2D.h"
#include "PXAsset.h"
#include "PXCallBack.h"
#include "PXDebug.h"
#include "PXFont.h"
#include "PXFile.h"
#include "PXIni.h"
#include "PXScreen.h"
#include "PXSavedG.h"
#include "PXSnd.h"
#include "PXSys.h"
#include "PXSysServices.h"
#include "PXThread.h"
#include "PXText.h"
#include "Platform/Kernel/PlatMessageBox.h"
#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Shared/Entities/SHSky.h"
#include "Shared/SHMain.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "Shared/Components/SHCourseInfoComponent.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <utility>

namespace {

uint8_t g_quit = 0;
uint8_t g_courseLoadRequest = 0;
uint8_t g_courseLoadArgument = 0;
uint8_t g_endGameRequest = 0;
uint8_t g_widescreen = 0;
uint32_t g_lastTime = 0;
tCGTimeStep g_step{0.0f, 0.0f};
char g_keyboardButtons[32] = {};
char g_padButtons[32] = {};
uint32_t g_autosaveShownAt = 0;
bool g_autosaveOpen = false;
int32_t g_active = 1;

uint32_t g_frameLimit = 0;
uint32_t g_fixedFrameTime = 0;
char g_screenshotPath[512] = {};
char g_runCourse[tSHCourseSettingsComponent::kNameSize] = {};
uint8_t g_runCourseWelcomed = 0;
tTWMainStepObserver g_observer = nullptr;
uint32_t g_loopFrames = 0;
tLMFile* g_mainMenuRequest = nullptr;

const tCGHash kSoundManager("SoundManager");

inline void Step(const char* name)
{
    if (g_observer)
        g_observer(name);
}

void SavePump()
{
    tVelstraSaveSystem::Step(tVelstraSaveSystem::Get());
    tVelstraSaveSystem::Step(tVelstraSaveSystem::Get());
}

tTWSoundManagerEntity* FindSoundManager()
{
    return static_cast<tTWSoundManagerEntity*>(CGEntity_Find(kSoundManager));
}

// Entities are made on the main thread only: the loading thread hands the
// creation over.
void CreateSoundManagerOnMain(void*)
{
    if (!CGEntity_Find(kSoundManager))
        TWMain_CreateSoundManager("SoundManager");
    if (tTWSoundManagerEntity* sound = FindSoundManager())
        sound->LoadBanks();
}

void CreateWorldOnMain(void*)
{
    TWWorldEntity_Create();
}

void CreateGameOnMain(void*)
{
    if (tTWGameEntity::Get())
        return;
    // Until the front end seats the players, a course started from the
    // command line is played by one person at the keyboard in slot 0.
    tTWSessionComponent* session = tTWSessionComponent::Get();
    if (session && session->CountTakenSlots() == 0) {
        tTWControllerSlot human;
        human.m_controllerType = 3;
        human.SetName("Player 1");
        session->JoinSlot(0, nullptr, &human, true);
        // No menu was left on the way in, so nothing put the in-round keys in
        // place: the swing key would still be the menus' accept key.
        TWInput_ApplyGameBindings();
    }
    // The golfers wear their players' looks: the models are made before them.
    tTWGolferListComponent::PrepareCharacterModels();
    new tTWGameEntity(tCGHash("TWGame"));
}

const char* const kShaderNames[] = {
    "2DTextured", "2DTexturedAlpha", "2DUntextured", "AlphaBlend", "BlendSurface", "BlendSurfaceChequered",
    "BlendSurfaceStencil", "BlendSurfaceStriped", "Bloomstage1", "Bloomstage2", "Bloomstage3", "Bloomstage4", "Bump",
    "Bunker", "CamFacingBB", "CCBlendedCombiner", "CCDiffuseCombiner", "CCDistantTerrain", "CCNormalCombiner",
    "ColourReplacement", "Crowd", "Depth", "DistantTree", "DoF", "DTTexture", "DualPass",
    "DualPassBumpSpecularMaskDup", "DualPassRefSpecMaskDUP", "ExpShadow", "FlatRGBA", "Font", "Font2D", "Font3D",
    "FontDropShadow", "Gaussian13H", "Gaussian13V", "Geomshadow", "Glass", "Godrays", "Grass", "GrassBlades",
    "Highlight", "Luminance", "Mask", "OutlinePass1", "OutlinePass2", "OverheadTrees", "OverheadTreesPicking",
    "Particle", "PickingMode", "QuadPass", "Reflection", "SelfIllumination", "Shadow", "ShadowAlpha", "ShadowClear",
    "Sky", "SpecularMaskDup", "StripedGrass", "Sun", "Swoosh", "Template", "TexBumpRefSpecMD", "TexRefSpecMaskDUP",
    "Textured", "TexturedBump", "TexturedBumpSpecularMaskDup", "TexturedNoBloom", "TexturedReflection",
    "TexturedSelfIllumination", "TexturedSpecularMaskDup", "TriPass", "Untextured", "Water", "Wireframe", "YUV2RGB",
    ""};
static_assert(sizeof kShaderNames / sizeof kShaderNames[0] == 77);

constexpr uint32_t kShaderCode = PXAsset_Code("SHDR");

void FetchShader(const char* path)
{
    if (tPXAsset* shader = PXAssetPool_GetAsset(path, kShaderCode, true))
        shader->Release();
}

int32_t TaskShadersFirst(tLMLoadRecord*)
{
    FetchShader("//Orvane/ms2dtexturedalpha");
    return 1;
}

int32_t TaskShaders(tLMLoadRecord*)
{
    for (const char* const* name = kShaderNames; **name; ++name) {
        char path[96];
        std::snprintf(path, sizeof path, "//Orvane/ms%s", *name);
        FetchShader(path);
    }
    return 1;
}

int32_t g_mainMenuResult = 1;

// The menus' pictures ("//gui/menu/<name>"): styles take their images when
// they are read, so the file is in place before the screens are built. It
// stays loaded for the program's life.
void LoadMenuPictures()
{
    if (!PXFile_Exists("gui/menu/menu.ast"))
        return;
    tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
    PXAssetPool_CreateGroup("//gui/menu", true);
    if (!PXAssetPool_LoadFile("gui/menu/menu", nullptr, 0))
        PXDebug_Printf("Menus: cannot load gui/menu/menu (%s)\n", PXAssetPool_GetLastError());
    PXAssetPool_SetCurrentGroup(previous);
}

void BuildMainMenuOnMain(void*)
{
    LoadMenuPictures();
    // Screens are built on the main thread, in the task's asset group.
    g_mainMenuResult = MenuLib_ScreenTask();
}

int32_t TaskMainMenu(tLMLoadRecord*)
{
    tLoadingManager::Get()->CallOnMainThread(&BuildMainMenuOnMain, nullptr);
    return g_mainMenuResult;
}

// The screens' handlers are bound on the main thread once the stages are
// done (the screens exist then); the stage keeps its place in the order.
int32_t TaskMenuEvents(tLMLoadRecord*)
{
    return 1;
}

// The texts of the front end's keys: the front-end or the system-message
// table; null when the table lacks the key.
const char* FrontEndTextLookup(const char* key, bool trc)
{
    tKSMain* shell = tKSMain::Get();
    const tPXText* table = !shell ? nullptr : trc ? shell->GetTrcTextTable() : shell->GetFrontEndTextTable();
    if (!table || !key || table->FindKeyId(key) < 0)
        return nullptr;
    return table->Lookup(key);
}

// The credits list's ":key:" lines: the credits table; null when it lacks
// the key.
const char* CreditsKeyLookup(const char* key)
{
    tKSMain* shell = tKSMain::Get();
    const tPXText* table = shell ? shell->GetCreditsTextTable() : nullptr;
    if (!table || !key || table->FindKeyId(key) < 0)
        return nullptr;
    return table->Lookup(key);
}

// The course selection's continue: the chosen course (the stock course when
// the database has none) is loaded for the round. The menus close; their
// slots keep the players' pads, so the pause is reached from the round.
void StartFrontEndRound()
{
    if (g_courseLoadRequest)
        return;
    if (auto* settings = tTWSettingsEntity::Get()->GetComponent<tSHCourseSettingsComponent>()) {
        const int32_t id = tTWSettingsEntity::GetGameSettings().m_courseId;
        const tTWCourseDB::tCourse* course = tTWCourseDB::Get()->FindCourse(id);
        const char* folder = course && course->path[0] ? course->path : "brookmoor";
        settings->SetCourseName(folder);
        settings->SetEnvironmentName(folder);
        settings->ReadConfigSwitches();
    }
    ScreenController_LeaveMenuTree(nullptr);
    tMLMenuManager::Get()->CloseAllScreens();
    TWMain_RequestCourseLoad(0);
}

void QuitFromFrontEnd()
{
    g_quit = 1;
}

int32_t TaskDatabases(tLMLoadRecord*)
{
    return TWDB_LoadAll() ? 1 : -1;
}

int32_t TaskSoundEngine(tLMLoadRecord*)
{
    tLoadingManager::Get()->CallOnMainThread(&CreateSoundManagerOnMain, nullptr);
    return 1;
}

int32_t TaskFrontEndAnimations(tLMLoadRecord*)
{
    tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
    PXAssetPool_CreateGroup("//Animation/fe", true);
    const bool loaded = PXFile_Exists("Anims/FrontEnd_Anims.ast") && PXAssetPool_LoadFile("//Anims/FrontEnd_Anims", nullptr, 0);
    PXAssetPool_SetCurrentGroup(previous);
    return loaded ? 1 : -1;
}

int32_t TaskGlobalAssets(tLMLoadRecord*)
{
    tLoadingManager::Get()->CallOnMainThread(&CreateWorldOnMain, nullptr);
    return 1;
}

void CreateTeeCameraOnMain(void* course)
{
    TWMain_CreateTeeCamera(static_cast<tSHCourseEntity*>(course), 1);
}

int32_t TaskCourseLoad(tLMLoadRecord*)
{
    // Until the game flow makes the course, the load builds it here, with a
    // camera on hole 1's first tee.
    if (!tSHCourseEntity::Find()) {
        // The course's areas, water and drawn ground read the surface table.
        if (Surface_GetCount() == 0)
            Surface_Load("Data/Surfaces_dry.xml");
        const auto* settings = tTWSettingsEntity::Get()->GetComponent<tSHCourseSettingsComponent>();
        auto* course = new tSHCourseEntity(tCGHash("COURSE_ENTITY"), settings);
        // The current camera is the main thread's: the sound manager reads it
        // while the course loads.
        tLoadingManager::Get()->CallOnMainThread(&CreateTeeCameraOnMain, course);
    }
    // The golfers' animations, body, clubs and hands before they are made.
    if (!TWAnimComponent_LoadAssets())
        PXSys_Print("Golfer: some of the body's assets are missing\n");
    tLoadingManager::Get()->CallOnMainThread(&CreateGameOnMain, nullptr);
    return 1;
}

void RequestAndRelease(const char* name, tLMLoadFunction function)
{
    if (tLMFile* file = tLoadingManager::Get()->Request(name, nullptr, nullptr, function, nullptr, nullptr, nullptr))
        tLMFile::Release(file);
}

void EndFrame()
{
    Step("EndFrame");
    PXScreen_EndFrame();
}

}  // namespace

// ---- Pre-start and platform callbacks --------------------------------------

void TWMain_PreStart()
{
    // A CD-ROM working directory has no meaning here: the game data folder
    // is always a plain folder.
    PXCallBack_Add(PXCallBack_MountList, &TWMain_MountArchives, nullptr);
    PXCallBack_Add(PXCallBack_QuitList, &TWMain_OnQuit, nullptr);
    PXCallBack_Add(PXCallBack_ActivateList, &TWMain_OnActivate, nullptr);
}

int32_t TWMain_MountArchives(void*, void*)
{
    PXFile_MountWad("courses.wad");
    PXFile_MountWad("golf.wad");
    return 0;
}

int32_t TWMain_OnQuit(void*, void*)
{
    tTWAdvertEntity::Destroy();
    // The window was closed: the frame loop ends and the shutdown runs in
    // order, instead of the process ending on the spot.
    g_quit = 1;
    return 0;
}

int32_t TWMain_OnActivate(void* argument, void*)
{
    const int32_t active = (argument && *static_cast<int32_t*>(argument) != 0) ? 1 : 0;
    if (active != g_active) {
        PXSnd_GetInstance()->PauseAll(nullptr, active == 0);
        g_active = active;
    }
    return 0;
}

tCGEntity* TWMain_CreateSkyEntity(tCGHash name, const char* skyType)
{
    return new (std::nothrow) tSHSky(name, skyType);
}

tCGEntity* TWMain_CreateSessionEntity(const char* name)
{
    return new (std::nothrow) tTWSessionEntity(tCGHash(name));
}

tCGEntity* TWMain_CreateSoundManager(const char* name)
{
    // The commentary waits while a menu takes the input.
    TWCommentator_SetMenuQuery(TWApp_IsMenuInputActive);
    TWCommentator_SetChallengeTypeQuery([] { return tTWSettingsEntity::GetGameSettings().m_challengeKind; });
    return new (std::nothrow) tTWSoundManagerEntity(tCGHash(name));
}

void TWMain_SetQuit(uint8_t flag)
{
    g_quit = flag;
}

uint8_t TWMain_GetQuit()
{
    return g_quit;
}

void TWMain_RequestCourseLoad(uint8_t argument)
{
    g_courseLoadRequest = 1;
    g_courseLoadArgument = argument;
}

void TWMain_RequestEndGame()
{
    g_endGameRequest = 1;
}

uint8_t TWMain_IsCourseLoadRequested()
{
    return g_courseLoadRequest;
}

bool TWMain_IsWidescreen()
{
    return g_widescreen != 0;
}

// ---- Run ----------------------------------------------------------------------

int32_t TWMain_Run()
{
    PXAssetPool_SetPreload(1);
    g_quit = 0;
    if (!TWMain_CheckMemory()) {
        plat::MessageBox("Minimum memory RAM requiremend: Failed", "Error");
        return 0;
    }
    TWMain_GameMain();
    return 0;
}

bool TWMain_CheckMemory()
{
    tPXMemoryStatus s{};
    if (!PXSys_GetMemoryStatus(&s))
        return false;
    const int w = 7;
    PXDebug_Printf("There is  %*ld percent of memory in use.\n", w, long(s.memoryLoad));
    PXDebug_Printf("There are %*lld total Kbytes of physical memory.\n", w, (long long)(s.totalPhysical / 1024));
    PXDebug_Printf("There are %*lld free Kbytes of physical memory.\n", w, (long long)(s.availablePhysical / 1024));
    PXDebug_Printf("There are %*lld total Kbytes of paging file.\n", w, (long long)(s.totalPageFile / 1024));
    PXDebug_Printf("There are %*lld free Kbytes of paging file.\n", w, (long long)(s.availablePageFile / 1024));
    PXDebug_Printf("There are %*lld total Kbytes of virtual memory.\n", w, (long long)(s.totalVirtual / 1024));
    PXDebug_Printf("There are %*lld free Kbytes of virtual memory.\n", w, (long long)(s.availableVirtual / 1024));
    return s.totalPhysical >= 1000000000ull;
}

void TWMain_GameMain()
{
    // Characters a font lacks, and the currency sign, draw as an underscore.
    static const uint16_t kAlwaysSubstituted[] = {0x00A4, 0};
    PXFont_SetSubstitute('_', kAlwaysSubstituted);
    g_widescreen = PXSys_SetAspectMode(-1) == 1 ? 1 : 0;
    TWInput_Init();
    SH_Startup();
    tKSMain* shell = tKSMain::Get();
    shell->LoadLocalSettings();
    shell->SelectLanguage();
    // Does nothing when the platform start already started it.
    PXSaveWorker_Start(shell->GetTrcTextTable()->Lookup("savegame_heading"));
    TWText_SetFrontEndTable(shell->GetFrontEndTextTable());
    tVelstraSaveSystem::Get()->SetTitle(shell->GetTrcTextTable()->Lookup("savegame_title"));
    TWDB_LoadAll();
    // The content manager's worker waits for checks from here to shutdown.
    tDCManager::Get();
    SavePump();
    TWMain_CreateSkyEntity(tCGHash("SKY_ENTITY"), "clear");
    SavePump();
    TWInput_CreateAll();
    SavePump();
    tTWSettingsEntity::Get();
    tTWDialogEntity::Create();
    SavePump();
    TWMain_CreateSessionEntity("TWSessionEntity");
    SavePump();
    tTWAdvertEntity::Get();
    tTWAdvertEntity::LoadZone(0);
    TWMain_RunStartupStages();

    TWMain_ReadButtonFiles();
    TWHUD_CreateEntity();
    tTWGolferAIComponent::StartWorker();
    CollisionData_CreatePools(3500, 360000, 250000);
    TWMain_SetLoading(0);
    TWMain_SetMenuHistoryFlag(0);
    g_lastTime = PXSys_GetTime();
    if (g_runCourse[0]) {
        // A course asked for on the command line loads at once, in the
        // environment of the same name, with the configuration's switches.
        if (auto* settings = tTWSettingsEntity::Get()->GetComponent<tSHCourseSettingsComponent>()) {
            settings->SetCourseName(g_runCourse);
            settings->SetEnvironmentName(g_runCourse);
            settings->ReadConfigSwitches();
            // The configuration file's switches, as a round started from the
            // menus reads them.
            for (const auto& [key, value] : {std::pair{"Crowd", &settings->m_crowd}, std::pair{"Grass", &settings->m_grass},
                                             std::pair{"Reflections", &settings->m_reflections},
                                             std::pair{"Bloom", &settings->m_bloom}})
                if (const tPXIni::tVariable* v = PXIni_FindVariable("Config", key))
                    *value = v->GetInt() > 0 ? 1 : 0;
        }
        TWMain_RequestCourseLoad(0);
    }

    // Without a window nobody can close the game: it ends when asked.
    uint32_t limit = g_frameLimit;
    if (limit == 0 && !PXScreen_HasWindow())
        limit = 1;
    // The screen wipes, and what they ask of the game main. The wipe
    // entity "ENT_FADE" is made here, once the render passes and the
    // shaders its 3D wipe draws with are set up.
    TWWorldEntity_CreateFadeEntity();
    TWGame_SetCourseLoadQuery(&TWMain_IsCourseLoadRequested);
    ScreenController_SetEndGameHook(&TWMain_RequestEndGame);
    g_loopFrames = 0;
    do {
        Step("Time");
        const uint32_t now = PXSys_GetTime();
        float dt = float(double(uint32_t(now - g_lastTime)) * 0.001);
        dt = dt < 0.1f ? dt : 0.1f;
        if (g_fixedFrameTime)
            dt = float(g_fixedFrameTime) * 0.001f;
        g_lastTime = now;
        g_step.dt = dt;
        g_step.dt2 = dt;
        // The frame's elapsed time as the thread's clocks read it.
        if (tPXThreadData* frame = PXThread_GetData()) {
            frame->frameMilliseconds = dt * 1000.0f;
            frame->frameSeconds = dt;
        }
        const bool paused = TWApp_IsMenuInputActive();
        Step("FrameRate");
        TWGame_UpdateFrameRate();
        if (!paused) {
            Step("InputSlots");
            TWInput_UpdateAll();
        }
        // The menus' pointers move in paused frames too.
        Step("Cursors");
        TWCursor_UpdateAll();
        Step("CoreGame");
        SH_UpdateFrame(&g_step, paused ? 1 : 0);
        if (!ScreenController_IsSkipRender()) {
            Step("RenderWorld");
            SH_RenderFrame();
        }
        Step("AutosaveIcon");
        TWMain_ShowAutosaveIcon();
        Step("SavePump");
        tVelstraSaveSystem::Step(tVelstraSaveSystem::Get());
        Step("ControllerSlots");
        TWInput_RefreshControllerSlots(0);
        // The world fade covers the frame while it is under way.
        if (TWWorldEntity_GetFadeAmount() > 0.0f) {
            Step("Clear");
            PX2D_Clear(0, 12);
        }
        TWMain_UpdateMenus();
        TWMain_UpdateGameStates();
        ++g_loopFrames;
        if (limit && g_loopFrames >= limit) {
            if (g_screenshotPath[0])
                PXScreen_RequestScreenshot(g_screenshotPath);
            g_quit = 1;
        }
        EndFrame();
        if (g_courseLoadRequest == 1) {
            TWMain_LoadCourse();
        } else if (g_endGameRequest == 1) {
            TWMain_EndGameStep();
        }
        Step("SoundManager");
        if (tTWSoundManagerEntity* sound = FindSoundManager())
            sound->Update(0);
    } while (!g_quit);

    if (tTWSoundManagerEntity* sound = FindSoundManager())
        sound->Shutdown();
    tTWAdvertEntity::Destroy();
    // The computer golfers' worker ends before the course and clubs go.
    tTWGolferAIComponent::StopWorker();
    if (g_mainMenuRequest) {
        tLMFile::Release(g_mainMenuRequest);
        g_mainMenuRequest = nullptr;
    }
    // The background loader finishes the file in hand and ends before the
    // characters, presets and statics its loads use are taken down.
    tLoadingManager::Destroy();
    tDCManager::Destroy();
    tTWAppearanceDB::ReleasePresetsAtShutdown();
}

void TWMain_UpdateMenus()
{
    Step("Menus");
    ScreenController_Update();
    tMLMenuManager::Get()->Update(CoreStep_GetDuration());
    tMLMenuManager::Get()->Draw();
}

void TWMain_UpdateGameStates()
{
    Step("GameStates");
    TWMain_TurnTimer();
    if (!ScreenController_IsSkipRender())
        TWCursor_DrawAll();
    TWHUD_Update();
    if (!ScreenController_IsSkipRender()) {
        TWHUDMessages_Draw();
        // The 3D wipe covers everything drawn before it.
        TWWorldEntity_DrawFade();
    }
    TWMain_StepScreenFade(0.0f);
}

void TWMain_ShowAutosaveIcon()
{
    tPXAsset* screen = tMLScreen::Find("//Menulib/Main/autosave", false);
    if (!screen)
        return;
    screen->Release();
    tVelstraSaveSystem* saves = tVelstraSaveSystem::Get();
    if (saves->IsBusy() && saves->IsWritingToDevice()) {
        if (!g_autosaveOpen) {
            g_autosaveOpen = true;
            g_autosaveShownAt = PXSys_GetTime();
        }
    } else if (g_autosaveOpen && g_autosaveShownAt != 0 && PXSys_TimeDiff(g_autosaveShownAt, PXSys_GetTime()) > 3000) {
        g_autosaveOpen = false;
    }
}

void TWMain_LoadCourse()
{
    Step("LoadCourse");
    PX2D_Clear(0, 12);
    ScreenController_OpenBackground("//MenuLib/Main/background_menu", 0);
    ScreenController_OpenLoadingScreen("//MenuLib/Main/loading_screen", 1);
    if (g_courseLoadArgument) {
        tTWAdvertEntity::LoadZone(0);
        TWMain_FlushGolferAI();
        if (tTWGameEntity* game = tTWGameEntity::Get())
            game->Kill();
        CGEntity_DeleteDeadEntities(uint32_t(-1), 100);
        CGEntity_DeleteDeadEntities(uint32_t(-1), 100);
    }
    TWMain_UpdateMenus();
    EndFrame();
    if (tTWSoundManagerEntity* sound = FindSoundManager())
        sound->SetMusic(2);
    TWMain_SetLoading(1);
    tLoadingManager* lm = tLoadingManager::Get();
    tLMFile* request = lm ? lm->Request("CourseLoad", nullptr, nullptr, &TaskCourseLoad, nullptr, nullptr, nullptr) : nullptr;
    while (lm && (lm->IsBusy() || tGame::Get()->IsLoading())) {
        TWMain_StepScreenFade(0.0f);
        TWMain_UpdateMenus();
        if (tTWSoundManagerEntity* sound = FindSoundManager())
            sound->Update(1);
        TWCursor_DrawAll();
        EndFrame();
    }
    if (request) {
        tLMFile::SetDiscardWhenDone(request);
        tLMFile::Release(request);
    }
    TWMain_SetLoading(0);
    tTWGolferAIComponent::SetEnabled(true);
    while (TWMain_StepScreenFade(1.0f) < 1.0f) {
        TWMain_UpdateMenus();
        EndFrame();
    }
    // The course's adverts, on the course's "dfad_" models.
    tTWAdvertEntity::LoadZone(1);
    tTWAdvertEntity::ScanCourse();
    g_courseLoadRequest = 0;
    g_courseLoadArgument = 0;
    tTWGameEntity::SetReturnToCourseSelection(tTWGameEntity::Get(), 0);
    ScreenController_CloseLoadingScreen(0);
    ScreenController_CloseBackground();
    TWWorldEntity_RequestFade(0);
    TWMain_ResetMenuMode();
    Step("CourseLoaded");
    if (tTWGameEntity* game = tTWGameEntity::Get())
        game->SendEvent(tCGHash("MSG_FINISHED_LOADING_COURSE"), nullptr);
    // A round asked for on the command line has no host screen to welcome
    // it: the commentators do so once its course is in, with their bank.
    if (g_runCourse[0] && !g_runCourseWelcomed) {
        g_runCourseWelcomed = 1;
        tScreenGameHost::QueueWelcome();
    }
}

void TWMain_EndGameStep()
{
    PX2D_Clear(0, 12);
    ScreenController_OpenBackground("//MenuLib/Main/background_menu", 0);
    ScreenController_OpenLoadingScreen("//MenuLib/Main/loading_screen", 1);
    TWMain_UpdateMenus();
    EndFrame();
    TWMain_EndGame();
    g_endGameRequest = 0;
    ScreenController_CloseLoadingScreen(0);
}

// Menu functions bound to script names: an action passes its control (nil
// until controls have script objects), nil, its code and slot; a screen
// event nil, its argument and two nils.
static bool TWMainCallMenuScript(const char* name, tMLBaseControl*, int32_t a, int32_t b, bool screenEvent)
{
    if (!PXLua_PushGlobalPath(name))
        return false;
    PXLua_PushNil();
    if (screenEvent) {
        PXLua_PushInteger(a);
        PXLua_PushNil();
        PXLua_PushNil();
    } else {
        PXLua_PushNil();
        PXLua_PushInteger(a);
        PXLua_PushInteger(b);
    }
    return PXLua_Call(4) == 0;
}

void TWMain_RunStartupStages()
{
    tSaveUtil::SetFrameCallback(true);
    tTWCursor* cursor = TWCursor_GetInstance(0);
    TWHUD_RegisterMenuFunctions();
    tMLMenuManager::Get()->SetSlotListener(0, cursor);
    // 3D model controls get their animation controllers from here on.
    MLAnimControl_RegisterDefault();
    // The global data source; buttons held while the menus start stay
    // unseen until released.
    MenuLib_Init();
    MLFunc_SetScriptCaller(TWMainCallMenuScript);
    MenuLib_SetTextLookup(&FrontEndTextLookup);
    FrontEnd_SetTextLookup(&FrontEndTextLookup);
    tScreenCreditsMenu::SetKeyLookup(&CreditsKeyLookup);
    FrontEnd_SetStartRoundHook(&StartFrontEndRound);
    FrontEnd_SetQuitHook(&QuitFromFrontEnd);
    tTWDialogEntity::BindCallbacks();
    {
        tScreenGameHost::tHooks hooks;
        hooks.resetMenuDepth = [] { TWMain_SetMenuHistoryFlag(0); };
        hooks.requestCourseLoad = [](int32_t courseChange) { TWMain_RequestCourseLoad(uint8_t(courseChange)); };
        hooks.endGame = [] { TWMain_EndGame(); };
        hooks.setLoading = [](int32_t on) { TWMain_SetLoading(uint8_t(on)); };
        hooks.selectButtonTextures = [](bool keyboard) { TWMain_SelectButtonTextures(keyboard ? 1 : 0); };
        tScreenGameHost::SetHooks(hooks);
    }
    FrontEnd_SetMenuModeHooks(&TWMain_EnterMenuMode, &TWMain_LeaveMenuMode);
    if (!ScreenController_CreateDataSources()) {
        PXSys_Print("The front end's data sources could not be made\n");
        g_quit = 1;
        return;
    }
    if (g_widescreen)
        MenuLib_SetLayout(1280, 720, 1.0f, 1.0f);
    else
        MenuLib_SetLayout(1280, 960, 1.0f, 1.0f);
    PXAssetPool_CreateGroup("MenuLib", false);
    PXAssetPool_EnterGroup("MenuLib");

    tLoadingManager* lm = tLoadingManager::Get();
    if (!lm) {
        lm = tLoadingManager::Create();
        lm->Start(true);
    }
    RequestAndRelease("LMShadersFirst", &TaskShadersFirst);
    tKSMain::Get()->ShowStartupScreens();
    tGame::Get()->Start();
    RequestAndRelease("LMShaders", &TaskShaders);
    g_mainMenuRequest = lm->Request("main", PXAssetPool_GetCurrentGroup(), nullptr, &TaskMainMenu, nullptr, nullptr, nullptr);
    RequestAndRelease("InitMenuEvents", &TaskMenuEvents);
    RequestAndRelease("DBFilesLoad", &TaskDatabases);
    RequestAndRelease("SoundEngineLoad", &TaskSoundEngine);
    RequestAndRelease("FrontEndAnimations", &TaskFrontEndAnimations);
    RequestAndRelease("LoadGlobalAssete", &TaskGlobalAssets);
    for (const char* chunk : {"RulesSettings", "ChallengeData", "TournamentData", "CourseDBSave"})
        tVelstraSaveSystem::Get()->RegisterChunk(chunk);
    tVelstraSaveSystem::Get()->PrepareBuffers();
    tKSMain::Get()->WaitStartupScreens();
    if (tTWCursor* c = TWCursor_GetInstance(0))
        c->SetHidden(false);
    ScreenController_LoadConfig();
    ScreenController_RegisterMenuEvents();
    tGame::Get()->CreateDialog();
    tSaveUtil::SetFrameCallback(false);
    // A course asked for on the command line goes straight into the round:
    // the front end's flow stays before its start screen.
    if (!g_runCourse[0])
        tGame::Get()->SetStartupFinished(true);
}

void TWMain_SetRunCourse(const char* name)
{
    std::snprintf(g_runCourse, sizeof g_runCourse, "%s", name ? name : "");
}

const char* TWMain_GetRunCourse()
{
    return g_runCourse;
}

tCGEntity* TWMain_CreateTeeCamera(tSHCourseEntity* course, int hole)
{
    pvector tee, aim;
    if (!course || !course->GetTeePosition(&tee, hole, 0))
        return nullptr;
    const tCourseInfo::tHole* record = course->GetInfo()->GetHole(hole);
    if (record && record->shotCount > 0)
        aim = record->GetShot(0);
    else
        course->GetPinPosition(&aim, hole);
    auto* entity = new tCGEntity(tCGHash("COURSE_TEE_CAMERA"));
    auto* component = entity->GetOrCreateComponent<tCGComponentCamera>();
    component->SetFollowEntity(false);
    component->SetNearPlane(10.0f);
    component->SetFarPlane(500000.0f);
    pxcamera* camera = component->GetCamera();
    camera->position = tee + pvector(0.0f, 0.0f, 180.0f);
    camera->target = aim;
    camera->target.z = tee.z + 120.0f;
    camera->up = pvector(0.0f, 0.0f, 1.0f);
    tCGComponentCamera::SetCurrentCamera(component);
    return entity;
}

void TWMain_SetFixedFrameTime(uint32_t milliseconds)
{
    g_fixedFrameTime = milliseconds;
}

void TWMain_SetFrameLimit(uint32_t frames, const char* screenshotPath)
{
    g_frameLimit = frames;
    std::snprintf(g_screenshotPath, sizeof g_screenshotPath, "%s", screenshotPath ? screenshotPath : "");
}

void TWMain_SetStepObserver(tTWMainStepObserver observer)
{
    g_observer = observer;
}

uint32_t TWMain_GetLoopFrames()
{
    return g_loopFrames;
}

float TWMain_GetLastDt()
{
    return g_step.dt;
}

void TWMain_ReadButtonFiles()
{
    // The two prompt files stay in memory, so switching prompts reads no disc.
    const char* promptFiles[2] = {"gui/buttons_textures.ast", "gui/buttons_pad_textures.ast"};
    char* names[2] = {g_keyboardButtons, g_padButtons};
    for (int i = 0; i < 2; ++i) {
        void* data = nullptr;
        const uint64_t size = PXFile_Exists(promptFiles[i]) ? PXFile_Load(promptFiles[i], 0x80000000u, &data, 0) : 0;
        if (size > 0 && data)
            PXFile_MemoryName(data, size, names[i], sizeof g_keyboardButtons);
        else
            names[i][0] = '\0';
    }
}

const char* TWMain_ButtonFileName(uint8_t keyboard)
{
    return keyboard ? g_keyboardButtons : g_padButtons;
}
