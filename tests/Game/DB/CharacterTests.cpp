// The golfer characters on the headless GL device over the demo looks: a
// custom selection baked at once and through the loading thread, each part
// wearing its chosen variation; the hand materials exchanged for a left-
// handed golfer; an empty selection; presets loading in the background,
// kept when chosen again and released when unused; the switch to the
// round's groups; many quick selection changes releasing all they made;
// the idling preview read back from its 256 x 512 target; and a custom look
// standing where the preset of its body stands.

#include "Game/DB/TWAppearanceDB.h"
#include "Game/DB/TWCharacter.h"
#include "Game/FrontEnd/TWFrontEnd.h"

#include "PXLib/PXBitmap/BitmapTestSupport.h"
#include "PXLib/PXModel/ModelLightScene.h"

#include "LoadingManager.h"
#include "PCBitmap.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXBinSort.h"
#include "PXBitmap.h"
#include "PXModel.h"
#include "PXSysServices.h"
#include "PXThread.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <set>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

// Entries {category, option, variation} of a custom selection (preset 0).
tTWAppearance CharacterTest_Look(std::vector<tTWAppearance::tEntry> entries, bool left = false)
{
    // Entries beyond the seventh are ignored, and those not given keep the values of a new
    // tTWAppearance.
    tTWAppearance a;
    a.m_presetId = 0;
    for (size_t i = 0; i < entries.size() && i < 7; ++i)
        a.m_entries[i] = entries[i];
    a.m_leftHanded = left ? 1 : 0;
    return a;
}

// Every option 1 variation 1.
tTWAppearance CharacterTest_Plain()
{
    return CharacterTest_Look({{1, 1, 1}, {2, 1, 1}, {3, 1, 1}, {4, 1, 1}, {5, 1, 1}, {6, 1, 1}, {7, 1, 1}});
}

// Lists the pool's assets as "group/name". A multiset keeps duplicates, so a second asset of the
// same name left behind still shows as a difference.
std::multiset<std::string> CharacterTest_Assets()
{
    std::multiset<std::string> names;
    tPXAssetIterator it(PXAssetPool_GetRoot(), true);
    while (tPXAsset* a = it.Next())
        names.insert(std::string(a->GetGroup() ? a->GetGroup()->GetName() : "") + "/" + a->GetName());
    return names;
}

// Gives the material name of a mesh in LOD 0, or "" when the model, LOD, mesh or material is
// absent. Two absent materials therefore compare equal, and callers must first make sure that the
// meshes exist.
const char* CharacterTest_MeshMaterial(tPXModel* model, int32_t mesh)
{
    tPXModel::tLOD* lod = model ? model->GetLOD(0) : nullptr;
    if (!lod || mesh >= lod->meshCount || !lod->meshes[mesh] || !lod->meshes[mesh]->GetMaterial())
        return "";
    return lod->meshes[mesh]->GetMaterial()->GetName();
}

