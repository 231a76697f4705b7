// graphtool: the entries it writes read back field by field, the order of
// the entries, every refusal with its message, the dump's round trip and
// the demo golfer's graphs in the built Anims.ast.
#include "tools/graphtool/GraphText.h"

#include "tools/common/ToolReader.h"
#include "tools/common/ToolWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include <unistd.h>

namespace {

namespace fs = std::filesystem;
using namespace graphtool;

// A field reader over the entries' bytes, with the name fields checked.
struct Cursor : tools::ByteReader {
    // The reader is handed the vector's data pointer, so the vector must stay alive and unchanged
    // while the cursor is used. A non-zero at starts the reading further into the bytes.
    explicit Cursor(const std::vector<uint8_t>& b, size_t at = 0) : ByteReader(b.data(), b.size()) { Skip(at); }
    // 32 bytes, NUL-padded: every byte after the text is zero.
    std::string Name32()
    {
        // A field cut short gives null. The failure is recorded and an empty name returned, so the
        // caller goes on and its own comparisons fail too.
        const uint8_t* f = Bytes(32);
        EXPECT_NE(f, nullptr);
        if (!f)
            return {};
        // Bounded, since a field filled to its last byte would have no terminator to find.
        const size_t n = strnlen(reinterpret_cast<const char*>(f), 32);
        // At least one zero must remain, which makes 31 characters the longest name.
        EXPECT_LT(n, 32u);
        for (size_t i = n; i < 32; ++i)
            EXPECT_EQ(f[i], 0);
        return std::string(reinterpret_cast<const char*>(f), n);
    }
    // A node reference: the name, then the code's characters in reading order.
    std::string Ref(std::string* code)
    {
        std::string name = Name32();
        const uint8_t* c = Bytes(4);
        code->assign(c ? reinterpret_cast<const char*>(c) : "????", 4);
        return name;
    }
    // Called after the last expected field. It catches both an entry that ended early and one with
    // bytes the test did not account for.
    void End()
    {
        EXPECT_TRUE(Ok());
        EXPECT_EQ(Left(), 0u);
    }
};

// One entry split into its header fields and its payload, with the type code already turned into
// text such as "NDAN".
struct Item {
    std::string type, name;
    uint32_t version = 0;
    std::vector<uint8_t> data;
};

// The entries of one block; the block must hold them all and nothing more.
std::vector<Item> Items(const std::vector<uint8_t>& bytes, size_t at = 0)
{
    // The block header is four words, 16 bytes: two codes, the number 1 and the entry count.
    Cursor c(bytes, at);
    EXPECT_EQ(c.U32(), ast::Code("PXAS"));
    EXPECT_EQ(c.U32(), ast::Code("SETF"));
    EXPECT_EQ(c.U32(), 1u);
    const uint32_t n = c.U32();
    std::vector<Item> items;
    // The check on Left() ends the loop when a wrong count promises more entries than there are
    // bytes.
    for (uint32_t i = 0; i < n && c.Left() > 0; ++i) {
        Item it;
        it.type = ast::CodeText(c.U32());
        it.version = c.U32();
        // The declarators are evaluated from left to right, so the data size is read before the
        // chunk count. Swapping them would swap the two fields.
        const uint32_t data = c.U32(), chunks = c.U32();
        EXPECT_EQ(chunks, 0u);
        it.name = c.String();
        // Takes the payload in one piece and moves the cursor to the next entry. A null result
        // leaves the item's data empty.
        const uint8_t* d = c.Bytes(data);
        if (d)
            it.data.assign(d, d + data);
        items.push_back(it);
    }
    c.End();
    return items;
}

// A small set of animations to compile against. The names give the indices, so "idle" is 0 and
// "walk" is 1, and index 4 is the first out of range. The last animation has an empty name.
AnimSource Source()
{
    AnimSource s;
    s.names = {"idle", "walk", "swing back", ""};
    const std::vector<std::string> bones = {"root", "spine", "head", "arm", "leg"};
    // Each number is the index of the bone's parent, -1 for none: spine and leg hang from root,
    // head and arm from spine. A weight for the subtree of spine thus reaches head and arm but not
    // leg.
    const std::vector<int> parents = {-1, 0, 1, 1, 0};
    // One skeleton for each of the four names, all alike.
    s.bones.assign(4, bones);
    s.parents.assign(4, parents);
    return s;
}

// Runs the whole path from text to block: parse, compile, take the bytes. It stops at the first
// failure with the message in *error and leaves *bytes as it was.
bool Compile(const std::string& text, std::vector<uint8_t>* bytes, std::string* error)
{
    GraphDoc doc;
    // "t.txt" is only the name put in front of messages, which the refusal cases expect as
    // "t.txt:5:". No such file is opened.
    if (!ParseGraphText(text, "t.txt", &doc, error))
        return false;
    ast::FileBuilder fb;
    // The entries have to be added between BeginBlock and EndBlock, and the bytes taken only after
    // EndBlock.
    fb.BeginBlock();
    if (!CompileGraphs(doc, Source(), &fb, error))
        return false;
    fb.EndBlock();
    *bytes = fb.Bytes();
    return true;
}

// Every node kind once; the output and the blend come before their inputs
// in the text.
const char* const kAll = R"(animlist Anims
animgraph Moves sync Sync 5
  output Out input Mix
  blend Mix control Speed smooth off mode add
    child A 0 0.5
    child Walk 0.25 1
  anim A idle at 10 20 100 50
  anim Walk "walk"
  multiblend Even control 1
    child A
    child Walk
    child Turn
  feather Upper base A overlay Walk control Speed mode subtract
    bone spine 0.5 subtree
    bone head 1
    value Stiff 2.5
  random Pick control Speed initial 1 switch 100 norepeat
    child A 1 2
    child Walk 3 0
  operation Sum subtract A Walk
  direction Turn input Walk control Turn percycle
  controlvars Vars
end
stategraph root
  control Speed 0 10 5
  control Turn -180 180 0
  state Stand graph Moves loop default Go
    transition Go Run 200
  state Run graph Moves loop
end
)";

