// Model particles drawn on the headless OpenGL device: the test cube, laid
// out for instances as it loads, drawn once per live particle at the
// particle's place and size through the world's path (submission into the
// sort bins, then their flush), and read back.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "MS3DCull.h"
#include "PCModel.h"
#include "PX2D.h"
#include "PXBinSort.h"
#include "PXCamera.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"
#include "PXLib/PXModel/ModelLightScene.h"
#include "PXLight.h"
#include "PXModel.h"
#include "PXParticle.h"
#include "PXScreen.h"

namespace {

constexpr int kW = 640, kH = 480;
constexpr uint32_t kBackground = 0xFF000000u;
// The test cube is 200 units on a side about its centre.
constexpr float kCubeHalf = 100.0f;

class ModelEmitterDraw : public bitmap_test::tHeadlessScreenTest<> {
protected:
    void SetUp() override
    {
        tHeadlessScreenTest::SetUp();
        if (!host)
            return;
        ASSERT_TRUE(scene.StartDrawing("modelemitter"));
        PXParticle_Startup();
        // The cube laid out for a model emitter's instances as it loads.
        tPXModelLoadHook hook;
        hook.callback = PXModelEmitter_LayOutModel;
        tPXModelLoadHook* previous = PXModel_GetLoadHook();
        PXModel_SetLoadHook(&hook);
        cube = scene.LoadCube("cubes", &block);
        PXModel_SetLoadHook(previous);
        ASSERT_NE(cube, nullptr);
        ASSERT_EQ(cube->GetInstanceRoom(), kPXModelEmitter_Instances);
        // Looking along +y at the origin from 2000 units away, z up; the
        // light shines along the view.
        PXScreen_ResetCamera(&camera);
        camera.position = pvector(0, -2000, 0);
        camera.target = pvector(0, 0, 0);
        camera.up = pvector(0, 0, 1);
        PXScreen_SetCamera(nullptr, &camera);
        scene.light->SetDirection(0, -1, 0);
    }
    void TearDown() override
    {
        if (!host)
            return;
        emitters.clear();
        scene.StopDrawing({&block});
        tHeadlessScreenTest::TearDown();
    }

    struct tParticle {
        float x, scale, age;
    };
    // An emitter of the cube with one particle per entry on the line z = 0,
    // its spin the identity; lifespan 1.
    tPXModelEmitter* Emitter(const std::vector<tParticle>& particles)
    {
        auto e = std::make_unique<tPXModelEmitter>(("//modelemitter/fx" + std::to_string(emitters.size())).c_str());
        e->lifespan = 1.0f;
        e->Allocate(int32_t(particles.size()), false);
        for (size_t i = 0; i < particles.size(); ++i) {
            e->positions[i] = pvector(particles[i].x, 0, 0);
            e->scales[i] = particles[i].scale;
            e->ages[i] = particles[i].age;
        }
        e->SetEmitAsset(cube->AddRef());
        emitters.push_back(std::move(e));
        return emitters.back().get();
    }

    // One frame with the emitters drawn in it, read back.
    std::vector<uint32_t> Frame(const std::vector<tPXModelEmitter*>& drawn)
    {
        plat::d3d::Device* d = PXScreen_GetDevice();
        d->BeginScene();
        d->Clear(0, nullptr, plat::d3d::D3DCLEAR_TARGET | plat::d3d::D3DCLEAR_ZBUFFER, kBackground, 1.0f, 0);
        PXScreen_SetCamera(nullptr, &camera);
        PXLight_ClearActive();
        scene.light->AddActive();
        for (tPXModelEmitter* e : drawn)
            e->Draw();
        PXBinSort_Draw(PXBINSORT_BEGIN | PXBINSORT_RESET | PXBINSORT_SORT | PXBINSORT_EMPTY);
        d->EndScene();
        return bitmap_test::BackBuffer(kW, kH);
    }

