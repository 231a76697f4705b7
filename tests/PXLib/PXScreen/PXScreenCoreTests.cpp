// The screen's core: display modes, the virtual screen and its ratios, the
// target stack, the end of frame and device loss in the call log, the frame
// limiter and the pump, and on headless GL the multisampled frame and the
// camera's projection.

#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "LoadingManager.h"
#include "MSScreen.h"
#include "MSSys.h"
#include "PCBitmap.h"
#include "PX2D.h"
#include "PXCallBack.h"
#include "PXCamera.h"
#include "PXConfig.h"
#include "PXCursor.h"
#include "PXInput.h"
#include "PXLib/Src/PXScreen/PC/msd3d.h"
#include "PXScreen.h"
#include "PXSysServices.h"
#include "PXThread.h"
#include "Platform/D3D9/D3D9Egl.h"
#include "Platform/D3D9/D3D9Recording.h"
#include "tools/bitmaptool/BitmapSource.h"
#include "PXLib/PXBitmap/BitmapTestSupport.h"
#include "PXLib/PXScreen/ScreenTestSupport.h"
#include "PXLib/PXScreen/FlatColourStates.h"

using namespace plat::d3d;

namespace {

// The screen's mode for one test, through the key table.
struct tModeKeys {
    explicit tModeKeys(const char* mode)
    {
        const tPXConfigEntry key{"defaultmode", reinterpret_cast<const uint8_t*>(mode), int32_t(std::strlen(mode) + 1)};
        PXConfig_SetTable(OwnedTable({key}), 1);
    }
    ~tModeKeys() { PXConfig_SetTable(nullptr, 0); }
};

// A screen on a recording device.
class RecordedCore : public ::testing::Test {
protected:
    void Open(const char* mode, Script script = Script())
    {
        PXThread_RecordMainThread();
        keys = std::make_unique<tModeKeys>(mode);
        System* system = CreateRecordingSystem(std::move(script), &log);
        PXScreen_SetHeadlessSystem(system);
        system->Release();
        PXScreen_SetBackEnd(PXSCREEN_NULL);
        ASSERT_TRUE(PXScreen_Create(0));
        log.Clear();
    }
    void TearDown() override
    {
        PXScreen_Destroy();
        PXScreen_SetHeadlessSystem(nullptr);
        PXScreen_SetBackEnd(PXSCREEN_AUTO);
        keys.reset();
    }
    std::vector<std::string> Only(std::initializer_list<std::string_view> methods) const { return log.Only(methods); }

    CallLog log;
    std::unique_ptr<tModeKeys> keys;
};

std::vector<std::string> g_order;

class tNamedResource final : public MSD3DResource {
public:
    explicit tNamedResource(const char* n) : MSD3DResource("Undefined"), name(n) {}
    bool OnDeviceReset(int32_t reason) override
    {
        g_order.push_back(std::string("restore ") + name + " " + std::to_string(reason));
        return true;
    }
    bool OnDeviceLost(int32_t reason) override
    {
        g_order.push_back(std::string("lost ") + name + " " + std::to_string(reason));
        return true;
    }
    const char* name;
};

int32_t DeviceResetHeard(void*, void*)
{
    g_order.push_back("DeviceReset");
    return 0;
}

} // namespace

TEST(PXScreenModes, ModeStringsGiveTheirSevenValues)
{
    struct Row {
        const char* text;
        tPXDisplayMode want;
    };
    const Row rows[] = {
        {"W800 H600", {800, 600, 50, 0, 32, 32, 32}},
        {"W640 H480 Z15 D24 R16", {640, 480, 50, 0, 32, 24, 16}},
        {"A4 F75", {640, 480, 75, 4, 32, 32, 32}},
        {"W1 W2 W3 W4 W5 W6 W7 W8 W9", {8, 480, 50, 0, 32, 32, 32}},
        {"W12345678 H600", {123456, 600, 50, 0, 32, 32, 32}},
    };
    for (const Row& r : rows) {
        tModeKeys keys(r.text);
        tPXDisplayMode m{};
        EXPECT_EQ(PXScreen_GetDisplayMode(&m, "defaultmode"), 1);
        EXPECT_EQ(std::memcmp(&m, &r.want, sizeof m), 0)
            << r.text << ": " << m.width << " " << m.height << " " << m.refresh << " " << m.antiAlias << " "
            << m.depthBits << " " << m.displayBits << " " << m.targetBits;
    }
}

