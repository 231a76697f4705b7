// The blend tree: queue cross-fades, leaf play, collection and evaluation.

#include "PXBlendTree.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "PXAnimList.h"
#include "PXAnimMotion.h"
#include "PXAsset.h"
#include "PXDisplayFrame.h"
#include "PXRandom.h"

namespace {

constexpr float kTwoPi = 6.2831855f;
constexpr float kPi = 3.1415927f;
constexpr float kQuarterTurnBack = -1.5707964f;
// Radians to the engine's 1/4096-turn units.
constexpr float kUnitsPerRadian = 651.8986f;

// Tags that open each state record. LoadState compares the tag with its own and refuses a record
// made by another kind of node.
constexpr uint32_t kFuncKind = PXAsset_Code("BFNC");
constexpr uint32_t kQueueKind = PXAsset_Code("BFIF");
constexpr uint32_t kAnimKind = PXAsset_Code("BANM");

// Handles of the objects a state record refers to. Nodes hold theirs for
// their lifetime; animations and follow-on sources get one when a record
// first names them and keep it (they outlive the leaves that play them).
enum class tRefKind : uint8_t { kNode, kAnim, kSource };

// Gives objects numbers, so that a state record can name them without holding pointers. Numbers
// count upwards and a removed one is not handed out again short of the counter wrapping, so a
// record naming a dead node fails to resolve instead of finding a newer one. One lock guards the
// counter and all the maps.
class tRefTable {
public:
    uint32_t AddNode(const tBlendNode* node)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        // Counting before use makes 1 the first handle and leaves 0 to mean none.
        const uint32_t h = ++m_next;
        m_objects[h] = {node, tRefKind::kNode};
        return h;
    }
    void RemoveNode(uint32_t h)
    {
        std::lock_guard<std::mutex> hold(m_lock);
        m_objects.erase(h);
    }
    // Finds an animation or source by its address, or registers it on first sight, so repeated
    // saves give the same handle. Nodes do not come through here; they get theirs from AddNode.
    uint32_t Of(const void* object, tRefKind kind)
    {
        if (!object)
            return 0;
        std::lock_guard<std::mutex> hold(m_lock);
        auto& known = kind == tRefKind::kAnim ? m_anims : m_sources;
        const auto it = known.find(object);
        if (it != known.end())
            return it->second;
        const uint32_t h = ++m_next;
        known[object] = h;
        m_objects[h] = {object, kind};
        return h;
    }
    // The object of handle h when it is of that kind; false otherwise (0 is
    // none and resolves to null).
    bool Resolve(uint32_t h, tRefKind kind, const void** out)
    {
        *out = nullptr;
        if (h == 0)
            return true;
        std::lock_guard<std::mutex> hold(m_lock);
        const auto it = m_objects.find(h);
        // The kind has to match as well, because callers cast the untyped pointer straight to the
        // type they asked for.
        if (it == m_objects.end() || it->second.kind != kind)
            return false;
        *out = it->second.object;
        return true;
    }

private:
    struct tRef {
        const void* object;
        tRefKind kind;
    };
    std::mutex m_lock;
    uint32_t m_next = 0;
    std::unordered_map<uint32_t, tRef> m_objects;
    std::unordered_map<const void*, uint32_t> m_anims, m_sources;
};

tRefTable& Refs()
{
    // Built on first use, which lets nodes with static lifetime register whatever the order of
    // initialisation. It is complete before the first node's constructor ends, so it is also
    // destroyed after such nodes.
    static tRefTable table;
    return table;
}

// Little-endian fields of a state record.
class tRecordWriter {
public:
    // Keeps no length of its own; SaveState compares the buffer size with the record size before
    // making one.
    explicit tRecordWriter(void* buffer) : m_at(static_cast<uint8_t*>(buffer)) {}
    void U32(uint32_t v)
    {
        // Lowest byte first whatever the host's order: 0x11223344 is stored as 44 33 22 11.
        for (int i = 0; i < 4; ++i)
            *m_at++ = uint8_t(v >> (8 * i));
    }
    void I32(int32_t v) { U32(uint32_t(v)); }
    void F32(float f)
    {
        uint32_t u;
        // Copies the bit pattern, so the value comes back exactly.
        std::memcpy(&u, &f, 4);
        U32(u);
    }
    void Text(const char* s, size_t n)
    {
        std::memcpy(m_at, s, n);
        m_at += n;
    }

private:
    uint8_t* m_at;
};

