// The game's tree effect file: every technique the forest looks up compiles
// with and without the atmosphere and 360-degree billboard switches, its
// arrays sized by the forest's macros.

#include "ArbForestFixture.h"

#include "Arbor/CommonSource/ArborForest.h"

#include <string>

namespace {

// Adds nothing to the forest fixture; the name only groups the test.
class ArbTreeEffectFile : public arbtest::ForestLayerTest {};

TEST_F(ArbTreeEffectFile, EveryTechniqueCompilesWithAndWithoutItsSwitches)
{
    tPCNativeFileSystem data((std::string(WF_TEST_BINARY_DIR) + "/data").c_str());
    for (bool atmosphere : {false, true}) {
        for (bool billboards360 : {false, true}) {
            SCOPED_TRACE(std::to_string(atmosphere) + " " + std::to_string(billboards360));
            // Written by EffectMacros, and expected to follow the image count: 40 images turn
            // 360-degree billboards on, 4 leave them off.
            bool support = false;
            const arbor::ArbVector<std::string> macros =
                CArborForest::EffectMacros(16, 64, billboards360 ? 40 : 4, 1, atmosphere, &support);
            ASSERT_EQ(support, billboards360);
            CArbEffect effect;
            // Load returns its error text, so an empty string means the effect compiled with these
            // macros.
            ASSERT_EQ(effect.Load("Arbor\\Shaders\\Arbor.fx", macros), "");
            for (int i = 0; i < 13; ++i) {
                // Techniques 10 and 11 exist only in the billboard variant. The others must be
                // valid in all four combinations.
                const bool second = i == 10 || i == 11;
                EXPECT_EQ(effect.GetTechnique(CArborForest::kTechniqueNames[i]).IsValid(), billboards360 || !second)
                    << CArborForest::kTechniqueNames[i];
            }
            arbtest::Reports().clear();
            for (int i = 0; i < CArborForest::kConstantCount; ++i) {
                const std::string name = CArborForest::kConstantNames[i];
                // The order of kConstantNames matters: constants from index 44 on must be missing
                // when the atmosphere is off, while those before it are found either way.
                const bool atmosphereOnly = i >= 44;
                EXPECT_EQ(effect.GetConstant(name.c_str()).IsValid(), atmosphere || !atmosphereOnly) << name;
            }
        }
    }
}

}  // namespace
