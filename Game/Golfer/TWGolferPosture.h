#pragma once
// The golfer's limb solvers and posture passes. The animations are authored
// for a flat lie with the ball at a fixed place; these fit the sampled pose
// to the real ground and ball: the stance steps back so the feet clear a
// sloping lie, each foot is planted on the ground with a two-bone leg solve
// and pitched to the slope, and the body bends at pelvis and chest so the
// hands reach the ball.
//
// Everything works on 4x4 world matrices (rows x axis, y axis, z axis,
// translation; row vectors; Mul(a, b) applies a first), in centimetres and
// radians, z up. Bone numbers are the golfer skeleton's: 1 pelvis, 4 chest,
// 9 and 14 the hands, 16-19 and 20-23 the legs (thigh, calf, foot, toes).

#include "pmatrix.h"
#include "pvector.h"

#include <cstdint>

// Solver input: a chain of consecutive bone matrices.
struct tTWLimb {
    char name[64] = {};  // "Limb" for a leg, "Pose" for the body
    int32_t count = 0;
    msmatrix* chain = nullptr;
    int32_t flag = 1;
    pvector bend;       // the bend reference: the solved chain bends about it
    pvector savedBend;  // the bend reference as given
    pvector target;
};

// Three axes and an origin.
struct tTWLimbFrame {
    pvector x, y, z, origin;
    void Reset();
    // Turns the three axes about `axis` (a unit vector) by `angle`.
    void Turn(const pvector& axis, float angle);
    void Write(msmatrix* out) const;
};

namespace TWLimb {

// a applied first, then b.
msmatrix Mul(const msmatrix& a, const msmatrix& b);
msmatrix Inverse(const msmatrix& m);
pvector Translation(const msmatrix& m);
void SetTranslation(msmatrix* m, const pvector& t);
pvector Row(const msmatrix& m, int r);
// A vector turned about a unit axis by an angle (right-handed).
pvector RotateAbout(const pvector& v, const pvector& axis, float angle);
// The matrix that turns about a unit axis through a point by an angle.
msmatrix RotationAboutPoint(const pvector& axis, float angle, const pvector& point);

void ToLocal(msmatrix* chain, int32_t n);
void ToWorld(msmatrix* chain, int32_t n);
// Adds the offset to the translation of the first n matrices (n in 0..24).
void TranslateMatrices(msmatrix* matrices, int32_t n, const pvector& offset);
// Turns the root of the chain about the axis, the rest following.
void RotateChainRoot(msmatrix* chain, float angle, const pvector& axis, int32_t n);
// x from `from` toward `to`, y = unit(up x x), z = unit(x x y), at `from`.
void OrientBone(msmatrix* out, const pvector& from, const pvector& to, const pvector& up);
float SafeACos(float x);
// current + (wanted - current) limited to +-rate x the frame time (seconds).
float MoveTowards(float current, float wanted, float rate);
// The frame time of the calling thread, in seconds.
float FrameSeconds();

// Analytic two-bone solve of chain[0..2] toward the target, bending 1 to 150
// degrees about the frame of the target direction and the bend reference;
// each bone turns onto its solved direction by the least rotation, the
// matrices after it following. A chain with a zero bone length is left as
// it is.
void SolveLimb(tTWLimb* limb);
// The body's solve: as SolveLimb in the opposite sense, each of the two bones
// keeping its own orientation relative to the solved direction.
void SolveLimbKeepingOffsets(tTWLimb* limb);

}  // namespace TWLimb

// The ground under a point: its height and whether it is a cup surface.
using tTWGroundQuery = bool (*)(const pvector& point, float* height, bool* cup);

// What the posture passes read and write of the golfer's animation.
struct tTWPosture {
    static constexpr int32_t kBones = 100;
    static constexpr int32_t kSkeletonBones = 24;

    msmatrix* bones = nullptr;        // live pose, world matrices (kBones)
    int32_t boneCount = 0;            // bones of the live pose
    int32_t firstSkeletonCount = 0;   // bones of its first skeleton
    msmatrix* reference = nullptr;    // reference pose matrices (kBones)
    // The reference pelvis, chest and chest-at-ball, consecutive: the body's
    // solve runs over them as one chain.
    msmatrix refBones[3];
    pvector refRoot;
    pvector anchor;
    float facing = 0.0f;
    bool leftHanded = false;
    float stance = 0.0f;
    float ballOffset = 0.0f;
    float footRest[2] = {0.0f, 0.0f};
    float footWeight = 0.0f;
    float leanWeight = 0.0f;
    float footPitch[2] = {0.0f, 0.0f};
    pvector stanceOffset;
    tTWGroundQuery ground = nullptr;

    // Ground height under a point (15.24 higher on a cup surface when asked);
    // false when there is none.
    bool GroundAt(const pvector& point, float* height, bool cupLift) const;
    // Moves the first skeleton of the reference pose and the three
    // reference bones.
    void MoveReference(const pvector& offset);
};

namespace TWPosture {

void StancePlacement(tTWPosture* p, const pvector& ball);
void FootPlant(tTWPosture* p, bool withStance);
void AddressLean(tTWPosture* p, const pvector& target);
// foot 0 is bone 18 with the first angle, foot 1 bone 22 with the second.
void FootPitch(tTWPosture* p, int32_t foot);
// The address lean's weight at a state time: 1 up to cue 3, then falling to
// 0 over 1500 ms of animation (3s^2 - 2s^3).
float LeanWeight(int32_t cueCount, float time, float cue3, float rate);

}  // namespace TWPosture