// Counterpart of the writer. Fields carry no tags, so they must be read in the very order they
// were written.
class tRecordReader {
public:
    explicit tRecordReader(const void* buffer) : m_at(static_cast<const uint8_t*>(buffer)) {}
    uint32_t U32()
    {
        uint32_t v = 0;
        // Each byte is widened to unsigned before the shift, so a high top byte does not run into
        // a sign bit.
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(*m_at++) << (8 * i);
        return v;
    }
    int32_t I32() { return int32_t(U32()); }
    float F32()
    {
        const uint32_t u = U32();
        float f;
        std::memcpy(&f, &u, 4);
        return f;
    }
    void Text(char* out, size_t n)
    {
        std::memcpy(out, m_at, n);
        m_at += n;
    }

private:
    const uint8_t* m_at;
};

void WriteNode(tRecordWriter& w, const tBlendNodeRecord& r)
{
    w.U32(r.kind);
    w.U32(r.flags);
    w.F32(r.weight);
    w.Text(r.name, sizeof r.name);
}

// The node part of a record of that kind; false for another kind.
bool ReadNode(tRecordReader& in, uint32_t kind, tBlendNodeRecord* r)
{
    r->kind = in.U32();
    r->flags = in.U32();
    r->weight = in.F32();
    in.Text(r->name, sizeof r->name);
    // The stored name may fill the whole field, so an end is forced before anything treats it as a
    // string.
    r->name[sizeof r->name - 1] = 0;
    return r->kind == kind;
}

tBlendNodeRecord NodeRecord(const tBlendNode& n, uint32_t kind)
{
    tBlendNodeRecord r{};
    r.kind = kind;
    r.flags = n.flags;
    r.weight = n.weight;
    std::memcpy(r.name, n.name, sizeof r.name);
    return r;
}

// Restores flags, weight and name but not the handle: a node keeps its own identity whatever
// record it loads.
void ApplyNode(tBlendNode* n, const tBlendNodeRecord& r)
{
    n->flags = r.flags;
    n->weight = r.weight;
    std::memcpy(n->name, r.name, sizeof n->name);
}

// Brings an angle into the range -pi to pi: 4.0 becomes 4.0 - 6.283 = -2.283.
float WrapAngle(float a)
{
    // Many turns at once (exactly): a huge angle never loops for long.
    if (std::fabs(a) > 2.0f * kTwoPi)
        a = std::remainder(a, kTwoPi);
    while (a > kPi)
        a -= kTwoPi;
    while (a < -kPi)
        a += kTwoPi;
    return a;
}

}  // namespace

// ---------------------------------------------------------------- tBlendNode

tBlendNode::tBlendNode(const char* text) : handle(Refs().AddNode(this))
{
    SetName(text);
}

tBlendNode::~tBlendNode()
{
    // From here on, records that name this node no longer resolve.
    Refs().RemoveNode(handle);
}

void tBlendNode::SetName(const char* text)
{
    // Text too long for the field is cut and still ends in a zero.
    std::snprintf(name, sizeof name, "%s", text ? text : "undefined");
}

void tBlendNode::SetFrozen(bool frozen)
{
    flags = frozen ? flags | kFrozen : flags & ~kFrozen;
}

// ---------------------------------------------------------------- tBlendFunc

void tBlendFunc::Collect(float w, tBlendList* list)
{
    // Splits w among the children in proportion to their weights: w = 0.5 over weights 1 and 3
    // passes on 0.125 and 0.375. The sum needs its own pass, since each child's Collect overwrites
    // the weight it was computed from. A sum of 0 passes on 0 instead of dividing by it.
    weight = w;
    float sum = 0.0f;
    for (int32_t i = 0; i < childCount; ++i)
        sum += children[i]->weight;
    for (int32_t i = 0; i < childCount; ++i)
        children[i]->Collect(sum > 0.0f ? w * children[i]->weight / sum : 0.0f, list);
}

