#pragma once
// tTWAnimComponent: the golfer's animation. It plays the golfer's own clone
// of the state graph "//Animation/root" ("//Animation/rootref_%08x" with the
// golfer's name id), turns the sampled pose into bone matrices for the
// golfer model, finds the club and ball that the animations carry as extra
// bones, mirrors the pose for a left-handed golfer, fits it to the ball and
// the ground (TWGolferPosture.h), and offers the camera bones that the
// animations carry to the cut-scene camera. The golfer entity drives it once
// a frame; the events fired at it are logged in order (without the animation
// assets every event is instantaneous).

#include "CoreGame/Code/CGComponent.h"
#include "Game/Components/TWNamedValues.h"
#include "Game/Golfer/TWGolferPosture.h"

#include "PXStateGraph.h"
#include "pmatrix.h"
#include "pvector.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class pxcamera;
class tCGRenderItem;
class tPXDisplayFrame;
class tPXModel;
struct tPXAnimSkel;

class tTWAnimComponent : public tCGComponentFamily<tTWAnimComponent> {
public:
    static constexpr int32_t kBones = tTWPosture::kBones;
    static constexpr int32_t kSkeletonBones = tTWPosture::kSkeletonBones;
    static constexpr int32_t kAttachments = 20;
    static constexpr int32_t kMaxCameras = 10;
    // Palette slot i of a 24-bone golfer model holds animation bone kRemap[i].
    static const uint16_t kRemap[kSkeletonBones];
    // The mirror pairs: arms 6-10 with 11-15, legs 16-19 with 20-23.
    static int32_t MirrorOf(int32_t bone);
    // Attachment bone names: 1 club, 2 ball, 0 neither (case ignored).
    static int32_t AttachmentKind(const char* name);

    static tCGHash GetTypeName() { return tCGHash("tTWAnimComponent"); }
    explicit tTWAnimComponent(tCGEntity* owner);
    ~tTWAnimComponent() override;
    // Drops the state-graph clone, once.
    void Release() override;

    struct tEvent {
        std::string name;
        float blendMs;
    };
    // PlayStateByName(name, blendMs); logged whether or not the graph has it.
    void FireEvent(const char* name, float blendMs = 0.0f);
    void SetPaused(bool on);
    // Current state's duration x (1 - phase), ms; 0 without a graph.
    float GetTimeLeft();
    // Current state's time: duration x phase, ms.
    float GetElapsed();
    int32_t GetMarkerCount();
    // Cue time i of the current state, ms (its marker x duration).
    float GetMarker(int32_t i);
    const char* GetCurrentStateName();
    // Advances the graph alone (no matrices); for callers without a model.
    void Update(float dtMs);
    void SetVariable(const char* name, float value);
    float GetVariable(const char* name) const;
    tPXStateGraph* GetStateGraph() const { return m_graph; }
    const std::vector<tEvent>& GetEvents() const { return m_events; }
    void ClearEvents() { m_events.clear(); }
    // The current state's time moves back by ms (nothing for a zero duration).
    void Rewind(float ms);

    // The model item whose palette the pose fills (the golfer's body).
    void SetModelItem(tCGRenderItem* item) { m_modelItem = item; }
    tCGRenderItem* GetModelItem() const { return m_modelItem; }

    // reference false: advances the graph by the thread's frame time and
    // samples it; true: samples the newest state at its time without
    // advancing. Then BuildMatrices.
    void Evaluate(tPXDisplayFrame* pose, msmatrix* matrices, bool reference);
    // Attachments, club scale, base transform, matrices, mirror, club scale
    // applied, foot rest heights.
    void BuildMatrices(tPXDisplayFrame* pose, msmatrix* matrices);
    // Bone i's world matrix of the live pose; null past the pose.
    const msmatrix* GetBoneMatrix(int32_t i) const;
    void UpdateFree();
    void UpdateAtBall(const pvector& ball);
    void UpdateHandsOnly();
    void ApplyPosture();
    void ApplyAttachments();

    // Keeps the first kMaxCameras bones of the pose whose flags have bit 1.
    void CollectCameraBones(const tPXDisplayFrame* pose);
    int32_t GetCameraTrackCount() const { return m_cameraCount; }
    // Field of view, position and target of camera bone i; false (camera
    // untouched) for an index at or past the count.
    bool GetCameraTrack(pxcamera* camera, int32_t i) const;

