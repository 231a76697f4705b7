#include "CoreGame/CoreGameTestUtil.h"
#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentPosition.h"
#include "CoreGame/Code/Components/CGComponentRender.h"

#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXCamera.h"
#include "PXModel.h"
#include "PXParticle.h"
#include "PXWorldProcessAPI.h"

#include <cstdio>
#include <string>
#include <vector>

namespace {

// ---------------------------------------------------------------------------
// Drawn objects: a model type standing for the platform model, and an
// emitter, both recording what the render layer is asked.

// An asset type registered on first use, making T(name, type).
template <class T>
class tRegisteredType : public tPXAsset::tType {
public:
    // The pool is handed this object's address, so the type must outlive its use there. Both
    // Type() functions therefore create it with new and never delete it.
    tRegisteredType(uint32_t code, const char* name) : tPXAsset::tType(code, name) { PXAssetPool_RegisterType(this); }
    tPXAsset* Create(const char* name) override { return new T(name, this); }
};

// Kept per object, so a test can tell a copy's calls from those of the asset it was copied from.
struct tCallLog {
    int culls = 0;
    std::vector<int32_t> renders;  // cull results handed to the submission
};

class tTestModel : public tPXModel {
public:
    // The static local registers the type on the first call only. MakeAsset calls Type() to get
    // the code, so registration always comes before the pool is asked for the asset.
    static tPXAsset::tType* Type()
    {
        static auto* type = new tRegisteredType<tTestModel>(kPXModel_Code, "Model");
        return type;
    }

    // The palette of three matrices is what makes items of this model report a node count of 3.
    tTestModel(const char* name, tPXAsset::tType* type) : tPXModel(name), m_type(type) { SetPalette(3); }
    ~tTestModel() override { delete[] m_palette; }
    tPXAsset::tType* GetType() override { return m_type; }
    // A source can refuse to be copied.
    bool CanReference(tPXAssetReferenceable* source, uint32_t) override
    {
        // The cast relies on the source being a tTestModel too, which holds while models in these
        // tests come from MakeModel or MakeAsset<tTestModel>.
        return !static_cast<tTestModel*>(source)->refuseCopies;
    }
    // Returns whatever the test stored in cullResult, so a case can choose whether the model
    // counts as seen.
    int32_t Cull(int32_t argument, const pxcamera* view) override
    {
        ++log.culls;
        lastCullArgument = argument;
        lastView = view;
        return cullResult;
    }
    int32_t Render(const pxcamera*, int32_t cullState) override
    {
        log.renders.push_back(cullState);
        return 0;
    }
    // Replaces the whole palette with identity matrices. Pointers obtained from GetNodeMatrices
    // earlier are dangling afterwards.
    void SetPalette(int32_t count)
    {
        delete[] m_palette;
        m_palette = new msmatrix[size_t(count)];
        for (int32_t i = 0; i < count; ++i)
            m_palette[i] = *PXMatrix_GetIdentity();
        m_paletteCount = count;
    }

    tCallLog log;
    bool refuseCopies = false;
    int32_t cullResult = 0;
    int32_t lastCullArgument = 0;
    const pxcamera* lastView = nullptr;

private:
    tPXAsset::tType* m_type;
};

constexpr uint32_t kEmitterCode = PXAsset_Code("EMIT");

class tTestEmitter : public tPXAssetReferenceable, public tPXWorldProcessAPI {
public:
    static tPXAsset::tType* Type()
    {
        static auto* type = new tRegisteredType<tTestEmitter>(kEmitterCode, "Emitter");
        return type;
    }

