// The shared layer's start-up and frame on the recording device: what the
// start-up fixes, and the order of the frame's passes and flushes with and
// without a course, water, reflections and the reflection target.
#include "CoreGame/CoreGameTestUtil.h"

#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Components/CGComponentDebug.h"
#include "CoreGame/Code/Components/CGComponentPosition.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "CoreGame/Code/PXLua.h"
#include "Arbor/CommonSource/ArborForest.h"
#include "Shared/Components/SHArborComponent.h"
#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Shared/SHMain.h"
#include "Shared/Course/SHCourseTestSupport.h"

#include "MS3DState.h"
#include "MSLight.h"
#include "MSShaderGen.h"
#include "PCBitmap.h"
#include "PXAssetGroup.h"
#include "PXBinSort.h"
#include "PXBitmap.h"
#include "PXCamera.h"
#include "PXLight.h"
#include "PXModel.h"
#include "PXScreen.h"
#include "PXThread.h"
#include "Platform/D3D9/D3D9Recording.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <string>
#include <vector>

namespace {

using namespace plat::d3d;

// Sets shadow mode, feature mask and LOD scale to other values first, so the ones read afterwards
// must come from SH_Startup. The scale goes from 100 to 20000, checked as 200 times 100. The
// script side is read back through the Lua state: the version table by a small chunk, the entities
// table directly.
TEST(SHStartup, FixesModesBinsLodScaleScriptVersionAndTheNullDebugFlag)
{
    PXRender_SetShadowMode(0);
    PXModel_SetFeatureMask(0);
    PXModel_SetLODScale(100.0f);
    SH_Startup();
    EXPECT_EQ(PXRender_GetShadowMode(), 3);
    EXPECT_EQ(PXModel_GetFeatureMask(), 5u);
    EXPECT_FLOAT_EQ(PXModel_GetLODScale() / 100.0f, 200.0f);
    EXPECT_EQ(CGComponentDebug_IsEnabled(tCGHash()), 1);

    static const char kReadVersion[] =
        "versionSeen = AppVersion.Info .. ' ' .. AppVersion.Major .. '.' .. AppVersion.Minor .. '.' .. "
        "AppVersion.Dot";
    // The length leaves out the string's closing zero, which is not part of the script.
    ASSERT_TRUE(PXLua_RunChunk(kReadVersion, sizeof kReadVersion - 1, "version"));
    EXPECT_STREQ(PXLua_GetConstantString("versionSeen", ""), "Programmer Build 0.1.0");
    lua_State* L = PXLua_GetState();
    lua_getglobal(L, "entities");
    EXPECT_TRUE(lua_istable(L, -1));
    // Takes off the value lua_getglobal pushed, so the shared state's stack is as before.
    lua_pop(L, 1);
}

// What the frame drew, in order: each item its pass's name, each flush
// that resets the bins "flush".
std::vector<std::string> g_events;
// State captured while the reflection is being drawn, since the frame puts it all back before it
// returns. The defaults are values the tests do not expect: a reflection that never ran leaves
// treeSunShadow true and treeView -1, and the checks fail.
struct tSeenAtReflection {
    tPXBitmap* target = nullptr;
    float clipHeight = 0.0f;
    int32_t treeView = -1;
    bool treeSunShadow = true;
};
// Global because Draw is a plain function pointer and has no fixture to write to.
tSeenAtReflection g_atReflection;
// Borrowed from the course entity. MakeCourse sets it, and both SetUp and TearDown clear it so
// that no test reads another test's trees.
tSHArborComponent* g_trees = nullptr;

// Answers -1 when there are no trees or no forest, which cannot be mistaken for the views 0 and 1
// the frame uses.
int32_t TreeView()
{
    return g_trees && g_trees->GetForest() ? g_trees->GetForest()->GetViewIndex() : -1;
}

// Reads the height from the constants the recording device was sent. A register holds four floats,
// so register 104 + 11 = 115 starts at float 460.
float ClipHeight()
{
    auto* device = static_cast<BaseDevice*>(PXScreen_GetDevice());
    return device->vertexConstants()[(104 + 11) * 4];
}

// A render item that draws nothing and logs its pass name instead, which turns the order of
// drawing into a list that can be compared.
class tTagItem : public tCGRenderItem {
public:
    tTagItem(uint32_t mask, const char* tag) : tCGRenderItem(mask), m_tag(tag) { SetRenderFunction(&Draw); }
    // May get several items in one call and logs each. The cast holds because only tTagItem
    // installs this function.
    static void Draw(tCGRenderItem** items, uint32_t count)
    {
        for (uint32_t i = 0; i < count; ++i) {
            const std::string tag = static_cast<tTagItem*>(items[i])->m_tag;
            if (tag == "PASS_REFLECTION")
                g_atReflection = {PXScreen_GetCurrentTarget(), ClipHeight(), TreeView(),
                                  g_trees && g_trees->GetSunShadowPass() != 0};
            g_events.push_back(tag);
        }
    }

private:
    // Only the pointer is kept, so the tag must outlive the item; the fixture passes string
    // literals.
    const char* m_tag;
};

// Installed as the second flush hook; the first stays null, so each flush is logged once.
void OnFlushEnd()
{
    g_events.push_back("flush");
}

class SHFrame : public cgtest::FrameworkTest {
protected:
    // The order matters: the recording system goes in before PXScreen_Create so that the device is
    // a recording one, and the state machines and shader generator are then given that device.
    // Logs and snapshots are global and are reset here for each test.
    void SetUp() override
    {
        FrameworkTest::SetUp();
        PXThread_RecordMainThread();
        System* system = CreateRecordingSystem(Script(), &log);
        PXScreen_SetHeadlessSystem(system);
        system->Release();
        PXScreen_SetBackEnd(PXSCREEN_NULL);
        ASSERT_TRUE(PXScreen_Create(0));
        MS3DState_CreateMachines(PXScreen_GetDevice());
        // As the materials' start-up does: shaders and their constants go
        // to this device.
        tMShader::GetCompiler()->SetDevice(PXScreen_GetDevice());
        PXBitmap_Startup();
        SH_Startup();
        // The earlier hooks are kept so that TearDown can put them back.
        m_hooks = PXBinSort_SetFlushHooks({nullptr, &OnFlushEnd});
        g_events.clear();
        g_atReflection = {};
        g_trees = nullptr;

        // Something in every pass.
        auto* drawn = new tCGEntity(tCGHash("DRAWN"));
        auto* render = drawn->GetOrCreateComponent<tCGComponentRender>();
        for (const char* pass : {"PASS_NORMAL", "PASS_HUD", "PASS_HUD2D", "PASS_SHADOWS", "PASS_REFLECTION",
                                 "PASS_WIPE"})
            render->AddItem(new tTagItem(CGComponentRender_GetPassMask(tCGHash(pass)), pass));
    }
    // Undoes SetUp roughly backwards: the shader generator lets go of the device and the state
    // machines are destroyed before the screen is.
    void TearDown() override
    {
        g_trees = nullptr;
        PXBinSort_SetFlushHooks(m_hooks);
        FrameworkTest::TearDown();
        // The target's reference is given up before its group is deleted, and the root group is
        // entered first so that the deleted group is not the current one.
        if (m_target) {
            m_target->Release();
            PXAssetPool_EnterGroup("//");
            PXAssetPool_DeleteGroup("//Water");
        }
        if (m_sun) {
            m_sun->DropRef();
            PXAssetPool_EnterGroup("//");
            PXAssetPool_DeleteGroup("//Environment");
        }
        tMShader::GetCompiler()->SetDevice(nullptr);
        MS3DState_DestroyMachines();
        PXScreen_Destroy();
        PXScreen_SetHeadlessSystem(nullptr);
        PXScreen_SetBackEnd(PXSCREEN_AUTO);
    }

