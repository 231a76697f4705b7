/*
 * Holds the values of four kinds of scene-graph entry and writes each as a complete entry through
 * a FileBuilder. The tool fills a WorldEntry one description line at a time through Line, which
 * parses into the member matching the entry's kind; WriteEntry then hands that member the entry's
 * name. The data structs can also be filled directly. Each WriteEntry puts its data between
 * BeginEntry and EndEntry, because EndEntry works out the entry's sizes from the output position.
 * Byte order is left to the builder's Out.
 */
#pragma once
// Scene-graph data for asset files: container nodes ("WLST", versions 0 and
// 1) and the volumes "WSPH", "WBOX" and "WPTL". The tool, the tests and the
// fuzz seeds write world nodes through it.

#include <cstdint>
#include <cstdlib>
#include <sstream>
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

    // The order of these calls is the data layout. Both paths vary in length, so objectCode has no
    // fixed offset: an empty parentPath takes 4 bytes, a four-character one 8. The version changes
    // only the entry header, not these fields.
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

    // Kept apart from WriteEntry so that a portal can start its data with the same six floats
    // without a second entry header.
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
            // Counts vertices, not floats: 12 floats give 4. Code that fills faces directly must
            // keep each size a multiple of 3, or the leftover floats are written but not counted.
            out.U32(uint32_t(face.size() / 3));
            for (float v : face)
                out.F32(v);
        }
        f.EndEntry();
    }
};

// One world entry of a description: "node", "sphere", "box" or "portal"
// NAME [version], its lines, then "end" followed by the same word.
struct WorldEntry {
    std::string kind;
    std::string name;
    WorldNodeData node;
    WorldSphereData sphere;
    WorldPortalData portal;  // its box serves "box" entries too

    static bool IsKind(const std::string& op) { return op == "node" || op == "sphere" || op == "box" || op == "portal"; }

    // One line; false with `error` set when it is not one of the kind's.
    bool Line(const std::string& op, std::istringstream& words, std::string* error)
    {
        auto floats = [&](float* out, int n) {
            for (int i = 0; i < n; ++i)
                if (!(words >> out[i]))
                    return false;
            return true;
        };
        // Packs the first character into the highest byte, as CodeOf in asttool.cpp does, but
        // insists on exactly four characters. The path is optional; clearing it first keeps an
        // earlier line's path from surviving a line with only a code.
        auto codePath = [&](uint32_t* code, std::string* path) {
            std::string c;
            if (!(words >> c) || c.size() != 4)
                return false;
            *code = (uint32_t(uint8_t(c[0])) << 24) | (uint32_t(uint8_t(c[1])) << 16) |
                    (uint32_t(uint8_t(c[2])) << 8) | uint32_t(uint8_t(c[3]));
            path->clear();
            words >> *path;
            return true;
        };
        bool ok = false;
        if (kind == "node") {
            std::string w;
            if (op == "flags" && words >> w) {
                // Base 0 lets the prefix choose the radix: "0x10" gives 16, "010" gives 8.
                node.flags = int32_t(std::strtol(w.c_str(), nullptr, 0));
                ok = true;
            } else if (op == "local") {
                ok = floats(node.local, 16);
            } else if (op == "parent") {
                ok = codePath(&node.parentCode, &node.parentPath);
            } else if (op == "object") {
                ok = codePath(&node.objectCode, &node.objectPath);
            }
        } else if (kind == "sphere") {
            if (op == "centre")
                ok = floats(sphere.centre, 3);
            else if (op == "radius")
                ok = floats(&sphere.radius, 1);
        } else {
            if (op == "min")
                ok = floats(portal.box.min, 3);
            else if (op == "max")
                ok = floats(portal.box.max, 3);
            else if (op == "face" && kind == "portal") {
                std::vector<float> v;
                float x;
                while (words >> x)
                    v.push_back(x);
                // Nine numbers make a triangle; ten, or none, are refused. Each accepted line adds
                // a face, whereas a repeated min or max overwrites.
                ok = !v.empty() && v.size() % 3 == 0;
                if (ok)
                    portal.faces.push_back(v);
            }
        }
        // Unknown words and short values both end here, since ok starts false.
        if (!ok)
            *error = "bad " + kind + " line '" + op + "'";
        return ok;
    }

    void WriteEntry(FileBuilder& f) const
    {
        if (kind == "node")
            node.WriteEntry(f, name);
        else if (kind == "sphere")
            sphere.WriteEntry(f, name);
        else if (kind == "box")
            portal.box.WriteEntry(f, name);
        else
            portal.WriteEntry(f, name);
    }
};

}  // namespace ast
