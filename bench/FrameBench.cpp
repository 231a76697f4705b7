// The shared layer's frame, update and render, on the null device with a
// course-sized world in view of the water: 300 objects of one render item
// each and a scene graph of 5,000 world nodes, half of them behind the
// camera, drawn in the water reflection and the main view. Each object and
// node culls a sphere against the frustum and adds itself to a sort bin when
// seen. The peer is a plain loop doing the same culls, bin adds and flushes
// for the two views, without the framework around them.

#include "BenchNullScreen.h"
#include "BenchRatio.h"

#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Components/CGComponentPosition.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "tests/Shared/Course/SHCourseTestSupport.h"
#include "BenchData.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Shared/SHMain.h"

#include "MS3DCull.h"
#include "MS3DState.h"
#include "MSShaderGen.h"
#include "PXAssetGroup.h"
#include "PXBinSort.h"
#include "PCBitmap.h"
#include "PXScreen.h"
#include "PXWorldNode.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kObjects = 300;
constexpr int kWorldNodes = 5000;
constexpr int32_t kBin = 1;
constexpr uint32_t kFlush = PXBINSORT_BEGIN | PXBINSORT_RESET | PXBINSORT_SORT | PXBINSORT_EMPTY;

// What the flush draws: nothing but a count.
class tDrawn : public tPXSortBinAPI {
public:
    void Render(void*, int32_t) override { ++draws; }
    void GetSecondaryKey(void*, int16_t* key) override { *key = 0; }
    uint64_t draws = 0;
};
tDrawn g_drawn;

// A sphere that culls against the frustum and, when seen, adds a draw.
struct tSphere {
    tPXSphere bounds;
    int32_t key;

    int32_t Cull() const { return MS3D_CullSphere(PXMatrix_GetIdentity(), &bounds, true); }
    void Submit() const { PXBinSort_Add(kBin, &g_drawn, nullptr, key, 0); }
};

// A world node's object.
class tNodeObject : public tPXWorldProcessAPI {
public:
    explicit tNodeObject(const tSphere& sphere) : m_sphere(sphere) {}
    int32_t GetMatrixCount() override { return 1; }
    msmatrix* GetMatrices() override { return &m_matrix; }
    bool GetFlag() override { return false; }
    int32_t Cull(int32_t, const pxcamera*) override { return m_sphere.Cull(); }
    int32_t Render(const pxcamera*, int32_t) override
    {
        m_sphere.Submit();
        return 0;
    }
    const tSphere& GetSphere() const { return m_sphere; }

private:
    tSphere m_sphere;
    msmatrix m_matrix = *PXMatrix_GetIdentity();
};

// An object's render item: its sphere culled and submitted.
class tObjectItem : public tCGRenderItem {
public:
    tObjectItem(uint32_t mask, const tSphere& sphere) : tCGRenderItem(mask), m_sphere(sphere)
    {
        SetRenderFunction(&Draw);
    }
    static void Draw(tCGRenderItem** items, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i) {
            const tSphere& s = static_cast<tObjectItem*>(items[i])->m_sphere;
            if (s.Cull() != PXCULL_CULLED)
                s.Submit();
        }
    }
    const tSphere& GetSphere() const { return m_sphere; }

private:
    tSphere m_sphere;
};

tPXWorldNode_List* g_worldRoot = nullptr;

// The scene graph's render item: the walk from its root.
void DrawWorld(tCGRenderItem**, uint32_t)
{
    g_worldRoot->Process(PXScreen_GetCurrentCamera());
}

// Spheres on a grid in front of the camera, in its view, or (every other one
// of the world) behind it.
tSphere Place(int i, bool behind)
{
    const float x = float(i % 50 - 25) * 6.0f, z = 100.0f + float((i / 50) % 10 - 5) * 20.0f;
    const float y = behind ? -600.0f - float(i % 7) * 50.0f : 300.0f + float(i % 7) * 50.0f;
    return {{pvector(x, y, z), 10.0f}, i % 256};
}

struct tCourse {
    std::vector<std::unique_ptr<tNodeObject>> nodeObjects;
    std::vector<tObjectItem*> objects;
    tPXBitmap* reflection = nullptr;
    bool ready = false;