    void SetStanceLocked(bool on) { m_stanceLocked = on ? 1 : 0; }
    bool IsStanceLocked() const { return m_stanceLocked != 0; }
    void SetFootWeight(float w) { m_posture.footWeight = w; }
    void SetLeanWeight(float w) { m_posture.leanWeight = w; }
    void SetStance(float s) { m_posture.stance = s; }
    void SetBallOffset(float cm) { m_posture.ballOffset = cm; }
    void SetLeftHanded(bool on) { m_leftHanded = on ? 1 : 0; }
    bool IsMirrored() const { return m_leftHanded != 0; }
    pvector& GetAnchor() { return m_posture.anchor; }
    pvector& GetRotation() { return m_rotation; }
    // The point the golfer looks at (the ball, or the pin).
    void SetLookAt(const pvector& at) { m_lookAt = at; }
    const pvector& GetLookAt() const { return m_lookAt; }

    const msmatrix* GetClubMatrix() const { return m_club; }
    const msmatrix* GetHandsMatrix() const { return m_hands; }
    const msmatrix* GetBallMatrix() const { return m_ball; }
    const pvector& GetClubScale() const { return m_clubScale; }
    tPXDisplayFrame* GetPose() const { return m_pose.get(); }
    tTWPosture& GetPosture() { return m_posture; }
    // The golfer model's base transform: the anchor turned by the rotation.
    msmatrix GetBaseMatrix() const;

    // Reflects a pose across the golfer's side plane in its own frame,
    // arm and leg chains swapped (left-handed golfers).
    static void MirrorPose(msmatrix* bones, int32_t count, const msmatrix& base);

private:
    void SaveHands();
    void WritePalette();
    void MapPalette(tPXModel* model, int32_t count);
    tPXStateGraph::tActiveState* CurrentState() const;

    std::unique_ptr<tPXDisplayFrame> m_pose;
    std::unique_ptr<tPXDisplayFrame> m_referencePose;
    tPXStateGraph* m_graph = nullptr;
    pvector m_rotation;
    int32_t m_cameraCount = 0;
    int32_t m_cameraBones[kMaxCameras] = {};
    const tPXDisplayFrame* m_cameraPose = nullptr;
    uint8_t m_stanceLocked = 0;
    uint8_t m_leftHanded = 0;
    msmatrix m_bones[kBones];
    int32_t m_boneCount = 0;
    msmatrix* m_club = nullptr;
    msmatrix* m_hands = nullptr;
    msmatrix* m_ball = nullptr;
    msmatrix m_references[kBones];
    // Hands 9 and 14: the matrix saved before the posture passes, the
    // correction and the inverse of the saved matrix.
    msmatrix m_handRecords[2][3];
    pvector m_clubScale{1.0f, 1.0f, 1.0f};
    tTWPosture m_posture;
    pvector m_lookAt;
    tCGRenderItem* m_modelItem = nullptr;
    // The pose bone of each palette slot of the model item (-1: the base).
    tPXModel* m_paletteModel = nullptr;
    const tPXAnimSkel* m_paletteSkeleton = nullptr;
    int32_t m_paletteBones[kBones] = {};
    tTWNamedValues m_variables;
    // The reference pose as last built, and what it was built from: the
    // active state, the variables' generation, the anchor, the facing and
    // the hand. The posture passes move m_references, so each frame starts
    // from this copy while nothing changed.
    msmatrix m_referenceCache[kBones];
    int32_t m_referenceCount = 0;
    const void* m_referenceState = nullptr;
    const void* m_referenceDefinition = nullptr;
    uint32_t m_referenceGeneration = 0;
    uint32_t m_variablesGeneration = 1;
    pvector m_referenceAnchor;
    float m_referenceFacing = 0.0f;
    uint8_t m_referenceMirrored = 0;
    std::vector<tEvent> m_events;
    std::string m_lastEvent;
};

// Loads what the golfer's body needs, each file into its group when the
// data folder has it: the animations and graphs into "//Animation", the
// demo golfer into "//Golfer", the clubs into "//clubs" and the first-person
// hands into "//Hands". False when any is missing.
bool TWAnimComponent_LoadAssets();