    // The height of 100 is what the shadow LOD test later expects to find in the trees' LOD point.
    void MakeCamera(const char* name = "EYE")
    {
        auto* eye = new tCGEntity(tCGHash(name));
        eye->GetOrCreateComponent<tCGComponentPosition>()->SetWorldPosition(pvector(0, 0, 100));
        tCGComponentCamera::SetCurrentCamera(eye->GetOrCreateComponent<tCGComponentCamera>());
    }
    // A course with water at 40 and trees.
    tSHArborComponent* MakeCourse()
    {
        auto* course = new tSHCourseEntity(COURSE_ENTITY, nullptr);
        CourseTestSetWaterLevel(course, 40.0f, std::string(WF_TEST_BINARY_DIR) + "/data");
        tSHArborComponent* trees = course->GetForest();
        g_trees = trees;
        return trees;
    }
    // The light is asked for by its bare name while "//Environment" is current, which places it in
    // that group; the root is entered again afterwards.
    tPXLight* MakeSun()
    {
        PXLight_Startup();
        PXAssetPool_CreateGroup("//Environment", true);
        PXAssetPool_EnterGroup("//Environment");
        auto* sun = static_cast<tPXLight*>(PXAssetPool_GetAsset("sun", kPXLight_Code, true));
        PXAssetPool_EnterGroup("//");
        m_sun = sun;
        return sun;
    }
    // Group and name together are how the frame finds its target; without them no reflection is
    // drawn, as a later test checks.
    void MakeTarget()
    {
        PXAssetPool_CreateGroup("//Water", true);
        PXAssetPool_EnterGroup("//Water");
        m_target = MSBitmap_Create("waterreflection", 64, 64, PXBITMAP_RENDERBUFFER, 2, nullptr, 0, 0);
        PXAssetPool_EnterGroup("//");
        ASSERT_NE(m_target, nullptr);
    }
    // Each frame is updated before it is rendered, and both parts of the time step get the same
    // dt.
    void Frames(int count, float dt)
    {
        const tCGTimeStep step{dt, dt};
        for (int i = 0; i < count; ++i) {
            SH_UpdateFrame(&step, 0);
            SH_RenderFrame();
        }
    }

