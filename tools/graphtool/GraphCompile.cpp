// The graph compiler: checks a description against its animations and writes
// its graph and node entries. Every node is written after its inputs and
// every graph after its nodes, since the loader looks inputs and nodes up
// among the entries already read.
#include "tools/graphtool/GraphText.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <unordered_map>

namespace graphtool {
namespace {

// Names are compared through this where case must not matter; the cast is needed because tolower
// takes no negative char.
std::string Lower(const std::string& s)
{
    std::string l = s;
    for (char& c : l)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return l;
}

// A 32-byte NUL-padded name field.
void Name32(ast::Out& out, const std::string& s)
{
    // At most 31 bytes are copied, so at least one NUL follows: a 40-byte name is cut to 31 and
    // one zero, a 3-byte one gets 29 zeros.
    out.Raw(s.data(), std::min(s.size(), kNameBytes - 1));
    out.Zeros(kNameBytes - std::min(s.size(), kNameBytes - 1));
}

// A node reference: the name, then the type code's characters in reading
// order whatever the file's byte order.
void Ref(ast::Out& out, const std::string& name, uint32_t code)
{
    Name32(out, name);
    // Written byte by byte from the top, so a code of 0x41424344 gives 41 42 43 44 whether the
    // other fields are little or big endian.
    for (int i = 3; i >= 0; --i)
        out.U8(uint8_t(code >> (8 * i)));
}

// Checks a whole description, then writes it. The write methods use the results of lookups without
// a test, as NodeRef does, so they must not be called before Run's checks have passed. Names are
// matched without regard to case, except those of animations and bones, which must match exactly.
class Compiler {
public:
    Compiler(const GraphDoc& doc, const AnimSource& anims, std::string* error)
        : m_doc(doc), m_anims(anims), m_error(error)
    {
    }

    bool Run(ast::FileBuilder* out)
    {
        // Entries name their list: without a graph the list's name is lost,
        // and an empty block would only stand in for the graphs to come.
        if (m_doc.animGraphs.empty() && m_doc.stateGraphs.empty())
            return Fail(m_doc.listLine, "the description holds no graphs");
        // Comes first because the later lookups take one match for a name and would hide a second.
        if (!Names())
            return false;
        // orders[i] belongs to animGraphs[i] and lists its node indices, each after its inputs.
        // Every graph is checked before the first is written.
        std::vector<std::vector<size_t>> orders;
        for (const AnimGraph& g : m_doc.animGraphs) {
            orders.emplace_back();
            if (!CheckAnimGraph(g, &orders.back()))
                return false;
        }
        for (const StateGraph& s : m_doc.stateGraphs)
            if (!CheckStateGraph(s))
                return false;
        for (size_t i = 0; i < m_doc.animGraphs.size(); ++i)
            if (!WriteAnimGraph(m_doc.animGraphs[i], orders[i], out))
                return false;
        for (const StateGraph& s : m_doc.stateGraphs)
            WriteStateGraph(s, out);
        return true;
    }

private:
    bool Fail(int line, const std::string& why)
    {
        *m_error = m_doc.file + ":" + std::to_string(line) + ": " + why;
        return false;
    }

    // Every entry lands in one asset group: no name may be used twice.
    bool Names()
    {
        std::map<std::string, int> seen;
        auto add = [&](const std::string& name, int line) {
            const auto r = seen.emplace(Lower(name), line);
            return r.second ||
                   Fail(line, "the name '" + name + "' is used twice (first at line " + std::to_string(r.first->second) +
                                  ")");
        };
        for (const AnimGraph& g : m_doc.animGraphs) {
            if (!add(g.name, g.line))
                return false;
            for (const Node& n : g.nodes)
                if (!add(n.name, n.line))
                    return false;
        }
        for (const StateGraph& s : m_doc.stateGraphs) {
            if (!add(s.name, s.line))
                return false;
            // State nodes share the one set of names with graphs and animation nodes, so a state
            // cannot be called after the graph it plays.
            for (const State& st : s.states)
                if (!add(st.node.name, st.node.line))
                    return false;
        }
        // Name32 would cut a longer name without a word; one byte is kept for the NUL.
        if (m_doc.list.size() >= kNameBytes)
            return Fail(m_doc.listLine, "the animation list's name is too long");
        return true;
    }