// Fixture with a drawing scene, the demo database and the characters a test makes. The loader runs
// only in tests that call StartLoader(); the others bake with UpdateModel(false) and leave manager
// null.
class CharacterGL : public bitmap_test::tHeadlessScreenTest<> {
protected:
    void SetUp() override
    {
        tHeadlessScreenTest::SetUp();
        // Without a host nothing further is set up, and TearDown() returns on the same condition.
        if (!host)
            return;
        ASSERT_TRUE(scene.StartDrawing("character"));
        tTWAppearanceDB::Get()->Clear();
        ASSERT_TRUE(tTWAppearanceDB::Get()->Load("data/appearance.xml"));
        // Taken after the database is loaded and before any character exists, so that later
        // differences come from the characters and their presets.
        assetsBefore = CharacterTest_Assets();
    }
    void TearDown() override
    {
        if (!host)
            return;
        // Characters go first, because they refer to preset records that Clear() removes. The
        // loader is ended after that, and the ready queue is flushed while the scene can still
        // draw.
        for (auto& c : characters)
            c.reset();
        tTWAppearanceDB::Get()->Clear();
        if (manager) {
            tLoadingManager::Destroy();
            manager = nullptr;
        }
        PXAsset_FlushReadyQueue();
        scene.StopDrawing();
        tHeadlessScreenTest::TearDown();
    }
    tTWCharacter* Make()
    {
        // The fixture owns the character; the returned pointer holds until its slot is reset.
        // Characters are numbered as they are made, and the tests rely on the first being 0 and
        // the second 1.
        characters.push_back(std::make_unique<tTWCharacter>());
        return characters.back().get();
    }
    void StartLoader()
    {
        manager = tLoadingManager::Create();
        manager->Start(true);
    }
    // Runs the main thread's side of the loader until done() or 60 s: a
    // sanitized build on a busy machine takes several seconds a preset.
    template <class F>
    bool PumpUntil(F done)
    {
        // Loading needs this thread too, so each turn updates the manager and flushes the ready
        // queue, then sleeps a millisecond to let the loading thread run. The condition is asked
        // once more at the end, so false means that the time ran out with the work undone.
        // StartLoader() must have been called before.
        const uint32_t start = PXSys_GetTime();
        while (!done() && PXSys_TimeDiff(start, PXSys_GetTime()) < 60000) {
            manager->Update();
            PXAsset_FlushReadyQueue();
            PXThread_Sleep(1);
        }
        return done();
    }

    // The front end's idle graph, which the preview plays.
    void LoadPreviewGraph()
    {
        // The current group is remembered and put back, so that the rest of the test goes on in
        // the group it started from.
        tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
        PXAssetPool_CreateGroup("//Animation/fe", true);
        ASSERT_TRUE(PXAssetPool_LoadFile("Anims/FrontEnd_Anims", nullptr, 0));
        PXAsset_FlushReadyQueue();
        PXAssetPool_SetCurrentGroup(previous);
    }
    // Player 0's 256 x 512 preview target.
    tPCBitmap* MakePreviewTarget()
    {
        // The caller owns the target: it takes it off the character with SetRenderTarget(nullptr)
        // and then releases it.
        tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
        PXAssetPool_CreateGroup("//gui/frontend", true);
        auto* target = static_cast<tPCBitmap*>(
            MSBitmap_Create("3D_character_img_0", 256, 512, PXBITMAP_RENDERBUFFER, 2, nullptr, 0, 0));
        PXAssetPool_SetCurrentGroup(previous);
        return target;
    }
    // One preview frame read back (empty when it cannot be read).
    static std::vector<uint32_t> PreviewFrame(tTWCharacter* c, tPCBitmap* target)
    {
        c->RenderPreview();
        std::vector<uint32_t> pixels;
        // 256 x 512 pixels of four bytes are 524288 bytes. The size is checked before the copy, so
        // a smaller buffer gives an empty frame instead of a read past its end.
        if (target->ReadBackRenderTarget() && target->DataSize() >= 256u * 512u * 4u) {
            const auto* p = static_cast<const uint32_t*>(target->Data());
            pixels.assign(p, p + 256 * 512);
        }
        // The read copy goes back, so that the next frame reads afresh.
        target->UploadRenderTargetData();
        return pixels;
    }

    tModelDrawScene scene;
    tLoadingManager* manager = nullptr;
    std::vector<std::unique_ptr<tTWCharacter>> characters;
    std::multiset<std::string> assetsBefore;
};

}  // namespace

