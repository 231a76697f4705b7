#pragma once
// The blend tree: a small tree of animation players for menu screens.
// Leaves (tBlendAnim) play one animation each at their own speed, function
// nodes (tBlendFunc) spread a weight over up to 8 children, and the queue
// (tBlendFIFO) cross-fades each newly pushed child over the older ones and
// drops the older ones once it has faded in. Each frame the owner calls
// Update (dt), Collect (1.0, list) on the top node and tBlendList::Evaluate
// on the list. The tree owns none of its nodes; main thread only.
//
// Node state is saved as a plain little-endian record of fixed-width fields.
// Nodes, animations and follow-on sources appear in it as 32-bit handles
// that resolve only inside the running program; a record whose counts or
// handles do not fit is refused whole.

#include <cstdint>

#include "pmatrix.h"
#include "pvector.h"

class tPXAnim;
class tPXDisplayFrame;
class tBlendList;

// Largest child count of a function node, largest leaf count of a list.
constexpr int32_t kBlendFunc_MaxChildren = 8;
constexpr int32_t kBlendList_MaxAnims = 20;
// The time reported for something that never comes (the float nearest 1e11).
constexpr float kBlendAnim_Never = 99999997952.0f;

class tBlendNode {
public:
    enum : uint32_t { kFrozen = 0x1 };

    explicit tBlendNode(const char* name = nullptr);
    virtual ~tBlendNode();
    tBlendNode(const tBlendNode&) = delete;
    tBlendNode& operator=(const tBlendNode&) = delete;

    virtual bool IsAnim() const = 0;
    virtual void Collect(float weight, tBlendList* list) = 0;
    // dt in milliseconds.
    virtual void Update(float dt) = 0;
    // Radians.
    virtual void SetAngle(float angle) = 0;

    // Keeps at most 31 characters; "undefined" for none.
    void SetName(const char* name);
    const char* GetName() const { return name; }
    void SetFrozen(bool frozen);
    bool IsFrozen() const { return (flags & kFrozen) != 0; }
    // The node's handle in saved states (never 0, never reused).
    uint32_t GetHandle() const { return handle; }

    uint32_t flags = 0;
    float weight = 1.0f;
    char name[32] = {};

private:
    uint32_t handle = 0;
};

// What a function node tells its owner when a child is added.
using tBlendAddCallback = void (*)(void* context, class tBlendFunc* node, float blendTime, uint32_t entryFlags);

class tBlendFunc : public tBlendNode {
public:
    // Entry flags: how a fading-in child and its older neighbour advance, and
    // whether the fade is eased.
    enum : uint32_t {
        kBothAdvance = 0x1,
        kOlderAdvances = 0x2,
        kNewerAdvances = 0x4,
        kSmooth = 0x20,
        kDefaultEntry = kSmooth | kBothAdvance,
    };
    struct tEntry {
        float blendTime = 1.0f;  // milliseconds
        uint32_t flags = kDefaultEntry;
        float elapsed = 1.0f;  // milliseconds
        float fraction = 1.0f;
    };
    static_assert(sizeof(tEntry) == 16);

    explicit tBlendFunc(const char* name = nullptr) : tBlendNode(name) {}

    bool IsAnim() const override { return false; }
    void Collect(float weight, tBlendList* list) override;
    // With one child that child gets weight 1; the children are updated
    // (with dt 0 while this node is frozen).
    void Update(float dt) override;
    void SetAngle(float angle) override;

    virtual void UpdateChildren(float dt);
    // Calls the add callback, then appends the child. Refuses (false) a null
    // child or a ninth one.
    virtual bool AddChild(tBlendNode* child, float blendTime, uint32_t entryFlags);
    virtual uint32_t GetStateSize() const;
    // Writes the state record; the bytes written, 0 when `size` is short.
    virtual uint32_t SaveState(void* buffer, uint32_t size) const;
    // Restores a record SaveState wrote; false, with nothing changed, for a
    // record of another kind or size, a count above 8, a handle that names
    // no living node, or a child that would contain this node.
    virtual bool LoadState(const void* buffer, uint32_t size);

    // Removes the first position holding the child; false when absent.
    bool RemoveChild(tBlendNode* child);
    int32_t FindChild(const tBlendNode* child) const;
    void ClearChildren() { childCount = 0; }
    void SetCallback(tBlendAddCallback callback, void* context);

    int32_t GetChildCount() const { return childCount; }
    tBlendNode* GetChild(int32_t i) const { return i >= 0 && i < childCount ? children[i] : nullptr; }
    const tEntry& GetEntry(int32_t i) const { return entries[i]; }

protected:
    // Removes position i, moving the later children and entries down.
    void RemoveAt(int32_t i);
    void CallBack(float blendTime, uint32_t entryFlags);
    // The record kind and the mode this node saves.
    virtual uint32_t StateKind() const;
    virtual uint32_t StateMode() const { return 0; }
    virtual bool SetStateMode(uint32_t mode) { return mode == 0; }
    // Whether `node` is this node or has it below.
    bool Contains(const tBlendNode* node) const;

    int32_t childCount = 0;
    tBlendNode* children[kBlendFunc_MaxChildren] = {};
    tEntry entries[kBlendFunc_MaxChildren];
    tBlendAddCallback callback = nullptr;
    void* callbackContext = nullptr;
};

class tBlendFIFO : public tBlendFunc {
public:
    enum : uint32_t { kCrossFade = 0, kSequence = 1 };

