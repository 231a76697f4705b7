// Animation sampling: key decoding straight from the loaded track blocks,
// positions turned into keys, bone transforms, play-position advance and
// the questions asked of root bones (cameras and root motion).

#include <cmath>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "PXAnimBytes.h"
#include "PXAnimList.h"
#include "PXMath.h"

using namespace pxanim;

namespace {

// Decodes animation keys from packed track blocks and turns float key positions into transforms,
// matrices, cameras and root motion. A track reads its bone's header, finds a channel's bytes
// through an offset table, and decodes one key or mixes two neighbours. The animation picks the
// track by bone, fills in bind values and conjugates rotations unless a flag says otherwise. Float
// positions count in keys and are clamped to the track by KeyOf. Tracks only borrow the block, so
// the animation data must outlive them.
constexpr float kOnKey = 0.00001f;
// 40 degrees: a camera root without a value pair.
constexpr float kDefaultCameraAngle = 0.69813174f;

// A position as a whole key in 0..last (NaN and below 0 give 0).
uint32_t KeyOf(float x, uint32_t last)
{
    // Written as a negated test so that NaN, which fails x >= 1, also lands on key 0.
    if (!(x >= 1.0f))
        return 0;
    // The bound is tested before the cast because converting a float too large for uint32_t is
    // undefined.
    return x >= float(last) ? last : uint32_t(x);
}

}  // namespace

void PXAnim_DecodeVector(const uint8_t* key, float* out)
{
    DecodeVectorKey(key, out);
}

void PXAnim_DecodeQuat(const uint8_t* key, pquat* out)
{
    DecodeQuatKey(key, out);
}

// ---------------------------------------------------------------------------
// Tracks.

tPXAnimTrack::tPXAnimTrack(const uint8_t* block, uint32_t bone, uint32_t frames)
    : m_block(block), m_frames(frames)
{
    // The block starts with one header for each bone; the table and data offsets in it count from
    // the start of the block, not from the header.
    const uint8_t* h = block + bone * sizeof(tPXAnimTrackHeader);
    m_flags = U32At(h);
    m_table = U32At(h + 4);
    m_data = U32At(h + 8);
}

// Counts the present channels up to and including c, less one, which is c's place in the offset
// table. With flags 0b101 and c = 2 the mask is 7, two bits are set and the rank is 1. An absent
// channel gets the rank of the one before it, so ChannelAddress tests the bit first.
int32_t tPXAnimTrack::GetChannelRank(uint32_t c) const
{
    const uint32_t upTo = c >= 31 ? 0xFFFFFFFFu : (2u << c) - 1;
    return __builtin_popcount(m_flags & 0x7FFFu & upTo) - 1;
}

const uint8_t* tPXAnimTrack::ChannelAddress(uint32_t c) const
{
    if (!m_block || c >= kPXAnimChannel_Count || !(m_flags & (1u << c)))
        return nullptr;
    // Entries are signed and count 4-byte units from the data offset, so an entry of 3 means 12
    // bytes in and a negative one reaches back before it.
    const int16_t entry = int16_t(U16At(m_block + m_table + 2 * uint32_t(GetChannelRank(c))));
    return m_block + int64_t(m_data) + 4 * int64_t(entry);
}

// Leaves out untouched when the channel is absent, so a caller can fill in its default beforehand.
bool tPXAnimTrack::SampleVector(uint32_t key, uint32_t c, float* out) const
{
    const tKeyChannel keys = KeyChannel(ChannelAddress(c), m_flags, false);
    if (!keys)
        return false;
    ReadVectorKey(keys, key, out);
    return true;
}

bool tPXAnimTrack::SampleQuat(uint32_t key, uint32_t c, pquat* out) const
{
    const tKeyChannel keys = KeyChannel(ChannelAddress(c), m_flags, true);
    if (!keys) {
        *out = pquat(0, 0, 0, 1);
        return false;
    }
    ReadQuatKey(keys, key, out);
    return true;
}