void tBlendFunc::Update(float dt)
{
    // A frozen node still updates its children, with a step of zero.
    if (IsFrozen())
        dt = 0.0f;
    if (childCount == 1)
        children[0]->weight = 1.0f;
    UpdateChildren(dt);
}

void tBlendFunc::SetAngle(float angle)
{
    for (int32_t i = 0; i < childCount; ++i)
        children[i]->SetAngle(angle);
}

void tBlendFunc::UpdateChildren(float dt)
{
    for (int32_t i = 0; i < childCount; ++i)
        children[i]->Update(dt);
}

void tBlendFunc::CallBack(float blendTime, uint32_t entryFlags)
{
    if (callback)
        callback(callbackContext, this, blendTime, entryFlags);
}

bool tBlendFunc::AddChild(tBlendNode* child, float blendTime, uint32_t entryFlags)
{
    if (!child || childCount >= kBlendFunc_MaxChildren)
        return false;
    // Called before the child is stored, so the callback still sees the old child list.
    CallBack(blendTime, entryFlags);
    children[childCount++] = child;
    return true;
}

// Closes the gap in both arrays together, since entry i describes child i. The child itself is not
// deleted; i must be a valid index.
void tBlendFunc::RemoveAt(int32_t i)
{
    for (int32_t j = i; j + 1 < childCount; ++j) {
        children[j] = children[j + 1];
        entries[j] = entries[j + 1];
    }
    --childCount;
    children[childCount] = nullptr;
    entries[childCount] = tEntry();
}

bool tBlendFunc::RemoveChild(tBlendNode* child)
{
    const int32_t i = FindChild(child);
    if (i < 0)
        return false;
    RemoveAt(i);
    return true;
}

int32_t tBlendFunc::FindChild(const tBlendNode* child) const
{
    for (int32_t i = 0; i < childCount; ++i)
        if (children[i] == child)
            return i;
    return -1;
}

void tBlendFunc::SetCallback(tBlendAddCallback cb, void* context)
{
    callback = cb;
    callbackContext = context;
}

// Searches the whole tree below this node, and the node itself. LoadState relies on it to keep a
// node from becoming its own descendant.
bool tBlendFunc::Contains(const tBlendNode* node) const
{
    if (node == this)
        return true;
    for (int32_t i = 0; i < childCount; ++i) {
        if (children[i] == node)
            return true;
        const auto* func = dynamic_cast<const tBlendFunc*>(children[i]);
        if (func && func->Contains(node))
            return true;
    }
    return false;
}

uint32_t tBlendFunc::StateKind() const
{
    return kFuncKind;
}

uint32_t tBlendFunc::GetStateSize() const
{
    return sizeof(tBlendFuncRecord);
}

uint32_t tBlendFunc::SaveState(void* buffer, uint32_t size) const
{
    // A return of 0 means that nothing was written. A larger buffer is accepted here, while
    // LoadState wants exactly the record's size.
    if (!buffer || size < sizeof(tBlendFuncRecord))
        return 0;
    tRecordWriter w(buffer);
    // The kind and mode come from functions that the queue supplies for itself, so it can share
    // this code and still write its own tag.
    WriteNode(w, NodeRecord(*this, StateKind()));
    w.U32(StateMode());
    w.U32(uint32_t(childCount));
    // Empty slots are written as handle 0, which keeps the record at a fixed size. Children are
    // only named here; their own state needs a record of its own.
    for (int32_t i = 0; i < kBlendFunc_MaxChildren; ++i)
        w.U32(i < childCount ? children[i]->GetHandle() : 0);
    for (const tEntry& e : entries) {
        w.F32(e.blendTime);
        w.U32(e.flags);
        w.F32(e.elapsed);
        w.F32(e.fraction);
    }
    return sizeof(tBlendFuncRecord);
}