    // A graph's node by name, whatever the case, through an index made once
    // per graph: graphs of many thousand nodes look every input up.
    const Node* FindNode(const AnimGraph& g, const std::string& name)
    {
        // The key is the graph's address, so the description must not be moved or changed while
        // this Compiler lives. emplace keeps the first of equal names, and Names has refused any
        // second.
        auto& index = m_nodeIndex[&g];
        if (index.empty())
            for (size_t i = 0; i < g.nodes.size(); ++i)
                index.emplace(Lower(g.nodes[i].name), i);
        const auto it = index.find(Lower(name));
        return it == index.end() ? nullptr : &g.nodes[it->second];
    }

    // Inputs present and known, then the nodes ordered so that each follows
    // its inputs (the text's order where it allows).
    bool CheckAnimGraph(const AnimGraph& g, std::vector<size_t>* order)
    {
        if (g.syncMarkers < 0 || g.syncMarkers > 10)
            return Fail(g.line, "graph '" + g.name + "': the sync marker count must be 0 to 10");
        // Without markers the track name is not looked at, and WriteAnimGraph writes an empty one.
        if (g.syncMarkers > 0 && (g.syncTrack.empty() || g.syncTrack.size() >= kNameBytes))
            return Fail(g.line, "graph '" + g.name + "': sync markers need a track name");
        bool output = false;
        // All nodes pass CheckNode before Visit runs, since Visit uses FindNode's result without a
        // null test.
        for (const Node& n : g.nodes) {
            output = output || n.kind == NodeKind::Output;
            if (!CheckNode(g, n))
                return false;
        }
        if (!output)
            return Fail(g.line, "graph '" + g.name + "' has no output node");
        std::vector<int> state(g.nodes.size(), 0);  // 0 new, 1 on the path, 2 placed
        // Starting from every node, not just the outputs, places nodes that no output reaches as
        // well.
        for (size_t i = 0; i < g.nodes.size(); ++i)
            if (!Visit(g, i, &state, order))
                return false;
        return true;
    }

    // Depth-first: a node is placed after its inputs have been. With Output(Blend), Blend(A, B), A
    // and B at indices 0 to 3, the order becomes 2, 3, 1, 0.
    bool Visit(const AnimGraph& g, size_t i, std::vector<int>* state, std::vector<size_t>* order)
    {
        // An input shared by several nodes comes here again once placed, which is no loop.
        if ((*state)[i] == 2)
            return true;
        const Node& n = g.nodes[i];
        // Still on the path means the recursion has come back to a node whose inputs are not
        // finished.
        if ((*state)[i] == 1)
            return Fail(n.line, "node '" + n.name + "' is its own input through a loop of inputs");
        (*state)[i] = 1;
        for (const std::string& in : InputsOf(n)) {
            const Node* m = FindNode(g, in);
            if (!Visit(g, size_t(m - g.nodes.data()), state, order))
                return false;
        }
        (*state)[i] = 2;
        order->push_back(i);
        return true;
    }

    // The state graphs whose states play the graph.
    std::vector<const StateGraph*> Players(const AnimGraph& g) const
    {
        std::vector<const StateGraph*> p;
        for (const StateGraph& s : m_doc.stateGraphs)
            for (const State& st : s.states)
                if (Lower(st.graph) == Lower(g.name)) {
                    p.push_back(&s);
                    // One match is enough: the break keeps a state graph with several such states
                    // from being listed twice.
                    break;
                }
        return p;
    }