// Compiles kAll, checks the order of the entries, then walks the payload of nearly every entry
// with a Cursor, one block of code each. The reads are in file order, so a field added to the
// format has to be added at the same place here.
TEST(GraphTool, EntriesFollowTheirInputsAndHoldEveryField)
{
    std::vector<uint8_t> bytes;
    std::string error;
    ASSERT_TRUE(Compile(kAll, &bytes, &error)) << error;
    const std::vector<Item> items = Items(bytes);
    std::vector<std::string> order;
    for (const Item& i : items)
        order.push_back(i.type + " " + i.name);
    // Inputs come before the nodes that use them. The text begins with Out, which needs Mix, which
    // needs A and Walk, so the entries are A, Walk, Mix, Out. In the same way Turn moves ahead of
    // Even, which lists it as a child. The graph follows its nodes, then come the states, and the
    // state graph is last.
    const std::vector<std::string> want = {"NDAN A",     "NDAN Walk",  "NDBL Mix",  "NDOU Out",  "NDDC Turn",
                                           "NDMB Even",  "NDFT Upper", "NDRD Pick", "NDOP Sum",  "NDCV Vars",
                                           "AGPH Moves", "NDST Stand", "NDST Run",  "SGPH root"};
    // Has to stop the test: the lookups by name and by position below rely on exactly these
    // entries.
    ASSERT_EQ(order, want);
    // Points into items, which must not change from here on. Looking up a name that is not there
    // would insert a null pointer, so use only names checked above.
    std::map<std::string, const Item*> by;
    for (const Item& i : items)
        by[i.name] = &i;
    // Version words: base version 1 in the low byte, the node type's own in
    // the high byte; the graphs their latest versions.
    const std::map<std::string, uint32_t> versions = {
        {"A", 0x101},     {"Walk", 0x101}, {"Mix", 0x701},  {"Out", 0x101},   {"Turn", 0x601}, {"Even", 0x701},
        {"Upper", 0x601}, {"Pick", 0x501}, {"Sum", 0x201},  {"Vars", 0x201},  {"Moves", 3},    {"Stand", 0x301},
        {"Run", 0x301},   {"root", 2}};
    // For Mix, 0x701 means node type version 7 over base version 1, while the graphs carry a plain
    // number.
    for (const auto& v : versions)
        EXPECT_EQ(by[v.first]->version, v.second) << v.first;

    // Receives the type code from each Ref call and is overwritten by the next one.
    std::string code;
    {  // Node base: the given box; the connectors relative to the centre.
        Cursor c(by["A"]->data);
        EXPECT_EQ(c.F32(), 10.0f);
        EXPECT_EQ(c.F32(), 20.0f);
        EXPECT_EQ(c.F32(), 100.0f);
        EXPECT_EQ(c.F32(), 50.0f);
        EXPECT_EQ(c.U32(), 1u);
        // The box is 100 wide, so the one connector of A lies half of that, 50, from the centre
        // and at height 0.
        EXPECT_EQ(c.F32(), 50.0f);
        EXPECT_EQ(c.F32(), 0.0f);
        EXPECT_EQ(c.I32(), 0);  // animation index of "idle"
        c.End();
    }
    // Steps over the fields every node begins with: four floats for the box, the connector count
    // and two floats for each connector. The count is one more than the number of inputs, so 3 for
    // Mix with its two children. Vars is the exception with none.
    auto skipBase = [](Cursor& c, uint32_t connectors) {
        c.Skip(16);
        EXPECT_EQ(c.U32(), connectors);
        c.Skip(8 * connectors);
    };
    {
        Cursor c(by["Walk"]->data);
        skipBase(c, 1);
        EXPECT_EQ(c.I32(), 1);
    }
    {  // Blend: children with ranges, control, smooth flag, mode, spare word.
        Cursor c(by["Mix"]->data);
        skipBase(c, 3);
        EXPECT_EQ(c.U32(), 2u);
        EXPECT_EQ(c.Ref(&code), "A");
        EXPECT_EQ(code, "NDAN");
        EXPECT_EQ(c.F32(), 0.0f);
        EXPECT_EQ(c.F32(), 0.5f);
        EXPECT_EQ(c.Ref(&code), "Walk");
        EXPECT_EQ(c.F32(), 0.25f);
        EXPECT_EQ(c.F32(), 1.0f);
        // Controls are stored by their position in the state graph: Speed is declared first, Turn
        // second.
        EXPECT_EQ(c.I32(), 0);  // "Speed"
        // The text says "smooth off".
        EXPECT_EQ(c.U32(), 0u);
        // Mode "add" is stored as 1.
        EXPECT_EQ(c.I32(), 1);
        EXPECT_EQ(c.U32(), 0u);
        c.End();
    }
    {  // Children without ranges get even ones: [0, 0.5], [0, 1], [0.5, 1].
        // Child i of three is centred on i/2 and reaches 1/2 to each side, cut off at 0 and 1. The
        // first would span -0.5 to 0.5 and so becomes [0, 0.5].
        Cursor c(by["Even"]->data);
        skipBase(c, 4);
        EXPECT_EQ(c.U32(), 3u);
        const float ranges[3][2] = {{0, 0.5f}, {0, 1}, {0.5f, 1}};
        for (const auto& r : ranges) {
            c.Ref(&code);
            EXPECT_EQ(c.F32(), r[0]);
            EXPECT_EQ(c.F32(), r[1]);
        }
        // Here the text gives the control as a number, and it is stored as it stands.
        EXPECT_EQ(c.I32(), 1);
        EXPECT_EQ(c.U32(), 1u);  // smooth by default
        // The mode and the spare word, checked one by one for Mix above.
        c.Skip(8);
        c.End();
    }
    {
        Cursor c(by["Out"]->data);
        skipBase(c, 2);
        EXPECT_EQ(c.Ref(&code), "Mix");
        // The code comes from the node that the name refers to, here a blend. The text itself
        // names only "Mix".
        EXPECT_EQ(code, "NDBL");
        c.End();
    }
    {  // Feather: weights over the overlay's skeleton, by bone name.
        // The order is base, overlay, control, then a weight for each bone, named values, mode and
        // a spare word.
        Cursor c(by["Upper"]->data);
        skipBase(c, 3);
        EXPECT_EQ(c.Ref(&code), "A");
        EXPECT_EQ(c.Ref(&code), "Walk");
        EXPECT_EQ(c.I32(), 0);
        ASSERT_EQ(c.U32(), 5u);
        // The line for spine says 0.5 with its subtree, which gives arm 0.5 as well. Head would
        // get the same, but its own line after that sets it to 1. Bones not mentioned, root and
        // leg, get 0.
        const std::pair<const char*, float> bones[] = {
            {"root", 0}, {"spine", 0.5f}, {"head", 1}, {"arm", 0.5f}, {"leg", 0}};
        for (const auto& b : bones) {
            EXPECT_EQ(c.Name32(), b.first);
            EXPECT_EQ(c.F32(), b.second) << b.first;
        }
        // One named value follows the weights, with its own count in front.
        EXPECT_EQ(c.U32(), 1u);
        EXPECT_EQ(c.Name32(), "Stiff");
        EXPECT_EQ(c.F32(), 2.5f);
        // "subtract" is mode 2 in a feather, where "add" in a blend is 1. The operation node below
        // numbers its kinds differently and stores subtract as 0.
        EXPECT_EQ(c.I32(), 2);
        EXPECT_EQ(c.U32(), 0u);
        c.End();
    }
    {  // Randomize: initial child, switch time, no-repeat flag, weights, control.
        // The settings come before the children here, and the control comes last, unlike in the
        // blends' text order.
        Cursor c(by["Pick"]->data);
        skipBase(c, 3);
        EXPECT_EQ(c.I32(), 1);
        EXPECT_EQ(c.F32(), 100.0f);
        EXPECT_EQ(c.U32(), 1u);
        EXPECT_EQ(c.U32(), 2u);
        EXPECT_EQ(c.Ref(&code), "A");
        // Each child carries two weights, in the order of its line: 1 and 2 for A, 3 and 0 for
        // Walk. Zero is allowed.
        EXPECT_EQ(c.F32(), 1.0f);
        EXPECT_EQ(c.F32(), 2.0f);
        EXPECT_EQ(c.Ref(&code), "Walk");
        EXPECT_EQ(c.F32(), 3.0f);
        EXPECT_EQ(c.F32(), 0.0f);
        EXPECT_EQ(c.I32(), 0);
        c.End();
    }
    {  // Operation: kind 0 = subtract, then the two inputs.
        Cursor c(by["Sum"]->data);
        skipBase(c, 3);
        EXPECT_EQ(c.U32(), 0u);
        // The order of the two inputs matters for a subtraction, so both names are checked in
        // turn.
        EXPECT_EQ(c.Ref(&code), "A");
        EXPECT_EQ(c.Ref(&code), "Walk");
        c.End();
    }
    {  // Direction change: per-cycle word 1, input, control index of "Turn".
        Cursor c(by["Turn"]->data);
        skipBase(c, 2);
        EXPECT_EQ(c.U32(), 1u);
        EXPECT_EQ(c.Ref(&code), "Walk");
        EXPECT_EQ(code, "NDAN");
        // Index 1 is the control "Turn". The node has the same name, which is allowed: controls
        // and nodes do not clash.
        EXPECT_EQ(c.I32(), 1);
        c.End();
    }
    {
        // This node has no connectors and no fields beyond the base.
        Cursor c(by["Vars"]->data);
        skipBase(c, 0);
        c.End();
    }
    {  // Animation graph: list name, nodes in entry order, sync track.
        Cursor c(by["Moves"]->data);
        EXPECT_EQ(c.Name32(), "Anims");
        // Ten nodes, the first ten entries of the block. The graph entry itself is the eleventh.
        ASSERT_EQ(c.U32(), 10u);
        // Checks the list against the entries, so the graph must name its nodes in the sorted
        // order and not in that of the text.
        for (size_t i = 0; i < 10; ++i) {
            EXPECT_EQ(c.Ref(&code), items[i].name);
            EXPECT_EQ(code, items[i].type);
        }
        EXPECT_EQ(c.Name32(), "Sync");
        EXPECT_EQ(c.I32(), 5);
        c.End();
    }
    {  // State node: graph, 80-byte transitions, loop flag, default transition.
        // A transition is a word, a name, the blend time, two words and the target's name: 4 + 32
        // + 4 + 8 + 32 = 80 bytes.
        Cursor c(by["Stand"]->data);
        skipBase(c, 1);
        // The graph is referred to by name alone, without a type code, so this is Name32 and not
        // Ref.
        EXPECT_EQ(c.Name32(), "Moves");
        ASSERT_EQ(c.U32(), 1u);
        EXPECT_EQ(c.U32(), 0u);
        EXPECT_EQ(c.Name32(), "Go");
        EXPECT_EQ(c.F32(), 200.0f);
        EXPECT_EQ(c.U32(), 0u);
        EXPECT_EQ(c.U32(), 0u);
        EXPECT_EQ(c.Name32(), "Run");
        EXPECT_EQ(c.U32(), 1u);
        // The default transition is stored by name as well, not by its index.
        EXPECT_EQ(c.Name32(), "Go");
        c.End();
    }
    {  // State graph: graph base, then 48-byte control values.
        // Begins like the animation graph with the list name and the node references. Each control
        // then takes a word, a name and three floats, 4 + 32 + 12 = 48 bytes, in the order
        // minimum, maximum, value.
        Cursor c(by["root"]->data);
        EXPECT_EQ(c.Name32(), "Anims");
        ASSERT_EQ(c.U32(), 2u);
        EXPECT_EQ(c.Ref(&code), "Stand");
        EXPECT_EQ(code, "NDST");
        EXPECT_EQ(c.Ref(&code), "Run");
        ASSERT_EQ(c.U32(), 2u);
        EXPECT_EQ(c.U32(), 0u);
        EXPECT_EQ(c.Name32(), "Speed");
        EXPECT_EQ(c.F32(), 0.0f);
        EXPECT_EQ(c.F32(), 10.0f);
        EXPECT_EQ(c.F32(), 5.0f);
        EXPECT_EQ(c.U32(), 0u);
        EXPECT_EQ(c.Name32(), "Turn");
        EXPECT_EQ(c.F32(), -180.0f);
        EXPECT_EQ(c.F32(), 180.0f);
        EXPECT_EQ(c.F32(), 0.0f);
        c.End();
    }
}