bool tBlendFunc::LoadState(const void* buffer, uint32_t size)
{
    if (!buffer || size != sizeof(tBlendFuncRecord))
        return false;
    tRecordReader in(buffer);
    tBlendFuncRecord r{};
    if (!ReadNode(in, StateKind(), &r.node))
        return false;
    r.mode = in.U32();
    r.childCount = in.U32();
    for (uint32_t& c : r.children)
        c = in.U32();
    for (tEntry& e : r.entries) {
        e.blendTime = in.F32();
        e.flags = in.U32();
        e.elapsed = in.F32();
        e.fraction = in.F32();
    }
    // Tested before the count is used to index the fixed arrays below.
    if (r.childCount > uint32_t(kBlendFunc_MaxChildren))
        return false;
    // Children are gathered here first and stored only after every check has passed, so a refused
    // record leaves the node's children as they were.
    tBlendNode* kids[kBlendFunc_MaxChildren] = {};
    for (uint32_t i = 0; i < r.childCount; ++i) {
        const void* object;
        if (!Refs().Resolve(r.children[i], tRefKind::kNode, &object) || !object)
            return false;
        // The object is a living node (it removes its handle as it dies).
        kids[i] = const_cast<tBlendNode*>(static_cast<const tBlendNode*>(object));
        // A child that is this node or holds it would recurse for ever.
        const auto* func = dynamic_cast<const tBlendFunc*>(kids[i]);
        if (kids[i] == this || (func && func->Contains(this)))
            return false;
    }
    // The last step that can refuse, and the queue's version changes nothing when it does. From
    // here on the load succeeds.
    if (!SetStateMode(r.mode))
        return false;
    ApplyNode(this, r.node);
    childCount = int32_t(r.childCount);
    for (int32_t i = 0; i < kBlendFunc_MaxChildren; ++i) {
        children[i] = kids[i];
        entries[i] = r.entries[i];
    }
    return true;
}

// ---------------------------------------------------------------- tBlendFIFO

tBlendFIFO::tBlendFIFO(const char* text, uint32_t m) : tBlendFunc(text), mode(m) {}

uint32_t tBlendFIFO::StateKind() const
{
    return kQueueKind;
}

bool tBlendFIFO::SetStateMode(uint32_t m)
{
    if (m != kCrossFade && m != kSequence)
        return false;
    mode = m;
    return true;
}

bool tBlendFIFO::AddChild(tBlendNode* child, float blendTime, uint32_t entryFlags)
{
    if (!child)
        return false;
    // A full queue gives up its oldest child instead of refusing the new one. This has to happen
    // before the entry is picked, because the removal moves every index down.
    if (childCount == kBlendFunc_MaxChildren)
        RemoveAt(0);
    tEntry& e = entries[childCount];
    e.blendTime = blendTime;
    e.flags = entryFlags;
    e.elapsed = 0.0f;
    e.fraction = 0.0f;
    // The newcomer has no share until Update has given it a fraction.
    child->weight = 0.0f;
    // In a sequence it waits frozen until Update either starts its fade or finds it alone.
    if (mode == kSequence && childCount > 0)
        child->SetFrozen(true);
    CallBack(blendTime, entryFlags);
    children[childCount++] = child;
    return true;
}

// Advances the fade of child i and returns whether it was still at its start. With a blend time of
// 200 and steps of 20, elapsed goes 10, 30, 50 and the fraction 0.05, 0.15, 0.25. A step of 0
// leaves elapsed at 0, so the next one still counts as the first. The fraction may pass 1; Update
// cuts it back.
bool tBlendFIFO::AdvanceEntry(int32_t i, float dt)
{
    tEntry& e = entries[i];
    const bool first = e.elapsed == 0.0f;
    // The first step of a fade counts half.
    e.elapsed += first ? dt * 0.5f : dt;
    // A blend time of 0 or less completes at once (a negative one would give
    // negative weights).
    e.fraction = e.blendTime > 0.0f ? e.elapsed / e.blendTime : 1.0f;
    return first;
}

// Applies the flags of the newer child's entry to both children of the pair, so i must be at least
// 1. The flags are tested in order, kBothAdvance first; with none of them set, both children hold
// still.
void tBlendFIFO::SetFrozenPair(int32_t i)
{
    tBlendNode* older = children[i - 1];
    tBlendNode* newer = children[i];
    const uint32_t f = entries[i].flags;
    if (f & kBothAdvance) {
        older->SetFrozen(false);
        newer->SetFrozen(false);
    } else if (f & kOlderAdvances) {
        older->SetFrozen(false);
        newer->SetFrozen(true);
    } else if (f & kNewerAdvances) {
        older->SetFrozen(true);
        newer->SetFrozen(false);
    } else {
        older->SetFrozen(true);
        newer->SetFrozen(true);
    }
}

