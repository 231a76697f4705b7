/*
 * Helpers for projecting between world and screen, for angles and rotations, interpolation, motion
 * steps, 2D segments and distance texts. The projection functions share one path: ProjectionCamera
 * makes a given camera current, and the work is then done with the screen's current camera, so
 * passing a camera has an effect that lasts after the call. The rotation functions build on each
 * other, from a rolled up vector to a look rotation to the twist that fixes its roll. Most of the
 * remaining functions depend on their arguments alone.
 */
#include "Shared/Utilities/SHUtilities.h"

#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"

#include "PX2D.h"
#include "PXCamera.h"
#include "PXScreen.h"
#include "pmatrix.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;

// The camera the projection works with: the given one made current, or the
// screen's current one; null when neither exists.
const pxcamera* ProjectionCamera(pxcamera* camera)
{
    // The screen calls that follow are not handed the camera, so it has to be current before they
    // run. It is not put back afterwards.
    if (camera && camera != PXScreen_GetCurrentCamera())
        PXScreen_SetCamera(nullptr, camera);
    return PXScreen_GetCurrentCamera();
}

// Whole turns off, then into (-pi, pi].
float ReduceAngle(float a)
{
    a -= std::trunc(a / kTwoPi) * kTwoPi;
    if (a > kPi)
        a -= kTwoPi;
    return a;
}

int32_t RoundedCount(float value) { return int32_t(std::trunc(value + 0.5f)); }

}  // namespace

// ---- Projection -------------------------------------------------------------

bool SH_ProjectToScreen(pvector* out, const pvector& world, pxcamera* camera)
{
    const pxcamera* c = ProjectionCamera(camera);
    if (!c) {
        out->Set(0, 0, 0);
        return false;
    }
    pvector view;
    PXMath_Vec3Transform(&view, &world, &c->view);
    // The view looks along negative z, so -view.z is the depth. Nearer than one unit, out still
    // gets a position that shows the direction, but the result is false.
    if (-view.z < 1.0f) {
        // Behind or at the eye: the same direction one unit ahead.
        const pvector ahead(view.x, view.y, -1.0f);
        pvector moved;
        PXMath_Vec3Transform(&moved, &ahead, &c->inverseView);
        PXScreen_WorldToScreen(&moved, out, nullptr);
        return false;
    }
    PXScreen_WorldToScreen(&world, out, nullptr);
    const tPX2DRect r = PX2D_GetScreenRect();
    // The edges count as inside. Off screen the result is false, yet out holds the projected
    // position.
    return out->x >= r.x0 && out->x <= r.x1 && out->y >= r.y0 && out->y <= r.y1;
}

bool SH_WorldToScreen(const pvector& world, float* outX, float* outY, pxcamera* camera)
{
    pvector s;
    const bool visible = SH_ProjectToScreen(&s, world, camera);
    *outX = s.x;
    *outY = s.y;
    return visible;
}

void SH_ScreenToWorld(float x, float y, float distance, pvector* out, pxcamera* camera)
{
    const pxcamera* c = ProjectionCamera(camera);
    if (!c) {
        out->Set(0, 0, 0);
        return;
    }
    // Moves from the 640 x 480 virtual screen, centred on the real one, to real pixels: on a width
    // of 1280, x 320 becomes 640, the middle again.
    const float px = x - (640.0f - float(PXScreen_GetWidth())) * 0.5f;
    const float py = y - (480.0f - float(PXScreen_GetHeight())) * 0.5f;
    pvector d = c->pixelOrigin + c->pixelStepX * px + c->pixelStepY * py - c->position;
    // Normalized so that distance is measured along the ray and not as depth from the camera
    // plane.
    d.Normalize();
    *out = c->position + d * distance;
}

float SH_ScreenToWorldSize(float screenSize, float distance, pxcamera* camera)
{
    const pxcamera* c = ProjectionCamera(camera);
    if (!c)
        return 0.0f;
    // Half the screen height covers distance * tan(fov / 2) in the world. At height 480, a 90
    // degree fov and distance 100, 24 pixels are 24 * 100 / 240 = 10 units.
    return screenSize * distance * std::tan(c->fov * 0.5f) / (float(PXScreen_GetHeight()) * 0.5f);
}

