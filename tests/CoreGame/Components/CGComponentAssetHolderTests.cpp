// The asset holder: files loaded into new and existing groups, the thread's
// current group around a load, owned entities killed with the holder's
// entity, and what deleting the entity releases.
#include "CoreGame/CoreGameTestUtil.h"
#include "CoreGame/Code/Components/CGComponentAssetHolder.h"
#include "PXLib/PXAsset/AssetTestSupport.h"

#include <string>
#include <vector>

using namespace asset_test;

namespace {

std::vector<uint32_t> g_released;

// Notes the order in which entities are released (killed).
class tNotedEntity : public tCGEntity {
public:
    using tCGEntity::tCGEntity;
    // The name is noted before the base class runs, so an entity comes ahead of the ones that its
    // own release kills.
    void Release() override
    {
        g_released.push_back(GetName().GetValue());
        tCGEntity::Release();
    }
};

class CGComponentAssetHolderTest : public cgtest::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        TestType();
        PXAssetPool_SetPreload(0);
        // The pool outlives a test, so each one gets its own root path, such as "//holdertest0",
        // and can't meet groups that an earlier test left behind.
        static int serial = 0;
        m_root = "//holdertest" + std::to_string(serial++);
        m_home = PXAssetPool_CreateGroup((m_root + "/home").c_str(), false);
        PXAssetPool_SetCurrentGroup(m_home);
        g_released.clear();
        // Each file holds one block with two assets named after its first three letters: "one.ast"
        // gives "one_a" and "one_b". The asset counts in the tests rest on this.
        for (const char* file : {"one.ast", "two.ast"}) {
            ast::FileBuilder f;
            f.BeginBlock();
            AddTestEntry(f, std::string(file, 3) + "_a", 1);
            AddTestEntry(f, std::string(file, 3) + "_b", 2);
            f.EndBlock();
            m_data.Write(file, f.Bytes());
        }
    }
    void TearDown() override
    {
        // The next test must not start with this test's home as the current group.
        PXAssetPool_SetCurrentGroup(PXAssetPool_GetRoot());
        FrameworkTest::TearDown();
    }
    std::string Path(const char* group) const { return m_root + "/" + group; }
    // The entity creates the component and takes it along when deleted, so a test must not use the
    // holder after KillAndDelete.
    tCGComponentAssetHolder* NewHolder(tCGEntity*& entity, const char* name = "HOLDER")
    {
        entity = new tNotedEntity(tCGHash(name));
        return entity->GetOrCreateComponent<tCGComponentAssetHolder>();
    }
    // A kill only marks the entity as dead; the sweep deletes it, provided nobody still holds a
    // reference.
    static void KillAndDelete(tCGEntity* entity)
    {
        entity->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    }
    tTempData m_data;
    std::string m_root;
    tPXAssetGroup* m_home = nullptr;
};

TEST_F(CGComponentAssetHolderTest, NewGroupIsCreatedAndRecordedOnceAndTheCurrentGroupComesBack)
{
    tCGEntity* entity = nullptr;
    tCGComponentAssetHolder* holder = NewHolder(entity);
    const std::string group = Path("models");
    // The group must be absent at first, or the load would not be the one that creates it.
    ASSERT_EQ(PXAssetPool_FindGroup(group.c_str()), nullptr);

    tPXAssetBlock* first = holder->LoadAssetFile(group.c_str(), "one.ast");
    EXPECT_EQ(PXAssetPool_GetCurrentGroup(), m_home);
    tPXAssetBlock* second = holder->LoadAssetFile(group.c_str(), "two.ast");
    EXPECT_EQ(PXAssetPool_GetCurrentGroup(), m_home);

    tPXAssetGroup* made = PXAssetPool_FindGroup(group.c_str());
    ASSERT_NE(made, nullptr);
    // The second load finds the group that the first one made, so only one creation is recorded.
    ASSERT_EQ(holder->GetCreatedGroups().size(), 1u);
    EXPECT_EQ(holder->GetCreatedGroups().front(), made);
    ASSERT_EQ(holder->GetBlocks().size(), 2u);
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(first->Used(), 2);
    EXPECT_EQ(second->Used(), 2);
    EXPECT_EQ(made->AssetCount(), 4) << "both files land in the holder's group";
    // Had the load left the holder's group out of use, the assets would have landed here, in the
    // current group.
    EXPECT_EQ(m_home->AssetCount(), 0);
    KillAndDelete(entity);
}

