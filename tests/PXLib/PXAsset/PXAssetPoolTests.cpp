// The asset tree: names, paths, groups, reference counts, clones and the
// deferred release.

#include "AssetTestSupport.h"

#include "PXCallBack.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

using namespace asset_test;

namespace {

class AssetPool : public ::testing::Test {
protected:
    void SetUp() override
    {
        TestType();
        PXAssetPool_SetCurrentGroup(PXAssetPool_GetRoot());
        PXAssetPool_SetFallbackGroup(nullptr);
        PXAssetPool_CreateGroup(m_root.c_str(), true);
    }
    void TearDown() override
    {
        PXAssetPool_SetCurrentGroup(PXAssetPool_GetRoot());
        PXAssetPool_SetFallbackGroup(nullptr);
    }
    // Each test works in its own kept group.
    static int Serial()
    {
        static int n = 0;
        return n++;
    }
    std::string m_root = "//pooltest" + std::to_string(Serial());
};

TEST(AssetIndex, HashLowerCaseAndLastComponent)
{
    // Hashes worked out by hand ("abc": 0x61, 0xC42, 0x18823, then XOR 3) and
    // with a separate script for the longer names.
    struct {
        std::string name;
        const char* text;
        uint32_t hash;
    } cases[] = {
        {"abc", "abc", 0x00018820u},
        {"Group\\Sub/ABC", "abc", 0x00018820u},  // last component, capitals folded
        {"\xe9", "\xe9", 0xFFFFFFE8u},             // a high byte counts as negative
        {"menus/StartMenu", "startmenu", 0xA3776904u},
        {"caf\xC9", "caf\xc9", 0xFFCFF70Du},        // only A to Z are folded
        {std::string(40, 'x'), "xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", 0xC000001Cu},  // first 31 kept
    };
    for (const auto& c : cases) {
        tPXIndex r;
        r.Set(c.name.c_str());
        EXPECT_STREQ(r.text, c.text) << c.name;
        EXPECT_EQ(r.hash, c.hash) << c.name;
        EXPECT_EQ(r.text[31], 0);
    }
    tPXIndex a, b;
    a.Set("abc");
    b.Set("Group\\Sub/ABC");
    EXPECT_EQ(tPXIndex::Compare(a, b), 0);
}

TEST(AssetIndex, ZeroHashStillComparesText)
{
    // Two different names whose records both carry hash 0.
    tPXIndex a, b;
    a.Set("");
    b = a;
    std::strcpy(b.text, "zz");
    b.hash = 0;
    EXPECT_NE(tPXIndex::Compare(a, b), 0);
}

TEST_F(AssetPool, PathsResolveAlike)
{
    tPXAsset* a = PXAssetPool_GetAsset("menus/main/button", kTest, true);
    ASSERT_NE(a, nullptr);
    struct {
        const char* path;
        bool found;
    } cases[] = {
        {"menus\\main\\button", true},
        {"MENUS/Main/BUTTON", true},
        {"menus/./main/button", true},
        {"menus/.x/main/button", true},   // two characters from a dot: stays
        {"menus/.xyz/main/button", false},  // longer: does not resolve
        {"menus/main/../main/button", true},
        {"nothere/button", false},
    };
    for (const auto& c : cases) {
        tPXAsset* b = PXAssetPool_GetAsset(c.path, kTest, false);
        EXPECT_EQ(b == a, c.found) << c.path;
        if (b)
            b->DropRef();
    }
    // "//" in the middle restarts from the root.
    PXAssetPool_CreateGroup("elsewhere", false);
    std::string fromRoot = "elsewhere//" + m_root.substr(2) + "/menus/main/button";
    tPXAsset* r = PXAssetPool_GetAsset(fromRoot.c_str(), kTest, false);
    EXPECT_EQ(r, a);
    r->DropRef();
    PXAssetPool_SetCurrentGroup(PXAssetPool_GetRoot());
    EXPECT_EQ(PXAssetPool_GetAsset("../x", kTest, false), nullptr);
    a->Release();
}

TEST_F(AssetPool, APathThatFailedStaysFailed)
{
    tPXAsset* x = PXAssetPool_GetAsset("//rootx", kTest, true);
    ASSERT_NE(x, nullptr);
    const std::string group = m_root.substr(2);
    struct {
        std::string path;
        bool create;
    } cases[] = {
        {"//..//", true}, {"//.abc//", true}, {"../..//", true}, {"nothere//", false},
    };
    for (const auto& c : cases) {
        const std::string asset = c.path + "rootx";
        for (bool create : {false, c.create}) {
            tPXAsset* b = PXAssetPool_GetAsset(asset.c_str(), kTest, create);
            EXPECT_EQ(b, nullptr) << asset << " create " << create;
            if (b)
                b->DropRef();
        }
        EXPECT_EQ(PXAssetPool_FindGroup((c.path + group).c_str()), nullptr) << c.path;
        EXPECT_FALSE(PXAssetPool_EnterGroup((c.path + group).c_str())) << c.path;
    }
    EXPECT_EQ(PXAssetPool_GetCurrentGroup(), PXAssetPool_FindGroup(m_root.c_str()));
    x->Release();
}

TEST_F(AssetPool, ReleaseDestroysAndRemovesImplicitGroups)
{
    tPXAssetGroup* current = PXAssetPool_GetCurrentGroup();
    tPXAsset* a = PXAssetPool_GetAsset("deep/er/thing", kTest, true);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetRefCount(), 1);
    EXPECT_NE(PXAssetPool_FindGroup("deep/er"), nullptr);
    EXPECT_EQ(PXAssetPool_GetCurrentGroup(), current);
    const int before = g_destroyed;
    EXPECT_TRUE(a->Release());
    EXPECT_EQ(g_destroyed, before + 1);
    EXPECT_EQ(PXAssetPool_FindGroup("deep"), nullptr);
    EXPECT_NE(PXAssetPool_FindGroup(m_root.c_str()), nullptr);  // kept