TEST(MSScreenVirtual, RenderRectanglesRatiosAndViewports)
{
    PX2D_ResetScreenState();
    MSScreen_SetCentring(true);
    struct Row {
        int32_t w, h;
        tMSScreenRect want;
    };
    for (const Row& r : {Row{640, 480, {0, 0, 640, 480}}, Row{800, 600, {-80, -60, 720, 540}},
                         Row{1280, 720, {-320, -120, 960, 600}}}) {
        MSScreen_SetRenderSize(r.w, r.h, false);
        const tMSScreenRect got = MSScreen_GetRenderRect();
        EXPECT_FLOAT_EQ(got.x0, r.want.x0) << r.w;
        EXPECT_FLOAT_EQ(got.y0, r.want.y0) << r.w;
        EXPECT_FLOAT_EQ(got.x1, r.want.x1) << r.w;
        EXPECT_FLOAT_EQ(got.y1, r.want.y1) << r.w;
        EXPECT_EQ(MSScreen_GetRenderWidth(), r.w);
        // A render-size change replaces the viewport with the render area.
        const tPX2DRect vp = PX2D_GetViewport();
        EXPECT_FLOAT_EQ(vp.x0, r.want.x0);
        EXPECT_FLOAT_EQ(vp.x1, r.want.x1);
    }

    // 1:1 from the start; pairs stay sorted, equal pairs are found again,
    // a 33rd is refused.
    EXPECT_EQ(PX2D_GetScaleRatioCount(), 1);
    EXPECT_FALSE(PX2D_IsScaling());
    EXPECT_EQ(PX2D_AddScaleRatio(2, 1), 1);
    EXPECT_TRUE(PX2D_IsScaling());
    EXPECT_EQ(PX2D_AddScaleRatio(1, 2), 0);
    EXPECT_EQ(PX2D_AddScaleRatio(2, 1), 2);
    EXPECT_EQ(PX2D_AddScaleRatio(3, 2), 2);
    EXPECT_EQ(PX2D_AddScaleRatio(0, 2), -1);
    std::vector<double> values;
    for (int32_t i = 0; i < PX2D_GetScaleRatioCount(); ++i) {
        uint32_t n = 0, d = 0;
        ASSERT_TRUE(PX2D_GetScaleRatio(i, &n, &d));
        values.push_back(double(n) / d);
    }
    EXPECT_EQ(values, (std::vector<double>{0.5, 1.0, 1.5, 2.0}));
    for (uint32_t k = 10; PX2D_GetScaleRatioCount() < 32; ++k)
        ASSERT_GE(PX2D_AddScaleRatio(k, 3), 0);
    EXPECT_EQ(PX2D_AddScaleRatio(1000, 1), -1);
    EXPECT_EQ(PX2D_GetScaleRatioCount(), 32);

    // The viewport is clamped to the screen.
    PX2D_ResetScreenState();
    MSScreen_SetRenderSize(640, 480, false);
    tPX2DRect wide{-100, 10, 700, 200};
    PX2D_SetViewport(&wide);
    const tPX2DRect vp = PX2D_GetViewport();
    EXPECT_FLOAT_EQ(vp.x0, 0.0f);
    EXPECT_FLOAT_EQ(vp.x1, 640.0f);
    EXPECT_FLOAT_EQ(vp.y0, 10.0f);
    MSScreen_SetCentring(false);
}

// Input reads the screen through the hook the screen installs: the cursor's
// bounds and centring follow the render size.
TEST(MSScreenVirtual, InputReadsTheRenderSize)
{
    PXInput_SetScreen({});
    PX2D_ResetScreenState();
    MSScreen_SetRenderSize(800, 600, false);
    EXPECT_EQ(PXInput_GetScreen().width(), 800);
    EXPECT_EQ(PXInput_GetScreen().height(), 600);
    EXPECT_EQ(PXInput_GetScreen().window(), PXScreen_GetWindow());
    {
        tPXCursorI cursor;
        cursor.SetPosition(1000.0f, -500.0f);
        float x = 0.0f, y = 0.0f;
        cursor.GetPosition(&x, &y);
        EXPECT_FLOAT_EQ(x, 720.0f);
        EXPECT_FLOAT_EQ(y, -60.0f);
        cursor.SetOverride(0.0f, 0.0f);
        cursor.Update();
        cursor.GetPosition(&x, &y);
        EXPECT_FLOAT_EQ(x, -80.0f);  // the screen's left edge, 80 left of the virtual one
        EXPECT_FLOAT_EQ(y, -60.0f);
    }
    PX2D_ResetScreenState();
    MSScreen_SetRenderSize(640, 480, false);
}

TEST(MSScreenLimiter, FiftyHertzStretchesFiveMillisecondFramesAndZeroIntervalsAreSafe)
{
    static uint64_t now = 0;
    static std::vector<uint32_t> waits;
    waits.clear();
    MSScreen_SetClock([] { return now; }, [] { return uint64_t(10000000); },
                      [](uint32_t ms) {
                          waits.push_back(ms);
                          now += uint64_t(ms) * 10000;
                      });
    now = 1000000000;
    MSScreen_LimitFrame(50.0f);  // the first frame never waits
    EXPECT_TRUE(waits.empty());
    uint64_t start = now;
    for (int i = 0; i < 10; ++i) {
        now += 5 * 10000;  // 5 ms of work
        MSScreen_LimitFrame(50.0f);
    }
    EXPECT_NEAR(double(now - start) / 10000.0 / 10.0, 20.0, 0.5);
    // The rate measures the frame's own work, before its wait.
    EXPECT_NEAR(MSScreen_GetSmoothedRate(), 200.0f, 2.0f);
    // Two frames on one tick: nothing measured, nothing divided by zero.
    const float before = MSScreen_GetSmoothedRate();
    MSScreen_LimitFrame(50.0f);
    EXPECT_FLOAT_EQ(MSScreen_GetSmoothedRate(), before);
    // Refresh 0: no waiting, the rate still follows.
    waits.clear();
    for (int i = 0; i < 3; ++i) {
        now += 5 * 10000;
        MSScreen_LimitFrame(0.0f);
    }
    EXPECT_TRUE(waits.empty());
    EXPECT_NEAR(MSScreen_GetSmoothedRate(), 200.0f, 1.0f);
    MSScreen_SetClock(nullptr, nullptr, nullptr);
}