TEST_F(CGComponentAssetHolderTest, EveryLoadKeepsItsBlockAndRestoresTheCurrentGroup)
{
    // A missing file is no failure at this level: the load still returns a block and keeps it, and
    // a group created for it is still recorded.
    const struct {
        const char* file;
        bool existingGroup;
    } cases[] = {{"missing.ast", false}, {"missing.ast", true}, {"one.ast", true}};
    int serial = 0;
    for (const auto& c : cases) {
        tCGEntity* entity = nullptr;
        tCGComponentAssetHolder* holder = NewHolder(entity);
        const std::string group = Path(("g" + std::to_string(serial++)).c_str());
        if (c.existingGroup)
            PXAssetPool_CreateGroup(group.c_str(), false);
        // Set again in each round, so that the check below doesn't depend on the round before.
        PXAssetPool_SetCurrentGroup(m_home);
        tPXAssetBlock* block = holder->LoadAssetFile(group.c_str(), c.file);
        EXPECT_EQ(PXAssetPool_GetCurrentGroup(), m_home) << c.file;
        EXPECT_NE(block, nullptr) << c.file;
        EXPECT_EQ(holder->GetBlocks().size(), 1u) << c.file;
        EXPECT_EQ(holder->GetCreatedGroups().size(), c.existingGroup ? 0u : 1u) << c.file;
        KillAndDelete(entity);
    }
}

TEST_F(CGComponentAssetHolderTest, AnExistingGroupIsNeverRecordedOrDeleted)
{
    const std::string group = Path("shared");
    tPXAssetGroup* existing = PXAssetPool_CreateGroup(group.c_str(), false);
    tCGEntity* entity = nullptr;
    tCGComponentAssetHolder* holder = NewHolder(entity);
    holder->LoadAssetFile(group.c_str(), "one.ast");
    EXPECT_TRUE(holder->GetCreatedGroups().empty());
    EXPECT_EQ(existing->AssetCount(), 2);

    // The counter runs on across tests, so only its difference is compared.
    const int destroyed = g_destroyed;
    KillAndDelete(entity);
    EXPECT_EQ(g_destroyed - destroyed, 2) << "the block's assets are released";
    EXPECT_EQ(PXAssetPool_FindGroup(group.c_str()), existing);
    EXPECT_TRUE(existing->IsKept()) << "still kept when empty";
}

// Four assets are loaded and one of them is referenced from outside, so deleting the holder's
// entity destroys three. The first group is then empty and goes; the second stays until that last
// reference is given back.
TEST_F(CGComponentAssetHolderTest, DeletionReleasesTheBlocksThenTheEmptyCreatedGroups)
{
    tCGEntity* entity = nullptr;
    tCGComponentAssetHolder* holder = NewHolder(entity);
    const std::string alone = Path("alone");
    const std::string held = Path("held");
    holder->LoadAssetFile(alone.c_str(), "one.ast");
    holder->LoadAssetFile(held.c_str(), "two.ast");
    // Someone else holds an asset of the second group.
    tPXAsset* kept = PXAssetPool_GetAsset((held + "/two_a").c_str(), kTest, false);
    ASSERT_NE(kept, nullptr);

    const int destroyed = g_destroyed;
    entity->Kill();
    // Assets are released when the entity is deleted, not when it is killed, so they stay usable
    // between the two.
    EXPECT_NE(PXAssetPool_FindGroup(alone.c_str()), nullptr) << "a kill leaves the assets alone";
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    EXPECT_EQ(g_destroyed - destroyed, 3);
    EXPECT_EQ(PXAssetPool_FindGroup(alone.c_str()), nullptr);
    tPXAssetGroup* survivor = PXAssetPool_FindGroup(held.c_str());
    ASSERT_NE(survivor, nullptr) << "a group with a referenced asset stays";
    EXPECT_FALSE(survivor->IsKept()) << "and goes with its last asset";
    // The deletion has already cleared the kept flag, so the group disappears together with its
    // last asset.
    kept->Release();
    EXPECT_EQ(PXAssetPool_FindGroup(held.c_str()), nullptr);
}

