// Reads the graph and node entries of an asset file back into a description
// (every size checked against its entry) and prints a description as text.
#include "tools/graphtool/GraphText.h"

#include "tools/common/ToolReader.h"
#include "tools/modeltool/AnimWriter.h"

#include <cstdio>
#include <cstring>
#include <map>

namespace graphtool {
namespace {

// Names are read as the loader reads them: up to 32 characters.
class In : public tools::ByteReader {
public:
    using ByteReader::ByteReader;
    // Reads through the shared fixed-width name reader, so each call moves on by one whole name
    // field however short the name is.
    std::string Name() { return ByteReader::Name(kNameBytes, false); }
    // A node reference: the name and the type code in reading order.
    std::string Ref(uint32_t* code)
    {
        const std::string name = Name();
        *code = 0;
        // Built from the first byte down, so the bytes 53 47 50 48 give 0x53475048. The graph
        // readers compare the result with a node type's code.
        for (int i = 0; i < 4; ++i)
            *code = *code << 8 | U8();
        return name;
    }
};

// One entry as found in the file. It points at its data instead of holding a copy, so the file's
// bytes must outlive it.
struct Entry {
    uint32_t type = 0, version = 0;
    std::string name;
    const uint8_t* data = nullptr;
    size_t size = 0;
};

// Every plain or append entry of every block, in file order.
bool Entries(const std::vector<uint8_t>& file, std::vector<Entry>* out, std::string* error)
{
    In in(file.data(), file.size());
    while (in.Ok() && in.Left() > 0) {
        // Both words are read in order and the test stops at the first mismatch. Each block
        // carries its own header, so this runs again when one block's entries are done.
        if (in.U32() != ast::Code("PXAS") || in.U32() != ast::Code("SETF"))
            return *error = "not a little-endian asset block", false;
        in.U32();
        const uint32_t count = in.U32();
        // The count comes straight from the file, so the loop also stops as soon as a read fails.
        // A huge count in a short file therefore costs nothing.
        for (uint32_t e = 0; e < count && in.Ok(); ++e) {
            Entry entry;
            uint32_t first = in.U32();
            const bool ref = first == ast::Code("REF@");
            // An append entry has its marker first and its real type code in the next word; a
            // plain entry starts with the type code itself.
            if (first == ast::Code("APP@"))
                first = in.U32();
            entry.type = first;
            // The low 16 bits hold the version. Node entries split them again: 0x0201 is node
            // version 2 over base version 1.
            entry.version = in.U32() & 0xFFFF;
            const uint32_t data = in.U32(), chunks = in.U32();
            entry.name = in.String();
            // A reference entry has three more fields after its name. They must be consumed to
            // stay aligned with the next entry, although the entry itself is not kept.
            if (ref) {
                in.U32();
                in.String();
                in.U32();
            }
            entry.size = data;
            entry.data = in.Bytes(data);
            in.Skip(chunks);
            // An entry whose bytes ran out is not stored, so what is in the list has all its data
            // even when the function goes on to return false.
            if (!ref && in.Ok())
                out->push_back(entry);
        }
    }
    if (!in.Ok())
        return *error = "the file is cut short", false;
    return true;
}

// Lets the reader pass over the file's other entries, and gives HasGraphEntries the same idea of
// what belongs to a graph.
bool IsGraphCode(uint32_t code)
{
    return code == kStateGraphCode || code == kAnimGraphCode || FindNodeType(code) != nullptr;
}

// Reads one file in a single pass. Nodes and states are collected by name as they come, and each
// graph entry then picks its own from those already collected, so a node must precede the graph
// that uses it.
class Reader {
public:
    explicit Reader(std::string* error) : m_error(error) {}

    bool Read(const std::vector<uint8_t>& file, GraphDoc* doc)
    {
        std::vector<Entry> entries;
        if (!Entries(file, &entries, m_error))
            return false;
        for (const Entry& e : entries) {
            if (!IsGraphCode(e.type))
                continue;
            // A reader limited to this entry's bytes, so counts are checked against what is left
            // of the entry and not of the file.
            In in(e.data, e.size);
            bool ok = true;
            if (e.type == kAnimGraphCode)
                ok = AnimGraphEntry(e, in, doc);
            else if (e.type == kStateGraphCode)
                ok = StateGraphEntry(e, in, doc);
            else
                ok = NodeEntry(e, in);
            if (!ok)
                return false;
            // Every entry has to be consumed to its last byte. This is why the readers below also
            // read fields they have no use for: dropping one such read would make good entries
            // fail here.
            if (!in.Ok() || in.Left() != 0)
                return Fail(e, "its data does not match its size");
        }
        return true;
    }

private:
    // Returns false in every case, so callers can report and leave in one statement.
    bool Fail(const Entry& e, const std::string& why)
    {
        *m_error = "entry '" + e.name + "' (" + ast::CodeText(e.type) + "): " + why;
        return false;
    }

