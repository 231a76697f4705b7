/*
 * Bends a sampled pose in place to suit uneven ground and the real ball position. The passes share
 * a tTWPosture: they read world matrices from the live or reference pose, measure the ground
 * through GroundAt, and hand short runs of bones to the solvers in TWLimb, which get joint angles
 * from the cosine law and write back over the same matrices. StancePlacement shifts just the
 * reference, FootPlant can lift both poses together, and AddressLean starts from the reference
 * bones wherever they then stand, so refBones carries the result of one pass into the next.
 * FootPitch keeps its angle between calls.
 */
#include "Game/Golfer/TWGolferPosture.h"

#include "PXThread.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr float kPosturePi = 3.14159265f;
// The least bend SolveLimb gives the middle joint, so a fully stretched leg keeps a slight knee.
constexpr float kPostureMinBend = 0.017453292f;  // 1 degree
constexpr float kPostureMaxBend = 2.617994f;     // 150 degrees
constexpr float kPostureMaxChest = 0.7853982f;   // 45 degrees
constexpr float kPostureCupLift = 15.24f;
constexpr float kPostureFootStep = 12.5f;

pvector PostureCross(const pvector& a, const pvector& b)
{
    return pvector(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float PostureDot(const pvector& a, const pvector& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

float PostureLength(const pvector& v)
{
    return std::sqrt(PostureDot(v, v));
}

// The unit vector, or zero for a zero vector.
pvector PostureUnit(const pvector& v)
{
    const float l = PostureLength(v);
    return l > 0.0f ? pvector(v.x / l, v.y / l, v.z / l) : pvector();
}

// w is 0 for an axis row and 1 for the translation row, which keeps the matrix affine as Inverse's
// short way requires.
void PostureSetRow(msmatrix* m, int r, const pvector& v, float w)
{
    m->m[r][0] = v.x;
    m->m[r][1] = v.y;
    m->m[r][2] = v.z;
    m->m[r][3] = w;
}

// Turns the three axis rows of a matrix about a unit axis.
void PostureTurnAxes(msmatrix* m, const pvector& axis, float angle)
{
    for (int r = 0; r < 3; ++r)
        PostureSetRow(m, r, TWLimb::RotateAbout(TWLimb::Row(*m, r), axis, angle), 0.0f);
}

// The signed angle about a unit axis from a to b.
float PostureSignedAngle(const pvector& a, const pvector& b, const pvector& axis)
{
    // Neither a nor b need be a unit vector, since atan2 uses only the ratio. From x to y about z
    // gives +90 degrees, from y to x -90.
    return std::atan2(PostureDot(PostureCross(a, b), axis), PostureDot(a, b));
}

// Turns every matrix of the chain about chain[0]'s place by the least
// rotation taking direction `from` onto `to` (about `fallback` when they
// point apart).
void PostureAlign(msmatrix* chain, int32_t n, const pvector& from, const pvector& to, const pvector& fallback)
{
    const pvector u = PostureUnit(from), w = PostureUnit(to);
    pvector axis = PostureCross(u, w);
    const float sine = PostureLength(axis), cosine = PostureDot(u, w);
    // Parallel directions give no axis. Pointing the same way there is nothing to turn; pointing
    // apart they need a half turn about the fallback. A zero vector also comes here, but with
    // cosine 0 the angle is 0 and the chain stays put.
    if (sine < 1e-7f) {
        if (cosine > 0.0f)
            return;
        axis = fallback;
    }
    const msmatrix turn =
        TWLimb::RotationAboutPoint(PostureUnit(axis), std::atan2(sine, cosine), TWLimb::Translation(chain[0]));
    for (int32_t i = 0; i < n; ++i)
        chain[i] = TWLimb::Mul(chain[i], turn);
}

}  // namespace

// ---- Frames ---------------------------------------------------------------------

void tTWLimbFrame::Reset()
{
    x = pvector(1.0f, 0.0f, 0.0f);
    y = pvector(0.0f, 1.0f, 0.0f);
    z = pvector(0.0f, 0.0f, 1.0f);
}

// The axis may be this frame's own z, passed by reference: z is turned last, so x and y still read
// it unchanged.
void tTWLimbFrame::Turn(const pvector& axis, float angle)
{
    x = TWLimb::RotateAbout(x, axis, angle);
    y = TWLimb::RotateAbout(y, axis, angle);
    z = TWLimb::RotateAbout(z, axis, angle);
}

void tTWLimbFrame::Write(msmatrix* out) const
{
    PostureSetRow(out, 0, x, 0.0f);
    PostureSetRow(out, 1, y, 0.0f);
    PostureSetRow(out, 2, z, 0.0f);
    PostureSetRow(out, 3, origin, 1.0f);
}

// ---- Chain operations -------------------------------------------------------------

namespace TWLimb {

// The product is built in a local matrix, so a caller can store it over one of its own inputs.
msmatrix Mul(const msmatrix& a, const msmatrix& b)
{
    msmatrix out;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            out.m[i][j] = a.m[i][0] * b.m[0][j] + a.m[i][1] * b.m[1][j] + a.m[i][2] * b.m[2][j] + a.m[i][3] * b.m[3][j];
    return out;
}

msmatrix Inverse(const msmatrix& m)
{
    msmatrix out;
    // Bone matrices are affine (last column 0, 0, 0, 1): the 3x3 part by
    // its cofactors, the translation taken back through it. Anything else,
    // or a singular 3x3, goes the general way.
    const float(*a)[4] = m.m;
    // Exact comparison works because these entries are written as plain 0 and 1, and Mul of two
    // affine matrices reproduces them exactly.
    if (a[0][3] == 0.0f && a[1][3] == 0.0f && a[2][3] == 0.0f && a[3][3] == 1.0f) {
        const float c00 = a[1][1] * a[2][2] - a[1][2] * a[2][1];
        const float c01 = a[1][2] * a[2][0] - a[1][0] * a[2][2];
        const float c02 = a[1][0] * a[2][1] - a[1][1] * a[2][0];
        const float det = a[0][0] * c00 + a[0][1] * c01 + a[0][2] * c02;
        if (std::fabs(det) > 1e-12f) {
            const float r = 1.0f / det;
            float (*o)[4] = out.m;
            o[0][0] = c00 * r;
            o[1][0] = c01 * r;
            o[2][0] = c02 * r;
            o[0][1] = (a[0][2] * a[2][1] - a[0][1] * a[2][2]) * r;
            o[1][1] = (a[0][0] * a[2][2] - a[0][2] * a[2][0]) * r;
            o[2][1] = (a[0][1] * a[2][0] - a[0][0] * a[2][1]) * r;
            o[0][2] = (a[0][1] * a[1][2] - a[0][2] * a[1][1]) * r;
            o[1][2] = (a[0][2] * a[1][0] - a[0][0] * a[1][2]) * r;
            o[2][2] = (a[0][0] * a[1][1] - a[0][1] * a[1][0]) * r;
            // The translation row reads the inverted 3x3 part, so it has to come after the nine
            // terms above.
            for (int j = 0; j < 3; ++j) {
                o[j][3] = 0.0f;
                o[3][j] = -(a[3][0] * o[0][j] + a[3][1] * o[1][j] + a[3][2] * o[2][j]);
            }
            o[3][3] = 1.0f;
            return out;
        }
    }
    PXMatrix_Inverse(&out, &m);
    return out;
}

pvector Translation(const msmatrix& m)
{
    return Row(m, 3);
}

void SetTranslation(msmatrix* m, const pvector& t)
{
    m->m[3][0] = t.x;
    m->m[3][1] = t.y;
    m->m[3][2] = t.z;
}

pvector Row(const msmatrix& m, int r)
{
    return pvector(m.m[r][0], m.m[r][1], m.m[r][2]);
}

// Rodrigues' formula: the part of v along the axis stays and the rest turns. (1, 0, 0) turned 90
// degrees about z gives (0, 1, 0).
pvector RotateAbout(const pvector& v, const pvector& axis, float angle)
{
    const float c = std::cos(angle), s = std::sin(angle);
    const pvector k = PostureCross(axis, v);
    const float d = PostureDot(axis, v) * (1.0f - c);
    return pvector(v.x * c + k.x * s + axis.x * d, v.y * c + k.y * s + axis.y * d, v.z * c + k.z * s + axis.z * d);
}

msmatrix RotationAboutPoint(const pvector& axis, float angle, const pvector& point)
{
    // The translation brings the point back to where it was. For (1, 0, 0) turned 90 degrees about
    // z, moved is (0, 1, 0) and the translation (1, -1, 0), which add up to (1, 0, 0) again.
    msmatrix r = *PXMatrix_GetIdentity();
    PostureTurnAxes(&r, axis, angle);
    const pvector moved = RotateAbout(point, axis, angle);
    SetTranslation(&r, pvector(point.x - moved.x, point.y - moved.y, point.z - moved.z));
    return r;
}

void ToLocal(msmatrix* chain, int32_t n)
{
    // Runs from the tip down, because each step needs the matrix before it still in world form.
    // chain[0] stays in world form.
    for (int32_t i = n - 1; i >= 1; --i)
        chain[i] = Mul(chain[i], Inverse(chain[i - 1]));
}

void ToWorld(msmatrix* chain, int32_t n)
{
    // Runs from the root up, since chain[i - 1] must already be back in world form.
    for (int32_t i = 1; i < n; ++i)
        chain[i] = Mul(chain[i], chain[i - 1]);
}

void TranslateMatrices(msmatrix* matrices, int32_t n, const pvector& offset)
{
    n = std::clamp<int32_t>(n, 0, 24);
    for (int32_t i = 0; i < n; ++i) {
        matrices[i].m[3][0] += offset.x;
        matrices[i].m[3][1] += offset.y;
        matrices[i].m[3][2] += offset.z;
    }
}

// The matrix before a bone in the array serves as its parent, even where the skeleton branches;
// the round trip still gives all later matrices the same rigid motion. The root's translation is
// the pivot, and n must be at least 1.
void RotateChainRoot(msmatrix* chain, float angle, const pvector& axis, int32_t n)
{
    ToLocal(chain, n);
    PostureTurnAxes(&chain[0], axis, angle);
    ToWorld(chain, n);
}

void OrientBone(msmatrix* out, const pvector& from, const pvector& to, const pvector& up)
{
    tTWLimbFrame f;
    f.x = PostureUnit(to - from);
    f.y = PostureUnit(PostureCross(up, f.x));
    f.z = PostureUnit(PostureCross(f.x, f.y));
    f.origin = from;
    f.Write(out);
}

float SafeACos(float x)
{
    // Rounding can push a cosine just past 1, for which acos would return NaN.
    return std::acos(std::clamp(x, -1.0f, 1.0f));
}

float FrameSeconds()
{
    const tPXThreadData* data = PXThread_GetData();
    return data ? data->frameSeconds : 0.0f;
}

float MoveTowards(float current, float wanted, float rate)
{
    // The rate must not be negative, or the clamp limits would cross. At a rate of pi and a frame
    // of 1/60 second the step is 0.052 radians, 3 degrees. Without thread data it is 0 and the
    // value holds.
    const float step = rate * FrameSeconds();
    return current + std::clamp(wanted - current, -step, step);
}

namespace {

// The shared part of both solves: the chain in local form with the bone
// lengths a and b and the clamped distance d; false (chain back in world
// form) when a bone has no length or the target sits on the root.
bool PostureBeginSolve(tTWLimb* limb, float* a, float* b, float* d, tTWLimbFrame* f)
{
    msmatrix* chain = limb->chain;
    limb->savedBend = limb->bend;
    // In local form a bone's translation is its offset from the matrix before it, so its length is
    // the bone length.
    ToLocal(chain, limb->count);
    *a = PostureLength(Translation(chain[1]));
    *b = PostureLength(Translation(chain[2]));
    const pvector p = Translation(chain[0]);
    const pvector v = limb->target - p;
    *d = std::clamp(PostureLength(v), std::fabs(*a - *b), *a + *b);
    f->origin = p;
    f->x = PostureUnit(v);
    f->y = PostureUnit(PostureCross(limb->bend, f->x));
    f->z = PostureCross(f->x, f->y);
    // A zero y also covers a bend reference lying along the target direction, which defines no
    // plane. limb->bend stays as given on this path.
    if (*a <= 0.0f || *b <= 0.0f || *d <= 0.0f || PostureLength(f->y) <= 0.0f) {
        ToWorld(chain, limb->count);
        return false;
    }
    SetTranslation(&chain[0], pvector());
    limb->bend = f->z;
    return true;
}

}  // namespace

// Finds the places of the middle and end joints first, then turns the existing bones to meet them.
// Besides a zero bone, a target on the root or a bend reference along the target direction leaves
// the chain as it is.
void SolveLimb(tTWLimb* limb)
{
    if (!limb || !limb->chain || limb->count < 3)
        return;
    msmatrix* chain = limb->chain;
    limb->savedBend = limb->bend;
    const pvector p = Translation(chain[0]);
    const pvector upper = Translation(chain[1]) - p;
    const float a = PostureLength(upper);
    const float b = PostureLength(Translation(chain[2]) - Translation(chain[1]));
    const pvector v = limb->target - p;
    // Keeps the three sides a possible triangle: bones of 40 and 45 reach from 5 to 85, so a
    // target 100 away is solved as 85 in the same direction.
    const float d = std::clamp(PostureLength(v), std::fabs(a - b), a + b);
    tTWLimbFrame f;
    f.x = PostureUnit(v);
    f.y = PostureUnit(PostureCross(limb->bend, f.x));
    f.z = PostureCross(f.x, f.y);
    if (a <= 0.0f || b <= 0.0f || d <= 0.0f || PostureLength(f.y) <= 0.0f)
        return;
    limb->bend = f.z;
    // The joints' places: the root turned by r toward y, the middle joint
    // bent back by k (1 to 150 degrees).
    const float r = SafeACos((a * a + d * d - b * b) / (2.0f * a * d));
    // With both bones 40 and d 56.57, r is 45 degrees and the inner angle 90, so k is 90. The
    // limits win over the target: at full stretch k is 1 degree, not 0, and the end lands slightly
    // off.
    const float k = std::clamp(kPosturePi - SafeACos((a * a + b * b - d * d) / (2.0f * a * b)), kPostureMinBend,
                               kPostureMaxBend);
    const pvector knee = p + RotateAbout(f.x, f.z, r) * a;
    const pvector end = knee + RotateAbout(f.x, f.z, r - k) * b;
    // Each bone turns onto its solved direction by the least rotation, the
    // bones after it following; so the solve holds whatever way the bones'
    // own axes point.
    PostureAlign(chain, limb->count, upper, knee - p, f.z);
    // The second bone's direction is read again because the first turn has moved it. Starting at
    // chain + 1 makes the middle joint the pivot.
    PostureAlign(chain + 1, limb->count - 1, Translation(chain[2]) - Translation(chain[1]), end - knee, f.z);
}

// Builds new frames along the solved bones and puts each bone's own offset back on them. The local
// places of the later joints are reused as they stand, so the x axes must already run along the
// bones, as AddressLean arranges with OrientBone. The 1 to 150 degree limit does not apply here.
void SolveLimbKeepingOffsets(tTWLimb* limb)
{
    if (!limb || !limb->chain || limb->count < 3)
        return;
    msmatrix* chain = limb->chain;
    // Each bone's offset from the ideal frame along its bone.
    msmatrix offsets[2];
    // Has to come before PostureBeginSolve, which changes both the chain and limb->bend.
    for (int j = 0; j < 2; ++j) {
        msmatrix ideal;
        tTWLimbFrame f;
        f.x = PostureUnit(Translation(chain[j + 1]) - Translation(chain[j]));
        f.y = PostureUnit(PostureCross(limb->bend, f.x));
        f.z = PostureUnit(PostureCross(f.x, f.y));
        f.origin = Translation(chain[j]);
        f.Write(&ideal);
        offsets[j] = Mul(chain[j], Inverse(ideal));
    }
    float a, b, d;
    tTWLimbFrame f;
    if (!PostureBeginSolve(limb, &a, &b, &d, &f))
        return;
    const float r = SafeACos((a * a + d * d - b * b) / (2.0f * a * d));
    // The signs are the reverse of SolveLimb's. With r 45 and k 90 degrees the first bone points
    // 45 degrees to one side of the target line and the second 45 to the other.
    f.Turn(f.z, -r);
    f.Write(&chain[0]);
    tTWLimbFrame g;
    g.Reset();
    g.origin = Translation(chain[1]);
    const float k = kPosturePi - SafeACos((a * a + b * b - d * d) / (2.0f * a * b));
    g.Turn(g.z, k);
    g.Write(&chain[1]);
    ToWorld(chain, limb->count);
    // The offset goes on the left so that it applies inside the solved frame.
    for (int j = 0; j < 2; ++j)
        chain[j] = Mul(offsets[j], chain[j]);
}

}  // namespace TWLimb

// ---- Posture --------------------------------------------------------------------

bool tTWPosture::GroundAt(const pvector& point, float* height, bool cupLift) const
{
    // Preset in case the query leaves it alone. The height is meant to be used only when the
    // result is true.
    bool cup = false;
    if (!ground || !ground(point, height, &cup))
        return false;
    if (cupLift && cup)
        *height += kPostureCupLift;
    return true;
}

void tTWPosture::MoveReference(const pvector& offset)
{
    // refBones are matrices of their own, so both sets need the same shift to stay in step.
    if (reference)
        TWLimb::TranslateMatrices(reference, firstSkeletonCount, offset);
    TWLimb::TranslateMatrices(refBones, 3, offset);
}

namespace TWPosture {

using TWLimb::Translation;

void StancePlacement(tTWPosture* p, const pvector& ball)
{
    float rootGround;
    // The height under refRoot is only a test: without ground there, stanceOffset and anchor keep
    // their earlier values.
    if (!p->reference || !p->GroundAt(p->refRoot, &rootGround, false))
        return;
    float h[2];
    const int feet[2] = {18, 22};
    for (int i = 0; i < 2; ++i) {
        const pvector foot = Translation(p->reference[feet[i]]);
        float g;
        h[i] = (p->GroundAt(foot, &g, false) ? g : foot.z) - ball.z;
    }
    pvector offset;
    // Only a foot whose ground lies below the ball calls for a step back.
    if (h[0] < 0.0f || h[1] < 0.0f) {
        const float w = std::min(h[0], h[1]);
        const pvector u(-std::cos(p->facing), -std::sin(p->facing), 0.0f);
        pvector c = Translation(p->refBones[1]) - ball;
        const float cz = c.z;
        c.z = 0.0f;
        const float j = PostureDot(c, u);
        // The chest keeps its distance to the ball while sinking by w. At 60 back and 80 up the
        // distance is 100; sinking by 20 leaves 60 up, so it must be 80 back, a step of 20.
        const float l2 = j * j + cz * cz;
        const float m = cz + w;
        // A lower stance the chest cannot keep its distance over needs no step.
        if (l2 - m * m >= 0.0f) {
            const float n = std::sqrt(l2 - m * m);
            pvector anchor(ball.x + u.x * (n - j), ball.y + u.y * (n - j), ball.z);
            float g;
            if (p->GroundAt(anchor, &g, false))
                anchor.z = g;
            offset = anchor - ball;
        }
    }
    offset.z = 0.0f;
    // The sideways shift runs a quarter turn from the facing. At facing 0 and ballOffset 5 a
    // right-handed golfer moves -5 in y, a left-handed one +5.
    const float s = p->leftHanded ? p->facing - kPosturePi / 2.0f : p->facing + kPosturePi / 2.0f;
    offset.x -= std::cos(s) * p->ballOffset;
    offset.y -= std::sin(s) * p->ballOffset;
    p->stanceOffset = offset;
    p->MoveReference(offset);
    p->anchor = ball + offset;
}

// Measures how far each foot bone is from its rest height, can move the whole body to share that
// error, then solves the legs. footWeight scales the body's move alone; the feet aim for their
// full targets.
void FootPlant(tTWPosture* p, bool withStance)
{
    if (p->footWeight <= 0.0f || !p->bones || p->boneCount < tTWPosture::kSkeletonBones)
        return;
    const int feet[2] = {18, 22};
    pvector target[2];
    float correction[2];
    const pvector facing(std::cos(p->facing), std::sin(p->facing), 0.0f);
    for (int i = 0; i < 2; ++i) {
        target[i] = Translation(p->bones[feet[i]]);
        // The foot is shifted before the ground query, so the height is read where it will stand.
        // At stance 1 a right-hander's bone 18 aims 12.5 back, a left-hander's bone 22 12.5
        // forward.
        if (withStance) {
            if (!p->leftHanded && i == 0)
                target[i] = target[i] + facing * (p->stance * -kPostureFootStep);
            if (p->leftHanded && i == 1)
                target[i] = target[i] + facing * (p->stance * kPostureFootStep);
        }
        float g;
        // Ground at 100, a rest height of 8 and the bone at 112 give -4. Without ground the foot
        // keeps its height.
        correction[i] = p->GroundAt(target[i], &g, true) ? g + p->footRest[i] - p->bones[feet[i]].m[3][2] : 0.0f;
    }
    if (withStance) {
        // The smaller correction rules, so the lower foot can reach: -4 and 6 at full weight sink
        // the body by 4. If both feet must rise it takes half, 4 and 6 giving 2, and the knees
        // take up the rest.
        float m = std::min(correction[0], correction[1]) * p->footWeight;
        if (m > 0.0f)
            m *= 0.5f;
        const pvector lift(0.0f, 0.0f, m);
        TWLimb::TranslateMatrices(p->bones, p->firstSkeletonCount, lift);
        p->MoveReference(lift);
    }
    // Copied before the solve, which turns the feet along with the legs.
    msmatrix kept[2] = {p->bones[feet[0]], p->bones[feet[1]]};
    for (int i = 0; i < 2; ++i) {
        tTWLimb leg;
        std::strcpy(leg.name, "Limb");
        leg.count = 4;
        leg.chain = &p->bones[feet[i] - 2];
        // The leg bends about its own axis (lower x upper), the thigh's z
        // axis while it is straight.
        const pvector hip = Translation(leg.chain[0]), knee = Translation(leg.chain[1]);
        const pvector bend = PostureCross(Translation(leg.chain[2]) - knee, knee - hip);
        leg.bend = PostureLength(bend) > 1e-4f ? PostureUnit(bend) : TWLimb::Row(leg.chain[0], 2);
        // Both parts were measured before the lift, so over ground the sum is still the ground
        // height plus the rest height.
        leg.target = pvector(target[i].x, target[i].y, target[i].z + correction[i]);
        TWLimb::SolveLimb(&leg);
        // The foot keeps its animated orientation where the solve put it; the
        // toes follow it.
        msmatrix foot = kept[i];
        TWLimb::SetTranslation(&foot, Translation(p->bones[feet[i]]));
        // c is the change from the solved foot to the kept one, so it must be taken before the
        // foot is overwritten.
        const msmatrix c = TWLimb::Mul(TWLimb::Inverse(p->bones[feet[i]]), foot);
        p->bones[feet[i]] = TWLimb::Mul(p->bones[feet[i]], c);
        p->bones[feet[i] + 1] = TWLimb::Mul(p->bones[feet[i] + 1], c);
    }
}

// Solves on the three reference bones and passes only the resulting angles to the live pose. Bones
// 1 to 15 turn; the legs, from 16 on, do not.
void AddressLean(tTWPosture* p, const pvector& target)
{
    if (!p->bones || p->boneCount < tTWPosture::kSkeletonBones)
        return;
    msmatrix* ref = p->refBones;
    float g;
    // Pelvis height over the ground. Zero, also used when there is no ground, skips the sideways
    // lean and its division by e.
    const float e = p->GroundAt(Translation(ref[0]), &g, false) ? ref[0].m[3][2] - g : 0.0f;
    if (e != 0.0f) {
        // With e 100 and ballOffset 10 the lean is asin(0.1), 5.7 degrees, and the body comes down
        // by 100 - 99.5 = 0.5.
        float t = std::asin(std::clamp(p->ballOffset / e, -1.0f, 1.0f));
        if (p->leftHanded)
            t = -t;
        const pvector axis(std::cos(p->facing), std::sin(p->facing), 0.0f);
        const pvector down(0.0f, 0.0f, -(e - e * std::cos(t)));
        TWLimb::RotateChainRoot(ref, t, axis, 3);
        TWLimb::RotateChainRoot(&p->bones[1], t, axis, 15);
        TWLimb::TranslateMatrices(ref, 3, down);
        TWLimb::TranslateMatrices(&p->bones[1], 15, down);
    }
    const pvector pelvis = Translation(ref[0]), chest = Translation(ref[1]), ball = Translation(ref[2]);
    // The normal of the plane through pelvis, chest and ball is the axis for both bends. With the
    // three in line there is none, and just the sideways lean remains.
    const pvector n = PostureUnit(PostureCross(chest - pelvis, ball - pelvis));
    if (PostureLength(n) <= 0.0f)
        return;
    TWLimb::OrientBone(&ref[0], pelvis, chest, n);
    TWLimb::OrientBone(&ref[1], chest, ball, n);
    ref[2] = ref[1];
    TWLimb::SetTranslation(&ref[2], ball);
    // Read before the solve overwrites these rows.
    const pvector oldPelvisDir = TWLimb::Row(ref[0], 0);
    const pvector oldChestDir = TWLimb::Row(ref[1], 0);
    tTWLimb body;
    std::strcpy(body.name, "Pose");
    body.count = 3;
    body.chain = ref;
    body.bend = n;
    body.target = target;
    TWLimb::SolveLimbKeepingOffsets(&body);
    const float alpha = PostureSignedAngle(oldPelvisDir, TWLimb::Row(ref[0], 0), n) * p->leanWeight;
    TWLimb::RotateChainRoot(&p->bones[1], alpha, n, 15);
    // The pelvis turn has already carried the chest by alpha, so only the difference is added.
    // Turns of 20 and 50 degrees at full weight give 20 and 30; a chest turn of 80 would leave 60
    // and be cut to 45.
    float beta = PostureSignedAngle(oldChestDir, TWLimb::Row(ref[1], 0), n) - alpha;
    beta = std::clamp(beta, -kPostureMaxChest, kPostureMaxChest) * p->leanWeight;
    TWLimb::RotateChainRoot(&p->bones[4], beta, n, 12);
}

void FootPitch(tTWPosture* p, int32_t foot)
{
    if (!p->bones || p->boneCount < tTWPosture::kSkeletonBones || foot < 0 || foot > 1)
        return;
    const int bone = foot == 0 ? 18 : 22;
    const pvector heel = Translation(p->bones[bone]);
    const pvector toe = Translation(p->bones[bone + 1]);
    float wanted = 0.0f;
    float heelGround, toeGround;
    if (p->GroundAt(heel, &heelGround, false)) {
        const float d = toe.z - heelGround;
        // The height test comes down to toeGround >= heelGround, so only ground rising toward the
        // toes pitches the foot; otherwise the angle goes back to 0.
        if (p->GroundAt(toe, &toeGround, false) && toe.z <= toeGround + d) {
            const pvector raised(toe.x, toe.y, toeGround + d);
            // The angle from its sine and cosine: exact near zero.
            const pvector a = toe - heel, b = raised - heel;
            wanted = std::atan2(PostureLength(PostureCross(a, b)), PostureDot(a, b));
        }
    }
    float& angle = p->footPitch[foot];
    // Moves one frame's step per call, at most half a turn a second, so each foot should be
    // pitched once a frame.
    angle = TWLimb::MoveTowards(angle, wanted, kPosturePi);
    // The foot turns about its heel, toe up, and the toes turn back as much
    // about their own place: the axis across the foot.
    const pvector across = PostureUnit(PostureCross(toe - heel, pvector(0.0f, 0.0f, 1.0f)));
    if (PostureLength(across) <= 0.0f || angle == 0.0f)
        return;
    msmatrix* chain = &p->bones[bone];
    // Both pivots are places from before the pitch, so the toes turn back first and then ride with
    // the foot. The two angles cancel and the toes keep their orientation.
    const msmatrix toeTurn = TWLimb::RotationAboutPoint(across, -angle, toe);
    const msmatrix footTurn = TWLimb::RotationAboutPoint(across, angle, heel);
    chain[1] = TWLimb::Mul(TWLimb::Mul(chain[1], toeTurn), footTurn);
    chain[0] = TWLimb::Mul(chain[0], footTurn);
}

float LeanWeight(int32_t cueCount, float time, float cue3, float rate)
{
    if (cueCount <= 2 || time <= cue3)
        return 1.0f;
    // At rate 1, 750 past the cue gives s = 0.5 and a weight of 0.5; at rate 2 the lean has gone
    // by then.
    const float s = std::clamp(1.0f - (time - cue3) * rate / 1500.0f, 0.0f, 1.0f);
    return 3.0f * s * s - 2.0f * s * s * s;
}

}  // namespace TWPosture
