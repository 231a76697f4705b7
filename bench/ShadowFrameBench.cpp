// The sun's two 2048 x 2048 shadow maps for a tee view at 1280 x 720 on the
// null device: the shared layer's shadow step (both fits, their targets, the
// casters' culls and bin adds in each light view, and the flushes) against
// the main view's submission of the same scene (its culls, adds and flush).
// 300 casters stand around the eye, within the far map's reach.

#include "BenchNullScreen.h"
#include "BenchRatio.h"

#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Components/CGComponentLight.h"
#include "CoreGame/Code/Components/CGComponentPosition.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Shared/SHMain.h"

#include "MS3DCull.h"
#include "MS3DState.h"
#include "MSShaderGen.h"
#include "PXAssetGroup.h"
#include "PXBinSort.h"
#include "PCBitmap.h"
#include "PXLight.h"
#include "PXScreen.h"

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

constexpr int kShadowCasters = 300;
constexpr uint32_t kShadowFlush = PXBINSORT_BEGIN | PXBINSORT_RESET | PXBINSORT_SORT | PXBINSORT_EMPTY;

class tShadowDrawn : public tPXSortBinAPI {
public:
    void Render(void*, int32_t) override { ++draws; }
    void GetSecondaryKey(void*, int16_t* key) override { *key = 0; }
    uint64_t draws = 0;
};
tShadowDrawn g_shadowDrawn;

// A caster's render item: its sphere culled against the current camera and,
// when seen, added to a bin.
class tCasterItem : public tCGRenderItem {
public:
    tCasterItem(uint32_t mask, const tPXSphere& bounds, int32_t key) : tCGRenderItem(mask), m_bounds(bounds), m_key(key)
    {
        SetRenderFunction(&Draw);
    }
    static void Draw(tCGRenderItem** items, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i) {
            auto* c = static_cast<tCasterItem*>(items[i]);
            if (MS3D_CullSphere(PXMatrix_GetIdentity(), &c->m_bounds, true) != PXCULL_CULLED)
                PXBinSort_Add(1, &g_shadowDrawn, nullptr, c->m_key, 0);
        }
    }

private:
    tPXSphere m_bounds;
    int32_t m_key;
};

struct tShadowScene {
    bool ready = false;

    tShadowScene()
    {
        if (!BenchNullScreen_Open(1280, 720))
            return;
        MS3DState_CreateMachines(PXScreen_GetDevice());
        tMShader::GetCompiler()->SetDevice(PXScreen_GetDevice());
        PXBitmap_Startup();
        SH_Startup();
        PXLight_Startup();

        // Hole 1's tee: the eye 1.7 m up, looking down the fairway along +y.
        auto* eye = new tCGEntity(tCGHash("EYE"));
        eye->GetOrCreateComponent<tCGComponentPosition>()->SetWorldTransform(
            msmatrix{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 170, 1}}});
        auto* camera = eye->GetOrCreateComponent<tCGComponentCamera>();
        camera->SetNearPlane(10.0f);
        camera->SetFarPlane(50000.0f);
        tCGComponentCamera::SetCurrentCamera(camera);
        new tSHCourseEntity(COURSE_ENTITY, nullptr);

        PXAssetPool_CreateGroup("//Environment", true);
        PXAssetPool_EnterGroup("//Environment");
        auto* sun = static_cast<tPXLight*>(PXAssetPool_GetAsset("sun", kPXLight_Code, true));
        PXAssetPool_EnterGroup("//");
        if (!sun)
            return;
        sun->SetType(PXLIGHT_DIRECTIONAL);
        sun->SetDirection(-0.5f, 0.4f, 0.77f);

        // Casters on a grid 1 to 100 m around the eye, a third of them behind it.
        const uint32_t mask = CGComponentRender_GetPassMask(PASS_NORMAL) | CGComponentRender_GetPassMask(PASS_SHADOWS);
        for (int i = 0; i < kShadowCasters; ++i) {
            const float x = float(i % 20 - 10) * 500.0f, y = float(i / 20 - 5) * 600.0f + 100.0f;
            auto* render = (new tCGEntity(tCGHash("caster")))->GetOrCreateComponent<tCGComponentRender>();
            render->AddItem(new tCasterItem(mask, {pvector(x, y, 150.0f), 150.0f}, i % 256));
        }
        ready = true;
    }
};

tShadowScene& ShadowScene()
{
    static tShadowScene scene;
    return scene;
}

void CountShadowDraws(benchmark::State& state, uint64_t before)
{
    state.counters["draws_per_frame"] = double(g_shadowDrawn.draws - before) / double(state.iterations());
}

void BM_SunShadowMaps(benchmark::State& state)
{
    if (!ShadowScene().ready) {
        state.SkipWithError("no null screen or sun");
        return;
    }
    tCGComponentCamera::ApplyCurrentCamera(nullptr);
    const uint64_t before = g_shadowDrawn.draws;
    for (auto _ : state)
        SH_RenderSunShadows();
    CountShadowDraws(state, before);
}
BENCHMARK(BM_SunShadowMaps)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_MainViewSubmission(benchmark::State& state)
{
    if (!ShadowScene().ready) {
        state.SkipWithError("no null screen or sun");
        return;
    }
    const uint64_t before = g_shadowDrawn.draws;
    for (auto _ : state) {
        tCGComponentCamera::ApplyCurrentCamera(nullptr);
        CGComponentLight_AddActiveAll();
        CGComponentRender_DrawPass(PASS_NORMAL);
        PXBinSort_Draw(kShadowFlush);
    }
    CountShadowDraws(state, before);
}
BENCHMARK(BM_MainViewSubmission)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "sun's two 2048 maps, 300 casters, tee view at 1280 x 720, null device",
               "shadow maps / main view's submission", "BM_SunShadowMaps/real_time", "BM_MainViewSubmission/real_time", "2.5");
    benchmark::Shutdown();
    return 0;
}