    // Reads a count and refuses it when that many records of `each` bytes cannot fit in the rest
    // of the entry. Dividing avoids the overflow a multiplication could have: with 100 bytes left
    // and records of 44, 100 / 44 is 2, so a count of 3 fails.
    bool Count(const Entry& e, In& in, size_t each, uint32_t* n)
    {
        *n = in.U32();
        if (!in.Ok() || *n > 0x7FFFFFFF || (each && *n > in.Left() / each))
            return Fail(e, "a count runs past the entry");
        return true;
    }

    // Children of a blend or randomize node: a reference and two floats each.
    bool Children(const Entry& e, In& in, Node* n)
    {
        uint32_t count = 0, code = 0;
        if (!Count(e, in, kNodeRefBytes + 8, &count))
            return false;
        for (uint32_t c = 0; c < count; ++c) {
            Child ch;
            // The type code goes into a scratch variable and is dropped; a child is kept by name
            // alone.
            ch.input = in.Ref(&code);
            ch.a = in.F32();
            ch.b = in.F32();
            n->children.push_back(ch);
        }
        return true;
    }

    // Reads the part common to all nodes (box, then connectors), then the fields of its kind in
    // file order. The result goes into one of the two maps, not into the document; a node that no
    // graph refers to does not reach the text.
    bool NodeEntry(const Entry& e, In& in)
    {
        const NodeType* t = FindNodeType(e.type);
        // The base version may be newer than 1, but the node type's own version, checked next, has
        // to match exactly because it fixes the layout of the fields below.
        if ((e.version & 0xFF) < 1)
            return Fail(e, "base version 0");
        if ((e.version >> 8) != t->version)
            return Fail(e, "node version " + std::to_string(e.version >> 8) + " is not the one this tool writes (" +
                               std::to_string(t->version) + ")");
        Node n;
        n.kind = t->kind;
        n.name = e.name;
        n.box = true;
        n.x = in.F32();
        n.y = in.F32();
        n.width = in.F32();
        n.height = in.F32();
        uint32_t count = 0;
        if (!Count(e, in, 8, &count))
            return false;
        // Marks the connectors as given explicitly. Box later leaves them out of the text when
        // they equal the defaults.
        n.ownConnectors = true;
        // The braces matter: they guarantee left to right evaluation, so the first float read is
        // the first coordinate.
        for (uint32_t c = 0; c < count; ++c)
            n.connectors.push_back({in.F32(), in.F32()});
        uint32_t code = 0;
        State st;
        switch (n.kind) {
        case NodeKind::Output:
            n.inputs.push_back(in.Ref(&code));
            break;
        case NodeKind::Anim:
            n.animIndex = in.I32();
            break;
        case NodeKind::Blend:
        case NodeKind::MultiBlend:
            if (!Children(e, in, &n))
                return false;
            n.ranges = true;
            n.control.index = in.I32();
            n.smooth = in.U32() != 0;
            n.mode = in.I32();
            // Unused, but it has to be read for the entry to end exactly.
            in.U32();
            break;
        case NodeKind::Feather: {
            n.inputs.push_back(in.Ref(&code));
            n.inputs.push_back(in.Ref(&code));
            n.control.index = in.I32();
            if (!Count(e, in, kNameBytes + 4, &count))
                return false;
            // Bones of weight 0 are consumed but not kept, so the text lists just the bones that
            // carry weight.
            for (uint32_t b = 0; b < count; ++b) {
                BoneWeight w;
                w.bone = in.Name();
                w.weight = in.F32();
                if (w.weight != 0)
                    n.bones.push_back(w);
            }
            if (!Count(e, in, kNameBytes + 4, &count))
                return false;
            for (uint32_t v = 0; v < count; ++v) {
                // The name is read in a statement of its own because the order in which call
                // arguments are evaluated is not fixed; both reads in one call could swap.
                std::string name = in.Name();
                n.values.emplace_back(name, in.F32());
            }
            n.mode = in.I32();
            in.U32();
            break;
        }
        case NodeKind::Random:
            // Here the settings come before the children and the control index after them, unlike
            // in the blend nodes, where everything follows the children.
            n.initial = in.I32();
            n.switchTime = in.F32();
            n.noRepeat = in.U32() != 0;
            if (!Children(e, in, &n))
                return false;
            n.control.index = in.I32();
            break;
        case NodeKind::Operation:
            n.add = in.U32() != 0;
            n.inputs.push_back(in.Ref(&code));
            n.inputs.push_back(in.Ref(&code));
            break;
        case NodeKind::Direction:
            // Compared with 1, not with zero as the other flags are: a stored 2 reads as false.
            n.perCycle = in.U32() == 1;
            n.inputs.push_back(in.Ref(&code));
            n.control.index = in.I32();
            break;
        case NodeKind::ControlVars:
            break;
        case NodeKind::State: {
            st.graph = in.Name();
            if (!Count(e, in, kTransitionBytes, &count))
                return false;
            // Each record is 80 bytes: a skipped word, the name, the blend, two skipped words and
            // the target.
            for (uint32_t c = 0; c < count; ++c) {
                Transition t;
                in.U32();
                t.name = in.Name();
                t.blend = in.F32();
                in.U32();
                in.U32();
                t.target = in.Name();
                st.transitions.push_back(t);
            }
            st.loop = in.U32() != 0;
            st.defaultTransition = in.Name();
            break;
        }
        }
        // States have a map of their own, so a state and a node may share a name. In either map a
        // repeated name replaces the earlier entry, while graphs read before that keep their copy.
        if (n.kind == NodeKind::State) {
            st.node = n;
            m_states[e.name] = st;
        } else {
            m_nodes[e.name] = n;
        }
        return true;
    }

