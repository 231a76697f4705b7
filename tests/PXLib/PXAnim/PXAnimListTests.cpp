// Animation lists written by the test builder: what loads, the event tracks
// they carry, every refused list, and a load on the loading thread.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "LoadingManager.h"
#include "PXAnimList.h"
#include "PXAssetGroup.h"
#include "PXLib/PXAnim/AnimListFixture.h"

namespace {

using namespace anim_test;

// Two skeletons (a chain of three and a root after it; five loose roots),
// three records, four animations; two animations share record 0.
ListFile TwoSkeletons()
{
    ListFile f;
    std::vector<Bone> first = Chain(3);
    first.push_back(Bone{"Camera01", -1, -1, {1, 1, 1}, {0, 0, 0}, false});
    first[1].mirror = 2;
    first[2].mirror = 1;
    first[0].translation = {1, 2, 3};
    first[0].scale = {2, 2, 2};
    f.skeletons.push_back(first);
    std::vector<Bone> loose(5);
    for (int i = 0; i < 5; ++i)
        loose[size_t(i)].name = "loose" + std::to_string(i);
    f.skeletons.push_back(loose);

    Record a;
    a.frames = 2;
    a.tracks = {KeyedTrack({{0, 0, 0}, {2, 0, 0}}, {{0, 0, 0, 1}, {0, 0, 0, 1}}), Rest(), Rest(), Rest()};
    a.roots = {{1, 2, 3, 0, 0, 0, 1, 0.5f}, {3, 2, 1, 0, 0, 0, 1, 1.5f}};
    EventTrack sync{"Sync", {{10, 0.5f, 2, 7, "top"}, {20, 1.5f, 3, 8, "Impact"}}, -2};
    EventTrack ball{"Ball", {{1, 0, 0, 0, "pick"}}, -2};
    EventTrack none{"None", {}, -1};
    a.eventTracks = {sync, ball, none};
    Record b;
    b.skeleton = 1;
    b.frames = 1;
    b.tracks = std::vector<Track>(5);
    Record c;
    c.skeleton = -1;  // no skeleton: kept, never sampled
    c.frames = 4;
    c.tracks = {Rest()};
    f.records = {a, b, c};
    f.anims = {{7, 0x40008, 5, -1, 0}, {8, 0x40001, -1, 2, 0}, {9, 0, -1, -1, 1}, {10, 0, -1, -1, 2}};
    return f;
}

class AnimList : public tAnimListFixture {};

TEST_F(AnimList, LoadsSkeletonsDataAndAnimations)
{
    tPXAnimList* list = LoadList(TwoSkeletons());
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->GetLoadError(), "");
    ASSERT_EQ(list->GetSkeletonCount(), 2);
    ASSERT_EQ(list->GetDataCount(), 3);
    ASSERT_EQ(list->GetAnimCount(), 4);
    EXPECT_EQ(list->GetMaxBones(), 5u) << "the largest skeleton, also when a smaller one follows";

    const tPXAnimSkel* s = list->GetSkeleton(0);
    ASSERT_EQ(s->boneCount, 4);
    EXPECT_EQ(s->flags, 0x0011);
    ASSERT_EQ(s->rootCount, 2);
    EXPECT_EQ(s->roots[0], 0);
    EXPECT_EQ(s->roots[1], 3);
    EXPECT_STREQ(s->bones[3].name, "Camera01");
    EXPECT_EQ(s->bones[1].mirror, 2);
    EXPECT_EQ(s->bones[0].bindTranslation[2], 3.0f);
    EXPECT_EQ(s->bones[0].bindScale[1], 2.0f);
    EXPECT_EQ(list->GetSkeleton(1)->rootCount, 5) << "loose bones are each a hierarchy";

    EXPECT_EQ(list->GetAnim(0)->data, list->GetAnim(1)->data) << "two animations share a record";
    EXPECT_EQ(list->GetAnim(0)->data->skeleton, s);
    EXPECT_EQ(list->GetAnim(3)->data->skeleton, nullptr);
    EXPECT_FALSE(list->GetAnim(3)->data->CanSample());
    EXPECT_EQ(list->GetAnim(1)->id, 8u);
    EXPECT_EQ(list->GetAnim(0)->cue1, 5.0f);
    EXPECT_EQ(list->GetAnim(1)->cue2, 2.0f);
    EXPECT_EQ(list->GetAnim(4), nullptr);
    EXPECT_EQ(list->GetAnim(-1), nullptr);
    EXPECT_EQ(list->GetData(3), nullptr);
    EXPECT_EQ(list->GetSkeleton(2), nullptr);

