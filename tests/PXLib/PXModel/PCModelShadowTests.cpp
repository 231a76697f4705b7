// The space a model's shadow occupies: the swept volume (plane distance,
// reference axis, per-call results), the points a caster adds to its light
// set's box, and the cull of a shadow model's owner by its volume.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "MS3DCull.h"
#include "MSLight.h"
#include "PCModel.h"
#include "PCModelShadow.h"
#include "PXLib/PXModel/PCModelGroup.h"
#include "PXLight.h"
#include "pmatrix.h"

namespace {

using Value = ast::ModelData::Value;

Value ShadowF(float f) { return {'f', 0, f, {}}; }

class PCModelShadow : public ::testing::Test {
protected:
    void SetUp() override
    {
        savedMode = PXRender_GetShadowMode();
        PXRender_SetShadowMode(2);
        PXModel_SetShadowPlane(pvector(0.0f, 0.0f, 1.0f), 0.0f);
    }
    void TearDown() override { PXRender_SetShadowMode(savedMode); }
    // A model with one level and bounds: box (min, max), sphere (centre,
    // radius) and flags.
    // With `shadow` it names itself as its shadow reference.
    tPCModel* Load(const pvector& min, const pvector& max, const pvector& centre, float radius, uint8_t flags,
                   bool shadow = false)
    {
        ast::ModelData model;
        model.chunks = {{kPXModel_LODCode, 1}};
        if (shadow)
            model.base = "m";
        model.dataChunks.push_back({kPXModel_BoundsCode, 1, 2,
                                    {ShadowF(min.x), ShadowF(min.y), ShadowF(min.z), ShadowF(max.x), ShadowF(max.y), ShadowF(max.z), ShadowF(centre.x),
                                     ShadowF(centre.y), ShadowF(centre.z), ShadowF(radius), {'b', flags, 0.0f, {}}}});
        const std::vector<tPCModel*> m = models.Load({{"m", model}});
        return m.size() == 1 && m[0]->GetBounds() ? m[0] : nullptr;
    }