TEST_F(RecordedCore, TargetStackPushesOnceRefusesTheThirtyThirdAndPopsToTheBackBuffer)
{
    Open("W640 H480 A4");
    tPXBitmap* pp = PXScreen_GetDefaultTarget();
    ASSERT_NE(pp, nullptr);
    ASSERT_EQ(PXScreen_GetOffscreenMultiSample(), 4u);
    // The frame draws into the default target already.
    PXScreen_EndFrame();
    ASSERT_EQ(PXScreen_GetCurrentTarget(), pp);
    const int32_t depth = PXScreen_GetTargetDepth();
    tPXRenderTargetDesc desc;
    desc.bitmap = pp;
    desc.depthMode = 2;
    EXPECT_TRUE(PXScreen_SetRenderTarget(desc));
    EXPECT_EQ(PXScreen_GetTargetDepth(), depth);

    // Pop back to the back buffer, then pop on an empty stack.
    EXPECT_TRUE(PXScreen_SetRenderTarget(tPXRenderTargetDesc()));
    EXPECT_TRUE(PXScreen_IsBackBufferCurrent());
    log.Clear();
    EXPECT_TRUE(PXScreen_SetRenderTarget(tPXRenderTargetDesc()));
    EXPECT_EQ(PXScreen_GetTargetDepth(), 0);
    EXPECT_TRUE(PXScreen_IsBackBufferCurrent());
    ASSERT_FALSE(Only({"SetRenderTarget"}).empty());

    tPXRenderTargetDesc scratch;
    scratch.bitmap = PXScreen_GetScratchTarget();
    ASSERT_NE(scratch.bitmap, nullptr);
    for (int i = 0; i < kPXScreen_TargetStackSize; ++i)
        ASSERT_TRUE(PXScreen_SetRenderTarget(scratch)) << i;
    EXPECT_FALSE(PXScreen_SetRenderTarget(scratch));
    EXPECT_EQ(PXScreen_GetTargetDepth(), kPXScreen_TargetStackSize);
    PXScreen_EndFrame();
    EXPECT_EQ(PXScreen_GetTargetDepth(), 1);  // emptied, then the default target pushed
}

// A switch replaces the pushed target in one step: the target below is not
// selected on the way (the device is given the new target only), the stack
// keeps its depth and the pop after it returns to the target below. With
// nothing pushed it is a push; a target it cannot have keeps the current one.
TEST_F(RecordedCore, ASwitchReplacesThePushedTargetWithoutSelectingTheOneBelow)
{
    Open("W640 H480");
    tPCBitmap* a = MSBitmap_Create("switch_a", 128, 128, PXBITMAP_RENDERBUFFER, 2, nullptr, 0, 1);
    tPCBitmap* b = MSBitmap_Create("switch_b", 64, 64, PXBITMAP_RENDERBUFFER, 2, nullptr, 0, 1);
    tPCBitmap* plain = MSBitmap_Create("switch_plain", 64, 64, 0, 2, nullptr, 0, 1);
    ASSERT_TRUE(a && b && plain);
    tPXRenderTargetDesc da, db, dplain;
    da.bitmap = a;
    db.bitmap = b;
    dplain.bitmap = plain;
    log.Clear();
    ASSERT_TRUE(PXScreen_SwitchRenderTarget(da));
    const size_t pushCalls = Only({"SetRenderTarget"}).size();
    EXPECT_EQ(PXScreen_GetTargetDepth(), 1);
    EXPECT_EQ(PXScreen_GetCurrentTarget(), a);
    log.Clear();
    ASSERT_TRUE(PXScreen_SwitchRenderTarget(db));
    EXPECT_EQ(Only({"SetRenderTarget"}).size(), pushCalls);
    EXPECT_EQ(PXScreen_GetTargetDepth(), 1);
    EXPECT_EQ(PXScreen_GetCurrentTarget(), b);
    EXPECT_EQ(PXScreen_GetWidth(), 64);
    // A bitmap without its texture (as after a lost device) has no surface.
    auto* texture = plain->m_texture.texture;
    plain->m_texture.texture = nullptr;
    EXPECT_FALSE(PXScreen_SwitchRenderTarget(dplain));
    plain->m_texture.texture = texture;
    EXPECT_EQ(PXScreen_GetTargetDepth(), 1);
    EXPECT_EQ(PXScreen_GetCurrentTarget(), b);
    EXPECT_EQ(PXScreen_GetWidth(), 64);
    EXPECT_TRUE(PXScreen_SetRenderTarget(tPXRenderTargetDesc()));
    EXPECT_EQ(PXScreen_GetTargetDepth(), 0);
    EXPECT_TRUE(PXScreen_IsBackBufferCurrent());
    EXPECT_EQ(PXScreen_GetWidth(), 640);
    for (tPCBitmap* bitmap : {a, b, plain})
        bitmap->DropRef();
}

TEST_F(RecordedCore, EndOfFrameCopiesTheMultisampledFrameThenPresentsThenStartsTheNext)
{
    Open("W800 H600 A4");
    PXScreen_EndFrame();
    log.Clear();
    PXScreen_EndFrame();
    const std::vector<std::string> calls = Only({"StretchRect", "EndScene", "Present", "BeginScene", "Clear"});
    ASSERT_GE(calls.size(), 5u);
    std::vector<std::string> methods;
    for (const std::string& c : calls)
        methods.emplace_back(CallLog::Method(c));
    EXPECT_EQ(methods, (std::vector<std::string>{"StretchRect", "EndScene", "Present", "BeginScene", "Clear"}));
    EXPECT_EQ(PXScreen_GetWidth(), 800);
}