    const tPXAnimData* d = list->GetData(0);
    ASSERT_EQ(d->rootRecords.size(), 2u);
    EXPECT_EQ(d->rootRecords[1].velocity[0], 3.0f);
    EXPECT_EQ(d->rootRecords[1].angularSpeed, 1.5f);
    ASSERT_EQ(d->GetTrackCount(), 3);
    EXPECT_EQ(d->GetTrack(3), nullptr);
    EXPECT_EQ(d->GetTrack(-1), nullptr);
    const tPXAnimEventTrack* sync = d->FindTrack("SYNC");
    ASSERT_NE(sync, nullptr);
    ASSERT_EQ(sync->count, 2);
    // The file holds the duration before the value.
    EXPECT_EQ(sync->events[1].value, 1.5f);
    EXPECT_EQ(sync->events[1].duration, 3.0f);
    EXPECT_EQ(sync->events[1].data, 8u);
    EXPECT_EQ(sync->events[1].frame, 20.0f);
    EXPECT_EQ(sync->FindEvent("impact"), &sync->events[1]);
    EXPECT_EQ(d->FindTrack("ball"), d->GetTrack(1)) << "track names ignore case";
    EXPECT_EQ(d->GetTrack(2)->count, 0) << "a count of -1 reads no events";
    EXPECT_EQ(d->GetTrack(2)->FindEventInRange(-10, 10), -1);
    EXPECT_GT(list->GetObjectSize(), sizeof(tPXAnimList));
}

TEST_F(AnimList, OlderDataVersionsHaveNoRootRecordsOrEvents)
{
    ListFile f = TwoSkeletons();
    f.dataVersion = 1;
    tPXAnimList* list = LoadList(f);
    ASSERT_NE(list, nullptr);
    EXPECT_STREQ(list->GetLoadError(), "");
    ASSERT_EQ(list->GetAnimCount(), 4);
    EXPECT_TRUE(list->GetData(0)->rootRecords.empty());
    EXPECT_EQ(list->GetData(0)->GetTrackCount(), 0);
}

