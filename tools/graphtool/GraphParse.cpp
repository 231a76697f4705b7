// The graph text reader: one statement per line, blank-separated words,
// double quotes around a word with blanks, '#' to the end of the line a
// comment. See docs/FORMATS.md for the statements.
#include "tools/graphtool/GraphText.h"

#include <cmath>
#include <cstdlib>
#include <sstream>

namespace graphtool {
namespace {

// Turns graph text into a GraphDoc, stopping at the first error with a "file:line: reason"
// message. ParseGraphText cuts the text into lines, Words splits each line, and Parser::Line
// handles the statement by its first word and by which graph is open. Between lines the Parser
// keeps pointers to the open graph and its latest node or state, so nested statements such as
// 'child' or 'transition' attach to whatever came last. Finish has to run after the last line to
// catch an unclosed graph or an absent 'animlist'. Input and target names are stored as written,
// without checking that they exist. The table below serves both the word lookup and the
// FindNodeType lookups.
const NodeType kTypes[] = {
    {NodeKind::Output, "output", ast::Code("NDOU"), 1},
    {NodeKind::Anim, "anim", ast::Code("NDAN"), 1},
    {NodeKind::Blend, "blend", ast::Code("NDBL"), 7},
    {NodeKind::MultiBlend, "multiblend", ast::Code("NDMB"), 7},
    {NodeKind::Feather, "feather", ast::Code("NDFT"), 6},
    {NodeKind::Random, "random", ast::Code("NDRD"), 5},
    {NodeKind::Operation, "operation", ast::Code("NDOP"), 2},
    {NodeKind::Direction, "direction", ast::Code("NDDC"), 6},
    {NodeKind::ControlVars, "controlvars", ast::Code("NDCV"), 2},
    {NodeKind::State, "state", ast::Code("NDST"), 3},
};

// Finds the type for a statement word inside an animation graph, or null. State is left out
// because states are written only in state graphs; FindNodeType still finds its entry.
const NodeType* FindWord(const std::string& w)
{
    for (const NodeType& t : kTypes)
        if (w == t.word && t.kind != NodeKind::State)
            return &t;
    return nullptr;
}

// Splits a line into words; false on an unclosed quote.
bool Words(const std::string& line, std::vector<std::string>* out)
{
    // The caller reuses one vector for all lines, so the previous line's words must go first.
    out->clear();
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        // A carriage return counts as a blank, so text with CRLF line ends reads the same as text
        // with LF.
        if (c == ' ' || c == '\t' || c == '\r') {
            ++i;
        } else if (c == '#') {
            break;
        } else if (c == '"') {
            // There is no escape for a quote inside quotes. Blanks and '#' between the quotes are
            // kept, and "" yields an empty word, which still counts as a word.
            const size_t end = line.find('"', i + 1);
            if (end == std::string::npos)
                return false;
            out->push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
        } else {
            // The current character is none of the stop characters, so the word has at least one
            // character and the loop always advances. A quote or '#' ends a word without a blank:
            // a"b c"#d gives the two words a and b c.
            size_t end = i;
            while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r' &&
                   line[end] != '"' && line[end] != '#')
                ++end;
            out->push_back(line.substr(i, end - i));
            i = end;
        }
    }
    return true;
}

// Holds the state of one parse. At most one of m_animGraph and m_stateGraph is set at a time, and
// both are null outside a graph.
class Parser {
public:
    Parser(const std::string& file, GraphDoc* doc, std::string* error) : m_file(file), m_doc(doc), m_error(error) {}

