// asttool: builds an asset file from a text description, or lists one.
//
//   asttool build <description.txt> <out.ast>
//   asttool dump <file.ast>
//
// Description lines (words split on blanks; '#' starts a comment):
//   endian little|big            byte order of the file (before the first block)
//   block [version]              starts a block
//   entry TYPE NAME [version]    a plain entry; append TYPE NAME [version] an append entry
//   ref NAME TYPE PATH PARAM     a reference entry (data lines follow for its extra data)
//   u32 N... | f32 X... | str TEXT | zeros N   data of the entry or chunk
//   chunk CODE KEY [version] ... endchunk
//   vars ... endvars             a version 2 variable block as the entry's data:
//     override ID TYPE VALUE...  /  var NAME ID TYPE VALUE...
//     TYPE: int frac str strown vec2 vec3 vec4 mat44 data
//   material NAME [version] ... endmaterial   a material entry (see AstMaterial.h)
//   end                          ends the entry; endblock ends the block
//   light NAME [version] ... endlight   a light entry (data versions 1-4, default 4):
//     type directional|positional|spot|N   position X Y Z   direction X Y Z
//     matrix M00 .. M33 (version 4)   ambient|diffuse|specular R G B
//     attenuation C0 C1 C2   cutoff RADIANS   exponent E   groups MASK   flags F
//   skeleton NAME [version] ... endskeleton   a skeleton entry (data versions 0-1,
//     default 1; at most 255 bones, parents before children):
//     bone NAME PARENT LENGTH [X Y Z]   PARENT an earlier bone or "-"; X Y Z the
//       bind position;   matrix M00 .. M33   the last bone's whole bind matrix
//   model NAME [version] ... endmodel   a model entry (data versions 1-7, default 7):
//     instances N   codes C...  (ended by -128 when written)   element CODE-INDEX W...
//     (the words of that code for every instance; an element without a line is
//     absent)   skip W   flags F F2   base NAME   referenceable R   colour C
//     node M00 .. M33 (one line per node matrix)   chunk CODE KEY (an empty chunk)
//     chunk CODE KEY VERSION, then u32 N... | f32 X... | u8 N... | str TEXT lines:
//     a chunk with that payload (written after the empty ones)
//   node NAME [version] ... endnode   a scene-graph container (data versions 0-1,
//     default 1): flags F   local M00 .. M33   parent CODE PATH   object CODE PATH
//     (object NULL for none)
//   sphere NAME ... endsphere   centre X Y Z   radius R
//   box NAME ... endbox   min X Y Z   max X Y Z
//   portal NAME ... endportal   min X Y Z   max X Y Z   face X Y Z X Y Z ... (one line
//     per face)

#include "tools/asttool/AstLight.h"
#include "tools/asttool/AstWorld.h"
#include "tools/asttool/AstMaterial.h"
#include "tools/asttool/AstModel.h"
#include "tools/asttool/AstSkeleton.h"
#include "tools/asttool/AstWriter.h"
#include "tools/common/ToolWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

uint32_t CodeOf(const std::string& s)
{
    uint32_t c = 0;
    for (size_t i = 0; i < 4; ++i)
        c = (c << 8) | (i < s.size() ? uint8_t(s[i]) : 0);
    return c;
}

bool TypeOf(const std::string& word, uint32_t* type, size_t* words)
{
    static const struct {
        const char* name;
        uint32_t type;
        size_t words;
    } kTypes[] = {{"int", 2, 1},  {"frac", 3, 1},  {"str", 1, 0},    {"strown", 15, 0}, {"vec2", 4, 2},
                  {"vec3", 5, 3}, {"vec4", 6, 4},  {"mat44", 10, 16}, {"data", 11, 0}};
    for (const auto& t : kTypes)
        if (word == t.name) {
            *type = t.type;
            *words = t.words;
            return true;
        }
    return false;
}