    // The recording system keeps a pointer to this log, so it belongs to the fixture, which
    // outlives the screen.
    CallLog log;
    tPXBinSortFlushHooks m_hooks;
    // Non-null means TearDown has a reference to release, so a test that releases the target
    // itself must set this back to null.
    tPXBitmap* m_target = nullptr;
    tPXLight* m_sun = nullptr;
};

TEST_F(SHFrame, WithoutACourseAFrameIsAClearAndTheHudPass)
{
    for (bool camera : {false, true}) {
        SCOPED_TRACE(camera ? "camera, no course" : "nothing");
        if (camera)
            MakeCamera();
        g_events.clear();
        // A colour other than 0 goes in first, so the 0 read afterwards must have been set by the
        // frame.
        PXScreen_SetClear(0xFF102030u, 0, 15);
        Frames(1, 0.02f);
        EXPECT_EQ(g_events, std::vector<std::string>{"PASS_HUD"});
        EXPECT_EQ(PXScreen_GetClearFlags(), 15u);
        EXPECT_EQ(PXScreen_GetClearColour(), 0u);
    }
}

// Follows one frame with a camera, a course with water and a target, but no sun. The reflection
// comes first, then the world, then the 2D HUD, each closed by a flush; the HUD is last and has
// none.
TEST_F(SHFrame, VisibleWaterIsReflectedIntoItsTargetBeforeTheWorldAndTheHud)
{
    MakeCamera();
    MakeCourse();
    MakeTarget();
    SH_SetWaterVisible(1);
    Frames(1, 0.02f);
    const std::vector<std::string> expected = {"PASS_REFLECTION", "flush", "PASS_NORMAL", "flush",
                                               "PASS_HUD2D",      "flush", "PASS_HUD"};
    EXPECT_EQ(g_events, expected);
    EXPECT_EQ(g_atReflection.target, m_target);
    // The clip plane lies 25 below the water: 40 - 25 = 15.
    EXPECT_FLOAT_EQ(g_atReflection.clipHeight, 40.0f - 25.0f);
    EXPECT_EQ(g_atReflection.treeView, 1);
    EXPECT_FALSE(g_atReflection.treeSunShadow);
    // Everything the reflection changed is back.
    EXPECT_FLOAT_EQ(ClipHeight(), -500000.0f);
    EXPECT_EQ(TreeView(), 0);
    // Depth 0 means that each target set during the frame was taken off again.
    EXPECT_EQ(PXScreen_GetTargetDepth(), 0);
    EXPECT_EQ(PXScreen_CurrentCamera.reflectionOn, 0);
}

// Each row takes away one condition and keeps the other two, so each must stop the reflection by
// itself. The world pass and the water movement have to go on regardless.
TEST_F(SHFrame, NoReflectionWhenSwitchedOffOutOfViewOrWithoutItsTarget)
{
    MakeCamera();
    MakeCourse();
    auto* settings = new tSHCourseSettingsComponent(new tCGEntity(SETTINGS_ENTITY));
    settings->GetEntity()->AddComponent(settings);
    const struct {
        const char* name;
        uint8_t reflections, visible;
        bool target;
    } cases[] = {{"switched off", 0, 1, true}, {"not in view", 1, 0, true}, {"no target", 1, 1, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        settings->m_reflections = c.reflections;
        // The course tells each frame whether water is in view: out of
        // view here means a course without water.
        if (c.visible)
            CourseTestSetWaterLevel(tSHCourseEntity::Find(), 40.0f, std::string(WF_TEST_BINARY_DIR) + "/data");
        else
            tSHCourseEntity::Find()->GetHoleData().Clear();
        // The boxes are built from the hole data, so they must follow each change of it.
        tSHCourseEntity::Find()->BuildWaterBoxes();
        SH_SetWaterVisible(c.visible);
        if (c.target && !m_target)
            MakeTarget();
        if (!c.target && m_target) {
            m_target->Release();
            m_target = nullptr;
            PXAssetPool_DeleteGroup("//Water");
        }
        g_events.clear();
        // The animation runs on from row to row, so only the difference is compared: 1000 frames
        // of 0.1 s move it by 32, or 0.32 a second.
        const float before = SH_GetWaterAnimation()[0];
        // 100 s of frames: the water still moves.
        Frames(1000, 0.1f);
        EXPECT_NEAR(SH_GetWaterAnimation()[0] - before, 32.0f, 0.01f);
        EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "PASS_REFLECTION"), 0);
        EXPECT_EQ(std::count(g_events.begin(), g_events.end(), "PASS_NORMAL"), 1000);
        EXPECT_FLOAT_EQ(ClipHeight(), -500000.0f);
        EXPECT_EQ(PXScreen_GetTargetDepth(), 0);
        EXPECT_EQ(PXScreen_CurrentCamera.reflectionOn, 0);
        EXPECT_EQ(TreeView(), 0);
    }
}