    // Turns a node's control, given by name or by index, into the index written to the file. The
    // checks call it for its messages and the writers call it again for the number.
    bool ResolveControl(const AnimGraph& g, const Node& n, int32_t* index)
    {
        const auto players = Players(g);
        *index = n.control.index;
        // A given index needs to fit every state graph that plays this graph. With no player there
        // is nothing to compare it with, and any index from 0 up is taken.
        if (n.control.name.empty()) {
            if (n.control.index < 0)
                return Fail(n.line, "node '" + n.name + "' needs a control");
            for (const StateGraph* s : players)
                if (size_t(n.control.index) >= s->controls.size())
                    return Fail(n.line, "node '" + n.name + "': control index " + std::to_string(n.control.index) +
                                            " is out of range for state graph '" + s->name + "'");
            return true;
        }
        if (players.empty())
            return Fail(n.line, "node '" + n.name + "': no state graph plays graph '" + g.name +
                                    "', so the control '" + n.control.name + "' has no index");
        *index = -1;
        // The node stores a single index, so the players must agree: a control that is first in
        // one state graph and third in another gives 0 and 2, and is refused.
        for (const StateGraph* s : players) {
            int32_t found = -1;
            for (size_t c = 0; c < s->controls.size() && found < 0; ++c)
                if (Lower(s->controls[c].name) == Lower(n.control.name))
                    found = int32_t(c);
            if (found < 0)
                return Fail(n.line, "node '" + n.name + "': unknown control '" + n.control.name + "' (state graph '" +
                                        s->name + "')");
            if (*index >= 0 && found != *index)
                return Fail(n.line, "node '" + n.name + "': the control '" + n.control.name +
                                        "' has different indices in the state graphs that play '" + g.name + "'");
            *index = found;
        }
        return true;
    }

    bool CheckNode(const AnimGraph& g, const Node& n)
    {
        // Covers both the plain inputs and the children, so the cases below need check only counts
        // and values.
        const std::vector<std::string> inputs = InputsOf(n);
        for (const std::string& in : inputs) {
            if (in.empty())
                return Fail(n.line, "node '" + n.name + "' is missing an input");
            if (Lower(in) == Lower(n.name))
                return Fail(n.line, "node '" + n.name + "' takes itself as input");
            if (!FindNode(g, in))
                return Fail(n.line, "node '" + n.name + "': unknown input '" + in + "' (not a node of graph '" +
                                        g.name + "')");
        }
        if (n.ownConnectors && n.connectors.size() > 0x7FFFFFFF)
            return Fail(n.line, "too many connectors");
        // The negated comparison also refuses NaN, which `n.width < 0` would let through. The
        // range, weight and time tests below work the same way.
        if (!(n.width >= 0) || !(n.height >= 0))
            return Fail(n.line, "node '" + n.name + "': a box's size cannot be negative");
        int32_t control = 0;
        switch (n.kind) {
        case NodeKind::Output:
        case NodeKind::Direction:
            if (n.inputs.size() != 1)
                return Fail(n.line, "node '" + n.name + "' is missing its input");
            // An Output has no control, so it is done here; a Direction goes on to resolve its
            // own.
            return n.kind == NodeKind::Output || ResolveControl(g, n, &control);
        case NodeKind::Operation:
            if (n.inputs.size() != 2)
                return Fail(n.line, "node '" + n.name + "' is missing an input (it takes two)");
            return true;
        case NodeKind::Anim:
            // A name wins over an index: AnimOf looks at animIndex only when the name is empty.
            if (n.anim.empty() && n.animIndex < 0)
                return Fail(n.line, "node '" + n.name + "' names no animation");
            if (n.anim.empty()) {
                if (n.animIndex < 0 || size_t(n.animIndex) >= m_anims.names.size())
                    return Fail(n.line, "node '" + n.name + "': animation index " + std::to_string(n.animIndex) +
                                            " is out of range (the list has " + std::to_string(m_anims.names.size()) +
                                            ")");
            } else if (AnimIndex(n.anim) < 0) {
                return Fail(n.line, "node '" + n.name + "': unknown animation '" + n.anim + "'");
            }
            return true;
        case NodeKind::Blend:
        case NodeKind::MultiBlend:
            if (n.children.empty())
                return Fail(n.line, "node '" + n.name + "' has no children");
            // a and b are low and high here, and count only when the node gives ranges itself;
            // otherwise WriteAnimGraph works out even ones.
            for (const Child& c : n.children)
                if (n.ranges && !(c.a >= 0 && c.b <= 1 && c.a <= c.b))
                    return Fail(n.line, "node '" + n.name + "': the range of '" + c.input +
                                            "' must lie in [0, 1] with low <= high");
            return ResolveControl(g, n, &control);
        case NodeKind::Random: {
            if (n.children.empty())
                return Fail(n.line, "node '" + n.name + "' has no children");
            // a and b are weights here, each summed over the children. Children with (1, 0) and
            // (0, 1) give sums 1 and 1 and pass; (0, 1) and (0, 2) give t0 = 0 and are refused.
            float t0 = 0, t1 = 0;
            for (const Child& c : n.children) {
                if (!(c.a >= 0 && c.b >= 0))
                    return Fail(n.line, "node '" + n.name + "': the weights of '" + c.input + "' cannot be negative");
                t0 += c.a;
                t1 += c.b;
            }
            if (!(t0 > 0 && t1 > 0))
                return Fail(n.line, "node '" + n.name + "': the weights must not all be 0 at either end");
            if (n.initial < 0 || size_t(n.initial) >= n.children.size())
                return Fail(n.line, "node '" + n.name + "': the initial child " + std::to_string(n.initial) +
                                        " is out of range");
            if (!(n.switchTime >= 0))
                return Fail(n.line, "node '" + n.name + "': the switch time cannot be negative");
            return ResolveControl(g, n, &control);
        }
        case NodeKind::Feather: {
            if (n.inputs.size() != 2 || n.inputs[0].empty() || n.inputs[1].empty())
                return Fail(n.line, "node '" + n.name + "' needs a base and an overlay");
            // Thrown away: BoneWeights runs here so that an unknown bone or missing skeleton is
            // found before anything is written.
            std::vector<float> weights;
            return ResolveControl(g, n, &control) && BoneWeights(g, n, &weights);
        }
        case NodeKind::ControlVars:
        case NodeKind::State:
            return true;
        }
        return true;
    }

