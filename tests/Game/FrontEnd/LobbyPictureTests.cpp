// The online lobby's golfer pictures on the headless GL device: each seat
// played from this machine draws its golfer into the seat's 128 x 222
// picture, and a seat without a player's record draws nothing.

#include "PXLib/PXBitmap/BitmapTestSupport.h"
#include "PXLib/PXModel/ModelLightScene.h"

#include "Game/DB/TWAppearanceDB.h"
#include "Game/DB/TWCharacter.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/FrontEnd/TWScreenOnlineLobby.h"
#include "Game/Network/TWSessionComponent.h"
#include "Game/Network/TWSessionEntity.h"
#include "Game/settings/TWControllerSlot.h"

#include "PCBitmap.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using tLobby = tScreenOnlineLobbyMenu;

// Seat 0 is the one seat joined, while golfers 0 and 1 are both made ready. Focus sets up the
// pictures, one OnDrawFrame fills them, and DrawnPixels reads the result back from the device.
class LobbyPictureGL : public bitmap_test::tHeadlessScreenTest<> {
protected:
    void SetUp() override
    {
        // When the base class leaves host null, nothing below is made, and TearDown returns at the
        // same check.
        tHeadlessScreenTest::SetUp();
        if (!host)
            return;
        ASSERT_TRUE(scene.StartDrawing("lobby"));
        tTWAppearanceDB::Get()->Clear();
        ASSERT_TRUE(tTWAppearanceDB::Get()->Load("data/appearance.xml"));
        // The current asset group is put back after the load, so later assets don't land in the
        // animation group.
        tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
        PXAssetPool_CreateGroup("//Animation/fe", true);
        ASSERT_TRUE(PXAssetPool_LoadFile("Anims/FrontEnd_Anims", nullptr, 0));
        PXAsset_FlushReadyQueue();
        PXAssetPool_SetCurrentGroup(previous);
        // The settings entity makes the players' golfers.
        ASSERT_NE(tTWSettingsEntity::Get(), nullptr);
        tLobby::ResetForTests();
        entity = new tTWSessionEntity(tCGHash("TWSessionEntity"));
        session = entity->GetComponent<tTWSessionComponent>();
    }
    void TearDown() override
    {
        if (!host)
            return;
        tLobby::OnLoseFocus(nullptr);
        // The golfers belong to the settings entity and outlive the test, so each lets go of its
        // picture before the loop below releases the pictures.
        for (int32_t i = 0; i < 4; ++i)
            if (tTWCharacter* golfer = tTWSettingsEntity::GetPlayerCharacter(i)) {
                golfer->SetRenderTarget(nullptr);
                golfer->SelectPresetById(0);
            }
        tLobby::ResetForTests();
        // The component lives in the entity, so it is reset before the entity is killed.
        session->Reset();
        entity->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        for (int32_t i = 0; i < 4; ++i) {
            char path[64];
            std::snprintf(path, sizeof path, "//gui/frontend/online_character_img_%d", i);
            if (tPXBitmap* picture = tPXBitmap::Find(path))
                picture->Release();
        }
        tTWAppearanceDB::Get()->ReleaseAllPresets();
        tTWAppearanceDB::Get()->Clear();
        PXAsset_FlushReadyQueue();
        scene.StopDrawing();
        tHeadlessScreenTest::TearDown();
    }
    // Pixels of seat i's picture that are not clear.
    static int DrawnPixels(int32_t i)
    {
        char path[64];
        std::snprintf(path, sizeof path, "//gui/frontend/online_character_img_%d", i);
        auto* picture = static_cast<tPCBitmap*>(tPXBitmap::Find(path));
        // -1 marks a picture that is missing, unreadable or shorter than 128 * 222 * 4 = 113664
        // bytes. It fails both the "drawn" and the "empty" expectation, so it can't pass for an
        // empty seat.
        if (!picture || !picture->ReadBackRenderTarget() || picture->DataSize() < 128u * 222u * 4u)
            return -1;
        const auto* p = static_cast<const uint32_t*>(picture->Data());
        int drawn = 0;
        // The mask leaves out the top byte: 0xFF000000 counts as clear, 0x00000001 as drawn.
        for (size_t k = 0; k < 128u * 222u; ++k)
            drawn += (p[k] & 0x00FFFFFFu) != 0 ? 1 : 0;
        picture->UploadRenderTargetData();
        return drawn;
    }

    tModelDrawScene scene;
    // Freed through Kill and CGEntity_DeleteDeadEntities, not with delete.
    tTWSessionEntity* entity = nullptr;
    tTWSessionComponent* session = nullptr;
};

TEST_F(LobbyPictureGL, EachSeatWithAPlayerShowsItsGolferInItsPicture)
{
    tTWCharacter* first = tTWSettingsEntity::GetPlayerCharacter(0);
    tTWCharacter* second = tTWSettingsEntity::GetPlayerCharacter(1);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    tTWControllerSlot record;
    ASSERT_TRUE(session->JoinSlot(0, nullptr, &record, true));
    tLobby::OnGainFocus(nullptr);
    // Both golfers get a model and are ready, so a blank second picture comes from the empty seat
    // and not from a golfer still loading.
    for (tTWCharacter* golfer : {first, second}) {
        ASSERT_TRUE(golfer->SelectPresetById(1));
        golfer->UpdateModel(false);
        ASSERT_TRUE(golfer->IsReady());
    }
    auto* picture = static_cast<tPCBitmap*>(tPXBitmap::Find("//gui/frontend/online_character_img_0"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->GetTextureWidth(), 128);
    EXPECT_EQ(picture->GetTextureHeight(), 222);
    EXPECT_EQ(picture->Header().filterMode, 1) << "bilinear";

    tLobby::OnDrawFrame();
    // 1000 of the 28416 pixels is about 3.5 percent: enough to rule out stray pixels without
    // fixing the golfer's pose.
    EXPECT_GT(DrawnPixels(0), 1000) << "the seat's golfer stands in its picture";
    EXPECT_EQ(DrawnPixels(1), 0) << "an empty seat draws nothing";
}

}  // namespace
