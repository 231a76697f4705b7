/*
 * Samples the golfer's state graph into a pose and carries it through to the matrices that are
 * drawn. An update such as UpdateAtBall settles the anchor, has Evaluate advance the graph and
 * BuildMatrices fill m_bones, then runs the posture passes on those bones in place. SaveHands must
 * run before the passes and ApplyAttachments after them, so that club and ball follow the
 * corrected hands; WritePalette comes last and hands the result to the model item. When the graph
 * could not be cloned m_graph stays null: the updates return early, timing queries give 0 and
 * events are merely logged.
 */
#include "Game/Golfer/TWAnimComponent.h"

#include "Core/Surface.h"
#include "CoreGame/Code/CGEntity.h"
#include "CoreGame/Code/Components/CGComponentRender.h"
#include "Game/Golfer/TWGolferCourse.h"

#include "PXAsset.h"
#include "PXCamera.h"
#include "PXDisplayFrame.h"
#include "PXFile.h"
#include "PXGraphNodes.h"
#include "PXModel.h"
#include "PXSkeleton.h"
#include "PXStateGraph.h"
#include "PXThread.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <strings.h>

namespace {

constexpr float kAnimCupLift = 15.24f;
// The golfer's models and animations face -y in their own frame: a facing
// of 0 (+x) turns them a quarter turn.
constexpr float kAnimModelFacing = 1.5707964f;
// Least height of an animated camera above the ground below it; GetCameraTrack raises the camera
// to it but does not lower it.
constexpr float kAnimCameraClearance = 50.0f;

// The course ground under a point, for the posture passes.
bool AnimCourseGround(const pvector& point, float* height, bool* cup)
{
    // The snap moves the point it is given, so it works on a copy and the caller's point stays as
    // it was.
    pvector p = point;
    const int32_t surface = TWGolferCourse_SnapToGround(&p);
    if (surface < 0)
        return false;
    *height = p.z;
    const tSurface* s = Surface_Get(surface);
    *cup = s && s->IsCupFlag();
    return true;
}

// Without thread data a frame counts as 1/60 s, about 16.7 ms, so the graph still advances.
float AnimFrameMilliseconds()
{
    const tPXThreadData* data = PXThread_GetData();
    return data ? data->frameMilliseconds : 1000.0f / 60.0f;
}

}  // namespace

// Read by MapPalette for models without a named skeleton: slot 0 takes bone 19, slot 4 bone 1, and
// slots 20 to 23 their own number.
const uint16_t tTWAnimComponent::kRemap[kSkeletonBones] = {19, 18, 17, 16, 1,  0,  2,  3,  4,  5,  6,  7,
                                                          8,  9,  10, 11, 12, 13, 14, 15, 20, 21, 22, 23};

// Applying it twice gives the bone back: 9 goes to 14 and 14 to 9, 18 to 22 and 22 to 18. Bones 0
// to 5 and the attachments from 24 up are their own pair, which MirrorPose relies on to reflect
// them in place.
int32_t tTWAnimComponent::MirrorOf(int32_t bone)
{
    if (bone >= 6 && bone <= 10)
        return bone + 5;
    if (bone >= 11 && bone <= 15)
        return bone - 5;
    if (bone >= 16 && bone <= 19)
        return bone + 4;
    if (bone >= 20 && bone <= 23)
        return bone - 4;
    return bone;
}

// The whole name has to match, so "wood_l" needs its own entry beside "wood". A null name counts
// as neither.
int32_t tTWAnimComponent::AttachmentKind(const char* name)
{
    if (!name)
        return 0;
    for (const char* club : {"putter", "7iron", "iron", "wood", "wood_l", "driver"})
        if (strcasecmp(name, club) == 0)
            return 1;
    for (const char* ball : {"golfball_lorez", "ball", "golfball"})
        if (strcasecmp(name, ball) == 0)
            return 2;
    return 0;
}

