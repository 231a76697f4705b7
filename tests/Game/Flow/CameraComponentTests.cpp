// The game cameras' shared placement: orbit, turn rates, the screen window
// and its clipping, easing, blending and switching by name.

#include "Game/GameFixture.h"

#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "Game/Flow/TWCameraComponent.h"
#include "Game/Flow/TWCameraEntity.h"
#include "Shared/Utilities/SHUtilities.h"

#include "PXCamera.h"
#include "PXScreen.h"

#include <cmath>

namespace {

constexpr float kCameraTestPi = 3.14159265f;

float Heading(const pvector& from, const pvector& to)
{
    return std::atan2(to.y - from.y, to.x - from.x);
}

class CameraComponentTest : public GameDataTest {
protected:
    tTWCameraComponent* MakeCamera(const char* name)
    {
        tTWCameraEntity* entity = Track(new tTWCameraEntity(tCGHash(name)));
        tTWCameraComponent* camera = entity->GetCameraComponent();
        camera->SetPosition(pvector(0, 0, 0));
        camera->SetFromPoints(pvector(0, 0, 0), pvector(1000, 0, 0), 0.0f);
        camera->ApplyOrientation();
        return camera;
    }
};

// Counts the activations its camera is sent.
class tCameraCounter : public tTWCameraEntity {
public:
    explicit tCameraCounter(const char* name) : tTWCameraEntity(tCGHash(name)) {}
    bool HandleMessage(tCGHash id, void* data) override
    {
        activations += id == tCGHash("MSG_CAMERA_ACTIVATED") ? 1 : 0;
        return tTWCameraEntity::HandleMessage(id, data);
    }
    int activations = 0;
};

}  // namespace

// The orbit's pitch stops at 89 degrees above the target and has no lower
// limit; points in one place give distance 0 and pitch 0 and keep the view.
TEST_F(CameraComponentTest, OrbitPitchIsCappedAboveOnlyAndCoincidentPointsKeepThePose)
{
    tTWCameraComponent* camera = MakeCamera("OrbitCamera");
    const struct {
        float pitch, expected;
    } cases[] = {{1.6f, 1.553343f}, {-1.6f, -1.6f}, {0.3f, 0.3f}};
    for (const auto& c : cases) {
        camera->SetOrbit(pvector(100, 200, 300), 0.5f, c.pitch, 1000.0f, 0.6f);
        const pvector r = camera->GetPosition() - pvector(100, 200, 300);
        EXPECT_NEAR(std::asin(r.z / r.Length()), std::asin(std::sin(c.expected)), 1e-4f) << c.pitch;
        EXPECT_NEAR(r.Length(), 1000.0f, 0.05f);
        EXPECT_NEAR(std::atan2(r.y, r.x), std::cos(c.expected) < 0 ? 0.5f - kCameraTestPi : 0.5f, 1e-4f) << c.pitch;
    }
    const pquat before = camera->GetOrientation();
    camera->SetFromPoints(pvector(5, 5, 5), pvector(5, 5, 5), 0.25f);
    EXPECT_EQ(camera->GetOrbitDistance(), 0.0f);
    EXPECT_EQ(camera->GetOrbitPitch(), 0.0f);
    EXPECT_EQ(camera->GetOrientation().w, before.w);
    EXPECT_EQ(camera->GetOrientation().z, before.z);
}

