#pragma once
// Light data ("LGHT" entries) for asset files, versions 1 to 4. The tool, the
// tests and the fuzz seeds write lights through it.

#include <cstdint>
#include <string>

#include "tools/asttool/AstWriter.h"

namespace ast {

struct LightData {
    uint32_t version = 4;
    // Versions 1-3 store position and direction. Version 4 stores the matrix
    // row by row; the engine negates rows 1 and 2 when it loads it, so
    // `direction` here is written negated into row 2 (and the light's
    // direction reads back as given).
    float position[3] = {0, 0, 0};
    float direction[3] = {0, 0, -1};
    bool hasMatrix = false;  // version 4: write `matrix` as it stands
    float matrix[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    float ambient[3] = {0, 0, 0};
    float diffuse[3] = {0, 0, 0};
    float specular[3] = {0, 0, 0};
    float attenuation[3] = {1, 0, 0};
    float cutoff = 3.14159265f;  // radians
    float exponent = 0;
    uint32_t type = 0;  // 0 directional, 1 positional, 2 spot
    uint32_t groups = 0xFFFFFFFFu;
    uint32_t flags = 1;

    // The entry's data.
    void Write(Out& out) const
    {
        if (version == 4) {
            float m[16];
            for (int i = 0; i < 16; ++i)
                m[i] = matrix[i];
            if (!hasMatrix)
                for (int c = 0; c < 3; ++c) {
                    m[8 + c] = -direction[c];
                    m[12 + c] = position[c];
                }
            for (float v : m)
                out.F32(v);
        } else {
            for (float v : position)
                out.F32(v);
            for (float v : direction)
                out.F32(v);
        }
        for (const float* c : {ambient, diffuse, specular, attenuation})
            for (int i = 0; i < 3; ++i)
                out.F32(c[i]);
        out.F32(cutoff);
        out.F32(exponent);
        out.U32(type);
        if (version >= 2)
            out.U32(groups);
        if (version >= 3)
            out.U32(flags);
    }

    // A whole entry.
    void WriteEntry(FileBuilder& f, const std::string& name) const
    {
        f.BeginEntry(Code("LGHT"), name, version);
        Write(f.Data());
        f.EndEntry();
    }
};

}  // namespace ast