TEST_F(CharacterGL, ACustomLookBakesAtOnceWearingEachChosenVariation)
{
    tTWCharacter* c = Make();
    ASSERT_EQ(c->GetIndex(), 0);
    c->CopyAppearance(
        CharacterTest_Look({{1, 1, 1}, {2, 2, 2}, {3, 1, 2}, {4, 2, 1}, {5, 1, 1}, {6, 1, 1}, {7, 1, 1}}));
    // Copying a look only marks the character dirty. There is no model until UpdateModel() runs.
    EXPECT_TRUE(c->IsDirty());
    EXPECT_EQ(c->GetModel(false), nullptr);
    // With false the parts are loaded and baked before the call returns; with true the loading
    // thread takes the request.
    c->UpdateModel(false);
    EXPECT_TRUE(c->IsReady());
    EXPECT_FALSE(c->IsDirty());
    EXPECT_FALSE(c->IsLoading());
    EXPECT_EQ(c->GetPartCount(), 7);
    tPXModel* model = c->GetModel(false);
    ASSERT_NE(model, nullptr);
    EXPECT_NE(std::strstr(model->GetName(), "golfer0"), nullptr) << model->GetName();
    // The names carry the choice: the model ends in the option, the texture in option and
    // variation. Entry {3, 1, 2} is part 2 and must wear look_glove_1 with tex_glove_1_2.
    struct tCase {
        int32_t part;
        const char* model;
        const char* texture;
    } cases[] = {
        {0, "look_top_1", "tex_top_1_1"},          {1, "look_head_2", "tex_head_2_2"},
        {2, "look_glove_1", "tex_glove_1_2"},      {3, "look_trousers_2", "tex_trousers_2_1"},
        {4, "look_shoes_1", "tex_shoes_1_1"},      {5, "look_sleeves_1", "tex_sleeves_1_1"},
        {6, "look_hand_1", "tex_hand_1_1"},
    };
    // The counts are asserted before index 0 is used, so a part that failed to load ends the test
    // here.
    for (const tCase& k : cases) {
        SCOPED_TRACE(k.part);
        ASSERT_EQ(c->GetPartModelCount(k.part), 1);
        EXPECT_STREQ(c->GetPartModel(k.part, 0)->GetName(), k.model);
        // The red top's file also holds its normal map, which is skipped.
        ASSERT_EQ(c->GetPartTextureCount(k.part), 1);
        EXPECT_STREQ(c->GetPartTexture(k.part, 0)->GetName(), k.texture);
    }
    // Another variation of one part: that part's texture changes.
    tTWAppearance again = c->GetAppearance();
    // The head goes from {2, 2, 2} to {2, 2, 1}: the option and so the model look_head_2 stay, and
    // only the texture becomes tex_head_2_1.
    again.m_entries[1].variation = 1;
    c->CopyAppearance(again);
    c->UpdateModel(false);
    ASSERT_NE(c->GetModel(false), nullptr);
    EXPECT_STREQ(c->GetPartModel(1, 0)->GetName(), "look_head_2");
    EXPECT_STREQ(c->GetPartTexture(1, 0)->GetName(), "tex_head_2_1");
}