// Turns are limited to rate x dt (pi a second without a rate); a point
// straight ahead snaps and answers true; the eye itself keeps the pose.
TEST_F(CameraComponentTest, TurnsAreRateLimitedAndAPointAheadSnaps)
{
    tTWCameraComponent* camera = MakeCamera("TurnCamera");
    const pvector up(0, 0, 1);
    const struct {
        float rate, dt, expectedTurn;
    } cases[] = {{0.0f, 0.1f, kCameraTestPi * 0.1f}, {0.0872665f, 1.0f / 60.0f, 0.0872665f / 60.0f}, {6.2831855f, 0.1f, 0.62831855f}};
    for (const auto& c : cases) {
        camera->SetFromPoints(pvector(0, 0, 0), pvector(1000, 0, 0), 0.0f);
        camera->ApplyOrientation();
        // A point a right angle to the left.
        EXPECT_FALSE(camera->TurnToward(pvector(0, 5000, 0), up, c.rate, c.dt));
        EXPECT_NEAR(Heading(camera->GetPosition(), camera->GetTarget()), c.expectedTurn, 1e-4f) << c.rate;
        EXPECT_NEAR(camera->GetTarget().z, 0.0f, 1e-2f);
    }
    EXPECT_TRUE(camera->TurnToward(camera->GetTarget() * 3.0f, up, 0.0872665f, 1.0f / 60.0f));
    const pvector target = camera->GetTarget();
    EXPECT_FALSE(camera->TurnToward(camera->GetPosition(), up, 0.0f, 0.1f));
    EXPECT_EQ(camera->GetTarget().x, target.x);
    EXPECT_EQ(camera->GetTarget().y, target.y);
    EXPECT_TRUE(std::isfinite(camera->GetTarget().z));
}

// Easing moves half way, at most 1000; a blend at 1 changes nothing and at
// 0 takes the other camera's pose.
TEST_F(CameraComponentTest, EasingIsCutAtAThousandAndBlendsRunFromTheOtherCamera)
{
    tTWCameraComponent* camera = MakeCamera("BlendCamera");
    camera->SetTarget(pvector(0, 0, 0));
    camera->EaseTargetToward(pvector(3000, 0, 0));
    EXPECT_NEAR(camera->GetTarget().x, 1000.0f, 1e-3f);
    camera->EaseTargetToward(pvector(1200, 0, 0));
    EXPECT_NEAR(camera->GetTarget().x, 1100.0f, 1e-3f);

    tTWCameraComponent* other = MakeCamera("OtherCamera");
    other->SetOrbit(pvector(0, 0, 0), 1.0f, 0.2f, 800.0f, 0.9f);
    other->SetFromPoints(other->GetPosition(), other->GetTarget(), 0.1f);
    camera->SetOrbit(pvector(500, 500, 0), -1.0f, 0.4f, 1500.0f, 0.5f);
    const pvector position = camera->GetPosition(), target = camera->GetTarget();
    camera->BlendFrom(other, 1.0f);
    EXPECT_EQ(camera->GetPosition().x, position.x);
    EXPECT_EQ(camera->GetTarget().y, target.y);
    EXPECT_EQ(camera->GetFov(), 0.5f);
    camera->BlendFrom(other, 0.0f);
    EXPECT_NEAR(camera->GetPosition().Distance(other->GetPosition()), 0.0f, 1e-2f);
    EXPECT_NEAR(camera->GetTarget().Distance(other->GetTarget()), 0.0f, 0.5f);
    EXPECT_FLOAT_EQ(camera->GetFov(), 0.9f);
    EXPECT_FLOAT_EQ(camera->GetOrbitDistance(), 800.0f);
    EXPECT_FLOAT_EQ(camera->GetRoll(), 0.1f);
}

// Cohen-Sutherland clipping against the window: ends outside on one side
// stay put with false; an end outside is moved onto the edge it crosses.
TEST(CameraWindowClip, SegmentsAreClippedOntoTheWindowsEdges)
{
    const pvector min(100, 100, 0), max(500, 400, 0);
    const struct {
        pvector a, b;
        bool accepted;
        pvector clippedA, clippedB;
    } cases[] = {
        {{50, 200, 0}, {80, 300, 0}, false, {50, 200, 0}, {80, 300, 0}},     // both left
        {{300, 250, 0}, {700, 250, 0}, true, {300, 250, 0}, {500, 250, 0}},  // B right, y kept
        {{300, 250, 0}, {300, 50, 0}, true, {300, 250, 0}, {300, 100, 0}},   // B above
        {{0, 0, 0}, {600, 500, 0}, true, {120, 100, 0}, {480, 400, 0}},      // both ends out, across
        {{500, 400, 0}, {200, 200, 0}, true, {500, 400, 0}, {200, 200, 0}},  // on the corner: inside
    };
    for (const auto& c : cases) {
        pvector a = c.a, b = c.b;
        EXPECT_EQ(TWCamera_ClipToWindow(&a, &b, min, max), c.accepted) << c.a.x << "," << c.a.y;
        EXPECT_NEAR(a.x, c.clippedA.x, 1e-2f);
        EXPECT_NEAR(a.y, c.clippedA.y, 1e-2f);
        EXPECT_NEAR(b.x, c.clippedB.x, 0.5f);
        EXPECT_NEAR(b.y, c.clippedB.y, 1e-2f);
    }
}