// Each case adds a faulty piece to a valid beginning and looks for its message. Since the line
// number is part of most messages, a line added to the beginning shifts the expected numbers.
TEST(GraphTool, RefusesBadDescriptionsNamingFileAndLine)
{
    const std::string head = "animlist Anims\nanimgraph G\n  anim A idle\n  output O input A\n";
    // Supplies the one control, C, that the blend, random and feather cases need. An animation
    // graph finds its controls through the state graph that plays it, so a case without this text
    // is refused when it names a control.
    const std::string states = "stategraph S\n  control C 0 1 0\n  state X graph G\nend\n";
    // An empty message marks a text that has to compile, here the beginning with just its "end".
    // The cases also pin down that nodes and graphs share one set of names, so a graph may not be
    // called A here, and that control names ignore case, so "c" repeats "C".
    const struct {
        std::string text, message;
    } cases[] = {
        {head + "  wobble W\nend\n", "t.txt:5: unknown node type 'wobble'"},
        {head + "  anim A walk\nend\n", "t.txt:5: the name 'A' is used twice (first at line 3)"},
        {head + "end\nanimgraph A\n  output P input Q\nend\n", "t.txt:6: the name 'A' is used twice"},
        {head + "  output P input P\nend\n", "t.txt:5: node 'P' takes itself as input"},
        {head + "  blend B control 0\n    child A\n    child B\nend\n" + states, "t.txt:5: node 'B' takes itself as input"},
        {head + "  output P input Nobody\nend\n", "t.txt:5: node 'P': unknown input 'Nobody'"},
        {head + "  output P input Q\n  operation Q add P A\nend\n", "is its own input through a loop of inputs"},
        {head + "  output P\nend\n", "t.txt:5: node 'P' is missing its input"},
        {head + "  operation P add A\nend\n", "t.txt:5: node 'P' is missing an input (it takes two)"},
        {head + "  feather F base A control 0\nend\n" + states, "t.txt:5: node 'F' is missing an input"},
        {head + "  blend B control 0\nend\n" + states, "t.txt:5: node 'B' has no children"},
        {head + "  random R control 0\nend\n" + states, "t.txt:5: node 'R' has no children"},
        {"animlist Anims\nanimgraph G\n  anim A idle\nend\n", "t.txt:2: graph 'G' has no output node"},
        {head + "  anim Z jog\nend\n", "t.txt:5: node 'Z': unknown animation 'jog'"},
        {head + "  anim Z index 4\nend\n", "t.txt:5: node 'Z': animation index 4 is out of range"},
        {head + "  anim Z\nend\n", "t.txt:5: node 'Z' names no animation"},
        {head + "  blend B control Nope\n    child A\nend\n" + states, "t.txt:5: node 'B': unknown control 'Nope'"},
        {head + "  blend B control 1\n    child A\nend\n" + states, "t.txt:5: node 'B': control index 1 is out of range"},
        {head + "  blend B control C\n    child A\nend\n", "no state graph plays graph 'G'"},
        {head + "  blend B control 0\n    child A 0.5 1.5\nend\n" + states, "t.txt:5: node 'B': the range of 'A'"},
        {head + "  blend B control 0\n    child A 0.8 0.2\nend\n" + states, "t.txt:5: node 'B': the range of 'A'"},
        {head + "  blend B control 0\n    child A 0 1\n    child O\nend\n", "t.txt:7: give every child of 'B' a range"},
        {head + "  random R control 0\n    child A -1 1\nend\n" + states, "the weights of 'A' cannot be negative"},
        {head + "  random R control 0 initial 2\n    child A 1 1\nend\n" + states, "the initial child 2 is out of range"},
        {head + "  random R control 0 switch -5\n    child A 1 1\nend\n" + states, "the switch time cannot be negative"},
        {head + "  feather F base A overlay O control 0\n    bone tail 1\nend\n" + states, "t.txt:5: node 'F': unknown bone 'tail'"},
        {head + "  feather F base A overlay O control 0\n    bone head 2\nend\n" + states, "the weight of bone 'head' must lie in [0, 1]"},
        {"animlist Anims\nanimgraph G sync Sync 11\n  anim A idle\n  output O input A\nend\n", "t.txt:2: graph 'G': the sync marker count must be 0 to 10"},
        {head + "end\nstategraph S\n  control C 1 1 1\n  state X graph G\nend\n", "t.txt:7: control 'C': minimum and maximum must differ"},
        {head + "end\nstategraph S\n  control C 0 1 2\n  state X graph G\nend\n", "t.txt:7: control 'C': the value lies outside its range"},
        {head + "end\nstategraph S\n  control C 0 1 0\n  control c 0 1 0\n  state X graph G\nend\n", "t.txt:8: the control 'c' is defined twice"},
        {head + "end\nstategraph S\n  state X graph H\nend\n", "t.txt:7: state 'X': unknown animation graph 'H'"},
        {head + "end\nstategraph S\n  state X graph G\n    transition T Y 100\nend\n", "t.txt:8: transition 'T': unknown state 'Y'"},
        {head + "end\nstategraph S\n  state X graph G\n    transition T X -1\nend\n", "t.txt:8: transition 'T': the blend time cannot be negative"},
        {head + "end\nstategraph S\n  state X graph G default Back\nend\n", "t.txt:7: state 'X': unknown default transition 'Back'"},
        {head + "end\nstategraph S\n  state X graph G loop\n  state Y graph G\nend\n", "play graph 'G' one looping, one not"},
        {head + "end\nstategraph S\nend\n", "t.txt:6: state graph 'S' has no states"},
        {head + "end\nstategraph S\n  state ThisNameIsFarTooLongForItsFields graph G\nend\n", "t.txt:7: the name"},
        {head + "end\n", ""},
        {"animgraph G\n  anim A idle\n  output O input A\nend\n", "t.txt:0: no 'animlist' statement"},
        {"# only the list\nanimlist Anims\n# no graphs\n", "t.txt:2: the description holds no graphs"},
        {head, "the last graph has no 'end'"},
        {head + "  anim Q \"idle\n", "t.txt:5: a quote is not closed"},
        {head + "  output P input A extra\nend\n", "t.txt:5: unknown option 'extra' of a output node"},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes;
        std::string error;
        const bool ok = Compile(c.text, &bytes, &error);
        // Shows that the common beginning is valid by itself and that the refusals come from what
        // was added.
        if (c.message.empty()) {
            EXPECT_TRUE(ok) << error;
            continue;
        }
        EXPECT_FALSE(ok) << c.text;
        // Searches for a part of the message, so cases may leave out the line or the end of a long
        // text.
        EXPECT_NE(error.find(c.message), std::string::npos) << "got: " << error << "\nwanted: " << c.message;
    }
}