    // Where a world point shows, in pixels.
    static std::pair<int, int> Screen(pvector p)
    {
        pvector out;
        PXScreen_WorldToScreen(&p, &out, nullptr);
        const tPX2DRect rect = PX2D_GetScreenRect();
        return {int(std::lround(out.x - rect.x0)), int(std::lround(out.y - rect.y0))};
    }
    static bool Lit(const std::vector<uint32_t>& pixels, int x, int y)
    {
        return x >= 0 && x < kW && y >= 0 && y < kH && pixels.size() == size_t(kW * kH) &&
               pixels[size_t(y) * kW + size_t(x)] != kBackground;
    }
    // The lit run on the centre row through world x, as its first and last
    // column; (-1, -1) when that pixel is dark.
    static std::pair<int, int> Run(const std::vector<uint32_t>& pixels, float x)
    {
        const auto [cx, cy] = Screen(pvector(x, 0, 0));
        if (!Lit(pixels, cx, cy))
            return {-1, -1};
        int a = cx, b = cx;
        while (Lit(pixels, a - 1, cy))
            --a;
        while (Lit(pixels, b + 1, cy))
            ++b;
        return {a, b};
    }
    // The run a cube of half-size h at x should cover (its front face).
    static std::pair<int, int> Predicted(float x, float h)
    {
        return {Screen(pvector(x - h, -h, 0)).first, Screen(pvector(x + h, -h, 0)).first};
    }

    tModelDrawScene scene;
    tPXAssetBlock block;
    tPXModel* cube = nullptr;
    pxcamera camera;
    std::vector<std::unique_ptr<tPXModelEmitter>> emitters;
};

// Two live particles of scales 0.5 and 1 and a dead one between them: the
// live ones show as cubes of their sizes where they are, the dead one's place
// stays dark, and the model is told that two instances are live.
TEST_F(ModelEmitterDraw, OnlyLiveParticlesDrawAtTheirPlacesAndSizes)
{
    const std::vector<tParticle> particles = {{-500, 0.5f, 0.5f}, {0, 1.0f, 1.5f}, {500, 1.0f, 0.25f}};
    tPXModelEmitter* e = Emitter(particles);
    ASSERT_NE(e->GetDrawModel(), nullptr);
    ASSERT_NE(e->GetDrawModel(), cube) << "the emitter draws through a copy with records of its own";
    const std::vector<uint32_t> p = Frame({e});
    EXPECT_EQ(e->GetDrawModel()->GetInstanceCount(), 2);
    EXPECT_EQ(Run(p, 0), std::make_pair(-1, -1)) << "the dead particle is drawn";
    for (const tParticle& t : {particles[0], particles[2]}) {
        SCOPED_TRACE("particle at " + std::to_string(t.x));
        const auto [a, b] = Run(p, t.x);
        ASSERT_GE(a, 0) << "the live particle is not drawn";
        const auto [pa, pb] = Predicted(t.x, kCubeHalf * t.scale);
        EXPECT_NEAR(a, pa, 2);
        EXPECT_NEAR(b, pb, 2);
    }
    // The frame after every particle died draws nothing at all.
    for (float& age : e->ages)
        age = 2.0f;
    const std::vector<uint32_t> none = Frame({e});
    EXPECT_EQ(Run(none, -500), std::make_pair(-1, -1));
    EXPECT_EQ(Run(none, 500), std::make_pair(-1, -1));
}

// Two emitters of one model drawn in one frame each show their own
// particles, and the loaded model's records are left as they were.
TEST_F(ModelEmitterDraw, EmittersOfOneModelKeepTheirOwnParticles)
{
    std::vector<uint8_t> records(cube->GetInstanceData(),
                                 cube->GetInstanceData() + size_t(cube->GetInstanceRoom() * cube->GetInstanceStride()));
    tPXModelEmitter* left = Emitter({{-500, 1.0f, 0.5f}});
    tPXModelEmitter* right = Emitter({{500, 0.5f, 0.5f}});
    const std::vector<uint32_t> p = Frame({left, right});
    const auto [la, lb] = Run(p, -500);
    const auto [ra, rb] = Run(p, 500);
    ASSERT_GE(la, 0) << "the first emitter's particle is not drawn";
    ASSERT_GE(ra, 0) << "the second emitter's particle is not drawn";
    EXPECT_NEAR(lb - la, 2 * (rb - ra), 3) << "each particle keeps its own size";
    EXPECT_EQ(std::vector<uint8_t>(cube->GetInstanceData(), cube->GetInstanceData() + records.size()), records);
    EXPECT_EQ(cube->GetInstanceCount(), kPXModelEmitter_Instances);
}

}  // namespace
