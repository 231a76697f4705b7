// Skeleton assets written by asttool's writer: fields, lookups, parent walks,
// bind matrices and their inverses, copies, and every refused entry.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "PXAssetGroup.h"
#include "PXLib/PXAsset/AssetFileFixture.h"
#include "PXAssetDebugList.h"
#include "PXSkeleton.h"
#include "pmatrix.h"
#include "tools/asttool/AstSkeleton.h"

namespace {

using Bone = ast::SkeletonData::Bone;

Bone MakeBone(const std::string& name, int32_t parent, float length, float x, float y, float z)
{
    Bone b;
    b.name = name;
    b.parent = parent;
    b.length = length;
    b.matrix[12] = x, b.matrix[13] = y, b.matrix[14] = z;
    return b;
}

// A pelvis, a spine turned 90 degrees about z, and two arms on it.
ast::SkeletonData Golfer()
{
    ast::SkeletonData s;
    s.bones.push_back(MakeBone("Pelvis", -1, 20, 0, 0, 100));
    Bone spine = MakeBone("Spine", 0, 40, 0, 0, 120);
    const float turned[16] = {0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 120, 1};
    std::copy(turned, turned + 16, spine.matrix);
    s.bones.push_back(spine);
    s.bones.push_back(MakeBone("L_Arm", 1, 30, -25, 0, 150));
    s.bones.push_back(MakeBone("R_Arm", 1, 30, 25, 0, 150));
    s.bones.push_back(MakeBone("R_Hand", 3, 8, 55, 0, 150));
    return s;
}

class SkeletonAsset : public asset_test::tAssetFileFixture {
protected:
    SkeletonAsset() : tAssetFileFixture("//skeletons") {}
    void Startup() override { PXSkeleton_Startup(); }
    using tAssetFileFixture::Load;
    bool Load(const ast::SkeletonData& s, const std::string& name = "golfer", bool big = false)
    {
        return Load([&](ast::FileBuilder& f) { s.WriteEntry(f, name); }, big, "s.ast");
    }
    // The skeleton of that name in this test's group (the lookup's reference
    // is given back at once: the block holds the asset).
    tPXSkeleton* Get(const std::string& name)
    {
        tPXSkeleton* s = tPXSkeleton::Find((group + "/" + name).c_str());
        if (s)
            s->DropRef();
        return s;
    }
};

void ExpectMatrix(const msmatrix& got, const float* want, const char* what)
{
    for (int i = 0; i < 16; ++i)
        EXPECT_NEAR(got.m[i / 4][i % 4], want[i], 1e-5f) << what << " element " << i;
}

TEST_F(SkeletonAsset, LoadsEveryBoneInEitherByteOrder)
{
    const ast::SkeletonData want = Golfer();
    for (bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const std::string name = big ? "big" : "little";
        ASSERT_TRUE(Load(want, name, big));
        tPXSkeleton* s = Get(name);
        ASSERT_NE(s, nullptr);
        EXPECT_TRUE(s->IsReady());
        ASSERT_EQ(s->GetBoneCount(), 5);
        for (int32_t i = 0; i < 5; ++i) {
            const Bone& b = want.bones[size_t(i)];
            EXPECT_STREQ(s->GetBoneName(i), b.name.c_str());
            EXPECT_EQ(s->GetParent(i), b.parent);
            EXPECT_FLOAT_EQ(s->GetBoneLength(i), b.length);
            ExpectMatrix(s->GetBindMatrix(i), b.matrix, "bind");
            msmatrix product;
            PXMatrix_Multiply(&product, &s->GetBindMatrix(i), &s->GetInverseBindMatrix(i));
            ExpectMatrix(product, &PXMatrix_GetIdentity()->m[0][0], "bind x inverse");
        }
        // The spine's inverse takes its position back to the origin and turns back.
        const float inverseSpine[16] = {0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0, 0, 0, -120, 1};
        ExpectMatrix(s->GetInverseBindMatrix(1), inverseSpine, "inverse spine");
        EXPECT_FLOAT_EQ(s->GetExtent(), 80.0f);  // x from -25 to 55
    }
}

TEST_F(SkeletonAsset, NamesArePaddedIntoThePoolAndFoundWithoutRegardToCase)
{
    ast::SkeletonData s;
    s.bones.push_back(MakeBone("Root", -1, 1, 0, 0, 0));
    s.bones.push_back(MakeBone("Chest", 0, 1, 0, 0, 0));
    ASSERT_TRUE(Load(s));
    tPXSkeleton* k = Get("golfer");
    ASSERT_NE(k, nullptr);
    ASSERT_EQ(k->GetNamePoolSize(), 16u);  // 8 bytes for each name
    EXPECT_EQ(k->GetBoneName(0), k->GetNamePool());
    EXPECT_EQ(k->GetBoneName(1), k->GetNamePool() + 8);
    const struct {
        const char* name;
        int32_t bone;
    } kCases[] = {{"Root", 0}, {"chest", 1}, {"CHEST", 1}, {"Ches", -1}, {"", -1}, {nullptr, -1}};
    for (const auto& c : kCases)
        EXPECT_EQ(k->FindBone(c.name), c.bone) << (c.name ? c.name : "(null)");

    EXPECT_EQ(tPXSkeleton::Find((group + "/missing").c_str()), nullptr);
}

TEST_F(SkeletonAsset, ParentWalkReachesTheRootAndOneBoneAtTheOriginHasNoExtent)
{
    ASSERT_TRUE(Load(Golfer()));
    tPXSkeleton* s = Get("golfer");
    ASSERT_NE(s, nullptr);
    std::vector<std::string> chain;
    for (int32_t i = s->FindBone("r_hand"); i >= 0; i = s->GetParent(i))
        chain.push_back(s->GetBoneName(i));
    EXPECT_EQ(chain, (std::vector<std::string>{"R_Hand", "R_Arm", "Spine", "Pelvis"}));

    ast::SkeletonData one;
    one.bones.push_back(MakeBone("Only", -1, 5, 0, 0, 0));
    ASSERT_TRUE(Load(one, "one"));
    ASSERT_NE(Get("one"), nullptr);
    EXPECT_EQ(Get("one")->GetExtent(), 0.0f);
}

// A copy shares the names and owns the rest; unloading either, or reloading
// the source, leaves the other whole.
TEST_F(SkeletonAsset, CopySharesNamesAndOwnsItsMatrices)
{
    ASSERT_TRUE(Load(Golfer()));
    tPXSkeleton* source = Get("golfer");
    ASSERT_NE(source, nullptr);
    PXAssetPool_EnterGroup(group.c_str());
    auto* copy = static_cast<tPXSkeleton*>(PXAssetPool_CloneAsset("copy", kPXSkeleton_Code, source, 0));
    ASSERT_NE(copy, nullptr);
    EXPECT_TRUE(copy->IsCopy());
    EXPECT_TRUE(copy->IsReady());
    ASSERT_EQ(copy->GetBoneCount(), 5);
    EXPECT_EQ(copy->GetBoneName(2), source->GetBoneName(2));
    EXPECT_NE(&copy->GetBindMatrix(0), &source->GetBindMatrix(0));
    EXPECT_EQ(copy->GetParent(4), 3);
    EXPECT_LT(copy->GetObjectSize(), source->GetObjectSize());

    // The source is read again while the copy lives: the copy keeps its names.
    ast::SkeletonData other;
    other.bones.push_back(MakeBone("Other", -1, 1, 0, 0, 0));
    ASSERT_TRUE(Load(other));
    EXPECT_STREQ(source->GetBoneName(0), "Other");
    EXPECT_STREQ(copy->GetBoneName(4), "R_Hand");
    EXPECT_EQ(copy->FindBone("spine"), 1);

    copy->FreeData();
    EXPECT_EQ(copy->GetBoneCount(), 0);
    EXPECT_STREQ(source->GetBoneName(0), "Other");
    copy->Release();
}

// Every refused entry: the skeleton stays empty and not ready, and the good
// entry after it in the same file still loads.
TEST_F(SkeletonAsset, RefusesBadEntriesAndReadsOn)
{
    auto withBones = [](std::function<void(ast::SkeletonData&)> change) {
        return [change](ast::Out& out) {
            ast::SkeletonData s = Golfer();
            change(s);
            s.Write(out);
        };
    };
    const struct {
        const char* what;
        uint32_t version;
        std::function<void(ast::Out&)> write;
    } kCases[] = {
        {"version 2", 2, withBones([](ast::SkeletonData&) {})},
        {"256 bones", 1,
         withBones([](ast::SkeletonData& s) {
             s.bones.resize(256, MakeBone("b", 0, 1, 0, 0, 0));
             for (size_t i = 0; i < s.bones.size(); ++i)
                 s.bones[i].name = "b" + std::to_string(i);
             s.bones[0].parent = -1;
         })},
        {"count past the data", 1, withBones([](ast::SkeletonData& s) { s.countOverride = 6; })},
        {"huge count", 1, withBones([](ast::SkeletonData& s) { s.countOverride = 0xFFFFFFFFu; })},
        {"pool past the data", 1, withBones([](ast::SkeletonData& s) { s.poolSizeOverride = 0x7FFFFFF0u; })},
        {"pool larger than the names", 1,
         withBones([](ast::SkeletonData& s) { s.poolSizeOverride = s.PoolSize() + 4; })},
        {"pool with a word after the names", 1,
         [](ast::Out& out) {
             ast::SkeletonData s = Golfer();
             const size_t start = out.Pos();
             s.Write(out);
             const size_t namesEnd = start + 8 + s.PoolSize();
             out.Bytes().insert(out.Bytes().begin() + std::ptrdiff_t(namesEnd), 4, uint8_t(0));
             out.Patch32(start + 4, s.PoolSize() + 4);
         }},
        {"names past the pool", 1, withBones([](ast::SkeletonData& s) { s.poolSizeOverride = s.PoolSize() - 8; })},
        {"parent after its bone", 1, withBones([](ast::SkeletonData& s) { s.bones[1].parent = 3; })},
        {"bone its own parent", 1, withBones([](ast::SkeletonData& s) { s.bones[2].parent = 2; })},
        {"parent past the bones", 1, withBones([](ast::SkeletonData& s) { s.bones[0].parent = 9; })},
        {"parent -2", 1, withBones([](ast::SkeletonData& s) { s.bones[3].parent = -2; })},
        {"name not terminated", 1,
         [](ast::Out& out) {
             out.U32(1);
             out.U32(4);
             out.Raw("Hand", 4);
             out.U32(0xFFFFFFFFu);
             for (int i = 0; i < 17; ++i)
                 out.F32(1);
         }},
        {"data cut before the lengths", 1,
         [](ast::Out& out) {
             ast::SkeletonData s = Golfer();
             const size_t start = out.Pos();
             s.Write(out);
             out.Bytes().resize(start + (out.Pos() - start) - 4);
         }},
    };
    int serial = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        const std::string bad = "bad" + std::to_string(serial), good = "good" + std::to_string(serial);
        ++serial;
        ASSERT_TRUE(Load(
            [&](ast::FileBuilder& f) {
                f.BeginEntry(kPXSkeleton_Code, bad, c.version);
                c.write(f.Data());
                f.EndEntry();
                Golfer().WriteEntry(f, good);
            },
            false, bad + ".ast"));
        tPXSkeleton* refused = Get(bad);
        ASSERT_NE(refused, nullptr);
        EXPECT_FALSE(refused->IsReady());
        EXPECT_EQ(refused->GetBoneCount(), 0);
        EXPECT_EQ(refused->GetNamePool(), nullptr);
        EXPECT_EQ(refused->GetExtent(), 0.0f);
        tPXSkeleton* loaded = Get(good);
        ASSERT_NE(loaded, nullptr);
        EXPECT_TRUE(loaded->IsReady());
        EXPECT_EQ(loaded->GetBoneCount(), 5);
    }
}

