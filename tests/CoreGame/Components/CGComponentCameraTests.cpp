/*
 * Checks how the one current camera is switched, kept alive, forgotten and applied to the screen.
 * SetCurrentCamera moves a reference from the old camera's entity to the new one's and sends
 * messages about the change, which listener entities collect in g_heard. UpdateFromEntity sets a
 * following camera from its entity's position component. ApplyCurrentCamera does the same for the
 * current camera and hands the view to the screen, mirrored if a plane is given.
 */
#include "CoreGame/CoreGameTestUtil.h"
#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Components/CGComponentPosition.h"

#include "PXScreen.h"
#include "PXThread.h"

#include <cmath>
#include <cstring>
#include <vector>

namespace {

// One message as received. For camera messages, data points to the other camera of the switch, or
// is null when there was none before.
struct tHeard {
    tCGHash entity;
    tCGHash id;
    void* data;
    bool operator==(const tHeard&) const = default;
};
std::vector<tHeard> g_heard;

class tListener : public tCGEntity {
public:
    using tCGEntity::tCGEntity;
    bool HandleMessage(tCGHash id, void* data) override
    {
        // All listeners write to the same list, so it also shows the order of messages between
        // different entities.
        g_heard.push_back({GetName(), id, data});
        return false;
    }
};

// A camera that shows the same view as every other camera.
class tSharedViewCamera : public tCGComponentCamera {
public:
    using tCGComponentCamera::tCGComponentCamera;
    bool IsSameView(const tCGComponentCamera*) const override { return true; }
};

class CGComponentCameraTest : public cgtest::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        PXThread_RecordMainThread();
        g_heard.clear();
    }

    // Without a position component the camera has nothing to follow, a case that the view test
    // below needs.
    tCGComponentCamera* MakeCamera(const char* name, bool withPosition = true)
    {
        auto* e = new tListener(tCGHash(name));
        if (withPosition)
            e->GetOrCreateComponent<tCGComponentPosition>();
        return e->GetOrCreateComponent<tCGComponentCamera>();
    }
};

TEST_F(CGComponentCameraTest, StartsWithTheFrameworkDefaults)
{
    pxcamera* c = MakeCamera("C")->GetCamera();
    // This is 40 degrees in radians: 40 * pi / 180.
    EXPECT_FLOAT_EQ(c->fov, 0.6981317f);
    EXPECT_EQ(c->nearPlane, 1.0f);
    EXPECT_EQ(c->farPlane, 1000.0f);
    EXPECT_FLOAT_EQ(c->aspect, float(PXScreen_GetWidth()) / float(PXScreen_GetHeight()));
    EXPECT_EQ(c->automatic, 1);
}

TEST_F(CGComponentCameraTest, SwitchingTellsTheOldAndTheNewEntityInOrder)
{
    tCGComponentCamera* a = MakeCamera("A");
    tCGComponentCamera* b = MakeCamera("B");
    tCGEntity* shared = new tListener(tCGHash("S"));
    tCGComponentCamera* s = CGComponent_New<tSharedViewCamera>(shared);
    // Added under the base type, so the entity answers with this object wherever its
    // tCGComponentCamera is asked for.
    shared->AddComponent<tCGComponentCamera>(s);
    const tCGHash A("A"), B("B"), S("S");

    struct Step {
        tCGComponentCamera* set;
        std::vector<tHeard> heard;
        int refA, refB, refS;
        tCGComponentCamera* current;
    };
    // Setting the current camera again sends nothing and takes no second reference, and setting
    // null changes nothing. From A to B, the old entity hears first and is given b, then the new
    // one hears and is given a. In the last two steps only S hears of the switch, in both
    // directions.
    const Step steps[] = {
        {a, {{A, MSG_CAMERA_ACTIVATED, nullptr}}, 1, 0, 0, a},
        {a, {}, 1, 0, 0, a},
        {b, {{A, MSG_CAMERA_DEACTIVATED, b}, {B, MSG_CAMERA_ACTIVATED, a}}, 0, 1, 0, b},
        {nullptr, {}, 0, 1, 0, b},
        // Each side asks its own camera: S sees every view as its own, so it
        // is told nothing of the switch away and its partner nothing of S.
        {s, {{S, MSG_CAMERA_ACTIVATED, b}}, 0, 0, 1, s},
        {a, {{S, MSG_CAMERA_DEACTIVATED, a}}, 1, 0, 0, a},
    };
    for (const Step& step : steps) {
        // Each row lists only the messages of its own step.
        g_heard.clear();
        tCGComponentCamera::SetCurrentCamera(step.set);
        EXPECT_EQ(g_heard, step.heard);
        EXPECT_EQ(a->GetEntity()->GetRefCount(), step.refA);
        EXPECT_EQ(b->GetEntity()->GetRefCount(), step.refB);
        EXPECT_EQ(shared->GetRefCount(), step.refS);
        EXPECT_EQ(tCGComponentCamera::GetCurrent(), step.current);
        EXPECT_EQ(tCGComponentCamera::GetCurrentEntity(), step.current->GetEntity());
    }
}

