// State graphs: the active states and their cross-fades, transitions, root
// motion, the control table and the debug panel.

#include "PXStateGraph.h"

#include <strings.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "PXChunkPayload.h"
#include "PXCursor.h"
#include "PXDisplayFrame.h"
#include "PXFont.h"
#include "PXScreen.h"
#include "pmatrix.h"

namespace {

// Keeps a short list of active states, drawn from a fixed pool, and layers their poses into one
// frame. Starting a state appends it with its own fade clock; each update evaluates the list in
// order, advances the fades, drops what a finished fade has covered, starts automatic follow-up
// states and finally moves the root. The active states point into the graph's nodes and control
// table, so they are cleared before either is freed. The debug panel works on the same control
// table and starts transitions by the same route as callers do.
constexpr uint32_t kControlBytes = 48;
constexpr int32_t kStateGraphScratchBones = 100;
constexpr uint32_t kDragButton = 0x10;

}  // namespace

tPXStateGraph::tType::tType() : tPXAsset::tType(kPXStateGraph_Code, "StateGraph") {}

tPXAsset* tPXStateGraph::tType::Create(const char* name)
{
    return new tPXStateGraph(name);
}

tPXAsset::tType* PXStateGraph_GetType()
{
    static tPXStateGraph::tType* type = new tPXStateGraph::tType;
    return type;
}

tPXStateGraph::tPXStateGraph(const char* name) : tPXGraph(name)
{
    m_scratch = new tPXDisplayFrame;
    m_scratch->Allocate(kStateGraphScratchBones, kStateGraphScratchBones);
}

tPXStateGraph::~tPXStateGraph()
{
    FreeData();
    delete m_scratch;
}

tPXAsset::tType* tPXStateGraph::GetType()
{
    return PXStateGraph_GetType();
}

uint32_t tPXStateGraph::GetObjectSize()
{
    return uint32_t(sizeof(tPXStateGraph));
}

// The lookup's reference passes to the caller on success; an asset that turns out to be of another
// class gives its reference back here and yields null.
tPXStateGraph* tPXStateGraph::Find(const char* path)
{
    tPXAsset* found = PXAssetPool_GetAsset(path, kPXStateGraph_Code, false);
    auto* graph = dynamic_cast<tPXStateGraph*>(found);
    if (found && !graph)
        found->DropRef();
    return graph;
}

// ---------------------------------------------------------------------------
// Loading and copying.

bool tPXStateGraph::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    tPXChunkPayload p;
    if (!ReadPayload(reader, size, p) || !LoadGraph(p, version))
        return false;
    if ((version & 0xFF) < 2)
        return Refuse("versions below 2 are not read");
    uint32_t count = 0;
    // Dividing the bytes left, rather than multiplying the count, cannot overflow: 100 bytes left
    // allow 2 records of 48. After this check the reads in the loop stay within the payload and go
    // unchecked.
    if (!p.U32(&count) || count > p.Left() / kControlBytes)
        return Refuse("the control count runs past the payload");
    m_controls = new tPXControlValue[count ? count : 1];
    m_controlCount = int32_t(count);
    for (uint32_t i = 0; i < count; ++i) {
        tPXControlValue& c = m_controls[i];
        p.Skip(4);
        p.Raw(c.name, sizeof c.name);
        // The name fills its field in the payload and may lack an end, which the string
        // comparisons in FindControl rely on.
        c.name[sizeof c.name - 1] = 0;
        p.F32(&c.minimum);
        p.F32(&c.maximum);
        p.F32(&c.value);
    }
    return true;
}

// Node 0 is the starting state. If it is not a state node, the cast in GetState gives null, Start
// refuses it and the graph comes up with nothing playing.
bool tPXStateGraph::PostLoad(bool failed)
{
    tPXGraph::PostLoad(failed);
    PlayState(GetState(0), 0.0f);
    return true;
}