    tTestEmitter(const char* name, tPXAsset::tType* type) : tPXAssetReferenceable(name), m_type(type)
    {
        for (msmatrix& m : matrices)
            m = *PXMatrix_GetIdentity();
    }
    tPXAsset::tType* GetType() override { return m_type; }
    // The cast to the interface must come before the conversion to void*. With two base classes,
    // `this` converted directly would give the address of the whole object, which need not be that
    // of the tPXWorldProcessAPI part.
    void* GetWorldNode() override { return static_cast<tPXWorldProcessAPI*>(this); }
    bool CanReference(tPXAssetReferenceable*, uint32_t) override { return true; }
    // Must match the size of `matrices`, since a draw writes as many as are reported here.
    int32_t GetMatrixCount() override { return 2; }
    msmatrix* GetMatrices() override { return matrices; }
    bool GetFlag() override { return false; }
    // The fixed result 0 counts as seen, so a drawn emitter always goes on to Render with 0.
    int32_t Cull(int32_t, const pxcamera*) override
    {
        ++log.culls;
        return 0;
    }
    int32_t Render(const pxcamera*, int32_t cullState) override
    {
        log.renders.push_back(cullState);
        return 0;
    }

    msmatrix matrices[2];
    tCallLog log;

private:
    tPXAsset::tType* m_type;
};

// ---------------------------------------------------------------------------
// Render functions that record their calls.

struct tDrawCall {
    char function;
    std::vector<tCGRenderItem*> items;
};
// Shared by all Record functions. SetUp and DrawPass clear it, so its contents describe the latest
// DrawPass call.
std::vector<tDrawCall> g_calls;

// Each letter instantiates a separate function with its own address, so 'f' and 'g' count as
// different render functions when items are batched. The item pointers are copied, because the
// array belongs to the caller.
template <char Name>
void Record(tCGRenderItem** items, uint32_t count)
{
    g_calls.push_back({Name, std::vector<tCGRenderItem*>(items, items + count)});
}

// The functions and batch sizes of the recorded calls, e.g. "f512 f1".
std::string Calls()
{
    std::string out;
    for (const tDrawCall& c : g_calls)
        out += (out.empty() ? "" : " ") + std::string(1, c.function) + std::to_string(c.items.size());
    return out;
}

// Returns an empty string when the pass called no render function.
std::string DrawPass(tCGHash pass)
{
    g_calls.clear();
    CGComponentRender_DrawPass(pass);
    return Calls();
}

// The order of this list decides the bits: PASS_NORMAL gets 0x01 and PASS_WIPE, the sixth, gets
// 0x20. Running it again for the next test adds no bits.
void RegisterStandardPasses()
{
    for (tCGHash pass : {PASS_NORMAL, PASS_HUD, PASS_HUD2D, PASS_SHADOWS, PASS_REFLECTION, PASS_WIPE})
        CGComponentRender_RegisterPass(pass);
}

// The tolerance of 1e-5 absorbs rounding from matrix products.
bool SameMatrix(const msmatrix& a, const msmatrix& b)
{
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            if (std::fabs(a.m[r][c] - b.m[r][c]) > 1e-5f)
                return false;
    return true;
}

// Fills row by row, so the value at index 14 lands in m[3][2], the z translation. Missing values
// stay zero; more than 16 would write past the matrix.
msmatrix Rows(std::initializer_list<float> values)
{
    msmatrix m{};
    int i = 0;
    for (float v : values) {
        m.m[i / 4][i % 4] = v;
        ++i;
    }
    return m;
}

class CGComponentRenderTest : public cgtest::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        RegisterStandardPasses();
        // Counts on across tests, so no two of them share a group name and assets from one cannot
        // turn up in another.
        static int serial = 0;
        group = "//rendertest" + std::to_string(serial++);
        PXAssetPool_CreateGroup(group.c_str(), false);
        // Start each test with nothing left to rebuild from the last.
        for (tCGHash pass : {PASS_NORMAL, PASS_HUD, PASS_HUD2D, PASS_SHADOWS, PASS_REFLECTION, PASS_WIPE})
            CGComponentRender_DrawPass(pass);
        g_calls.clear();
    }
    // The test's own references are released before the group that holds the assets is deleted.
    void TearDown() override
    {
        FrameworkTest::TearDown();
        for (tPXAsset* a : held)
            a->Release();
        PXAssetPool_DeleteGroup(group.c_str());
    }

    tCGComponentRender* MakeComponent(const char* name)
    {
        auto* e = new tCGEntity(tCGHash(name));
        return e->GetOrCreateComponent<tCGComponentRender>();
    }
    // The function is set after the item is added. That works because adding marks the item's
    // passes as changed, and the cache is not rebuilt until the next draw.
    tCGRenderItem* AddItem(tCGComponentRender* c, uint32_t mask, tCGRenderFunction f)
    {
        tCGRenderItem* item = c->AddItem(new tCGRenderItem(mask));
        item->SetRenderFunction(f);
        return item;
    }
    // A model in the test group; the test holds one reference, as an asset
    // file would.
    template <class T>
    T* MakeAsset(const std::string& path)
    {
        // The last argument, true, lets the pool create the asset if the path is new. The
        // reference this returns is the one TearDown releases.
        auto* a = static_cast<T*>(PXAssetPool_GetAsset(path.c_str(), T::Type()->m_code, true));
        held.push_back(a);
        return a;
    }
    tTestModel* MakeModel(const char* name) { return MakeAsset<tTestModel>(group + "/" + name); }

    std::string group;
    std::vector<tPXAsset*> held;
};

