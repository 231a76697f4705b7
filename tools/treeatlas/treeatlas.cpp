// treeatlas: draws the forest's billboard atlases from its trees and writes
// the trees again with their billboard coordinates and map bank.
//   treeatlas <out folder> <pictures folder> <tree.atr>...
// Writes <out folder>/<tree name>.atr for each tree and the atlases
// "composite_map_diffuse_billboards.dds", "composite_map_normal_billboards.dds"
// and "composite_map_diffuse_billboards_ls.dds" (the lit copy). The trees'
// maps are read from <pictures folder> as PNG files.
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/common/ToolWriter.h"
#include "tools/treeatlas/TreeAtlas.h"

namespace {

struct AtlasPictures {
    std::string folder;
    std::map<std::string, std::unique_ptr<treeatlas::Picture>> loaded;
};

const treeatlas::Picture* LoadAtlasPicture(const std::string& name, void* context)
{
    auto& pictures = *static_cast<AtlasPictures*>(context);
    auto found = pictures.loaded.find(name);
    if (found != pictures.loaded.end())
        return found->second.get();
    auto picture = std::make_unique<treeatlas::Picture>();
    if (!treeatlas::ReadPng(pictures.folder + "/" + name, picture.get()))
        picture.reset();
    if (!picture)
        std::fprintf(stderr, "treeatlas: cannot read picture %s; drawn in a flat colour\n", name.c_str());
    return (pictures.loaded[name] = std::move(picture)).get();
}

std::string TreeName(const std::string& path)
{
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: treeatlas <out folder> <pictures folder> <tree.atr>...\n");
        return 2;
    }
    const std::string out = argv[1];
    AtlasPictures pictures{argv[2], {}};
    treeatlas::Atlases atlases;
    treeatlas::ClearAtlases(atlases);
    std::vector<std::vector<uint8_t>> trees;
    for (int i = 3; i < argc; ++i) {
        std::vector<uint8_t> atr;
        std::string error;
        if (!tools::ReadFile(argv[i], &atr) ||
            !treeatlas::DrawTree(atr, i - 3, &LoadAtlasPicture, &pictures, atlases, &error)) {
            std::fprintf(stderr, "treeatlas: %s: %s\n", argv[i], error.c_str());
            return 1;
        }
        trees.push_back(std::move(atr));
    }
    const std::string diffuse = "composite_map_diffuse_billboards.dds", normal = "composite_map_normal_billboards.dds";
    bool ok = tools::WriteFile(out + "/" + diffuse, treeatlas::EncodeDds(atlases.diffuse)) &&
              tools::WriteFile(out + "/" + normal, treeatlas::EncodeDds(atlases.normal)) &&
              tools::WriteFile(out + "/composite_map_diffuse_billboards_ls.dds", treeatlas::EncodeDds(atlases.lit));
    for (size_t i = 0; ok && i < trees.size(); ++i)
        ok = tools::WriteFile(out + "/" + TreeName(argv[i + 3]),
                              treeatlas::WithBillboards(trees[i], atlases.coords[i], diffuse, normal));
    return ok ? 0 : 1;
}