TEST_F(SkeletonAsset, KeepsTheFirst255CharactersOfALongName)
{
    ast::SkeletonData s;
    s.bones.push_back(MakeBone(std::string(300, 'x'), -1, 1, 0, 0, 0));
    s.bones.push_back(MakeBone("Tip", 0, 1, 0, 0, 0));
    ASSERT_TRUE(Load(s));
    tPXSkeleton* k = Get("golfer");
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(std::string(k->GetBoneName(0)), std::string(255, 'x'));
    EXPECT_STREQ(k->GetBoneName(1), "Tip");
    EXPECT_FLOAT_EQ(k->GetBoneLength(1), 1.0f);
}

}  // namespace

// ---- Bone drawing and the viewer ----

namespace {

// Looking along +y: screen x = 320 + world x, screen y = 400 - world z; bones
// with y below -500 lie behind the camera.
tPXSkeletonProjection FrontView()
{
    tPXSkeletonProjection p;
    p.project = [](const pvector& w, pvector* s, float* invDepth) {
        s->Set(320.0f + w.x, 400.0f - w.z, 0.0f);
        *invDepth = w.y < -500.0f ? 0.5f : -0.25f;
    };
    p.measure = [](const char* text) { return 7.0f * float(std::strlen(text)); };
    p.lineHeight = 14.0f;
    return p;
}

size_t CountColour(const tPXSkeletonDrawing& d, uint32_t colour)
{
    return size_t(std::count_if(d.lines.begin(), d.lines.end(), [&](const auto& l) { return l.colour == colour; }));
}

} // namespace