bool tPXStateGraph::CopyData(tPXGraph* source)
{
    if (!tPXGraph::CopyData(source))
        return false;
    auto* s = dynamic_cast<tPXStateGraph*>(source);
    if (!s)
        return false;
    // The clone gets its own table because active states hold a pointer to their graph's controls;
    // sharing would let one graph change the other's values and free them twice.
    m_controls = new tPXControlValue[s->m_controlCount > 0 ? s->m_controlCount : 1];
    m_controlCount = s->m_controlCount;
    std::copy(s->m_controls, s->m_controls + m_controlCount, m_controls);
    return true;
}

bool tPXStateGraph::PostCopy()
{
    PlayState(GetState(0), 0.0f);
    return true;
}

void tPXStateGraph::FreeData()
{
    // The active states point at the nodes about to go.
    for (tActiveState& a : m_pool)
        a.free = 1;
    m_activeCount = 0;
    tPXGraph::FreeData();
    delete[] m_controls;
    m_controls = nullptr;
    m_controlCount = 0;
    // The dragged slider points into the control table just deleted.
    m_dragged = nullptr;
}

// ---------------------------------------------------------------------------
// Lookups.

tPXStateNode* tPXStateGraph::GetState(int32_t index)
{
    return dynamic_cast<tPXStateNode*>(GetNode(index));
}

tPXStateNode* tPXStateGraph::FindState(const char* name)
{
    if (!name)
        return nullptr;
    for (int32_t i = 0; i < m_nodeCount; ++i)
        if (m_nodes[i] && strcasecmp(m_nodes[i]->GetName(), name) == 0)
            return dynamic_cast<tPXStateNode*>(m_nodes[i]);
    return nullptr;
}

tPXControlValue* tPXStateGraph::FindControl(const char* name)
{
    if (!name)
        return nullptr;
    for (int32_t i = 0; i < m_controlCount; ++i)
        if (strcasecmp(m_controls[i].name, name) == 0)
            return &m_controls[i];
    return nullptr;
}

// With `alone` set, a cross-fade in progress counts as not playing, even if the current state has
// the named graph.
bool tPXStateGraph::IsPlayingGraph(const char* name, bool alone)
{
    if (alone && m_activeCount > 1)
        return false;
    tActiveState* current = GetCurrentState();
    tPXAnimationGraph* graph = current ? current->GetGraph() : nullptr;
    return graph && name && strcasecmp(graph->GetName(), name) == 0;
}

// ---------------------------------------------------------------------------
// Starting states.

bool tPXStateGraph::Start(tPXStateNode* state, float blendTime, tPXStateNode* from)
{
    if (!state || m_activeCount >= kPXStateGraph_MaxActive)
        return false;
    tActiveState* a = nullptr;
    for (tActiveState& r : m_pool)
        if (r.free) {
            a = &r;
            break;
        }
    if (!a)
        return false;
    m_active[m_activeCount++] = a;
    a->phase = a->nextPhase = a->step = a->time = 0.0f;
    a->boneMask = nullptr;
    a->finished = a->loop = a->wrapped = 0;
    a->firstUpdate = 1;
    a->syncMarkerCount = 0;
    a->syncTrack = nullptr;
    a->reverse = a->paused = 0;
    a->free = 0;
    // The graph's reset waits for the next UpdateStates, which runs it just before the first
    // evaluation.
    a->needsReset = 1;
    a->blendElapsed = 0.0f;
    a->blendTime = blendTime;
    a->state = state;
    // Remembered so that UpdateTransitions can return there when this state runs out without a
    // default transition. PlayState passes null, so states started that way do not return by
    // themselves.
    a->fromState = from;
    a->controlCount = m_controlCount;
    a->controls = m_controls;
    return true;
}

bool tPXStateGraph::PlayState(tPXStateNode* state, float blendTime)
{
    return Start(state, blendTime, nullptr);
}

bool tPXStateGraph::PlayStateByName(const char* name, float blendTime)
{
    return PlayState(FindState(name), blendTime);
}

bool tPXStateGraph::PlayStateByIndex(int32_t index, float blendTime)
{
    return PlayState(GetState(index), blendTime);
}

// The target is looked up by name at the moment of starting; an unknown name gives null, which
// Start refuses.
bool tPXStateGraph::StartTransition(const tPXStateNode::tTransition* transition)
{
    if (!transition)
        return false;
    tActiveState* current = GetCurrentState();
    return Start(FindState(transition->target), transition->blendTime, current ? current->state : nullptr);
}

