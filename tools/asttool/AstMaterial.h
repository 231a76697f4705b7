/*
 * Builds a material from description lines and writes it out as one entry. MaterialLine fills a
 * Material line by line, with texture and stream lines going to the effect started last, and looks
 * up named values through MaterialWord. Material::Write then lays the fields out as the version
 * demands and adds one chunk per effect. Write does not check the effects again: it relies on the
 * limits of 8 textures, 16 streams and stream kinds 0 to 6 that MaterialLine enforces. The lines
 * that open and close a material are the caller's, as MaterialLine rejects them as unknown.
 */
#pragma once
// The material entries of asttool: a material's data in any of its five
// versions and its effects as "EFCT" chunks (version 1).
//
//   material NAME [version]      starts a material entry (version 1 to 5, default 5)
//   ambient|diffuse|specular 0xAARRGGBB     colours as stored
//   shininess F | specpower F | ior F | cull none|cw|ccw
//   effect SHADER                starts an effect
//   texture NAME [blend [value]] a texture layer; blend: none additive
//                                subtractive averaged blended lightmap modulateadd
//                                alphascale or 0-7
//   stream KIND                  none pos normal rgba uv bumpmat tangent or 0-6;
//                                ids count up per kind
//   endmaterial                  writes the entry

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "tools/asttool/AstWriter.h"

namespace ast {

// Entry i of `blends` belongs to entry i of `textures`, so the two must grow together. `streams`
// holds kinds from 0 to 6 in the order given.
struct MaterialEffect {
    std::string shader;
    std::vector<std::string> textures;
    std::vector<std::pair<uint32_t, float>> blends;
    std::vector<int32_t> streams;
};

struct Material {
    std::string name;
    uint32_t version = 5;
    uint32_t ambient = 0, diffuse = 0x90909090u, specular = 0xE0E0E0E0u;
    float shininess = 1.0f, specularPower = 1.0f, indexOfRefraction = 1.0f;
    uint32_t cull = 1;
    std::vector<MaterialEffect> effects;

    // The float's bit pattern, not its rounded value: 1.0f gives 0x3F800000. Copying the bytes
    // avoids the undefined behaviour of a pointer cast.
    static uint32_t Bits(float f)
    {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return v;
    }