    // Handles one statement. The word list must not be empty, since w[0] is read as the keyword,
    // and it is only borrowed for the call. The keywords tested here come before the graph's own
    // statements, so they mean the same everywhere.
    bool Line(int line, const std::vector<std::string>& w)
    {
        m_line = line;
        m_w = &w;
        // Reading starts after the keyword. Last() relies on this, as it looks at the word before
        // m_at.
        m_at = 1;
        const std::string& k = w[0];
        if (k == "end") {
            if (!m_animGraph && !m_stateGraph)
                return Fail("'end' without a graph");
            // All four pointers are cleared together; a leftover node or state would let a 'child'
            // or 'transition' in the next graph attach to the previous one.
            m_animGraph = nullptr;
            m_stateGraph = nullptr;
            m_node = nullptr;
            m_state = nullptr;
            return Done();
        }
        if (k == "animlist") {
            if (m_animGraph || m_stateGraph)
                return Fail("'animlist' inside a graph");
            // An empty list name means no 'animlist' was seen yet. That works because Name refuses
            // an empty name.
            if (!m_doc->list.empty())
                return Fail("a second 'animlist'");
            m_doc->listLine = line;
            return Name(&m_doc->list) && Done();
        }
        if (k == "animgraph" || k == "stategraph") {
            if (m_animGraph || m_stateGraph)
                return Fail("'" + k + "' inside a graph (missing 'end')");
            if (k == "stategraph") {
                m_stateGraph = &m_doc->stateGraphs.emplace_back();
                m_stateGraph->line = line;
                return Name(&m_stateGraph->name) && Done();
            }
            m_animGraph = &m_doc->animGraphs.emplace_back();
            m_animGraph->line = line;
            if (!Name(&m_animGraph->name))
                return false;
            // The 'sync' option takes two words, a track name and a whole number. If it is
            // repeated, the last one wins.
            while (More()) {
                if (Word() != "sync")
                    return Fail("unknown option '" + Last() + "' of an animation graph");
                if (!Name(&m_animGraph->syncTrack) || !Int(&m_animGraph->syncMarkers))
                    return false;
            }
            return true;
        }
        if (m_stateGraph)
            return StateGraphLine(k);
        if (m_animGraph)
            return AnimGraphLine(k);
        return Fail("'" + k + "' outside a graph");
    }

    // Checks what only the end of the text can show. For an unclosed graph the message carries the
    // line of the last statement, which m_line still holds.
    bool Finish()
    {
        if (m_animGraph || m_stateGraph)
            return Fail("the last graph has no 'end'");
        if (m_doc->list.empty())
            return m_line = 0, Fail("no 'animlist' statement");
        return true;
    }

private:
    // Always returns false, so a caller can set the message and leave in one return statement.
    bool Fail(const std::string& why)
    {
        *m_error = m_file + ":" + std::to_string(m_line) + ": " + why;
        return false;
    }
    bool More() const { return m_at < m_w->size(); }
    const std::string& Last() const { return (*m_w)[m_at - 1]; }
    // Takes the next word, or returns an empty string without moving on when none is left. Callers
    // that must tell a missing word from an empty one call Need first.
    std::string Word()
    {
        if (!More())
            return {};
        return (*m_w)[m_at++];
    }
    // Ends a statement with a fixed form: leftover words are an error, not ignored.
    bool Done() { return More() ? Fail("unexpected '" + (*m_w)[m_at] + "'") : true; }
    bool Need(const char* what)
    {
        if (More())
            return true;
        return Fail(std::string("missing ") + what + " after '" + Last() + "'");
    }
    // Reads a name of 1 to kNameBytes - 1 bytes. The limit counts bytes, so characters outside
    // ASCII use up more than one in UTF-8.
    bool Name(std::string* out)
    {
        if (!Need("a name"))
            return false;
        *out = Word();
        if (out->empty() || out->size() >= kNameBytes)
            return Fail("the name '" + *out + "' must have 1 to " + std::to_string(kNameBytes - 1) + " characters");
        return true;
    }
    bool Float(float* out)
    {
        if (!Need("a number"))
            return false;
        const std::string s = Word();
        char* end = nullptr;
        const float v = std::strtof(s.c_str(), &end);
        // The whole word must be consumed, so 1.5x fails. strtof also accepts "inf" and "nan" and
        // returns infinity on overflow; the isfinite test turns all of these away.
        if (s.empty() || *end || !std::isfinite(v))
            return Fail("'" + s + "' is not a number");
        *out = v;
        return true;
    }
    bool Int(int32_t* out)
    {
        if (!Need("a whole number"))
            return false;
        const std::string s = Word();
        char* end = nullptr;
        const long v = std::strtol(s.c_str(), &end, 10);
        // Base 10 must consume the whole word, so 0x10 stops at the x and fails. The lowest 32-bit
        // value, -2147483648, is refused as well.
        if (s.empty() || *end || v < -2147483647L || v > 2147483647L)
            return Fail("'" + s + "' is not a whole number");
        *out = int32_t(v);
        return true;
    }
    // Reads a control given either by index or by name. A word that is a whole number is an index,
    // even in quotes: 3 gives index 3 and an empty name, while 3rd gives that name and index -1. A
    // negative number is an error, not a name.
    bool Control(ControlRef* c)
    {
        if (!Need("a control"))
            return false;
        const std::string s = Word();
        char* end = nullptr;
        const long v = std::strtol(s.c_str(), &end, 10);
        c->name.clear();
        if (!s.empty() && !*end) {
            if (v < 0 || v > 2147483647L)
                return Fail("control index " + s + " is out of range");
            c->index = int32_t(v);
            return true;
        }
        if (s.size() >= kNameBytes)
            return Fail("the control name '" + s + "' is too long");
        c->name = s;
        c->index = -1;
        return true;
    }
    bool Mode(int32_t* mode)
    {
        if (!Need("a blend mode"))
            return false;
        const std::string s = Word();
        // The position in this list is the stored value, so 'add' gives 1. Reordering the words
        // would change what the document holds.
        static const char* const kModes[] = {"interpolate", "add", "subtract"};
        for (int32_t i = 0; i < 3; ++i)
            if (s == kModes[i])
                return *mode = i, true;
        return Fail("unknown blend mode '" + s + "'");
    }
    // Reads the four numbers after 'at' and marks the node as having a box.
    bool Box(Node* n)
    {
        n->box = true;
        return Float(&n->x) && Float(&n->y) && Float(&n->width) && Float(&n->height);
    }