    // Animation names must match exactly, case included, unlike the names of nodes and graphs. -1
    // means not found.
    int32_t AnimIndex(const std::string& name) const
    {
        for (size_t i = 0; i < m_anims.names.size(); ++i)
            if (!name.empty() && m_anims.names[i] == name)
                return int32_t(i);
        return -1;
    }

    int32_t AnimOf(const Node& n) const { return n.anim.empty() ? n.animIndex : AnimIndex(n.anim); }

    // The first animation the overlay plays, through its inputs in order.
    // A node already searched plays none that was not found the first time,
    // so each is searched once (inputs shared by many nodes, or a loop).
    int32_t FirstAnim(const AnimGraph& g, const std::string& name)
    {
        // CheckNode reaches this before Visit has looked for loops, so the marks are also what
        // ends the recursion in a looped graph.
        std::vector<uint8_t> searched(g.nodes.size(), 0);
        return FirstAnim(g, name, &searched);
    }
    // -1 also stands for an unknown node or one seen before, which lets the caller go on with its
    // next input.
    int32_t FirstAnim(const AnimGraph& g, const std::string& name, std::vector<uint8_t>* searched)
    {
        const Node* n = FindNode(g, name);
        if (!n || (*searched)[size_t(n - g.nodes.data())])
            return -1;
        (*searched)[size_t(n - g.nodes.data())] = 1;
        if (n->kind == NodeKind::Anim)
            return AnimOf(*n);
        for (const std::string& in : InputsOf(*n)) {
            const int32_t a = FirstAnim(g, in, searched);
            if (a >= 0)
                return a;
        }
        return -1;
    }

    // Per-bone weights over the skeleton of the overlay's animation.
    bool BoneWeights(const AnimGraph& g, const Node& n, std::vector<float>* weights, std::vector<std::string>* names = nullptr)
    {
        const int32_t a = FirstAnim(g, n.inputs[1]);
        // The animation node may not have been checked yet, so its index can still be out of range
        // here.
        if (a < 0 || size_t(a) >= m_anims.bones.size())
            return Fail(n.line, "node '" + n.name + "': its overlay plays no animation, so its bones have no skeleton");
        const std::vector<std::string>& bones = m_anims.bones[size_t(a)];
        // parents runs parallel to bones: the index of each bone's parent, negative at a root.
        const std::vector<int>& parents = m_anims.parents[size_t(a)];
        weights->assign(bones.size(), 0.0f);
        for (const BoneWeight& b : n.bones) {
            if (!(b.weight >= 0 && b.weight <= 1))
                return Fail(n.line, "node '" + n.name + "': the weight of bone '" + b.bone + "' must lie in [0, 1]");
            const auto it = std::find(bones.begin(), bones.end(), b.bone);
            if (it == bones.end())
                return Fail(n.line, "node '" + n.name + "': unknown bone '" + b.bone + "'");
            const int at = int(it - bones.begin());
            // Each bone climbs its parents in search of the named one. With hip, arm (under hip)
            // and hand (under arm), a subtree entry for arm at 0.5 gives 0, 0.5, 0.5. Without
            // subtree just the bone itself matches. The step limit ends the climb if the parents
            // form a loop.
            for (size_t k = 0; k < bones.size(); ++k) {
                bool below = int(k) == at;
                for (int p = parents[k], steps = 0; b.subtree && !below && p >= 0 && steps <= int(bones.size());
                     p = parents[size_t(p)], ++steps)
                    below = p == at;
                // Later entries overwrite earlier ones, so a subtree's weight must come before the
                // exceptions inside it.
                if (below)
                    (*weights)[k] = b.weight;
            }
        }
        if (names)
            *names = bones;
        return true;
    }