// The matrices start as identities, so whatever reads them before the first evaluation finds valid
// transforms.
tTWAnimComponent::tTWAnimComponent(tCGEntity* owner)
    : tCGComponentFamily<tTWAnimComponent>(owner), m_pose(std::make_unique<tPXDisplayFrame>()),
      m_referencePose(std::make_unique<tPXDisplayFrame>())
{
    m_pose->Allocate(kBones);
    m_referencePose->Allocate(kBones);
    for (msmatrix& m : m_bones)
        m = *PXMatrix_GetIdentity();
    for (msmatrix& m : m_references)
        m = *PXMatrix_GetIdentity();
    for (auto& hand : m_handRecords)
        for (msmatrix& m : hand)
            m = *PXMatrix_GetIdentity();
    for (msmatrix& m : m_posture.refBones)
        m = *PXMatrix_GetIdentity();
    // The posture works through pointers into this component's own arrays: its passes change
    // m_bones and m_references directly, with no copy back.
    m_posture.bones = m_bones;
    m_posture.reference = m_references;
    m_posture.ground = &AnimCourseGround;
    tPXStateGraph* root = tPXStateGraph::Find("//Animation/root");
    // Without the root graph the component stays usable with a null m_graph, which the other
    // methods check for.
    if (!root)
        return;
    char name[64];
    // The name hash of the owner makes the clone's name differ from golfer to golfer, so each
    // plays its own states. The reference from Find is dropped once the clone is made.
    std::snprintf(name, sizeof name, "//Animation/rootref_%08x", unsigned(owner->GetName().GetValue()));
    m_graph = dynamic_cast<tPXStateGraph*>(PXAssetPool_CloneAsset(name, kPXStateGraph_Code, root, 0));
    root->DropRef();
    if (m_graph)
        m_graph->PlayStateByName("Idle", 0.0f);
}

tTWAnimComponent::~tTWAnimComponent()
{
    Release();
}

// Clearing the pointer makes a second call harmless, which matters because the destructor calls
// this again after an explicit release.
void tTWAnimComponent::Release()
{
    if (m_graph)
        m_graph->DropRef();
    m_graph = nullptr;
}

tPXStateGraph::tActiveState* tTWAnimComponent::CurrentState() const
{
    return m_graph ? m_graph->GetCurrentState() : nullptr;
}

// The log and m_lastEvent are written before the graph is asked, so callers see the event even
// without a graph. The log grows until ClearEvents.
void tTWAnimComponent::FireEvent(const char* name, float blendMs)
{
    m_events.push_back(tEvent{name, blendMs});
    m_lastEvent = name;
    if (m_graph)
        m_graph->PlayStateByName(name, blendMs);
}

void tTWAnimComponent::SetPaused(bool on)
{
    if (tPXStateGraph::tActiveState* s = CurrentState())
        s->SetPaused(on);
}

float tTWAnimComponent::GetTimeLeft()
{
    tPXStateGraph::tActiveState* s = CurrentState();
    return s ? s->GetRemainingTime() : 0.0f;
}

float tTWAnimComponent::GetElapsed()
{
    tPXStateGraph::tActiveState* s = CurrentState();
    return s ? s->GetElapsedTime() : 0.0f;
}

int32_t tTWAnimComponent::GetMarkerCount()
{
    tPXStateGraph::tActiveState* s = CurrentState();
    return s ? s->GetMarkerCount() : 0;
}

// Markers are fractions of the state's length: 0.4 in a state of 1500 ms gives 600 ms.
float tTWAnimComponent::GetMarker(int32_t i)
{
    tPXStateGraph::tActiveState* s = CurrentState();
    return s ? s->GetMarker(i) * s->GetDuration() : 0.0f;
}

// Falls back to the last event fired when no state is active. That pointer belongs to m_lastEvent,
// so it holds only until the next FireEvent.
const char* tTWAnimComponent::GetCurrentStateName()
{
    tPXStateGraph::tActiveState* s = CurrentState();
    if (s && s->state)
        return s->state->GetName();
    return m_lastEvent.c_str();
}

// Evaluate with reference false advances the same graph, so using both in one frame moves the
// animation on twice.
void tTWAnimComponent::Update(float dtMs)
{
    if (m_graph)
        m_graph->Update(m_pose.get(), dtMs);
}