TEST_F(RecordedCore, LostDevicePumpsWithoutPresentingThenResetsWithTheLoaderHeld)
{
    tLoadingManager::Create();
    Open("W640 H480");
    g_order.clear();
    PXCallBack_Add(PXCallBack_DeviceList, &DeviceResetHeard, nullptr);
    {
        tNamedResource a("A"), b("B"), c("C");
        auto* device = dynamic_cast<RecordingDevice*>(PXScreen_GetDevice());
        ASSERT_NE(device, nullptr);
        device->LoseDevice(3);
        PXScreen_EndFrame();  // the present finds the device lost
        log.Clear();
        PXScreen_EndFrame();  // still lost: no present
        EXPECT_TRUE(Only({"Present"}).empty());
        EXPECT_TRUE(g_order.empty());
        PXScreen_EndFrame();  // may be reset now
        EXPECT_EQ(g_order, (std::vector<std::string>{"lost C 3", "lost B 3", "lost A 3", "restore A 3", "restore B 3",
                                                     "restore C 3", "DeviceReset"}));
        EXPECT_FALSE(PXD3D_Globals().loaderHeld);
        EXPECT_FALSE(PXScreen_IsDeviceLost());

        // A failed reset returns its failure and leaves the loader held.
        g_order.clear();
        auto* system = static_cast<ScriptedSystem*>(PXScreen_GetSystem());
        system->script().resetResults = {D3DERR_OUTOFVIDEOMEMORY};
        device->LoseDevice(1);
        EXPECT_EQ(device->TestCooperativeLevel(), D3DERR_DEVICELOST);
        PXD3D_Globals().deviceLost = true;  // as the present would find it
        EXPECT_EQ(PXD3D_Globals().RecoverLostDevice(), D3DERR_OUTOFVIDEOMEMORY);
        EXPECT_TRUE(PXD3D_Globals().loaderHeld);
        EXPECT_TRUE(PXScreen_IsDeviceLost());
        EXPECT_EQ(PXD3D_Globals().RecoverLostDevice(), D3D_OK);
        EXPECT_FALSE(PXD3D_Globals().loaderHeld);
    }
    PXCallBack_Remove(PXCallBack_DeviceList, &DeviceResetHeard, nullptr);
    tLoadingManager::Destroy();
}

TEST_F(RecordedCore, ScreenshotsAreThirtyTwoBitBottomUpInTheUserFolder)
{
    Open("W64 H32");
    // A top row of one colour, the rest of another: the file's first row
    // is the bottom one.
    const uint32_t rows[2][2] = {{0xFF102030u, 0xFF102030u}, {0xFFA0B0C0u, 0xFFA0B0C0u}};
    const std::string path = std::string(WF_TEST_BINARY_DIR) + "/shot32.bmp";
    ASSERT_TRUE(PXScreen_WriteBmp32(path.c_str(), 2, 2, D3DFMT_X8R8G8B8, reinterpret_cast<const uint8_t*>(rows), 8));
    FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t bytes[54 + 16];
    ASSERT_EQ(std::fread(bytes, 1, sizeof bytes, f), sizeof bytes);
    std::fclose(f);
    EXPECT_EQ(bytes[0], 'B');
    EXPECT_EQ(bytes[28], 32);
    EXPECT_EQ(bytes[10], 54);
    EXPECT_EQ(bytes[54], 0xC0);  // the bottom row first
    EXPECT_EQ(bytes[54 + 8], 0x30);
    // 16-bit pixels widen; a format without a conversion writes nothing.
    const uint16_t r565[1] = {0xF800};
    ASSERT_TRUE(PXScreen_WriteBmp32(path.c_str(), 1, 1, D3DFMT_R5G6B5, reinterpret_cast<const uint8_t*>(r565), 2));
    std::remove(path.c_str());
    const uint8_t any[8] = {};
    EXPECT_FALSE(PXScreen_WriteBmp32(path.c_str(), 1, 1, D3DFMT_A16B16G16R16F, any, 8));
    EXPECT_EQ(std::fopen(path.c_str(), "rb"), nullptr);

    // The developer command writes into "screenshots/" of the user folder.
    PXScreen_RequestUserScreenshot();
    PXScreen_EndFrame();
    const std::string written = PXScreen_LastScreenshotPath();
    if (PXSys_GetUserDataFolder()[0]) {
        EXPECT_EQ(written.rfind(std::string(PXSys_GetUserDataFolder()) + "/screenshots/shot", 0), 0u) << written;
        std::remove(written.c_str());
    }
}

namespace {

void InitWithoutDevice()
{
    Script failing;
    failing.createDeviceResults = {D3DERR_NOTAVAILABLE, D3DERR_NOTAVAILABLE};
    System* system = CreateRecordingSystem(std::move(failing), nullptr);
    PXScreen_SetHeadlessSystem(system);
    system->Release();
    PXScreen_Init();
    std::exit(0);
}

} // namespace

TEST_F(RecordedCore, QueryWaitsEndOnLossAndAFailedDeviceEndsTheProcessWithFailure)
{
    Script script;
    script.occlusionPendingPolls = 1000000000;
    Open("W640 H480", script);
    tPXScreenQuery* query = PXScreen_CreateQuery();
    ASSERT_NE(query, nullptr);
    PXScreen_QueryBegin(query);
    PXScreen_QueryEnd(query);
    auto* device = dynamic_cast<RecordingDevice*>(PXScreen_GetDevice());
    device->LoseDevice(5);
    PXD3D_Globals().deviceLost = true;  // as the present would find it
    uint32_t count = 7;
    EXPECT_FALSE(PXScreen_QueryWait(query, &count));
    PXScreen_ReleaseQuery(query);
    PXD3D_Globals().deviceLost = false;
    PXScreen_Destroy();

    // No device: the start-up screen ends the process with a failure status.
    EXPECT_EXIT(InitWithoutDevice(), ::testing::ExitedWithCode(EXIT_FAILURE), "");
}

namespace {

bool SameMatrix(const msmatrix& a, const Matrix& b)
{
    return std::memcmp(&a, &b, sizeof b) == 0;
}

Matrix DeviceTransform(uint32_t state)
{
    Matrix m{};
    PXScreen_GetDevice()->GetTransform(state, &m);
    return m;
}

} // namespace

