/*
 * These tests pin down how entities look up, notify, release and delete their components, and how
 * dead entities are cleared within a time budget. The stub components and entity append a line to
 * one shared log for each callback, so a test can compare the exact order of calls. Kill releases
 * the components at once, while CGEntity_DeleteDeadEntities later frees the memory, and the tests
 * check the two stages apart. Deletion timing runs on a driven clock, which slow entities move on
 * as they are destroyed.
 */
#include "CoreGame/CoreGameTestUtil.h"
#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/Components/CGComponentScript.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "VRMem.h"

#include <string>
#include <type_traits>
#include <vector>

namespace {

// Shared by all stubs and never trimmed by them, so a test clears it just before the step it wants
// to measure.
std::vector<std::string> g_log;

// A family with a derived class, as the render family has.
class tTestRender : public tCGComponentFamily<tTestRender> {
public:
    using tCGComponentFamily::tCGComponentFamily;
    static tCGHash GetTypeName() { return tCGHash("tTestRender"); }
    void Release() override { g_log.push_back("release render"); }
    void OnComponentAdded(tCGComponent*) override { g_log.push_back("render told"); }
    // Returning true takes the event and ends its walk through the components. The log line comes
    // first, so a refused event still leaves a trace.
    bool HandleEvent(tCGHash id, void*) override
    {
        g_log.push_back("render event");
        return id == tCGHash("TAKE_RENDER");
    }
    bool SetProperty(const char* name, const char*) override
    {
        g_log.push_back("render property");
        return std::string(name) == "render";
    }
    ~tTestRender() override { g_log.push_back("delete render"); }
};

// IsFamily accepts both its own id and the base id, so a lookup by either type finds it, while
// GetFamilyId reports just the derived id.
class tTestRenderEx : public tTestRender {
public:
    using tTestRender::tTestRender;
    static tCGHash GetTypeName() { return tCGHash("tTestRenderEx"); }
    bool IsFamily(tCGHash id) const override { return id == GetTypeName() || tTestRender::IsFamily(id); }
    void GetFamilyId(tCGHash& out) const override { out = GetTypeName(); }
};

class tTestPosition : public tCGComponentFamily<tTestPosition> {
public:
    using tCGComponentFamily::tCGComponentFamily;
    static tCGHash GetTypeName() { return tCGHash("tTestPosition"); }
    void Release() override { g_log.push_back("release position"); }
    void OnComponentAdded(tCGComponent*) override { g_log.push_back("position told"); }
    // Refuses every event, so it never ends the walk, and its log line shows whether the walk
    // reached it.
    bool HandleEvent(tCGHash, void*) override
    {
        g_log.push_back("position event");
        return false;
    }
    bool SetProperty(const char*, const char*) override
    {
        g_log.push_back("position property");
        return false;
    }
    ~tTestPosition() override { g_log.push_back("delete position"); }
};

class tTestEntity : public tCGEntity {
public:
    using tCGEntity::tCGEntity;
    bool HandleMessage(tCGHash id, void*) override
    {
        g_log.push_back("entity message");
        return id == tCGHash("TAKE_ENTITY");
    }
};

// Deleting it moves the driven clock on, as a heavy entity would.
class tSlowEntity : public tCGEntity {
public:
    using tCGEntity::tCGEntity;
    // The clock counts microseconds, so 1000 makes each deletion cost 1 ms.
    ~tSlowEntity() override { cgtest::g_nowUs += 1000; }
};

class CGEntityTest : public cgtest::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        // The log is a global and outlives each test, so lines from the previous one would
        // otherwise break the exact comparisons.
        g_log.clear();
    }
};

}  // namespace