// The value is kept even when the graph has no such control. The new generation makes UpdateAtBall
// sample its reference pose again, also when the value is unchanged.
void tTWAnimComponent::SetVariable(const char* name, float value)
{
    m_variables.Set(name, value);
    ++m_variablesGeneration;
    if (tPXControlValue* control = m_graph ? m_graph->FindControl(name) : nullptr)
        control->Set(value);
}

float tTWAnimComponent::GetVariable(const char* name) const
{
    return m_variables.Get(name);
}

// Phase runs as a fraction of the duration: 100 ms in a state of 2000 ms takes 0.05 off it. The
// duration check also prevents a division by zero.
void tTWAnimComponent::Rewind(float ms)
{
    tPXStateGraph::tActiveState* s = CurrentState();
    if (!s || s->GetDuration() <= 0.0f)
        return;
    s->phase -= ms / s->GetDuration();
}

// Takes just the z part of the rotation, so the golfer stays upright on slopes. The anchor must be
// final before this is called, since the bones are built on the result.
msmatrix tTWAnimComponent::GetBaseMatrix() const
{
    msmatrix base = *PXMatrix_GetIdentity();
    tTWLimbFrame f;
    f.Reset();
    f.Turn(pvector(0.0f, 0.0f, 1.0f), m_rotation.z + kAnimModelFacing);
    f.origin = m_posture.anchor;
    f.Write(&base);
    return base;
}

// ---- Matrices --------------------------------------------------------------------

void tTWAnimComponent::Evaluate(tPXDisplayFrame* pose, msmatrix* matrices, bool reference)
{
    if (!m_graph || !pose)
        return;
    // The live path moves the graph's clock, so it belongs once in a frame; the reference path can
    // be repeated at the same time.
    if (!reference) {
        m_graph->Update(pose, AnimFrameMilliseconds());
    } else if (tPXStateGraph::tActiveState* s = CurrentState()) {
        s->Evaluate(pose);
    }
    BuildMatrices(pose, matrices ? matrices : m_bones);
}

// The club, hands and ball pointers point into the array passed in, and the club scale and foot
// heights are overwritten too. UpdateAtBall therefore builds the reference pose first and the live
// pose second, which leaves them describing m_bones.
void tTWAnimComponent::BuildMatrices(tPXDisplayFrame* pose, msmatrix* matrices)
{
    m_club = m_hands = m_ball = nullptr;
    if (!pose || !matrices)
        return;
    const int32_t n = std::min<int32_t>(pose->boneCount, kBones);
    int32_t clubIndex = 0;
    // Fewer than 24 bones means a first-person hands pose, where the club is looked up by its
    // place beside the "hands" bone.
    if (n < kSkeletonBones) {
        for (int32_t i = 0; i < n; ++i) {
            if (strcasecmp(pose->GetBoneName(i), "hands") == 0) {
                m_hands = &matrices[i];
                // Flipping the lowest bit picks the other bone of the pair: hands at 0 gives club
                // 1, hands at 1 gives club 0. A neighbour past the end leaves no club.
                clubIndex = i ^ 1;
                m_club = clubIndex < n ? &matrices[clubIndex] : nullptr;
                break;
            }
        }
    } else {
        for (int32_t i = kSkeletonBones; i < n; ++i) {
            m_club = nullptr;
            clubIndex = -1;
            const int32_t kind = AttachmentKind(pose->GetBoneName(i));
            if (kind == 1) {
                m_club = &matrices[i];
                clubIndex = i;
            } else if (kind == 2) {
                m_ball = &matrices[i];
            }
            if (!m_club) {
                m_club = &matrices[kSkeletonBones];
                clubIndex = kSkeletonBones;
            }
        }
    }
    m_clubScale = pvector(1.0f, 1.0f, 1.0f);
    // The scale is taken out of the pose and replaced by 1, so the matrices are built and mirrored
    // unscaled. It is multiplied back in front of the club matrix below and so acts along the
    // club's own axes. The pose keeps the 1, so it has to be sampled again before another build
    // can find the scale.
    if (m_club && clubIndex >= 0 && clubIndex < n && pose->transforms) {
        float* s = pose->transforms[clubIndex].scale;
        m_clubScale = pvector(s[0], s[1], s[2]);
        s[0] = s[1] = s[2] = 1.0f;
    }
    pose->base = GetBaseMatrix();
    pose->BuildBoneMatrices(matrices);
    if (m_leftHanded)
        MirrorPose(matrices, n, pose->base);
    if (m_club) {
        msmatrix scale;
        PXMatrix_Scaling(&scale, m_clubScale.x, m_clubScale.y, m_clubScale.z);
        *m_club = TWLimb::Mul(scale, *m_club);
    }
    // A reference build goes to another array and must not change the live bone counts.
    if (matrices == m_bones) {
        m_boneCount = n;
        m_posture.boneCount = n;
        m_posture.firstSkeletonCount = pose->rootCount > 0 ? pose->GetRootBoneCount(0) : n;
    }
    // Rest heights of foot bones 18 and 22 over the anchor: a bone at z 112 with the anchor at 100
    // gives 12. They are read here, before the posture passes move the feet.
    if (n >= kSkeletonBones) {
        m_posture.footRest[0] = matrices[18].m[3][2] - m_posture.anchor.z;
        m_posture.footRest[1] = matrices[22].m[3][2] - m_posture.anchor.z;
    }
}