    // DropRef never destroys an asset that was not released before.
    tPXAsset* b = PXAssetPool_GetAsset("b", kTest, true);
    EXPECT_FALSE(b->DropRef());
    EXPECT_EQ(b->GetRefCount(), 0);
    b->AddRef();
    EXPECT_TRUE(b->Release());
}

TEST_F(AssetPool, SameNameOtherTypeAndFallback)
{
    static tTestAsset::tType other(kOther);
    PXAssetPool_RegisterType(&other);
    EXPECT_EQ(PXAssetPool_RegisterType(&other), &other);
    tPXAsset* a = PXAssetPool_GetAsset("twin", kTest, true);
    tPXAsset* b = PXAssetPool_GetAsset("twin", kOther, true);
    tPXAsset* any = PXAssetPool_GetAsset("twin", 0, false);
    EXPECT_EQ(any, b);  // the newest of equal names first
    any->DropRef();
    EXPECT_EQ(PXAssetPool_GetAsset("twin", PXAsset_Code("NONE"), true), nullptr);

    // A failed lookup is answered from the fallback group.
    tPXAssetGroup* here = PXAssetPool_GetCurrentGroup();
    tPXAssetGroup* fb = PXAssetPool_CreateGroup("fallback", false);
    PXAssetPool_SetCurrentGroup(fb);
    tPXAsset* f = PXAssetPool_GetAsset("onlyhere", kTest, true);
    PXAssetPool_SetCurrentGroup(here);
    PXAssetPool_SetFallbackGroup(fb);
    tPXAsset* g = PXAssetPool_GetAsset("onlyhere", kTest, false);
    EXPECT_EQ(g, f);
    EXPECT_EQ(PXAssetPool_GetCurrentGroup(), here);
    PXAssetPool_SetFallbackGroup(nullptr);
    g->DropRef();
    f->Release();
    a->Release();
    b->Release();
    PXAssetPool_UnregisterType(&other);
}