namespace {

// A child that is not a leaf has no end: its successor starts at once.
float RemainingOf(const tBlendNode* n)
{
    const auto* a = dynamic_cast<const tBlendAnim*>(n);
    return a ? a->GetRemainingTime() : 0.0f;
}

// Treats anything but a leaf as ended, in step with the zero that RemainingOf gives for it.
bool EndedOf(const tBlendNode* n)
{
    const auto* a = dynamic_cast<const tBlendAnim*>(n);
    return !a || a->IsEnded();
}

}  // namespace

// Works in a fixed order: advance the fades, drop the children that a finished fade has covered,
// share out the weights and frozen flags, and only then update the children, so that they run
// under this frame's settings.
void tBlendFIFO::Update(float dt)
{
    if (IsFrozen())
        dt = 0.0f;
    // A child that starts late (the second of a sequence) and its step.
    const tBlendNode* late = nullptr;
    float lateDt = dt;

    if (mode == kCrossFade) {
        // Child 0 has nothing older to fade from, so its entry does not advance.
        for (int32_t i = childCount - 1; i >= 1; --i)
            AdvanceEntry(i, dt);
    } else if (childCount >= 2) {
        // How long after this step the second child's fade is due, which is its blend time before
        // the first child ends. With 500 left, a step of 20 and a blend time of 200, that is 280,
        // and the first child keeps playing alone.
        const float left = RemainingOf(children[0]) - dt - entries[1].blendTime;
        if (left > 0.0f) {
            entries[0].fraction = 1.0f;
        } else if (AdvanceEntry(1, dt)) {
            late = children[1];
            lateDt = dt + left;
        }
    } else if (childCount == 1) {
        entries[0].fraction = 1.0f;
    }

    // A child that has faded in completely drops every older one (in a
    // sequence only once the one before it has ended).
    for (int32_t i = 1; i < childCount; ++i) {
        if (entries[i].fraction < 1.0f)
            continue;
        // Cut back to exactly 1, because a fraction that ran over would give a weight above 1.
        entries[i].fraction = 1.0f;
        if (mode == kSequence && !EndedOf(children[i - 1]))
            continue;
        for (int32_t k = 0; k < i; ++k)
            RemoveAt(0);
        // The finished child now sits at index 0, so the scan starts again at 1 and looks at the
        // newer ones in their new places.
        i = 0;
    }

    // A lone child plays in full: any fade settings are cleared, and a child that was waiting
    // frozen in a sequence is released.
    if (childCount == 1) {
        entries[0].fraction = 1.0f;
        entries[0].flags = 0;
        children[0]->weight = 1.0f;
        children[0]->SetFrozen(false);
    } else if (childCount > 1) {
        if (mode == kSequence)
            children[0]->SetFrozen(false);
        float remaining = 1.0f;
        // Goes from newest to oldest, each taking its fraction of what the newer ones left.
        // Fractions of 1, 0.5 and 0.25, oldest first and without smoothing, give 0.25 to the
        // newest, 0.5 * 0.75 = 0.375 to the middle one and the last 0.375 to the oldest. A
        // sequence weighs only its first two children; later ones keep the zero from AddChild.
        for (int32_t i = mode == kSequence ? 1 : childCount - 1; i >= 0; --i) {
            float w = entries[i].fraction * remaining;
            if (entries[i].flags & kSmooth)
                w = PXAnim_SmoothStep(w);
            children[i]->weight = w;
            // A sequence leaves the pair alone while the second child has no weight, so it stays
            // frozen. In a cross-fade a middle child belongs to two pairs, and the later pass, in
            // which it is the newer one, decides.
            if (i > 0 && (mode == kCrossFade || w != 0.0f))
                SetFrozenPair(i);
            remaining -= w;
            // Written as a negated test so that a NaN also ends up as 0.
            if (!(remaining > 0.0f))
                remaining = 0.0f;
        }
    }

    for (int32_t i = 0; i < childCount; ++i)
        children[i]->Update(children[i] == late ? lateDt : dt);
}

// ---------------------------------------------------------------- tBlendAnim

tBlendAnim::tBlendAnim() : tBlendNode(nullptr) {}