// The sun's maps come before the reflection: the trees' shadow LOD point
// follows the camera unless it is the target camera's, the sun-shadow pass
// is off again, with the forest's mode and its process-wide copy, before the
// reflection, and the sun points as before.
TEST_F(SHFrame, SunShadowSetUpLeavesTheTreesAndTheSunAsTheyWere)
{
    tPXLight* sun = MakeSun();
    ASSERT_NE(sun, nullptr);
    // This has length 1 (0.36 + 0.64), so normalising cannot change the values compared at the
    // end.
    sun->SetDirection(0.6f, 0.0f, -0.8f);
    MakeTarget();
    SH_SetWaterVisible(1);
    tSHArborComponent* trees = MakeCourse();
    // Its z of 9 differs from the camera's 100, which shows whether the frame wrote the LOD point.
    const pvector unset(7, 8, 9, 1);
    // Both cameras stand at the same place, so only the name can explain a different result.
    for (const char* cameraName : {"EYE", "TargetCamera"}) {
        SCOPED_TRACE(cameraName);
        MakeCamera(cameraName);
        trees->SetShadowLodPoint(unset);
        // Reset so that the second camera cannot pass on the first one's snapshot.
        g_atReflection = {};
        Frames(1, 0.02f);
        const pvector lodPoint = trees->GetShadowLodPoint();
        if (std::string(cameraName) == "EYE")
            EXPECT_FLOAT_EQ(lodPoint.z, 100.0f);
        else
            EXPECT_FLOAT_EQ(lodPoint.z, unset.z);
        EXPECT_FALSE(g_atReflection.treeSunShadow);
        EXPECT_EQ(g_atReflection.treeView, 1);
        EXPECT_EQ(trees->GetSunShadowPass(), 0);
        EXPECT_EQ(TreeView(), 0);
        pvector direction;
        sun->GetDirection(&direction);
        EXPECT_FLOAT_EQ(direction.x, 0.6f);
        EXPECT_FLOAT_EQ(direction.z, -0.8f);
        EXPECT_EQ(sun->GetShadowMapCount(), 2);
        EXPECT_EQ(sun->GetShadowMapSize(), 2048);
    }
}

// The view setters reach the forest: a cull view outside 0..4 keeps the
// current one; the sun-shadow flag and the LOD point are the component's.
TEST(SHArborComponent, ViewSettersReachTheForest)
{
    tSHArborComponent trees(nullptr, "Alpine01");
    ASSERT_NE(trees.GetForest(), nullptr);
    EXPECT_EQ(trees.GetForest()->GetViewIndex(), 4) << "view 4 stays current after set-up";
    trees.SetCullView(2);
    EXPECT_EQ(trees.GetForest()->GetViewIndex(), 2);
    // 5 is just past the last view, so the 2 set before must stay.
    trees.SetCullView(5);
    EXPECT_EQ(trees.GetForest()->GetViewIndex(), 2);
    trees.SetSunShadowPass(true);
    EXPECT_EQ(trees.GetSunShadowPass(), 1);
    trees.SetShadowLodPoint(pvector(1, 2, 3, 1));
    EXPECT_FLOAT_EQ(trees.GetShadowLodPoint().y, 2.0f);
    // Switched off again so that both values are seen to come back through the getter.
    trees.SetSunShadowPass(false);
    EXPECT_EQ(trees.GetSunShadowPass(), 0);
}

}  // namespace