void tTWAnimComponent::MirrorPose(msmatrix* bones, int32_t count, const msmatrix& base)
{
    // In the golfer's own frame the side axis is x: each bone takes its
    // pair's matrix reflected across x = 0, the reflection applied on both
    // sides so every matrix stays a rotation.
    static msmatrix s_mirrorScratch[kBones];
    count = std::clamp<int32_t>(count, 0, kBones);
    const msmatrix inverseBase = TWLimb::Inverse(base);
    msmatrix reflect = *PXMatrix_GetIdentity();
    reflect.m[0][0] = -1.0f;
    // Copies the whole pose into the golfer's frame first. Pairs read each other, so writing bone
    // 9 in place would spoil the source for bone 14.
    for (int32_t i = 0; i < count; ++i)
        s_mirrorScratch[i] = TWLimb::Mul(bones[i], inverseBase);
    for (int32_t i = 0; i < count; ++i) {
        // A pair past the end of a short pose is not available, so the bone is then reflected from
        // itself.
        const int32_t pair = MirrorOf(i) < count ? MirrorOf(i) : i;
        bones[i] = TWLimb::Mul(TWLimb::Mul(TWLimb::Mul(reflect, s_mirrorScratch[pair]), reflect), base);
    }
}

const msmatrix* tTWAnimComponent::GetBoneMatrix(int32_t i) const
{
    return i >= 0 && i < m_boneCount ? &m_bones[i] : nullptr;
}

void tTWAnimComponent::WritePalette()
{
    if (!m_modelItem || !m_modelItem->GetNodeMatrices() || m_boneCount <= 0)
        return;
    // The items multiply their nodes by the render component's transform
    // when they draw: the pose is written relative to it.
    msmatrix inverse = *PXMatrix_GetIdentity();
    // Without a render component the inverse stays the identity and the nodes receive world
    // matrices.
    if (auto* render = GetEntity()->GetComponent<tCGComponentRender>()) {
        render->UpdateTransform();
        inverse = TWLimb::Inverse(render->GetTransform());
    }
    const int32_t count = std::min<int32_t>(m_modelItem->GetNodeCount(), kBones);
    // A pose of the first-person hands has none of the body's bones: the
    // body keeps its last pose.
    if (m_boneCount < kSkeletonBones && count >= kSkeletonBones)
        return;
    tPXModel* model = m_modelItem->GetModel();
    // Matching names compares strings for slot after slot, so the map is rebuilt just when the
    // model or the pose's skeleton changes.
    if (model != m_paletteModel || m_pose->skeleton != m_paletteSkeleton) {
        m_paletteModel = model;
        m_paletteSkeleton = m_pose->skeleton;
        MapPalette(model, count);
    }
    msmatrix* nodes = m_modelItem->GetNodeMatrices();
    const msmatrix base = GetBaseMatrix();
    for (int32_t i = 0; i < count; ++i) {
        const int32_t bone = m_paletteBones[i];
        nodes[i] = TWLimb::Mul(bone >= 0 && bone < m_boneCount ? m_bones[bone] : base, inverse);
    }
}