tBlendAnim::tBlendAnim(const tPXAnim* a) : tBlendNode(nullptr)
{
    SetAnimation(a, -1.0f, 0, 1, nullptr);
}

// A speed of exactly -1 asks for the animation's own frame rate, or 0 when it has no data. Play
// restarts at frame 0, the weight returns to 1 and the name is replaced by the animation's id.
void tBlendAnim::SetAnimation(const tPXAnim* a, float s, int32_t, int32_t count, tBlendAnimSource* source)
{
    anim = a;
    speed = s == -1.0f ? (a && a->data ? a->data->frameRate : 0.0f) : s;
    position = previousPosition = 0.0f;
    weight = 1.0f;
    playState = a && (a->flags & kPXAnim_Cyclic) ? kLoop : kClamp;
    followCount = count;
    followSource = source;
    char text[32];
    std::snprintf(text, sizeof text, "Anim %d", a ? int32_t(a->id) : -1);
    SetName(text);
}

void tBlendAnim::SetPosition(float x)
{
    // The old position is kept as the previous one, so RootDelta counts the jump as motion.
    previousPosition = position;
    position = x;
}

void tBlendAnim::SetAngle(float a)
{
    angle = WrapAngle(a);
}

void tBlendAnim::Collect(float w, tBlendList* list)
{
    // The weight is set even when there is no list to join.
    weight = w;
    if (list)
        list->Add(this);
}

void tBlendAnim::Update(float dt)
{
    if (!anim || IsFrozen())
        return;
    previousPosition = position;
    // The speed is in frames per second, so this holds during the last second of play: with 61
    // frames at 30 it holds from position 30 on.
    if (playState == kLoop && followCount > 1 && followSource &&
        position + speed >= float(GetFrameCount() - 1)) {
        // The weight the queue gave this leaf holds for the rest of the frame.
        const float w = weight;
        // SetAnimation puts both positions back to 0, so the motion of this step is measured
        // within the new animation only. It also sets the weight to 1, which is why that was
        // saved.
        SetAnimation(followSource->GetAnim(int32_t(PXRandom_Int(uint32_t(followCount)))), speed, 0, followCount,
                     followSource);
        weight = w;
        if (!anim)
            return;
    }
    // The speed is per second and dt in milliseconds: 30 frames per second over 16 ms is 0.48 of a
    // frame.
    position = anim->Advance(position, speed * dt / 1000.0f, &playState);
    // A step that would cross a cue stops exactly on it: from 9.8 to 10.3 with a cue at 10, the
    // position becomes 10. On the next step the previous position is 10, no longer below the cue,
    // so play moves on. Stopping at a cue is not the end, hence the cleared kEnded.
    for (const float cue : {anim->cue1, anim->cue2}) {
        if (cue >= 0.0f && previousPosition < cue && cue <= position) {
            playState &= ~kEnded;
            position = cue;
        }
    }
}

int32_t tBlendAnim::GetFrameCount() const
{
    return anim ? int32_t(anim->GetFrameCount()) : 0;
}

float tBlendAnim::GetDuration() const
{
    // The play runs from the first frame to the last, one less than the count: 31 frames at 30 per
    // second last 1000 ms.
    return speed > 0.0f ? float(GetFrameCount() - 1) / speed * 1000.0f : kBlendAnim_Never;
}

float tBlendAnim::GetRemainingTime() const
{
    return speed > 0.0f ? (float(GetFrameCount() - 1) - position) / speed * 1000.0f : kBlendAnim_Never;
}

int32_t tBlendAnim::CueState(float cue) const
{
    if (!anim || cue == 0.0f)
        return kNoCue;
    // The equality is dependable because Update places the position on the very value of the cue.
    return position < cue ? kBeforeCue : position == cue ? kOnCue : kPastCue;
}

int32_t tBlendAnim::GetCue1State() const
{
    return CueState(anim ? anim->cue1 : 0.0f);
}

int32_t tBlendAnim::GetCue2State() const
{
    return CueState(anim ? anim->cue2 : 0.0f);
}

float tBlendAnim::GetTimeToCue1() const
{
    return PXAnim_TimeToCue1(anim, speed, position);
}

float tBlendAnim::GetTimeToCue2() const
{
    return PXAnim_TimeToCue2(anim, speed, position);
}