// Fills t from one key without a range check, so key must lie inside the track. A missing position
// or pair keeps what t already held, while a missing scale becomes 1 and a missing rotation or
// pivot the identity. Flag values 1 and 2 tell whether pivot and pair were present.
void tPXAnimTrack::SampleTransform(uint32_t key, tPXTransform* t) const
{
    SampleVector(key, kPXAnimChannel_Position, t->position);
    SampleQuat(key, kPXAnimChannel_Rotation, &t->rotation);
    if (!SampleVector(key, kPXAnimChannel_Scale, t->scale))
        t->scale[0] = t->scale[1] = t->scale[2] = 1.0f;
    if (SampleQuat(key, kPXAnimChannel_Pivot, &t->pivot))
        t->flags |= 1u;
    else
        t->flags &= ~1u;
    if (const uint8_t* pair = ChannelAddress(kPXAnimChannel_Pair)) {
        pair += (m_flags & kPXAnimTrack_SubHeaders) ? 4 : 0;
        t->value2D[0] = F32At(pair + 8 * key);
        t->value2D[1] = F32At(pair + 8 * key + 4);
        t->flags |= 2u;
    } else {
        t->flags &= ~2u;
    }
}

// Splits x into two neighbouring keys and returns the fraction between them: 3.4 gives keys 3 and
// 4 and 0.4. Less than kOnKey past a key counts as on it, and so does a negative x, which lets
// callers skip the second read.
float tPXAnimTrack::Keys(float x, uint32_t* k0, uint32_t* k1) const
{
    // Both keys stay inside the track: a position past the last key reads
    // the last key rather than the bytes after it.
    const uint32_t last = m_frames ? m_frames - 1 : 0;
    *k0 = KeyOf(x, last);
    *k1 = *k0 < last ? *k0 + 1 : last;
    const float f = x - float(*k0);
    return f < kOnKey || *k0 == *k1 ? 0.0f : f;
}

void tPXAnimTrack::SampleTransformAt(float x, tPXTransform* t) const
{
    uint32_t k0, k1;
    const float f = Keys(x, &k0, &k1);
    if (f == 0.0f) {
        SampleTransform(k0, t);
        return;
    }
    tPXTransform a = *t, b = *t;
    SampleTransform(k0, &a);
    SampleTransform(k1, &b);
    t->Interpolate(a, b, f);
}

// out is read as well as written: it needs four floats, and it stays unchanged when the track has
// no position channel.
void tPXAnimTrack::SamplePositionAt(float x, float* out) const
{
    uint32_t k0, k1;
    const float f = Keys(x, &k0, &k1);
    float a[4] = {out[0], out[1], out[2], out[3]}, b[4] = {out[0], out[1], out[2], out[3]};
    if (!SampleVector(k0, kPXAnimChannel_Position, a))
        return;
    if (f == 0.0f) {
        std::memcpy(out, a, sizeof a);
        return;
    }
    SampleVector(k1, kPXAnimChannel_Position, b);
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] + (b[i] - a[i]) * f;
    out[3] = a[3];
}

void tPXAnimTrack::SampleMatrixAt(float x, msmatrix* out) const
{
    tPXTransform t;
    t.Reset();
    t.value2D[0] = t.value2D[1] = 0.0f;
    SampleTransformAt(x, &t);
    t.BuildMatrix(*out);
}

bool tPXAnimTrack::SamplePair(float x, float* first, float* second) const
{
    const uint8_t* pair = ChannelAddress(kPXAnimChannel_Pair);
    if (!pair)
        return false;
    pair += (m_flags & kPXAnimTrack_SubHeaders) ? 4 : 0;
    uint32_t k0, k1;
    const float f = Keys(x, &k0, &k1);
    const float a0 = F32At(pair + 8 * k0), a1 = F32At(pair + 8 * k0 + 4);
    const float b0 = F32At(pair + 8 * k1), b1 = F32At(pair + 8 * k1 + 4);
    *first = a0 + (b0 - a0) * f;
    *second = a1 + (b1 - a1) * f;
    return true;
}