TEST_F(CGEntityTest, ComponentLookupFollowsFamilyAndTypeRules)
{
    auto* e = new tCGEntity(tCGHash("E"));
    auto* render = new tTestRender(e);
    e->AddComponent(render);
    EXPECT_EQ(e->GetComponent<tTestRender>(), render);
    // The match works in one direction: a plain base component must not be handed out as the
    // derived type, since the caller would use it as something it is not.
    EXPECT_EQ(e->GetComponent<tTestRenderEx>(), nullptr);
    EXPECT_EQ(e->GetComponent<tTestPosition>(), nullptr);

    auto* e2 = new tCGEntity(tCGHash("E2"));
    auto* ex = new tTestRenderEx(e2);
    // The explicit base type files the component under the tTestRender family, which the
    // FindComponent call below relies on.
    e2->AddComponent<tTestRender>(ex);
    EXPECT_EQ(e2->GetComponent<tTestRender>(), ex);
    EXPECT_EQ(e2->GetComponent<tTestRenderEx>(), ex);
    tCGHash id;
    ex->GetFamilyId(id);
    EXPECT_EQ(id, tCGHash("tTestRenderEx"));
    EXPECT_EQ(e2->FindComponent(tCGHash("tTestRender")), ex);
    // The derived component already fills the render family, so nothing new is created; the
    // position family is still empty, so the next call does create one.
    EXPECT_EQ(e2->GetOrCreateComponent<tTestRender>(), ex);
    tTestPosition* created = e2->GetOrCreateComponent<tTestPosition>();
    EXPECT_EQ(created->GetEntity(), e2);
    EXPECT_EQ(e2->GetComponent<tTestPosition>(), created);
}

// The first component finds nobody to tell, and the second is not told of itself, so two additions
// give one line. Swapping the order in the second half shows that the listener is whichever
// component came first.
TEST_F(CGEntityTest, OnlyExistingComponentsAreToldOfAnAddition)
{
    auto* a = new tCGEntity(tCGHash("A"));
    a->AddComponent(new tTestRender(a));
    a->AddComponent(new tTestPosition(a));
    EXPECT_EQ(g_log, (std::vector<std::string>{"render told"}));
    g_log.clear();
    auto* b = new tCGEntity(tCGHash("B"));
    b->AddComponent(new tTestPosition(b));
    b->AddComponent(new tTestRender(b));
    EXPECT_EQ(g_log, (std::vector<std::string>{"position told"}));
}

TEST_F(CGEntityTest, ReleaseAndDeletionRunOnceInFamilyIdOrder)
{
    // Family ids decide the order, not the order of adding.
    const bool renderFirst = tCGHash("tTestRender") < tCGHash("tTestPosition");
    auto* e = new tCGEntity(tCGHash("E"));
    e->AddComponent(new tTestPosition(e));
    e->AddComponent(new tTestRender(e));
    g_log.clear();
    e->Kill();
    // The second Kill must add no lines to the log, or components would be released twice.
    e->Kill();
    EXPECT_TRUE(e->IsDead());
    const std::vector<std::string> released = renderFirst
                                                  ? std::vector<std::string>{"release render", "release position"}
                                                  : std::vector<std::string>{"release position", "release render"};
    EXPECT_EQ(g_log, released);
    g_log.clear();
    // Returns true because something was deleted. Destructor lines appear only now, as Kill
    // released the components without deleting them.
    EXPECT_TRUE(CGEntity_DeleteDeadEntities(4, 1));
    const std::vector<std::string> deleted = renderFirst
                                                 ? std::vector<std::string>{"delete render", "delete position"}
                                                 : std::vector<std::string>{"delete position", "delete render"};
    EXPECT_EQ(g_log, deleted);
    EXPECT_TRUE(tTestRender::GetFamilyList().empty());
    EXPECT_TRUE(tTestPosition::GetFamilyList().empty());
}

TEST_F(CGEntityTest, FindByEntityNameSkipsKilledOwners)
{
    EXPECT_EQ(tTestRender::FindByEntityName(tCGHash("HUD")), nullptr);
    auto* first = new tCGEntity(tCGHash("HUD"));
    auto* second = new tCGEntity(tCGHash("HUD"));
    auto* r1 = new tTestRender(first);
    first->AddComponent(r1);
    auto* r2 = new tTestRender(second);
    second->AddComponent(r2);
    EXPECT_EQ(tTestRender::FindByEntityName(tCGHash("HUD")), r1);
    first->Kill();
    // The first entity is dead but not yet deleted, so its component still exists and has to be
    // passed over by the owner's state.
    EXPECT_EQ(tTestRender::FindByEntityName(tCGHash("HUD")), r2);
}