void tTWAnimComponent::MapPalette(tPXModel* model, int32_t count)
{
    // A slot takes the pose's bone of its skeleton bone's name; a 24-bone
    // model without names takes the golfer remap.
    const tPXModel::tLOD* lod = model ? model->GetLOD(0) : nullptr;
    const auto* skeleton = lod ? static_cast<const tPXSkeleton*>(lod->skeleton) : nullptr;
    // Clears the slots beyond count as well, so nothing of the previous model's map remains. A
    // slot whose name finds no bone keeps -1 and is drawn at the base transform.
    for (int32_t i = 0; i < kBones; ++i)
        m_paletteBones[i] = -1;
    for (int32_t i = 0; i < count; ++i) {
        if (skeleton && i < skeleton->GetBoneCount()) {
            const char* name = skeleton->GetBoneName(i);
            for (int32_t b = 0; name && b < std::min<int32_t>(m_pose->boneCount, kBones); ++b)
                if (strcasecmp(m_pose->GetBoneName(b), name) == 0) {
                    m_paletteBones[i] = b;
                    break;
                }
        } else if (count == kSkeletonBones && i < kSkeletonBones) {
            m_paletteBones[i] = kRemap[i];
        } else if (count < kSkeletonBones) {
            m_paletteBones[i] = i;
        }
    }
}

// ---- Updates ----------------------------------------------------------------------

void tTWAnimComponent::CollectCameraBones(const tPXDisplayFrame* pose)
{
    // Reset before the checks, so a null pose leaves no tracks from the frame before.
    m_cameraCount = 0;
    // The pose is kept by pointer and read again in GetCameraTrack, so it must outlive those
    // calls.
    m_cameraPose = pose;
    if (!pose || !pose->transforms)
        return;
    const int32_t n = std::min<int32_t>(pose->boneCount, kBones);
    for (int32_t i = 0; i < n && m_cameraCount < kMaxCameras; ++i)
        if (pose->transforms[i].flags & 0x2u)
            m_cameraBones[m_cameraCount++] = i;
}

bool tTWAnimComponent::GetCameraTrack(pxcamera* camera, int32_t i) const
{
    if (!camera || i < 0 || i >= m_cameraCount || !m_cameraPose || !m_cameraPose->transforms)
        return false;
    const int32_t bone = m_cameraBones[i];
    const tPXTransform& t = m_cameraPose->transforms[bone];
    // Three quarters of the animated angle, turned from degrees to radians: 60 becomes 45 degrees,
    // about 0.785.
    camera->SetFov(t.value2D[0] * 0.75f * 3.14159265f / 180.0f);
    const pvector up(0.0f, 0.0f, 1.0f);
    // The same turn and anchor as GetBaseMatrix, so the camera keeps its place relative to the
    // golfer wherever he stands.
    auto place = [&](const float* p) {
        return TWLimb::RotateAbout(pvector(p[0], p[1], p[2]), up, m_rotation.z + kAnimModelFacing) + m_posture.anchor;
    };
    camera->position = place(t.position);
    // The bone after the camera holds its target. A camera on the last bone has none and uses its
    // own position.
    const int32_t next = bone + 1 < m_cameraPose->boneCount ? bone + 1 : bone;
    camera->target = place(m_cameraPose->transforms[next].position);
    float ground;
    if (m_posture.GroundAt(camera->position, &ground, false))
        camera->position.z = std::max(camera->position.z, ground + kAnimCameraClearance);
    return true;
}

