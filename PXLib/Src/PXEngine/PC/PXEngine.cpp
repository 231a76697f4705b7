// The engine's start-up and shutdown on the PC: the stand-alone platform
// start, then every service in its fixed order; the shutdown takes them
// down again.
#include "PXEngine.h"

#include "HXSplineModel.h"
#include "MSSys.h"
#include "PCAvatar.h"
#include "PCMaterial.h"
#include "PCModel.h"
#include "PCShader.h"
#include "PX2D.h"
#include "PXAnimList.h"
#include "PXAssetDebug.h"
#include "PXAssetGroupQuery.h"
#include "PXBitmap.h"
#include "PXCommTcp.h"
#include "PXConfig.h"
#include "PXDebugRemote.h"
#include "PXDebug.h"
#include "PXFMV.h"
#include "PXFont.h"
#include "PXIni.h"
#include "PXInput.h"
#include "PXLight.h"
#include "PXModelImpostor.h"
#include "PXParticle.h"
#include "PXLive.h"
#include "PXRandom.h"
#include "PXSavedG.h"
#include "PXScreen.h"
#include "PXSkeleton.h"
#include "PXSnd.h"
#include "PXSys.h"
#include "PXSysServices.h"
#include "PXText.h"
#include "PXTrig.h"
#include "PXWeather.h"
#include "PXWorldNode.h"
#include "Platform/Kernel/PlatMessageBox.h"
#include "Platform/Kernel/PlatSystem.h"
#include "Platform/Kernel/PlatThread.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

// Brings the engine up on the PC and takes it down again. PXSys_StartPlatform does the work for
// the process, such as thread affinity, the product mutex and the user data folder, and calls
// PXSys_Startup in the middle, which starts the services one after another. PXSys_Shutdown stops
// services in an order of its own, not a strict reversal. The order of the calls matters, as later
// steps use what earlier ones set up.
void* g_instance = nullptr;
bool g_platformStarted = false;
char g_workingDirectory[260] = {};

}  // namespace

void PXSys_StartPlatform(void* instance)
{
    const uint64_t processors = plat::ProcessAffinityMask();
    // Clearing the lowest set bit leaves something only if two or more processors are allowed: 6 &
    // 5 is 4, but 4 & 3 is 0. A failure to set the affinity is printed and the start goes on.
    if ((processors & (processors - 1)) != 0 && PXConfig_GetInt("ThreadAffinity", 0) != 0) {
        if (!plat::SetCurrentThreadAffinity(1))
            PXSys_Print("ERR: Failed to set thread affinity maskn");
    }
    // A result of 1 ends the process with exit code 0, before any service has been started.
    if (PXSys_CreateProductMutex(PXConfig_GetString("ProductName", "Default"), 1) == 1)
        std::exit(0);
    if (!getcwd(g_workingDirectory, sizeof g_workingDirectory))
        g_workingDirectory[0] = '\0';
    PXSys_FindUserDataFolder();
    PXSys_Startup(instance);
    PXSys_SetTitle(PXConfig_GetString("ProductName", "Default"));
    // The folder has to be looked up first; if it is empty, no save worker is started.
    if (PXSys_GetUserDataFolder()[0])
        PXSaveWorker_Start(PXSys_GetUserDataFolder());
    g_platformStarted = true;
}

