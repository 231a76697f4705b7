// Variable sets: parent copies, strings on 64-bit, layout and loading.

#include "../PXAsset/AssetTestSupport.h"
#include "PXVars.h"

#include <gtest/gtest.h>

namespace {

constexpr uint32_t kHp = PXAsset_Code("HPTS");
constexpr uint32_t kName = PXAsset_Code("NAME");
constexpr uint32_t kPos = PXAsset_Code("POS3");

const tPXVars::tDesc kParentTable[] = {
    {tPXVars::kInt, "Hits", kHp, 0, 0},
    {tPXVars::kStringOwned, "Name", kName, 0, 0},
    {tPXVars::kVector3, "Pos", kPos, 0, 0},
    {0, nullptr, 0, 0, 0},
};

TEST(PXVars, LayoutAlignsAndChildCopiesParentValues)
{
    tPXVars parent;
    ASSERT_TRUE(parent.InitFromTable(kParentTable));
    EXPECT_EQ(parent.FindById(kPos)->offset, 4);  // after an int and a string: aligned to 4
    parent.SetInt(kHp, 3);
    parent.SetString(kName, "par");
    tPXVars child(&parent);
    ASSERT_TRUE(child.Init(0, 0));
    EXPECT_EQ(child.GetInt(kHp), 3);
    child.SetInt(kHp, 9);
    EXPECT_EQ(parent.GetInt(kHp), 3);
    EXPECT_EQ(child.GetInt(kHp), 9);
    EXPECT_STREQ(child.GetString(kName), "par");
    child.SetString(kName, "kid");
    child.SetString(kName, "kid2");  // the first copy is freed
    EXPECT_STREQ(child.GetString(kName), "kid2");
    EXPECT_STREQ(parent.GetString(kName), "par");
    child.SetString(kName, nullptr);
    EXPECT_EQ(child.GetString(kName), nullptr);
    EXPECT_NE(child.FindByName("hits"), nullptr);
    EXPECT_EQ(child.FindById(PXAsset_Code("hits")), nullptr);
    // A string value's word is a table index, not a pointer.
    EXPECT_LT(parent.Values()[parent.FindById(kName)->offset], 16u);
}

TEST(PXVars, DefineVarRefusesWhatInitDidNotReserve)
{
    tPXVars v;
    ASSERT_TRUE(v.Init(2, 8));
    EXPECT_NE(v.DefineVar(0, tPXVars::kInt, "a", 1, 0, nullptr, 0), nullptr);
    EXPECT_EQ(v.DefineVar(1, tPXVars::kMatrix44, "m", 2, 0, nullptr, 0), nullptr);
}

TEST(PXVars, ArrayElementsStayInsideTheirArrayAndKind)
{
    static const tPXVars::tDesc kTable[] = {
        {tPXVars::kVarSize12, "Codes", 1, 0, 3},
        {tPXVars::kInt, "After", 2, 0, 0},
        {tPXVars::kVarSize13, "Texts", 3, 0, 2},
        {0, nullptr, 0, 0, 0},
    };
    tPXVars v;
    ASSERT_TRUE(v.InitFromTableEx(kTable));
    const tPXVars::tEntry* codes = v.FindById(1);
    v.SetInt(2, 77);
    for (int32_t i = 0; i < 3; ++i)
        EXPECT_TRUE(v.SetIntElement(codes, i, 10 + i)) << i;
    EXPECT_EQ(v.GetIntElement(codes, 0), 10);
    EXPECT_EQ(v.GetIntElement(codes, 2), 12);
    // Past either end, on another kind or no entry: refused, nothing moved.
    EXPECT_FALSE(v.SetIntElement(codes, 3, 5));
    EXPECT_FALSE(v.SetIntElement(codes, -1, 5));
    EXPECT_FALSE(v.SetIntElement(v.FindById(2), 0, 5));
    EXPECT_FALSE(v.SetIntElement(v.FindById(3), 0, 5));
    EXPECT_FALSE(v.SetIntElement(nullptr, 0, 5));
    EXPECT_EQ(v.GetInt(2), 77);
    EXPECT_EQ(v.GetIntElement(codes, 3), 0);
    EXPECT_EQ(v.GetIntElement(v.FindById(2), 0), 0);
    EXPECT_TRUE(v.SetStringElement(v.FindById(3), 1, "b"));
    EXPECT_FALSE(v.SetStringElement(codes, 0, "a"));
    EXPECT_EQ(v.GetIntElement(codes, 0), 10);
}

class VarsFile : public ::testing::Test {
protected:
    void SetUp() override
    {
        asset_test::TestType();
        PXAssetEx_RegisterTypes();
    }
    bool Load(const ast::VarsBlock& vars, uint32_t type, const char* name, bool big = false)
    {
        ast::FileBuilder f(big);
        f.BeginBlock();
        f.BeginEntry(type, name, 2);
        vars.Write(f.Data());
        f.EndEntry();
        f.EndBlock();
        m_data.Write("vars.ast", f.Bytes());
        m_block.ReleaseAll();
        return PXAssetPool_ReadFile("vars", &m_block) && m_block.Used() == 1;
    }
    tPXAssetEx* Asset() { return static_cast<tPXAssetEx*>(m_block.GetAsset(0)); }
    void TearDown() override { m_block.ReleaseAll(); }
    asset_test::tTempData m_data;
    tPXAssetBlock m_block;
};

TEST_F(VarsFile, ReadsStringsAndOverridesInBothByteOrders)
{
    ast::VarsBlock vars;
    vars.overrides.push_back({PXAsset_Code("POS4"), {6, {0x3F800000u, 0, 0, 0}, "", false}});
    vars.vars.push_back({"Label", PXAsset_Code("LABL"), 0, {1, {}, "hello", false}});
    vars.vars.push_back({"Count", PXAsset_Code("CONT"), 0, {2, {42}, "", false}});
    vars.vars.push_back({"Blob", PXAsset_Code("BLOB"), 0, {11, {5, 6}, "", true}});
    for (bool big : {false, true}) {
        ASSERT_TRUE(Load(vars, PXAsset_Code("AVEC"), "vec", big)) << PXAssetPool_GetLastError();
        tPXVars& v = Asset()->Vars();
        EXPECT_STREQ(v.GetString(PXAsset_Code("LABL")), "hello");
        EXPECT_EQ(v.GetInt(PXAsset_Code("CONT")), 42);
        EXPECT_FLOAT_EQ(v.GetFloat(PXAsset_Code("POS4")), 1.0f);
        EXPECT_STREQ(v.FindById(PXAsset_Code("BLOB"))->name, "Blob");
        EXPECT_EQ(v.CountAll(), 4);
    }
}

TEST_F(VarsFile, ValueAssetsLoadAtVersionTwoOnly)
{
    struct {
        uint32_t type;
        const char* variable;
        uint32_t id, valueType;
        int32_t words;
    } kinds[] = {
        {PXAsset_Code("AVEC"), "Position", PXAsset_Code("POS4"), tPXVars::kVector4, 4},
        {PXAsset_Code("AMTX"), "Matrix", PXAsset_Code("MT44"), tPXVars::kMatrix44, 16},
    };
    for (const auto& k : kinds) {
        ast::VarsBlock vars;
        std::vector<uint32_t> value(size_t(k.words), 0x40000000u);  // 2.0f
        vars.overrides.push_back({k.id, {k.valueType, value, "", false}});
        for (uint32_t version : {1u, 2u, 3u}) {
            SCOPED_TRACE(version);
            ast::FileBuilder f;
            f.BeginBlock();
            f.BeginEntry(k.type, "value", version);
            vars.Write(f.Data());
            f.EndEntry();
            f.EndBlock();
            m_data.Write("value.ast", f.Bytes());
            m_block.ReleaseAll();
            ASSERT_TRUE(PXAssetPool_ReadFile("value", &m_block));
            ASSERT_EQ(m_block.Used(), version == 2 ? 1 : 0);
            if (version != 2)
                continue;
            tPXVars& v = Asset()->Vars();
            const tPXVars::tEntry* e = v.FindByName(k.variable);
            ASSERT_NE(e, nullptr);
            EXPECT_EQ(e, v.FindById(k.id));
            EXPECT_EQ(e->Type(), k.valueType);
            EXPECT_FLOAT_EQ(v.GetFloat(k.id), 2.0f);
            EXPECT_GE(Asset()->GetObjectSize(), uint32_t(k.words) * 4);
        }
    }
}

TEST_F(VarsFile, MalformedBlocksFail)
{
    ast::VarsBlock unknownOverride;
    unknownOverride.overrides.push_back({PXAsset_Code("NOPE"), {2, {1}, "", false}});
    EXPECT_FALSE(Load(unknownOverride, PXAsset_Code("AVEC"), "u"));
    ast::VarsBlock noParent;  // a block without defaults takes no overrides
    noParent.overrides.push_back({PXAsset_Code("POS4"), {6, {0, 0, 0, 0}, "", false}});
    EXPECT_FALSE(Load(noParent, PXAsset_Code("ASTX"), "np"));

    // A string offset outside the string area.
    ast::VarsBlock good;
    good.vars.push_back({"S", PXAsset_Code("STR1"), 0, {1, {}, "x", false}});
    ast::FileBuilder f;
    f.BeginBlock();
    f.BeginEntry(PXAsset_Code("ASTX"), "badstr", 2);
    ast::Out body;
    good.Write(body);
    body.Bytes()[12 + 12] = 0x40;  // the value word of the only variable
    f.Data().Raw(body.Bytes().data(), body.Bytes().size());
    f.EndEntry();
    f.EndBlock();
    m_data.Write("bs.ast", f.Bytes());
    tPXAssetBlock block;
    EXPECT_TRUE(PXAssetPool_ReadFile("bs", &block));  // the entry is skipped, the file goes on
    EXPECT_EQ(block.Used(), 0);
    tPXAsset* skipped = PXAssetPool_GetAsset("badstr", PXAsset_Code("ASTX"), false);
    ASSERT_NE(skipped, nullptr);
    EXPECT_FALSE(skipped->IsReady());
    EXPECT_EQ(static_cast<tPXAssetEx*>(skipped)->Vars().OwnCount(), 0);
    skipped->Release();
}

}  // namespace
