// Animation trees: groups from hand-built TREE payloads, lookups by
// blank-joined names, variant picks, the list binding and the refusals.

#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "PXAnimTree.h"
#include "PXAssetGroup.h"
#include "PXLib/PXAnim/AnimListFixture.h"
#include "PXLib/PXAnim/AnimTreeBuilder.h"
#include "PXRandom.h"

using namespace anim_test;

namespace {

// Hand-built or built tree data is loaded through the fixture, and the resulting groups are
// questioned about names, variants and animations. A tree keeps its groups in a flat array, linked
// by parent index below a root that stands outside the array. Lookups go down from a group by a
// path relative to it, while variant calls turn a number inside a group into an animation of the
// bound list. Payloads that contradict themselves still yield a tree, but an empty one with an
// error text.
class AnimTree : public tAnimTreeFixture {};

TEST_F(AnimTree, IndexesEveryGroupUnderItsPath)
{
    tPXAnimTree* tree = LoadTree(Chain3());
    ASSERT_NE(tree, nullptr);
    EXPECT_STREQ(tree->GetLoadError(), "");
    // The root isn't counted among the four groups and reports index -1, yet its count of 6 covers
    // the variants of the groups below it.
    ASSERT_EQ(tree->GetGroupCount(), 4);
    tPXAnimGroup* root = tree->Root();
    tPXAnimGroup *a = tree->GetGroup(0), *b = tree->GetGroup(1), *c = tree->GetGroup(2), *d = tree->GetGroup(3);
    EXPECT_STREQ(root->GetName(), "Root");
    EXPECT_EQ(root->GetGroupIndex(), -1);
    EXPECT_EQ(root->GetCount(), 6);
    EXPECT_EQ(c->GetDepth(), 3);
    // Keys are paths relative to the starting group, matched without case. From the root "a b"
    // finds b, while "C" and "B C" fail because they leave out the groups above.
    struct Case {
        tPXAnimGroup* from;
        const char* key;
        tPXAnimGroup* found;
    } cases[] = {
        {root, "A", a},      {root, "a b", b},   {root, "A B C", c}, {root, "d", d},
        {root, "C", nullptr}, {root, "B C", nullptr}, {a, "B", b},   {a, "b c", c},
        {a, "C", nullptr},   {b, "C", c},         {b, "c", c},       {c, "X", nullptr},
    };
    for (const Case& k : cases)
        EXPECT_EQ(k.from->FindAnimation(k.key), k.found) << k.from->GetName() << " / " << k.key;
    // An index holds all descendants, not just children: four below the root, two below A. Group b
    // has no index although C hangs below it, so its lookups above must succeed without one.
    EXPECT_EQ(root->GetNameIndex()->Count(), 4);
    EXPECT_EQ(a->GetNameIndex()->Count(), 2);
    EXPECT_EQ(b->GetNameIndex(), nullptr);
    EXPECT_EQ(d->GetNameIndex(), nullptr);

    char full[256];
    c->GetFullName(full, sizeof full, false);
    EXPECT_STREQ(full, "A B C");
    c->GetFullName(full, sizeof full, true);
    EXPECT_STREQ(full, "Root A B C");
    // The size counts the terminator, so 4 bytes leave room for three letters and the name is cut
    // to "Roo".
    c->GetFullName(full, 4, true);
    EXPECT_STREQ(full, "Roo");
}

TEST_F(AnimTree, PicksVariantsAndBindsToItsList)
{
    tPXAnimTree* tree = LoadTree(Chain3());
    ASSERT_NE(tree, nullptr);
    tPXAnimList* list = tree->GetAnimList();
    ASSERT_NE(list, nullptr);
    tPXAnimGroup* c = tree->GetGroup(2);
    EXPECT_EQ(c->GetAnimList(), list);
    // C owns list entries 3 to 5, so variant 1 is animation 4. Variant 3 is one past its end and
    // gives null, or -1 as an index.
    EXPECT_EQ(c->GetAnimation(1), list->GetAnim(4));
    EXPECT_EQ(c->GetAnimation(3), nullptr);
    EXPECT_EQ(c->GetAnimIndex(3), -1);
    // An index of -1 asks for a random variant. With one variant the answer is fixed, and a group
    // without variants gives null.
    EXPECT_EQ(tree->GetGroup(1)->GetAnimation(-1), list->GetAnim(2));
    EXPECT_EQ(tree->GetGroup(3)->GetAnimation(-1), nullptr);
    std::set<const tPXAnim*> seen;
    for (int i = 0; i < 200; ++i)
        seen.insert(c->GetAnimation(-1));
    // Comparing whole sets checks both directions: 200 draws reach all three variants, and none
    // strays into a neighbouring group's animations.
    EXPECT_EQ(seen, (std::set<const tPXAnim*>{list->GetAnim(3), list->GetAnim(4), list->GetAnim(5)}));

    // The tree answers for its current group.
    EXPECT_EQ(tree->GetCount(), 6);
    // Until this call the tree answered with the root's count of 6. Afterwards variant numbers are
    // relative to C, so 2 maps to list entry 3 + 2 = 5.
    c->MakeCurrent();
    EXPECT_EQ(tree->GetCurrent(), c);
    EXPECT_EQ(tree->GetCount(), 3);
    EXPECT_EQ(tree->GetAnimIndex(2), 5);

    char name[256] = {};
    tPXAnimGroup* found = nullptr;
    // The result is the variant number inside the owning group, not the list index: animation 4 is
    // variant 1 of C. The name buffer gets the path with the root in front, and the next lookup
    // passes null for it.
    EXPECT_EQ(tree->FindIndexOfAnim(list->GetAnim(4), name, &found), 1);
    EXPECT_EQ(found, c);
    EXPECT_STREQ(name, "Root A B C");
    // A group with children still finds its own variants.
    EXPECT_EQ(tree->FindIndexOfAnim(list->GetAnim(1), nullptr, &found), 1);
    EXPECT_EQ(found, tree->GetGroup(0));
}

TEST_F(AnimTree, RandomPicksReachEveryVariantOfALargeGroup)
{
    TreeFile t;
    // The fields are name, parent, variant count and first variant; parent 0xFFFF puts the group
    // directly below the root. A count of 150 is more than a signed byte can hold.
    t.groups = {{"many", 0xFFFF, 150, 0}};
    for (int i = 0; i < 150; ++i)
        t.variants.push_back(int16_t(i));
    tPXAnimTree* tree = LoadTree(t, 150);
    ASSERT_NE(tree, nullptr);
    // A fixed seed makes the draws repeatable. 30000 draws give about 200 for each of the 150
    // variants, so a missing one points to the pick and not to chance.
    PXRandom_SetSeed(12345);
    std::set<const tPXAnim*> seen;
    for (int i = 0; i < 30000; ++i)
        seen.insert(tree->GetGroup(0)->GetAnimation(-1));
    EXPECT_EQ(seen.count(nullptr), 0u);
    EXPECT_EQ(seen.size(), 150u);
}

TEST_F(AnimTree, NameIndexIgnoresCaseWhenHashesCollide)
{
    // Two names of one hash: the lookup must compare the text, without case.
    std::string first, second;
    // Searching for a colliding pair at run time keeps the test valid if the hash changes. The
    // break leaves just the innermost loop; the outer three stop because second is no longer
    // empty.
    for (char x = 'a'; x <= 'z' && second.empty(); ++x)
        for (char y = 'a'; y <= 'z' && second.empty(); ++y)
            for (char u = 'a'; u <= 'z' && second.empty(); ++u)
                for (char v = 'a'; v <= 'z'; ++v) {
                    const std::string p{x, y}, q{u, v};
                    if (p != q && tPXIndexTable::Hash(p.c_str(), nullptr) == tPXIndexTable::Hash(q.c_str(), nullptr)) {
                        first = p, second = q;
                        break;
                    }
                }
    ASSERT_FALSE(second.empty());
    TreeFile t;
    t.groups = {{first, 0xFFFF, 1, 0}, {second, 0xFFFF, 1, 1}};
    t.variants = {0, 1};
    tPXAnimTree* tree = LoadTree(t, 2);
    ASSERT_NE(tree, nullptr);
    std::string upper = second;
    for (char& ch : upper)
        ch = char(ch - 'a' + 'A');
    // The colliding name sits in group 1, so a lookup that trusted the hash alone could answer
    // with group 0.
    EXPECT_EQ(tree->FindAnimation(second.c_str()), tree->GetGroup(1));
    EXPECT_EQ(tree->FindAnimation(upper.c_str()), tree->GetGroup(1));
}

TEST_F(AnimTree, RefusesPayloadsThatDoNotHoldTogether)
{
    // Each row bends one field of a good tree and names a part of the expected error text. A
    // parent must come before its child, which also rules out loops. The offset 0xFFFFFFF0 is 16
    // short of 2^32, so a 32-bit sum of offset and size could wrap to a small number.
    struct Case {
        const char* why;
        void (*bend)(TreeFile&);
        const char* error;
    } cases[] = {
        {"later parent", [](TreeFile& t) { t.groups[0].parent = 2; }, "parent"},
        {"own parent", [](TreeFile& t) { t.groups[1].parent = 1; }, "parent"},
        {"variants past the array", [](TreeFile& t) { t.groups[2].count = 4; }, "variants lie outside"},
        {"negative start", [](TreeFile& t) { t.groups[2].start = -1; }, "variants lie outside"},
        {"negative count", [](TreeFile& t) { t.groups[2].count = -2; }, "variants lie outside"},
        {"group count past payload", [](TreeFile& t) { t.groupCount = 1000; }, "group records run past"},
        {"negative group count", [](TreeFile& t) { t.groupCount = -1000; }, "group records run past"},
        {"variant count past payload", [](TreeFile& t) { t.variantCount = 1000; }, "variant indices run past"},
        {"negative variant count", [](TreeFile& t) { t.variantCount = -5; }, "variant indices run past"},
        {"offset past payload", [](TreeFile& t) { t.offset = 0xFFFFFFF0; }, "variant indices run past"},
        {"unterminated name", [](TreeFile& t) { t.unterminated = true; }, "not ended"},
        {"path too long",
         [](TreeFile& t) {
             t.groups.clear();
             // Every group hangs below the one before. Eight names of 31 letters with seven blanks
             // make exactly 255 characters; the ninth brings the path to 287.
             for (int i = 0; i < 9; ++i)
                 t.groups.push_back({std::string(31, char('a' + i)), uint16_t(i ? i - 1 : 0xFFFF), 0, 0});
         },
         "longer than 255"},
    };
    int serial = 0;
    for (const Case& k : cases) {
        // Starting from a fresh tree keeps one row's damage out of the next.
        TreeFile t = Chain3();
        k.bend(t);
        tPXAnimTree* tree = LoadTree(t, 6, "bad" + std::to_string(serial++));
        // A refused payload still gives a tree object, so callers can ask for the error and get
        // empty answers instead of a null pointer.
        ASSERT_NE(tree, nullptr) << k.why;
        EXPECT_NE(std::strstr(tree->GetLoadError(), k.error), nullptr) << k.why << ": " << tree->GetLoadError();
        EXPECT_EQ(tree->GetGroupCount(), 0) << k.why;
        EXPECT_EQ(tree->GetCount(), 0) << k.why;
        EXPECT_EQ(tree->FindAnimation("A"), nullptr) << k.why;
    }
}

#ifdef WF_DATA_DIR
TEST_F(AnimTree, BuiltTreeFindsEveryGroup)
{
    ASSERT_TRUE(LoadBuilt(std::string(WF_DATA_DIR) + "/Anims/Anims.ast", "Anims.ast"));
    tPXAnimTree* tree = Find<tPXAnimTree>("Anims", kPXAnimTree_Code);
    ASSERT_NE(tree, nullptr);
    EXPECT_STREQ(tree->GetLoadError(), "");
    tPXAnimList* list = tree->GetAnimList();
    ASSERT_NE(list, nullptr);
    ASSERT_GT(tree->GetGroupCount(), 0);
    std::set<const tPXAnim*> all;
    for (int32_t i = 0; i < tree->GetGroupCount(); ++i) {
        tPXAnimGroup* g = tree->GetGroup(i);
        char full[256];
        // The root's name is left out because lookup keys start below the root; with it the path
        // wouldn't be found.
        g->GetFullName(full, sizeof full, false);
        EXPECT_EQ(tree->FindAnimation(full), g) << full;
        for (int32_t v = 0; v < g->GetCount(); ++v) {
            ASSERT_NE(g->GetAnimation(v), nullptr) << full;
            all.insert(g->GetAnimation(v));
        }
    }
    // The set counts an animation once even if several groups share it, so equal sizes mean that
    // no animation of the list is left without a group.
    EXPECT_EQ(int32_t(all.size()), list->GetAnimCount());
}
#endif

}  // namespace