// Has to run on freshly built bones: ApplyAttachments measures from these records how far the
// passes moved each hand.
void tTWAnimComponent::SaveHands()
{
    if (m_boneCount < kSkeletonBones)
        return;
    m_handRecords[0][0] = m_bones[9];
    m_handRecords[1][0] = m_bones[14];
}

// Carries each attachment along with a hand: the inverse of the saved hand matrix brings it into
// the hand's frame, and the current hand matrix puts it back into the world. Running it twice on
// one pose would apply the movement twice.
void tTWAnimComponent::ApplyAttachments()
{
    if (m_boneCount < kSkeletonBones)
        return;
    const int hands[2] = {9, 14};
    for (int h = 0; h < 2; ++h) {
        m_handRecords[h][2] = TWLimb::Inverse(m_handRecords[h][0]);
        m_handRecords[h][1] = TWLimb::Mul(m_bones[hands[h]], m_handRecords[h][2]);
    }
    for (msmatrix* attachment : {m_club, m_ball}) {
        if (!attachment)
            continue;
        // The attachment still stands where the animation put it, so its distance is taken to the
        // saved hands and not to the moved ones. Squared distances are enough to compare, and a
        // tie goes to bone 9.
        const pvector at = TWLimb::Translation(*attachment);
        const pvector d9 = at - TWLimb::Translation(m_handRecords[0][0]);
        const pvector d14 = at - TWLimb::Translation(m_handRecords[1][0]);
        const int h = d9.Dot(d9) > d14.Dot(d14) ? 1 : 0;
        *attachment = TWLimb::Mul(TWLimb::Mul(*attachment, m_handRecords[h][2]), m_bones[hands[h]]);
    }
}

void tTWAnimComponent::ApplyPosture()
{
    SaveHands();
    // Set anew on each call, so weights given earlier through SetFootWeight or SetLeanWeight do
    // not last past here.
    m_posture.footWeight = 1.0f;
    m_posture.leanWeight = 0.0f;
    m_posture.facing = m_rotation.z;
    m_posture.leftHanded = m_leftHanded != 0;
    if (m_posture.footWeight > 0.0f) {
        TWPosture::FootPlant(&m_posture, true);
        TWPosture::FootPitch(&m_posture, 0);
        TWPosture::FootPitch(&m_posture, 1);
    }
    // Forgets the offset of the last address, so a locked stance in UpdateAtBall would start right
    // at the ball's ground point.
    m_posture.stanceOffset = pvector();
    ApplyAttachments();
}

void tTWAnimComponent::UpdateFree()
{
    if (!m_graph)
        return;
    // The anchor drops to the ground before Evaluate because the base matrix is built from it.
    // Where no ground is found it keeps its height.
    float ground;
    if (m_posture.GroundAt(m_posture.anchor, &ground, true))
        m_posture.anchor.z = ground;
    Evaluate(m_pose.get(), m_bones, false);
    CollectCameraBones(m_pose.get());
    ApplyPosture();
    WritePalette();
}