// Returns true or does not return at all: the failed version check below ends the process.
bool PXSys_Startup(void* instance)
{
    g_instance = instance;
    PXLight_SetDefaultAmbient(PXConfig_GetInt("AmbientRed", 128), PXConfig_GetInt("AmbientGreen", 128),
                              PXConfig_GetInt("AmbientBlue", 128));
    PXSys_PauseClock(0);
    PXSys_ResetWindowHandlers();
    PXSys_AddWindowHandler(&PXWindow_MessageProc);

    PXSys_DetectCPUSpeed();
    // Loaded ahead of the version check, whose error message is looked up in these texts.
    PXSys_LoadEngineTexts();

    uint32_t version = 0;
    char versionText[16];
    if (PXSys_GetDirectXVersion(&version, versionText, sizeof versionText) != 0 || version < 0x90000) {
        const tPXText* texts = PXSys_GetEngineTexts();
        char text[512];
        std::snprintf(text, sizeof text, "%s\n%s", texts->Lookup("DX_NOT_INSTALLED_TXT"), texts->Lookup("EXIT_TXT"));
        plat::MessageBox(text, texts->Lookup("ERROR_TXT"));
        std::exit(0);
    }

    PXRandom_SetSeed(PXSys_GetTime());
    PXDebug_Startup();
    PXTrig_Init();
    PXIni_LoadConfig("Config.ini");
    PXLive_StartHook();

    PX2D_Init();
    PXScreen_Init();
    PXBitmap_Startup();
    PXLight_Startup();
    PXParticle_Startup();
    PXLight_LoadStandardLights();
    PCShader_RegisterType();
    PXSkeleton_Startup();
    PXAnim_Init();
    PCModel_RegisterType();
    PXModelImpostor_Startup();
    HXSplineModel_Startup();
    PXWorldNode_Startup();
    PCAvatar_Startup();
    PXAssetGroupQuery_Startup();
    // Remote record and playback only when a host is named.
    if (*PXConfig_GetString("remoteclient", "")) {
        PXCommTcp_Register();
        // The generator was seeded from the live clock before the host was
        // asked: seeded again from a clock read that is recorded or played
        // back, a played-back run draws what the recorded one drew.
        if (PXDebugRemote_Init() && (PXDebugRemote_IsRecording() || PXDebugRemote_IsPlaying()))
            PXRandom_SetSeed(PXSys_GetTime());
    }
    // PX2D is set up in two parts: PX2D_Init ran near the top, and its materials and device
    // objects follow here, after the screen and the materials have started.
    PCMaterial_Startup();
    PX2D_CreateMaterials();
    PX2D_CreateDeviceObjects();
    PXFontPlot_Init(2048);
    PXSys_BringToFront();
    // Called for its effect, with the result dropped. PXSys_Shutdown later fetches the instance
    // the same way and hands it to PXSnd_Delete.
    PXSnd_GetInstance();
    PXFMV_Init();
    PXWeather_Init();
    PXAssetDebug_Init();
    PXSys_InstallStickyKeysGuard();
    return true;
}

int32_t PXSys_Shutdown()
{
    PXDebugRemote_Shutdown();
    // The close is sent early, but PXScreen_Destroy comes only after the drawing services below
    // have been shut down.
    PXScreen_SendClose();
    // Nothing reads input past the close: the game's frames have ended.
    tPXInput::Delete();
    // Movies before the sound they play on.
    PXFMV_Shutdown();
    PXAssetDebug_Shutdown();
    PXSnd_Delete(PXSnd_GetInstance());
    PXWeather_Shutdown();
    PXTrig_Free();
    PXLight_FreeStandardLights();
    PXFontPlot_Shutdown();
    PX2D_Shutdown();
    MSMaterial_ReleaseStandardMaterials();
    PXScreen_Destroy();
    PXSys_FreeEngineTexts();
    PXSys_ResetWindowHandlers();
    g_instance = nullptr;
    return 0;
}

bool PXSys_PlatformStarted()
{
    // Set as the last step of PXSys_StartPlatform, so it still reads false during PXSys_Startup.
    // The shutdown leaves it set.
    return g_platformStarted;
}

plat::Window* PXSys_GetWindow()
{
    return PXScreen_GetWindow();
}

void PXSys_SetTitle(const char* text)
{
    // Without a window the title is dropped and not kept for later, so PXSys_StartPlatform sets it
    // after PXSys_Startup. A null text clears the title.
    if (plat::Window* w = PXScreen_GetWindow())
        w->SetTitle(text ? text : "");
}