// Goes from text to bytes, to a document, to text and to bytes again. The two byte vectors are
// compared and not the texts, because the dump may lay out the same graphs differently.
TEST(GraphTool, DumpPrintsTextThatCompilesToTheSameBytes)
{
    std::vector<uint8_t> bytes, again;
    std::string error;
    ASSERT_TRUE(Compile(kAll, &bytes, &error)) << error;
    GraphDoc doc;
    ASSERT_TRUE(ReadGraphEntries(bytes, &doc, &error)) << error;
    const AnimSource anims = Source();
    // With the animations at hand the dump can print names in place of indices. A null pointer is
    // the other case, checked below.
    const std::string text = PrintGraphText(doc, &anims);
    ASSERT_TRUE(Compile(text, &again, &error)) << error << "\n" << text;
    EXPECT_EQ(again, bytes) << text;
    // Without the animations' names the dump gives indices.
    EXPECT_NE(PrintGraphText(doc, nullptr).find("anim Walk index 1"), std::string::npos);

    // A damaged entry is refused: every count checked against its entry.
    for (size_t cut = 16; cut < bytes.size(); cut += 7) {
        // Cuts start at 16 to leave the block header whole, so it is the entries that come up
        // short. Steps of 7 also land inside four-byte words and names.
        std::vector<uint8_t> shorter(bytes.begin(), bytes.begin() + long(cut));
        GraphDoc d;
        EXPECT_FALSE(ReadGraphEntries(shorter, &d, &error)) << cut;
    }
}

