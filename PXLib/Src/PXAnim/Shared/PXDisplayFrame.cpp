// Display frames: sampling animations into poses, mirroring, blending and
// building the bone matrices of each hierarchy.

#include "PXDisplayFrame.h"

#include "PXAnimBytes.h"

#include <algorithm>
#include <cstring>

namespace {

// Quarter-turn units of the engine's angle tables per radian.
constexpr float kFrameUnitsPerRadian = 651.8986f;
// The turn that carries a root sampled for the other side onto this side.
constexpr float kMirrorTurn = -2.0943952f;

tPXTransform IdentityTransform()
{
    tPXTransform t;
    t.Reset();
    t.value2D[0] = t.value2D[1] = 0.0f;
    t.flags = 0;
    return t;
}

uint8_t ClampByte(float v)
{
    return uint8_t(v <= 0.0f ? 0.0f : v >= 255.0f ? 255.0f : v);
}

float Weight(const tPXMorphEntry& e, int32_t j)
{
    // Weights at or past count may be left from an earlier sample, so they read as 0.
    return j < e.count ? e.weights[j] : 0.0f;
}

}  // namespace

tPXDisplayFrame::tPXDisplayFrame()
{
    base = *PXMatrix_GetIdentity();
    rootPosition = pvector(0, 0, 0);
    rootRotation = pquat(0, 0, 0, 1);
    rootVelocity = tPXAnimRootRecord{{0, 0, 0, 0}, {0, 0, 0}, 1.0f};
}

tPXDisplayFrame::~tPXDisplayFrame()
{
    Free();
}

// Makes room for bones and roots but holds no pose yet, so both counts in use start at 0. A
// negative rootsWanted allows for one root per bone. When a size is refused the frame is left
// empty, as the old arrays are already gone.
bool tPXDisplayFrame::Allocate(int32_t bones, int32_t rootsWanted)
{
    // Earlier arrays are given back first: a frame reallocated for a larger
    // skeleton does not keep the old ones.
    Free();
    if (rootsWanted < 0)
        rootsWanted = bones;
    if (bones < 0 || bones > 0xFFFF || rootsWanted > 0xFFFF)
        return false;
    const size_t n = size_t(bones ? bones : 1);
    transforms = new tPXTransform[n];
    for (size_t i = 0; i < n; ++i)
        transforms[i] = IdentityTransform();
    morph = new tPXMorphEntry[n]();
    visibility = new uint8_t[n];
    std::memset(visibility, 255, n);
    parents = new uint16_t[n]();
    roots = new uint16_t[size_t(rootsWanted ? rootsWanted : 1)]();
    allocatedBones = uint16_t(bones);
    allocatedRoots = uint16_t(rootsWanted);
    boneCount = 0;
    rootCount = 0;
    unused = 0;
    return true;
}

void tPXDisplayFrame::Free()
{
    delete[] transforms;
    delete[] morph;
    delete[] visibility;
    delete[] parents;
    delete[] roots;
    // Cleared because Free runs again in Allocate and the destructor, where delete[] on null does
    // nothing.
    transforms = nullptr;
    morph = nullptr;
    visibility = nullptr;
    parents = nullptr;
    roots = nullptr;
    allocatedBones = allocatedRoots = 0;
    boneCount = rootCount = 0;
}

// A hierarchy runs from its root to the next one, so roots must be in rising order. With roots 0
// and 20 and 50 bones the counts are 20 and 30; an i outside the roots gives all 50.
int32_t tPXDisplayFrame::GetRootBoneCount(int32_t i) const
{
    if (boneCount <= 0)
        return 0;
    if (i >= 0 && i < rootCount - 1)
        return roots[i + 1] - roots[i];
    if (i >= 0 && i == rootCount - 1)
        return boneCount - roots[i];
    return boneCount;
}

const char* tPXDisplayFrame::GetBoneName(int32_t i) const
{
    if (!skeleton || i < 0 || i >= skeleton->boneCount || !skeleton->bones)
        return "";
    return skeleton->bones[i].name;
}