int32_t tBlendAnim::GetRootBone() const
{
    return anim ? anim->FindRoot("c_loc") : -1;
}

// Finds where the root stands at the current position once turned by a, and stores the offset that
// brings it to the target: a target x of 5 and a root x of 3 give 2. Returns a plus the w of the
// root motion, which Evaluate uses as the leaf's heading. Without a root bone nothing is changed,
// the angle included.
float tBlendAnim::AlignRoot(const pvector& target, float a, int32_t mirror)
{
    if (GetRootBone() < 0)
        return 0.0f;
    pvector c;
    PXAnim_RootMotionAt(&c, anim, position, mirror);
    PXAnim_Rotate2D(&c, a);
    rootOffset = pvector(target.x - c.x, target.y - c.y, target.z - c.z, target.w);
    angle = a;
    return a + c.w;
}

uint32_t tBlendAnim::GetStateSize() const
{
    return sizeof(tBlendAnimRecord);
}

uint32_t tBlendAnim::SaveState(void* buffer, uint32_t size) const
{
    if (!buffer || size < sizeof(tBlendAnimRecord))
        return 0;
    tRecordWriter w(buffer);
    WriteNode(w, NodeRecord(*this, kAnimKind));
    // The first save that names an animation or source also registers it in the shared table,
    // although the leaf itself is not changed.
    w.U32(Refs().Of(anim, tRefKind::kAnim));
    w.F32(position);
    w.F32(previousPosition);
    w.F32(speed);
    w.U32(playState);
    w.F32(angle);
    for (float f : {rootOffset.x, rootOffset.y, rootOffset.z, rootOffset.w})
        w.F32(f);
    w.I32(followCount);
    w.U32(Refs().Of(followSource, tRefKind::kSource));
    return sizeof(tBlendAnimRecord);
}

bool tBlendAnim::LoadState(const void* buffer, uint32_t size)
{
    if (!buffer || size != sizeof(tBlendAnimRecord))
        return false;
    tRecordReader in(buffer);
    tBlendAnimRecord r{};
    if (!ReadNode(in, kAnimKind, &r.node))
        return false;
    r.anim = in.U32();
    r.position = in.F32();
    r.previousPosition = in.F32();
    r.speed = in.F32();
    r.playState = in.U32();
    r.angle = in.F32();
    for (float& f : r.rootOffset)
        f = in.F32();
    r.followCount = in.I32();
    r.followSource = in.U32();
    const void* a;
    const void* source;
    // Both handles are resolved before any field is touched, so a refused record leaves the leaf
    // as it was. Handle 0 resolves to null, which lets a leaf without an animation load.
    if (!Refs().Resolve(r.anim, tRefKind::kAnim, &a) || !Refs().Resolve(r.followSource, tRefKind::kSource, &source))
        return false;
    ApplyNode(this, r.node);
    anim = static_cast<const tPXAnim*>(a);
    position = r.position;
    previousPosition = r.previousPosition;
    speed = r.speed;
    playState = r.playState;
    angle = r.angle;
    rootOffset = pvector(r.rootOffset[0], r.rootOffset[1], r.rootOffset[2], r.rootOffset[3]);
    followCount = r.followCount;
    // The table keeps plain const pointers; the source was a non-const object when SaveState
    // registered it, so the cast only restores that.
    followSource = static_cast<tBlendAnimSource*>(const_cast<void*>(source));
    return true;
}

// ---------------------------------------------------------------- tBlendList

void tBlendList::Add(tBlendAnim* a)
{
    // Leaves past the limit are left out of the list without notice, though Collect has already
    // set their weight.
    if (count < kBlendList_MaxAnims)
        anims[count++] = a;
}