uint8_t tPXAnimTrack::SampleByte(float x) const
{
    const uint8_t* bytes = ChannelAddress(kPXAnimChannel_Visibility);
    if (!bytes)
        return 255;
    bytes += (m_flags & kPXAnimTrack_SubHeaders) ? 4 : 0;
    uint32_t k0, k1;
    const float f = Keys(x, &k0, &k1);
    // Mixed as float because the difference may be negative; the cast then cuts the fraction, so
    // 10 and 15 at 0.5 give 12.
    const float v = float(bytes[k0]) + f * (float(bytes[k1]) - float(bytes[k0]));
    return uint8_t(v <= 0.0f ? 0.0f : v >= 255.0f ? 255.0f : v);
}

const uint8_t* tPXAnimTrack::GetMorphData() const
{
    const uint8_t* a = ChannelAddress(kPXAnimChannel_Morph);
    if (a && (m_flags & kPXAnimTrack_SubHeaders))
        a += 4;
    return a;
}

// ---------------------------------------------------------------------------
// Animations.

tPXAnimTrack tPXAnimData::GetBoneTrack(int32_t bone) const
{
    // Data without frames has no keys to read.
    if (!CanSample() || bone < 0 || bone >= skeleton->boneCount)
        return {};
    return tPXAnimTrack(block.data(), uint32_t(bone), frameCount);
}

// Finds keys as tPXAnimTrack::Keys does but without its snap onto a near key, so 2.000004 still
// gives a small fraction above 0.
float tPXAnim::GetKeyPair(float x, uint32_t* k0, uint32_t* k1) const
{
    const uint32_t frames = GetFrameCount();
    const uint32_t last = frames ? frames - 1 : 0;
    *k0 = KeyOf(x, last);
    *k1 = *k0 < last ? *k0 + 1 : last;
    return *k0 == *k1 ? 0.0f : x - float(*k0);
}

void tPXAnim::SampleBone(int32_t bone, uint32_t key, tPXTransform* t) const
{
    if (!data || !data->skeleton || bone < 0 || bone >= data->skeleton->boneCount)
        return;
    const tPXAnimBone& b = data->skeleton->bones[bone];
    // Bind values go in first because the track leaves an absent position alone. Scale is
    // different: a valid track writes it, as 1 when it has no scale channel.
    for (int i = 0; i < 3; ++i) {
        t->position[i] = b.bindTranslation[i];
        t->scale[i] = b.bindScale[i];
    }
    if (const tPXAnimTrack track = data->GetBoneTrack(bone))
        track.SampleTransform(key < data->frameCount ? key : data->frameCount - 1, t);  // frames > 0 here
    if (!(flags & kPXAnim_EngineRotations)) {
        t->rotation = t->rotation.Conjugate();
        t->pivot = t->pivot.Conjugate();
    }
}