float SH_WorldToScreenSize(float worldSize, float distance, pxcamera* camera)
{
    const pxcamera* c = ProjectionCamera(camera);
    if (!c)
        return 0.0f;
    // The inverse of SH_ScreenToWorldSize: 10 units at distance 100 give 24 pixels again. The
    // distance must not be zero.
    return float(PXScreen_GetHeight()) * 0.5f / (distance * std::tan(c->fov * 0.5f)) * worldSize;
}

// ---- Angles and directions --------------------------------------------------

float SH_AngleDifference(float a, float b)
{
    // The turn from a to b by the shorter way: from 3 to -3 the plain difference is -6, and adding
    // a full turn gives about 0.283.
    float d = ReduceAngle(b) - ReduceAngle(a);
    if (d > kPi)
        d -= kTwoPi;
    else if (d < -kPi)
        d += kTwoPi;
    return d;
}

float SH_SignedAngleBetween(const pvector& first, const pvector& second, const pvector& reference)
{
    const float angle = pvector::AngleBetween(first, second);
    // The sign tells which way round the reference the turn goes: from x to y it is positive with
    // z as reference and negative with -z.
    return reference.Dot(first.Cross(second)) < 0.0f ? -angle : angle;
}

float SH_DirectionToAngles(const pvector& direction, float* outYaw, float* outPitch)
{
    const float yaw = std::atan2(direction.y, direction.x);
    pvector turned = direction;
    // Taking the yaw out first leaves the horizontal length in x, so the pitch needs only x and z.
    // (3, 4, 5) turns to (5, 0, 5), a pitch of 45 degrees; the returned length is that of the full
    // vector, about 7.07.
    turned.RotateAboutZ(-yaw);
    *outYaw = yaw;
    *outPitch = std::atan2(turned.z, turned.x);
    return direction.Length();
}

void SH_LookRotation(pquat* out, const pvector& target, const pvector& eye, const pvector& up)
{
    pvector d = target - eye;
    d.Normalize();
    // Aims the x axis at the target but leaves the roll to chance; the twist after it settles the
    // roll.
    out->FromTwoVectors(pvector(1, 0, 0), d);
    SH_TwistToUp(out, up);
}

void SH_TwistToUp(pquat* rotation, const pvector& up)
{
    pvector x(1, 0, 0), z(0, 0, 1);
    x.Rotate(*rotation);
    z.Rotate(*rotation);
    // Removes the part of up that lies along the turned x axis. What is left and z are both square
    // to x, so the twist turns about x and the aim stays. An up parallel to x leaves nothing to
    // turn towards.
    const pvector u = up - x * x.Dot(up);
    pquat twist;
    twist.FromTwoVectors(z, u);
    *rotation = twist * *rotation;
}

void SH_RolledUpVector(pvector* out, const pvector& target, const pvector& eye, float roll)
{
    pvector d = target - eye;
    d.Normalize();
    // Side, then up, from the world's z: looking along x gives side y and up z. Looking straight
    // up or down has no side, so the direction needs a horizontal part.
    pvector s = pvector(0, 0, 1).Cross(d);
    s.Normalize();
    pvector u = d.Cross(s);
    u.Normalize();
    u.RotateAboutAxis(d, roll);
    *out = u;
}

void SH_LookRotationRolled(pquat* out, const pvector& target, const pvector& eye, float roll)
{
    pvector up;
    SH_RolledUpVector(&up, target, eye, roll);
    SH_LookRotation(out, target, eye, up);
}

// ---- Interpolation and easing -----------------------------------------------

float SH_Lerp(float a, float b, float t) { return a + (b - a) * t; }

void SH_LerpVector(pvector* out, const pvector& a, const pvector& b, float t)
{
    out->SetXYZW(SH_Lerp(a.x, b.x, t), SH_Lerp(a.y, b.y, t), SH_Lerp(a.z, b.z, t), SH_Lerp(a.w, b.w, t));
}