// Samples the pose at x into this frame's arrays: transforms and visibility first, then root
// motion together with the mirroring, then morph weights. A mirrored pose reads each bone from its
// mirror partner and flips the result afterwards.
void tPXDisplayFrame::SampleAnimation(const tPXAnim* anim, float x, const uint8_t* mask)
{
    // Data without skeleton, track block or frames has nothing to sample.
    if (!anim || !anim->data || !anim->data->CanSample() || !transforms)
        return;
    const tPXAnimData& data = *anim->data;
    const tPXAnimSkel& s = *data.skeleton;
    skeleton = data.skeleton;
    // A mirrored animation in a mirrored frame cancels out; only one of the two flags alone
    // mirrors.
    const bool mirror = ((anim->flags & kPXAnim_Mirrored) != 0) != ((flags & kMirror) != 0);
    uint32_t k0, k1;
    const float f = anim->GetKeyPair(x, &k0, &k1);

    const int32_t bones = std::min<int32_t>(s.boneCount, allocatedBones);
    // Roots past the bones that fit are cut with them.
    int32_t used = 0;
    while (used < s.rootCount && used < allocatedRoots && s.roots[used] < bones)
        ++used;
    rootCount = used;
    std::copy(s.roots, s.roots + used, roots);

    const bool hold = (anim->flags & kPXAnim_HoldTransforms) || f == 0.0f;
    const bool holdMorph = (anim->flags & kPXAnim_HoldMorphs) || f == 0.0f;
    // Between two keys each bone's keys are read once and mixed in place.
    const bool between = f > 0.0f && f < 1.0f;
    for (int32_t i = 0; i < bones; ++i) {
        const int32_t source = mirror ? s.bones[i].mirror : i;
        tPXTransform& t = transforms[i];
        // A mask of 0 skips the sampling only; the parent and value below are still set.
        if (!mask || mask[i]) {
            const tPXAnimTrack track = data.GetBoneTrack(source);
            if (hold) {
                anim->SampleBone(source, k0, &t);
            } else if (between && track) {
                pxanim::SampleBoneBetween(*anim, source, track, k0, k1, f, &t);
            } else {
                tPXTransform a = t, b = t;
                anim->SampleBone(source, k0, &a);
                anim->SampleBone(source, k1, &b);
                t.Interpolate(a, b, f);
            }
            // Most bones have no visibility byte: fully visible.
            const bool noByte = track && !(track.GetFlags() & (1u << kPXAnimChannel_Visibility));
            visibility[i] = noByte ? 255 : anim->SampleVisibility(source, x);
        }
        // Taken from bone i, not source: mirroring swaps the motion but not the hierarchy.
        parents[i] = uint16_t(s.bones[i].parent);
        t.value = i;
    }
    boneCount = bones;

    if (anim->SampleRootRecord(&rootVelocity, x)) {
        if (mirror) {
            rootVelocity.velocity[1] = -rootVelocity.velocity[1];
            rootVelocity.angularSpeed = -rootVelocity.angularSpeed;
            pvector axis(1, 1, 1);
            pquat q, qc, r1;
            // A turn of -120 degrees about (1, 1, 1) cycles the three coordinate axes. The root
            // rotation is multiplied by the conjugate, flipped and multiplied by q again, so the
            // order of the steps matters.
            PXQuat_FromAxisAngle(&q, &axis, kMirrorTurn);
            PXQuat_Conjugate(&q, &qc);
            // Only the bones this frame holds are turned.
            for (int32_t r = 0; r < used; ++r) {
                const int32_t first = s.roots[r];
                const int32_t end = std::min<int32_t>(s.HierarchyEnd(r), bones);
                tPXTransform& root = transforms[first];
                PXQuat_Multiply(&qc, &root.rotation, &r1);
                r1.z = -r1.z;
                r1.w = -r1.w;
                PXQuat_Multiply(&q, &r1, &root.rotation);
                root.position[1] = -root.position[1];
                for (int32_t i = first + 1; i < end; ++i) {
                    // Negating z and w is the same rotation as negating x and y, since q and -q
                    // turn alike. Together with position[2] this mirrors the bone across its
                    // parent's z = 0 plane.
                    transforms[i].rotation.z = -transforms[i].rotation.z;
                    transforms[i].rotation.w = -transforms[i].rotation.w;
                    transforms[i].position[2] = -transforms[i].position[2];
                }
            }
        }
    } else {
        rootVelocity = tPXAnimRootRecord{{0, 0, 0, 0}, {0, 0, 0}, 1.0f};
        if (mirror && bones > 0) {
            pquat& q0 = transforms[0].rotation;
            // The new value is complete before the assignment, so no component is read after it
            // was overwritten. This branch treats bone 0 as the one root and the others as child
            // bones.
            q0 = pquat(-q0.w, -q0.z, -q0.y, -q0.x);
            transforms[0].position[1] = -transforms[0].position[1];
            for (int32_t i = 1; i < bones; ++i) {
                transforms[i].rotation.x = -transforms[i].rotation.x;
                transforms[i].rotation.y = -transforms[i].rotation.y;
                transforms[i].position[2] = -transforms[i].position[2];
            }
        }
    }

    for (int32_t i = 0; i < bones; ++i) {
        const uint8_t* d = data.GetBoneTrack(i).GetFlags() & (1u << kPXAnimChannel_Morph) ? anim->GetMorphChannel(i) : nullptr;
        tPXMorphEntry& e = morph[i];
        if (!d || d[0] == 0) {
            e.count = 0;
            continue;
        }
        const uint32_t n = d[0];
        const int32_t m = std::min<int32_t>(int32_t(n), kPXDisplayFrame_MorphWeights);
        // The data is a count byte followed by n bytes for each key, so with n = 4 key 10 starts
        // at byte 41. The step is n, not the capped m, or later keys would be misread.
        const uint8_t* a = d + 1 + size_t(k0) * n;
        // A held morph reads k0 twice, which makes the mix below return it unchanged.
        const uint8_t* b = d + 1 + size_t(holdMorph ? k0 : k1) * n;
        e.count = uint16_t(m);
        for (int32_t j = 0; j < m; ++j) {
            const float wa = float(a[j]) / 255.0f, wb = float(b[j]) / 255.0f;
            e.weights[j] = wa + (wb - wa) * f;
        }
    }
}