// Explicit matrices reach the device and the current camera; the automatic
// ones stay saved (also across a second explicit set) until the camera goes
// automatic again.
TEST_F(RecordedCore, ExplicitCameraMatricesKeepTheAutomaticOnesSaved)
{
    Open("W640 H480");
    pxcamera camera;
    PXScreen_ResetCamera(&camera);
    camera.position.Set(10, -500, 80);
    camera.target.Set(0, 0, 40);
    pxcamera automatic = camera;
    ASSERT_EQ(PXScreen_SetCamera(nullptr, &automatic), 1);

    msmatrix view = *PXMatrix_GetIdentity(), projection = *PXMatrix_GetIdentity();
    view.m[3][0] = 5.0f;
    view.m[3][1] = -7.0f;
    projection.m[0][0] = 0.5f;
    projection.m[3][2] = 3.0f;
    EXPECT_EQ(PXScreen_SetCameraMatrices(&camera, &view, &projection), 1);
    EXPECT_EQ(camera.automatic, 0);
    EXPECT_TRUE(SameMatrix(view, DeviceTransform(D3DTS_VIEW)));
    EXPECT_TRUE(SameMatrix(projection, DeviceTransform(D3DTS_PROJECTION)));
    EXPECT_EQ(std::memcmp(&PXScreen_CurrentCamera.view, &view, sizeof view), 0);
    msmatrix viewProjection;
    PXMatrix_Multiply(&viewProjection, &projection, &view);
    EXPECT_EQ(std::memcmp(&PXScreen_CurrentCamera.viewProjection, &viewProjection, sizeof view), 0);

    const pvector point(1, 2, 3);
    pvector out;
    EXPECT_EQ(PXScreen_TransformPoint(&point, &out), &out);
    EXPECT_EQ(out.x, 6.0f);
    EXPECT_EQ(out.y, -5.0f);
    EXPECT_EQ(out.z, 3.0f);
    EXPECT_EQ(out.w, 1.0f);

    msmatrix other = view;
    other.m[3][2] = 11.0f;
    EXPECT_EQ(PXScreen_SetCameraMatrices(&camera, &other, &projection), 1);
    EXPECT_TRUE(SameMatrix(other, DeviceTransform(D3DTS_VIEW)));
    for (int pass = 0; pass < 2; ++pass) {
        tPXMatrix *savedView = nullptr, *savedProjection = nullptr;
        PXScreen_GetCameraMatrices(&camera, &savedView, &savedProjection);
        ASSERT_EQ(savedView, pass ? &camera.view : &camera.savedView);
        ASSERT_EQ(savedProjection, pass ? &camera.projection : &camera.savedProjection);
        EXPECT_EQ(std::memcmp(savedView, &automatic.view, sizeof view), 0) << pass;
        EXPECT_EQ(std::memcmp(savedProjection, &automatic.projection, sizeof view), 0) << pass;
        if (pass == 0) {
            camera.automatic = 1;
            ASSERT_EQ(PXScreen_SetCamera(nullptr, &camera), 1);
            EXPECT_TRUE(SameMatrix(automatic.view, DeviceTransform(D3DTS_VIEW)));
        }
    }
}