TEST_F(CharacterGL, LeftHandedExchangesTheHandMaterials)
{
    tTWCharacter* right = Make();
    tTWCharacter* left = Make();
    right->CopyAppearance(CharacterTest_Plain());
    left->CopyAppearance(CharacterTest_Plain());
    // The handedness is set after the plain look is copied, since that look itself is
    // right-handed.
    left->SetLeftHanded(true);
    // The screen controller learns the handedness at once, before any bake, under the character's
    // index: 1 for the second character made.
    EXPECT_EQ(ScreenController_GetLeftHanded(1), 1);
    EXPECT_EQ(ScreenController_GetLeftHanded(0), 0);
    right->UpdateModel(false);
    left->UpdateModel(false);
    tPXModel* r = right->GetModel(false);
    tPXModel* l = left->GetModel(false);
    ASSERT_TRUE(r && l);
    ASSERT_EQ(r->GetLOD(0)->meshCount, l->GetLOD(0)->meshCount);
    // Meshes in part order: top, hair, head skin, glove, trousers, shoes,
    // sleeves, bare hand. The glove's and the bare hand's materials trade.
    const int32_t glove = 3, hand = 7;
    // Seven parts give eight meshes because the head brings two, hair and skin. So the glove, part
    // 2, is mesh 3 and the bare hand, part 6, is mesh 7.
    ASSERT_GT(r->GetLOD(0)->meshCount, hand);
    EXPECT_STREQ(CharacterTest_MeshMaterial(l, glove), CharacterTest_MeshMaterial(r, hand));
    EXPECT_STREQ(CharacterTest_MeshMaterial(l, hand), CharacterTest_MeshMaterial(r, glove));
    // Guards the two checks above: if both hands had the same material, they would pass without
    // any exchange.
    EXPECT_STRNE(CharacterTest_MeshMaterial(r, glove), CharacterTest_MeshMaterial(r, hand));
    // Right-handed again: the next bake gives the hands back.
    left->SetLeftHanded(false);
    EXPECT_EQ(ScreenController_GetLeftHanded(1), 0);
    EXPECT_TRUE(left->IsDirty());
    left->UpdateModel(false);
    l = left->GetModel(false);
    ASSERT_NE(l, nullptr);
    // Checked by name and not against the other golfer, so that a swap left over from the earlier
    // bake would show.
    EXPECT_NE(std::strstr(CharacterTest_MeshMaterial(l, glove), "hands_glove"), nullptr);
    EXPECT_NE(std::strstr(CharacterTest_MeshMaterial(l, hand), "base_hand"), nullptr);
}

TEST_F(CharacterGL, NoCategoriesBakeAnEmptyModel)
{
    tTWCharacter* c = Make();
    // Category 0 in an entry means no part.
    c->CopyAppearance(CharacterTest_Look({{0, 1, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 1}, {0, 1, 1}}));
    c->UpdateModel(false);
    EXPECT_EQ(c->GetPartCount(), 0);
    // An empty look counts as ready although its model is null, so IsReady() alone does not
    // promise a model.
    EXPECT_TRUE(c->IsReady());
    EXPECT_EQ(c->GetModel(false), nullptr);
    for (int32_t i = 0; i < tTWCharacter::kParts; ++i)
        EXPECT_EQ(c->GetPartModelCount(i), 0);
}

TEST_F(CharacterGL, TheLoadingThreadLoadsThePartsAndTheMainThreadBakes)
{
    StartLoader();
    tTWCharacter* c = Make();
    c->CopyAppearance(CharacterTest_Plain());
    c->UpdateModel(true);
    // The whole look goes out as one request, not one for each of its seven parts.
    EXPECT_EQ(c->GetRequestCount(), 1);
    EXPECT_TRUE(c->IsLoading());
    EXPECT_FALSE(c->IsReady());
    // The bake happens on the main thread, so the character becomes ready only while this loop
    // keeps running.
    ASSERT_TRUE(PumpUntil([&] { return c->IsReady(); }));
    EXPECT_NE(c->GetModel(false), nullptr);
    EXPECT_EQ(c->GetPartModelCount(6), 1);
    EXPECT_FALSE(c->IsLoading());
}