TEST_F(CGComponentCameraTest, TheCurrentCameraKeepsAKilledEntityUntilAnotherTakesOver)
{
    tCGComponentCamera* a = MakeCamera("A");
    tCGComponentCamera* b = MakeCamera("B");
    tCGComponentCamera::SetCurrentCamera(a);
    a->GetEntity()->Kill();
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 1);
    // The dead entity survives the sweep because being current holds a reference to it. Switching
    // to b gives that reference back, and the next sweep can delete it.
    EXPECT_EQ(CGEntity_GetList().size(), 2u);
    tCGComponentCamera::SetCurrentCamera(b);
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 1);
    EXPECT_EQ(CGEntity_GetList().size(), 1u);
    EXPECT_EQ(tCGComponentCamera::GetCurrent(), b);
}

// Adding a second camera of the same type removes the first, which was current. The current camera
// must then become null and not point to the removed one, and the newcomer doesn't take its place
// by itself.
TEST_F(CGComponentCameraTest, ReplacingTheCurrentCameraForgetsItAndGivesTheReferenceBack)
{
    tCGComponentCamera* a = MakeCamera("A");
    tCGEntity* e = a->GetEntity();
    tCGComponentCamera::SetCurrentCamera(a);
    e->AddComponent<tCGComponentCamera>(CGComponent_New<tCGComponentCamera>(e));
    EXPECT_EQ(tCGComponentCamera::GetCurrent(), nullptr);
    EXPECT_EQ(e->GetRefCount(), 0);
    EXPECT_EQ(tCGComponentCamera::ApplyCurrentCamera(nullptr), nullptr);
}

// Points are row vectors here: the first three rows are the turned axes and the last is the place.
// At 90 degrees the second row, local y, is (-1, 0, 0).
msmatrix RotationZ(float degrees, float x, float y, float z)
{
    const float r = degrees * 3.14159265f / 180.0f, c = std::cos(r), s = std::sin(r);
    return msmatrix{{{c, s, 0, 0}, {-s, c, 0, 0}, {0, 0, 1, 0}, {x, y, z, 1}}};
}

// The tolerance is needed because sine and cosine of the rounded angle don't give exact zeros.
void ExpectVector(const pvector& got, float x, float y, float z, const char* what)
{
    EXPECT_NEAR(got.x, x, 1e-5f) << what;
    EXPECT_NEAR(got.y, y, 1e-5f) << what;
    EXPECT_NEAR(got.z, z, 1e-5f) << what;
}

