// modeltool: turns a glTF model (.gltf or .glb, y up, metres) into an asset
// file (z up, centimetres), or lists a model asset file.
//
//   modeltool build <in.gltf|in.glb>... <out.ast> [--name NAME]... [--collision]
//                   [--swept-edges] [--distances D0,D1,...] [--date TEXT] [--time TEXT]
//                   [--vertex-frames] [--dynamic] [--material-names]
//   modeltool anim <in.gltf|in.glb> <out.ast> [--name NAME] [--compressed] [--remapped]
//   modeltool dump <file.ast>
//   modeltool spline <knots.txt> <out.ast> [--name NAME]   (SplineCommand.h)
//
// anim turns the animations of one glTF file into an animation list and its
// tree (see AnimTool.cpp).
//
// Each input gives one model, named after its file unless --name is given
// (once per input, in order; an input may be listed more than once), in one
// asset file. --date and --time replace the fixed export date and time of
// the model's information chunk. Nodes
// named "<anything>_lod<n>" and the meshes below them form level of detail n;
// the rest is level 0. --collision sets model flag 0x100 (the model collides),
// --swept-edges 0x20000 (sweeps also hit its edges). Without --distances,
// level i of n switches at (i + 1) * 100 / n. A primitive's morph targets
// become a vertex animation of its vertex data: weighted channels, or with
// --vertex-frames frames blended two at a time. --dynamic marks every vertex
// data chunk as rewritable at run time. --material-names writes no material
// entries: the meshes name materials the program supplies. A bad file gives a
// message and no output.
#include "tools/asttool/AstWriter.h"
#include "tools/modeltool/AnimTool.h"
#include "tools/modeltool/GltfImport.h"
#include "tools/modeltool/ModelWriter.h"
#include "tools/modeltool/SplineCommand.h"
#include "tools/common/ToolWriter.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace {

class Reader {
public:
    explicit Reader(const std::vector<uint8_t>& b) : m_b(b) {}
    bool Ok() const { return m_ok; }
    size_t Pos() const { return m_p; }
    void Seek(size_t p) { m_p = p; }
    uint32_t U32()
    {
        if (!m_ok || m_p + 4 > m_b.size())
            return m_ok = false, 0;
        const uint32_t v = uint32_t(m_b[m_p]) | uint32_t(m_b[m_p + 1]) << 8 | uint32_t(m_b[m_p + 2]) << 16 |
                           uint32_t(m_b[m_p + 3]) << 24;
        m_p += 4;
        return v;
    }
    float F32()
    {
        const uint32_t w = U32();
        float f;
        std::memcpy(&f, &w, 4);
        return f;
    }
    uint8_t U8()
    {
        if (!m_ok || m_p >= m_b.size())
            return m_ok = false, 0;
        return m_b[m_p++];
    }
    std::string String()
    {
        const size_t start = m_p;
        while (m_p < m_b.size() && m_b[m_p])
            ++m_p;
        if (m_p >= m_b.size())
            return m_ok = false, std::string();
        std::string s(reinterpret_cast<const char*>(&m_b[start]), m_p - start);
        m_p = start + (s.size() + 4) / 4 * 4;
        return s;
    }

private:
    const std::vector<uint8_t>& m_b;
    size_t m_p = 0;
    bool m_ok = true;
};