uint32_t Word(const std::string& s, uint32_t type)
{
    if (type == 3 || (type >= 4 && type <= 10)) {
        const float f = std::strtof(s.c_str(), nullptr);
        uint32_t w;
        std::memcpy(&w, &f, 4);
        return w;
    }
    return uint32_t(std::strtoul(s.c_str(), nullptr, 0));
}

bool ParseValue(std::istringstream& in, uint32_t type, ast::VarsBlock::Value* v)
{
    v->type = type;
    if (type == 1 || type == 15) {
        std::getline(in >> std::ws, v->text);
        return true;
    }
    std::string w;
    while (in >> w)
        v->words.push_back(Word(w, type));
    v->variable = type == 11;
    return true;
}

// One line of a light entry; false when it is not one.
bool LightLine(const std::string& op, std::istringstream& words, ast::LightData* light)
{
    auto floats = [&](float* out, int n) {
        for (int i = 0; i < n; ++i)
            if (!(words >> out[i]))
                return false;
        return true;
    };
    if (op == "type") {
        std::string t;
        words >> t;
        if (t == "directional")
            light->type = 0;
        else if (t == "positional")
            light->type = 1;
        else if (t == "spot")
            light->type = 2;
        else
            light->type = uint32_t(std::strtoul(t.c_str(), nullptr, 0));
        return true;
    }
    if (op == "position")
        return floats(light->position, 3);
    if (op == "direction")
        return floats(light->direction, 3);
    if (op == "matrix") {
        light->hasMatrix = floats(light->matrix, 16);
        return light->hasMatrix;
    }
    if (op == "ambient")
        return floats(light->ambient, 3);
    if (op == "diffuse")
        return floats(light->diffuse, 3);
    if (op == "specular")
        return floats(light->specular, 3);
    if (op == "attenuation")
        return floats(light->attenuation, 3);
    if (op == "cutoff")
        return floats(&light->cutoff, 1);
    if (op == "exponent")
        return floats(&light->exponent, 1);
    std::string w;
    if (op == "groups" && words >> w) {
        light->groups = uint32_t(std::strtoul(w.c_str(), nullptr, 0));
        return true;
    }
    if (op == "flags" && words >> w) {
        light->flags = uint32_t(std::strtoul(w.c_str(), nullptr, 0));
        return true;
    }
    return false;
}

// One line of a model entry; false when it is not one.
bool ModelLine(const std::string& op, std::istringstream& words, ast::ModelData* model)
{
    std::string w;
    auto number = [](const std::string& t) { return uint32_t(std::strtoul(t.c_str(), nullptr, 0)); };
    if (op == "instances" && words >> w) {
        model->instances = number(w);
        return true;
    }
    if (op == "codes") {
        while (words >> w)
            model->codes.push_back(int8_t(std::strtol(w.c_str(), nullptr, 0)));
        return true;
    }
    if (op == "element" && words >> w) {
        const size_t index = number(w);
        if (index >= model->codes.size())
            return false;
        model->values.resize(model->codes.size());
        while (words >> w)
            model->values[index].push_back(w.find_first_of(".eE") != std::string::npos && w.rfind("0x", 0) != 0
                                               ? ast::FloatBits(std::strtof(w.c_str(), nullptr))
                                               : number(w));
        return !model->values[index].empty();
    }
    if (op == "skip" && words >> w) {
        model->skipped = number(w);
        return true;
    }
    if (op == "flags" && words >> w) {
        model->flags = number(w);
        if (words >> w)
            model->flags2 = number(w);
        return true;
    }
    if (op == "base") {
        std::getline(words >> std::ws, model->base);
        return true;
    }
    if (op == "referenceable" && words >> w) {
        model->referenceable = number(w);
        return true;
    }
    if (op == "colour" && words >> w) {
        model->colour = number(w);
        return true;
    }
    if (op == "node") {
        std::vector<float> m;
        float f;
        while (words >> f)
            m.push_back(f);
        model->nodes.push_back(m);
        return m.size() == 16;
    }
    std::string key;
    if (op == "chunk" && words >> w >> key) {
        std::string version;
        if (words >> version)
            model->dataChunks.push_back({CodeOf(w), number(key), number(version), {}});
        else
            model->chunks.push_back({CodeOf(w), number(key)});
        return true;
    }
    if (!model->dataChunks.empty() && (op == "u32" || op == "f32" || op == "u8" || op == "str")) {
        auto& values = model->dataChunks.back().values;
        if (op == "str") {
            std::getline(words >> std::ws, w);
            values.push_back({'s', 0, 0.0f, w});
            return true;
        }
        while (words >> w) {
            if (op == "f32")
                values.push_back({'f', 0, std::strtof(w.c_str(), nullptr), {}});
            else
                values.push_back({op == "u8" ? 'b' : 'u', uint32_t(std::strtoul(w.c_str(), nullptr, 0)), 0.0f, {}});
        }
        return true;
    }
    return false;
}

