// The forest through the engine's own frame on headless OpenGL: the screen
// made on the GL device, the engine camera, drawing inside the frame and the
// screen's end of frame. The five demo trees and a leaf-mesh tree fill the
// shared buffers in both vertex formats; each tree's level-0 branches, and
// then the trees the cull engine walks along a camera path, cover the pixels
// a CPU projection predicts.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "ArbForestScene.h"
#include "ArbPixelCoverage.h"
#include "Arbor/CommonSource/ArbReport.h"
#include "Arbor/CommonSource/ArborCullEngine.h"
#include "Arbor/CommonSource/ArborWrapper.h"
#include "Arbor/Runtime/ArborTestTrees.h"
#include "PXCamera.h"
#include "PXFileSystems.h"
#include "PXScreen.h"
#include "PXThread.h"
#include "Platform/D3D9/D3D9Egl.h"
#include "Platform/D3D9/D3D9GL.h"

namespace {

using namespace plat::d3d;

constexpr int kFrameW = 640, kFrameH = 480;  // the screen's default size
// The position in this list is the tree's index throughout: LoadForest loads in this order, and
// the seeded forest's placements pick trees 0 to 4 by it.
const char* const kFrameTrees[] = {"broadleaf", "conifer", "palm", "sapling", "shrub"};

// Owns the headless context, the screen and everything a test loads. SetUp brings them up from the
// context to the device; TearDown takes them down from the cull engine back to the screen.
class ArborForestFrame : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string error;
        host = EglHeadlessHost::Create(&error);
        // A machine without the needed OpenGL context skips the tests rather than failing them,
        // and the null host tells TearDown that nothing else was made.
        if (!host)
            GTEST_SKIP() << "no headless OpenGL 4.5 context: " << error;
        PXThread_RecordMainThread();
        System* system = CreateGLSystem(host.get());
        ASSERT_NE(system, nullptr);
        // Has to come before PXScreen_Create, which then builds the screen on this system. The
        // test gives up its own reference right after handing it over.
        PXScreen_SetHeadlessSystem(system);
        system->Release();
        PXScreen_SetBackEnd(PXSCREEN_NULL);
        ASSERT_TRUE(PXScreen_Create(0));
        device = PXScreen_GetDevice();
        ASSERT_NE(device, nullptr);
        int32_t w = 0, h = 0;
        ASSERT_TRUE(PXScreen_GetBackBufferSize(&w, &h));
        ASSERT_EQ(w, kFrameW);
        ASSERT_EQ(h, kFrameH);
        Surface* back = nullptr;
        // The back buffer is fetched just for its format: Direct3D copies a render target into
        // system memory only between surfaces of the same size and format. GetBackBuffer adds a
        // reference, hence the Release.
        ASSERT_EQ(device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back), D3D_OK);
        SurfaceDesc desc{};
        back->GetDesc(&desc);
        back->Release();
        ASSERT_EQ(device->CreateOffscreenPlainSurface(kFrameW, kFrameH, desc.Format, D3DPOOL_SYSTEMMEM, &readback, nullptr), D3D_OK);
        CArbTexture::SetDevice(device);
        CArbGeometryBuffer::SetDevice(device);
        CArbGeometryBuffer::SetStateDevice(device);
        CArbGeometryBuffer::SetShortIndices(false);
        // Reports are swallowed while the fixture runs; TearDown takes the hook out again.
        ArbSetReportHook([](EArbReport, const char*) {});
        // The demo trees' paths start under data/Arbor, while the built leaf-mesh tree is named by
        // a bare file name in the binary directory.
        trees = std::make_unique<tPCNativeFileSystem>((std::string(WF_TEST_BINARY_DIR) + "/data/Arbor").c_str());
        scratch = std::make_unique<tPCNativeFileSystem>(WF_TEST_BINARY_DIR);
    }

    void TearDown() override
    {
        // After a skipped SetUp the device is still null, so the calls below must not run.
        if (!host)
            return;
        // Users go before what they use: the engine holds plain pointers to the instances, and the
        // instances to the wrappers.
        engine.reset();
        instances.clear();
        wrappers.clear();
        for (auto& b : buffers)
            b.reset();
        trees.reset();
        scratch.reset();
        ArbSetReportHook(nullptr);
        CArbTexture::SetDevice(nullptr);
        CArbGeometryBuffer::SetDevice(nullptr);
        CArbGeometryBuffer::SetStateDevice(nullptr);
        CArbGeometryBuffer::SetEffectsEnabled(true);
        if (readback)
            readback->Release();
        // A device keeps references to its bound vertex and index buffers, so they are unbound
        // before the screen is destroyed.
        device->SetStreamSource(0, nullptr, 0, 0);
        device->SetIndices(nullptr);
        PXScreen_Destroy();
        PXScreen_SetHeadlessSystem(nullptr);
        PXScreen_SetBackEnd(PXSCREEN_AUTO);
    }

    // The forest's load: the five demo trees and a sapling whose leaves are
    // meshes, each kind set up into its shared buffer and finished.
    void LoadForest(bool effects)
    {
        // Must be set before the buffers are filled, because the switch decides their vertex
        // layout: a branch vertex takes 76 bytes with effects and 40 without.
        CArbGeometryBuffer::SetEffectsEnabled(effects);
        wrappers.clear();
        // Named after the process: ctest runs this program's tests at once,
        // and each builds the fixture.
        static const std::string tag = "framemesh_" + std::to_string(getpid());
        // Static, so the tree is built once per process and a second LoadForest reuses it. An
        // empty result means the build failed.
        static const std::string meshed =
            arbortest::Build(arbortest::TreeSource("sapling") + "\n" + arbortest::kTriangleMeshSource, tag);
        ASSERT_FALSE(meshed.empty());
        std::vector<std::string> paths;
        for (const char* name : kFrameTrees)
            paths.push_back(std::string("Trees\\") + name + ".atr");
        // Goes last, so the leaf-mesh tree is number 5 and the demo trees keep 0 to 4.
        paths.push_back("arbor_fixture_" + tag + ".atr");
        for (const std::string& path : paths) {
            auto w = std::make_unique<CArborWrapper>();
            ASSERT_EQ(w->LoadTree(path.c_str(), 4, 1, -1.0f, -1.0f), "") << path;
            // Taken before the push, so the index equals the wrapper's place in the vector. The
            // frustum check later uses it to look up a tree's radius.
            w->SetForestIndex(int(wrappers.size()));
            wrappers.push_back(std::move(w));
        }
        // New buffers for each load, so vertices of one layout never join those of the other.
        for (auto& b : buffers)
            b = std::make_unique<CArbTightlyPackedBuffer>();
        const SArbWindCounts wind{4, 8};
        // All trees append their branches to the same buffer, which is finished only after the
        // last one. The other three kinds follow the same order.
        for (auto& w : wrappers)
            w->SetupBranchGeometry(*buffers[0], wind);
        buffers[0]->FinishVertices();
        buffers[0]->FinishIndices(2);
        for (auto& w : wrappers)
            w->SetupFrondGeometry(*buffers[1], wind);
        buffers[1]->FinishVertices();
        buffers[1]->FinishIndices(2);
        for (auto& w : wrappers)
            w->SetupLeafGeometry(*buffers[2], wind);
        // The leaf cards are the one kind finished without an index step.
        buffers[2]->FinishVertices();
        for (auto& w : wrappers)
            w->SetupLeafMeshGeometry(*buffers[3], wind);
        buffers[3]->FinishVertices();
        buffers[3]->FinishIndices(2);
        int image = 0;
        for (auto& w : wrappers) {
            w->InitGraphics(image);
            // Gives each tree the number of its first 360-degree image as a running sum. A
            // negative count adds nothing: counts of 8, -1 and 8 would start the trees at 0, 8 and
            // 8.
            image += std::max(w->GetDrawData().m_nNum360Images, 0);
        }
    }

    void FixedFunctionStates()
    {
        // The CPU's prediction is the plain union of a strip's triangles. Depth test, culling,
        // blending, alpha test and fog are therefore off, so that no covered pixel is dropped or
        // faded.
        device->SetRenderState(D3DRS_LIGHTING, 0);
        device->SetRenderState(D3DRS_ZENABLE, 0);
        device->SetRenderState(D3DRS_FOGENABLE, 0);
        device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
        device->SetRenderState(D3DRS_ALPHATESTENABLE, 0);
        device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
        device->SetTexture(0, nullptr);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        // Stage 0 passes the vertex's diffuse colour straight through, and disabling stage 1 ends
        // the texture cascade there.
        device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_DIFFUSE);
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
    }

    std::vector<uint32_t> Pixels() { return arbpixels::ReadBack(device, readback, kFrameW, kFrameH); }

    // The strip's pixels under `m` (world x view x projection); false when a
    // triangle reaches behind the camera.
    static bool Predict(const CArborRT::SGeometry& g, const int32_t* strip, int length, const float* m, std::vector<uint8_t>& predicted)
    {
        // Sized for all the branch vertices, since the strip's indices may name any of them.
        std::vector<float> screen(size_t(g.branches.vertexCount) * 2);
        std::vector<uint8_t> front(size_t(g.branches.vertexCount));
        for (int v = 0; v < g.branches.vertexCount; ++v) {
            const float* p = g.branches.positions + size_t(v) * 3;
            float c[4];
            // Row vector times matrix, as Direct3D lays it out: the translation sits in elements
            // 12 to 15.
            for (int j = 0; j < 4; ++j)
                c[j] = p[0] * m[j] + p[1] * m[4 + j] + p[2] * m[8 + j] + m[12 + j];
            // At or behind the eye the division by w below gives no usable position, so the vertex
            // is flagged and the rasteriser told through `front`.
            front[size_t(v)] = c[3] > 1.0f;
            // Maps -1..1 to pixels, with y turned over because rows count downwards: x/w = 0 lands
            // on column 320, and y/w = 0.5 on row 120.
            screen[size_t(v) * 2] = (c[0] / c[3] + 1.0f) * 0.5f * kFrameW;
            screen[size_t(v) * 2 + 1] = (1.0f - c[1] / c[3]) * 0.5f * kFrameH;
        }
        // Marks pixels in `predicted` without clearing it first, so a caller can gather several
        // trees in one mask.
        return arbpixels::RasteriseStrip(screen, front, strip, length, kFrameW, kFrameH, predicted);
    }

    // Makes the engine camera current; its view x projection goes to `vp`.
    pxcamera& Camera(const float* eye, const float* at, float fovRadians, float farPlane, float* vp)
    {
        // Starts from the engine's defaults, so nothing of the previous frame's camera carries
        // over.
        PXScreen_ResetCamera(&camera);
        camera.position = pvector(eye[0], eye[1], eye[2]);
        camera.target = pvector(at[0], at[1], at[2]);
        camera.up = pvector(0, 0, 1);
        camera.fov = fovRadians;
        camera.aspect = float(kFrameW) / float(kFrameH);
        camera.nearPlane = 10.0f;
        camera.farPlane = farPlane;
        EXPECT_EQ(PXScreen_SetCamera(nullptr, &camera), 1);
        // The matrices are read back from the engine's current camera, so the prediction uses the
        // view and projection the engine itself derived.
        const pxcamera& c = *PXScreen_GetCurrentCamera();
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j) {
                // View on the left and projection on the right, as row vectors need; a world
                // matrix is later multiplied in from the left.
                float s = 0.0f;
                for (int k = 0; k < 4; ++k)
                    s += c.view.m[i][k] * c.projection.m[k][j];
                vp[i * 4 + j] = s;
            }
        return camera;
    }

    std::unique_ptr<EglHeadlessHost> host;
    // Borrowed from the screen and not released here, unlike `readback`, which the fixture owns.
    Device* device = nullptr;
    Surface* readback = nullptr;
    std::unique_ptr<tPCNativeFileSystem> trees, scratch;
    // By kind: 0 branches, 1 fronds, 2 leaf cards, 3 leaf meshes.
    std::unique_ptr<CArbTightlyPackedBuffer> buffers[4];
    std::vector<std::unique_ptr<CArborWrapper>> wrappers;
    // Held by pointer so that an instance's address stays the same while the vector grows; the
    // cull engine and the test's index map both keep that address.
    std::vector<std::unique_ptr<CArborInstance>> instances;
    std::unique_ptr<CArborCullEngine> engine;
    pxcamera camera;
};