// ---------------------------------------------------------------------------
// Passes.

TEST_F(CGComponentRenderTest, PassesTakeTheirBitInRegistrationOrderAndAt32Stop)
{
    // Bits follow the order in RegisterStandardPasses. The null hash and a name that was not
    // registered both give an empty mask.
    const struct {
        tCGHash name;
        uint32_t mask;
    } cases[] = {{PASS_NORMAL, 0x01}, {PASS_HUD, 0x02},        {PASS_HUD2D, 0x04},       {PASS_SHADOWS, 0x08},
                 {PASS_REFLECTION, 0x10}, {PASS_WIPE, 0x20},   {CGHash_Null, 0},         {tCGHash("PASS_NONE"), 0}};
    for (const auto& c : cases)
        EXPECT_EQ(CGComponentRender_GetPassMask(c.name), c.mask) << std::hex << c.name.GetValue();

    // Again: no new bit.
    const uint32_t before = CGComponentRender_GetPassCount();
    CGComponentRender_RegisterPass(PASS_NORMAL);
    EXPECT_EQ(CGComponentRender_GetPassMask(PASS_NORMAL), 0x01u);
    EXPECT_EQ(CGComponentRender_GetPassCount(), before);

    // 0x01 for normal and 0x08 for shadows combine to 0x09; the unregistered and null names add
    // nothing.
    EXPECT_EQ(CGComponentRender_MakePassMask(PASS_NORMAL, PASS_SHADOWS, tCGHash("PASS_NONE"), CGHash_Null, CGHash_Null,
                                             CGHash_Null, CGHash_Null, CGHash_Null),
              0x09u);

    char name[32];
    // Fills the remaining bits from the current count, each new pass taking the next one: with six
    // registered, the first extra gets 1 << 6.
    for (uint32_t i = CGComponentRender_GetPassCount(); i < 32; ++i) {
        std::snprintf(name, sizeof name, "PASS_EXTRA_%u", i);
        CGComponentRender_RegisterPass(tCGHash(name));
        EXPECT_EQ(CGComponentRender_GetPassMask(tCGHash(name)), 1u << i);
    }
    // All 32 bits are taken, so this pass is refused without an error: its mask is 0, the count
    // stays put and drawing it calls nothing.
    CGComponentRender_RegisterPass(tCGHash("PASS_33RD"));
    EXPECT_EQ(CGComponentRender_GetPassMask(tCGHash("PASS_33RD")), 0u);
    EXPECT_EQ(CGComponentRender_GetPassCount(), 32u);
    EXPECT_EQ(DrawPass(tCGHash("PASS_33RD")), "");
}

TEST_F(CGComponentRenderTest, AnItemIsDrawnInThePassesOfItsMaskOnly)
{
    tCGComponentRender* c = MakeComponent("a");
    // 0x09 is the normal bit, 0x01, plus the shadows bit, 0x08.
    AddItem(c, 0x09, Record<'f'>);
    const struct {
        tCGHash pass;
        const char* calls;
    } cases[] = {{PASS_NORMAL, "f1"}, {PASS_HUD, ""},        {PASS_HUD2D, ""},
                 {PASS_SHADOWS, "f1"}, {PASS_REFLECTION, ""}, {PASS_WIPE, ""}};
    for (const auto& k : cases)
        EXPECT_EQ(DrawPass(k.pass), k.calls) << std::hex << k.pass.GetValue();
}