int Build(const char* description, const char* outPath)
{
    std::ifstream in(description);
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", description);
        return 1;
    }
    bool big = false;
    ast::FileBuilder* f = nullptr;
    ast::FileBuilder little(false), bigFile(true);
    ast::VarsBlock vars;
    bool inVars = false;
    ast::LightData light;
    std::string lightName;
    bool inLight = false;
    ast::Material material;
    bool inMaterial = false;
    ast::SkeletonData skeleton;
    std::string skeletonName;
    bool inSkeleton = false;
    ast::ModelData model;
    std::string modelName;
    bool inModel = false;
    ast::WorldEntry world;
    bool inWorld = false;
    std::string line;
    int lineNo = 0;
    auto file = [&]() -> ast::FileBuilder& {
        if (!f)
            f = big ? &bigFile : &little;
        return *f;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        const size_t hash = line.find('#');
        if (hash != std::string::npos && line.compare(0, 3, "str") != 0)
            line.erase(hash);
        std::istringstream words(line);
        std::string op;
        if (!(words >> op))
            continue;
        std::string a, b, c, d;
        if (inLight) {
            if (op == "endlight") {
                light.WriteEntry(file(), lightName);
                inLight = false;
            } else if (!LightLine(op, words, &light)) {
                std::fprintf(stderr, "%s:%d: bad light line '%s'\n", description, lineNo, line.c_str());
                return 1;
            }
            continue;
        }
        if (inWorld) {
            std::string error;
            if (op == "end" + world.kind) {
                world.WriteEntry(file());
                inWorld = false;
            } else if (!world.Line(op, words, &error)) {
                std::fprintf(stderr, "%s:%d: %s\n", description, lineNo, error.c_str());
                return 1;
            }
            continue;
        }
        if (inSkeleton) {
            std::string error;
            if (op == "endskeleton") {
                if (skeleton.bones.size() > 255) {
                    std::fprintf(stderr, "%s:%d: more than 255 bones\n", description, lineNo);
                    return 1;
                }
                skeleton.WriteEntry(file(), skeletonName);
                inSkeleton = false;
            } else if (!ast::SkeletonLine(skeleton, op, words, &error)) {
                std::fprintf(stderr, "%s:%d: %s\n", description, lineNo, error.c_str());
                return 1;
            }
            continue;
        }
        if (inModel) {
            if (op == "endmodel") {
                model.WriteEntry(file(), modelName);
                inModel = false;
            } else if (!ModelLine(op, words, &model)) {
                std::fprintf(stderr, "%s:%d: bad model line '%s'\n", description, lineNo, line.c_str());
                return 1;
            }
            continue;
        }
        if (ast::WorldEntry::IsKind(op)) {
            world = ast::WorldEntry();
            world.kind = op;
            uint32_t version = 1;
            words >> world.name;
            words >> version;
            if (world.name.empty() || (op == "node" && version > 1)) {
                std::fprintf(stderr, "%s:%d: %s needs a name (and a version of 0 or 1)\n", description, lineNo,
                             op.c_str());
                return 1;
            }
            world.node.version = version;
            inWorld = true;
        } else if (op == "skeleton") {
            skeleton = ast::SkeletonData();
            skeletonName.clear();
            uint32_t version = 1;
            words >> skeletonName;
            words >> version;
            if (skeletonName.empty() || version > 1) {
                std::fprintf(stderr, "%s:%d: skeleton needs a name and a version of 0 or 1\n", description, lineNo);
                return 1;
            }
            skeleton.version = version;
            inSkeleton = true;
        } else if (op == "model") {
            model = ast::ModelData();
            words >> modelName;
            uint32_t version = 7;
            words >> version;
            if (modelName.empty() || version < 1 || version > 7) {
                std::fprintf(stderr, "%s:%d: model needs a name and a version of 1 to 7\n", description, lineNo);
                return 1;
            }
            model.version = version;
            inModel = true;
        } else if (op == "light") {
            light = ast::LightData();
            words >> lightName;
            uint32_t version = 4;
            words >> version;
            if (lightName.empty() || version < 1 || version > 4) {
                std::fprintf(stderr, "%s:%d: light needs a name and a version of 1 to 4\n", description, lineNo);
                return 1;
            }
            light.version = version;
            inLight = true;
        } else if (op == "material") {
            material = ast::Material();
            uint32_t version = 5;
            words >> material.name >> version;
            material.version = version;
            inMaterial = true;
        } else if (op == "endmaterial" && inMaterial) {
            inMaterial = false;
            if (!material.Write(file())) {
                std::fprintf(stderr, "%s:%d: material version %u\n", description, lineNo, material.version);
                return 1;
            }
        } else if (inMaterial) {
            std::string error;
            if (!ast::MaterialLine(material, op, words, &error)) {
                std::fprintf(stderr, "%s:%d: %s\n", description, lineNo, error.c_str());
                return 1;
            }
        } else if (op == "endian") {
            words >> a;
            big = a == "big";
        } else if (op == "block") {
            uint32_t version = 1;
            words >> version;
            file().BeginBlock(version);
        } else if (op == "endblock") {
            file().EndBlock();
        } else if (op == "entry" || op == "append") {
            uint32_t version = 0;
            words >> a >> b;
            words >> version;
            file().BeginEntry(CodeOf(a), b, version, op == "append");
        } else if (op == "ref") {
            uint32_t param = 0;
            words >> a >> b >> c >> param;
            file().Reference(a, CodeOf(b), c, param);
        } else if (op == "end") {
            file().EndEntry();
        } else if (op == "u32") {
            while (words >> a)
                file().Data().U32(uint32_t(std::strtoul(a.c_str(), nullptr, 0)));
        } else if (op == "f32") {
            while (words >> a)
                file().Data().F32(std::strtof(a.c_str(), nullptr));
        } else if (op == "str") {
            std::getline(words >> std::ws, a);
            file().Data().String(a);
        } else if (op == "zeros") {
            size_t n = 0;
            words >> n;
            for (size_t i = 0; i < n; ++i)
                file().Data().U8(0);
        } else if (op == "chunk") {
            uint32_t key = 0, version = 0;
            words >> a >> key >> version;
            file().BeginChunk(CodeOf(a), key, version);
        } else if (op == "endchunk") {
            file().EndChunk();
        } else if (op == "vars") {
            vars = ast::VarsBlock();
            inVars = true;
        } else if (op == "endvars" && inVars) {
            vars.Write(file().Data());
            inVars = false;
        } else if (inVars && (op == "override" || op == "var")) {
            ast::VarsBlock::Var v;
            if (op == "var")
                words >> v.name;
            words >> a >> b;
            v.id = CodeOf(a);
            uint32_t type;
            size_t count;
            if (!TypeOf(b, &type, &count)) {
                std::fprintf(stderr, "%s:%d: unknown value type %s\n", description, lineNo, b.c_str());
                return 1;
            }
            ParseValue(words, type, &v.value);
            if (op == "override")
                vars.overrides.push_back({v.id, v.value});
            else
                vars.vars.push_back(v);
        } else {
            std::fprintf(stderr, "%s:%d: unknown line '%s'\n", description, lineNo, op.c_str());
            return 1;
        }
    }
    if (inLight) {
        std::fprintf(stderr, "%s: light %s has no endlight\n", description, lightName.c_str());
        return 1;
    }
    if (inSkeleton) {
        std::fprintf(stderr, "%s: skeleton %s has no endskeleton\n", description, skeletonName.c_str());
        return 1;
    }
    if (inModel) {
        std::fprintf(stderr, "%s: model %s has no endmodel\n", description, modelName.c_str());
        return 1;
    }
    return tools::WriteFile(outPath, file().Bytes()) ? 0 : 1;
}