TEST_F(ArborForestFrame, TheDemoTreesFillTheSharedBuffersAndTheirBranchesCoverTheProjectedPixels)
{
    // Both vertex formats: 76/48/76/84 with effects, 40/32/32/32 without.
    for (bool effects : {true, false}) {
        SCOPED_TRACE(effects ? "effects" : "fixed function");
        // The fixed-function load comes second, so its buffers and wrappers are the ones left for
        // the drawing below.
        LoadForest(effects);
        ASSERT_EQ(wrappers.size(), 6u);
        // The row is picked by the bool itself: 0 without effects, 1 with them.
        const int strides[2][4] = {{40, 32, 32, 32}, {76, 48, 76, 84}};
        for (int k = 0; k < 4; ++k) {
            EXPECT_GT(buffers[k]->GetNumVertices(), 0) << "kind " << k;
            EXPECT_EQ(buffers[k]->GetStride(), strides[effects][k]) << "kind " << k;
        }
        EXPECT_TRUE(wrappers[5]->HasLeafMeshes());
        // More than two indices, so at least one whole triangle.
        EXPECT_GT(wrappers[5]->GetDrawData().m_pLeafMeshTriListLengths[0], 2);
    }

    // Each tree's level-0 branches, drawn fixed-function from the shared
    // buffer in the engine's frame, against the CPU's projection.
    for (size_t t = 0; t < 5; ++t) {
        // Trees 0 to 4 only; the leaf-mesh sapling is checked for its buffers but not drawn.
        CArborWrapper& w = *wrappers[t];
        SCOPED_TRACE(w.GetFileName());
        float box[6];
        w.GetBoundingBox(box);
        const float cx = (box[0] + box[3]) / 2, cy = (box[1] + box[4]) / 2, cz = (box[2] + box[5]) / 2;
        const float reach = std::max({box[3] - box[0], box[4] - box[1], box[5] - box[2]});
        // Distances grow with the tree's longest side, so a shrub and a broadleaf fill a similar
        // part of the screen. The eye stands about 1.7 times that side from the box's centre.
        const float eye[3] = {cx + 1.6f * reach, cy - 0.4f * reach, cz + 0.3f * reach}, at[3] = {cx, cy, cz};
        float vp[16];
        Camera(eye, at, 0.7f, 100.0f * reach, vp);
        D3DXMATRIX identity{};
        for (int i = 0; i < 4; ++i)
            identity.m[i][i] = 1.0f;
        // The tree stands at its model position, which is why Predict below gets the camera's
        // matrix alone.
        device->SetTransform(D3DTS_WORLD, reinterpret_cast<const Matrix*>(&identity));
        FixedFunctionStates();
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        const CArborWrapper::SDrawData& d = w.GetDrawData();
        ASSERT_TRUE(buffers[0]->BindIndexBuffer());
        buffers[0]->DrawIndexed(ARB_TRIANGLE_STRIP, d.m_pBranchIndexDataStart[0], d.m_pBranchStripLengths[0], true);
        device->EndScene();
        // Read before the frame ends, as Direct3D need not keep the back buffer's contents after a
        // present.
        const std::vector<uint32_t> px = Pixels();
        ASSERT_TRUE(PXScreen_EndFrame());

        CArborRT::SGeometry g;
        w.GetGeometry(g, CArborRT::kBranches);
        std::vector<uint8_t> predicted(px.size(), 0);
        // The strip comes from the tree's own geometry rather than the shared buffer, so a wrong
        // offset or base vertex in the shared buffer shows up as a mismatch.
        ASSERT_TRUE(Predict(g, g.branches.strips[0][0], d.m_pBranchStripLengths[0], vp, predicted));
        const arbpixels::Coverage c = arbpixels::Compare(px, predicted);
        ASSERT_GT(c.want, 100u);
        // For 1,000 predicted pixels at least 980 must be drawn, and at most 50 may be drawn
        // elsewhere. The slack is for edge pixels the two rasterisers settle differently.
        EXPECT_GE(double(c.hit), 0.98 * double(c.want)) << c.hit << " of " << c.want;
        EXPECT_LE(double(c.extra), 0.05 * double(c.want)) << c.extra << " outside the prediction";
    }
}