TEST_F(CharacterGL, APresetLoadsInTheBackgroundAndStaysWhileChosen)
{
    StartLoader();
    tTWCharacter* c = Make();
    tTWPresetCharacter* opponent = tTWAppearanceDB::Get()->FindPreset(14);
    ASSERT_NE(opponent, nullptr);
    ASSERT_TRUE(c->SelectPresetById(14));
    EXPECT_EQ(c->GetPresetCharacter(), opponent);
    EXPECT_STREQ(c->GetDisplayName(), "preset_opponent");
    c->UpdateModel(true);
    // The preset record holds the loading state, and the character that chose it reports the same.
    EXPECT_TRUE(opponent->IsLoading());
    EXPECT_TRUE(c->IsLoading());
    EXPECT_EQ(c->GetModel(false), nullptr);
    ASSERT_TRUE(PumpUntil([&] { return opponent->IsLoaded(); }));
    EXPECT_FALSE(opponent->IsLoading());
    EXPECT_TRUE(c->IsReady());
    tPXModel* model = c->GetModel(false);
    ASSERT_NE(model, nullptr);
    EXPECT_STREQ(model->GetName(), "preset_14");
    EXPECT_NE(tPXModel::Find("//Skins/default/preset_14"), nullptr);
    // Chosen again: the same model, nothing reloaded.
    ASSERT_TRUE(c->SelectPresetById(14));
    c->UpdateModel(true);
    // The same pointer shows that the model was kept and not loaded a second time.
    EXPECT_EQ(c->GetModel(false), model);
    // A preset no character uses any more is released.
    tTWCharacter* other = Make();
    tTWPresetCharacter* first = tTWAppearanceDB::Get()->FindPreset(1);
    ASSERT_TRUE(other->SelectPresetById(1));
    // The direct path also works while the loader is running, and the preset is loaded on return.
    other->UpdateModel(false);
    ASSERT_TRUE(first->IsLoaded());
    // The first call must keep preset 1, which a character still wears. After that character takes
    // a custom look the second call frees it, while preset 14 stays because the first character
    // still has it chosen.
    tTWAppearanceDB::Get()->ReleaseUnusedPresets();
    EXPECT_TRUE(first->IsLoaded());
    other->CopyAppearance(CharacterTest_Plain());
    tTWAppearanceDB::Get()->ReleaseUnusedPresets();
    EXPECT_FALSE(first->IsLoaded());
    EXPECT_TRUE(opponent->IsLoaded());
    // A preset still loading stops when another look is chosen.
    ASSERT_TRUE(c->SelectPresetById(2));
    tTWPresetCharacter* second = tTWAppearanceDB::Get()->FindPreset(2);
    c->UpdateModel(true);
    EXPECT_TRUE(second->IsLoading());
    // Choosing another look stops the load at once: the two checks below pass without pumping the
    // loader.
    c->CopyAppearance(CharacterTest_Plain());
    EXPECT_FALSE(second->IsLoading());
    EXPECT_FALSE(second->IsLoaded());
}

TEST_F(CharacterGL, TheRoundRenamesTheGroupsAndReloadsEveryPart)
{
    tTWCharacter* custom = Make();
    tTWCharacter* preset = Make();
    custom->CopyAppearance(CharacterTest_Plain());
    custom->UpdateModel(false);
    ASSERT_TRUE(preset->SelectPresetById(1));
    preset->UpdateModel(false);
    tTWPresetCharacter* p = preset->GetPresetCharacter();
    ASSERT_TRUE(p->IsLoaded());
    tPXModel* top = custom->GetPartModel(0, 0);
    ASSERT_NE(top, nullptr);
    EXPECT_STREQ(custom->GetGroupPath(), "//Golfer0");
    EXPECT_STREQ(custom->GetPartsGroupPath(), "//GolferTemp0");

    // Asking for the round's model is more than a read. While the character still holds front-end
    // parts, the call switches its groups to the IG_ names, drops the baked model, marks it dirty
    // and returns null. UpdateModel() has to follow before the round can draw it.
    EXPECT_EQ(custom->GetModel(true), nullptr);
    EXPECT_TRUE(custom->IsDirty());
    EXPECT_FALSE(custom->IsReady());
    EXPECT_STREQ(custom->GetGroupPath(), "//IG_Golfer0");
    EXPECT_STREQ(custom->GetPartsGroupPath(), "//IG_GolferTemp0");
    EXPECT_EQ(preset->GetModel(true), nullptr);
    // The preset's front-end model is let go in the same way, and the next update loads it into
    // the in-game group.
    EXPECT_FALSE(p->IsLoaded());
    custom->UpdateModel(false);
    preset->UpdateModel(false);
    ASSERT_NE(custom->GetModel(true), nullptr);
    // Finding the assets under the IG_ paths shows that they were loaded anew into the round's
    // groups.
    EXPECT_NE(PXAssetPool_FindGroup("//IG_GolferTemp0"), nullptr);
    EXPECT_NE(tPXModel::Find("//IG_GolferTemp0/look_top_1"), nullptr);
    ASSERT_NE(preset->GetModel(true), nullptr);
    EXPECT_NE(tPXModel::Find("//IG_Skins/default/preset_1"), nullptr);
}