TEST_F(CGComponentRenderTest, ItemsGoInBatchesOfOneFunctionAndAtMost512)
{
    // Items keep their order and are not sorted by function, so "fgf" needs three batches. A batch
    // may run on across components, as in "ff|f", and a skipped item does not break it, as in
    // "f-f".
    const struct {
        const char* functions;  // one item each, in order, over components split at '|'
        const char* calls;
    } cases[] = {
        {"fgf", "f1 g1 f1"},
        {"ff|f", "f3"},
        {"f|g|g", "f1 g2"},
        {"f-f", "f2"},  // '-': an item without a function is skipped
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.functions);
        tCGComponentRender* c = MakeComponent("batch");
        for (const char* p = k.functions; *p; ++p) {
            if (*p == '|')
                c = MakeComponent("batch");
            else
                AddItem(c, 0x01, *p == 'f' ? Record<'f'> : *p == 'g' ? Record<'g'> : nullptr);
        }
        EXPECT_EQ(DrawPass(PASS_NORMAL), k.calls);
        // Entities of this case would otherwise still be drawn in the next one.
        cgtest::KillAndDeleteAll();
    }

    tCGComponentRender* c = MakeComponent("many");
    std::vector<tCGRenderItem*> items;
    // One more than a batch can hold, so the draw must split into 512 and 1.
    for (int i = 0; i < 513; ++i)
        items.push_back(AddItem(c, 0x01, Record<'f'>));
    EXPECT_EQ(DrawPass(PASS_NORMAL), "f512 f1");
    // Joining the two batches and comparing with the order of adding shows that the split neither
    // loses, repeats nor reorders an item.
    std::vector<tCGRenderItem*> drawn = g_calls[0].items;
    drawn.insert(drawn.end(), g_calls[1].items.begin(), g_calls[1].items.end());
    EXPECT_EQ(drawn, items);
}

TEST_F(CGComponentRenderTest, AnUnchangedPassRedrawsItsCacheAndAChangeRebuildsIt)
{
    tCGComponentRender* a = MakeComponent("a");
    tCGRenderItem* itemA = AddItem(a, 0x01, Record<'f'>);
    tCGComponentRender* b = MakeComponent("b");
    tCGRenderItem* itemB = AddItem(b, 0x01, nullptr);
    EXPECT_EQ(CGComponentRender_GetDirtyMask() & 0x01, 0x01u);
    EXPECT_EQ(DrawPass(PASS_NORMAL), "f1");
    EXPECT_EQ(CGComponentRender_GetDirtyMask() & 0x01, 0u);

    // b had nothing to draw when the cache was built: a new function alone
    // does not bring it in, the same draw comes from the cache.
    itemB->SetRenderFunction(Record<'g'>);
    EXPECT_EQ(DrawPass(PASS_NORMAL), "f1");
    EXPECT_EQ(DrawPass(PASS_NORMAL), "f1");

    // The steps build on one another. Hiding a changes the pass, so the rebuild finally picks up
    // b's new function and gives "g1"; showing a again puts it back in front of b.
    const struct {
        const char* step;
        void (*change)(tCGRenderItem*, tCGRenderItem*);
        const char* calls;
    } steps[] = {
        {"hide a", [](tCGRenderItem* x, tCGRenderItem*) { x->SetVisible(false); }, "g1"},
        {"hide a again", [](tCGRenderItem* x, tCGRenderItem*) { x->SetVisible(false); }, "g1"},
        {"show a", [](tCGRenderItem* x, tCGRenderItem*) { x->SetVisible(true); }, "f1 g1"},
        {"hide b", [](tCGRenderItem*, tCGRenderItem* y) { y->SetVisible(false); }, "f1"},
    };
    for (const auto& s : steps) {
        s.change(itemA, itemB);
        EXPECT_EQ(DrawPass(PASS_NORMAL), s.calls) << s.step;
    }

    // A removed item marks its passes; the component leaves the cache.
    EXPECT_TRUE(a->RemoveItem(itemA));
    // The item is already gone, so a second removal reports false.
    EXPECT_FALSE(a->RemoveItem(itemA));
    EXPECT_EQ(CGComponentRender_GetDirtyMask() & 0x01, 0x01u);
    // a has no items left and b is still hidden from the last step, so nothing is drawn.
    EXPECT_EQ(DrawPass(PASS_NORMAL), "");
}