    tCourse()
    {
        if (!BenchNullScreen_Open())
            return;
        MS3DState_CreateMachines(PXScreen_GetDevice());
        tMShader::GetCompiler()->SetDevice(PXScreen_GetDevice());
        PXBitmap_Startup();
        PXWorldNode_Startup();
        SH_Startup();

        // The camera 100 units down -y at 60 above the water at 40,
        // looking along +y with z up.
        auto* eye = new tCGEntity(tCGHash("EYE"));
        eye->GetOrCreateComponent<tCGComponentPosition>()->SetWorldTransform(
            msmatrix{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, -100, 100, 1}}});
        tCGComponentCamera::SetCurrentCamera(eye->GetOrCreateComponent<tCGComponentCamera>());
        auto* course = new tSHCourseEntity(COURSE_ENTITY, nullptr);
        CourseTestSetWaterLevel(course, 40.0f, BenchDataFolder());
        SH_SetWaterVisible(1);
        PXAssetPool_CreateGroup("//Water", true);
        PXAssetPool_EnterGroup("//Water");
        reflection = MSBitmap_Create("waterreflection", 512, 512, PXBITMAP_RENDERBUFFER, 2, nullptr, 0, 0);
        PXAssetPool_EnterGroup("//");

        const uint32_t mask = CGComponentRender_GetPassMask(PASS_NORMAL) | CGComponentRender_GetPassMask(PASS_REFLECTION);
        for (int i = 0; i < kObjects; ++i) {
            auto* render = (new tCGEntity(tCGHash("object")))->GetOrCreateComponent<tCGComponentRender>();
            objects.push_back(static_cast<tObjectItem*>(render->AddItem(new tObjectItem(mask, Place(i, false)))));
        }
        PXAssetPool_CreateGroup("//World", true);
        PXAssetPool_EnterGroup("//World");
        g_worldRoot = static_cast<tPXWorldNode_List*>(PXAssetPool_GetAsset("root", kPXWorldNode_ListCode, true));
        for (int i = 0; i < kWorldNodes; ++i) {
            const std::string name = "node" + std::to_string(i);
            auto* node = static_cast<tPXWorldNode_List*>(PXAssetPool_GetAsset(name.c_str(), kPXWorldNode_ListCode, true));
            nodeObjects.push_back(std::make_unique<tNodeObject>(Place(i, i % 2 == 1)));
            PXWorldNode_SetProcessAPI(node, nodeObjects.back().get(), false);
            PXWorldNode_AddChild(g_worldRoot, node, true);
        }
        PXAssetPool_EnterGroup("//");
        auto* world = (new tCGEntity(tCGHash("WORLD")))->GetOrCreateComponent<tCGComponentRender>();
        world->AddItem(new tCGRenderItem(mask))->SetRenderFunction(&DrawWorld);
        ready = reflection && g_worldRoot;
    }
};

tCourse& Course()
{
    static tCourse course;
    return course;
}

// Draws per frame, to show both sides did the same work.
void CountDraws(benchmark::State& state, uint64_t before)
{
    state.counters["draws_per_frame"] = double(g_drawn.draws - before) / double(state.iterations());
}

void BM_SharedFrame(benchmark::State& state)
{
    tCourse& course = Course();
    if (!course.ready) {
        state.SkipWithError("no null screen or world");
        return;
    }
    const tCGTimeStep step{0.016f, 0.016f};
    const uint64_t before = g_drawn.draws;
    for (auto _ : state) {
        SH_UpdateFrame(&step, 0);
        SH_RenderFrame();
    }
    CountDraws(state, before);
}
BENCHMARK(BM_SharedFrame)->UseRealTime()->Unit(benchmark::kMicrosecond);

// The same culls and adds for the reflection and the main view, each view
// made current and flushed; the world's nodes from a flat list or, as the
// frame does, by the scene graph's walk.
template <bool GraphWalk>
void PlainLoop(benchmark::State& state)
{
    tCourse& course = Course();
    if (!course.ready) {
        state.SkipWithError("no null screen or world");
        return;
    }
    const pvector water(0.0f, 0.0f, 1.0f, -40.0f);
    const uint64_t before = g_drawn.draws;
    for (auto _ : state) {
        for (const pvector* mirror : {&water, static_cast<const pvector*>(nullptr)}) {
            const pxcamera* camera = tCGComponentCamera::ApplyCurrentCamera(mirror);
            for (const tObjectItem* item : course.objects)
                if (item->GetSphere().Cull() != PXCULL_CULLED)
                    item->GetSphere().Submit();
            if constexpr (GraphWalk) {
                g_worldRoot->Process(camera);
            } else {
                for (const auto& node : course.nodeObjects)
                    if (node->GetSphere().Cull() != PXCULL_CULLED)
                        node->GetSphere().Submit();
            }
            PXBinSort_Draw(kFlush);
        }
    }
    CountDraws(state, before);
}

void BM_PlainLoop(benchmark::State& state)
{
    PlainLoop<false>(state);
}
BENCHMARK(BM_PlainLoop)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_PlainLoopWithGraphWalk(benchmark::State& state)
{
    PlainLoop<true>(state);
}
BENCHMARK(BM_PlainLoopWithGraphWalk)->UseRealTime()->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    PrintRatio(reporter, "shared frame, 300 objects + 5,000 world nodes, reflection and main view",
               "update + render / plain loop", "BM_SharedFrame/real_time", "BM_PlainLoop/real_time", "1.5");
    PrintRatio(reporter, "shared frame, 300 objects + 5,000 world nodes, reflection and main view",
               "update + render / plain loop walking the scene graph", "BM_SharedFrame/real_time",
               "BM_PlainLoopWithGraphWalk/real_time", "1.5");
    const auto frame = reporter.times.find("BM_SharedFrame/real_time");
    if (frame != reporter.times.end())
        std::printf("shared frame: %.3f ms per frame (goal < 2 ms)\n", frame->second * 1e-3);  // microseconds
    benchmark::Shutdown();
    return 0;
}