// The demo golfer's graphs after the animations in the built Anims.ast.
TEST(GraphTool, BuiltAnimsHoldTheGolfersGraphs)
{
    // Reads the real data file, which must have been built before. The checks compare the names
    // and limits the golfer relies on, and only then the dump.
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(tools::ReadFile(std::string(WF_DATA_DIR) + "/Anims/Anims.ast", &bytes));
    GraphDoc doc;
    std::string error;
    ASSERT_TRUE(ReadGraphEntries(bytes, &doc, &error)) << error;
    AnimSource anims;
    // Takes the animations from the same bytes under the list name "Anims", which the graphs have
    // to name too.
    ASSERT_TRUE(LoadAnimSource(bytes, "Anims", &anims, &error)) << error;
    // Exactly one, since the next line takes the first and the rest of the test looks at it alone.
    ASSERT_EQ(doc.stateGraphs.size(), 1u);
    const StateGraph& root = doc.stateGraphs[0];
    EXPECT_EQ(root.name, "root");
    EXPECT_EQ(doc.list, "Anims");
    const std::vector<std::string> states = {"Idle",         "ShotIdle",     "PreShotAnim",  "MidShotAnim", "BackSwing",
                                             "ForeSwing",    "VelstraSwing", "PostShotAnim", "PostChipAnim",
                                             "PostPuttAnim", "TapIn",        "PostHoleAnim", "PostRoundAnim"};
    // More states may follow, but these thirteen must come first and in this order, as they are
    // compared by position.
    ASSERT_GE(root.states.size(), states.size());
    for (size_t i = 0; i < states.size(); ++i)
        EXPECT_EQ(root.states[i].node.name, states[i]);
    // The golfer's controls with ranges that cover its values.
    const struct {
        // low and high are values the control must be able to take, not its exact range. For
        // Distance, a range of 0 to 400 would pass and 0 to 300 would not.
        const char* name;
        float low, high;
    } controls[] = {{"Distance", 0, 350},   {"MaterialType", 0, 3}, {"TeeShot", 0, 1},  {"ShotType", 0.5f, 3.5f},
                    {"ShotRating", 0, 100}, {"ClubType", 0.5f, 3.5f}, {"Power", 0, 100}};
    ASSERT_GE(root.controls.size(), 7u);
    for (size_t i = 0; i < 7; ++i) {
        // Compared by position, so the order of the first seven controls is fixed as well. More
        // may follow them.
        EXPECT_EQ(root.controls[i].name, controls[i].name);
        EXPECT_LE(root.controls[i].minimum, controls[i].low) << controls[i].name;
        EXPECT_GE(root.controls[i].maximum, controls[i].high) << controls[i].name;
    }
    // Every node type in use; the swings on the five-event sync track.
    std::map<NodeKind, int> kinds;
    for (const AnimGraph& g : doc.animGraphs) {
        for (const Node& n : g.nodes) {
            ++kinds[n.kind];
            if (n.kind == NodeKind::Anim) {
                // The cast turns a negative index into a huge number, so the one comparison checks
                // both ends.
                ASSERT_LT(size_t(n.animIndex), anims.names.size());
            }
        }
        // Any graph with "Swing" in its name is held to this, so a new one needs the same track
        // and marker count.
        if (g.name.find("Swing") != std::string::npos) {
            EXPECT_EQ(g.syncTrack, "Sync") << g.name;
            EXPECT_EQ(g.syncMarkers, 5) << g.name;
        }
    }
    // Nine kinds, as many as kAll uses. The map's size counts those met at least once, and how
    // often does not matter.
    EXPECT_EQ(kinds.size(), 9u);
    // Reactions go back to "Idle" by their default transitions.
    for (const char* name : {"PostShotAnim", "PostChipAnim", "PostPuttAnim", "PostHoleAnim", "PostRoundAnim"}) {
        // Stays null when no state has the name, which the assertion after the loop reports.
        const State* st = nullptr;
        for (const State& s : root.states)
            st = s.node.name == name ? &s : st;
        ASSERT_NE(st, nullptr) << name;
        // These states must not loop, so that they can end and hand over to the default
        // transition.
        EXPECT_FALSE(st->loop);
        ASSERT_FALSE(st->defaultTransition.empty()) << name;
        // The transition is found by its name, since the state stores only that. A default that
        // names no transition is refused by CompileGraphs, which gets these same graphs further
        // down.
        for (const Transition& t : st->transitions) {
            if (t.name == st->defaultTransition) {
                EXPECT_EQ(t.target, "Idle");
            }
        }
    }
    // The dump of the built file compiles back to the same block.
    const std::string text = PrintGraphText(doc, &anims);
    GraphDoc again;
    ASSERT_TRUE(ParseGraphText(text, "dump", &again, &error)) << error;
    ast::FileBuilder fb;
    // A fresh builder holds the graphs' block alone, without the animations that precede it in the
    // built file.
    fb.BeginBlock();
    ASSERT_TRUE(CompileGraphs(again, anims, &fb, &error)) << error;
    fb.EndBlock();
    // Keeps the subtraction below within the file: a larger block would put the start of the
    // comparison before its first byte.
    ASSERT_LE(fb.Bytes().size(), bytes.size());
    // The graphs are the last block of the file, so the new block is compared with as many bytes
    // at its end.
    EXPECT_TRUE(std::equal(fb.Bytes().begin(), fb.Bytes().end(), bytes.end() - long(fb.Bytes().size())));
}