TEST_F(AssetPool, ClonesGetUniqueNamesAndKeepTheirSource)
{
    tPXAsset* src = PXAssetPool_GetAsset("abcdefghijklmnopqrstuvwxyz", kTest, true);
    src->FindChunk(1, kData, true);
    tPXAsset* c1 = src->CloneSelf(nullptr, 0);
    tPXAsset* c2 = src->CloneSelf(nullptr, 0);
    ASSERT_NE(c1, nullptr);
    ASSERT_NE(c2, nullptr);
    EXPECT_EQ(std::string(c1->GetName()).substr(0, 22), "abcdefghijklmnopqrstu^");
    EXPECT_STRNE(c1->GetName(), c2->GetName());
    EXPECT_TRUE(c1->GetFlags() & tPXAsset::kPrivateClone);
    EXPECT_EQ(c1->CountChunks(), 1);
    EXPECT_EQ(c1->FirstChunk()->m_source, src->FirstChunk());

    // The source outlives its own last release while clones refer to it.
    const int before = g_destroyed;
    EXPECT_FALSE(src->Release());
    EXPECT_EQ(g_destroyed, before);
    c2->Release();
    EXPECT_EQ(g_destroyed, before + 1);
    c1->Release();  // the last referencer goes, and the source with it
    EXPECT_EQ(g_destroyed, before + 3);
}

TEST_F(AssetPool, MakeUniqueNameReplacesTrailingDigits)
{
    tPXAsset* a = PXAssetPool_GetAsset("item7", kTest, true);
    tPXAsset* b = PXAssetPool_GetAsset("item2", kTest, true);
    char out[32];
    tPXIndex name;
    name.Set("item7");
    EXPECT_STREQ(PXAssetPool_MakeUniqueName(name, kTest, out, sizeof out), "item3");
    name.Set("free");
    EXPECT_STREQ(PXAssetPool_MakeUniqueName(name, kTest, out, sizeof out), "free");
    EXPECT_EQ(a->GetRefCount(), 1);  // looking a name up destroys nothing
    a->Release();
    b->Release();
}

TEST_F(AssetPool, DeferredReleaseRunsOnTheThirdPass)
{
    tPXAsset* a = PXAssetPool_GetAsset("later", kTest, true);
    a->AddRef();
    a->ReleaseDeferred();
    a->ReleaseDeferred();
    const int before = g_destroyed;
    PXAsset_DeferredReleasePass(nullptr, nullptr);
    PXAsset_DeferredReleasePass(nullptr, nullptr);
    EXPECT_EQ(a->GetRefCount(), 2);
    PXAsset_DeferredReleasePass(nullptr, nullptr);
    EXPECT_EQ(g_destroyed, before + 1);  // both references went on that pass

    // A last release before the pass takes the asset out of the lists.
    tPXAsset* b = PXAssetPool_GetAsset("gone", kTest, true);
    b->AddRef();
    b->ReleaseDeferred();
    b->Release();
    b->Release();
    EXPECT_EQ(PXAsset_CountDeferred(), 0);
    for (int i = 0; i < 3; ++i)
        PXAsset_DeferredReleasePass(nullptr, nullptr);
}