void DumpChunk(Reader& r, uint32_t code, size_t end)
{
    if (code == ast::Code("DATA")) {
        r.U32();
        r.U32();
        const uint32_t stride = r.U32(), points = r.U32();
        std::printf("      %u points, stride %u, kinds", points, stride);
        for (int s = 0; s < 16; ++s) {
            const int8_t k = int8_t(r.U8());
            if (k == -128)
                break;
            std::printf(" %d", k);
        }
        std::printf("\n");
    } else if (code == ast::Code("MESH")) {
        const std::string material = r.String();
        float box[6];
        for (float& v : box)
            v = r.F32();
        r.U32();
        const uint32_t indices = r.U32(), groups = r.U32();
        r.U32();
        r.F32();
        const uint32_t triangles = r.U32();
        std::printf("      material \"%s\", box (%g %g %g)-(%g %g %g), %u indices in %u groups, %u triangles\n",
                    material.c_str(), box[0], box[1], box[2], box[3], box[4], box[5], indices, groups, triangles);
    } else if (code == ast::Code("BND\0")) {
        float v[10];
        for (float& f : v)
            f = r.F32();
        std::printf("      box (%g %g %g)-(%g %g %g), sphere (%g %g %g) r %g\n", v[0], v[1], v[2], v[3], v[4], v[5],
                    v[6], v[7], v[8], v[9]);
    } else if (code == ast::Code("LOD\0")) {
        const float distance = r.F32();
        const std::string skeleton = r.String();
        const uint32_t n = r.U32();
        std::printf("      distance %g, skeleton \"%s\", meshes", distance, skeleton.c_str());
        for (uint32_t i = 0; i < n && r.Ok() && r.Pos() < end; ++i)
            std::printf(" %u", r.U32());
        std::printf("\n");
    } else if (code == ast::Code("WGHT")) {
        std::printf("      %u vertices\n", r.U32());
    } else if (code == ast::Code("WDGE")) {
        const uint32_t vertices = r.U32(), entries = r.U32();
        std::printf("      %u vertices, %u entries\n", vertices, entries);
    } else if (code == ast::Code("INFO")) {
        static const char* const kNames[] = {"date", "time", "user", "exporter", "version", "comment"};
        for (const char* n : kNames) {
            const std::string s = r.String();
            if (!r.Ok() || r.Pos() > end)
                break;
            std::printf("      %s \"%s\"\n", n, s.c_str());
        }
    } else if (code == ast::Code("RTRE")) {
        r.U32();
        const uint32_t root = r.U32(), records = r.U32();
        std::printf("      root %u, %u records\n", root & 0xFFFF, records);
    }
}

int CutShort(const char* path)
{
    std::fprintf(stderr, "modeltool: %s is cut short or has trailing bytes\n", path);
    return 1;
}

int Dump(const char* path)
{
    std::vector<uint8_t> b;
    if (!tools::ReadFile(path, &b))
        return 1;
    Reader r(b);
    // A file is a sequence of blocks (graphtool appends one of graphs).
    while (r.Ok() && r.Pos() < b.size()) {
        if (r.U32() != ast::Code("PXAS") || r.U32() != ast::Code("SETF")) {
            std::fprintf(stderr, "modeltool: %s is not a little-endian asset file\n", path);
            return 1;
        }
        const uint32_t version = r.U32(), entries = r.U32();
        std::printf("block version %u, %u entries\n", version, entries);
        for (uint32_t e = 0; e < entries && r.Ok(); ++e) {
            uint32_t type = r.U32();
            const bool reference = type == ast::Code("REF@");
            if (type == ast::Code("APP@"))
                type = r.U32();
            const uint32_t ver = r.U32(), data = r.U32(), chunks = r.U32();
            const std::string name = r.String();
            if (reference) {
                // A copy of another asset: its type, the source's path and a
                // parameter, then the copy's own reference data.
                const uint32_t refType = r.U32();
                const std::string source = r.String();
                const uint32_t parameter = r.U32();
                if (!r.Ok() || uint64_t(data) + chunks > b.size() - r.Pos())
                    return CutShort(path);
                std::printf("  reference \"%s\" to %s \"%s\", parameter %u, %u bytes of data\n", name.c_str(),
                            ast::CodeText(refType).c_str(), source.c_str(), parameter, data);
                r.Seek(r.Pos() + data + chunks);
                continue;
            }
            if (!r.Ok() || uint64_t(data) + chunks > b.size() - r.Pos())
                return CutShort(path);
            std::printf("  %s \"%s\" version %u\n", ast::CodeText(type).c_str(), name.c_str(), ver);
            const size_t dataEnd = r.Pos() + data, end = dataEnd + chunks;
            if (type == ast::Code("SKEL")) {
                const uint32_t bones = r.U32();
                r.U32();
                std::printf("    %u bones:", bones);
                for (uint32_t i = 0; i < bones && r.Ok() && r.Pos() < dataEnd; ++i)
                    std::printf(" %s", r.String().c_str());
                std::printf("\n");
            } else if (type == ast::Code("MDL\0")) {
                r.U32();  // no instances
                const uint32_t flags = r.U32();
                std::printf("    flags 0x%x\n", flags);
            } else if (type == ast::Code("ALST")) {
                modeltool::DumpAnimList(b, name);
            } else if (data > 0) {
                std::printf("    %u bytes of data\n", data);
            }
            r.Seek(dataEnd);
            while (r.Ok() && r.Pos() + 16 <= end) {
                const uint32_t code = r.U32(), cv = r.U32(), key = r.U32(), size = r.U32();
                if (size > end - r.Pos())
                    break;
                const size_t next = r.Pos() + size;
                std::printf("    %s key %u version %u, %u bytes\n", ast::CodeText(code).c_str(), key, cv, size);
                if (type == ast::Code("MDL\0"))
                    DumpChunk(r, code, next);
                r.Seek(next);
            }
            r.Seek(end);
        }
    }
    if (!r.Ok() || r.Pos() != b.size())
        return CutShort(path);
    return 0;
}

