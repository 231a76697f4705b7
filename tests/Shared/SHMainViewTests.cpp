#include "CoreGame/Components/LightTestUtil.h"
#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Components/CGComponentLight.h"
#include "CoreGame/Code/Components/CGComponentPosition.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "Shared/Entities/SHCourseEntity.h"
#include "Shared/SHMain.h"

namespace {

// What the world pass sees when it draws: the active lights then.
int g_lightsAtDraw = -1;
void RecordLights(tCGRenderItem**, uint32_t) { g_lightsAtDraw = PXLight_GetActiveCount(); }

using SHMainView = cgtest::LightsTest;

// The frame pass moves the lights with their entities; the world render
// shows the current camera's view and adds the lights of live entities.
TEST_F(SHMainView, TheFramePassMovesLightsAndTheWorldRenderAppliesCameraAndLights)
{
    tPXLight* light = MakeLight("lamp");
    auto* lamp = new tCGEntity(tCGHash("LAMP"));
    auto* place = lamp->GetOrCreateComponent<tCGComponentPosition>();
    auto* lights = lamp->GetOrCreateComponent<tCGComponentLight>();
    lights->AddLight(static_cast<tPXLight*>(light->AddRef()));
    lights->SetEnabled(true);

    auto* eye = new tCGEntity(tCGHash("EYE"));
    eye->GetOrCreateComponent<tCGComponentPosition>()->SetWorldPosition(pvector(0, 0, 50));
    auto* camera = eye->GetOrCreateComponent<tCGComponentCamera>();

    // A course, so the world is drawn; something in the world pass, to see
    // the lights it is drawn with.
    new tSHCourseEntity(COURSE_ENTITY, nullptr);
    SH_Startup();
    lamp->GetOrCreateComponent<tCGComponentRender>()->AddItem(new tCGRenderItem(0x01))->SetRenderFunction(
        &RecordLights);

    const tCGTimeStep step{0.02f, 0.02f};
    place->SetWorldPosition(pvector(100, 0, 0));
    SH_UpdateFrame(&step, 0);
    // No current camera: the view is skipped and no light joins it.
    SH_RenderFrame();
    EXPECT_EQ(g_lightsAtDraw, -1);

    tCGComponentCamera::SetCurrentCamera(camera);
    SH_RenderFrame();
    ASSERT_EQ(g_lightsAtDraw, 1);
    pvector p;
    light->GetPosition(&p);
    EXPECT_EQ(p.x, 100.0f);
    EXPECT_EQ(PXScreen_CurrentCamera.position.z, 50.0f);

    // The lamp moves; its light follows at the next frame pass only.
    PXLight_ClearActive();
    place->SetWorldPosition(pvector(0, 30, 0));
    SH_RenderFrame();
    light->GetPosition(&p);
    EXPECT_EQ(p.y, 0.0f);
    PXLight_ClearActive();
    SH_UpdateFrame(&step, 0);
    g_lightsAtDraw = -1;
    SH_RenderFrame();
    light->GetPosition(&p);
    EXPECT_EQ(p.y, 30.0f);
    EXPECT_EQ(g_lightsAtDraw, 1);
}

}  // namespace