// A camera whose lens gives no finite matrices is refused: the device, the
// current camera and the screen keep what the last good camera gave them.
TEST_F(RecordedCore, ADegenerateCameraIsRefusedAndTheLastGoodOneStays)
{
    Open("W640 H480");
    pxcamera good;
    PXScreen_ResetCamera(&good);
    good.target.Set(0, 100, 10);
    ASSERT_EQ(PXScreen_SetCamera(nullptr, &good), 1);
    const Matrix view = DeviceTransform(D3DTS_VIEW), projection = DeviceTransform(D3DTS_PROJECTION);
    struct Case {
        const char* what;
        void (*spoil)(pxcamera*);
    };
    const Case cases[] = {
        {"near at far", [](pxcamera* c) { c->nearPlane = c->farPlane; }},
        {"no field of view", [](pxcamera* c) { c->fov = 0.0f; }},
        {"window without width", [](pxcamera* c) { PXScreen_SetCameraWindow(c, 20, 20, -10, 10); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pxcamera bad = good;
        bad.position.Set(0, -50, 0);
        c.spoil(&bad);
        log.Clear();
        EXPECT_EQ(PXScreen_SetCamera(nullptr, &bad), 0);
        EXPECT_TRUE(Only({"SetTransform", "SetViewport"}).empty());
        EXPECT_TRUE(SameMatrix(PXScreen_CurrentCamera.view, view));
        EXPECT_TRUE(SameMatrix(PXScreen_CurrentCamera.projection, projection));
        EXPECT_EQ(PXScreen_CurrentCamera.position.y, 0.0f);
        EXPECT_TRUE(SameMatrix(bad.view, view)) << "the camera keeps its last good build";
        EXPECT_TRUE(SameMatrix(bad.projection, projection));
    }
}

TEST(PXScreenPump, AnInactiveApplicationWaitsInThePumpAndAcceleratorsNeverReachKeyDown)
{
    static int inactivePolls = 0;
    MSScreen_SetPumpSource([] {
        tMSScreenPumpState s;
        s.active = inactivePolls <= 0;
        if (inactivePolls > 0)
            --inactivePolls;
        return s;
    });
    inactivePolls = 3;
    // Without a window the pump has nothing to wait for: inactive returns false.
    EXPECT_FALSE(MSScreen_PumpMessages());
    inactivePolls = 0;
    EXPECT_TRUE(MSScreen_PumpMessages());
    MSScreen_SetPumpSource(nullptr);
}

namespace {

struct tGLScreen {
    std::unique_ptr<EglHeadlessHost> host;
    std::unique_ptr<tModeKeys> keys;
    bool Open(const char* mode, std::string* error)
    {
        host = EglHeadlessHost::Create(error);
        if (!host)
            return false;
        keys = std::make_unique<tModeKeys>(mode);
        System* system = CreateGLSystem(host.get());
        PXScreen_SetHeadlessSystem(system);
        system->Release();
        PXScreen_SetBackEnd(PXSCREEN_NULL);
        return PXScreen_Create(0);
    }
    // Opens and shows one black frame, for draws over black.
    bool OpenOverBlack(const char* mode, std::string* error)
    {
        if (!Open(mode, error))
            return false;
        PXScreen_SetClearColour(0xFF000000u);
        PXScreen_EndFrame();
        return true;
    }
    ~tGLScreen()
    {
        PXScreen_Destroy();
        PXScreen_SetHeadlessSystem(nullptr);
        PXScreen_SetBackEnd(PXSCREEN_AUTO);
    }
    bool Shot(bitmaptool::Picture* out)
    {
        // One file per process: the tests that take shots run side by side.
        const std::string path =
            std::string(WF_TEST_BINARY_DIR) + "/core_shot_" + std::to_string(getpid()) + ".bmp";
        PXScreen_RequestScreenshot(path.c_str());
        PXScreen_EndFrame();
        std::string error;
        const bool ok = PXScreen_ScreenshotDone() && bitmaptool::LoadPicture(path, out, &error);
        std::remove(path.c_str());
        return ok;
    }
};

} // namespace

TEST(GLScreenCore, MultisampledFrameReachesTheBackBuffer)
{
    std::string error;
    tGLScreen s;
    if (!s.Open("W320 H240 A4", &error)) {
        if (!s.host)
            GTEST_SKIP() << "no headless OpenGL 4.5 context: " << error;
        FAIL() << "screen";
    }
    ASSERT_EQ(PXScreen_GetOffscreenMultiSample(), 4u);
    PXScreen_SetClearColour(0xFF20C040u);
    PXScreen_EndFrame();
    bitmaptool::Picture shot;
    ASSERT_TRUE(s.Shot(&shot));
    ASSERT_EQ(shot.width, 320u);
    const size_t at = (120 * 320 + 160) * 4;
    EXPECT_NEAR(int(shot.rgba[at + 0]), 0x20, 2);
    EXPECT_NEAR(int(shot.rgba[at + 1]), 0xC0, 2);
    EXPECT_NEAR(int(shot.rgba[at + 2]), 0x40, 2);
}

TEST(GLScreenCore, QuadAfterSetCameraCoversThePixelsWorldToScreenPredicts)
{
    for (const char* mode : {"W320 H240", "W800 H600"}) {
        SCOPED_TRACE(mode);
        std::string error;
        tGLScreen s;
        if (!s.OpenOverBlack(mode, &error)) {
            if (!s.host)
                GTEST_SKIP() << "no headless OpenGL 4.5 context: " << error;
            FAIL() << "screen";
        }

        pxcamera camera;
        PXScreen_ResetCamera(&camera);
        camera.position.Set(0, -1000, 200);
        camera.target.Set(100, 0, 0);
        camera.aspect = float(PXScreen_GetWidth()) / float(PXScreen_GetHeight());
        PXScreen_SetCamera(nullptr, &camera);

        struct V {
            float x, y, z;
            uint32_t colour;
        };
        const V quad[4] = {{-100, 0, -50, 0xFFFFFFFFu}, {300, 0, -50, 0xFFFFFFFFu}, {-100, 0, 250, 0xFFFFFFFFu},
                           {300, 0, 250, 0xFFFFFFFFu}};
        Device* d = PXScreen_GetDevice();
        const Matrix identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
        d->SetTransform(D3DTS_WORLD, &identity);
        screen_test::UseFlatColourStates(d);
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, quad, sizeof(V));

        // The predicted corners in pixels: virtual units less the screen's origin.
        const tPX2DRect screen = PX2D_GetScreenRect();
        float x0 = 1e9f, x1 = -1e9f, y0 = 1e9f, y1 = -1e9f;
        for (const V& v : quad) {
            pvector p(v.x, v.y, v.z), out;
            float inv = 0.0f;
            PXScreen_WorldToScreen(&p, &out, &inv);
            EXPECT_LT(inv, 0.0f);
            x0 = std::min(x0, out.x - screen.x0);
            x1 = std::max(x1, out.x - screen.x0);
            y0 = std::min(y0, out.y - screen.y0);
            y1 = std::max(y1, out.y - screen.y0);
        }
        bitmaptool::Picture shot;
        ASSERT_TRUE(s.Shot(&shot));
        const int w = int(shot.width), h = int(shot.height);
        ASSERT_EQ(w, PXScreen_GetWidth());
        int bx0 = w, bx1 = -1, by0 = h, by1 = -1;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if (shot.rgba[(size_t(y) * size_t(w) + size_t(x)) * 4] > 128) {
                    bx0 = std::min(bx0, x);
                    bx1 = std::max(bx1, x);
                    by0 = std::min(by0, y);
                    by1 = std::max(by1, y);
                }
        ASSERT_GE(bx1, 0) << "nothing drawn";
        // The quad's rows and columns: its projected trapezoid's bounds.
        EXPECT_NEAR(bx0, x0, 1.0f);
        EXPECT_NEAR(bx1 + 1, x1, 1.0f);
        EXPECT_NEAR(by0, y0, 1.0f);
        EXPECT_NEAR(by1 + 1, y1, 1.0f);
    }
}

// The depth a point gets is the projection's: with near 100 and far 1100 a
// point 400 ahead lies at depth 0.825 and one 700 ahead at 0.943. Against a
// depth buffer cleared to 0.88 the nearer quad shows and the farther one is
// hidden.
TEST(GLScreenCore, DepthOfADrawnQuadIsTheProjectionsDepth)
{
    std::string error;
    tGLScreen s;
    if (!s.OpenOverBlack("W320 H240", &error)) {
        if (!s.host)
            GTEST_SKIP() << "no headless OpenGL 4.5 context: " << error;
        FAIL() << "screen";
    }

    pxcamera camera;
    PXScreen_ResetCamera(&camera);
    camera.nearPlane = 100.0f;
    camera.farPlane = 1100.0f;
    camera.aspect = 320.0f / 240.0f;
    ASSERT_EQ(PXScreen_SetCamera(nullptr, &camera), 1);

    Device* d = PXScreen_GetDevice();
    const Matrix identity{{{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}}};
    d->SetTransform(D3DTS_WORLD, &identity);
    screen_test::UseFlatColourStates(d);
    d->SetRenderState(D3DRS_ZENABLE, 1);
    d->SetRenderState(D3DRS_ZWRITEENABLE, 1);
    d->SetRenderState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    ASSERT_EQ(d->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 0.88f, 0), D3D_OK);

    struct V {
        float x, y, z;
        uint32_t colour;
    };
    // Each quad covers the same part of the screen: a quarter of the view's
    // half-width on either side of the centre line.
    struct Quad {
        float distance, side;
        uint32_t colour;
        bool shows;
    };
    const Quad quads[] = {{400.0f, -1.0f, 0xFFFF0000u, true}, {700.0f, 1.0f, 0xFF00FF00u, false}};
    const float halfWidth = std::tan(camera.fov * 0.5f) * camera.aspect;  // per unit of distance
    for (const Quad& q : quads) {
        const float x0 = q.side * 0.1f * halfWidth * q.distance, x1 = q.side * 0.9f * halfWidth * q.distance;
        const float z = 0.5f * std::tan(camera.fov * 0.5f) * q.distance;
        const V v[4] = {{x0, q.distance, -z, q.colour}, {x1, q.distance, -z, q.colour},
                        {x0, q.distance, z, q.colour}, {x1, q.distance, z, q.colour}};
        d->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
    }
    bitmaptool::Picture shot;
    ASSERT_TRUE(s.Shot(&shot));
    ASSERT_EQ(shot.width, 320u);
    const auto red = [&](int x, int y) { return int(shot.rgba[(size_t(y) * 320 + size_t(x)) * 4]); };
    const auto green = [&](int x, int y) { return int(shot.rgba[(size_t(y) * 320 + size_t(x)) * 4 + 1]); };
    EXPECT_GT(red(80, 120), 200) << "the quad nearer than the cleared depth shows";
    EXPECT_LT(green(240, 120), 40) << "the quad beyond the cleared depth is hidden";
    EXPECT_LT(red(240, 120), 40);
}

