#pragma once
// Start-up of the front-end benchmarks: the data folder, the null screen,
// the menu library on the 4:3 canvas, the front end's data sources and the
// root document's screens bound to their modules. False, with a line on
// stderr, when a step fails.

#include "BenchData.h"
#include "BenchNullScreen.h"

#include "Game/FrontEnd/TWFrontEnd.h"
#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"
#include "PXAsset.h"
#include "PXBitmap.h"
#include "PXFile.h"

#include <cstdio>
#include <string>
#include <unistd.h>

inline bool BenchFrontEnd_Open(bool menuTree)
{
    const std::string data = BenchDataFolder();
    if (chdir(data.c_str()) != 0) {
        std::fprintf(stderr, "no data folder at %s\n", data.c_str());
        return false;
    }
    PXFile_SetupFileSystems();
    if (!BenchNullScreen_Open()) {
        std::fprintf(stderr, "no null screen\n");
        return false;
    }
    PXBitmap_Startup();
    PXAssetPool_CreateGroup("MenuLib", false);
    PXAssetPool_EnterGroup("MenuLib");
    MenuLib_Init();
    MenuLib_SetLayout(1280, 960, 1.0f, 1.0f);
    // With the 3D tree, screens stay open as the camera leaves them.
    ScreenController_SetTreeConfig(!menuTree, menuTree ? 600 : 0);
    if (!ScreenController_CreateDataSources()) {
        std::fprintf(stderr, "the front end's data sources could not be made\n");
        return false;
    }
    MenuLib_ScreenTask();
    ScreenController_BindScreens();
    return true;
}