    // The graph base data: the list name and the nodes by name.
    bool GraphBase(const Entry& e, In& in, GraphDoc* doc, std::vector<std::pair<std::string, uint32_t>>* refs)
    {
        if (e.version < 1)
            return Fail(e, "version 0");
        const std::string list = in.Name();
        // The first list name that is not empty stands for the whole document; later graphs do not
        // change it.
        if (doc->list.empty())
            doc->list = list;
        uint32_t count = 0;
        if (!Count(e, in, kNodeRefBytes, &count))
            return false;
        for (uint32_t i = 0; i < count; ++i) {
            uint32_t code = 0;
            std::string name = in.Ref(&code);
            refs->emplace_back(name, code);
        }
        return true;
    }

    bool AnimGraphEntry(const Entry& e, In& in, GraphDoc* doc)
    {
        std::vector<std::pair<std::string, uint32_t>> refs;
        if (!GraphBase(e, in, doc, &refs))
            return false;
        // The whole 16-bit version must be 3, so 0x0103 is refused. State graphs compare just the
        // low byte.
        if (e.version != kAnimGraphVersion)
            return Fail(e, "version " + std::to_string(e.version) + " is not the one this tool writes");
        AnimGraph g;
        g.name = e.name;
        g.syncTrack = in.Name();
        g.syncMarkers = in.I32();
        for (const auto& r : refs) {
            const auto it = m_nodes.find(r.first);
            // Both the name and the type code of the reference must match. The lookup is tested
            // first, so a missing name is not dereferenced.
            if (it == m_nodes.end() || FindNodeType(it->second.kind)->code != r.second)
                return Fail(e, "node '" + r.first + "' is not an earlier entry of type " + ast::CodeText(r.second));
            g.nodes.push_back(it->second);
        }
        doc->animGraphs.push_back(g);
        return true;
    }

    bool StateGraphEntry(const Entry& e, In& in, GraphDoc* doc)
    {
        std::vector<std::pair<std::string, uint32_t>> refs;
        if (!GraphBase(e, in, doc, &refs))
            return false;
        // Only the low byte counts here: 0x0102 passes as version 2.
        if ((e.version & 0xFF) != kStateGraphVersion)
            return Fail(e, "version " + std::to_string(e.version) + " is not the one this tool writes");
        StateGraph s;
        s.name = e.name;
        for (const auto& r : refs) {
            const auto it = m_states.find(r.first);
            if (it == m_states.end() || r.second != FindNodeType(NodeKind::State)->code)
                return Fail(e, "state '" + r.first + "' is not an earlier state entry");
            s.states.push_back(it->second);
        }
        uint32_t count = 0;
        if (!Count(e, in, kControlBytes, &count))
            return false;
        // Each control takes 48 bytes: a skipped word, the name and three floats, in the order
        // minimum, maximum, value.
        for (uint32_t c = 0; c < count; ++c) {
            Control v;
            in.U32();
            v.name = in.Name();
            v.minimum = in.F32();
            v.maximum = in.F32();
            v.value = in.F32();
            s.controls.push_back(v);
        }
        doc->stateGraphs.push_back(s);
        return true;
    }

