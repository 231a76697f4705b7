#pragma once
// A small writer of blend-graph node entries for the tests and the fuzz
// seeds: the node base data (box and connectors) followed by each node
// type's own data, with counts that can be set to bad values to see a load
// refuse them.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tools/asttool/AstWriter.h"

namespace graph_test {

// A count argument that writes the number of records given.
constexpr int32_t kCount = INT32_MIN;

// A type code from its four characters, first in the high byte.
inline uint32_t CodeOf(const char* c)
{
    return uint32_t(uint8_t(c[0])) << 24 | uint32_t(uint8_t(c[1])) << 16 | uint32_t(uint8_t(c[2])) << 8 |
           uint32_t(uint8_t(c[3]));
}

// An input reference: the node's name and its type code's four characters
// in reading order.
struct Ref {
    std::string name;
    const char* code = "NDAN";
};

struct Child {
    Ref input;
    float low = 0, high = 1;         // blend children (data version 7 on)
    float weight0 = 1, weight1 = 1;  // randomize children
};

struct Bone {
    std::string name;
    float weight = 0;
};

// One node entry. `version` is the node type's own version (the high byte
// of the entry's version word), `baseVersion` the low byte.
struct Node {
    Node(const char* c, std::string n, uint32_t v = 7) : code(c), name(std::move(n)), version(v) {}

    const char* code = "NDOU";
    std::string name;
    uint32_t version = 7, baseVersion = 1;
    std::vector<float> connectors;  // x, y pairs
    int32_t connectorCount = kCount;
    // The type's data, written by the helpers below.
    ast::Out data{false};

    void RefField(const Ref& r)
    {
        char text[32] = {};
        std::memcpy(text, r.name.data(), std::min<size_t>(r.name.size(), 31));
        data.Raw(text, 32);
        data.Raw(r.code, 4);
    }
    void Write(ast::FileBuilder& f) const
    {
        f.BeginEntry(CodeOf(code), name, (version << 8) | baseVersion);
        ast::Out& out = f.Data();
        for (float v : {0.0f, 0.0f, 80.0f, 40.0f})
            out.F32(v);
        out.U32(uint32_t(connectorCount == kCount ? int32_t(connectors.size() / 2) : connectorCount));
        for (float v : connectors)
            out.F32(v);
        out.Raw(data.Bytes().data(), data.Bytes().size());
        f.EndEntry();
    }
};

inline Node Output(const std::string& name, const Ref& input)
{
    Node n{"NDOU", name};
    n.RefField(input);
    return n;
}

inline Node Animation(const std::string& name, int32_t index, uint32_t version = 1)
{
    Node n{"NDAN", name, version};
    if (version >= 1)
        n.data.I32(index);
    return n;
}

// A blend or multi-blend node.
inline Node Blend(const std::string& name, const std::vector<Child>& children, int32_t control, uint32_t version = 7,
                  bool smooth = true, int32_t mode = 0, const char* code = "NDBL", int32_t count = kCount)
{
    Node n{code, name, version};
    n.data.I32(count == kCount ? int32_t(children.size()) : count);
    for (const Child& c : children) {
        n.RefField(c.input);
        if (version >= 7) {
            n.data.F32(c.low);
            n.data.F32(c.high);
        }
    }
    n.data.I32(control);
    if (version >= 7)
        n.data.U32(smooth ? 1 : 0);
    if (version >= 6) {
        n.data.I32(mode);
        n.data.U32(0);
    }
    return n;
}

inline Node Feather(const std::string& name, const Ref& base, const Ref& overlay, int32_t control,
                    const std::vector<Bone>& bones, int32_t mode = 0, uint32_t version = 6, int32_t boneCount = kCount,
                    const std::vector<float>& values = {}, int32_t valueCount = kCount)
{
    Node n{"NDFT", name, version};
    n.RefField(base);
    n.RefField(overlay);
    n.data.I32(control);
    auto named = [&](const std::string& text, float v) {
        char field[32] = {};
        std::memcpy(field, text.data(), std::min<size_t>(text.size(), 31));
        n.data.Raw(field, 32);
        n.data.F32(v);
    };
    n.data.I32(boneCount == kCount ? int32_t(bones.size()) : boneCount);
    for (const Bone& b : bones)
        named(b.name, b.weight);
    n.data.I32(valueCount == kCount ? int32_t(values.size()) : valueCount);
    for (float v : values)
        named("value", v);
    if (version >= 6) {
        n.data.I32(mode);
        n.data.U32(0);
    }
    return n;
}

inline Node Randomize(const std::string& name, const std::vector<Child>& children, int32_t control,
                      int32_t initial = 0, float blendTime = 250.0f, bool noRepeat = false, int32_t count = kCount)
{
    Node n{"NDRD", name, 5};
    n.data.I32(initial);
    n.data.F32(blendTime);
    n.data.U32(noRepeat ? 1 : 0);
    n.data.I32(count == kCount ? int32_t(children.size()) : count);
    for (const Child& c : children) {
        n.RefField(c.input);
        n.data.F32(c.weight0);
        n.data.F32(c.weight1);
    }
    n.data.I32(control);
    return n;
}

inline Node Operation(const std::string& name, const Ref& first, const Ref& second, bool add, uint32_t version = 2)
{
    Node n{"NDOP", name, version};
    if (version >= 2)
        n.data.U32(add ? 1 : 0);
    n.RefField(first);
    n.RefField(second);
    return n;
}

inline Node DirectionChange(const std::string& name, const Ref& input, int32_t control, uint32_t perCycle = 1,
                            uint32_t version = 6)
{
    Node n{"NDDC", name, version};
    n.data.U32(perCycle);
    n.RefField(input);
    n.data.I32(control);
    return n;
}

inline Node ControlVars(const std::string& name, uint32_t version = 2)
{
    return Node{"NDCV", name, version};
}

}  // namespace graph_test