TEST_F(CGComponentRenderTest, KillingOrReplacingAComponentTakesItsItemsOutOfTheCache)
{
    tCGComponentRender* a = MakeComponent("a");
    AddItem(a, 0x01, Record<'f'>);
    tCGComponentRender* b = MakeComponent("b");
    AddItem(b, 0x01, Record<'g'>);
    EXPECT_EQ(DrawPass(PASS_NORMAL), "f1 g1");

    // Kill takes the items out at once, while the component itself can still be read until the
    // dead entities are deleted.
    a->GetEntity()->Kill();
    EXPECT_TRUE(a->GetItems().empty());
    EXPECT_EQ(DrawPass(PASS_NORMAL), "g1");
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    // Deleting the dead entity afterwards must leave the cache as it was.
    EXPECT_EQ(DrawPass(PASS_NORMAL), "g1");

    // A second render component replaces and deletes the first, items too.
    tCGEntity* owner = b->GetEntity();
    // b is deleted by this call and must not be used below it.
    owner->AddComponent<tCGComponentRender>(new tCGComponentRender(owner));
    EXPECT_EQ(DrawPass(PASS_NORMAL), "");
}

// ---------------------------------------------------------------------------
// Transforms.

TEST_F(CGComponentRenderTest, TransformIsTheWorldMatrixScaledAboutTheEntitysPlace)
{
    msmatrix turned = Rows({0, 1, 0, 0, -1, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});  // 90 degrees about z
    // The scale acts on the world axes after the turn, and the position is not scaled. In the last
    // case (1, 0, 0) turns to (0, 1, 0), scales to (0, 3, 0) and moves to (10, 23, 30), which is
    // why row 0 holds the 3.
    const struct {
        const char* what;
        bool position;
        pvector scale;
        msmatrix expected;
    } cases[] = {
        {"no position, scale 2", false, pvector(2, 2, 2), Rows({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1})},
        {"no position, scale 1", false, pvector(1, 1, 1), *PXMatrix_GetIdentity()},
        {"turned at (10, 20, 30), scale (2, 3, 4)", true, pvector(2, 3, 4),
         Rows({0, 3, 0, 0, -2, 0, 0, 0, 0, 0, 4, 0, 10, 20, 30, 1})},
    };
    for (const auto& k : cases) {
        auto* e = new tCGEntity(tCGHash("moved"));
        if (k.position) {
            auto* p = e->GetOrCreateComponent<tCGComponentPosition>();
            p->SetWorldOrientation(turned);
            p->SetWorldPosition(pvector(10, 20, 30));
        }
        auto* c = e->GetOrCreateComponent<tCGComponentRender>();
        tCGRenderItem* item = AddItem(c, 0x01, Record<'f'>);
        c->SetScale(k.scale);
        // The new scale reaches the transform on this update, and the item receives it when the
        // pass is drawn.
        CGComponentRender_UpdateAll();
        ASSERT_EQ(DrawPass(PASS_NORMAL), "f1") << k.what;
        EXPECT_TRUE(SameMatrix(item->GetNodeTransform(), k.expected)) << k.what;
        EXPECT_TRUE(item->GetTransformNodes()) << k.what;
        cgtest::KillAndDeleteAll();
    }
}