// Switching to the camera that is already current tells nobody.
TEST_F(CameraComponentTest, SwitchingToTheCurrentCameraByNameSendsNothing)
{
    auto* counted = Track(new tCameraCounter("ShotCamera"));
    MakeCamera("SomeOtherCamera");
    TWCamera_SetCurrentByName("SomeOtherCamera");
    TWCamera_SetCurrentByName("ShotCamera");
    TWCamera_SetCurrentByName("ShotCamera");
    EXPECT_EQ(counted->activations, 1);
    EXPECT_STREQ(TWCamera_GetCurrentName(), "ShotCamera");
    EXPECT_NE(TWCamera_FindByName("ShotCamera")->GetCameraComponent(), nullptr);
}

// On the 640 x 480 headless screen: the window of the given margins.
class CameraWindowTest : public bitmap_test::tHeadlessScreenTest<CameraComponentTest> {};

TEST_F(CameraWindowTest, APointOutsideIsBroughtToTheEdgeOnlyWhenPanning)
{
    tTWCameraComponent* camera = MakeCamera("WindowCamera");
    pxcamera* view = camera->GetCamera();
    view->aspect = 640.0f / 480.0f;
    view->up = pvector(0, 0, 1);
    camera->SetTarget(pvector(2000, 0, 0));
    // A point well right of the window at the centre's height.
    const pvector point(2000, -1500, 0);
    EXPECT_FALSE(camera->KeepInScreenWindow(point, 96, 96, 128, 128, false));
    EXPECT_EQ(camera->GetTarget().x, 2000.0f);
    EXPECT_EQ(camera->GetTarget().y, 0.0f);

    float px = 0, py = 0;
    SH_WorldToScreen(point, &px, &py, view);
    ASSERT_GT(px, 512.0f);
    EXPECT_NEAR(py, 240.0f, 0.5f);
    pvector expected;
    SH_ScreenToWorld(320.0f + (px - 512.0f), 240.0f, 2000.0f, &expected, view);
    EXPECT_TRUE(camera->KeepInScreenWindow(point, 96, 96, 128, 128, true));
    EXPECT_NEAR(camera->GetTarget().Distance(expected), 0.0f, 1.0f);
    // The turn (linear on the screen, not in angle) brings the point back
    // inside, where it stays without panning.
    SH_WorldToScreen(point, &px, &py, view);
    EXPECT_GE(px, 128.0f);
    EXPECT_LE(px, 512.0f);
    const pvector kept = camera->GetTarget();
    EXPECT_TRUE(camera->KeepInScreenWindow(point, 96, 96, 128, 128, false));
    EXPECT_NEAR(camera->GetTarget().Distance(kept), 0.0f, 1e-2f);

    // Inside, with the target 100 away: pushed out to 500 along the view.
    camera->SetTarget(pvector(100, 0, 0));
    EXPECT_TRUE(camera->KeepInScreenWindow(pvector(3000, 0, 0), 96, 96, 128, 128, false));
    EXPECT_NEAR(camera->GetTarget().x, 500.0f, 1e-2f);
    EXPECT_NEAR(camera->WorldToPixels(camera->PixelsToWorld(15.0f, 4000.0f), 4000.0f), 15.0f, 1e-3f);
}