TEST_F(AssetPool, DeferredReleaseOrderOverManyAssets)
{
    // A few hundred assets with one to three references, released over four
    // frames in a scrambled order: some only deferred, some also directly,
    // some with one deferred release more than they hold (dropped when the
    // asset goes). The expected order comes from the rule alone: a release
    // deferred before pass p runs on pass p + 2, first deferred first, and an
    // asset goes at the release that takes it to zero.
    constexpr int kAssets = 300;
    constexpr int kFrames = 4;
    struct tEvent {
        int asset;
        bool deferred;
        bool skip = false;  // the asset is already gone
    };
    std::vector<std::vector<tEvent>> frames(kFrames);
    std::vector<tPXAsset*> assets(kAssets);
    std::vector<int> refs(kAssets);
    uint32_t seed = 12345;
    auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
    for (int i = 0; i < kAssets; ++i) {
        assets[i] = PXAssetPool_GetAsset(("many/a" + std::to_string(i)).c_str(), kTest, true);
        refs[i] = 1 + int(next() % 3);
        for (int r = 1; r < refs[i]; ++r)
            assets[i]->AddRef();
        const int releases = refs[i] + (i % 11 == 0 ? 1 : 0);
        for (int r = 0; r < releases; ++r)
            frames[next() % kFrames].push_back({i, !(i % 5 == 0 && r == 0), false});
    }
    for (auto& f : frames)
        for (size_t k = f.size(); k > 1; --k)
            std::swap(f[k - 1], f[next() % k]);

    // The rule, followed by hand.
    std::vector<std::string> expected;
    {
        std::vector<int> left = refs;
        std::vector<std::vector<int>> due(kFrames + 2);
        auto drop = [&](int a) {
            if (left[a] > 0 && --left[a] == 0)
                expected.push_back("a" + std::to_string(a));
        };
        for (int p = 0; p < kFrames + 2; ++p) {
            if (p < kFrames)
                for (tEvent& e : frames[p]) {
                    if (left[e.asset] == 0)
                        e.skip = true;
                    else if (e.deferred)
                        due[p].push_back(e.asset);
                    else
                        drop(e.asset);
                }
            if (p >= 2)
                for (int a : due[p - 2])
                    drop(a);
        }
    }

    std::vector<std::string> log;
    g_destroyLog = &log;
    for (int p = 0; p < kFrames + 2; ++p) {
        if (p < kFrames)
            for (const tEvent& e : frames[p]) {
                if (e.skip)
                    continue;
                if (e.deferred)
                    assets[e.asset]->ReleaseDeferred();
                else
                    assets[e.asset]->Release();
            }
        PXAsset_DeferredReleasePass(nullptr, nullptr);
    }
    g_destroyLog = nullptr;
    EXPECT_EQ(PXAsset_CountDeferred(), 0);
    ASSERT_EQ(log.size(), size_t(kAssets));
    EXPECT_EQ(log, expected);
}

TEST_F(AssetPool, GroupsDeleteAndIterate)
{
    tPXAsset* a = PXAssetPool_GetAsset("tree/a", kTest, true);
    tPXAsset* b = PXAssetPool_GetAsset("tree/older/b", kTest, true);
    tPXAsset* c = PXAssetPool_GetAsset("tree/newer/c", kTest, true);
    tPXAssetIterator it(PXAssetPool_FindGroup("tree"), true);
    EXPECT_EQ(it.Next(), a);
    EXPECT_EQ(it.Next(), c);  // the sub-group made last comes first
    EXPECT_EQ(it.Next(), b);
    EXPECT_EQ(it.Next(), nullptr);
    tPXAssetIterator none(PXAssetPool_FindGroup("tree/older"), kOther, false);
    EXPECT_EQ(none.Next(), nullptr);

    char path[128];
    const int32_t need = b->GetPath(path, sizeof path, nullptr);
    EXPECT_EQ(std::string(path), "\\\\" + m_root.substr(2) + "\\tree\\older\\b");
    EXPECT_EQ(need, int32_t(std::strlen(path) + 1));

    // A kept group with assets becomes deletable and goes with its last asset.
    tPXAssetGroup* kept = PXAssetPool_CreateGroup("keep", true);
    tPXAsset* k = PXAssetPool_GetAsset("k", kTest, true);
    EXPECT_FALSE(PXAssetPool_DeleteGroup((m_root + "/keep").c_str()));
    EXPECT_EQ(PXAssetPool_GetCurrentGroup(), kept);
    k->Release();
    EXPECT_EQ(PXAssetPool_GetCurrentGroup(), PXAssetPool_GetRoot());
    a->Release();
    b->Release();
    c->Release();
}