    bool CheckStateGraph(const StateGraph& s)
    {
        if (s.states.empty())
            return Fail(s.line, "state graph '" + s.name + "' has no states");
        // ResolveControl takes the first control of a name, so a second could not be reached by
        // name.
        for (size_t c = 0; c < s.controls.size(); ++c) {
            const Control& v = s.controls[c];
            for (size_t d = 0; d < c; ++d)
                if (Lower(s.controls[d].name) == Lower(v.name))
                    return Fail(v.line, "the control '" + v.name + "' is defined twice");
            if (v.minimum == v.maximum)
                return Fail(v.line, "control '" + v.name + "': minimum and maximum must differ");
            // minimum may be above maximum, hence the min and max: a control from 1 down to -1
            // with value 0 passes.
            if (v.value < std::min(v.minimum, v.maximum) || v.value > std::max(v.minimum, v.maximum))
                return Fail(v.line, "control '" + v.name + "': the value lies outside its range");
        }
        for (const State& st : s.states) {
            const Node& n = st.node;
            const AnimGraph* graph = nullptr;
            for (const AnimGraph& g : m_doc.animGraphs)
                if (Lower(g.name) == Lower(st.graph))
                    graph = &g;
            if (st.graph.empty())
                return Fail(n.line, "state '" + n.name + "' names no animation graph");
            if (!graph)
                return Fail(n.line, "state '" + n.name + "': unknown animation graph '" + st.graph + "'");
            if (!(n.width >= 0) || !(n.height >= 0))
                return Fail(n.line, "state '" + n.name + "': a box's size cannot be negative");
            // The state node sets its graph's loop flag as it loads: states
            // that share a graph must agree on it.
            for (const StateGraph& o : m_doc.stateGraphs)
                for (const State& other : o.states)
                    if (Lower(other.graph) == Lower(st.graph) && other.loop != st.loop)
                        return Fail(n.line, "states '" + n.name + "' and '" + other.node.name + "' play graph '" +
                                                st.graph + "' one looping, one not");
            // Targets are looked for among this state graph's own states; a transition cannot lead
            // into another one.
            for (const Transition& t : st.transitions) {
                bool known = false;
                for (const State& target : s.states)
                    known = known || Lower(target.node.name) == Lower(t.target);
                if (!known)
                    return Fail(t.line, "transition '" + t.name + "': unknown state '" + t.target + "'");
                if (!(t.blend >= 0))
                    return Fail(t.line, "transition '" + t.name + "': the blend time cannot be negative");
            }
            // An empty default is allowed and is written as a name of zeros; a given one must be a
            // transition of this same state.
            if (!st.defaultTransition.empty()) {
                bool known = false;
                for (const Transition& t : st.transitions)
                    known = known || Lower(t.name) == Lower(st.defaultTransition);
                if (!known)
                    return Fail(n.line, "state '" + n.name + "': unknown default transition '" + st.defaultTransition +
                                            "'");
            }
        }
        return true;
    }

    void Base(ast::FileBuilder* out, const Node& n, size_t i, size_t inputs)
    {
        Node box = n;
        if (!n.box) {
            // A node without a box goes on a grid of six columns by its place in the writing
            // order: i = 8 gives x = 320, y = 80.
            box.x = 160.0f * float(i % 6);
            box.y = 80.0f * float(i / 6);
        }
        const auto connectors = n.ownConnectors ? n.connectors : DefaultConnectors(box, inputs);
        ast::Out& d = out->Data();
        d.F32(box.x);
        d.F32(box.y);
        d.F32(box.width);
        d.F32(box.height);
        d.U32(uint32_t(connectors.size()));
        for (const auto& c : connectors) {
            d.F32(c[0]);
            d.F32(c[1]);
        }
    }

