#pragma once
// Scene-graph data for asset files: container nodes ("WLST", versions 0 and
// 1) and the volumes "WSPH", "WBOX" and "WPTL". The tool, the tests and the
// fuzz seeds write world nodes through it.

#include <cstdint>
#include <string>
#include <vector>

#include "tools/asttool/AstWriter.h"

namespace ast {

struct WorldNodeData {
    uint32_t version = 1;
    int32_t flags = 0;
    float local[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    uint32_t parentCode = 0;  // 0: no parent
    std::string parentPath;
    uint32_t objectCode = Code("NULL");
    std::string objectPath;

    void Write(Out& out) const
    {
        out.U32(uint32_t(flags));
        for (float v : local)
            out.F32(v);
        out.U32(parentCode);
        out.String(parentPath);
        out.U32(objectCode);
        out.String(objectPath);
    }
    void WriteEntry(FileBuilder& f, const std::string& name) const
    {
        f.BeginEntry(Code("WLST"), name, version);
        Write(f.Data());
        f.EndEntry();
    }
};

struct WorldSphereData {
    float centre[3] = {0, 0, 0};
    float radius = 1;

    void WriteEntry(FileBuilder& f, const std::string& name) const
    {
        f.BeginEntry(Code("WSPH"), name);
        for (float v : centre)
            f.Data().F32(v);
        f.Data().F32(radius);
        f.EndEntry();
    }
};

struct WorldBoxData {
    float min[3] = {-1, -1, -1};
    float max[3] = {1, 1, 1};

    void Write(Out& out) const
    {
        for (float v : min)
            out.F32(v);
        for (float v : max)
            out.F32(v);
    }
    void WriteEntry(FileBuilder& f, const std::string& name) const
    {
        f.BeginEntry(Code("WBOX"), name);
        Write(f.Data());
        f.EndEntry();
    }
};

struct WorldPortalData {
    WorldBoxData box;
    // Each face: its vertices, three floats each.
    std::vector<std::vector<float>> faces;

    void WriteEntry(FileBuilder& f, const std::string& name) const
    {
        f.BeginEntry(Code("WPTL"), name);
        Out& out = f.Data();
        box.Write(out);
        out.U32(uint32_t(faces.size()));
        for (const auto& face : faces) {
            out.U32(uint32_t(face.size() / 3));
            for (float v : face)
                out.F32(v);
        }
        f.EndEntry();
    }
};

}  // namespace ast