// Truncation drops the fraction of the step, so the result leans towards a: 0 to 10 at 0.59 gives
// 5, and so does 10 to 0.
int32_t SH_LerpInt(int32_t a, int32_t b, float t) { return a + int32_t(std::trunc(float(b - a) * t)); }

uint32_t SH_LerpColour(uint32_t c0, uint32_t c1, float t)
{
    uint32_t result = 0;
    // Channels are blended one by one so that none carries into its neighbour; the mask holds that
    // for t outside 0 to 1 as well.
    for (int shift = 24; shift >= 0; shift -= 8) {
        const int32_t channel = SH_LerpInt(int32_t((c0 >> shift) & 0xFF), int32_t((c1 >> shift) & 0xFF), t);
        result |= (uint32_t(channel) & 0xFFu) << shift;
    }
    return result;
}

float SH_EaseInOut(float t)
{
    const float a = std::fabs(t);
    // The curve 3t^2 - 2|t|^3, mirrored for negative t: 0.5 gives 0.5 and -0.5 gives -0.5. It is
    // not clamped and turns back past 1, reaching 0 at 1.5, so keep t within -1 to 1.
    const float e = 3.0f * t * t - 2.0f * a * a * a;
    return t < 0.0f ? -e : e;
}

// ---- Motion laws ------------------------------------------------------------

float SH_ApproachRate(float rate, float maxChange, float difference)
{
    const float m = std::fabs(maxChange);
    const bool away = rate * difference < 0.0f;
    // Returns a change to the rate. While the difference is more than half the rate it speeds up,
    // otherwise it brakes: rate 4 and limit 1 give 1 for a difference of 10, but -1 for 1.5.
    if (!away && std::fabs(difference) > 0.5f * std::fabs(rate))
        return std::clamp(difference, -m, m);
    // A rate below the limit is cancelled in one step, so braking does not overshoot into the
    // other direction.
    if (std::fabs(rate) < m)
        return -rate;
    return rate > 0.0f ? -m : m;
}

float SH_ApproachClamped(float value, float limit, float rate, float dt)
{
    const float l = std::fabs(limit);
    float v = value + rate * dt;
    if (v > l)
        v = l;
    else if (v < -l)
        v = -l;
    // Snaps tiny remainders to exactly zero.
    return std::fabs(v) < 1e-6f ? 0.0f : v;
}

float SH_BrakeOrAccelerate(float velocity, float limit, float request)
{
    const float v = velocity, l = limit, r = request;
    // Brakes when the request opposes the velocity or is at most half of it: velocity 4 and limit
    // 1 give -1 for a request of 2, but 1 for a request of 3. The limit is used as it stands and
    // must not be negative.
    if (r * v < 0.0f || std::fabs(r) <= 0.5f * std::fabs(v)) {
        if (l > std::fabs(v))
            return -v;
        return v >= 0.0f ? -l : l;
    }
    return r > l ? l : (r < -l ? -l : r);
}

float SH_AccelerateTowards(float velocity, float accel, float decel, float remaining)
{
    const float v = velocity, s = remaining;
    // v^2 / (2 * decel) is the distance needed to stop. At velocity 10 and decel 5 that is 10, so
    // 12 remaining still accelerates and 8 brakes with -5. decel must be positive.
    if (s * v >= 0.0f && std::fabs(s) >= v * v / (2.0f * std::fabs(decel)))
        return s > 0.0f ? accel : -accel;
    return v < 0.0f ? decel : -decel;
}

// ---- 2D geometry ------------------------------------------------------------