bool tPXStateGraph::TriggerTransition(const char* name)
{
    tActiveState* current = GetCurrentState();
    if (!current || !current->state)
        return false;
    return StartTransition(current->state->FindTransition(name));
}

// ---------------------------------------------------------------------------
// Updating.

void tPXStateGraph::Update(tPXDisplayFrame* frame, float dt)
{
    UpdateStates(frame, dt);
    UpdateTransitions(dt);
    ApplyRootMotion(frame, dt);
}

// Lays each state over the result of those before it. The first has weight 1 and so provides the
// base pose; a later one 50 into a blend time of 200 is mixed in at 0.25. Poses of partial weight
// go through the scratch frame, because evaluating them straight into the frame would overwrite
// that base.
void tPXStateGraph::UpdateStates(tPXDisplayFrame* frame, float dt)
{
    for (int32_t i = 0; i < m_activeCount; ++i) {
        tActiveState* a = m_active[i];
        a->weight = i == 0 || a->blendTime <= 0.0f ? 1.0f : a->blendElapsed / a->blendTime;
        // A paused state is still evaluated, with a step of 0, and its fade still advances in
        // UpdateTransitions.
        a->step = a->paused ? 0.0f : (a->reverse ? -dt : dt);
        a->time += a->step;
        tPXAnimationGraph* graph = a->GetGraph();
        if (a->needsReset && graph) {
            graph->Reset(a);
            a->needsReset = 0;
        }
        if (!graph) {
            // A state without graph evaluates nothing and blends nothing in.
        } else if (a->weight >= 1.0f) {
            a->state->EvaluatePose(frame, a);
        } else {
            a->state->EvaluatePose(m_scratch, a);
            frame->BlendInterpolate(*frame, *m_scratch, a->weight, nullptr);
            PXAnim_InterpolateRootRecord(frame->rootVelocity, m_scratch->rootVelocity, a->weight,
                                         &frame->rootVelocity);
        }
        a->firstUpdate = 0;
    }
}

void tPXStateGraph::DropActive()
{
    // Walks from the second state on; a completed fade drops every state
    // before it, and the walk goes on with the state after it.
    int32_t i = 1;
    while (i < m_activeCount) {
        tActiveState* a = m_active[i];
        if (a->blendTime > a->blendElapsed) {
            ++i;
            continue;
        }
        if (tPXAnimationGraph* graph = a->GetGraph())
            graph->OnBlendComplete();
        // The records go back to the pool before the copy below overwrites the pointers to them.
        // With A, B, C active and only C's fade complete, A and B are both freed and C moves to
        // the front.
        for (int32_t k = 0; k < i; ++k)
            m_active[k]->free = 1;
        std::copy(m_active + i, m_active + m_activeCount, m_active);
        m_activeCount -= i;
        // The finished state is now at index 0, where its fade no longer counts, so the walk
        // resumes with the one after it.
        i = 1;
    }
}

void tPXStateGraph::UpdateTransitions(float dt)
{
    if (m_activeCount > 1) {
        // The absolute value keeps fades moving forward when the update runs with a negative time.
        // The first state is skipped because nothing lies beneath it to fade from.
        for (int32_t i = 1; i < m_activeCount; ++i)
            m_active[i]->blendElapsed += std::fabs(dt);
        DropActive();
    }
    tActiveState* current = GetCurrentState();
    tPXAnimationGraph* graph = current ? current->GetGraph() : nullptr;
    // A state without graph holds: it has no end to run into.
    if (!graph || graph->m_loop)
        return;
    // Time left in the current cycle, in the unit of its duration: phase 0.9 of 2000 leaves 200. A
    // default transition with a blend time of 250 would then start, so that its fade overlaps the
    // end of this state.
    const float remaining = (1.0f - current->phase) * current->timing.duration;
    if (const tPXStateNode::tTransition* t = current->state->m_default) {
        if (remaining <= t->blendTime)
            StartTransition(t);
    } else if (current->fromState && remaining < kPXStateGraph_ReturnBlend) {
        // The return passes no origin of its own, so two states cannot keep sending each other
        // back and forth through this branch.
        PlayState(current->fromState, kPXStateGraph_ReturnBlend);
    }
}

