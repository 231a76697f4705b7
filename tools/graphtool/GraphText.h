#pragma once
// The graph tool's text description of state graphs, animation graphs and
// their nodes, its compiler into graph and node entries of an asset file, a
// reader of those entries and a printer back to text.

#include "tools/asttool/AstWriter.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace graphtool {

// Entry type codes and the versions this tool writes (node versions are the
// node type's own; the base version is 1).
constexpr uint32_t kStateGraphCode = ast::Code("SGPH");
constexpr uint32_t kAnimGraphCode = ast::Code("AGPH");
constexpr uint32_t kStateGraphVersion = 2;
constexpr uint32_t kAnimGraphVersion = 3;
constexpr uint32_t kNodeBaseVersion = 1;

// Record sizes of the entries.
constexpr size_t kNameBytes = 32;
constexpr size_t kNodeRefBytes = kNameBytes + 4;
constexpr size_t kTransitionBytes = 4 + kNameBytes + 4 + 4 + 4 + kNameBytes;
constexpr size_t kControlBytes = 4 + kNameBytes + 4 + 4 + 4;
constexpr size_t kNodeBaseBytes = 5 * 4;
static_assert(kNodeRefBytes == 36 && kTransitionBytes == 80 && kControlBytes == 48 && kNodeBaseBytes == 20);

enum class NodeKind { Output, Anim, Blend, MultiBlend, Feather, Random, Operation, Direction, ControlVars, State };

struct NodeType {
    NodeKind kind;
    const char* word;  // the keyword in the text
    uint32_t code;
    uint32_t version;  // the node type's own version
};
const NodeType* FindNodeType(NodeKind kind);
const NodeType* FindNodeType(uint32_t code);

// A control reference: an index, or a control name of the state graphs that
// play the node's graph.
struct ControlRef {
    std::string name;
    int32_t index = -1;
};

struct BoneWeight {
    std::string bone;
    float weight = 0;
    bool subtree = false;  // the bone and every bone below it
};

struct Child {
    std::string input;
    float a = 0, b = 1;  // range low and high (blend), weights at control 0 and 1 (randomize)
};

struct Node {
    NodeKind kind = NodeKind::Output;
    std::string name;
    int line = 0;
    bool box = false;
    float x = 0, y = 0, width = 120, height = 40;
    bool ownConnectors = false;
    std::vector<std::array<float, 2>> connectors;  // relative to the box's centre
    std::vector<std::string> inputs;               // output, feather (base, overlay), operation, direction
    std::vector<Child> children;                   // blend, multi-blend, randomize
    bool ranges = false;                           // the children carry their ranges
    std::string anim;                              // animation name, or empty with animIndex
    int32_t animIndex = -1;
    ControlRef control;
    bool smooth = true;
    int32_t mode = 0;  // 0 interpolate, 1 add, 2 subtract
    bool add = true;   // operation
    bool perCycle = false;
    int32_t initial = 0;
    float switchTime = 250;
    bool noRepeat = false;
    std::vector<BoneWeight> bones;
    std::vector<std::pair<std::string, float>> values;
};

struct AnimGraph {
    std::string name;
    int line = 0;
    std::string syncTrack;
    int32_t syncMarkers = 0;
    std::vector<Node> nodes;
};

struct Transition {
    std::string name, target;
    float blend = 0;
    int line = 0;
};

struct State {
    Node node;  // kind State: name, line, box
    std::string graph;
    bool loop = false;
    std::string defaultTransition;
    std::vector<Transition> transitions;
};

struct Control {
    std::string name;
    float minimum = 0, maximum = 1, value = 0;
    int line = 0;
};

struct StateGraph {
    std::string name;
    int line = 0;
    std::vector<Control> controls;
    std::vector<State> states;
};

struct GraphDoc {
    std::string file;  // for messages
    std::string list;  // the animation list's name
    int listLine = 0;
    std::vector<AnimGraph> animGraphs;
    std::vector<StateGraph> stateGraphs;
};

// The inputs of a node, children included, in their order, and the
// connectors a node gets when the text gives none: its output on the right
// edge, its inputs spread down the left edge (relative to the box's centre).
std::vector<std::string> InputsOf(const Node& n);
std::vector<std::array<float, 2>> DefaultConnectors(const Node& n, size_t inputs);

// The animations the graphs may name: full names by list index (empty when
// an index has no unique name) and the bone names of each one's skeleton.
struct AnimSource {
    std::vector<std::string> names;
    std::vector<std::vector<std::string>> bones;
    std::vector<std::vector<int>> parents;  // parent bone of each bone, -1 for a root
};

// Reads the animation list `list` and its tree from asset file bytes.
bool LoadAnimSource(const std::vector<uint8_t>& file, const std::string& list, AnimSource* out, std::string* error);

// Text into the description; false with "file:line: reason" in *error.
bool ParseGraphText(const std::string& text, const std::string& file, GraphDoc* doc, std::string* error);

// Checks and resolves the description against the animations and writes
// its entries into the builder's open block: every animation graph's nodes
// (each after its inputs), then the graph; then every state graph's states,
// then the state graph.
bool CompileGraphs(const GraphDoc& doc, const AnimSource& anims, ast::FileBuilder* out, std::string* error);

// The graph and node entries of an asset file (every block, little-endian)
// back into a description; false with the reason when an entry is damaged.
bool ReadGraphEntries(const std::vector<uint8_t>& file, GraphDoc* doc, std::string* error);
// Whether the file holds any graph or node entry.
bool HasGraphEntries(const std::vector<uint8_t>& file);

// The description as text; animation indices are named through `anims`
// when given.
std::string PrintGraphText(const GraphDoc& doc, const AnimSource* anims);

}  // namespace graphtool