    // Reads a line inside an animation graph: either a detail of the latest node, passed to
    // Nested, or a new node. A new node takes its name, then any words that go by position, then
    // options in any order.
    bool AnimGraphLine(const std::string& k)
    {
        if (k == "child" || k == "bone" || k == "value" || k == "connector")
            return Nested(k);
        const NodeType* t = FindWord(k);
        if (!t)
            return Fail("unknown node type '" + k + "'");
        // m_node moves to the new node at once, so later nested lines belong to it.
        m_node = &m_animGraph->nodes.emplace_back();
        Node& n = *m_node;
        n.kind = t->kind;
        n.line = m_line;
        if (!Name(&n.name))
            return false;
        // The animation name is optional, so a word that is an option here must not be taken for
        // it. Quotes are gone by now, so an animation called at or index cannot be named this way.
        if (n.kind == NodeKind::Anim && More() && (*m_w)[m_at] != "index" && (*m_w)[m_at] != "at")
            n.anim = Word();
        if (n.kind == NodeKind::Operation && More()) {
            const std::string op = Word();
            if (op != "add" && op != "subtract")
                return Fail("an operation is 'add' or 'subtract', not '" + op + "'");
            n.add = op == "add";
            // Takes up to two inputs by position. With 'add A B C', A and B are stored and C
            // reaches the option loop, which rejects it as unknown.
            while (More() && (*m_w)[m_at] != "at" && n.inputs.size() < 2)
                n.inputs.push_back(Word());
        }
        // Each option is accepted only for the node kinds that use it; for another kind the same
        // word falls through to the unknown option error. Repeated 'input' options append, while
        // others overwrite the earlier value.
        while (More()) {
            const std::string o = Word();
            bool ok = true;
            if (o == "at")
                ok = Box(&n);
            else if (o == "input" && (n.kind == NodeKind::Output || n.kind == NodeKind::Direction))
                ok = Need("an input") && (n.inputs.push_back(Word()), true);
            else if (o == "index" && n.kind == NodeKind::Anim)
                ok = Int(&n.animIndex);
            else if (o == "control" && (n.kind == NodeKind::Blend || n.kind == NodeKind::MultiBlend ||
                                        n.kind == NodeKind::Feather || n.kind == NodeKind::Random ||
                                        n.kind == NodeKind::Direction))
                ok = Control(&n.control);
            else if (o == "smooth" && (n.kind == NodeKind::Blend || n.kind == NodeKind::MultiBlend)) {
                // A missing word comes back empty and fails the test below, so no Need call is
                // required.
                const std::string s = Word();
                if (s != "on" && s != "off")
                    return Fail("'smooth' takes 'on' or 'off'");
                n.smooth = s == "on";
            } else if (o == "mode" && (n.kind == NodeKind::Blend || n.kind == NodeKind::MultiBlend ||
                                       n.kind == NodeKind::Feather))
                ok = Mode(&n.mode);
            else if ((o == "base" || o == "overlay") && n.kind == NodeKind::Feather) {
                // Slot 0 is the base and slot 1 the overlay, whichever is written first. With only
                // 'overlay B' the inputs become an empty string and B.
                const size_t slot = o == "base" ? 0 : 1;
                if (n.inputs.size() < 2)
                    n.inputs.resize(2);
                ok = Need("an input") && (n.inputs[slot] = Word(), true);
            } else if (o == "initial" && n.kind == NodeKind::Random)
                ok = Int(&n.initial);
            else if (o == "switch" && n.kind == NodeKind::Random)
                ok = Float(&n.switchTime);
            else if (o == "norepeat" && n.kind == NodeKind::Random)
                n.noRepeat = true;
            else if (o == "percycle" && n.kind == NodeKind::Direction)
                n.perCycle = true;
            else
                return Fail("unknown option '" + o + "' of a " + k + " node");
            // The helper that failed has already written the message.
            if (!ok)
                return false;
        }
        return true;
    }