namespace {

// The root's motion from the previous play position to the current one,
// across the wrap when the play went round, turned by the leaf's angle.
pvector RootDelta(const tBlendAnim& a, int32_t mirror)
{
    if (a.GetRootBone() < 0)
        return pvector(0, 0, 0, 0);
    const tPXAnim* anim = a.GetAnimation();
    const float t = a.GetPosition(), p = a.GetPreviousPosition();
    pvector rt, rp, d;
    PXAnim_RootMotionAt(&rt, anim, t, mirror);
    PXAnim_RootMotionAt(&rp, anim, p, mirror);
    if (t >= p) {
        d = pvector(rt.x - rp.x, rt.y - rp.y, rt.z - rp.z, 0);
    } else {
        // A position below the previous one is read as a wrap, so two stretches are added:
        // previous to last frame, and first frame to now. With the root at x 0 on the first frame,
        // 100 on the last, 90 before and 5 now, the step is 5 - 0 + 100 - 90 = 15.
        pvector r0, rl;
        PXAnim_RootMotionAt(&r0, anim, 0.0f, mirror);
        PXAnim_RootMotionAt(&rl, anim, float(a.GetFrameCount() - 1), mirror);
        d = pvector(rt.x - r0.x + rl.x - rp.x, rt.y - r0.y + rl.y - rp.y, rt.z - r0.z + rl.z - rp.z, 0);
    }
    PXAnim_Rotate2D(&d, a.GetAngle());
    return d;
}

}  // namespace

// Folds the leaves into one running blend, mixing each in by its weight over the total so far.
// Weights 0.5, 0.25 and 0.25 give factors 1, 1/3 and 1/4, which leaves each leaf with its own
// share at the end. Pose, root motion and heading all use the same factors; without a frame only
// the last two are worked out.
pquat tBlendList::Evaluate(const tBlendList& list, tPXDisplayFrame* frame, pvector* motionOut, bool turn)
{
    float accumulated = 0.0f, heading = 0.0f;
    pvector motion(0, 0, 0, 0);
    const int32_t mirror = frame && (frame->flags & tPXDisplayFrame::kMirror) ? 1 : 0;
    tPXDisplayFrame* scratch = PXAnim_GetScratchFrame();
    bool first = true;
    for (int32_t i = 0; i < list.count; ++i) {
        tBlendAnim* a = list.anims[i];
        // A leaf without an animation has nothing to give.
        if (!a || !a->GetAnimation())
            continue;
        const float d = accumulated + a->weight;
        // The total is capped at 1, after which a further leaf is mixed in by its plain weight.
        // While the total is still zero the leaf is skipped, which avoids dividing zero by zero.
        if (d < 1.0f) {
            accumulated = d;
            if (!(d > 0.0f))
                continue;
        } else {
            accumulated = 1.0f;
        }
        const float f = a->weight / accumulated;
        if (!(f > 0.0f))
            continue;
        const pvector delta = RootDelta(*a, mirror);
        // Has to come before the base matrix is built below, because it stores the root offset
        // that matrix uses.
        const float h = a->AlignRoot(delta, a->GetAngle(), mirror);
        heading = PXAnim_LerpAngle(heading, h, f);
        if (frame) {
            // The first leaf with any weight is sampled straight into the frame; later ones go
            // through the scratch frame and are blended on top.
            if (first) {
                frame->SampleAnimation(a->GetAnimation(), a->GetPosition());
                PXDisplayFrame_MatrixFromEuler(&frame->base, a->GetRootOffset(), pvector(0, 0, a->GetAngle(), 0));
            } else if (scratch) {
                // The scratch frame takes over the target's mirror flag and keeps its others;
                // otherwise a mirrored pose would be blended with an unmirrored one.
                scratch->flags = (scratch->flags & ~tPXDisplayFrame::kMirror) | (frame->flags & tPXDisplayFrame::kMirror);
                scratch->SampleAnimation(a->GetAnimation(), a->GetPosition());
                frame->BlendInterpolate(*frame, *scratch, f, nullptr);
            }
        }
        first = false;
        PXAnim_LerpVector(&motion, delta, f);
    }
    // Replaces the base matrix with a plain quarter turn back and turns the motion to match. The
    // returned heading does not include this turn.
    if (turn) {
        if (frame)
            PXDisplayFrame_MatrixFromEuler(&frame->base, pvector(0, 0, 0, 0), pvector(0, 0, kQuarterTurnBack, 0));
        PXAnim_Rotate2D(&motion, kQuarterTurnBack);
    }
    if (motionOut)
        *motionOut = motion;
    pquat q;
    // A heading of a quarter turn, 1.5708, becomes about 1024 units; the cast drops the fraction.
    PXQuat_FromEuler(&q, 0, 0, int(heading * kUnitsPerRadian));
    return q;
}