TEST_F(AnimList, RefusesBadListsWhole)
{
    const uint32_t SKEL = ast::Code("SKEL"), DATA = ast::Code("DATA"), LIST = ast::Code("LIST");
    struct tCase {
        const char* what;
        std::function<void(ListFile&)> spoil;
        const char* error;
    } cases[] = {
        {"unterminated bone name", [](ListFile& f) { f.skeletons[0][1].unterminated = true; }, "bone name"},
        {"parent after its bone", [](ListFile& f) { f.skeletons[0][1].parent = 2; }, "parent"},
        {"parent in another hierarchy", [](ListFile& f) { f.skeletons[1][3].parent = 1; }, "parent"},
        {"first bone with a parent", [](ListFile& f) { f.skeletons[1][0].parent = 0; }, "parent"},
        {"mirror past the bones", [](ListFile& f) { f.skeletons[0][2].mirror = 4; }, "mirror"},
        {"negative mirror", [](ListFile& f) { f.skeletons[0][2].mirror = -5; }, "mirror"},
        {"skeleton index", [](ListFile& f) { f.records[1].skeleton = 2; }, "skeleton index"},
        {"block past the chunk", [](ListFile& f) { f.records[0].blockSize = 100000; }, "track block runs past"},
        {"fewer headers than bones", [](ListFile& f) { f.records[1].tracks.resize(1); f.records[1].tracks[0].extraFlags = 0; },
         "track headers"},
        {"table outside", [](ListFile& f) { f.records[0].tracks[0].tableOffset = 5000; }, "offset table"},
        {"data base outside", [](ListFile& f) { f.records[0].tracks[0].dataOffset = 5000; }, "data base"},
        {"entry past the block", [](ListFile& f) { f.records[0].tracks[0].firstEntry = 30000; }, "offset entry"},
        {"entry before the block", [](ListFile& f) { f.records[0].tracks[0].firstEntry = -1000; }, "offset entry"},
        {"keys for fewer frames", [](ListFile& f) { f.records[0].frames = 40; f.records[0].roots.resize(40); },
         "keys run past"},
        {"remapped key past the keys",
         [](ListFile& f) {
             Track& t = f.records[0].tracks[0];
             t.subHeaders = true;
             t.channels[0].remap = {0, 9};
         },
         "remapped key"},
        {"remap table past the block",
         [](ListFile& f) {
             Track& t = f.records[0].tracks[1];
             t.subHeaders = true;
             Channel c;
             c.channel = 1;
             c.quats = {{0, 0, 0, 1}};
             c.remap = {0};
             t.channels = {c};
             f.records[0].frames = 300;
             f.records[0].roots.resize(300);
             f.records[0].tracks[0] = Rest();
         },
         "remap table"},
        {"morph weights past the block",
         [](ListFile& f) {
             Channel c;
             c.channel = 3;
             c.weightsPerFrame = 9;
             c.bytes = std::vector<uint8_t>(9, 1);  // one frame of two
             f.records[0].tracks[1].channels = {c};
         },
         "morph"},
        {"visibility past the block",
         [](ListFile& f) {
             Channel c;
             c.channel = 4;
             c.bytes = {};  // no frame of two
             f.records[0].tracks[2].channels = {c};
             f.records[0].tracks[2].subHeaders = true;
         },
         "keys run past"},
        {"root records short of the frames", [](ListFile& f) { f.records[0].roots.resize(1); }, "root records"},
        {"event count past the chunk", [](ListFile& f) { f.records[0].eventTracks[0].count = 1000; }, "event count"},
        {"unterminated event name", [](ListFile& f) { f.records[0].eventTracks[0].events[1].unterminated = true; },
         "event name"},
        {"data index", [](ListFile& f) { f.anims[2].data = 3; }, "data index"},
        {"data before skeletons", [=](ListFile& f) { f.order = {DATA, SKEL, LIST}; }, "follow the skeletons"},
        {"list before data", [=](ListFile& f) { f.order = {SKEL, LIST, DATA}; }, "follow the data"},
        {"skeletons twice", [=](ListFile& f) { f.order = {SKEL, SKEL, DATA, LIST}; }, "first, once"},
        {"data version 0", [](ListFile& f) { f.dataVersion = 0; }, "version 0"},
    };
    int serial = 0;
    for (const tCase& c : cases) {
        SCOPED_TRACE(c.what);
        ListFile f = TwoSkeletons();
        c.spoil(f);
        tPXAnimList* list = LoadList(f, "bad" + std::to_string(serial++));
        ASSERT_NE(list, nullptr);
        EXPECT_NE(std::strstr(list->GetLoadError(), c.error), nullptr) << list->GetLoadError();
        EXPECT_EQ(list->GetAnimCount(), 0);
        EXPECT_EQ(list->GetDataCount(), 0);
        EXPECT_EQ(list->GetSkeletonCount(), 0);
    }
}

TEST_F(AnimList, RefusesAByteSwappedFile)
{
    tPXAnimList* list = LoadList(TwoSkeletons(), "swapped", true);
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->IsReady());
    EXPECT_NE(std::strstr(list->GetLoadError(), "byte swapping"), nullptr);
    EXPECT_EQ(list->GetAnimCount(), 0);
}

TEST_F(AnimList, LoadsOnTheLoadingThreadIntoTheAnimationGroup)
{
    ast::FileBuilder fb;
    fb.BeginBlock();
    TwoSkeletons().WriteEntry(fb, "Anims");
    fb.EndBlock();
    data.Write("Anims.ast", fb.Bytes());

    tLoadingManager* manager = tLoadingManager::Create();
    manager->Start(true);
    tPXAssetGroup* target = PXAssetPool_CreateGroup("//Animation", false);
    PXAssetPool_EnterGroup(group.c_str());
    int32_t status = 0;
    tLMFile* file = manager->RequestFile(
        "Anims.ast", target, nullptr, [](int32_t s, tLMFile*, void* user) { *static_cast<int32_t*>(user) = s; },
        &status);
    ASSERT_NE(file, nullptr);
    for (int i = 0; i < 10000 && status == 0; ++i) {
        PXAsset_FlushReadyQueue();
        manager->Update();
        PXThread_Sleep(1);
    }
    EXPECT_EQ(status, 1);
    tPXAnimList* list = tPXAnimList::Find("//Animation/anims");
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(list->IsReady());
    EXPECT_EQ(list->GetAnimCount(), 4);
    list->DropRef();
    tLMFile::Release(file);
    tLoadingManager::Destroy();
    PXAssetPool_EnterGroup("//");
    PXAssetPool_DeleteGroup("//Animation");
}

}  // namespace