TEST_F(SkeletonAsset, BoneDrawingFollowsTheModeAndLabels)
{
    ast::SkeletonData s = Golfer();
    s.bones.push_back(MakeBone("Behind", 0, 5, 0, -900, 100));   // behind the camera
    s.bones.push_back(MakeBone("FarOff", 0, 5, 2000, 0, 100));   // beyond a screen width
    s.bones.push_back(MakeBone("Twin", 0, 5, 0.5f, 0, 100.5f));  // on the pelvis: its label must move
    ASSERT_TRUE(Load(s));
    tPXSkeleton* k = Get("golfer");
    ASSERT_NE(k, nullptr);
    struct Case {
        tPXSkeletonDrawMode mode;
        size_t axes, links;  // 6 bones in view, 5 of them with parents
    };
    const Case cases[] = {{tPXSkeletonDrawMode::kParentLinks, 0, 5},
                          {tPXSkeletonDrawMode::kMatrices, 6, 0},
                          {tPXSkeletonDrawMode::kLinksAndMatrices, 6, 5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.mode));
        tPXSkeletonDrawing d;
        k->BuildBoneDrawing(c.mode, false, FrontView(), &d);
        EXPECT_EQ(CountColour(d, 0xFFFFFFFFu), 12u);  // a cross per bone in view
        EXPECT_EQ(CountColour(d, 0xFF8080FFu), c.axes);
        EXPECT_EQ(CountColour(d, 0xFFFF8080u), c.links);
        EXPECT_TRUE(d.labels.empty());
    }
    // The root's cross is 10 pixels each way at its position, and it has no parent link.
    tPXSkeletonDrawing d;
    k->BuildBoneDrawing(tPXSkeletonDrawMode::kLinksAndMatrices, true, FrontView(), &d);
    EXPECT_FLOAT_EQ(d.lines[0].x0, 315.0f);
    EXPECT_FLOAT_EQ(d.lines[0].x1, 325.0f);
    EXPECT_FLOAT_EQ(d.lines[0].y0, 300.0f);
    EXPECT_EQ(d.lines[2].colour, 0xFF8080FFu);  // the axis, then the next bone's cross
    EXPECT_FLOAT_EQ(d.lines[2].x1, 340.0f);     // length 20 along x
    EXPECT_EQ(d.lines[3].colour, 0xFFFFFFFFu);
    // Spine's axis turns with its matrix: x maps to +y, which the view does not show.
    ASSERT_EQ(d.labels.size(), 6u);
    EXPECT_EQ(d.labels[0].text, "Pelvis (0)");
    EXPECT_EQ(d.labels[4].text, "R_Hand (4)");
    EXPECT_EQ(d.labels[5].text, "Twin (7)");
    for (size_t i = 0; i < d.labels.size(); ++i)
        for (size_t j = 0; j < i; ++j) {
            const auto &a = d.labels[i], &b = d.labels[j];
            const bool overlap = a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height + 3 && b.y < a.y + a.height + 3;
            EXPECT_FALSE(overlap) << a.text << " over " << b.text;
        }
}