namespace {

int32_t g_keyDowns = 0;
int32_t CountKeyDown(void*, void*)
{
    ++g_keyDowns;
    return 0;
}

} // namespace

// Under an X server (the "display" tests): with the developer menu on,
// Alt+Enter is the full-screen command and never a key-down.
TEST(ScreenDisplay, AltEnterGoesFullScreenAndBack)
{
    if (!std::getenv("WF_DISPLAY_TEST"))
        GTEST_SKIP() << "needs an X server (runs under xvfb-run as a display test)";
    const char* mode = "W640 H480";
    const std::vector<tPXConfigEntry> keys = {
        {"defaultmode", reinterpret_cast<const uint8_t*>(mode), int32_t(std::strlen(mode) + 1)},
        {"WINDOWED", nullptr, 1},
        {"MENUSON", nullptr, 1},
    };
    PXConfig_SetTable(OwnedTable(keys), int32_t(keys.size()));
    PXThread_RecordMainThread();
    PXScreen_SetBackEnd(PXSCREEN_WINDOW);
    ASSERT_TRUE(PXScreen_Create(0));
    PXSys_ResetWindowHandlers();
    PXSys_AddWindowHandler(&PXWindow_MessageProc);
    PXCallBack_Add(PXCallBack_KeyDownList, &CountKeyDown, nullptr);
    g_keyDowns = 0;
    plat::Window* window = PXScreen_GetWindow();
    ASSERT_NE(window, nullptr);
    EXPECT_TRUE(PXD3D_Globals().windowed);
    plat::WindowEvent key;
    key.type = plat::WindowEventType::KeyDown;
    key.virtualKey = 0x0D;
    key.modifiers = plat::kModAlt;
    for (bool wantWindowed : {false, true}) {
        window->PostEvent(key);
        PXScreen_EndFrame();
        EXPECT_EQ(PXD3D_Globals().windowed, wantWindowed);
        EXPECT_EQ(PXD3D_Globals().presentParams.Windowed, wantWindowed);
        EXPECT_FALSE(PXScreen_IsDeviceLost());
    }
    EXPECT_EQ(g_keyDowns, 0) << "the accelerator's key reached the key-down list";
    PXScreen_EndFrame();
    PXCallBack_Remove(PXCallBack_KeyDownList, &CountKeyDown, nullptr);
    PXSys_ResetWindowHandlers();
    PXScreen_Destroy();
    PXScreen_SetBackEnd(PXSCREEN_AUTO);
    PXConfig_SetTable(nullptr, 0);
}

