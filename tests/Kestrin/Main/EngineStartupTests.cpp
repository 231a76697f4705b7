// What the engine has in place before the main body runs.

#include "Kestrin/Code/Main/KSWinMain.h"

#include "PXAsset.h"
#include "PXSys.h"
#include "PXVars.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

// Runs as the main body inside the death test's child process, so it reports through stderr, which
// the parent matches, rather than through expectations of its own.
int32_t ReportAssetTypes(const char*, tPXInstance)
{
    std::string found;
    for (uint32_t code : {PXAsset_Code("ASTX"), PXAsset_Code("AVEC"), PXAsset_Code("AMTX")}) {
        tPXAsset::tType* type = tPXAsset::tType::Find(code);
        // An unregistered type prints "-" in its place, so a failed match shows which of the three
        // is absent.
        found += type ? type->m_name : "-";
        found += ' ';
    }
    // A vector asset made by its type carries its default "Position".
    int vars = 0;
    if (tPXAsset* a = PXAssetPool_GetAsset("//startup_check/tee", PXAsset_Code("AVEC"), true)) {
        tPXAssetEx* ex = a->GetAssetEx();
        // Stays 0 when the asset, its extended part or the variable is absent.
        vars = ex && ex->Vars().FindById(PXAsset_Code("POS4")) ? 1 : 0;
        a->Release();
    }
    std::fprintf(stderr, "types=%svars=%d\n", found.c_str(), vars);
    return 0;
}

TEST(EngineStartup, AssetTypesAreRegisteredBeforeTheMainBody)
{
    // The "threadsafe" style starts the test binary afresh for the child, so registration at
    // start-up happens there again.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("wf-startup-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
    // WinMain's result becomes the exit code.
    EXPECT_EXIT(
        {
            PXSys_SetMainBody(&ReportAssetTypes);
            std::exit(WinMain(nullptr, nullptr, "", 1));
        },
        ::testing::ExitedWithCode(0), "types=AssetEx AssetVector AssetMatrix vars=1");
    std::filesystem::remove_all(dir);
}

}  // namespace