// The group's buckets keep one order however assets come and go: descending
// by name, equal names together with the newest first. A plain sorted-list
// insert is the model; lookups find the newest of a name.
TEST_F(AssetPool, BucketOrderAndLookupsFollowTheSortedLists)
{
    tPXAssetGroup* group = PXAssetPool_CreateGroup("order", false);
    ASSERT_NE(group, nullptr);
    std::vector<std::vector<tPXAsset*>> model(tPXAssetGroup::kBuckets);
    auto add = [&](const std::string& name) {
        PXAssetPool_Lock();
        tPXAsset* a = TestType()->Create(name.c_str());
        group->AddAsset(a);
        a->AddRef();
        PXAssetPool_Unlock();
        auto& list = model[a->GetIndex().hash & (tPXAssetGroup::kBuckets - 1)];
        auto at = list.begin();
        while (at != list.end() && tPXIndex::Compare((*at)->GetIndex(), a->GetIndex()) > 0)
            ++at;
        list.insert(at, a);
        return a;
    };
    auto check = [&](const char* when) {
        std::vector<tPXAsset*> expected;
        for (const auto& list : model)
            expected.insert(expected.end(), list.begin(), list.end());
        std::vector<tPXAsset*> walked;
        tPXAssetIterator it(group, false);
        while (tPXAsset* a = it.Next())
            walked.push_back(a);
        EXPECT_EQ(walked, expected) << when;
        for (tPXAsset* a : expected) {
            // The first of its name in its bucket.
            const auto& list = model[a->GetIndex().hash & (tPXAssetGroup::kBuckets - 1)];
            tPXAsset* first = *std::find_if(list.begin(), list.end(), [&](tPXAsset* o) {
                return tPXIndex::Compare(o->GetIndex(), a->GetIndex()) == 0;
            });
            tPXAsset* found = group->FindAsset(a->GetIndex(), kTest);
            EXPECT_EQ(found, first) << when << ": " << a->GetName();
            if (found)
                found->DropRef();
        }
        tPXIndex absent;
        absent.Set("absent");
        EXPECT_EQ(group->FindAsset(absent, 0), nullptr) << when;
    };
    auto release = [&](tPXAsset* a) {
        for (auto& list : model)
            list.erase(std::remove(list.begin(), list.end(), a), list.end());
        a->Release();
    };

    // Pairs that share a hash ("aa0"/"acp", ...), names repeated, and enough
    // names that buckets hold long lists; added out of order.
    std::vector<std::string> names;
    for (int i = 0; i < 600; ++i)
        names.push_back("entry" + std::to_string((i * 7919) % 600));
    for (const char* n : {"aa0", "acp", "aa1", "acq", "acp", "aa0", "dup", "dup", "dup"})
        names.push_back(n);
    std::vector<tPXAsset*> made;
    for (const std::string& n : names)
        made.push_back(add(n));
    check("after adding");

    // Releases from the heads, middles and ends of runs, then names again.
    for (size_t i = 0; i < made.size(); i += 3)
        release(made[i]);
    check("after releasing");
    for (const char* n : {"dup", "acp", "aa0", "entry3", "entry4"})
        made.push_back(add(n));
    check("after adding again");

    for (auto& list : model)
        for (tPXAsset* a : std::vector<tPXAsset*>(list))
            release(a);
    EXPECT_EQ(group->AssetCount(), 0);
}

TEST(AssetIndexTable, FindComparesText)
{
    tPXIndexTable* t = tPXIndexTable::Create(3);
    int one = 1, two = 2;
    EXPECT_EQ(t->Add("Walk", &one), &one);
    EXPECT_EQ(t->Add("Walk", &two), &one);
    EXPECT_EQ(t->Find("walk"), &one);  // one entry of the hash: without case
    EXPECT_EQ(t->Find("run"), nullptr);
    // "a" and "A" share a hash; with two entries the text decides exactly.
    EXPECT_EQ(t->Add("A", &two), &two);
    EXPECT_EQ(t->Add("a", &one), &one);
    EXPECT_EQ(t->Find("a"), &one);
    EXPECT_EQ(t->Add("x", &one), nullptr);  // full
    tPXIndexTable::Destroy(t);
}

}  // namespace