    // A reference to a node of the graph under the node's own spelling.
    void NodeRef(ast::Out& d, const AnimGraph& g, const std::string& name)
    {
        const Node* n = FindNode(g, name);
        Ref(d, n->name, FindNodeType(n->kind)->code);
    }

    // The order of the writes is the file's layout, so no field may be moved. order comes from
    // CheckAnimGraph and puts inputs before the nodes that use them.
    bool WriteAnimGraph(const AnimGraph& g, const std::vector<size_t>& order, ast::FileBuilder* out)
    {
        for (size_t i = 0; i < order.size(); ++i) {
            const Node& n = g.nodes[order[i]];
            const NodeType* t = FindNodeType(n.kind);
            // The type's own version sits above the low byte, as << binds tighter than |: a base
            // of 1 and a type version of 2 would give 0x201.
            out->BeginEntry(t->code, n.name, kNodeBaseVersion | t->version << 8);
            ast::Out& d = out->Data();
            Base(out, n, i, InputsOf(n).size());
            int32_t control = 0;
            switch (n.kind) {
            case NodeKind::Output:
                NodeRef(d, g, n.inputs[0]);
                break;
            case NodeKind::Anim:
                d.I32(AnimOf(n));
                break;
            case NodeKind::Blend:
            case NodeKind::MultiBlend: {
                ResolveControl(g, n, &control);
                const size_t count = n.children.size();
                d.U32(uint32_t(count));
                for (size_t c = 0; c < count; ++c) {
                    const Child& ch = n.children[c];
                    NodeRef(d, g, ch.input);
                    float low = ch.a, high = ch.b;
                    if (!n.ranges) {
                        // Even ranges: each child peaks at its place and
                        // overlaps its neighbours.
                        const float e = count > 1 ? 1.0f / float(count - 1) : 0.0f;
                        // Three children give e = 0.5 and the ranges 0 to 0.5, 0 to 1 and 0.5 to
                        // 1. One child takes 0 to 1, and is set apart because count - 1 would
                        // divide by zero.
                        low = count > 1 ? std::clamp((float(c) - 1) * e, 0.0f, 1.0f) : 0.0f;
                        high = count > 1 ? std::clamp((float(c) + 1) * e, 0.0f, 1.0f) : 1.0f;
                    }
                    d.F32(low);
                    d.F32(high);
                }
                d.I32(control);
                d.U32(n.smooth ? 1 : 0);
                d.I32(n.mode);
                d.U32(0);
                break;
            }
            case NodeKind::Feather: {
                ResolveControl(g, n, &control);
                std::vector<float> weights;
                std::vector<std::string> bones;
                // Worked out again, this time with the bone names; the weights cover the whole
                // skeleton, not just the bones the description lists.
                if (!BoneWeights(g, n, &weights, &bones))
                    return false;
                NodeRef(d, g, n.inputs[0]);
                NodeRef(d, g, n.inputs[1]);
                d.I32(control);
                d.U32(uint32_t(weights.size()));
                for (size_t b = 0; b < weights.size(); ++b) {
                    Name32(d, bones[b]);
                    d.F32(weights[b]);
                }
                d.U32(uint32_t(n.values.size()));
                for (const auto& v : n.values) {
                    Name32(d, v.first);
                    d.F32(v.second);
                }
                d.I32(n.mode);
                d.U32(0);
                break;
            }
            case NodeKind::Random:
                ResolveControl(g, n, &control);
                d.I32(n.initial);
                d.F32(n.switchTime);
                d.U32(n.noRepeat ? 1 : 0);
                d.U32(uint32_t(n.children.size()));
                for (const Child& ch : n.children) {
                    NodeRef(d, g, ch.input);
                    d.F32(ch.a);
                    d.F32(ch.b);
                }
                d.I32(control);
                break;
            case NodeKind::Operation:
                d.U32(n.add ? 1 : 0);
                NodeRef(d, g, n.inputs[0]);
                NodeRef(d, g, n.inputs[1]);
                break;
            case NodeKind::Direction:
                ResolveControl(g, n, &control);
                d.U32(n.perCycle ? 1 : 0);
                NodeRef(d, g, n.inputs[0]);
                d.I32(control);
                break;
            // ControlVars has no fields past the base; states are written by WriteStateGraph.
            case NodeKind::ControlVars:
            case NodeKind::State:
                break;
            }
            out->EndEntry();
        }
        // The graph's entry closes the group, listing its nodes in the order they were written.
        out->BeginEntry(kAnimGraphCode, g.name, kAnimGraphVersion);
        ast::Out& d = out->Data();
        Name32(d, m_doc.list);
        d.U32(uint32_t(order.size()));
        for (size_t i : order)
            Ref(d, g.nodes[i].name, FindNodeType(g.nodes[i].kind)->code);
        Name32(d, g.syncMarkers > 0 ? g.syncTrack : std::string());
        d.I32(g.syncMarkers);
        out->EndEntry();
        return true;
    }