TEST_F(SkeletonAsset, ViewerControlsActAsScripted)
{
    using V = tPXSkeletonViewer;
    tPXSkeletonPad none, quit, precise, labels, mode, reset, both;
    quit.buttons = V::kQuit;
    precise.buttons = V::kPrecise;
    labels.buttons = V::kLabels;
    mode.buttons = V::kMode;
    reset.buttons = V::kReset;
    both.buttons = V::kPrecise | V::kLabels;  // only the first in order acts

    V v(30.0f);
    EXPECT_FLOAT_EQ(v.distance, 100.0f);
    EXPECT_FLOAT_EQ(v.yaw, -1.5707963f);
    EXPECT_TRUE(v.labels);
    EXPECT_TRUE(v.Step(precise));
    EXPECT_FLOAT_EQ(v.scale, 0.05f);
    EXPECT_TRUE(v.Step(precise));  // held: no second toggle
    EXPECT_FLOAT_EQ(v.scale, 0.05f);
    EXPECT_TRUE(v.Step(none));
    EXPECT_TRUE(v.Step(both));
    EXPECT_FLOAT_EQ(v.scale, 1.0f);
    EXPECT_TRUE(v.labels);
    EXPECT_TRUE(v.Step(none));
    EXPECT_TRUE(v.Step(labels));
    EXPECT_FALSE(v.labels);
    const tPXSkeletonDrawMode order[] = {tPXSkeletonDrawMode::kParentLinks, tPXSkeletonDrawMode::kMatrices,
                                         tPXSkeletonDrawMode::kLinksAndMatrices};
    for (tPXSkeletonDrawMode want : order) {
        EXPECT_TRUE(v.Step(none));
        EXPECT_TRUE(v.Step(mode));
        EXPECT_EQ(v.mode, want);
    }
    EXPECT_TRUE(v.Step(quit));  // a button was down the frame before
    EXPECT_TRUE(v.Step(none));

    // The direction pad turns by 1/20 per frame; the pitch stops at its limit, the yaw wraps.
    tPXSkeletonPad turn;
    turn.up = 1.0f;
    turn.right = 1.0f;
    for (int i = 0; i < 40; ++i)
        v.Step(turn);
    EXPECT_FLOAT_EQ(v.pitch, 1.5079645f);
    EXPECT_NEAR(v.yaw, 2.0f - 1.5707963f, 1e-4f);
    turn = {};
    turn.left = 1.0f;
    for (int i = 0; i < 20; ++i)
        v.Step(turn);
    EXPECT_NEAR(v.yaw, 6.2831853f - 1.5707963f + 1.0f, 1e-4f);
    // Zooming in slows near the skeleton and never passes it.
    tPXSkeletonPad in;
    in.trigger2 = 1.0f;
    for (int i = 0; i < 200; ++i)
        v.Step(in);
    EXPECT_GT(v.distance, 0.0f);
    EXPECT_LT(v.distance, 10.0f);
    EXPECT_TRUE(v.Step(reset));
    EXPECT_FLOAT_EQ(v.distance, 100.0f);
    EXPECT_FLOAT_EQ(v.pitch, 0.0f);
    EXPECT_FLOAT_EQ(v.Target().x, 0.0f);
    EXPECT_TRUE(v.Step(none));
    EXPECT_FALSE(v.Step(quit));

    const std::vector<std::string> lines = v.Lines([](int32_t id) { return id == 56 ? "Back" : "B"; });
    ASSERT_EQ(lines.size(), 12u);
    EXPECT_EQ(lines[5], "Back:\tQuit");
    EXPECT_EQ(lines[9], "Display mode:\tLinks & Matrices");
    EXPECT_EQ(lines[10], "Precise:\tOff");
    EXPECT_EQ(lines[11], "Bone names:\tOff");
}

