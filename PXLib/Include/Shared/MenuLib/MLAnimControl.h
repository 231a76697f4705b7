#pragma once
// Animation controllers of menu 3D model controls: they bind the hierarchies
// of an animation's skeleton to world nodes by name, cross-fade a queue of up
// to eight animations, write the blended pose into the bound nodes each
// frame and start and stop bound particle emitters from the animations'
// "EmitStart" and "EmitStop" event keys.
//
// Controllers are made through a factory so that the menu controls do not
// depend on the implementation; start-up registers the default one. Main
// thread only.

#include "PXBlendTree.h"
#include "PXDisplayFrame.h"
#include "pmatrix.h"

#include <cstdint>

class tPXAnim;
class tPXAnimGroup;
class tPXWorldNode_Base;
class tPXWorldNode_List;
class tPXModel;
struct tPXAnimEvent;

class tMLAnimControlBase {
public:
    virtual ~tMLAnimControlBase() = default;
    virtual void Reset() = 0;
    virtual bool IsBound() const = 0;
    virtual void Bind(const tPXAnim* anim, tPXWorldNode_List* nodes, bool single) = 0;
    // `list` (of `listSize` animations) is where a looping animation picks
    // its follow-on from.
    virtual void Play(const tPXAnim* anim, tPXWorldNode_List* nodes, bool single, float startFrame,
                      uint32_t blendType, int32_t blendMs, int32_t listSize, tPXAnimGroup* list) = 0;
    virtual void PlayIdle(bool flag) = 0;
    // dt in milliseconds.
    virtual void Update(tPXWorldNode_List* nodes, float dt) = 0;
    // Position 0-255 across the animation's frames.
    virtual void SetFrame(const tPXAnim* anim, int32_t position) = 0;
    virtual void SetRootPosition(float x, float y, float z, float w) = 0;
    virtual void SetRootRotation(const pquat& q) = 0;
    virtual void SetSpeed(float speed) = 0;
    virtual float GetSpeed() const = 0;
    virtual void SetVisible(bool visible) = 0;
    virtual void ClearQueue() = 0;
    virtual bool HasFinished() const = 0;
    virtual int32_t GetEventKey(int32_t track) const = 0;
    virtual bool IsQueued(const tPXAnim* anim) const = 0;
    virtual float GetProgress() const = 0;
};

using tMLAnimControlFactory = tMLAnimControlBase* (*)();
// Registers the function that makes controllers (null: none are made).
void MLAnimControl_SetFactory(tMLAnimControlFactory factory);
// Registers the factory of tMLAnimControl (start-up, before screens load).
void MLAnimControl_RegisterDefault();
// A new controller from the registered factory; null without one.
tMLAnimControlBase* MLAnimControl_Create();

// Strips a trailing "_lod" or "_bone" followed by one more character, or a
// trailing "_pelvis", from a bone name (at most 255 characters kept).
void PXAnim_StripBoneName(const char* name, char* out, int32_t outSize);

class tMLAnimControl : public tMLAnimControlBase {
public:
    static constexpr int32_t kRingSize = 8;

    tMLAnimControl();
    ~tMLAnimControl() override;
    tMLAnimControl(const tMLAnimControl&) = delete;
    tMLAnimControl& operator=(const tMLAnimControl&) = delete;

    void Reset() override;
    bool IsBound() const override { return m_bound; }
    void Bind(const tPXAnim* anim, tPXWorldNode_List* nodes, bool single) override;
    void Play(const tPXAnim* anim, tPXWorldNode_List* nodes, bool single, float startFrame, uint32_t blendType,
              int32_t blendMs, int32_t listSize, tPXAnimGroup* list) override;
    void PlayIdle(bool flag) override;
    void Update(tPXWorldNode_List* nodes, float dt) override;
    void SetFrame(const tPXAnim* anim, int32_t position) override;
    void SetRootPosition(float x, float y, float z, float w) override { m_rootPosition = pvector(x, y, z, w); }
    void SetRootRotation(const pquat& q) override { m_rootRotation = q; }
    void SetSpeed(float speed) override { m_speed = speed; }
    float GetSpeed() const override { return m_speed; }
    void SetVisible(bool visible) override;
    void ClearQueue() override;
    bool HasFinished() const override;
    int32_t GetEventKey(int32_t track) const override;
    bool IsQueued(const tPXAnim* anim) const override;
    float GetProgress() const override;

    int32_t FindEventTrack(const char* name) const;
    const tPXAnimEvent* GetEventKeyData(int32_t track) const;
    void ApplyPose(msmatrix* const* segmentMatrices);

    // Inspection (tests and the debug views).
    int32_t GetBoneCount() const { return m_boneCount; }
    int32_t GetSegmentCount() const { return m_segmentCount; }
    tPXWorldNode_Base* GetBoneNode(int32_t bone) const
    {
        return bone >= 0 && bone < m_boneCount ? m_boneNodes[bone] : nullptr;
    }
    const msmatrix& GetBoneMatrix(int32_t bone) const { return m_boneMatrices[bone]; }
    int32_t GetNextSlot() const { return m_nextSlot; }
    const tBlendAnim& GetSlot(int32_t i) const { return m_ring[i]; }
    const tBlendFIFO* GetQueue() const { return m_queue; }
    int32_t GetInstanceNumber() const { return m_instance; }

private:
    // Follow-on animations of a trigger's list.
    class tGroupSource : public tBlendAnimSource {
    public:
        const tPXAnim* GetAnim(int32_t i) override;
        tPXAnimGroup* group = nullptr;
    };
    const tBlendAnim* Newest() const;
    void PushSlot(const tPXAnim* anim, float rate, float startFrame, int32_t listSize, tPXAnimGroup* list,
                  float blendMs, uint32_t blendType);

    tPXDisplayFrame m_frame;
    const tPXAnimSkel* m_skeleton = nullptr;
    msmatrix* m_boneMatrices = nullptr;
    msmatrix** m_segmentMatrices = nullptr;
    tPXModel** m_boneModels = nullptr;
    uint8_t* m_pelvis = nullptr;
    tPXWorldNode_Base** m_boneNodes = nullptr;
    int32_t m_boneCount = 0;
    int32_t m_segmentCount = 0;
    pquat m_rootRotation{0, 0, 1, 0};
    pvector m_rootPosition{0, 0, 0, 0};
    bool m_bound = false;
    float m_speed = 1.0f;
    tBlendFIFO* m_queue = nullptr;
    tBlendAnim m_ring[kRingSize];
    tGroupSource m_sources[kRingSize];
    int32_t m_nextSlot = 0;
    bool m_single = false;
    int32_t m_instance = 0;
    const tPXAnim* m_fixedAnim = nullptr;
    float m_fixedFrame = 0.0f;
};