TEST_F(CharacterGL, QuickChangesOnFourCharactersReleaseAllTheyMade)
{
    StartLoader();
    for (int i = 0; i < 4; ++i)
        Make();
    // Each row is two options, a variation and the hand. The numbers are shared between parts: the
    // second, for example, is both the variation of the top and the option of the head.
    const int32_t looks[][4] = {{1, 1, 2, 0}, {2, 2, 1, 1}, {1, 2, 2, 0}, {2, 1, 1, 1}};
    // Both the character and the row follow n % 4, so a character gets its own row each time,
    // broken up by presets at n = 3, 10, 17 and so on up to 45. The last change of each character,
    // n = 46 to 49, is a custom look.
    for (int n = 0; n < 50; ++n) {
        tTWCharacter* c = characters[size_t(n % 4)].get();
        const int32_t* look = looks[n % 4];
        if (n % 7 == 3) {
            c->SelectPresetById(n % 2 ? 14 : 2);
        } else {
            c->CopyAppearance(CharacterTest_Look({{1, look[0], look[1]},
                                                  {2, look[1], look[2]},
                                                  {3, 1, look[2]},
                                                  {4, look[0], 1},
                                                  {5, 1, 1},
                                                  {6, 1, 1},
                                                  {7, 1, 1}},
                                                 look[3] != 0));
        }
        c->UpdateModel(true);
        // None, one or two turns of the loader between changes, so that a new look meets the
        // earlier request at different stages.
        for (int k = 0; k < n % 3; ++k) {
            manager->Update();
            PXAsset_FlushReadyQueue();
        }
    }
    // The manager must be idle too: characters that have stopped loading do not show that dropped
    // requests have left the loader.
    ASSERT_TRUE(PumpUntil([&] {
        for (auto& c : characters)
            if (c->IsLoading())
                return false;
        return !manager->IsBusy();
    }));
    for (auto& c : characters)
        EXPECT_TRUE(c->IsReady());
    // The characters go before the presets, and the queue is flushed last, so that the list taken
    // afterwards holds only what was really left behind.
    for (auto& c : characters)
        c.reset();
    characters.clear();
    tTWAppearanceDB::Get()->ReleaseAllPresets();
    PXAsset_FlushReadyQueue();
    const std::multiset<std::string> after = CharacterTest_Assets();
    std::vector<std::string> left;
    // Both multisets are sorted, as set_difference requires. It reports only assets that were
    // added; one that vanished would not fail the test.
    std::set_difference(after.begin(), after.end(), assetsBefore.begin(), assetsBefore.end(),
                        std::back_inserter(left));
    EXPECT_TRUE(left.empty()) << left.size() << " left, the first " << (left.empty() ? "" : left[0]);
}