    // False for a version outside 1 to 5.
    bool Write(FileBuilder& file) const
    {
        // Checked before the entry is begun, so a refused material adds nothing to the file.
        if (version < 1 || version > 5)
            return false;
        file.BeginEntry(Code("MTRL"), name, version);
        Out& d = file.Data();
        const uint32_t count = uint32_t(effects.size());
        d.U32(ambient);
        d.U32(diffuse);
        d.U32(specular);
        d.U32(Bits(shininess));
        // Versions 1 to 3 have nine words before the effect count, version 4 has six and version 5
        // seven. Fields a version has no place for are dropped silently, such as the cull mode in
        // version 1.
        if (version == 1) {
            for (int i = 0; i < 5; ++i)
                d.U32(0);
        } else if (version <= 3) {
            for (int i = 0; i < 4; ++i)
                d.U32(0);
            d.U32(cull);
        } else {
            d.U32(Bits(specularPower));
            d.U32(cull);
            if (version == 5)
                d.U32(Bits(indexOfRefraction));
        }
        d.U32(count);
        for (size_t e = 0; e < effects.size(); ++e) {
            const MaterialEffect& fx = effects[e];
            // Chunk keys start at 1, so the effect at index 0 gets key 1.
            file.BeginChunk(Code("EFCT"), uint32_t(e + 1), 1);
            d.String(fx.shader);
            d.U32(uint32_t(fx.textures.size()));
            for (const std::string& t : fx.textures)
                d.String(t);
            // There are always eight blend pairs, whatever the texture count: two textures are
            // followed by six pairs of zeros.
            for (size_t i = 0; i < 8; ++i) {
                d.U32(i < fx.blends.size() ? fx.blends[i].first : 0);
                d.U32(Bits(i < fx.blends.size() ? fx.blends[i].second : 0.0f));
            }
            // Next id for each kind, indexed by the kind unchecked. The streams pos, uv, uv come
            // out as (1, 0), (4, 0), (4, 1).
            int perKind[7] = {};
            for (size_t i = 0; i < 16; ++i) {
                if (i < fx.streams.size()) {
                    d.U32(uint32_t(fx.streams[i]));
                    d.U32(uint32_t(perKind[fx.streams[i]]++));
                } else {
                    // The first free slot holds the end code -128 and the rest are zero. With all
                    // 16 slots used there is no end code.
                    d.U32(i == fx.streams.size() ? uint32_t(-128) : 0);
                    d.U32(0);
                }
            }
            for (int i = 0; i < 8; ++i)
                d.U32(0);
            file.EndChunk();
        }
        file.EndEntry();
        return true;
    }
};

// Names are tried first, then a number in decimal, 0x hex or leading-zero octal, which must lie
// below `count`. Returns -1 for anything else; an empty word counts as 0.
inline int MaterialWord(const std::string& w, const char* const* names, int count)
{
    for (int i = 0; i < count; ++i)
        if (w == names[i])
            return i;
    char* end = nullptr;
    const long v = std::strtol(w.c_str(), &end, 0);
    return end && *end == 0 && v >= 0 && v < count ? int(v) : -1;
}

// One description line inside a material; false (with the reason) for a bad line.
inline bool MaterialLine(Material& m, const std::string& op, std::istringstream& words, std::string* error)
{
    // A name's position is the number stored in the file, so the order of these tables must not
    // change: "lightmap" is written as 5.
    static const char* const kBlends[] = {"none", "additive", "subtractive", "averaged",
                                          "blended", "lightmap", "modulateadd", "alphascale"};
    static const char* const kStreams[] = {"none", "pos", "normal", "rgba", "uv", "bumpmat", "tangent"};
    static const char* const kCulls[] = {"none", "cw", "ccw"};
    std::string a;
    if (op == "ambient" || op == "diffuse" || op == "specular") {
        words >> a;
        // Base 0 lets the 0x prefix select hex; text that is not a number gives 0 without an
        // error.
        const uint32_t c = uint32_t(std::strtoul(a.c_str(), nullptr, 0));
        (op == "ambient" ? m.ambient : op == "diffuse" ? m.diffuse : m.specular) = c;
    } else if (op == "shininess" || op == "specpower" || op == "ior") {
        words >> a;
        const float f = std::strtof(a.c_str(), nullptr);
        (op == "shininess" ? m.shininess : op == "specpower" ? m.specularPower : m.indexOfRefraction) = f;
    } else if (op == "cull") {
        words >> a;
        const int c = MaterialWord(a, kCulls, 3);
        // The comma expression stores the reason first and then returns false, so `error` must not
        // be null.
        if (c < 0)
            return *error = "unknown cull mode " + a, false;
        m.cull = uint32_t(c);
    } else if (op == "effect") {
        MaterialEffect e;
        words >> e.shader;
        m.effects.push_back(e);
    } else if (op == "texture" || op == "stream") {
        if (m.effects.empty())
            return *error = op + " before an effect", false;
        MaterialEffect& e = m.effects.back();
        if (op == "texture") {
            // Extraction leaves these defaults in place when the line ends early, which makes the
            // blend and its value optional.
            std::string blend = "none", value = "0";
            words >> a >> blend >> value;
            const int mode = MaterialWord(blend, kBlends, 8);
            if (mode < 0 || e.textures.size() >= 8)
                return *error = mode < 0 ? "unknown blend mode " + blend : "more than 8 textures", false;
            // A dash stands for an empty name that still takes up a layer, keeping later textures
            // and their blends at the right index.
            e.textures.push_back(a == "-" ? "" : a);
            e.blends.push_back({uint32_t(mode), std::strtof(value.c_str(), nullptr)});
        } else {
            words >> a;
            const int kind = MaterialWord(a, kStreams, 7);
            if (kind < 0 || e.streams.size() >= 16)
                return *error = kind < 0 ? "unknown stream " + a : "more than 16 streams", false;
            e.streams.push_back(kind);
        }
    } else {
        return *error = "unknown material line " + op, false;
    }
    return true;
}

}  // namespace ast