// Integrates the frame's root velocity over dt, which is divided by 1000 to match the per-second
// rates: at 16 a speed of 100 moves 1.6. The velocity is relative to the root, so it is turned by
// the root rotation before being added to the position.
void tPXStateGraph::ApplyRootMotion(tPXDisplayFrame* frame, float dt)
{
    const float s = dt / 1000.0f;
    const tPXAnimRootRecord& r = frame->rootVelocity;
    pvector move(r.velocity[0] * s, r.velocity[1] * s, r.velocity[2] * s);
    pquat turn(0.0f, 0.0f, 0.0f, 1.0f);
    pvector axis(r.axis[0], r.axis[1], r.axis[2]);
    // A record without rotation axis turns nothing (and never scales).
    if (axis.LengthSq() > 0.0001f)
        PXQuat_FromAxisAngle(&turn, &axis, r.angularSpeed * s);
    pvector rotated;
    PXQuat_RotateVector(&frame->rootRotation, &move, &rotated);
    frame->rootPosition.x += rotated.x;
    frame->rootPosition.y += rotated.y;
    frame->rootPosition.z += rotated.z;
    frame->rootPosition.w = 0.0f;
    // The rotation changes only after the move has been rotated by the old one; swapping the steps
    // would bend the path by this update's turn. The base is then built from both new values.
    PXQuat_Multiply(&frame->rootRotation, &turn, &frame->rootRotation);
    frame->SetBaseFromRotationPosition(frame->rootPosition, frame->rootRotation);
}

// ---------------------------------------------------------------------------
// The active state's own operations.

void tPXStateGraph::tActiveState::Evaluate(tPXDisplayFrame* frame)
{
    if (tPXAnimationGraph* graph = GetGraph())
        graph->Evaluate(frame, this);
}

// Collects the animation nodes marked as evaluated, in node order, and stops at the capacity.
// Returns how many were written; a state without graph gives 0.
int32_t tPXStateGraph::tActiveState::GetAnimationNodes(tPXGraphNode** out, int32_t capacity)
{
    tPXAnimationGraph* graph = GetGraph();
    int32_t n = 0;
    for (int32_t i = 0; graph && i < graph->GetNodeCount() && n < capacity; ++i) {
        tPXGraphNode* node = graph->GetNode(i);
        if (node && node->m_evaluated && node->GetTypeCode() == kPXAnimationNode_Code)
            out[n++] = node;
    }
    return n;
}

tPXGraphNode* tPXStateGraph::tActiveState::GetFirstAnimationNode()
{
    tPXGraphNode* node = nullptr;
    return GetAnimationNodes(&node, 1) ? node : nullptr;
}

// ---------------------------------------------------------------------------
// The debug panel.

