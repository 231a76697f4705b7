/*
 * Builds small asset files entry by entry and loads them into the asset pool, so graph and state
 * code can run against nodes whose results are known beforehand. The writers nest: a state names
 * its graph, a graph lists its nodes, and a node may name one input, all by 32-byte name fields
 * that must agree between entries. The fixture registers the test node class under both node codes
 * before a test loads anything. Evaluation then leaves counters, a phase log and the sync track
 * name on each node, which tests find again by name and code.
 */
#pragma once
// Graph tests without the real node types: a small test node ('NDOU', so an
// animation graph takes it as its output, or 'NDAN') with a fixed cycle
// length that writes a known pose (its value into the root velocity's x),
// optionally after its one input; and writers of graph, state and test node
// entries.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "PXAnimationGraph.h"
#include "PXChunkPayload.h"
#include "PXDisplayFrame.h"
#include "PXLib/PXAnim/AnimListFixture.h"
#include "PXStateGraph.h"

namespace graph_test {

class tTestNode : public tPXGraphNode {
public:
    class tType : public tPXAsset::tType {
    public:
        explicit tType(uint32_t code) : tPXAsset::tType(code, "TestNode") {}
        tPXAsset* Create(const char* name) override { return new tTestNode(name, this); }
    };
    tTestNode(const char* name, tType* type) : tPXGraphNode(name), m_type(type) {}
    // Inside a destructor this call resolves to the FreeData of this class, which releases the
    // input and then runs the base class's own cleanup.
    ~tTestNode() override { FreeData(); }
    tPXAsset::tType* GetType() override { return m_type; }
    const char* GetClassName() override { return "TestNode"; }
    void Reset(tPXGraphInstance*) override { ++resets; }
    void OnBlendComplete() override { ++blendCompletes; }
    void ComputeTiming(tPXGraphInstance* instance, tTiming* out) override
    {
        // The input's timing is computed and then overwritten, so the caller sees this node's
        // duration: an input of 500 under a node of 800 reports 800, with no markers.
        if (input)
            input->ComputeTiming(instance, out);
        out->duration = duration;
        out->markerCount = 0;
    }
    void EvaluatePose(tPXDisplayFrame* frame, tPXGraphInstance* instance) override
    {
        m_evaluated = 1;
        m_weight = 1.0f;
        if (input)
            input->EvaluatePose(frame, instance);
        // Written after the input has posed the frame, so in a chain the value of the node nearest
        // the output is the one left in x.
        frame->rootVelocity.velocity[0] = value;
        // One entry is added per evaluation and Reset does not clear the log, so its size is also
        // the number of evaluations so far.
        phases.push_back(instance->phase);
        syncTrack = instance->syncTrack ? instance->syncTrack : "";
    }
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override
    {
        tPXChunkPayload p;
        // LoadBase has to come first because it consumes the box and connectors that Base() writes
        // ahead of the duration, value and input reference.
        if (!ReadPayload(reader, size, p) || !LoadBase(p, version))
            return false;
        if (!p.F32(&duration) || !p.F32(&value) || !PXGraph_ReadInput(p, &input))
            return Refuse("test node data runs past the payload");
        return true;
    }
    bool CopyData(tPXGraphNode* source) override
    {
        auto* s = static_cast<tTestNode*>(source);
        duration = s->duration;
        value = s->value;
        // The input comes from PXGraph_FindCopy and not from the source's pointer, since FreeData
        // on the copy releases whatever is stored here.
        input = PXGraph_FindCopy(s->input);
        return tPXGraphNode::CopyData(source);
    }
    void FreeData() override
    {
        PXGraph_ReleaseNode(&input);
        tPXGraphNode::FreeData();
    }

