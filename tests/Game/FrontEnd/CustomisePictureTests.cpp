// The customise screen's golfer picture on the headless GL device: the
// screen shows the waiting picture while the current profile's golfer is
// rebuilt on the loading thread, then switches "ModelBmp" to its 512 x 512
// image, into which the golfer draws every ready frame.

#include "PXLib/PXBitmap/BitmapTestSupport.h"
#include "PXLib/PXModel/ModelLightScene.h"

#include "Game/DB/TWAppearanceDB.h"
#include "Game/DB/TWCharacter.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/FrontEnd/TWScreenCustomise.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/SaveGame/TWProfile.h"

#include "MenuLib/MLDataSource.h"
#include "MenuLib/MLMenu.h"

#include "LoadingManager.h"
#include "PCBitmap.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXSysServices.h"
#include "PXThread.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t kCustomiseModelBmp = 0x4D697431u;  // 'Mit1'
constexpr int kCustomiseSide = 512;

class CustomisePictureGL : public bitmap_test::tHeadlessScreenTest<> {
protected:
    void SetUp() override
    {
        tHeadlessScreenTest::SetUp();
        if (!host)
            return;
        ASSERT_TRUE(scene.StartDrawing("customise"));
        tTWAppearanceDB::Get()->Clear();
        ASSERT_TRUE(tTWAppearanceDB::Get()->Load("data/appearance.xml"));
        tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
        PXAssetPool_CreateGroup("//Animation/fe", true);
        ASSERT_TRUE(PXAssetPool_LoadFile("Anims/FrontEnd_Anims", nullptr, 0));
        PXAsset_FlushReadyQueue();
        PXAssetPool_SetCurrentGroup(previous);
        if (!MenuLib_GetGlobalDS())
            MenuLib_Init();
        tMLMenuManager::Get()->Reset();
        ASSERT_NE(tTWSettingsEntity::Get(), nullptr);
        golfer = tTWSettingsEntity::GetPlayerCharacter(0);
        ASSERT_NE(golfer, nullptr);
        // The current profile wears the first variation of every option.
        saves = tVelstraSaveSystem::Get();
        keptIndex = saves->GetCurrentProfileIndex();
        keptLook = saves->GetProfile(0)->GetAppearance();
        tTWAppearance look;
        look.Reset();
        saves->GetProfile(0)->SetAppearance(look);
        saves->SetCurrentProfileIndex(0);
        manager = tLoadingManager::Create();
        manager->Start(true);
    }
    void TearDown() override
    {
        if (!host || !golfer || !manager) {
            tHeadlessScreenTest::TearDown();
            return;
        }
        tScreenCustomiseMenu::OnLoseFocus(nullptr);
        tScreenCustomiseMenu::OnClose();
        PumpUntil([&] { return !golfer->IsLoading(); });
        tLoadingManager::Destroy();
        manager = nullptr;
        golfer->SetRenderTarget(nullptr);
        golfer->SelectPresetById(0);
        if (tPXBitmap* picture = tPXBitmap::Find("//gui/frontend/3D_character_img"))
            picture->Release();
        saves->GetProfile(0)->SetAppearance(keptLook);
        saves->SetCurrentProfileIndex(keptIndex);
        tMLMenuManager::Get()->Reset();
        tTWAppearanceDB::Get()->ReleaseAllPresets();
        tTWAppearanceDB::Get()->Clear();
        PXAsset_FlushReadyQueue();
        scene.StopDrawing();
        tHeadlessScreenTest::TearDown();
    }
    // The loader's main-thread side until done() or 60 s (a sanitized build
    // on a busy machine takes seconds for a golfer).
    template <class F>
    bool PumpUntil(F done)
    {
        const uint32_t start = PXSys_GetTime();
        while (!done() && PXSys_TimeDiff(start, PXSys_GetTime()) < 60000) {
            manager->Update();
            PXAsset_FlushReadyQueue();
            PXThread_Sleep(1);
        }
        return done();
    }
    static std::string ModelBmp() { return tScreenCustomiseMenu::GetDS()->Vars().GetString(kCustomiseModelBmp); }
    // The picture as the last ready frame left it (empty when unreadable).
    static std::vector<uint32_t> Picture(tPCBitmap* picture)
    {
        std::vector<uint32_t> pixels;
        if (picture->ReadBackRenderTarget() && picture->DataSize() >= size_t(kCustomiseSide) * kCustomiseSide * 4u) {
            const auto* p = static_cast<const uint32_t*>(picture->Data());
            pixels.assign(p, p + kCustomiseSide * kCustomiseSide);
        }
        picture->UploadRenderTargetData();
        return pixels;
    }

    tModelDrawScene scene;
    tLoadingManager* manager = nullptr;
    tTWCharacter* golfer = nullptr;
    tVelstraSaveSystem* saves = nullptr;
    int32_t keptIndex = 0;
    tTWAppearance keptLook;
};

TEST_F(CustomisePictureGL, ThePictureTurnsToTheGolferOnceItIsBuilt)
{
    tScreenCustomiseMenu::Init();
    tScreenCustomiseMenu::OnOpen();
    tScreenCustomiseMenu::OnGainFocus(nullptr);
    EXPECT_EQ(ModelBmp(), "{//gui/frontend/data_activity}");
    auto* picture = static_cast<tPCBitmap*>(tPXBitmap::Find("//gui/frontend/3D_character_img"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetTextureWidth(), kCustomiseSide);
    EXPECT_EQ(picture->GetTextureHeight(), kCustomiseSide);
    EXPECT_EQ(picture->Header().filterMode, 1) << "bilinear";

    // The first ready frame starts the rebuild on the loading thread: the
    // waiting picture stays until the golfer is built.
    tScreenCustomiseMenu::OnPostScreenReady();
    EXPECT_FALSE(tScreenCustomiseMenu::IsModelUpdatePending());
    ASSERT_TRUE(golfer->IsLoading() || golfer->IsDirty()) << "the rebuild runs in the background";
    tScreenCustomiseMenu::OnPostScreenReady();
    EXPECT_EQ(ModelBmp(), "{//gui/frontend/data_activity}") << "switched before the golfer was built";
    ASSERT_TRUE(PumpUntil([&] { return !golfer->IsLoading() && !golfer->IsDirty(); }));

    tScreenCustomiseMenu::OnPostScreenReady();
    EXPECT_EQ(ModelBmp(), "{//gui/frontend/3D_character_img}");
    const std::vector<uint32_t> pixels = Picture(picture);
    ASSERT_EQ(pixels.size(), size_t(kCustomiseSide) * kCustomiseSide);
    // The golfer stands in the middle third; the rim stays clear.
    int figure = 0, rim = 0;
    for (int y = 0; y < kCustomiseSide; ++y)
        for (int x = 0; x < kCustomiseSide; ++x) {
            if ((pixels[size_t(y * kCustomiseSide + x)] & 0x00FFFFFFu) == 0)
                continue;
            figure += x >= kCustomiseSide / 3 && x < 2 * kCustomiseSide / 3 ? 1 : 0;
            rim += x < 4 || x >= kCustomiseSide - 4 || y < 4 || y >= kCustomiseSide - 4 ? 1 : 0;
        }
    EXPECT_GT(figure, 5000) << "the golfer is drawn into the picture";
    EXPECT_EQ(rim, 0);
}

}  // namespace