int Build(int argc, char** argv)
{
    std::vector<std::string> files, names;
    modeltool::WriteOptions options;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--collision") {
            options.flags |= 0x100;
        } else if (a == "--swept-edges") {
            options.flags |= 0x20000;
        } else if (a == "--vertex-frames") {
            options.vertexFrames = true;
        } else if (a == "--dynamic") {
            options.dynamic = true;
        } else if (a == "--material-names") {
            options.materialNamesOnly = true;
        } else if (a == "--name" && i + 1 < argc) {
            names.push_back(argv[++i]);
        } else if ((a == "--date" || a == "--time") && i + 1 < argc) {
            const std::string v = argv[++i];
            if (v.size() > 255) {
                std::fprintf(stderr, "modeltool: %s takes at most 255 characters\n", a.c_str());
                return 2;
            }
            (a == "--date" ? options.date : options.time) = v;
        } else if (a == "--distances" && i + 1 < argc) {
            std::stringstream list(argv[++i]);
            std::string d;
            while (std::getline(list, d, ',')) {
                char* e = nullptr;
                const float v = std::strtof(d.c_str(), &e);
                if (d.empty() || *e || !(v >= 0)) {
                    std::fprintf(stderr, "modeltool: bad distance \"%s\"\n", d.c_str());
                    return 2;
                }
                options.distances.push_back(v);
            }
        } else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "modeltool: unknown option %s\n", a.c_str());
            return 2;
        } else {
            files.push_back(a);
        }
    }
    if (files.size() < 2 || (!names.empty() && names.size() != files.size() - 1)) {
        std::fprintf(stderr, "modeltool: build needs the glTF files and the output file (one --name per glTF)\n");
        return 2;
    }
    const std::string out = files.back();
    files.pop_back();
    std::vector<modeltool::NamedDocument> docs;
    for (size_t i = 0; i < files.size(); ++i) {
        const std::string& in = files[i];
        modeltool::NamedDocument d;
        d.name = names.empty() ? std::filesystem::path(in).stem().string() : names[i];
        d.source = std::filesystem::path(in).filename().string();
        std::string error;
        if (!modeltool::ImportGltf(in, &d.doc, &error) || !modeltool::Fits(d.doc, options, &error)) {
            std::fprintf(stderr, "modeltool: %s: %s\n", in.c_str(), error.c_str());
            return 1;
        }
        docs.push_back(std::move(d));
    }
    if (!tools::WriteFile(out, modeltool::WriteAsset(docs, options))) {
        std::fprintf(stderr, "modeltool: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "build") == 0)
        return Build(argc, argv);
    if (argc >= 4 && std::strcmp(argv[1], "anim") == 0)
        return modeltool::AnimCommand(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "dump") == 0)
        return Dump(argv[2]);
    if (argc >= 2 && std::strcmp(argv[1], "spline") == 0)
        return modeltool::SplineCommand(argc, argv);
    std::fprintf(stderr,
                 "usage: modeltool build <in.gltf|in.glb>... <out.ast> [--name NAME]... [--collision] [--swept-edges]"
                 " [--distances D0,D1,...] [--date TEXT] [--time TEXT] [--vertex-frames] [--dynamic]"
                 " [--material-names]\n"
                 "       modeltool anim <in.gltf|in.glb> <out.ast> [--name NAME] [--compressed] [--remapped]\n"
                 "       modeltool dump <file.ast>\n"
                 "       modeltool spline <knots.txt> <out.ast> [--name NAME]\n");
    return 2;
}