    float duration = 0.0f, value = 0.0f;
    tPXGraphNode* input = nullptr;
    int resets = 0, blendCompletes = 0;
    std::vector<float> phases;
    std::string syncTrack;

private:
    tType* m_type;
};

inline void Name32(ast::Out& o, const std::string& s)
{
    // Shorter names are padded with zeros and longer ones cut to 32 bytes; a name of 32 characters
    // or more therefore ends up without a terminator in its field.
    std::string n = s;
    n.resize(32, '\0');
    o.Raw(n.data(), 32);
}

// A node reference: the name, then the code's characters in reading order.
inline void Ref(ast::Out& o, const std::string& name, uint32_t code)
{
    Name32(o, name);
    const uint8_t c[4] = {uint8_t(code >> 24), uint8_t(code >> 16), uint8_t(code >> 8), uint8_t(code)};
    o.Raw(c, 4);
}

struct NodeRef {
    std::string name;
    uint32_t code;
};

struct NodeBox {
    float x = 0, y = 0, w = 80, h = 40;
    std::vector<std::pair<float, float>> connectors;
};

inline void Base(ast::Out& o, const NodeBox& b)
{
    o.F32(b.x);
    o.F32(b.y);
    o.F32(b.w);
    o.F32(b.h);
    o.U32(uint32_t(b.connectors.size()));
    for (auto [x, y] : b.connectors) {
        o.F32(x);
        o.F32(y);
    }
}

constexpr uint32_t kOut = kPXOutputNode_Code;
constexpr uint32_t kAnim = kPXAnimationNode_Code;

inline void TestNode(ast::FileBuilder& f, const std::string& name, float duration, float value,
                     const NodeRef& input = {"", 0}, uint32_t code = kOut, const NodeBox& box = {})
{
    f.BeginEntry(code, name, 0x0101);
    Base(f.Data(), box);
    f.Data().F32(duration);
    f.Data().F32(value);
    Ref(f.Data(), input.name, input.code);
    f.EndEntry();
}

inline void GraphHead(ast::FileBuilder& f, uint32_t code, const std::string& name, uint32_t version,
                      const std::string& list, const std::vector<NodeRef>& nodes)
{
    // The entry is left open on return: the caller appends the data of its own graph type and must
    // call EndEntry itself.
    f.BeginEntry(code, name, version);
    Name32(f.Data(), list);
    f.Data().U32(uint32_t(nodes.size()));
    for (const NodeRef& n : nodes)
        Ref(f.Data(), n.name, n.code);
}

inline void AnimGraph(ast::FileBuilder& f, const std::string& name, const std::vector<NodeRef>& nodes,
                      const std::string& sync = "", int32_t markers = 0, const std::string& list = "")
{
    GraphHead(f, kPXAnimationGraph_Code, name, 3, list, nodes);
    Name32(f.Data(), sync);
    f.Data().U32(uint32_t(markers));
    f.EndEntry();
}

struct Transition {
    std::string name;
    float blend;
    std::string target;
};

inline void StateNode(ast::FileBuilder& f, const std::string& name, const std::string& graph, bool loop,
                      const std::vector<Transition>& transitions = {}, const std::string& defaultName = "")
{
    // The high byte of the version word is the node type's version, 3, and the low byte the base
    // version, 1. Each transition below takes 4 + 32 + 4 + 4 + 4 + 32 = 80 bytes.
    f.BeginEntry(kPXStateNode_Code, name, 0x0301);
    Base(f.Data(), {});
    Name32(f.Data(), graph);
    f.Data().U32(uint32_t(transitions.size()));
    for (const Transition& t : transitions) {
        f.Data().U32(0);
        Name32(f.Data(), t.name);
        f.Data().F32(t.blend);
        f.Data().U32(0);
        f.Data().U32(0);
        Name32(f.Data(), t.target);
    }
    f.Data().U32(loop ? 1 : 0);
    Name32(f.Data(), defaultName);
    f.EndEntry();
}

struct Control {
    std::string name;
    float minimum, maximum, value;
};

inline void StateGraphEntry(ast::FileBuilder& f, const std::string& name, const std::vector<std::string>& states,
                       const std::vector<Control>& controls = {})
{
    std::vector<NodeRef> refs;
    for (const std::string& s : states)
        refs.push_back({s, kPXStateNode_Code});
    GraphHead(f, kPXStateGraph_Code, name, 2, "", refs);
    f.Data().U32(uint32_t(controls.size()));
    for (const Control& c : controls) {
        f.Data().U32(0);
        Name32(f.Data(), c.name);
        f.Data().F32(c.minimum);
        f.Data().F32(c.maximum);
        f.Data().F32(c.value);
    }
    f.EndEntry();
}

// A state of one test output node: graph "<state>G", node "<state>N".
inline void SimpleState(ast::FileBuilder& f, const std::string& state, float duration, float value, bool loop,
                        const std::vector<Transition>& transitions = {}, const std::string& defaultName = "")
{
    // A state "Idle" yields the entries "IdleN", "IdleG" and "Idle". State names should stay
    // within 30 characters so that the suffixed names still fit a field with their terminator.
    TestNode(f, state + "N", duration, value);
    AnimGraph(f, state + "G", {{state + "N", kOut}});
    StateNode(f, state, state + "G", loop, transitions, defaultName);
}

class tGraphFixture : public anim_test::tAnimListFixture {
protected:
    void Startup() override
    {
        // The types are members of the fixture and the pool is given their addresses, so Shutdown
        // has to unregister them before the fixture is destroyed.
        anim_test::tAnimListFixture::Startup();
        PXAssetPool_RegisterType(&m_outType);
        PXAssetPool_RegisterType(&m_animType);
    }
    void Shutdown() override
    {
        PXAssetPool_UnregisterType(&m_animType);
        PXAssetPool_UnregisterType(&m_outType);
    }
    tPXStateGraph* LoadStates(const std::function<void(ast::FileBuilder&)>& entries, const std::string& name = "root",
                              bool big = false)
    {
        // The name serves both as the file name and as the key of the lookup, so the entries must
        // include a state graph of that name.
        Load(entries, big, name + ".ast");
        return Find<tPXStateGraph>(name, kPXStateGraph_Code);
    }
    tTestNode* Node(const std::string& name, uint32_t code = kOut) { return Find<tTestNode>(name, code); }

    tTestNode::tType m_outType{kOut};
    tTestNode::tType m_animType{kAnim};
};

// A display frame with room for a few bones.
struct tFrame : tPXDisplayFrame {
    tFrame() { Allocate(4, 4); }
};

}  // namespace graph_test