// Mixes two keys of a bone in one pass over the channels. It checks nothing itself: the bone, the
// track and both keys must be valid, which SampleAnimation ensures by testing CanSample and the
// track and by taking the keys from GetKeyPair.
void pxanim::SampleBoneBetween(const tPXAnim& anim, int32_t bone, const tPXAnimTrack& track, uint32_t k0,
                               uint32_t k1, float f, tPXTransform* t)
{
    const tPXAnimBone& b = anim.data->skeleton->bones[bone];
    const uint32_t flags = track.GetFlags();
    const bool conjugate = !(anim.flags & kPXAnim_EngineRotations);
    tPXTransform& r = *t;  // nothing of it is read but its value

    // Both keys of a vector channel mixed; a and z hold what an absent
    // channel gives.
    const auto mix = [&](uint32_t channel, float* a, float* z, float* out) {
        if (const tKeyChannel c = KeyChannel(track.ChannelAddress(channel), flags, false)) {
            ReadVectorKey(c, k0, a);
            ReadVectorKey(c, k1, z);
        }
        // With no channel a and z stay equal, so the mix returns the default whatever f is.
        for (int i = 0; i < 3; ++i)
            out[i] = a[i] + (z[i] - a[i]) * f;
        out[3] = 0.0f;
    };
    // Both keys of a quaternion channel conjugated as the animation asks and
    // mixed; false when absent, when the identity is mixed only if `always`.
    const auto turn = [&](uint32_t channel, bool always, pquat* out) {
        pquat qa(0, 0, 0, 1), qz(0, 0, 0, 1);
        const tKeyChannel c = KeyChannel(track.ChannelAddress(channel), flags, true);
        if (!c && !always)
            return false;
        if (c) {
            ReadQuatKey(c, k0, &qa);
            ReadQuatKey(c, k1, &qz);
        }
        // Conjugated before the mix, just as SampleBone conjugates each key before its results are
        // interpolated.
        if (conjugate) {
            qa = qa.Conjugate();
            qz = qz.Conjugate();
        }
        PXQuat_Slerp(&qa, &qz, f, out);
        return bool(c);
    };

    float a[4], z[4];
    for (int i = 0; i < 3; ++i)
        a[i] = z[i] = b.bindTranslation[i];
    mix(kPXAnimChannel_Position, a, z, r.position);
    a[0] = a[1] = a[2] = z[0] = z[1] = z[2] = 1.0f;
    mix(kPXAnimChannel_Scale, a, z, r.scale);
    // An absent rotation is mixed like a sampled one (the same result to
    // the sign of a zero); an absent pivot is the identity.
    turn(kPXAnimChannel_Rotation, true, &r.rotation);
    r.flags = 0;
    if (turn(kPXAnimChannel_Pivot, false, &r.pivot))
        r.flags |= 1u;
    else
        r.pivot = pquat(0, 0, 0, 1);

    if (const uint8_t* pair = track.ChannelAddress(kPXAnimChannel_Pair)) {
        pair += (flags & kPXAnimTrack_SubHeaders) ? 4 : 0;
        for (int i = 0; i < 2; ++i) {
            const float v0 = F32At(pair + 8 * k0 + 4 * uint32_t(i)), v1 = F32At(pair + 8 * k1 + 4 * uint32_t(i));
            r.value2D[i] = v0 + (v1 - v0) * f;
        }
        r.flags |= 2u;
    } else {
        r.value2D[0] = r.value2D[1] = 0.0f;
    }
}

uint8_t tPXAnim::SampleVisibility(int32_t bone, float x) const
{
    const tPXAnimTrack track = data ? data->GetBoneTrack(bone) : tPXAnimTrack();
    return track ? track.SampleByte(x) : 255;
}

const uint8_t* tPXAnim::GetMorphChannel(int32_t bone) const
{
    const tPXAnimTrack track = data ? data->GetBoneTrack(bone) : tPXAnimTrack();
    return track ? track.GetMorphData() : nullptr;
}

// Returns the next key position and updates the state. A finished animation stays put, and one
// just started spends its first call at t without adding dt.
float tPXAnim::Advance(float t, float dt, uint32_t* state) const
{
    const uint32_t frames = GetFrameCount();
    const float last = frames ? float(frames - 1) : 0.0f;
    float next = t;
    if (*state == kPXAnimState_Finished)
        next = t;
    else if (*state & kPXAnimState_JustStarted)
        *state &= ~kPXAnimState_JustStarted;
    else
        next = t + dt;

    if (*state & kPXAnimState_Wrap) {
        if (flags & kPXAnim_Cyclic) {
            // The period is last frames (the last key repeats the first). A
            // period of 0 holds at 0; fmod keeps a long step to one pass.
            if (last <= 0.0f) {
                next = 0.0f;
            } else if (next > last) {
                // With a last key of 30, a position of 32 wraps to 2; an exact multiple such as 60
                // ends on 30, not 0.
                next = std::fmod(next, last);
                if (next == 0.0f)
                    next = last;
            } else if (next < 0.0f) {
                // fmod keeps the sign of its first argument, so -2 stays -2 and adding a period of
                // 30 gives 28.
                next = std::fmod(next, last);
                if (next < 0.0f)
                    next += last;
            }
        } else if (next > last) {
            next = 0.0f;
        } else if (next < 0.0f) {
            next = last;
        }
    } else if (next >= last) {
        *state = kPXAnimState_Finished;
        // Finished replaces the whole state, not one bit, since the test at the top compares for
        // equality. A single-key animation gets here on its first call.
        next = last;
    } else if (next < 0.0f) {
        next = 0.0f;
    }
    return next;
}