    // Cannot fail, as CheckStateGraph has settled what it looks up. State nodes come first, then
    // the graph entry that lists them.
    void WriteStateGraph(const StateGraph& s, ast::FileBuilder* out)
    {
        const uint32_t code = FindNodeType(NodeKind::State)->code;
        for (size_t i = 0; i < s.states.size(); ++i) {
            const State& st = s.states[i];
            out->BeginEntry(code, st.node.name, kNodeBaseVersion | FindNodeType(NodeKind::State)->version << 8);
            ast::Out& d = out->Data();
            Base(out, st.node, i, 0);
            // Takes the graph's own spelling, as a state may name it in another case.
            std::string graph = st.graph;
            for (const AnimGraph& g : m_doc.animGraphs)
                if (Lower(g.name) == Lower(st.graph))
                    graph = g.name;
            Name32(d, graph);
            d.U32(uint32_t(st.transitions.size()));
            for (const Transition& t : st.transitions) {
                d.U32(0);
                Name32(d, t.name);
                d.F32(t.blend);
                d.U32(0);
                d.U32(0);
                Name32(d, t.target);
            }
            d.U32(st.loop ? 1 : 0);
            Name32(d, st.defaultTransition);
            out->EndEntry();
        }
        out->BeginEntry(kStateGraphCode, s.name, kStateGraphVersion);
        ast::Out& d = out->Data();
        Name32(d, m_doc.list);
        d.U32(uint32_t(s.states.size()));
        for (const State& st : s.states)
            Ref(d, st.node.name, code);
        // The controls' positions here are the indices ResolveControl gave to nodes, so this order
        // must not change.
        d.U32(uint32_t(s.controls.size()));
        for (const Control& c : s.controls) {
            d.U32(0);
            Name32(d, c.name);
            d.F32(c.minimum);
            d.F32(c.maximum);
            d.F32(c.value);
        }
        out->EndEntry();
    }

    const GraphDoc& m_doc;
    const AnimSource& m_anims;
    std::string* m_error;
    std::map<const AnimGraph*, std::unordered_map<std::string, size_t>> m_nodeIndex;
};

}  // namespace

std::vector<std::array<float, 2>> DefaultConnectors(const Node& n, size_t inputs)
{
    std::vector<std::array<float, 2>> c;
    if (n.kind == NodeKind::ControlVars)
        return c;
    // Positions count from the box's centre. For a box of 100 by 60 with two inputs: (50, 0), then
    // (-50, -10) and (-50, 10), the inputs evenly spaced along one side.
    c.push_back({n.width / 2, 0});
    for (size_t k = 0; k < inputs; ++k)
        c.push_back({-n.width / 2, n.height * float(k + 1) / float(inputs + 1) - n.height / 2});
    return c;
}

// Plain inputs first, then children. Visit, FirstAnim and the connector count go by this list, so
// a new way of naming an input has to be added here.
std::vector<std::string> InputsOf(const Node& n)
{
    std::vector<std::string> in = n.inputs;
    for (const Child& c : n.children)
        in.push_back(c.input);
    return in;
}

bool CompileGraphs(const GraphDoc& doc, const AnimSource& anims, ast::FileBuilder* out, std::string* error)
{
    // Check everything first so that a refused description writes nothing.
    ast::FileBuilder scratch;
    // Run opens no block itself, so the caller must have begun one in out, as is done here for
    // scratch.
    scratch.BeginBlock();
    if (!Compiler(doc, anims, error).Run(&scratch))
        return false;
    return Compiler(doc, anims, error).Run(out);
}

}  // namespace graphtool