TEST_F(CGComponentAssetHolderTest, GroupsCreatedInsideEachOtherAreDeletedOnce)
{
    // Deleting the outer group deletes the inner one with it; the inner one's
    // own turn must not reach the deleted group.
    tCGEntity* entity = nullptr;
    tCGComponentAssetHolder* holder = NewHolder(entity);
    const std::string outer = Path("outer");
    const std::string inner = outer + "/inner";
    holder->LoadAssetFile(outer.c_str(), "one.ast");
    holder->LoadAssetFile(inner.c_str(), "two.ast");
    // The inner group counts as created in its own right although it lies inside one that the
    // holder also created.
    ASSERT_EQ(holder->GetCreatedGroups().size(), 2u);
    KillAndDelete(entity);
    EXPECT_EQ(PXAssetPool_FindGroup(inner.c_str()), nullptr);
    EXPECT_EQ(PXAssetPool_FindGroup(outer.c_str()), nullptr);
}

// Unlike a missing file, a path that can't name a group yields no block. The load must give up
// before it records anything or lets the assets fall into the current group.
TEST_F(CGComponentAssetHolderTest, APathThatNamesNoGroupLoadsNothing)
{
    tCGEntity* entity = nullptr;
    tCGComponentAssetHolder* holder = NewHolder(entity);
    for (const char* path : {"//../x", "//a/.bad/b"}) {
        EXPECT_EQ(holder->LoadAssetFile(path, "one.ast"), nullptr) << path;
        EXPECT_EQ(PXAssetPool_GetCurrentGroup(), m_home) << path;
    }
    EXPECT_TRUE(holder->GetCreatedGroups().empty());
    EXPECT_TRUE(holder->GetBlocks().empty());
    EXPECT_EQ(m_home->AssetCount(), 0);
    KillAndDelete(entity);
}

TEST_F(CGComponentAssetHolderTest, AKillKillsTheOwnedEntitiesInOrderOnce)
{
    tCGEntity* entity = nullptr;
    tCGComponentAssetHolder* holder = NewHolder(entity, "GOLFER");
    tCGEntity* ball = new tNotedEntity(tCGHash("BALL"));
    tCGEntity* target = new tNotedEntity(tCGHash("TARGET"));
    // TARGET is added first although BALL was made first, so the expected order is that of adding
    // and not of creation.
    holder->AddEntity(target);
    holder->AddEntity(ball);

    entity->Kill();
    const std::vector<uint32_t> expected = {tCGHash("GOLFER").GetValue(), tCGHash("TARGET").GetValue(),
                                            tCGHash("BALL").GetValue()};
    EXPECT_EQ(g_released, expected);
    EXPECT_TRUE(target->IsDead());
    EXPECT_TRUE(ball->IsDead());
    // The kill empties the holder's list, which is why a second kill finds nothing left to pass
    // on.
    EXPECT_TRUE(holder->GetEntities().empty());
    entity->Kill();
    EXPECT_EQ(g_released, expected) << "a second kill does nothing more";
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    // One sweep deletes all three, so no reference taken by the holder remains to keep the owned
    // ones.
    EXPECT_TRUE(CGEntity_GetList().empty());
}

TEST_F(CGComponentAssetHolderTest, AnOwnedEntityDeletedEarlierIsNotKilledAgain)
{
    tCGEntity* entity = nullptr;
    tCGComponentAssetHolder* holder = NewHolder(entity, "GOLFER");
    tCGEntity* ball = new tNotedEntity(tCGHash("BALL"));
    holder->AddEntity(ball);
    ball->Kill();
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    // The holder's reference outlasts the ball's own kill, so its pointer stays valid until the
    // holder's entity goes. The two entities are GOLFER and the dead ball.
    ASSERT_EQ(CGEntity_GetList().size(), 2u) << "the holder keeps the killed ball";

    KillAndDelete(entity);
    // One release for the ball and one for GOLFER; killing the ball again through the holder would
    // make it three.
    EXPECT_EQ(g_released.size(), 2u);
    EXPECT_TRUE(CGEntity_GetList().empty());
}

} // namespace