    // Adds a detail line to the latest node, or to the latest state's node in a state graph.
    // Connectors go with any node; the other details must match the node's kind, or the last line
    // rejects them.
    bool Nested(const std::string& k)
    {
        Node* n = m_stateGraph ? (m_state ? &m_state->node : nullptr) : m_node;
        if (!n)
            return Fail("'" + k + "' before any node");
        if (k == "connector") {
            std::array<float, 2> c;
            n->ownConnectors = true;
            // The comma expression lets the push, which returns nothing, close the chain, so the
            // point is stored only once the whole line has proved valid.
            return Float(&c[0]) && Float(&c[1]) && Done() && (n->connectors.push_back(c), true);
        }
        if (k == "child" && (n->kind == NodeKind::Blend || n->kind == NodeKind::MultiBlend)) {
            Child c;
            if (!Need("an input"))
                return false;
            c.input = Word();
            if (More()) {
                // The first child decides whether this node uses ranges, and the rest must agree.
                // After 'child A 0 1', a plain 'child B' fails; after 'child A', 'child B 0 1'
                // fails.
                if (!n->children.empty() && !n->ranges)
                    return Fail("give every child of '" + n->name + "' a range, or none");
                n->ranges = true;
                if (!Float(&c.a) || !Float(&c.b))
                    return false;
            } else if (n->ranges) {
                return Fail("give every child of '" + n->name + "' a range, or none");
            }
            n->children.push_back(c);
            return Done();
        }
        // For a random node both numbers are required, unlike the optional range of a blend child.
        if (k == "child" && n->kind == NodeKind::Random) {
            Child c;
            if (!Need("an input"))
                return false;
            c.input = Word();
            return Float(&c.a) && Float(&c.b) && Done() && (n->children.push_back(c), true);
        }
        if (k == "bone" && n->kind == NodeKind::Feather) {
            BoneWeight b;
            if (!Need("a bone name"))
                return false;
            b.bone = Word();
            if (!Float(&b.weight))
                return false;
            if (More()) {
                if (Word() != "subtree")
                    return Fail("unexpected '" + Last() + "'");
                b.subtree = true;
            }
            n->bones.push_back(b);
            return Done();
        }
        if (k == "value" && n->kind == NodeKind::Feather) {
            std::pair<std::string, float> v;
            return Name(&v.first) && Float(&v.second) && Done() && (n->values.push_back(v), true);
        }
        return Fail("'" + k + "' does not belong to the node '" + n->name + "'");
    }