// For morphs and visibility, kind 2 adds b scaled by t, kind 3 subtracts it and any other kind
// interpolates. Transforms change only for kinds 1 to 3, and the per-bone weights scale t for them
// alone.
void tPXDisplayFrame::Blend(const tPXDisplayFrame& a, const tPXDisplayFrame& b, float t, int32_t kind,
                            const float* weights)
{
    const int32_t n = std::min({a.boneCount, b.boneCount, int32_t(allocatedBones)});
    for (int32_t i = 0; i < n; ++i) {
        const float u = weights ? t * weights[i] : t;
        if (kind == 1)
            transforms[i].Interpolate(a.transforms[i], b.transforms[i], u);
        else if (kind == 2)
            transforms[i].BlendCombine(a.transforms[i], b.transforms[i], u);
        else if (kind == 3)
            transforms[i].BlendDifference(a.transforms[i], b.transforms[i], u);
    }

    // Past the shared bones the longer source is copied as it is, but only if it fits here and is
    // not this frame, whose tail is already in place.
    const tPXDisplayFrame* longer = nullptr;
    if (a.boneCount < b.boneCount && b.boneCount <= allocatedBones && &b != this)
        longer = &b;
    else if (b.boneCount < a.boneCount && a.boneCount <= allocatedBones && &a != this)
        longer = &a;
    if (longer) {
        const tPXDisplayFrame& p = *longer;
        std::copy(p.transforms + n, p.transforms + p.boneCount, transforms + n);
        boneCount = p.boneCount;
        std::copy(p.roots, p.roots + std::min<int32_t>(p.rootCount, allocatedRoots), roots);
        if (parents && p.parents)
            std::copy(p.parents, p.parents + p.boneCount, parents);
    }

    for (int32_t i = 0; i < n; ++i) {
        const tPXMorphEntry &ma = a.morph[i], &mb = b.morph[i];
        // A weight that one side lacks counts as 0, so the longer list decides how many are mixed.
        const int32_t m = std::min<int32_t>(std::max(ma.count, mb.count), kPXDisplayFrame_MorphWeights);
        for (int32_t j = 0; j < m; ++j) {
            const float wa = Weight(ma, j), wb = Weight(mb, j);
            float w;
            // Sums stop at 1 and differences at 0: 0.7 and 0.6 with t = 1 give 1 here, not 1.3.
            if (kind == 2)
                w = std::min(wa + wb * t, 1.0f);
            else if (kind == 3)
                w = std::max(wa - wb * t, 0.0f);
            else
                w = wa + (wb - wa) * t;
            morph[i].weights[j] = w;
        }
    }
    if (longer)
        for (int32_t i = n; i < longer->boneCount; ++i)
            std::copy(longer->morph[i].weights, longer->morph[i].weights + kPXDisplayFrame_MorphWeights,
                      morph[i].weights);

    for (int32_t i = 0; i < n; ++i) {
        const float va = i < a.allocatedBones ? a.visibility[i] : 255.0f;
        const float vb = i < b.allocatedBones ? b.visibility[i] : 255.0f;
        if (kind == 2)
            visibility[i] = ClampByte(va + vb * t);
        else if (kind == 3)
            visibility[i] = ClampByte(va - vb * t);
        else
            visibility[i] = ClampByte(va + (vb - va) * t);
    }
    if (longer)
        std::copy(longer->visibility + n, longer->visibility + longer->boneCount, visibility + n);
}

void tPXDisplayFrame::Accumulate(const tPXDisplayFrame& other, bool add)
{
    const int32_t n = std::min<int32_t>(other.boneCount, allocatedBones);
    for (int32_t i = 0; i < n; ++i) {
        if (add)
            transforms[i].Combine(other.transforms[i]);
        else
            transforms[i].Difference(other.transforms[i]);
        const int32_t m =
            std::min<int32_t>(std::max(morph[i].count, other.morph[i].count), kPXDisplayFrame_MorphWeights);
        for (int32_t j = 0; j < m; ++j) {
            const float w = add ? Weight(morph[i], j) + Weight(other.morph[i], j)
                                : Weight(morph[i], j) - Weight(other.morph[i], j);
            morph[i].weights[j] = std::clamp(w, 0.0f, 1.0f);
        }
        // Computed in int32_t, so 200 + 100 reaches the clamp as 300 and gives 255 instead of
        // wrapping to 44.
        const int32_t v = add ? visibility[i] + other.visibility[i] : visibility[i] - other.visibility[i];
        visibility[i] = uint8_t(std::clamp(v, 0, 255));
    }
}