TEST_F(CGComponentCameraTest, AFollowingCameraLooksAlongTheEntitysMinusZWithYUp)
{
    // The target is the position minus the matrix's third row, and up is its second row. For 90
    // degrees at (5, 6, 7), the target is (5, 6, 7) - (0, 0, 1) = (5, 6, 6) and up is (-1, 0, 0).
    // The last two cases, not following and no position component, keep the reset view.
    struct Case {
        msmatrix world;
        bool follow, withPosition;
        pvector position, target, up;
    };
    // A reset camera sits at the origin looking along +y with z up.
    const Case cases[] = {
        {RotationZ(0, 0, 0, 10), true, true, {0, 0, 10}, {0, 0, 9}, {0, 1, 0}},
        {RotationZ(90, 5, 6, 7), true, true, {5, 6, 7}, {5, 6, 6}, {-1, 0, 0}},
        {RotationZ(180, 1, 0, 0), true, true, {1, 0, 0}, {1, 0, -1}, {0, -1, 0}},
        // Turned up: local -z along world +y.
        {msmatrix{{{1, 0, 0, 0}, {0, 0, 1, 0}, {0, -1, 0, 0}, {0, 0, 0, 1}}}, true, true, {0, 0, 0}, {0, 1, 0},
         {0, 0, 1}},
        {RotationZ(90, 5, 6, 7), false, true, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}},
        {RotationZ(90, 5, 6, 7), true, false, {0, 0, 0}, {0, 1, 0}, {0, 0, 1}},
    };
    for (const Case& c : cases) {
        tCGComponentCamera* camera = MakeCamera("C", c.withPosition);
        // The case without a position component has no place to write the transform to.
        if (auto* p = camera->GetEntity()->GetComponent<tCGComponentPosition>())
            p->SetWorldTransform(c.world);
        camera->SetFollowEntity(c.follow);
        camera->UpdateFromEntity();
        const pxcamera* engine = camera->GetCamera();
        ExpectVector(engine->position, c.position.x, c.position.y, c.position.z, "position");
        ExpectVector(engine->target, c.target.x, c.target.y, c.target.z, "target");
        ExpectVector(engine->up, c.up.x, c.up.y, c.up.z, "up");
        camera->GetEntity()->Kill();
    }
}

TEST_F(CGComponentCameraTest, ApplyingMakesTheFollowedViewTheScreensCamera)
{
    // Nothing current: the screen keeps its camera.
    PXScreen_CurrentCamera.position.Set(-1, -2, -3);
    EXPECT_EQ(tCGComponentCamera::ApplyCurrentCamera(nullptr), nullptr);
    EXPECT_EQ(PXScreen_CurrentCamera.position.x, -1.0f);

    tCGComponentCamera* camera = MakeCamera("C");
    auto* place = camera->GetEntity()->GetComponent<tCGComponentPosition>();
    tCGComponentCamera::SetCurrentCamera(camera);
    struct Case {
        msmatrix world;
        const pvector* plane;
        pvector point, inView;
    };
    // The first three numbers are the plane's normal and the fourth its offset, so this is the
    // plane z = 0.
    const pvector ground(0, 0, 1, 0);
    // In view space the camera looks along -z. Mirroring turns (1, 2, -4) into (1, 2, 4), which
    // seen from z = 10 lies at 4 - 10 = -6; unmirrored it lies at -14. The last case follows the
    // mirrored one so that a reflection left switched on would show.
    const Case cases[] = {
        // Ten units up the z axis looking down it: view space is the world
        // moved ten units away.
        {RotationZ(0, 0, 0, 10), nullptr, {1, 2, 0}, {1, 2, -10}},
        // Turned 90 degrees: the world's -x is the view's up.
        {RotationZ(90, 0, 0, 10), nullptr, {-3, 0, 0}, {0, 3, -10}},
        // Mirrored in the ground plane: a point below it shows above.
        {RotationZ(0, 0, 0, 10), &ground, {1, 2, -4}, {1, 2, -6}},
        {RotationZ(0, 0, 0, 10), nullptr, {1, 2, -4}, {1, 2, -14}},
    };
    for (const Case& c : cases) {
        place->SetWorldTransform(c.world);
        // The entity was moved without a call to UpdateFromEntity, so applying has to read the new
        // transform itself.
        pxcamera* applied = tCGComponentCamera::ApplyCurrentCamera(c.plane);
        ASSERT_EQ(applied, camera->GetCamera());
        EXPECT_EQ(PXScreen_CurrentCamera.reflectionOn, c.plane ? 1 : 0);
        pvector v;
        // The point goes through the view matrix the screen now holds, not through the camera
        // component, so this shows that the view really reached the screen.
        PXMath_Vec3Transform(&v, &c.point, &PXScreen_CurrentCamera.view);
        ExpectVector(v, c.inView.x, c.inView.y, c.inView.z, "view");
    }
}

}  // namespace