TEST_F(SkeletonAsset, ViewerRunsOnScriptedPadsAndRestoresItsSwitches)
{
    ASSERT_TRUE(Load(Golfer()));
    tPXSkeleton* k = Get("golfer");
    ASSERT_NE(k, nullptr);
    tPXAssetDebugList menu;
    k->DebugMenu(&menu);
    ASSERT_EQ(menu.Count(), 1);
    EXPECT_STREQ(tPXAssetDebugList::GetItemText(menu.First(), 0), "Display Skeleton");

    // No pad: the viewer returns at once.
    PXSkeleton_SetViewerInput({});
    PXSkeleton_RunViewer(k);

    std::vector<tPXSkeletonPad> script(4);
    script[1].buttons = tPXSkeletonViewer::kMode;
    script[3].buttons = tPXSkeletonViewer::kQuit;
    size_t frame = 0;
    std::vector<int32_t> modes;
    bool labelsInside = false;
    tPXSkeletonViewerInput input;
    input.read = [&] {
        labelsInside = PXSkeleton_GetLabels();
        return frame < script.size() ? script[frame++] : script.back();
    };
    input.setMode = [&](int32_t m) {
        modes.push_back(m);
        return int32_t(7);
    };
    PXSkeleton_SetViewerInput(input);
    PXSkeleton_SetDrawMode(tPXSkeletonDrawMode::kMatrices);
    PXSkeleton_RunViewer(k);
    PXSkeleton_SetViewerInput({});
    EXPECT_EQ(frame, 4u);
    EXPECT_TRUE(labelsInside);
    EXPECT_EQ(modes, (std::vector<int32_t>{1, 7}));
    EXPECT_FALSE(PXSkeleton_GetLabels());
    EXPECT_EQ(PXSkeleton_GetDrawMode(), tPXSkeletonDrawMode::kLinksAndMatrices);
}
