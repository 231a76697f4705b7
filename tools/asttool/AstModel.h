#pragma once
// Model data ("MDL\0" entries) for asset files, versions 1 to 7: the instance
// block (version 7), the flags words, the base model's name, the
// referenceable and colour words and the node matrices (versions 6 and 7),
// followed by bare levels of detail and chunks with payloads. The tool, the
// tests and the fuzz seeds write models through it.

#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "tools/asttool/AstWriter.h"

namespace ast {

inline uint32_t FloatBits(float f)
{
    uint32_t w;
    std::memcpy(&w, &f, 4);
    return w;
}

struct ModelData {
    // Bytes of one element of each instance code 0 to 6.
    static int ElementBytes(int code)
    {
        static const int kBytes[7] = {12, 64, 8, 8, 4, 4, 16};
        return code >= 0 && code < 7 ? kBytes[code] : 0;
    }

    uint32_t version = 7;
    // Version 7: the instance count and the element codes, written with the
    // end code -128 after them; `values[i]` holds the words of code i for
    // every instance (empty: the element is absent).
    uint32_t instances = 0;
    std::vector<int8_t> codes;
    std::vector<std::vector<uint32_t>> values;
    bool endCodes = true;         // false: the list has no end code
    int64_t codeLength = -1;      // written in place of the list's length
    uint32_t skipped = 0;         // versions 2 to 4
    uint32_t flags = 0, flags2 = 0;  // versions 3 to 7
    std::string base;             // versions 2 to 7
    uint32_t referenceable = 1, colour = 0x00FFFFFFu;  // versions 4 to 7
    std::vector<std::vector<float>> nodes;             // versions 6 and 7: 16 floats each
    int64_t nodeCount = -1;       // written in place of the node count
    std::vector<std::pair<uint32_t, uint32_t>> chunks;  // bare chunks (code, key): see WriteBareChunk
    // Chunks with a payload, written after the empty ones in the file's byte
    // order: each value a 32-bit word ('u'), float ('f'), byte ('b') or
    // padded string ('s').
    struct Value {
        char kind;
        uint32_t word;
        float number;
        std::string text;
    };
    struct Chunk {
        uint32_t code, key, version;
        std::vector<Value> values;
    };
    std::vector<Chunk> dataChunks;

    void Write(Out& out) const
    {
        if (version == 7) {
            out.U32(instances);
            if (instances > 0) {
                const size_t length = codes.size() + (endCodes ? 1 : 0);
                out.U32(codeLength < 0 ? uint32_t(length) : uint32_t(codeLength));
                for (int8_t c : codes)
                    out.U8(uint8_t(c));
                if (endCodes)
                    out.U8(uint8_t(int8_t(-128)));
                for (size_t i = 0; i < codes.size(); ++i) {
                    const bool present = i < values.size() && !values[i].empty();
                    out.U8(present ? 1 : 0);
                    if (present)
                        for (uint32_t w : values[i])
                            out.U32(w);
                }
            }
        }
        if (version >= 2 && version <= 4)
            out.U32(skipped);
        if (version >= 3) {
            out.U32(flags);
            out.U32(flags2);
        }
        if (version >= 2)
            out.String(base);
        if (version >= 4) {
            out.U32(referenceable);
            out.U32(colour);
        }
        if (version >= 6) {
            out.U32(nodeCount < 0 ? uint32_t(nodes.size()) : uint32_t(nodeCount));
            for (const auto& m : nodes)
                for (size_t i = 0; i < 16; ++i)
                    out.F32(i < m.size() ? m[i] : 0.0f);
        }
    }

    // A level of detail is written as the smallest valid one (version 2:
    // distance 0, no skeleton, no meshes, no morph rows); other codes empty.
    static void WriteBareChunk(FileBuilder& f, uint32_t code, uint32_t key)
    {
        const bool level = code == Code("LOD\0");
        f.BeginChunk(code, key, level ? 2 : 0);
        if (level) {
            f.Data().F32(0.0f);
            f.Data().String("");
            for (int i = 0; i < 3; ++i)
                f.Data().U32(0);
        }
        f.EndChunk();
    }

    // A whole entry.
    void WriteEntry(FileBuilder& f, const std::string& name) const
    {
        f.BeginEntry(Code("MDL\0"), name, version);
        Write(f.Data());
        for (const auto& [code, key] : chunks)
            WriteBareChunk(f, code, key);
        for (const Chunk& c : dataChunks) {
            f.BeginChunk(c.code, c.key, c.version);
            for (const Value& v : c.values) {
                if (v.kind == 'u')
                    f.Data().U32(v.word);
                else if (v.kind == 'f')
                    f.Data().F32(v.number);
                else if (v.kind == 'b')
                    f.Data().U8(uint8_t(v.word));
                else
                    f.Data().String(v.text);
            }
            f.EndChunk();
        }
        f.EndEntry();
    }
};

// An asset file of one block holding model "m" (a default record) with one
// vertex-data chunk, key 1, version 1, whose payload `fill(Out&)` writes.
template <class Fill>
std::vector<uint8_t> VertexDataModelFile(Fill&& fill)
{
    FileBuilder f;
    f.BeginBlock();
    ModelData md;
    f.BeginEntry(Code("MDL\0"), "m", md.version);
    md.Write(f.Data());
    f.BeginChunk(Code("DATA"), 1, 1);
    fill(f.Data());
    f.EndChunk();
    f.EndEntry();
    f.EndBlock();
    return f.Bytes();
}

}  // namespace ast