TEST_F(CGComponentRenderTest, APositionAddedAfterTheRenderComponentIsFollowed)
{
    auto* e = new tCGEntity(tCGHash("late"));
    auto* c = e->GetOrCreateComponent<tCGComponentRender>();
    // Updates once without a position, so the later check proves that the component does not
    // settle for what it found the first time.
    c->UpdateTransform();
    EXPECT_TRUE(SameMatrix(c->GetTransform(), *PXMatrix_GetIdentity()));
    e->GetOrCreateComponent<tCGComponentPosition>()->SetWorldPosition(pvector(5, 6, 7));
    CGComponentRender_UpdateAll();
    EXPECT_EQ(c->GetTransform().m[3][0], 5.0f);
    EXPECT_EQ(c->GetTransform().m[3][2], 7.0f);

    // A killed entity's transform is left alone.
    e->Kill();
    // The extra reference covers the use of the entity after Kill and is dropped again at the end.
    // The moved position must not be followed, so x stays 5.
    e->AddRef();
    e->GetComponent<tCGComponentPosition>()->SetWorldPosition(pvector(1, 1, 1));
    CGComponentRender_UpdateAll();
    EXPECT_EQ(c->GetTransform().m[3][0], 5.0f);
    e->DropRef();
}

// ---------------------------------------------------------------------------
// Model and emitter items.

TEST_F(CGComponentRenderTest, AnOwnerIdDrawsTheOwnersOwnCopyOfTheModel)
{
    tTestModel* ball = MakeModel("ball");
    // A zero owner draws the model itself. Any other owner gets a copy in an Instances folder
    // beside the model, named with the id as eight lower-case hex digits, so 0xABCD becomes
    // "ball_0000abcd".
    const struct {
        const char* entity;
        uint32_t owner;
        std::string drawn;  // path of the drawn object
    } cases[] = {
        {"plain", 0, group + "/ball"},
        {"one", 0x0000ABCDu, group + "/Instances/ball_0000abcd"},
        {"two", 0xF00DFACEu, group + "/Instances/ball_f00dface"},
    };
    std::vector<tPXAsset*> drawn;
    for (const auto& k : cases) {
        // The fixture holds 1, the three cases add 3 and the two copies give 2 back, which leaves
        // the 2 checked below.
        ball->AddRef();  // the caller's reference, which the item takes
        tCGRenderItem* item =
            MakeComponent(k.entity)->AddModel(ball, 0x01, tCGHash::FromValue(k.owner), 0x80);
        ASSERT_NE(item, nullptr) << k.entity;
        // The last argument, false, only looks the path up, so this finds nothing unless AddModel
        // already made the object there.
        tPXAsset* found = PXAssetPool_GetAsset(k.drawn.c_str(), kPXModel_Code, false);
        ASSERT_NE(found, nullptr) << k.drawn;
        // Gives back the reference the lookup took. The pointer stays usable because the item
        // keeps the asset alive.
        found->DropRef();
        EXPECT_EQ(item->GetAsset(), found) << k.entity;
        EXPECT_EQ(static_cast<tCGRenderItemAsset*>(item)->IsInstanced(), k.owner != 0) << k.entity;
        EXPECT_EQ(item->GetModel(), found);
        EXPECT_EQ(item->GetNodeCount(), 3);
        drawn.push_back(found);
    }
    // Two owners of the same model must not share a copy.
    EXPECT_NE(drawn[1], drawn[2]);
    // The copies dropped the references they were given; the plain item holds its own.
    EXPECT_EQ(ball->GetRefCount(), 2);
    char text[64] = {};
    MakeComponent("described")->DebugText(0, text, sizeof text);
    EXPECT_STREQ(text, "Visible:on");
    tCGComponentRender* one = tCGComponentRender::FindByEntityName(tCGHash("one"));
    one->DebugText(1, text, sizeof text);
    EXPECT_STREQ(text, "ball_0000abcd (model)");
    std::snprintf(text, sizeof text, "untouched");
    one->DebugText(2, text, sizeof text);
    EXPECT_STREQ(text, "untouched");

    // Killing the entities lets the copies go and hands back the plain reference.
    cgtest::KillAndDeleteAll();
    EXPECT_EQ(ball->GetRefCount(), 1);
}

TEST_F(CGComponentRenderTest, AnInstanceThatCannotBeMadeIsRefusedAndTheCallerKeepsItsReference)
{
    tTestModel* m = MakeModel("shy");
    m->refuseCopies = true;
    m->AddRef();
    // The non-zero owner asks for a copy, which the model refuses. The result is null and the
    // count stays at 2: the fixture's reference and the caller's.
    EXPECT_EQ(MakeComponent("shy")->AddModel(m, 0x01, tCGHash::FromValue(7), 0), nullptr);
    EXPECT_EQ(m->GetRefCount(), 2);
    m->DropRef();
}

