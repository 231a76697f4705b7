// The forest's effect layer over the effect framework, on the recording
// device: files read through the engine's file systems, includes next to
// the effect file, constants and techniques with their reports.

#include "ArbForestFixture.h"

namespace {

using namespace plat::d3d;

// The tests share one small effect that takes FooScale from its header and its leaf array size
// from a macro, so it compiles only when both reach the compiler. Each test writes its files into
// the fixture's scratch folder and loads them with CArbEffect, whose returned text is empty on
// success. Later failures on constants and techniques come back as false, and some also add
// entries to Reports(), whose order is checked.
const char* const kArborFx = R"(#include "Foo.h"
float4 g_vColour = float4(1, 0, 0, 1);
float4 g_avLeafAngles[MAX_NUM_LEAF_ANGLES];
float4x4 g_mModelViewProj;
float4 VS(float4 p : POSITION) : POSITION { return mul(p, g_mModelViewProj); }
float4 PS() : COLOR0 { return FooScale(g_vColour) + g_avLeafAngles[0]; }
technique Branches { pass P0 { VertexShader = compile vs_2_0 VS(); PixelShader = compile ps_2_0 PS(); } }
)";
const char* const kFooH = "float4 FooScale(float4 c) { return c * 0.5; }\n";

class ArbEffects : public arbtest::ForestLayerTest {
protected:
    // Names and values alternate in one flat list, so its length must be even.
    arbor::ArbVector<std::string> Macros() { return arbor::ArbVector<std::string>{"MAX_NUM_LEAF_ANGLES", "8"}; }
};

TEST_F(ArbEffects, IncludesAreReadNextToTheEffectFile)
{
    Write("Arbor\\Shaders\\Arbor.fx", kArborFx);
    Write("Arbor\\Shaders\\Foo.h", kFooH);
    CArbEffect effect;
    EXPECT_EQ(effect.Load("Arbor\\Shaders\\Arbor.fx", Macros()), "");
    ASSERT_NE(effect.GetEffect(), nullptr);

    // Without a separator the include is read by its own name.
    Write("Plain.fx", kArborFx);
    CArbEffect plain;
    EXPECT_NE(plain.Load("Plain.fx", Macros()), "") << "no Foo.h in the current folder yet";
    Write("Foo.h", kFooH);
    // The same object is loaded again after its failure, so a failed load must leave it usable.
    EXPECT_EQ(plain.Load("Plain.fx", Macros()), "");

    CArbEffect missing;
    EXPECT_EQ(missing.Load("Arbor\\Shaders\\None.fx", Macros()), "Shader file [Arbor\\Shaders\\None.fx] does not exist");
    // One name without a value.
    arbor::ArbVector<std::string> odd{"MAX_NUM_LEAF_ANGLES"};
    EXPECT_NE(effect.Load("Arbor\\Shaders\\Arbor.fx", odd).find("Odd macro list"), std::string::npos);
}

TEST_F(ArbEffects, LongIncludePathsFailTheLoad)
{
    // The effect file's path fits; its folder and the included name together
    // pass 259 characters.
    const std::string folder = std::string(100, 'a') + "/" + std::string(100, 'b') + "/";
    // The folder is 202 characters and this name 70, 272 together, while the effect file's own
    // path is only 210.
    const std::string include = "Include_" + std::string(60, 'x') + ".h";
    Write(folder + "Arbor.fx", "#include \"" + include + "\"\n" + kArborFx);
    Write(folder + "Foo.h", kFooH);
    CArbEffect effect;
    const std::string result = effect.Load((folder + "Arbor.fx").c_str(), Macros());
    EXPECT_NE(result.find("error"), std::string::npos) << result;
    EXPECT_EQ(effect.GetEffect(), nullptr);
    ASSERT_FALSE(arbtest::Reports().empty());
    // The file with the long name is never written, so only this text tells the length check from
    // a plain missing file.
    EXPECT_NE(arbtest::Reports()[0].second.find("Include path too long"), std::string::npos);
}

TEST_F(ArbEffects, ConstantsAndTechniques)
{
    Write("Arbor\\Shaders\\Arbor.fx", kArborFx);
    Write("Arbor\\Shaders\\Foo.h", kFooH);
    CArbEffect effect;
    ASSERT_EQ(effect.Load("Arbor\\Shaders\\Arbor.fx", Macros()), "");

    const CArbEffectConstant colour = effect.GetConstant("g_vColour");
    // The constant's name is prefixed with the effect's file name, without its folder.
    EXPECT_EQ(colour.GetName(), "Arbor.fx::g_vColour");
    EXPECT_TRUE(colour.Set4f(0, 1, 0, 1));
    EXPECT_FALSE(colour.SetMatrix(CArbEffect::GetModelviewProjection())) << "a float4 takes no matrix";
    // The refused matrix shows only in the return value and adds no report.
    EXPECT_TRUE(arbtest::Reports().empty());

    const CArbEffectConstant angles = effect.GetConstant("g_avLeafAngles");
    // Sixteen floats make four vectors. The calls below pass a count and then a first element;
    // with the macro at 8 the elements run from 0 to 7.
    const float four[16] = {};
    EXPECT_TRUE(angles.Set4fvArray(four, 4, 0));
    EXPECT_TRUE(angles.Set4fvArray(four, 1, 3));
    EXPECT_FALSE(angles.Set4fvArray(four, 1, 8)) << "no element 8";
    EXPECT_TRUE(arbtest::Reports().empty()) << "a missing element gives no text";

    // A failed lookup still returns an object that can be called. The lookup reports once, and the
    // setter then returns false and reports again.
    const CArbEffectConstant missing = effect.GetConstant("g_fMissing");
    ASSERT_EQ(arbtest::Reports().size(), 1u);
    EXPECT_EQ(arbtest::Reports()[0].second, "Failed to find FX constant [Arbor.fx::g_fMissing]\n");
    EXPECT_FALSE(missing.Set1f(1.0f));
    EXPECT_EQ(arbtest::Reports().back().second, "Set1f() failure for [Arbor.fx::g_fMissing]");

    // Begin(2) on a one-pass technique: both boxes, the pass count first.
    arbtest::Reports().clear();
    // The reports were cleared just above, so entries 0 and 1 both come from Begin(2).
    const CArbTechnique branches = effect.GetTechnique("Branches");
    EXPECT_FALSE(branches.Begin(2));
    ASSERT_EQ(arbtest::Reports().size(), 2u);
    EXPECT_EQ(arbtest::Reports()[0].second, "CArbTechnique::Begin, only 1 passes defined, cannot bind pass 2");
    EXPECT_EQ(arbtest::Reports()[1].second, "CArbTechnique::Begin() failed for [Branches]");
    EXPECT_EQ(arbtest::Reports()[1].first, EArbReport::Error);
    EXPECT_TRUE(branches.Begin(0));
    EXPECT_TRUE(effect.CommitChanges());
    EXPECT_TRUE(branches.End());
    // An unknown technique also gives an object, whose Begin() returns false.
    EXPECT_FALSE(effect.GetTechnique("Leaves").Begin(0));
}

}  // namespace