TEST_F(CharacterGL, ThePreviewShowsTheIdlingGolferInTheMiddleOfItsTarget)
{
    LoadPreviewGraph();
    tPCBitmap* target = MakePreviewTarget();
    ASSERT_NE(target, nullptr);
    tTWCharacter* c = Make();
    ASSERT_TRUE(c->SelectPresetById(1));
    c->SetRenderTarget(target);
    // Nothing is drawn while the model is not ready.
    c->RenderPreview();
    c->UpdateModel(false);
    auto frame = [&] {
        c->RenderPreview();
        std::vector<uint32_t> pixels;
        if (target->ReadBackRenderTarget() && target->DataSize() >= 256u * 512u * 4u) {
            const auto* p = static_cast<const uint32_t*>(target->Data());
            pixels.assign(p, p + 256 * 512);
        }
        return pixels;
    };
    const std::vector<uint32_t> first = frame();
    ASSERT_EQ(first.size(), 256u * 512u);
    // figure counts drawn pixels in the middle third, columns 85 to 169, and outside those in a
    // border four pixels wide. A golfer who is off centre or too large fails one of the two
    // checks.
    int figure = 0, outside = 0;
    for (int y = 0; y < 512; ++y)
        for (int x = 0; x < 256; ++x) {
            // The top byte is masked off, so a pixel counts as drawn only if one of its other
            // three bytes is not zero.
            const bool drawn = (first[size_t(y * 256 + x)] & 0x00FFFFFFu) != 0;
            if (!drawn)
                continue;
            if (x >= 256 / 3 && x < 2 * 256 / 3)
                ++figure;
            if (x < 4 || x >= 252 || y < 4 || y >= 508)
                ++outside;
        }
    EXPECT_GT(figure, 2000);
    EXPECT_EQ(outside, 0);
    std::vector<uint32_t> later;
    // Only the last of twenty more frames is compared, which gives the idle animation time to move
    // the golfer.
    for (int i = 0; i < 20; ++i)
        later = frame();
    EXPECT_NE(later, first) << "the idle animation moves the golfer";
    // The character lets go of the target before it is released, so that it does not keep a
    // pointer to a bitmap that is gone.
    c->SetRenderTarget(nullptr);
    target->Release();
}

// A custom look cut from the same body as preset 1 stands where the preset
// stands: the baked parts keep their places on the skeleton.
TEST_F(CharacterGL, ACustomLookCoversTheRowsOfThePresetOfItsBody)
{
    LoadPreviewGraph();
    tPCBitmap* target = MakePreviewTarget();
    ASSERT_NE(target, nullptr);
    tTWCharacter* c = Make();
    c->SetRenderTarget(target);
    // The first and last rows holding a drawn pixel.
    auto rows = [&] {
        const std::vector<uint32_t> pixels = PreviewFrame(c, target);
        // The span stays {-1, -1} when the frame is blank or could not be read; the size test in
        // the loop keeps an empty frame from being indexed.
        std::pair<int, int> span{-1, -1};
        for (int y = 0; y < 512 && pixels.size() == 256u * 512u; ++y)
            for (int x = 0; x < 256; ++x)
                if (pixels[size_t(y * 256 + x)] & 0x00FFFFFFu) {
                    // The first row is set once, while the last moves down with each row that
                    // holds a pixel. One pixel settles a row, hence the break.
                    span.first = span.first < 0 ? y : span.first;
                    span.second = y;
                    break;
                }
        return span;
    };
    ASSERT_TRUE(c->SelectPresetById(1));
    c->UpdateModel(false);
    const std::pair<int, int> preset = rows();
    // Without this, two blank frames would agree at -1 and the comparison below would pass with
    // nothing drawn.
    ASSERT_GE(preset.first, 0);
    ASSERT_GT(preset.second - preset.first, 100) << "the preset golfer is drawn";
    c->CopyAppearance(CharacterTest_Plain());
    c->UpdateModel(false);
    ASSERT_NE(c->GetModel(false), nullptr);
    const std::pair<int, int> custom = rows();
    // The plain look's hair cap stands a little over the bare head.
    EXPECT_NEAR(custom.first, preset.first, 8) << "top row";
    // The feet are held to 3 rows, closer than the 8 allowed at the top, where the hair adds
    // height.
    EXPECT_NEAR(custom.second, preset.second, 3) << "bottom row";
    c->SetRenderTarget(nullptr);
    target->Release();
}