TEST_F(CGComponentRenderTest, AnInstancePathOver256CharactersIsRefusedNotCut)
{
    // "<group>/<folders>/Instances/m_00000001": the folders make up the length.
    const std::string tail = "Instances/m_00000001";
    // 256 is the longest path accepted, 257 the shortest refused, and 300 is well past the limit.
    for (size_t total : {size_t(256), size_t(257), size_t(300)}) {
        SCOPED_TRACE(total);
        // Takes off the group, the two slashes around the folders and the 20 characters of the
        // tail. With a 13-character group and a total of 256, 221 characters remain for the
        // folders.
        const size_t size = total - group.size() - 2 - tail.size();
        // Folder names hold at most 31 characters.
        const size_t k = (size + 31) / 31, letters = size - (k - 1);
        // The letters are spread evenly, with the remainder going to the first folders. For a size
        // of 221 there are 8 folders and 7 slashes, leaving 214 letters: six folders of 27 and two
        // of 26, all under the limit of 31.
        std::string folders;
        for (size_t i = 0; i < k; ++i)
            folders += (i ? "/" : "") + std::string(letters / k + (i < letters % k ? 1 : 0), char('a' + i));
        tTestModel* m = MakeAsset<tTestModel>(group + "/" + folders + "/m");
        ASSERT_NE(m, nullptr);

        // Larger than any total tried here, so a refusal comes from the 256 limit and not from the
        // buffer.
        char path[512];
        const bool made = tCGRenderItemAsset::MakeInstancePath(m, tCGHash::FromValue(1), path, sizeof path);
        EXPECT_EQ(made, total <= 256);
        m->AddRef();
        tCGRenderItem* item = MakeComponent("long")->AddModel(m, 0x01, tCGHash::FromValue(1), 0);
        EXPECT_EQ(item != nullptr, total <= 256);
        if (item) {
            EXPECT_EQ(std::string(path), group + "/" + folders + "/" + tail);
            // The asset's name is the last part of the path, without its folders.
            EXPECT_STREQ(item->GetAsset()->GetName(), "m_00000001");
        } else {
            // Refused: the caller keeps its reference.
            EXPECT_EQ(m->GetRefCount(), 2);
            m->DropRef();
        }
    }
}

TEST_F(CGComponentRenderTest, ModelBatchWritesThePaletteThenCullsAndSubmits)
{
    tTestModel* m = MakeModel("m");
    m->AddRef();
    auto* c = MakeComponent("m");
    auto* item = c->AddModel(m, 0x01, CGHash_Null, 0);
    ASSERT_NE(item, nullptr);
    item->GetNodeMatrices()[1] = Rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 5, 1});  // node 1 up by 5
    // The entity has no position, so the transform is the scale alone. Node 1's local z of 5
    // therefore ends up at 10, as `placed` says.
    c->SetScale(pvector(2, 2, 2));
    c->UpdateTransform();
    const msmatrix placed = Rows({2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 10, 1});

    // A cull result of 1 keeps the model from being submitted, while 3 and 0 are passed on to
    // Render. A hidden model is not culled at all, yet the item stores 1 for it.
    const struct {
        const char* what;
        bool transformNodes;
        uint32_t flags;
        int32_t cullResult;
        int culls;
        std::vector<int32_t> renders;
        int32_t stored;
    } cases[] = {
        {"seen", true, 0, 3, 1, {3}, 3},
        {"culled", true, 0, 1, 1, {}, 1},
        {"hidden", true, tPXModel::kHidden, 3, 0, {}, 1},
        {"nodes left alone", false, 0, 0, 1, {0}, 0},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // Clears the palette to zeros, which match neither expected matrix, so the checks below
        // can tell whether the draw wrote it.
        for (int j = 0; j < 3; ++j)
            m->GetNodeMatrices()[j] = msmatrix{};
        m->SetFlags(k.flags);
        m->cullResult = k.cullResult;
        m->log = tCallLog{};
        c->SetTransformNodes(k.transformNodes);
        CGComponentRender_DrawPass(PASS_NORMAL);
        EXPECT_EQ(m->log.culls, k.culls);
        EXPECT_EQ(m->log.renders, k.renders);
        EXPECT_EQ(static_cast<tCGRenderItemAsset*>(item)->GetCullResult(), k.stored);
        // A hidden model makes no Cull call, so these fields would still hold values from an
        // earlier case.
        if (k.culls) {
            EXPECT_EQ(m->lastCullArgument, 8);
            EXPECT_EQ(m->lastView, &PXScreen_CurrentCamera);
        }
        // This holds for the hidden case too: the palette is written before the model is tested
        // for being hidden.
        EXPECT_EQ(SameMatrix(m->GetNodeMatrices()[0], c->GetTransform()), k.transformNodes);
        EXPECT_EQ(SameMatrix(m->GetNodeMatrices()[1], placed), k.transformNodes);
    }

    // A palette smaller than the item's node count is written only as far as it goes.
    m->SetFlags(0);
    // The item still counts three nodes while the model now has room for one matrix, so writing by
    // the item's count would run past the palette.
    m->SetPalette(1);
    // The last case switched this off, and without it the draw would not write the palette.
    c->SetTransformNodes(true);
    CGComponentRender_DrawPass(PASS_NORMAL);
    EXPECT_TRUE(SameMatrix(m->GetNodeMatrices()[0], c->GetTransform()));
}