void tPXStateGraph::DrawDebugPanel(int32_t x, int32_t y)
{
    tPXTextStyle style;
    const float h = PXFont_GetLineHeight(&style, true);
    float cx = 0.0f, cy = 0.0f;
    uint32_t buttons = 0;
    if (tPXCursor* cursor = PXCursor_GetInstance()) {
        cursor->GetPosition(&cx, &cy);
        buttons = cursor->GetButtons();
    }
    const bool held = (buttons & kDragButton) != 0;
    // A press is the button down now and up in the previous call; without this a held button would
    // trigger a transition on every call. With no cursor the buttons stay 0 and nothing reacts.
    const bool pressed = held && !(m_lastButtons & kDragButton);
    m_lastButtons = buttons;
    auto inside = [&](float bx, float by, float bw, float bh) {
        return cx >= bx && cx < bx + bw && cy >= by && cy < by + bh;
    };
    char text[32];

    // Transition boxes of the current state.
    m_panelUsed = 0;
    float by = float(y);
    tActiveState* current = GetCurrentState();
    const tPXStateNode* state = current ? current->state : nullptr;
    const char* triggered = nullptr;
    for (int32_t i = 0; state && i < state->m_transitionCount; ++i, by += h + 10.0f) {
        const tPXStateNode::tTransition& t = state->m_transitions[i];
        PXGraph_DrawRect(float(x), by, 100.0f, h + 4.0f, 0xC0808080u, true);
        PXGraph_DrawRect(float(x), by, 100.0f, h + 4.0f, 0x80000000u, false);
        PXFont_DrawText(nullptr, PXFONT_ALIGN_CENTRE, 0xFFFFFFFFu, t.name, float(x) + 50.0f, by + 2.0f, nullptr,
                        1.0f, 1.0f);
        if (pressed && !triggered && inside(float(x), by, 100.0f, h + 4.0f))
            triggered = t.name;
    }
    // Started after the loop, so the active list does not change while the boxes are drawn; the
    // bars below already include the new state.
    if (triggered) {
        TriggerTransition(triggered);
        m_panelUsed = 1;
    }

    // One bar per active state.
    float ry = by + 30.0f;
    const float barX = float(x) + 110.0f;
    for (int32_t i = 0; i < m_activeCount; ++i, ry += h + 12.0f) {
        const tActiveState* a = m_active[i];
        PXGraph_DrawRect(barX, ry, 200.0f, h + 2.0f, 0x80808080u, true);
        PXGraph_DrawRect(barX, ry, a->weight * 200.0f, h + 2.0f, 0xC0808080u, true);
        PXGraph_DrawRect(barX, ry, 200.0f, h + 2.0f, 0x80000000u, false);
        PXFont_DrawText(nullptr, 0, 0xFFFFFFFFu, a->state ? a->state->GetName() : "", float(x), ry, nullptr, 1.0f,
                        1.0f);
        std::snprintf(text, sizeof text, "%6.2f", double(a->weight));
        PXFont_DrawText(nullptr, 0, 0xFFFFFFFFu, text, barX + 204.0f, ry, nullptr, 1.0f, 1.0f);
    }

    // Control sliders.
    if (!held)
        m_dragged = nullptr;
    const float sx = float(PXScreen_GetWidth()) / 2.0f + 70.0f;
    float sy = 260.0f - float(PXScreen_GetHeight()) / 2.0f;
    for (int32_t i = 0; i < m_controlCount; ++i, sy += h + 20.0f) {
        tPXControlValue& c = m_controls[i];
        // A slider is captured only while none is, and it stays captured until the button is
        // released, even when the cursor leaves the bar or passes over another slider.
        if (held && !m_dragged && inside(sx, sy, 200.0f, 10.0f))
            m_dragged = &c;
        if (m_dragged == &c) {
            // Maps the cursor's offset along the 200-wide bar onto the control's range: with
            // limits 0 and 10, an offset of 50 asks for 2.5. A captured drag can lie outside the
            // bar and so ask for a value beyond the limits.
            c.Set(c.minimum + (c.maximum - c.minimum) * (cx - sx) / 200.0f);
            m_panelUsed = 1;
        }
        const float range = c.maximum - c.minimum;
        // Equal limits would divide by zero, so such a control shows an empty bar. The clamp keeps
        // the fill within the outline when the value lies outside its limits.
        const float fill = range != 0.0f ? std::clamp((c.value - c.minimum) * 200.0f / range, 0.0f, 200.0f) : 0.0f;
        PXFont_DrawText(nullptr, PXFONT_VALIGN_BOTTOM, 0xFFFFFFFFu, c.name, sx, sy - 2.0f, nullptr, 1.0f, 1.0f);
        PXGraph_DrawRect(sx, sy, fill, 10.0f, 0xFFFFFF00u, true);
        PXGraph_DrawRect(sx, sy, 200.0f, 10.0f, 0xFF000000u, false);
        std::snprintf(text, sizeof text, "%6.2f", double(c.value));
        PXFont_DrawText(nullptr, 0, 0xFFFFFFFFu, text, sx + 204.0f, sy - 2.0f, nullptr, 1.0f, 1.0f);
    }

    // `ry` has moved past the last state bar, so the graph's own panel continues below the bars.
    if (tPXAnimationGraph* graph = current ? current->GetGraph() : nullptr)
        graph->DrawDebugPanel(x, int32_t(ry));
}