bool SH_SegmentIntersect2D(float ax, float ay, float bx, float by, float cx, float cy, float dx, float dy,
                           bool strict, pvector2* out)
{
    const float det = (dy - cy) * (bx - ax) - (dx - cx) * (by - ay);
    // Parallel segments never hit, even when they overlap.
    if (det == 0.0f)
        return false;
    // w is the fraction along a-b and u the one along c-d. (0,0)-(4,0) against (1,-1)-(1,1) gives
    // w 0.25 and u 0.5, which meet at (1, 0).
    const float w = ((dx - cx) * (ay - cy) - (dy - cy) * (ax - cx)) / det;
    const float u = ((bx - ax) * (ay - cy) - (by - ay) * (ax - cx)) / det;
    // Without strict, a segment's start counts and its end does not, so a crossing at the joint of
    // two chained segments is found once.
    const bool hit = strict ? (w > 0.0f && w < 1.0f && u > 0.0f && u < 1.0f)
                            : (w >= 0.0f && w < 1.0f && u >= 0.0f && u < 1.0f);
    if (hit && out)
        out->Set(ax + (bx - ax) * w, ay + (by - ay) * w);
    return hit;
}

float SH_DistanceToSegment2D(const pvector2& a, const pvector2& b, const pvector2& p)
{
    const pvector2 v = b - a, pa = p - a;
    const float c1 = pa.Dot(v);
    // Returns the squared distance, here and below. A segment of zero length also ends here, so c1
    // / c2 is never a division by zero.
    if (c1 <= 0.0f)
        return pa.Dot(pa);
    const float c2 = v.Dot(v);
    if (c2 <= c1) {
        const pvector2 pb = p - b;
        return pb.Dot(pb);
    }
    pvector2 onSegment = v;
    // The foot of the perpendicular: for (0,0)-(4,0) and p (1,3) the ratio is 4 / 16, the foot (1,
    // 0) and the result 9.
    onSegment *= c1 / c2;
    onSegment += a;
    const pvector2 off = p - onSegment;
    return off.Dot(off);
}

// ---- Cameras and vectors ----------------------------------------------------

tCGEntity* SH_GetCurrentCameraEntity()
{
    tCGComponentCamera* camera = tCGComponentCamera::GetCurrent();
    return camera ? camera->GetEntity() : nullptr;
}

pxcamera* SH_GetEntityCamera(tCGEntity* entity)
{
    tCGComponentCamera* camera = entity ? entity->GetComponent<tCGComponentCamera>() : nullptr;
    return camera ? camera->GetCamera() : nullptr;
}

// An exact comparison that ignores w; a NaN component counts as different even from itself.
bool SH_VectorDiffers(const pvector& a, const pvector& b) { return a.x != b.x || a.y != b.y || a.z != b.z; }

// ---- Distance texts ---------------------------------------------------------

int32_t SH_DistanceToUnits(float distance, const char** unit)
{
    // Distances are in centimetres. The unit is chosen before rounding, by size without sign: 1000
    // gives 11 yd, 100 gives 3 ft, 20 gives 8 in. Exactly 914.4 is still 30 ft.
    const float d = std::fabs(distance);
    if (d > 914.4f) {
        *unit = "yd";
        return RoundedCount(distance / 91.44f);
    }
    if (d > 30.48f) {
        *unit = "ft";
        return RoundedCount(distance / 30.48f);
    }
    *unit = "in";
    return RoundedCount(distance / 2.54f);
}

int32_t SH_DistanceToMetricUnits(float distance, const char** unit)
{
    // 1250 gives 13 M, halves rounding up; exactly 1000 stays in CM.
    if (std::fabs(distance) > 1000.0f) {
        *unit = "M";
        return RoundedCount(distance / 100.0f);
    }
    *unit = "CM";
    return RoundedCount(distance);
}

// ---- Validity guards --------------------------------------------------------

bool SH_IsFloatInvalid(float x) { return !std::isfinite(x); }

bool SH_IsVectorInvalid(const pvector& v) { return SH_IsFloatInvalid(v.x) || SH_IsFloatInvalid(v.y) || SH_IsFloatInvalid(v.z); }

msmatrix SH_TurnAboutZ(float radians)
{
    const float c = std::cos(radians), s = std::sin(radians);
    // Starting from the identity leaves z and the position row alone. In row-vector form a
    // positive angle turns x towards y, as tSHModel::RotateZ uses it.
    msmatrix turn = *PXMatrix_GetIdentity();
    turn.m[0][0] = c;
    turn.m[0][1] = s;
    turn.m[1][0] = -s;
    turn.m[1][1] = c;
    return turn;
}