std::string Fourcc(uint32_t c) { return ast::CodeText(c); }

int Dump(const char* path)
{
    std::vector<uint8_t> b;
    if (!tools::ReadFile(path, &b))
        return 1;
    size_t p = 0;
    bool big = false;
    bool ok = true;
    auto u32 = [&](uint32_t* v) {
        if (p + 4 > b.size())
            return ok = false;
        *v = big ? (uint32_t(b[p]) << 24 | uint32_t(b[p + 1]) << 16 | uint32_t(b[p + 2]) << 8 | b[p + 3])
                 : (uint32_t(b[p + 3]) << 24 | uint32_t(b[p + 2]) << 16 | uint32_t(b[p + 1]) << 8 | b[p]);
        p += 4;
        return true;
    };
    auto str = [&](std::string* s) {
        const size_t start = p;
        while (p < b.size() && b[p])
            ++p;
        if (p >= b.size())
            return ok = false;
        s->assign(reinterpret_cast<const char*>(&b[start]), p - start);
        p = (p + 1 - start + 3) / 4 * 4 + start;
        return true;
    };
    while (ok && p + 16 <= b.size()) {
        if (b[p] == 'P')
            big = true;
        else if (b[p] == 'S')
            big = false;
        else {
            std::printf("bad block magic at %zu\n", p);
            return 1;
        }
        uint32_t magic = 0, setf = 0, version = 0, n = 0;
        u32(&magic);
        u32(&setf);
        u32(&version);
        u32(&n);
        std::printf("block %s-endian version %u, %u entries\n", big ? "big" : "little", version, n);
        for (uint32_t i = 0; i < n && ok; ++i) {
            uint32_t tag = 0, type = 0, ver = 0, data = 0, chunks = 0;
            std::string name, ref;
            if (!u32(&tag))
                break;
            type = tag;
            if (tag == ast::Code("APP@"))
                u32(&type);
            u32(&ver);
            u32(&data);
            u32(&chunks);
            str(&name);
            if (!ok)
                break;
            if (tag == ast::Code("REF@")) {
                uint32_t refType = 0, param = 0;
                u32(&refType);
                str(&ref);
                u32(&param);
                std::printf("  ref %s -> %s %s param %u\n", name.c_str(), Fourcc(refType).c_str(), ref.c_str(), param);
                continue;
            }
            std::printf("  %s %s %s version %u data %u chunk bytes %u\n", tag == ast::Code("APP@") ? "append" : "entry",
                        Fourcc(type).c_str(), name.c_str(), ver & 0xFFFF, data, chunks);
            if (uint64_t(data) + chunks > b.size() - p) {
                std::printf("  entry runs past the end\n");
                return 1;
            }
            p += data;
            const size_t end = p + chunks;
            while (p + 16 <= end) {
                uint32_t code = 0, cv = 0, key = 0, size = 0;
                u32(&code);
                u32(&cv);
                u32(&key);
                u32(&size);
                std::printf("    chunk %s key %u version %u size %u\n", Fourcc(code).c_str(), key, cv, size);
                if (size > end - p)
                    break;
                p += size;
            }
            p = end;
        }
    }
    if (!ok || p != b.size()) {
        std::printf("file ends early or has trailing bytes (%zu of %zu)\n", p, b.size());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "build") == 0)
        return Build(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0)
        return Dump(argv[2]);
    std::fprintf(stderr, "usage: asttool build <description> <out.ast> | asttool dump <file.ast>\n");
    return 2;
}
