// Small engine routines the asset classes and readers lean on: the asset
// base's default answers, the node transform's reset, the memory reader's
// reset and the in-place vector steps.

#include "AssetTestSupport.h"
#include "HXSplineModel.h"
#include "PXSkeleton.h"
#include "PXVars.h"
#include "pmatrix.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(EngineRoutines, AssetBaseDefaults)
{
    // Registration comes first, since the results of the GetType calls below are dereferenced at
    // once.
    PXAssetEx_RegisterTypes();
    tPXAsset* ex = PXAssetEx_GetType()->Create("ex");
    tPXAsset* vec = PXAssetVector_GetType()->Create("vec");
    tPXSkeleton skeleton("bones");
    tHXSplineModel spline("path");
    EXPECT_EQ(ex->GetAssetEx(), ex);
    EXPECT_EQ(vec->GetAssetEx(), vec);
    EXPECT_EQ(skeleton.GetAssetEx(), nullptr);
    EXPECT_EQ(spline.GetAssetEx(), nullptr);
    EXPECT_EQ(skeleton.GetReferenceable(), &skeleton);
    EXPECT_EQ(spline.GetReferenceable(), nullptr);
    delete ex;
    delete vec;

    // ReadReference in its base form reads nothing and answers true.
    asset_test::tTempData data;
    data.Write("four.bin", {1, 2, 3, 4});
    tPXFileReader reader;
    ASSERT_TRUE(reader.Open("four.bin"));
    tPXAssetReferenceable* plain = &skeleton;
    // The qualified name turns virtual dispatch off, so the base body runs although the object is
    // a skeleton.
    EXPECT_TRUE(plain->tPXAssetReferenceable::ReadReference(reader, 1));
    uint32_t word = 0;
    EXPECT_TRUE(reader.ReadU32(&word));
    // Getting the file's first four bytes, 1 2 3 4 in little-endian order, shows that the call
    // above left the position at 0.
    EXPECT_EQ(word, 0x04030201u);
    reader.Close();
}

TEST(EngineRoutines, NodeTransformResetsWhateverItHeld)
{
    tPXNodeTransform fresh;
    tPXNodeTransform used;
    used.SetTranslation(1, 2, 3);
    used.SetScale(2, 2, 2);
    used.SetAngles(100, 0, 7);
    used.flags |= tPXNodeTransform::kDirty;
    used.matrix.m[2][1] = 5.0f;
    used.Reset();
    // A never-used transform and a reset one must pass the same checks, so Reset has to restore
    // what the constructor sets.
    for (const tPXNodeTransform* t : {&fresh, &used}) {
        EXPECT_EQ(t->flags, 0xFF0u);
        EXPECT_EQ(t->zeroMask, 7u);
        // Compared byte by byte, which is stricter than comparing floats: a -0.0 in place of 0.0
        // would fail.
        EXPECT_EQ(std::memcmp(&t->matrix, PXMatrix_GetIdentity(), sizeof(msmatrix)), 0);
        EXPECT_EQ(t->translation[0], 0.0f);
        EXPECT_EQ(t->scale[1], 1.0f);
        EXPECT_EQ(t->angles[0], 0);
        EXPECT_EQ(t->rotation.w, 1.0f);
    }
}

TEST(EngineRoutines, MemoryReaderResetRefusesReadsUntilAttached)
{
    const uint8_t bytes[8] = {1, 0, 0, 0, 2, 0, 0, 0};
    tPXMemoryReader r;
    r.Own(new uint8_t[16]);  // freed by the reset
    r.Init(bytes, -1);
    r.m_swap = 1;
    int32_t v = 0;
    // Only success is checked here, as the swap flag is on; the value is checked at the end, once
    // the reset has cleared the flag.
    ASSERT_TRUE(r.ReadInt32(&v));
    EXPECT_EQ(&r.Reset(), &r);
    EXPECT_EQ(r.Position(), 0);
    EXPECT_EQ(r.Current(), nullptr);
    EXPECT_EQ(r.m_swap, 0);
    EXPECT_FALSE(r.ReadInt32(&v));
    r.Init(bytes, -1);
    ASSERT_TRUE(r.ReadInt32(&v));
    EXPECT_EQ(v, 1);
}

TEST(EngineRoutines, VectorStepsTouchOneComponent)
{
    pvector v(1, 2, 3, 4);
    v.AddX(0.5f);
    v.AddY(-1.0f);
    // The sums 1 + 0.5 and 2 - 1 are exact in a float, so plain equality is enough.
    EXPECT_EQ(v.x, 1.5f);
    EXPECT_EQ(v.y, 1.0f);
    EXPECT_EQ(v.z, 3.0f);
    EXPECT_EQ(v.w, 4.0f);
}

}  // namespace