// The command line: a refused text writes nothing; a file that already has
// graphs is not given a second block.
TEST(GraphTool, CommandLineRefusesWithoutWriting)
{
    // The process id keeps test runs at the same time from sharing a directory.
    const fs::path dir = fs::temp_directory_path() / ("graphtool_" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path built = fs::path(WF_DATA_DIR) / "Anims/Anims.ast";
    const fs::path bad = dir / "bad.txt", out = dir / "out.ast";
    // The third line names an input that does not exist, and the message must say so.
    std::ofstream(bad) << "animlist Anims\nanimgraph G\n  output O input Missing\nend\n";
    const std::string tool = WF_GRAPHTOOL;
    // Sends the messages to a file. Both runs use the same one, so the text of the first is read
    // before the second replaces it.
    const std::string quiet = " 2>" + (dir / "err.txt").string();
    // The built file is the input and the output goes elsewhere, so the real data is not the
    // target of either run.
    EXPECT_NE(std::system((tool + " build " + bad.string() + " " + built.string() + " -o " + out.string() + quiet).c_str()), 0);
    EXPECT_FALSE(fs::exists(out));
    std::ifstream err(dir / "err.txt");
    std::string line;
    // Only the first line is looked at, so the refusal must be the first thing the tool prints.
    std::getline(err, line);
    EXPECT_NE(line.find("bad.txt:3: node 'O': unknown input 'Missing'"), std::string::npos) << line;
    const fs::path good = dir / "good.txt";
    std::ofstream(good) << "animlist Anims\nanimgraph Again\n  anim A idle\n  output O input A\nend\n";
    // For this text only the exit code and the absent output are checked, not the message.
    EXPECT_NE(std::system((tool + " build " + good.string() + " " + built.string() + " -o " + out.string() + quiet).c_str()), 0);
    EXPECT_FALSE(fs::exists(out));
    fs::remove_all(dir);
}

}  // namespace