    std::string* m_error;
    // Both maps last for the whole file, not just one block, so a graph may use nodes from an
    // earlier block.
    std::map<std::string, Node> m_nodes;
    std::map<std::string, State> m_states;
};

// A word of the text, quoted when it holds a blank or a comment mark.
std::string Word(const std::string& s)
{
    // An empty string is quoted too; printed bare it would vanish and the next word would take its
    // place.
    if (!s.empty() && s.find_first_of(" \t#\"") == std::string::npos)
        return s;
    return "\"" + s + "\"";
}

std::string Num(float v)
{
    char b[32];
    // Nine significant digits are enough to get the same float back from the text.
    std::snprintf(b, sizeof b, "%.9g", double(v));
    return b;
}

const char* ModeWord(int32_t mode)
{
    static const char* const kModes[] = {"interpolate", "add", "subtract"};
    // Null for a mode outside 0 to 2, so callers test the result before using it.
    return mode >= 0 && mode < 3 ? kModes[mode] : nullptr;
}

// Ends the node's own line and then adds its connector lines. Anything that belongs on the node's
// line must be appended before this.
std::string Box(const Node& n, size_t inputs)
{
    std::string s = " at " + Num(n.x) + " " + Num(n.y) + " " + Num(n.width) + " " + Num(n.height) + "\n";
    if (n.ownConnectors && n.connectors != DefaultConnectors(n, inputs))
        for (const auto& c : n.connectors)
            s += "    connector " + Num(c[0]) + " " + Num(c[1]) + "\n";
    return s;
}

std::string ControlText(const ControlRef& c)
{
    // A control read from a file has just an index and prints as a number; one that came from text
    // may have a name, which is preferred.
    return " control " + (c.name.empty() ? std::to_string(c.index) : Word(c.name));
}

}  // namespace

// The document is cleared first. After a failure it holds the graphs read before the bad entry, so
// callers should use it only when the result is true.
bool ReadGraphEntries(const std::vector<uint8_t>& file, GraphDoc* doc, std::string* error)
{
    *doc = GraphDoc{};
    return Reader(error).Read(file, doc);
}

bool HasGraphEntries(const std::vector<uint8_t>& file)
{
    std::vector<Entry> entries;
    std::string error;
    // The result is ignored on purpose of the question asked: a graph entry found ahead of the
    // point where reading failed still counts.
    Entries(file, &entries, &error);
    for (const Entry& e : entries)
        if (IsGraphCode(e.type))
            return true;
    return false;
}

bool LoadAnimSource(const std::vector<uint8_t>& file, const std::string& list, AnimSource* out, std::string* error)
{
    modeltool::ReadAnimList l;
    if (!modeltool::ReadAnimAsset(file, list, &l, error))
        return false;
    *out = AnimSource{};
    // One slot per animation, empty until a group names it, so an animation without a name of its
    // own keeps an empty string.
    out->names.resize(l.anims.size());
    for (size_t g = 0; g < l.groups.size(); ++g) {
        // A group with several variants cannot name one animation uniquely, so it is passed over.
        if (l.groups[g].variants.size() != 1)
            continue;
        std::string name = l.groups[g].name;
        // Puts each ancestor's name in front: a group "fast" under "run" under "move" becomes
        // "move run fast".
        for (int p = l.groups[g].parent; p >= 0; p = l.groups[size_t(p)].parent)
            name = l.groups[size_t(p)].name + " " + name;
        const int16_t v = l.groups[g].variants[0];
        if (v >= 0 && size_t(v) < out->names.size())
            out->names[size_t(v)] = name;
    }
    for (const modeltool::ReadAnimEntry& a : l.anims) {
        const auto& bones = l.skeletons[size_t(l.data[a.data].skeleton)];
        std::vector<std::string> names;
        std::vector<int> parents;
        for (const modeltool::AnimBone& b : bones) {
            names.push_back(b.name);
            // A parent outside the skeleton's bones becomes -1, so users of the list can index
            // with any value that is not negative.
            parents.push_back(b.parent >= 0 && size_t(b.parent) < bones.size() ? b.parent : -1);
        }
        // Added once per animation, even when several share a skeleton, so bones and parents have
        // the same index as names.
        out->bones.push_back(names);
        out->parents.push_back(parents);
    }
    return true;
}

// Prints nodes in the order the graph holds them. It indexes inputs by kind without checking, so
// an output needs one input and a feather or operation node two, as NodeEntry provides.
std::string PrintGraphText(const GraphDoc& doc, const AnimSource* anims)
{
    std::string s = "animlist " + Word(doc.list) + "\n";
    for (const AnimGraph& g : doc.animGraphs) {
        s += "\nanimgraph " + Word(g.name);
        if (g.syncMarkers != 0)
            s += " sync " + Word(g.syncTrack) + " " + std::to_string(g.syncMarkers);
        s += "\n";
        for (const Node& n : g.nodes) {
            s += "  " + std::string(FindNodeType(n.kind)->word) + " " + Word(n.name);
            // Mode 0 is the default and is left out, so " mode add" or " mode subtract" appears
            // just for 1 and 2.
            const std::string mode = n.mode != 0 && ModeWord(n.mode) ? std::string(" mode ") + ModeWord(n.mode) : "";
            // Collects the indented lines apart, because the node's own line is not finished until
            // Box has added the position.
            std::string nested;
            switch (n.kind) {
            case NodeKind::Output:
                s += " input " + Word(n.inputs[0]);
                break;
            case NodeKind::Anim:
                // Falls back to the bare index when there is no list, the index is outside it or
                // the animation has no unique name.
                if (anims && n.animIndex >= 0 && size_t(n.animIndex) < anims->names.size() &&
                    !anims->names[size_t(n.animIndex)].empty())
                    s += " " + Word(anims->names[size_t(n.animIndex)]);
                else
                    s += " index " + std::to_string(n.animIndex);
                break;
            case NodeKind::Blend:
            case NodeKind::MultiBlend:
                // Smoothing is on by default, so it is mentioned only when off.
                s += ControlText(n.control) + (n.smooth ? "" : " smooth off") + mode;
                for (const Child& c : n.children)
                    nested += "    child " + Word(c.input) + " " + Num(c.a) + " " + Num(c.b) + "\n";
                break;
            case NodeKind::Feather:
                s += " base " + Word(n.inputs[0]) + " overlay " + Word(n.inputs[1]) + ControlText(n.control) + mode;
                for (const BoneWeight& b : n.bones)
                    nested += "    bone " + Word(b.bone) + " " + Num(b.weight) + (b.subtree ? " subtree" : "") + "\n";
                for (const auto& v : n.values)
                    nested += "    value " + Word(v.first) + " " + Num(v.second) + "\n";
                break;
            case NodeKind::Random:
                s += ControlText(n.control) + " initial " + std::to_string(n.initial) + " switch " + Num(n.switchTime) +
                     (n.noRepeat ? " norepeat" : "");
                for (const Child& c : n.children)
                    nested += "    child " + Word(c.input) + " " + Num(c.a) + " " + Num(c.b) + "\n";
                break;
            case NodeKind::Operation:
                s += std::string(n.add ? " add " : " subtract ") + Word(n.inputs[0]) + " " + Word(n.inputs[1]);
                break;
            case NodeKind::Direction:
                s += " input " + Word(n.inputs[0]) + ControlText(n.control) + (n.perCycle ? " percycle" : "");
                break;
            case NodeKind::ControlVars:
            case NodeKind::State:
                break;
            }
            s += Box(n, InputsOf(n).size()) + nested;
        }
        s += "end\n";
    }
    for (const StateGraph& g : doc.stateGraphs) {
        s += "\nstategraph " + Word(g.name) + "\n";
        for (const auto& c : g.controls)
            s += "  control " + Word(c.name) + " " + Num(c.minimum) + " " + Num(c.maximum) + " " + Num(c.value) + "\n";
        for (const State& st : g.states) {
            s += "  state " + Word(st.node.name) + " graph " + Word(st.graph) + (st.loop ? " loop" : "");
            if (!st.defaultTransition.empty())
                s += " default " + Word(st.defaultTransition);
            // A state has no inputs to draw, so its connectors are compared with the defaults for
            // zero inputs.
            s += Box(st.node, 0);
            for (const Transition& t : st.transitions)
                s += "    transition " + Word(t.name) + " " + Word(t.target) + " " + Num(t.blend) + "\n";
        }
        s += "end\n";
    }
    return s;
}

}  // namespace graphtool