    tBlendFIFO(const char* name, uint32_t mode);

    void Update(float dt) override;
    // Push: a ninth child removes the oldest first.
    bool AddChild(tBlendNode* child, float blendTime, uint32_t entryFlags) override;
    bool Push(tBlendNode* child, float blendTime, uint32_t entryFlags)
    {
        return AddChild(child, blendTime, entryFlags);
    }
    uint32_t GetMode() const { return mode; }

protected:
    uint32_t StateKind() const override;
    uint32_t StateMode() const override { return mode; }
    bool SetStateMode(uint32_t m) override;

private:
    // Advances the fade of position i by dt; true on its first step.
    bool AdvanceEntry(int32_t i, float dt);
    void SetFrozenPair(int32_t i);

    uint32_t mode = kCrossFade;
};

// Where a leaf finds the animations it may follow on with: animation i.
class tBlendAnimSource {
public:
    virtual const tPXAnim* GetAnim(int32_t i) = 0;

protected:
    ~tBlendAnimSource() = default;
};

class tBlendAnim : public tBlendNode {
public:
    // Play states of tPXAnim::Advance.
    enum : uint32_t { kHoldOnce = 0x1, kClamp = 0x2, kLoop = 0x4, kEnded = 256 };
    // Where the play position stands against a cue frame.
    enum : int32_t { kBeforeCue = 0, kOnCue = 1, kPastCue = 2, kNoCue = 3 };

    tBlendAnim();
    explicit tBlendAnim(const tPXAnim* anim);

    bool IsAnim() const override { return true; }
    void Collect(float weight, tBlendList* list) override;
    void Update(float dt) override;
    void SetAngle(float angle) override;
    virtual uint32_t GetStateSize() const;
    virtual uint32_t SaveState(void* buffer, uint32_t size) const;
    // False, with nothing changed, for a record of another kind or size or
    // handles that name no animation or source this program has played.
    virtual bool LoadState(const void* buffer, uint32_t size);

    // speed -1: the animation's own frame rate. `unused` is ignored.
    void SetAnimation(const tPXAnim* anim, float speed, int32_t unused, int32_t followCount,
                      tBlendAnimSource* followSource);
    void SetPosition(float x);
    void SetSpeed(float s) { speed = s; }

    const tPXAnim* GetAnimation() const { return anim; }
    float GetPosition() const { return position; }
    float GetPreviousPosition() const { return previousPosition; }
    float GetSpeed() const { return speed; }
    uint32_t GetPlayState() const { return playState; }
    int32_t GetFrameCount() const;
    // Milliseconds; kBlendAnim_Never while the speed is not above 0.
    float GetDuration() const;
    float GetRemainingTime() const;
    int32_t GetCue1State() const;
    int32_t GetCue2State() const;
    float GetTimeToCue1() const;
    float GetTimeToCue2() const;
    bool IsEnded() const { return (playState & kEnded) != 0; }
    float GetAngle() const { return angle; }
    const pvector& GetRootOffset() const { return rootOffset; }
    // The animation's "c_loc" root, -1 without one.
    int32_t GetRootBone() const;
    // Places the animation's root at `target` when played at `angle`; the
    // resulting heading (0 without a "c_loc" root).
    float AlignRoot(const pvector& target, float angle, int32_t mirror);

private:
    int32_t CueState(float cue) const;

    const tPXAnim* anim = nullptr;
    float position = 0.0f;
    float previousPosition = 0.0f;
    float speed = 0.0f;
    uint32_t playState = kLoop;
    float angle = 0.0f;
    pvector rootOffset{0, 0, 0, 0};
    int32_t followCount = 0;
    tBlendAnimSource* followSource = nullptr;
};

class tBlendList {
public:
    // Ignored beyond 20 leaves.
    void Add(tBlendAnim* anim);
    void Clear() { count = 0; }
    int32_t GetCount() const { return count; }
    tBlendAnim* Get(int32_t i) const { return i >= 0 && i < count && i < kBlendList_MaxAnims ? anims[i] : nullptr; }

    // Samples and blends the leaves into `frame` as a running weighted
    // average, with their root motion into `motion` (when given); with
    // `turn` the base is a quarter turn back about the up axis. The heading
    // as a rotation about the up axis.
    static pquat Evaluate(const tBlendList& list, tPXDisplayFrame* frame, pvector* motion, bool turn);

    int32_t count = 0;
    tBlendAnim* anims[kBlendList_MaxAnims] = {};
};

// Plain state records (little-endian in the buffer, field by field).
struct tBlendNodeRecord {
    uint32_t kind;
    uint32_t flags;
    float weight;
    char name[32];
};
static_assert(sizeof(tBlendNodeRecord) == 44);

struct tBlendFuncRecord {
    tBlendNodeRecord node;
    uint32_t mode;
    uint32_t childCount;
    uint32_t children[kBlendFunc_MaxChildren];  // node handles
    tBlendFunc::tEntry entries[kBlendFunc_MaxChildren];
};
static_assert(sizeof(tBlendFuncRecord) == 44 + 8 + 32 + 128);

struct tBlendAnimRecord {
    tBlendNodeRecord node;
    uint32_t anim;  // handle, 0 for none
    float position;
    float previousPosition;
    float speed;
    uint32_t playState;
    float angle;
    float rootOffset[4];
    int32_t followCount;
    uint32_t followSource;  // handle, 0 for none
};
static_assert(sizeof(tBlendAnimRecord) == 44 + 48);