TEST_F(CGEntityTest, SecondComponentOfAFamilyReplacesAndDeletesTheFirst)
{
    auto* e = new tCGEntity(tCGHash("E"));
    e->AddComponent(new tTestRender(e));
    auto* replacement = new tTestRender(e);
    e->AddComponent(replacement);
    EXPECT_EQ(e->GetComponent<tTestRender>(), replacement);
    // No deletion pass has run, so a count of 1 means the replaced component was deleted during
    // AddComponent itself.
    EXPECT_EQ(tTestRender::GetFamilyList().size(), 1u);
}

TEST_F(CGEntityTest, FindReturnsFirstLiveEntityOfTheName)
{
    auto* a = new tCGEntity(tCGHash("TWWorld"));
    // The two spellings differ only in case and give the same hash, which is why b is found under
    // "TWWorld" once a is dead.
    auto* b = new tCGEntity(tCGHash("twworld"));
    EXPECT_EQ(CGEntity_Find(tCGHash("TWWorld")), a);
    a->Kill();
    EXPECT_EQ(CGEntity_Find(tCGHash("TWWorld")), b);
    b->Kill();
    EXPECT_EQ(CGEntity_Find(tCGHash("TWWorld")), nullptr);
    EXPECT_EQ(CGEntity_Find(tCGHash("nobody")), nullptr);
}

TEST_F(CGEntityTest, EventsReachEntityThenComponentsUntilTaken)
{
    const bool renderFirst = tCGHash("tTestRender") < tCGHash("tTestPosition");
    auto* e = new tTestEntity(tCGHash("E"));
    e->AddComponent(new tTestRender(e));
    e->AddComponent(new tTestPosition(e));
    g_log.clear();

    EXPECT_TRUE(e->SendEvent(tCGHash("TAKE_ENTITY"), nullptr));
    EXPECT_EQ(g_log, (std::vector<std::string>{"entity message"}));

    g_log.clear();
    EXPECT_FALSE(e->SendEvent(tCGHash("NOBODY"), nullptr));
    EXPECT_EQ(g_log, renderFirst
                         ? (std::vector<std::string>{"entity message", "render event", "position event"})
                         : (std::vector<std::string>{"entity message", "position event", "render event"}));

    g_log.clear();
    EXPECT_TRUE(e->SendEvent(tCGHash("TAKE_RENDER"), nullptr));
    EXPECT_EQ(g_log.back(), "render event");
    // With render first the log holds the entity and render lines, 2 in all; otherwise position
    // refuses the event before render takes it, which makes 3.
    EXPECT_EQ(g_log.size(), renderFirst ? 2u : 3u);

    // Killed entities still receive events sent to them directly.
    e->Kill();
    EXPECT_TRUE(e->SendEvent(tCGHash("TAKE_ENTITY"), nullptr));

    g_log.clear();
    // The entity is already dead here, and properties still reach its components. "render" is
    // taken by the render stub, while "other" is refused by both stubs.
    EXPECT_TRUE(e->SetProperty("render", "x"));
    EXPECT_FALSE(e->SetProperty("other", "x"));
}

TEST_F(CGEntityTest, ReferencedDeadEntitiesStayUntilDropped)
{
    auto* e = new tCGEntity(tCGHash("Camera target"));
    e->AddRef();
    e->Kill();
    // A held reference blocks deletion however many passes run, and each returns false because it
    // deleted nothing.
    for (int i = 0; i < 3; ++i)
        EXPECT_FALSE(CGEntity_DeleteDeadEntities(4, 1));
    EXPECT_EQ(CGEntity_GetList().size(), 1u);
    e->DropRef();
    EXPECT_TRUE(CGEntity_DeleteDeadEntities(4, 1));
    EXPECT_TRUE(CGEntity_GetList().empty());
}

TEST_F(CGEntityTest, PassWithNothingToDeleteNeverReadsTheClockAfterStart)
{
    for (int i = 0; i < 10; ++i)
        new tCGEntity(tCGHash("live"));
    // Reset after the entities are built, so that only reads made by the pass itself are counted.
    cgtest::g_clockReads = 0;
    EXPECT_FALSE(CGEntity_DeleteDeadEntities(4, 1));
    EXPECT_EQ(cgtest::g_clockReads, 1);  // the start time only
}

