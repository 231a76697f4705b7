// Root motion and the small animation helpers.

#include "PXAnimMotion.h"

#include <cmath>
#include <cstring>
#include <strings.h>

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kNever = 99999997952.0f;

// Drops whole turns toward zero, then folds only values above pi. The result lies between -2 pi
// and pi: 4 gives about -2.28, while -4 stays -4. PXAnim_AngleDiff makes up for the uneven range.
float Wrapped(float v)
{
    float r = v - kTwoPi * std::trunc(v * 0.15915494f);
    if (r > kPi)
        r -= kTwoPi;
    return r;
}

// The result is in milliseconds and negative once the cue is passed: cue 0.5, position 0.25 and
// rate 0.5 give 500. A negative cue counts as absent and gives kNever.
float TimeToCue(const tPXAnim* anim, float cue, float rate, float position)
{
    return anim && cue >= 0.0f ? (cue - position) / rate * 1000.0f : kNever;
}

}  // namespace

void PXAnim_RootMotionSample(pvector* out, const tPXAnim* anim, const tPXAnimTrack& fallback, float x, int mirror)
{
    *out = pvector(0, 0, 0, 0);
    if (!anim)
        return;
    const tPXAnimTrack loc = anim->GetRootTrack(anim->FindRoot("c_loc"));
    const tPXAnimTrack& track = loc ? loc : fallback;
    if (!track)
        return;
    tPXTransform t;
    t.Reset();
    t.value2D[0] = t.value2D[1] = 0.0f;
    track.SampleTransformAt(x, &t);
    msmatrix m;
    PXQuat_ToMatrix(&t.rotation, &m);
    // The heading is read from a different matrix row for each source: row 0 for c_loc, row 1 for
    // the fallback track.
    const int row = loc ? 0 : 1;
    float yaw = std::atan2(m.m[row][1], m.m[row][0]);
    float y = t.position[1];
    // A mirrored animation played with mirror 1 cancels out and keeps its signs; just one of the
    // two flips y and yaw.
    if (((anim->flags & kPXAnim_Mirrored) != 0) != (mirror == 1)) {
        y = -y;
        yaw = -yaw;
    }
    *out = pvector(t.position[0], y, loc ? t.position[2] : 0.0f, yaw);
}

void PXAnim_RootMotionAt(pvector* out, const tPXAnim* anim, float x, int mirror)
{
    PXAnim_RootMotionSample(out, anim, tPXAnimTrack(), x, mirror);
}

void PXAnim_RootMotionDelta(const tPXAnim* anim, float a, float b, pvector* out, int mirror)
{
    if (a == b) {
        *out = pvector(0, 0, 0, 0);
        return;
    }
    pvector s, e;
    PXAnim_RootMotionAt(&s, anim, a, mirror);
    PXAnim_RootMotionAt(&e, anim, b, mirror);
    *out = pvector(e.x - s.x, e.y - s.y, e.z - s.z, PXAnim_AngleDiff(s.w, e.w));
}

void PXAnim_RootMotionStep(const tPXAnim* anim, float x, pvector* out, int mirror)
{
    if (x >= 1.0f)
        PXAnim_RootMotionDelta(anim, x - 1.0f, x, out, mirror);
    else
        PXAnim_RootMotionDelta(anim, x, x + 1.0f, out, mirror);
}

void PXAnim_BoneBaseName(char* out, size_t size, const char* name)
{
    if (!out || !size)
        return;
    const size_t n = name ? std::strlen(name) : 0;
    // Only suffixes that fit the name are tested.
    size_t keep = n;
    // The first two suffixes take one more character after them: "arm_lod1" and "arm_bone2" both
    // become "arm". Only one suffix is removed.
    if (n >= 5 && strncasecmp(name + n - 5, "_lod", 4) == 0)
        keep = n - 5;
    else if (n >= 6 && std::strncmp(name + n - 6, "_bone", 5) == 0)
        keep = n - 6;
    else if (n >= 7 && std::strcmp(name + n - 7, "_pelvis") == 0)
        keep = n - 7;
    if (keep >= size)
        keep = size - 1;
    if (keep)
        std::memcpy(out, name, keep);
    out[keep] = 0;
}

float PXAnim_TimeToCue1(const tPXAnim* anim, float rate, float position)
{
    return TimeToCue(anim, anim ? anim->cue1 : -1.0f, rate, position);
}

float PXAnim_TimeToCue2(const tPXAnim* anim, float rate, float position)
{
    return TimeToCue(anim, anim ? anim->cue2 : -1.0f, rate, position);
}

void PXAnim_Rotate2D(pvector* v, float a)
{
    const float c = std::cos(a), s = std::sin(a);
    // Both results are worked out before either is stored, since each needs the old x and y.
    const float x = v->x * c - v->y * s, y = v->x * s + v->y * c;
    v->x = x;
    v->y = y;
}

float PXAnim_AngleDiff(float a, float b)
{
    // The difference of two wrapped angles stays within 3 pi either way, so one turn of correction
    // is enough.
    float d = Wrapped(b) - Wrapped(a);
    if (d > kPi)
        d -= kTwoPi;
    if (d < -kPi)
        d += kTwoPi;
    return d;
}

float PXAnim_LerpAngle(float a, float b, float t)
{
    float r = a + PXAnim_AngleDiff(a, b) * t;
    if (r > kPi)
        r -= kTwoPi;
    return r;
}

void PXAnim_LerpVector(pvector* v, const pvector& w, float t)
{
    v->x = v->x * (1.0f - t) + w.x * t;
    v->y = v->y * (1.0f - t) + w.y * t;
    v->z = v->z * (1.0f - t) + w.z * t;
}

// Gives 0, 0.5 and 1 at those same inputs, with no slope at the ends. The input is not clamped: 2
// gives -4.
float PXAnim_SmoothStep(float x)
{
    return 3.0f * x * x - 2.0f * x * x * x;
}
