#pragma once
// Skeleton data ("SKEL" entries) for asset files, data versions 0 and 1. The
// tool, the tests and the fuzz seeds write skeletons through it.
//
// Data: bone count n, name pool size s, the n names (each NUL-terminated and
// padded to a multiple of 4 bytes; s bytes in all), n signed parent indices,
// n bind matrices (16 floats, row by row, row 3 the translation), n lengths.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "tools/asttool/AstWriter.h"

namespace ast {

struct SkeletonData {
    struct Bone {
        std::string name;
        int32_t parent = -1;
        float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        float length = 0;
    };
    uint32_t version = 1;
    std::vector<Bone> bones;
    // Written in place of the true values when set (bad files for tests).
    std::optional<uint32_t> countOverride;
    std::optional<uint32_t> poolSizeOverride;

    static uint32_t PaddedName(const std::string& name) { return uint32_t(name.size() + 4) / 4 * 4; }
    uint32_t PoolSize() const
    {
        uint32_t s = 0;
        for (const Bone& b : bones)
            s += PaddedName(b.name);
        return s;
    }
    int32_t Find(const std::string& name) const
    {
        for (size_t i = 0; i < bones.size(); ++i)
            if (bones[i].name == name)
                return int32_t(i);
        return -1;
    }

    // The entry's data.
    void Write(Out& out) const
    {
        out.U32(countOverride ? *countOverride : uint32_t(bones.size()));
        out.U32(poolSizeOverride ? *poolSizeOverride : PoolSize());
        for (const Bone& b : bones)
            out.String(b.name);
        for (const Bone& b : bones)
            out.U32(uint32_t(b.parent));
        for (const Bone& b : bones)
            for (float v : b.matrix)
                out.F32(v);
        for (const Bone& b : bones)
            out.F32(b.length);
    }

    // A whole entry.
    void WriteEntry(FileBuilder& f, const std::string& name) const
    {
        f.BeginEntry(Code("SKEL"), name, version);
        Write(f.Data());
        f.EndEntry();
    }
};

// One line of a skeleton description; false with a message when it is bad.
//   bone NAME PARENT LENGTH [X Y Z]   PARENT: an earlier bone's name or "-"
//   matrix M00 .. M33                 the last bone's whole bind matrix
inline bool SkeletonLine(SkeletonData& s, const std::string& op, std::istringstream& words, std::string* error)
{
    if (op == "bone") {
        SkeletonData::Bone b;
        std::string parent;
        if (!(words >> b.name >> parent >> b.length)) {
            *error = "bone needs a name, a parent and a length";
            return false;
        }
        if (s.Find(b.name) >= 0) {
            *error = "bone " + b.name + " named twice";
            return false;
        }
        if (parent != "-") {
            b.parent = s.Find(parent);
            if (b.parent < 0) {
                *error = "parent " + parent + " is not an earlier bone";
                return false;
            }
        }
        float t[3];
        if (words >> t[0] >> t[1] >> t[2])
            for (int c = 0; c < 3; ++c)
                b.matrix[12 + c] = t[c];
        s.bones.push_back(b);
        return true;
    }
    if (op == "matrix") {
        if (s.bones.empty()) {
            *error = "matrix before the first bone";
            return false;
        }
        float m[16];
        for (float& v : m)
            if (!(words >> v)) {
                *error = "matrix needs 16 values";
                return false;
            }
        std::copy(m, m + 16, s.bones.back().matrix);
        return true;
    }
    *error = "bad skeleton line '" + op + "'";
    return false;
}

}  // namespace ast