TEST_F(CGEntityTest, DeletionStopsOnceTheBudgetIsSpent)
{
    // Each deletion costs 1 ms of driven time; a 4 ms budget ends the pass at
    // the first check that sees more than 4 ms, i.e. after the fifth.
    std::vector<tCGEntity*> all;
    for (int i = 0; i < 12; ++i) {
        all.push_back(new tSlowEntity(tCGHash("slow")));
        all.back()->Kill();
    }
    EXPECT_TRUE(CGEntity_DeleteDeadEntities(4, 1));
    // After four deletions exactly 4 ms have passed, which is not yet over the budget, so a fifth
    // goes: 12 - 5 = 7, then 7 - 5 = 2. The third pass runs out of entities after 2 ms.
    EXPECT_EQ(CGEntity_GetList().size(), 7u);
    EXPECT_TRUE(CGEntity_DeleteDeadEntities(4, 1));
    EXPECT_EQ(CGEntity_GetList().size(), 2u);
    EXPECT_TRUE(CGEntity_DeleteDeadEntities(4, 1));
    EXPECT_TRUE(CGEntity_GetList().empty());
    EXPECT_FALSE(CGEntity_DeleteDeadEntities(4, 1));

    // Budget 0: one deletion when the clock moved, all of them when it did not.
    for (int i = 0; i < 3; ++i)
        new tSlowEntity(tCGHash("slow"));
    for (int i = 0; i < 3; ++i)
        (new tCGEntity(tCGHash("fast")))->Kill();
    // The fast entities are killed a second time here, which has no effect. Although they died
    // first, the slow ones are deleted first, as they stand earlier in the list.
    for (tCGEntity* e : CGEntity_GetList())
        e->Kill();
    EXPECT_TRUE(CGEntity_DeleteDeadEntities(0, 1));
    // The first slow deletion moves the clock by 1 ms, which is over 0, so 6 entities become 5.
    // Two more passes leave the 3 fast ones, whose deletion takes no driven time and so never
    // exceeds the budget.
    EXPECT_EQ(CGEntity_GetList().size(), 5u);
    for (int i = 0; i < 2; ++i)
        CGEntity_DeleteDeadEntities(0, 1);
    EXPECT_EQ(CGEntity_GetList().size(), 3u);
    EXPECT_TRUE(CGEntity_DeleteDeadEntities(0, 1));
    EXPECT_TRUE(CGEntity_GetList().empty());

    // The unlimited budget of game code clears everything in one pass, and an
    // interval of 0 is not a division by zero.
    for (int i = 0; i < 20; ++i)
        (new tSlowEntity(tCGHash("slow")))->Kill();
    EXPECT_TRUE(CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 0));
    EXPECT_TRUE(CGEntity_GetList().empty());
}

// Every container of the framework takes its nodes from the engine heap under
// the component system's tag.
TEST(CGAlloc, FrameworkContainersTakeTheComponentAllocator)
{
    // The extra parentheses keep the commas between template arguments from splitting the macro's
    // argument. For the maps, the allocator's type must be the pair with a const key, as that is
    // the element type a standard map stores.
    EXPECT_TRUE((std::is_same_v<tCGEntity::tComponentMap::allocator_type,
                                tComponentAllocator<std::pair<const tCGHash, tCGComponent*>>>));
    EXPECT_TRUE((std::is_same_v<tCGEntityList::allocator_type, tComponentAllocator<tCGEntity*>>));
    EXPECT_TRUE((std::is_same_v<tTestRender::tFamilyList::allocator_type,
                                tComponentAllocator<tCGComponentFamily<tTestRender>*>>));
    EXPECT_TRUE((std::is_same_v<tCGComponentControl::tItemList::allocator_type, tComponentAllocator<tCGControlItem*>>));
    EXPECT_TRUE((std::is_same_v<tCGComponentScript::tHandlerMap::allocator_type,
                                tComponentAllocator<std::pair<const tCGHash, tCGComponentScript::tFunctionNameMapEntry>>>));
}