// Builds the matrices of one hierarchy, parents before children, since each bone multiplies its
// local matrix onto the finished one of its parent. out, remap and boneMask count from the
// hierarchy's root, weights from the frame's first bone.
void tPXDisplayFrame::BuildRootMatrices(msmatrix* out, int32_t root, const float* weights,
                                        const uint16_t* remap) const
{
    if (root < 0 || root >= rootCount)
        return;
    const int32_t start = roots[root];
    const int32_t n = std::min(GetRootBoneCount(root), boneCount - start);
    if (n <= 0)
        return;
    // With a remap, bones must not share slots, as later bones still read their parent's matrix
    // from out.
    auto at = [&](int32_t k) -> msmatrix& { return out[remap ? remap[k] : k]; };
    msmatrix local;
    transforms[start].BuildMatrix(local);
    // Row vectors: PXMatrix_Multiply(out, a, b) applies b first.
    PXMatrix_Multiply(&at(0), &base, &local);
    if (post)
        PXMatrix_Multiply(&at(0), post, &at(0));
    for (int32_t k = 1; k < n; ++k) {
        if (boneMask && !boneMask[k]) {
            // A masked bone rides on the root's matrix, and its own children build on that.
            at(k) = at(0);
            continue;
        }
        // A parent outside the hierarchy (frames blended from different
        // skeletons) falls back on the root.
        int32_t p = int32_t(parents[start + k]) - start;
        if (p < 0 || p >= k)
            p = 0;
        transforms[start + k].BuildMatrix(local);
        PXMatrix_Multiply(&at(k), &at(p), &local);
    }
    // The stretch waits until all matrices are done; applied earlier, it would pass from parent to
    // child. It acts along the bone's own x axis, before the bone's matrix.
    if (weights)
        for (int32_t k = 0; k < n; ++k) {
            if (boneMask && !boneMask[k])
                continue;
            msmatrix stretch;
            PXMatrix_Scaling(&stretch, weights[start + k], 1.0f, 1.0f);
            PXMatrix_Multiply(&at(k), &at(k), &stretch);
        }
}

void tPXDisplayFrame::BuildBoneMatrices(msmatrix* out, const float* weights, const uint16_t* remap) const
{
    // All hierarchies share one array, so both pointers move on to the root's first bone. A
    // remapped slot also counts from there: with a root at 20, remap[23] = 5 fills out[25].
    for (int32_t i = 0; i < rootCount; ++i)
        BuildRootMatrices(out + roots[i], i, weights, remap ? remap + roots[i] : nullptr);
}

void tPXDisplayFrame::BuildMatrices(msmatrix* const* outs, const float* weights, const uint16_t* const* remaps) const
{
    // outs needs one array for each root, while a single entry of remaps may be null.
    for (int32_t i = 0; i < rootCount; ++i)
        BuildRootMatrices(outs[i], i, weights, remaps ? remaps[i] : nullptr);
}

void tPXDisplayFrame::SetBaseFromRotationPosition(const pvector& position, const pquat& rotation)
{
    PXQuat_ToMatrix(&rotation, &base);
    // Vectors are rows here, so the translation goes into the fourth row; it is written after
    // PXQuat_ToMatrix has filled in the rotation.
    base.m[3][0] = position.x;
    base.m[3][1] = position.y;
    base.m[3][2] = position.z;
    base.m[3][3] = 1.0f;
}

void PXDisplayFrame_MatrixFromEuler(msmatrix* out, const pvector& position, const pvector& angles)
{
    msmatrix m;
    // The casts cut the fraction, so 1 radian becomes 651 units.
    PXMatrix_RotationXYZ(&m, int(angles.x * kFrameUnitsPerRadian), int(angles.y * kFrameUnitsPerRadian),
                         int(angles.z * kFrameUnitsPerRadian));
    pquat q;
    PXQuat_FromMatrix(&m, &q);
    PXQuat_ToMatrix(&q, out);
    out->m[3][0] = position.x;
    out->m[3][1] = position.y;
    out->m[3][2] = position.z;
    out->m[3][3] = 1.0f;
}

void PXDisplayFrame_CopyMatrix(msmatrix* out, const msmatrix* in)
{
    PXMatrix_Copy(out, in);
}
