#pragma once
// The pose of one animated skeleton: a transform per bone with the bone
// hierarchy, visibility and morph weights, the character's root motion, and
// the matrices that place the roots in the world. Animations are sampled
// into a frame, frames are blended, added and subtracted, and the result is
// built into bone matrices for skinning.

#include <cstdint>

#include "PXAnimList.h"
#include "pmatrix.h"

constexpr int32_t kPXDisplayFrame_MorphWeights = 24;

struct tPXMorphEntry {
    uint16_t count;
    float weights[kPXDisplayFrame_MorphWeights];
};

class tPXDisplayFrame {
public:
    enum : uint32_t { kMirror = 0x1 };

    tPXDisplayFrame();
    ~tPXDisplayFrame();
    tPXDisplayFrame(const tPXDisplayFrame&) = delete;
    tPXDisplayFrame& operator=(const tPXDisplayFrame&) = delete;

    // Frees earlier arrays, then makes room for `bones` bones and `roots`
    // roots (roots = bones for -1); the counts in use become 0.
    bool Allocate(int32_t bones, int32_t roots = -1);
    void Free();

    // Bones of hierarchy i (the whole bone count past the last root).
    int32_t GetRootBoneCount(int32_t i) const;
    // Samples every bone of the animation's skeleton that fits the frame;
    // bones whose mask byte is 0 keep their transform and visibility.
    void SampleAnimation(const tPXAnim* anim, float x, const uint8_t* mask = nullptr);
    // kind 1 interpolates, 2 adds b to a, 3 takes b from a; the frame may be
    // a or b.
    void Blend(const tPXDisplayFrame& a, const tPXDisplayFrame& b, float t, int32_t kind,
               const float* weights = nullptr);
    void BlendInterpolate(const tPXDisplayFrame& a, const tPXDisplayFrame& b, float t, const float* weights)
    {
        Blend(a, b, t, 1, weights);
    }
    void Add(const tPXDisplayFrame& other) { Accumulate(other, true); }
    void Subtract(const tPXDisplayFrame& other) { Accumulate(other, false); }
    // Matrices indexed by bone (remapped when a remap is given).
    void BuildBoneMatrices(msmatrix* out, const float* weights = nullptr, const uint16_t* remap = nullptr) const;
    // One output array per root (and one remap per root when given).
    void BuildMatrices(msmatrix* const* outs, const float* weights = nullptr,
                       const uint16_t* const* remaps = nullptr) const;
    void BuildRootMatrices(msmatrix* out, int32_t root, const float* weights, const uint16_t* remap) const;
    void SetBaseFromRotationPosition(const pvector& position, const pquat& rotation);
    void SetBoneMask(const uint8_t* mask) { boneMask = mask; }
    // Bone i's name in the skeleton last sampled, or "" when there is none.
    const char* GetBoneName(int32_t i) const;

    msmatrix base;
    pvector rootPosition;
    pquat rootRotation;
    const msmatrix* post = nullptr;
    tPXAnimRootRecord rootVelocity;
    tPXMorphEntry* morph = nullptr;
    uint32_t unused = 0;
    tPXTransform* transforms = nullptr;
    uint8_t* visibility = nullptr;
    uint16_t* parents = nullptr;
    const uint8_t* boneMask = nullptr;
    uint32_t flags = 0;
    int32_t boneCount = 0;
    int32_t rootCount = 0;
    uint16_t allocatedBones = 0;
    uint16_t allocatedRoots = 0;
    uint16_t* roots = nullptr;
    // The skeleton of the animation last sampled into the frame (its names).
    const tPXAnimSkel* skeleton = nullptr;

private:
    // Add (add) or Subtract (!add) in place.
    void Accumulate(const tPXDisplayFrame& other, bool add);
};

// A matrix from a position and three angles in radians (turned into the
// engine's 1/4096-turn units).
void PXDisplayFrame_MatrixFromEuler(msmatrix* out, const pvector& position, const pvector& angles);
void PXDisplayFrame_CopyMatrix(msmatrix* out, const msmatrix* in);