TEST_F(CGComponentRenderTest, EmitterBatchWritesTheEmittersOwnMatrices)
{
    auto* fx = MakeAsset<tTestEmitter>(group + "/sparks");
    // AddEmitter takes over a reference just as AddModel does, so the caller adds one first.
    fx->AddRef();
    auto* c = MakeComponent("fx");
    c->SetScale(pvector(3, 3, 3));
    c->UpdateTransform();
    tCGRenderItem* item = c->AddEmitter(fx, 0x01, tCGHash::FromValue(0x12), 0);
    ASSERT_NE(item, nullptr);
    // The copy has the same type as its source, so the cast holds. The non-zero owner makes it a
    // separate object.
    auto* copy = static_cast<tTestEmitter*>(item->GetAsset());
    ASSERT_NE(copy, fx);
    EXPECT_EQ(copy->GetTypeCode(), kEmitterCode);
    EXPECT_EQ(item->GetModel(), nullptr);
    // The count comes from the emitter's GetMatrixCount.
    EXPECT_EQ(item->GetNodeCount(), 2);
    char text[64];
    c->DebugText(1, text, sizeof text);
    EXPECT_STREQ(text, "sparks_00000012 (emitter)");

    CGComponentRender_DrawPass(PASS_NORMAL);
    EXPECT_EQ(copy->log.culls, 1);
    EXPECT_EQ(copy->log.renders, std::vector<int32_t>{0});
    // The item's local matrices are still identity, so the emitter's own matrices equal the
    // component's transform.
    EXPECT_TRUE(SameMatrix(copy->matrices[1], c->GetTransform()));
    // Only the copy is drawn; the source emitter is not even culled.
    EXPECT_EQ(fx->log.culls, 0);
}

TEST_F(CGComponentRenderTest, EmitterByNameFindsAParticleEmitter)
{
    PXParticle_Startup();
    auto* fx = MakeAsset<tPXSpriteEmitter>(group + "/dust");
    auto* c = MakeComponent("fx");
    // An unknown name returns null rather than an item without an asset.
    EXPECT_EQ(c->AddEmitterByName((group + "/nothing").c_str(), 0x01, tCGHash::FromValue(0x7), 0), nullptr);
    // The caller passes a name and no pointer, so unlike with AddEmitter there is no reference to
    // add first. The owner 0x7 again makes a copy, which is why the asset differs from fx.
    tCGRenderItem* item = c->AddEmitterByName((group + "/dust").c_str(), 0x01, tCGHash::FromValue(0x7), 0);
    ASSERT_NE(item, nullptr);
    ASSERT_NE(item->GetAsset(), nullptr);
    EXPECT_NE(item->GetAsset(), fx);
    EXPECT_EQ(item->GetAsset()->GetTypeCode(), kPXSpriteEmitter_Code);
}

}  // namespace