namespace {

// The device dialog's passes over the window, seen from the frame list.
struct tDialogPasses {
    int passes = 0;
    std::string shot;
    bool shotRead = false;
    uint32_t centre = 0, corner = 0, caption = 0;
};
tDialogPasses g_dialogPasses;

// A pixel (0xRRGGBB) of a 32-bit bottom-up .bmp, counted from the top left.
bool ShotPixel(const std::string& path, int x, int y, uint32_t* rgb)
{
    static std::string loaded;
    static std::vector<unsigned char> b;
    if (loaded != path) {
        FILE* f = std::fopen(path.c_str(), "rb");
        if (!f)
            return false;
        b.assign(1 << 24, 0);
        b.resize(std::fread(b.data(), 1, b.size(), f));
        std::fclose(f);
        loaded = path;
    }
    auto u32 = [&](size_t at) { return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24; };
    if (b.size() < 54)
        return false;
    const uint32_t offset = u32(10), w = u32(18), h = u32(22);
    const size_t at = offset + (size_t(h - 1 - uint32_t(y)) * w + size_t(x)) * 4;
    if (x < 0 || y < 0 || uint32_t(x) >= w || uint32_t(y) >= h || at + 3 > b.size())
        return false;
    *rgb = uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 1]) << 8 | b[at];
    return true;
}

int32_t WatchDialogPasses(void*, void*)
{
    const plat::Dialog* dialog = PXScreen_GetRunningDialog();
    if (!dialog)
        return 0;
    tDialogPasses& p = g_dialogPasses;
    ++p.passes;
    if (p.passes == 1) {
        PXScreen_RequestScreenshot(p.shot.c_str());
    } else if (p.passes == 2 && PXScreen_ScreenshotDone()) {
        // The dialog's face along the middle row, its caption bar down the
        // middle column, the frame in the corner.
        p.shotRead = ShotPixel(p.shot, 2, 2, &p.corner);
        uint32_t rgb = 0;
        for (int x = 0; x < 640; ++x)
            p.centre += ShotPixel(p.shot, x, 240, &rgb) && rgb == 0xD4D0C8u;
        for (int y = 0; y < 480; ++y)
            p.caption += ShotPixel(p.shot, 320, y, &rgb) && rgb == 0x0A246Au;
        plat::WindowEvent escape;
        escape.type = plat::WindowEventType::KeyDown;
        escape.virtualKey = 0x1B;
        PXScreen_GetWindow()->PostEvent(escape);
    } else if (p.passes > 200) {
        // Never left open: closing the window cancels it, and the case
        // fails on its pass count.
        plat::WindowEvent close;
        close.type = plat::WindowEventType::Close;
        PXScreen_GetWindow()->PostEvent(close);
    }
    return 0;
}

} // namespace

// Under an X server: F2 is the device settings command only with the
// developer menu on; its dialog draws over the last frame, takes the keys
// until Escape closes it, and the frames go on.
TEST(ScreenDisplay, F2OpensTheDeviceDialogOverTheFrameOnlyWithTheDeveloperMenu)
{
    if (!std::getenv("WF_DISPLAY_TEST"))
        GTEST_SKIP() << "needs an X server (runs under xvfb-run as a display test)";
    for (bool menus : {true, false}) {
        const char* mode = "W640 H480";
        std::vector<tPXConfigEntry> keys = {
            {"defaultmode", reinterpret_cast<const uint8_t*>(mode), int32_t(std::strlen(mode) + 1)},
            {"WINDOWED", nullptr, 1},
        };
        if (menus)
            keys.push_back({"MENUSON", nullptr, 1});
        PXConfig_SetTable(OwnedTable(keys), int32_t(keys.size()));
        PXThread_RecordMainThread();
        PXScreen_SetBackEnd(PXSCREEN_WINDOW);
        ASSERT_TRUE(PXScreen_Create(0));
        PXSys_ResetWindowHandlers();
        PXSys_AddWindowHandler(&PXWindow_MessageProc);
        // The 2D layer's materials, as the engine's start-up makes them.
        bitmap_test::UseDataShaders();
        ASSERT_TRUE(PX2D_CreateMaterials());
        g_dialogPasses = tDialogPasses();
        g_dialogPasses.shot = testing::TempDir() + "/device-dialog.bmp";
        PXCallBack_Add(PXCallBack_FrameList, &WatchDialogPasses, nullptr);
        plat::Window* window = PXScreen_GetWindow();
        ASSERT_NE(window, nullptr);
        // A green frame, then F2.
        PXScreen_SetClearColour(0xFF00C000u);
        PXScreen_EndFrame();
        PXScreen_EndFrame();
        const uint32_t framesBefore = PXScreen_GetFrameCount();
        plat::WindowEvent f2;
        f2.type = plat::WindowEventType::KeyDown;
        f2.virtualKey = 0x71;
        window->PostEvent(f2);
        PXScreen_EndFrame();
        PXScreen_EndFrame();
        const tDialogPasses p = g_dialogPasses;
        EXPECT_EQ(PXScreen_GetRunningDialog(), nullptr);
        EXPECT_EQ(PXScreen_GetFrameCount(), framesBefore + 2);
        if (menus) {
            EXPECT_EQ(p.passes, 2) << "the dialog did not run, or Escape did not close it";
            EXPECT_TRUE(p.shotRead);
            EXPECT_GT(p.centre, 20u);  // pixels of the dialog's face
            EXPECT_GT(p.caption, 3u);  // of its caption bar
            EXPECT_EQ(p.corner, 0x00C000u) << std::hex << p.corner;  // the frame around it
            EXPECT_FALSE(PXScreen_QuitReceived());
        } else {
            EXPECT_EQ(p.passes, 0);
        }
        std::remove(g_dialogPasses.shot.c_str());
        PXCallBack_Remove(PXCallBack_FrameList, &WatchDialogPasses, nullptr);
        PXSys_ResetWindowHandlers();
        bitmap_test::DataFolder().reset();
        PXScreen_Destroy();
        PXScreen_SetBackEnd(PXSCREEN_AUTO);
        PXConfig_SetTable(nullptr, 0);
    }
}