    tPCModelGroup models{"pcshadow"};
    int32_t savedMode = 0;
};

void ExpectNear(const pvector& a, const pvector& b, float tolerance, const char* what)
{
    EXPECT_NEAR(a.x, b.x, tolerance) << what;
    EXPECT_NEAR(a.y, b.y, tolerance) << what;
    EXPECT_NEAR(a.z, b.z, tolerance) << what;
}

TEST_F(PCModelShadow, TheVolumeIsSweptFromTheModelDownToThePlane)
{
    // A sphere of radius 10 whose centre the matrix moves to (0, 0, 100).
    tPCModel* m = Load(pvector(-1, -1, -1), pvector(1, 1, 1), pvector(0, 0, 0), 10.0f, 0);
    ASSERT_NE(m, nullptr);
    msmatrix at;
    PXMatrix_Translation(&at, 0.0f, 0.0f, 100.0f);
    const float s = std::sqrt(0.5f);
    struct Case {
        const char* name;
        pvector light;
        float depth;  // from (0, 0, 112), just above the model, along the light
        pvector a, b;  // the unit side axes
    };
    const Case cases[] = {
        // Straight down: 112 to the plane, the reference axis (1, 0, 0).
        {"down", pvector(0, 0, -1), 112.0f, pvector(0, -1, 0), pvector(-1, 0, 0)},
        // Parallel to the plane: it is never reached.
        {"parallel", pvector(1, 0, 0), kPXModel_NoPlane, pvector(0, -1, 0), pvector(0, 0, -1)},
        // |v.z| exactly 0.707 takes (1, 0, 0) as the reference axis.
        {"0.707", pvector(0, 0.707f, -0.707f), 112.0f / 0.707f, pvector(0, -s, -s), pvector(-1, 0, 0)},
        // Just inside, (0, 0, 1).
        {"0.706", pvector(0, 0.708f, -0.706f), 112.0f / 0.706f, pvector(1, 0, 0), pvector(0, -0.706f, -0.708f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        tPCShadowVolume v;
        ASSERT_TRUE(m->GetShadowVolumeFromSphere(at, c.light, &v));
        EXPECT_FLOAT_EQ(m->GetShadowDepth(), c.depth);
        const pvector p0 = pvector(0, 0, 100) + c.light * 10.0f - c.a * 10.0f - c.b * 10.0f;
        ExpectNear(v.points[0], p0, 5e-3f, "p0");
        ExpectNear(v.points[3] - v.points[0], (c.a + c.b) * 20.0f, 5e-3f, "p3");
        const pvector sweep = c.light * (c.depth - 20.0f);
        for (int i = 0; i < 4; ++i)
            ExpectNear(v.points[4 + i] - v.points[i], sweep, c.depth * 1e-6f, "swept");
    }

    // The box form takes the box centre as it is and half its height.
    tPCModel* box = Load(pvector(-5, -5, 40), pvector(5, 5, 60), pvector(0, 0, 0), 1.0f, 1);
    ASSERT_NE(box, nullptr);
    tPCShadowVolume v;
    ASSERT_TRUE(box->GetShadowVolumeFromBox(at, pvector(0, 0, -1), &v));
    EXPECT_FLOAT_EQ(box->GetShadowDepth(), 62.0f);
    ExpectNear(v.points[0], pvector(10, 10, 40), 1e-4f, "box p0");
    // The volume reaches the plane (2 below it, from the cap's 2 above the top).
    EXPECT_NEAR(v.points[4].z, -2.0f, 1e-4f);

    // A model below the plane gets a negative depth.
    msmatrix below;
    PXMatrix_Translation(&below, 0.0f, 0.0f, -100.0f);
    tPCShadowVolume first, second;
    ASSERT_TRUE(box->GetShadowVolumeFromSphere(below, pvector(0, 0, -1), &first));
    EXPECT_LT(box->GetShadowDepth(), 0.0f);
    // Each call fills its own volume: a later one leaves an earlier one.
    const pvector kept = first.points[4];
    ASSERT_TRUE(box->GetShadowVolumeFromSphere(at, pvector(0, 0, -1), &second));
    ExpectNear(first.points[4], kept, 0.0f, "kept");
}

TEST_F(PCModelShadow, CastersExtendTheLightSetOutsideModeThree)
{
    msmatrix at;
    PXMatrix_Translation(&at, 1000.0f, 0.0f, 0.0f);
    struct Case {
        const char* name;
        uint8_t boundsFlags;
        bool skinned;
        int32_t mode;
        tPXBox expected;
        bool extended;
    };
    const Case cases[] = {
        // Bounds that follow the nodes: 100 x 100 x 200 around the centre, whatever the size.
        {"following", 1, true, 2, {pvector(950, -49, -97), pvector(1050, 51, 103)}, true},
        {"box", 1, false, 2, {pvector(990, -20, -30), pvector(1010, 20, 30)}, true},
        {"sphere", 0, false, 2, {pvector(996, -3, -1), pvector(1004, 5, 7)}, true},
        {"mode 3", 0, false, 3, {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PXRender_SetShadowMode(c.mode);
        tPCModel* m = Load(pvector(-10, -20, -30), pvector(10, 20, 30), pvector(0, 1, 3), 4.0f, c.boundsFlags);
        ASSERT_NE(m, nullptr);
        if (c.skinned)
            m->AddRenderFlags(tPCModel::kRenderSkinned);
        tPXLightSet set;
        m->SetLightSet(&set);
        m->UpdateShadowCasterBounds(&at);
        ASSERT_EQ(set.hasCasters, c.extended);
        if (c.extended) {
            ExpectNear(set.casterBox.min, c.expected.min, 1e-3f, "min");
            ExpectNear(set.casterBox.max, c.expected.max, 1e-3f, "max");
        }
        // The nodes become the model's own.
        EXPECT_EQ(m->GetNodeMatrix(0)->m[3][0], 1000.0f);
    }
}

TEST_F(PCModelShadow, AShadowIsCulledWithItsVolumeOutsideModeThree)
{
    // The camera at the origin looking along +y; the plane at z = -100 in
    // view, a model high above the view at 1000 ahead, the sun straight above.
    PXModel_SetShadowPlane(pvector(0.0f, 0.0f, 1.0f), -100.0f);
    pxcamera camera;
    PXScreen_ResetCamera(&camera);
    PXCamera_Build(&camera, tPXCameraViewport{640, 480, {0, 0, 640, 480}});
    PXLight_Startup();
    auto* sun = static_cast<tPXLight*>(PXAssetPool_GetAsset("sun", kPXLight_Code, true));
    ASSERT_NE(sun, nullptr);
    models.made.push_back(sun);
    sun->SetType(PXLIGHT_DIRECTIONAL);
    sun->SetDirection(0.0f, 0.0f, 1.0f);  // towards the light
    PXLight_ClearActive();
    sun->AddActive();

    tPCModel* m = Load(pvector(-1, -1, -1), pvector(1, 1, 1), pvector(0, 0, 0), 10.0f, 0, true);
    ASSERT_NE(m, nullptr);
    ASSERT_NE(m->GetShadowModel(), nullptr);
    EXPECT_NE(std::strstr(m->GetShadowModel()->GetName(), "_shadow_"), nullptr);
    struct Case {
        const char* name;
        float z;
        int32_t cull;       // the model's own
        bool shadowCulled;  // its shadow's
    };
    const Case cases[] = {
        {"above the view, shadow in it", 4000.0f, PXCULL_CULLED, false},
        {"below the plane, out of view", -4000.0f, PXCULL_CULLED, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PXMatrix_Translation(m->GetNodeMatrix(0), 0.0f, 1000.0f, c.z);
        // The light-and-shadow item chooses the model's lights.
        m->Render(static_cast<void*>(nullptr), 0);
        ASSERT_EQ(m->GetLightCount(), 1);
        EXPECT_EQ(m->Cull(PXCULL_ONSCREEN, &camera), c.cull);
        EXPECT_EQ(m->GetShadowCullResult() == PXCULL_CULLED, c.shadowCulled);
        EXPECT_EQ(m->GetShadowDepth() < 0.0f, c.shadowCulled);
    }
    PXLight_ClearActive();
}

}  // namespace