void tTWAnimComponent::UpdateAtBall(const pvector& ball)
{
    if (!m_graph)
        return;
    // p is the ball's place at ground height and serves for the stance; the lean and the third
    // reference bone below use the ball itself, which may lie higher.
    pvector p = ball;
    float ground;
    if (m_posture.GroundAt(ball, &ground, false))
        p.z = ground;
    float lean = 1.0f;
    tPXStateGraph::tActiveState* s = CurrentState();
    if (s)
        lean = TWPosture::LeanWeight(s->GetMarkerCount(), s->GetElapsedTime(), s->GetMarker(3) * s->GetDuration(), 1.0f);
    m_posture.facing = m_rotation.z;
    m_posture.leftHanded = m_leftHanded != 0;
    // Set before the reference is built, because BuildMatrices places that pose at the anchor.
    m_posture.anchor = p;
    // The reference pose: the current state sampled at its start, sampled
    // again only when the state, the variables or the placing change.
    if (s) {
        const bool same = m_referenceCount > 0 && m_referenceState == s && m_referenceDefinition == s->state &&
                          m_referenceGeneration == m_variablesGeneration && m_referenceAnchor.x == p.x &&
                          m_referenceAnchor.y == p.y && m_referenceAnchor.z == p.z &&
                          m_referenceFacing == m_rotation.z && m_referenceMirrored == m_leftHanded;
        if (!same) {
            // Sampling at the start borrows the live state, so its phase and time are put back or
            // the swing would restart.
            const float phase = s->phase, time = s->time;
            s->phase = 0.0f;
            s->time = 0.0f;
            s->Evaluate(m_referencePose.get());
            s->phase = phase;
            s->time = time;
            BuildMatrices(m_referencePose.get(), m_referenceCache);
            m_referenceCount = std::min<int32_t>(m_referencePose->boneCount, kBones);
            m_referenceState = s;
            m_referenceDefinition = s->state;
            m_referenceGeneration = m_variablesGeneration;
            m_referenceAnchor = p;
            m_referenceFacing = m_rotation.z;
            m_referenceMirrored = m_leftHanded;
        }
        std::copy(m_referenceCache, m_referenceCache + m_referenceCount, m_references);
    }
    m_posture.refRoot = TWLimb::Translation(m_references[0]);
    m_posture.refBones[0] = m_references[1];
    m_posture.refBones[1] = m_references[4];
    // The third reference bone takes the orientation of bone 4 but is moved to the ball.
    m_posture.refBones[2] = m_references[4];
    TWLimb::SetTranslation(&m_posture.refBones[2], ball);
    // A locked stance reuses the offset found earlier, so the feet keep their distance from the
    // ball while the animation plays. Otherwise the placement is worked out anew from the
    // reference. Either way the anchor must be settled before the live Evaluate.
    if (m_stanceLocked) {
        m_posture.MoveReference(m_posture.stanceOffset);
        m_posture.anchor = p + m_posture.stanceOffset;
    } else {
        TWPosture::StancePlacement(&m_posture, p);
    }
    Evaluate(m_pose.get(), m_bones, false);
    CollectCameraBones(m_pose.get());
    SaveHands();
    m_posture.footWeight = 1.0f;
    m_posture.leanWeight = lean;
    // The feet are planted on both sides of the lean: the second pass works on the bones as the
    // lean has left them, and the foot pitch follows on the final legs.
    TWPosture::FootPlant(&m_posture, true);
    TWPosture::AddressLean(&m_posture, ball);
    TWPosture::FootPlant(&m_posture, false);
    TWPosture::FootPitch(&m_posture, 0);
    TWPosture::FootPitch(&m_posture, 1);
    ApplyAttachments();
    m_pose->flags &= ~1u;
    m_referencePose->flags &= ~1u;
    WritePalette();
}

// Leaves out the posture passes and the palette: a hands pose lacks the body's bones, and its
// results are read through GetHandsMatrix and GetClubMatrix.
void tTWAnimComponent::UpdateHandsOnly()
{
    if (!m_graph)
        return;
    Evaluate(m_pose.get(), m_bones, false);
    CollectCameraBones(m_pose.get());
}

// ---- Assets ------------------------------------------------------------------------

bool TWAnimComponent_LoadAssets()
{
    struct tLoad {
        const char* group;
        const char* file;
    };
    static const tLoad kLoads[] = {
        {"//Animation", "Anims/Anims"},
        {"//Golfer", "Models/Golfer_models"},
        {"//clubs", "Clubs/clubs_01_models"},
        {"//Hands", "Hands/Hands_models"},
    };
    bool all = true;
    // Remembered because the loop works in one group after another; the caller's group is restored
    // at the end, also after a failed load.
    tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
    for (const tLoad& load : kLoads) {
        char file[96];
        std::snprintf(file, sizeof file, "%s.ast", load.file);
        PXAssetPool_CreateGroup(load.group, true);
        // The check needs the file name with its extension, while the loader is given the name
        // without it. A missing file does not stop the loop, so the others are still loaded.
        const bool loaded = PXFile_Exists(file) && PXAssetPool_LoadFile(load.file, nullptr, 0);
        all = all && loaded;
    }
    PXAssetPool_SetCurrentGroup(previous);
    return all;
}
