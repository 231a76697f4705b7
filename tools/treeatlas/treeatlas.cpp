// treeatlas: draws the forest's billboard atlases from its trees, packs their
// leaf and frond pictures into one leaf map, makes the self-shadow map and
// writes the trees again with their coordinates in those maps and a map bank
// naming them.
//   treeatlas <out folder> <pictures folder> <tree.atr>...
// Writes <out folder>/<tree name>.atr for each tree and the maps
// "composite_map_diffuse_billboards.dds", "composite_map_normal_billboards.dds",
// "composite_map_diffuse_billboards_ls.dds" (the lit copy),
// "composite_map_leaves.dds" and "composite_map_self_shadow.dds". The trees'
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
    // Every tree's leaf and frond pictures go into the one leaf map.
    std::vector<std::vector<std::string>> leafNames(trees.size()), frondNames(trees.size());
    std::vector<std::string> allNames;
    for (size_t i = 0; i < trees.size(); ++i) {
        treeatlas::LeafPictureNames(trees[i], &leafNames[i], &frondNames[i]);
        allNames.insert(allNames.end(), leafNames[i].begin(), leafNames[i].end());
        allNames.insert(allNames.end(), frondNames[i].begin(), frondNames[i].end());
    }
    treeatlas::LeafComposite leafMap;
    std::string error;
    if (!treeatlas::PackLeafComposite(allNames, &LoadAtlasPicture, &pictures, leafMap, &error)) {
        std::fprintf(stderr, "treeatlas: %s\n", error.c_str());
        return 1;
    }
    treeatlas::TreeComposites names;
    names.billboardDiffuse = "composite_map_diffuse_billboards.dds";
    names.billboardNormal = "composite_map_normal_billboards.dds";
    names.leafMap = "composite_map_leaves.dds";
    names.selfShadowMap = "composite_map_self_shadow.dds";
    bool ok = tools::WriteFile(out + "/" + names.billboardDiffuse, treeatlas::EncodeDds(atlases.diffuse)) &&
              tools::WriteFile(out + "/" + names.billboardNormal, treeatlas::EncodeDds(atlases.normal)) &&
              tools::WriteFile(out + "/composite_map_diffuse_billboards_ls.dds", treeatlas::EncodeDds(atlases.lit)) &&
              tools::WriteFile(out + "/" + names.leafMap, treeatlas::EncodeDds(leafMap.picture)) &&
              tools::WriteFile(out + "/" + names.selfShadowMap, treeatlas::EncodeDds(treeatlas::SelfShadowPicture()));
    for (size_t i = 0; ok && i < trees.size(); ++i) {
        treeatlas::TreeComposites tree = names;
        tree.billboards = atlases.coords[i];
        auto add = [&](const std::vector<std::string>& list, std::vector<float>& to, auto corners) {
            for (const std::string& name : list) {
                const std::vector<float> c = corners(leafMap, *leafMap.Find(name));
                to.insert(to.end(), c.begin(), c.end());
            }
        };
        add(leafNames[i], tree.leaves, &treeatlas::LeafCardCorners);
        add(frondNames[i], tree.fronds, &treeatlas::FrondCorners);
        ok = tools::WriteFile(out + "/" + TreeName(argv[i + 3]), treeatlas::WithComposites(trees[i], tree));
    }
    return ok ? 0 : 1;
}