// The seeded forest along the camera path, frame by frame through the
// engine's camera and end of frame: every tree whose cull sphere meets the
// view is walked or billboarded, and the walked trees, drawn fixed-function
// from the shared buffers with their world matrices, cover the pixels the
// CPU's projection of them predicts.
TEST_F(ArborForestFrame, TheWalkedTreesOfTheSeededForestCoverTheProjectedPixels)
{
    LoadForest(false);
    // Drops the leaf-mesh sapling; the engine and the seeded placements know five trees.
    wrappers.resize(5);
    // Switched on only after the load, so the branch buffer keeps the layout the fixed-function
    // draws need.
    CArbGeometryBuffer::SetEffectsEnabled(true);  // the cull engine's billboard buffers
    engine = std::make_unique<CArborCullEngine>();
    ASSERT_TRUE(engine->Init(arbscene::kGridSide, arbscene::kGridSide, 5, arbscene::kGridCells, arbscene::kGridCells));
    engine->SetLodDistances(arbscene::kLodStart, arbscene::kLodEnd);
    for (const arbscene::Placement& pl : arbscene::SeededForest(10000, 5, 2024)) {
        instances.push_back(std::make_unique<CArborInstance>());
        CArborInstance& in = *instances.back();
        in.SetTree(wrappers[size_t(pl.tree)].get());
        in.SetScale(pl.scale);
        in.SetPosition(pl.position);
        in.SetRotation(pl.angle);
        // Runs once scale, position and rotation are all set, and before the engine takes the
        // instance.
        in.UpdateTransform();
        ASSERT_TRUE(engine->AddInstance(&in));
    }
    ASSERT_TRUE(engine->UpdateCull());
    float trueRadius[5];
    for (int t = 0; t < 5; ++t) {
        float b[6];
        wrappers[size_t(t)]->GetBoundingBox(b);
        // Half the box's diagonal: a box of 20 by 20 by 10 gives sqrt(900) / 2 = 15.
        trueRadius[t] = 0.5f * std::sqrt((b[3] - b[0]) * (b[3] - b[0]) + (b[4] - b[1]) * (b[4] - b[1]) + (b[5] - b[2]) * (b[5] - b[2]));
    }

    std::unordered_map<const CArborInstance*, size_t> index;
    for (size_t i = 0; i < instances.size(); ++i)
        index[instances[i].get()] = i;
    const std::vector<arbscene::Frame> path = arbscene::CameraPath(200);
    size_t walkedTotal = 0, checkedFrames = 0;
    for (size_t fi = 0; fi < path.size(); ++fi) {
        SCOPED_TRACE("frame " + std::to_string(fi));
        const arbscene::Frame& f = path[fi];
        // The view matrix's third column points backwards from the eye, so subtracting it gives a
        // target 1,000 units ahead.
        const float at[3] = {f.position[0] - f.view[2] * 1000.0f, f.position[1] - f.view[6] * 1000.0f, f.position[2] - f.view[10] * 1000.0f};
        float vp[16];
        Camera(f.position, at, f.fieldOfView / 57.29578f, arbscene::kFar, vp);
        const pxcamera& c = *PXScreen_GetCurrentCamera();
        const float* view = &c.view.m[0][0];
        const float* projection = &c.projection.m[0][0];
        // Element 5 is the cotangent of half the vertical angle, so a value of 1 means 90 degrees.
        // Dividing it by element 0 gives the aspect on the next line.
        const float fovY = 2.0f * std::atan(1.0f / projection[5]) * 57.29578f;
        engine->SetProjection(projection[5] / projection[0], fovY, c.nearPlane, c.farPlane);
        engine->SetLodPosition(f.position);
        engine->SetCamera(f.position, view, projection);
        // Runs after the projection, LOD position and camera of this frame are set; the walk and
        // the visible cells below are its results.
        engine->Cull();

        // Walked, and in billboard buffers.
        std::vector<uint8_t> shown(instances.size(), 0);
        std::vector<const CArborInstance*> walked;
        // NextInstance takes no argument, so the engine keeps the place in the walk: one tree's
        // walk must end before the next begins.
        for (int t = 0; t < 5; ++t)
            for (CArborInstance* in = engine->FirstInstance(t); in; in = engine->NextInstance()) {
                shown[index[in]] = 1;
                walked.push_back(in);
            }
        // In a cell with no near part every instance counts as billboarded. Elsewhere an instance
        // counts only if its billboard is active and it was not culled. Either way the cell must
        // have a buffer to draw from.
        for (const SCullCell* cell : engine->GetVisibleCells())
            for (const CArborInstance* in : cell->m_aInstances)
                if (!cell->m_nNear || (in->GetBillboardActive() && !in->IsCulled())) {
                    ASSERT_NE(cell->m_pRenderBuffer, nullptr);
                    shown[index[in]] = 1;
                }
        // The true frustum's planes in double precision, spheres with the true root.
        double planes[6][4];
        // Planes come from the matrix's columns: the w column plus or minus an axis column. Entry
        // 2 has column 0 and sign -1, giving w - x >= 0, the right-hand side. The near plane is
        // the z column alone.
        const int col[6] = {2, 2, 0, 0, 1, 1};
        const double sg[6] = {0, -1, -1, 1, 1, -1};  // near: z >= 0, far: z <= w
        for (int p = 0; p < 6; ++p) {
            for (int i = 0; i < 4; ++i)
                planes[p][i] = (p == 0 ? 0.0 : double(vp[i * 4 + 3])) + (p == 0 ? 1.0 : sg[p]) * double(vp[i * 4 + col[p]]);
            // Scaled to a unit normal, so that the plane equation gives a distance in world units
            // that can be set against a radius.
            const double l = std::sqrt(planes[p][0] * planes[p][0] + planes[p][1] * planes[p][1] + planes[p][2] * planes[p][2]);
            for (double& v : planes[p])
                v /= l;
        }
        for (size_t i = 0; i < instances.size(); ++i) {
            const CArborInstance& in = *instances[i];
            const double centre[3] = {in.GetPosition()[0], in.GetPosition()[1], in.GetBoxCentreHeight()};
            const double r = double(trueRadius[in.GetTree()->GetForestIndex()]) * in.GetScale();
            bool meets = true;
            // A sphere counts unless it lies wholly behind one plane, so one just past a corner of
            // the frustum may count too. The check runs one way: showing a tree that does not meet
            // the view is no failure.
            for (auto& p : planes)
                meets = meets && p[0] * centre[0] + p[1] * centre[1] + p[2] * centre[2] + p[3] >= -r;
            if (meets) {
                ASSERT_TRUE(shown[i]) << "instance " << i << " meets the view but is neither walked nor billboarded";
            }
        }
        walkedTotal += walked.size();
        // The frames between still go through the culling checks and the engine's end of frame,
        // but skip the costly drawing and readback.
        if (fi % 4 != 0) {
            ASSERT_TRUE(PXScreen_EndFrame());
            continue;
        }

        // Every fourth frame, the walked trees' branches at their level of detail.
        FixedFunctionStates();
        device->BeginScene();
        device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
        ASSERT_TRUE(buffers[0]->BindIndexBuffer());
        // One mask for all the walked trees, matching the single image they are drawn into.
        std::vector<uint8_t> predicted(size_t(kFrameW) * kFrameH, 0);
        bool whole = true;
        for (const CArborInstance* in : walked) {
            const int level = in->GetBranchLevel();
            const CArborWrapper::SDrawData& d = in->GetTree()->GetDrawData();
            // Leaves out trees with no branch level to draw, and strips under three indices, which
            // hold no triangle.
            if (level < 0 || !d.m_pBranchStripLengths || d.m_pBranchStripLengths[level] < 3)
                continue;
            device->SetTransform(D3DTS_WORLD, reinterpret_cast<const Matrix*>(&in->GetWorldMatrix()));
            buffers[0]->DrawIndexed(ARB_TRIANGLE_STRIP, d.m_pBranchIndexDataStart[level], d.m_pBranchStripLengths[level], true);
            // World times view times projection: the CPU's equivalent of the transforms the device
            // applies to this draw.
            float m[16];
            const float* wm = &in->GetWorldMatrix().m[0][0];
            for (int i = 0; i < 4; ++i)
                for (int j = 0; j < 4; ++j) {
                    float s = 0.0f;
                    for (int k = 0; k < 4; ++k)
                        s += wm[i * 4 + k] * vp[k * 4 + j];
                    m[i * 4 + j] = s;
                }
            CArborRT::SGeometry g;
            in->GetTree()->GetGeometry(g, CArborRT::kBranches);
            // Predict stands first so that it runs for every tree; with `whole` first, one false
            // result would stop the later trees from being marked.
            whole = Predict(g, g.branches.strips[level][0], d.m_pBranchStripLengths[level], m, predicted) && whole;
        }
        device->EndScene();
        const std::vector<uint32_t> px = Pixels();
        ASSERT_TRUE(PXScreen_EndFrame());
        const arbpixels::Coverage cov = arbpixels::Compare(px, predicted);
        // Too few pixels for a percentage to mean much: with 49 predicted, a single miss leaves
        // 48, already under the 48.02 required.
        if (cov.want < 50)
            continue;
        ++checkedFrames;
        EXPECT_GE(double(cov.hit), 0.98 * double(cov.want)) << cov.hit << " of " << cov.want;
        // A strip reaching behind the camera is not fully predicted, so the device may rightly
        // draw more than the mask holds; the test for extra pixels is left out then.
        if (whole) {
            EXPECT_LE(double(cov.extra), 0.05 * double(cov.want)) << cov.extra << " outside the prediction";
        }
    }
    // Keeps the test from passing on an empty forest or a path that never has enough trees in
    // view.
    EXPECT_GT(walkedTotal, 500u);
    EXPECT_GT(checkedFrames, 10u);
}

}  // namespace