    bool StateGraphLine(const std::string& k)
    {
        if (k == "control") {
            // The type needs its namespace here because the member function Control hides the name
            // inside this class.
            graphtool::Control& c = m_stateGraph->controls.emplace_back();
            c.line = m_line;
            return Name(&c.name) && Float(&c.minimum) && Float(&c.maximum) && Float(&c.value) && Done();
        }
        if (k == "state") {
            // Later 'transition' and 'connector' lines go to this state until the next 'state' or
            // 'end'.
            m_state = &m_stateGraph->states.emplace_back();
            m_state->node.kind = NodeKind::State;
            m_state->node.line = m_line;
            if (!Name(&m_state->node.name))
                return false;
            while (More()) {
                const std::string o = Word();
                bool ok = true;
                if (o == "graph")
                    ok = Name(&m_state->graph);
                else if (o == "loop")
                    m_state->loop = true;
                else if (o == "default")
                    ok = Name(&m_state->defaultTransition);
                else if (o == "at")
                    ok = Box(&m_state->node);
                else
                    return Fail("unknown option '" + o + "' of a state");
                if (!ok)
                    return false;
            }
            return true;
        }
        if (k == "transition") {
            // Controls belong to the graph and may come anywhere in it, but a transition needs a
            // state to hold it.
            if (!m_state)
                return Fail("'transition' before any state");
            Transition& t = m_state->transitions.emplace_back();
            t.line = m_line;
            return Name(&t.name) && Name(&t.target) && Float(&t.blend) && Done();
        }
        if (k == "connector")
            return Nested(k);
        return Fail("unknown statement '" + k + "' in a state graph");
    }

    std::string m_file;
    GraphDoc* m_doc;
    std::string* m_error;
    int m_line = 0;
    // Points at the caller's word list and is replaced on every Line call, so it must not be used
    // once that call is over.
    const std::vector<std::string>* m_w = nullptr;
    size_t m_at = 0;
    AnimGraph* m_animGraph = nullptr;
    StateGraph* m_stateGraph = nullptr;
    // Points at the newest node only and is set again whenever a node is added, so growth of the
    // container does not leave it stale.
    Node* m_node = nullptr;
    State* m_state = nullptr;
};

}  // namespace

// Looks a type up by kind, State included; null if the table has no entry.
const NodeType* FindNodeType(NodeKind kind)
{
    for (const NodeType& t : kTypes)
        if (t.kind == kind)
            return &t;
    return nullptr;
}

// Looks a type up by its four-letter code; null for an unknown code, which callers must handle.
const NodeType* FindNodeType(uint32_t code)
{
    for (const NodeType& t : kTypes)
        if (t.code == code)
            return &t;
    return nullptr;
}

// Clears the document first, so nothing from an earlier parse survives. On failure it returns
// false with the error set, and the document keeps whatever was read before the bad line.
bool ParseGraphText(const std::string& text, const std::string& file, GraphDoc* doc, std::string* error)
{
    *doc = GraphDoc{};
    doc->file = file;
    Parser p(file, doc, error);
    std::istringstream in(text);
    std::string line;
    std::vector<std::string> words;
    for (int n = 1; std::getline(in, line); ++n) {
        // The number readers take the word as a C string and treat a zero byte as its end, so a
        // number followed by a zero byte and junk would pass. Refusing the byte here prevents
        // that, and applies even inside comments.
        if (line.find('\0') != std::string::npos)
            return *error = file + ":" + std::to_string(n) + ": a zero byte in the text", false;
        if (!Words(line, &words))
            return *error = file + ":" + std::to_string(n) + ": a quote is not closed", false;
        // Blank and comment-only lines give no words and are skipped, which keeps Line's need for
        // a first word; they still count in the line numbers.
        if (!words.empty() && !p.Line(n, words))
            return false;
    }
    return p.Finish();
}

}  // namespace graphtool
