/*
 * Checks how a light component places its lights, submits them to the active list and holds
 * references to them. Each test builds an entity through MakeComponent, feeds it lights singly or
 * from an asset group, and reads the outcome from the lights themselves, the active list or the
 * reference counts. Transforms are updated before submission, and killing the entity ends the
 * component's hold on its lights.
 */
#include "CoreGame/Components/LightTestUtil.h"
#include "CoreGame/Code/Components/CGComponentLight.h"
#include "CoreGame/Code/Components/CGComponentPosition.h"

#include <cstring>

namespace {

class CGComponentLightTest : public cgtest::LightsTest {
protected:
    // A null `at` leaves the entity without a position component, which is a case of its own
    // below. Otherwise the position is set before the light component is created.
    tCGComponentLight* MakeComponent(const char* entity, const pvector* at)
    {
        auto* e = new tCGEntity(tCGHash(entity));
        if (at)
            e->GetOrCreateComponent<tCGComponentPosition>()->SetWorldPosition(*at);
        return e->GetOrCreateComponent<tCGComponentLight>();
    }
};

TEST_F(CGComponentLightTest, SubmissionPlacesAndAddsTheLightsAsTheFlagsSay)
{
    // The lights move only when enable and apply are both set. Without a position component the
    // entity counts as standing at the origin, so the fourth case lands at (0, 0, 0).
    struct Case {
        bool withPosition, enable, apply;
        float localX;  // the lights' offset along their entity's x
        bool turned;   // the entity turned 90 degrees about z
        pvector placed;
        int added;
    };
    // The light starts at (7, 8, 9); an entity stands at (100, 0, 0).
    const Case cases[] = {
        {true, true, true, 0, false, {100, 0, 0}, 2},
        {true, true, false, 0, false, {7, 8, 9}, 2},
        {true, false, true, 0, false, {7, 8, 9}, 0},
        {false, true, true, 0, false, {0, 0, 0}, 2},
        // The local offset turns with the entity before it moves.
        {true, true, true, 10, true, {100, 10, 0}, 2},
    };
    for (const Case& c : cases) {
        // The active list outlives a case, so it is emptied first to make the count below this
        // case's alone.
        PXLight_ClearActive();
        tPXLight* one = MakeLight("one");
        tPXLight* two = MakeLight("two");
        for (tPXLight* l : {one, two})
            l->SetPosition(7, 8, 9);
        const pvector at(100, 0, 0);
        tCGComponentLight* lights = MakeComponent("L", c.withPosition ? &at : nullptr);
        lights->AddLight(static_cast<tPXLight*>(one->AddRef()));
        lights->AddLight(static_cast<tPXLight*>(two->AddRef()));
        // A null light adds no entry, so the size stays at 2.
        lights->AddLight(nullptr);
        ASSERT_EQ(lights->GetLights().size(), 2u);
        // The item is const, but localMatrix is reached through a pointer, so this still changes
        // the component's own offset.
        for (const auto& item : lights->GetLights())
            item.localMatrix->m[3][0] = c.localX;
        // Row 0 of the orientation is (0, 1, 0), so the offset (10, 0, 0) becomes (0, 10, 0), and
        // adding the entity's (100, 0, 0) gives (100, 10, 0).
        if (c.turned)
            lights->GetEntity()->GetComponent<tCGComponentPosition>()->SetWorldOrientation(
                msmatrix{{{0, 1, 0, 0}, {-1, 0, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}});
        // SetEnabled is not called for the disabled case, which therefore also checks that a new
        // component starts out disabled.
        if (c.enable)
            lights->SetEnabled(true);
        lights->SetApplyTransform(c.apply);
        lights->UpdateTransform();
        lights->SubmitLights();
        for (tPXLight* l : {one, two}) {
            pvector p;
            l->GetPosition(&p);
            EXPECT_EQ(p.x, c.placed.x);
            EXPECT_EQ(p.y, c.placed.y);
            EXPECT_EQ(p.z, c.placed.z);
        }
        // Must stop the test on a mismatch, since the loop below indexes the list up to c.added.
        ASSERT_EQ(PXLight_GetActiveCount(), c.added);
        for (int i = 0; i < c.added; ++i)
            EXPECT_EQ(PXLight_GetActive(i)->light, i == 0 ? one : two);
        lights->GetEntity()->Kill();
    }
}

TEST_F(CGComponentLightTest, LightsComeFromTheGroupInIterationOrderWithReferences)
{
    // Three lights sit directly in the group and one in a subfolder. The iterator, told false,
    // must leave out the deeper one.
    MakeLight("a");
    MakeLight("b");
    MakeLight("c");
    MakeLight("deeper", "sub");
    tPXAssetGroup* g = PXAssetPool_FindGroup(group.c_str());
    ASSERT_NE(g, nullptr);
    // The expected order is taken from the iterator itself, so the test does not depend on how the
    // group sorts its assets.
    std::vector<tPXAsset*> order;
    tPXAssetIterator it(g, kPXLight_Code, false);
    while (tPXAsset* a = it.Next())
        order.push_back(a);
    ASSERT_EQ(order.size(), 3u);

    tCGComponentLight* lights = MakeComponent("L", nullptr);
    lights->AddLightsFromGroup(g);
    lights->AddLightsFromGroup(nullptr);
    ASSERT_EQ(lights->GetLights().size(), order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        EXPECT_EQ(lights->GetLights()[i].light, order[i]);
        // One reference belongs to the test's light and one to the component.
        EXPECT_EQ(order[i]->GetRefCount(), 2);
    }

    // Line n names the n-th light, bounded to the buffer; past the end
    // nothing is written.
    char buffer[16];
    for (size_t i = 0; i < order.size(); ++i) {
        lights->DebugText(unsigned(i), buffer, sizeof(buffer));
        EXPECT_STREQ(buffer, order[i]->GetName());
    }
    std::strcpy(buffer, "untouched");
    lights->DebugText(3, buffer, sizeof(buffer));
    EXPECT_STREQ(buffer, "untouched");
    // A size of 1 has room for the terminator alone.
    lights->DebugText(0, buffer, 1);
    EXPECT_STREQ(buffer, "");

    // Killing the entity gives every reference back.
    lights->GetEntity()->Kill();
    // The component can still be read after Kill, which empties its list but does not free it at
    // once.
    EXPECT_TRUE(lights->GetLights().empty());
    for (tPXAsset* a : order)
        EXPECT_EQ(a->GetRefCount(), 1);

    // So does a component replaced on a living entity.
    tCGComponentLight* replaced = MakeComponent("R", nullptr);
    replaced->AddLightsFromGroup(g);
    // The owner is fetched first, because the old component must not be used once it has been
    // replaced.
    tCGEntity* owner = replaced->GetEntity();
    owner->AddComponent<tCGComponentLight>(CGComponent_New<tCGComponentLight>(owner));
    for (tPXAsset* a : order)
        EXPECT_EQ(a->GetRefCount(), 1);
}

}  // namespace