int32_t tPXAnim::GetRootCount() const
{
    return data && data->skeleton ? data->skeleton->rootCount : 0;
}

// Ignores case and returns a place in the roots array, not a bone number. The -1 of a failed
// search may go straight into GetRootTrack, which answers it with an empty track.
int32_t tPXAnim::FindRoot(const char* name) const
{
    if (!name)
        return -1;
    const int32_t n = GetRootCount();
    for (int32_t i = 0; i < n; ++i)
        if (strcasecmp(data->skeleton->bones[data->skeleton->roots[i]].name, name) == 0)
            return i;
    return -1;
}

tPXAnimTrack tPXAnim::GetRootTrack(int32_t i) const
{
    if (i < 0 || i >= GetRootCount())
        return {};
    return data->GetBoneTrack(data->skeleton->roots[i]);
}

bool tPXAnim::SampleRootCamera(const char* name, pvector* position, float* first, float* second, float x,
                               pvector* target) const
{
    if (!name)
        return false;
    const tPXAnimTrack track = GetRootTrack(FindRoot(name));
    if (!track)
        return false;
    const float last = float(GetFrameCount() ? GetFrameCount() - 1 : 0);
    if (x > last)
        x = last;
    track.SamplePositionAt(x, &position->x);
    if (!track.SamplePair(x, first, second)) {
        *first = kDefaultCameraAngle;
        *second = 0.0f;
    }
    if (target) {
        char targetName[64];
        std::snprintf(targetName, sizeof targetName, "%s.Target", name);
        if (const tPXAnimTrack t = GetRootTrack(FindRoot(targetName)))
            t.SamplePositionAt(x, &target->x);
    }
    return true;
}

bool tPXAnim::SampleRootRecord(tPXAnimRootRecord* out, float x) const
{
    if (!data || data->rootRecords.empty() || !data->frameCount)
        return false;
    uint32_t k0, k1;
    const float f = GetKeyPair(x, &k0, &k1);
    PXAnim_InterpolateRootRecord(data->rootRecords[k0], data->rootRecords[k1], f, out);
    return true;
}

// Mixes velocity and speed linearly and turns the axis from a towards b by the part f of the angle
// between them: at 0.5, axes 90 degrees apart give one 45 degrees from each. The axes must have
// unit length, or acos(d) is not that angle.
void PXAnim_InterpolateRootRecord(const tPXAnimRootRecord& a, const tPXAnimRootRecord& b, float f,
                                  tPXAnimRootRecord* out)
{
    // Built in a local and copied at the end, so out may be the same record as a or b.
    tPXAnimRootRecord r;
    for (int i = 0; i < 3; ++i)
        r.velocity[i] = a.velocity[i] + f * (b.velocity[i] - a.velocity[i]);
    r.velocity[3] = 0.0f;
    const pvector axisA(a.axis[0], a.axis[1], a.axis[2]), axisB(b.axis[0], b.axis[1], b.axis[2]);
    float d = axisA.x * axisB.x + axisA.y * axisB.y + axisA.z * axisB.z;
    // Rounding can push the dot product of unit axes just past 1, where acos returns NaN.
    d = d < -1.0f ? -1.0f : d > 1.0f ? 1.0f : d;
    pvector c(axisA.y * axisB.z - axisA.z * axisB.y, axisA.z * axisB.x - axisA.x * axisB.z,
              axisA.x * axisB.y - axisA.y * axisB.x);
    pvector axis = axisA;
    // The cross product's length is the sine of the angle; close to zero it gives no usable axis
    // to turn about.
    if (c.x * c.x + c.y * c.y + c.z * c.z > 1e-12f) {
        pquat q;
        PXQuat_FromAxisAngle(&q, &c, std::acos(d) * f);
        PXQuat_RotateVector(&q, &axisA, &axis);
    } else if (d < 0.0f && f >= 0.5f) {
        // Opposite axes have no axis to turn about: the nearer one holds.
        axis = axisB;
    }
    r.axis[0] = axis.x;
    r.axis[1] = axis.y;
    r.axis[2] = axis.z;
    r.angularSpeed = a.angularSpeed + f * (b.angularSpeed - a.angularSpeed);
    *out = r;
}
