// treeatlas run as a program on the demo trees: the same trees give the same
// bytes every run, and the trees it writes carry one billboard image per
// azimuth, leaf and frond coordinates inside their pictures' places in the
// leaf map, the self-shadow layer and a map bank naming the shared maps. Its
// leaf map packing and shade map on their own.

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Arbor/Include/ArborRT.h"
#include "tools/treeatlas/TreeAtlas.h"

#ifdef WF_TREEATLAS
namespace {

const char* const kAtlasTrees[] = {"broadleaf", "conifer", "palm", "sapling", "shrub"};
// The order matters: the test below picks these names by index to compare them with the map bank
// slots.
const char* const kAtlasFiles[] = {"composite_map_diffuse_billboards.dds", "composite_map_normal_billboards.dds",
                                   "composite_map_diffuse_billboards_ls.dds", "composite_map_leaves.dds",
                                   "composite_map_self_shadow.dds"};

std::vector<char> AtlasFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string RunTreeAtlas(const std::string& tag)
{
    const std::string bin = WF_TEST_BINARY_DIR;
    // The tag separates two runs within one test, and the process id separates test programs
    // running at the same time, so no run overwrites another's output.
    const std::string out = bin + "/treeatlas_" + tag + "_" + std::to_string(getpid());
    // The tool takes the output folder, the picture folder and then the source trees. The && keeps
    // it from starting when the folder cannot be made, and the quotes allow spaces in paths.
    std::string command = "mkdir -p '" + out + "' && '" WF_TREEATLAS "' '" + out + "' '" + bin + "/data/Arbor/Trees'";
    for (const char* tree : kAtlasTrees)
        command += " '" + bin + "/data-src/trees/" + tree + ".atr'";
    // A failed run is recorded here but the path is still returned, so the caller's own checks go
    // on and fail on the missing files.
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    return out;
}

TEST(TreeAtlasTool, TheSameTreesGiveTheSameBytesAndTreesThatNameTheirImages)
{
    const std::string first = RunTreeAtlas("a"), second = RunTreeAtlas("b");
    std::vector<std::string> files(std::begin(kAtlasFiles), std::end(kAtlasFiles));
    for (const char* tree : kAtlasTrees)
        files.push_back(std::string(tree) + ".atr");
    for (const std::string& file : files) {
        const std::vector<char> a = AtlasFileBytes(first + "/" + file), b = AtlasFileBytes(second + "/" + file);
        // A missing file reads as empty, and two empty files are equal, so the comparison below
        // proves nothing without this check.
        EXPECT_FALSE(a.empty()) << file;
        // Comparing inside EXPECT_TRUE keeps the file bytes out of the failure message.
        EXPECT_TRUE(a == b) << file << " differs between runs";
    }
    for (const char* tree : kAtlasTrees) {
        SCOPED_TRACE(tree);
        const std::vector<char> atr = AtlasFileBytes(first + "/" + tree + ".atr");
        CArborRT rt;
        ASSERT_TRUE(rt.LoadTree(atr.data(), atr.size())) << CArborRT::GetCurrentError();
        EXPECT_EQ(rt.GetNumBillboardImages(), 8);
        CArborRT::SMapBank bank;
        rt.GetMapBank(bank);
        EXPECT_STREQ(bank.billboardMaps[0], kAtlasFiles[0]);
        EXPECT_STREQ(bank.billboardMaps[2], kAtlasFiles[1]);
        EXPECT_STREQ(bank.compositeMaps[0], kAtlasFiles[3]);
        EXPECT_STREQ(bank.selfShadowMap, kAtlasFiles[4]);
        // The tree's own maps survive the added map bank.
        EXPECT_STRNE(bank.branchMaps[0], "");
    }
    std::system(("rm -rf '" + first + "' '" + second + "'").c_str());
}

const treeatlas::Picture* AtlasTestPicture(const std::string& name, void* context)
{
    // The context is the caller's list of loaded pictures, used as a cache so that each file is
    // decoded once. The returned pointers point into that list, so it must not reallocate while
    // they are in use.
    auto& loaded = *static_cast<std::vector<std::pair<std::string, treeatlas::Picture>>*>(context);
    for (auto& [n, p] : loaded)
        if (n == name)
            return &p;
    loaded.emplace_back(name, treeatlas::Picture{});
    if (!treeatlas::ReadPng(std::string(WF_TEST_BINARY_DIR) + "/data/Arbor/Trees/" + name, &loaded.back().second))
        return nullptr;
    return &loaded.back().second;
}

// Read as the game reads them (texture flip on), every leaf card's corners
// and every frond vertex lie inside the place of its own picture in the leaf
// map, and branches carry the self-shadow layer.
TEST(TreeAtlasTool, LeavesAndFrondsPointIntoTheirPicturesInTheLeafMap)
{
    const std::string out = RunTreeAtlas("leaves");
    std::vector<std::vector<uint8_t>> sources;
    std::vector<std::string> all;
    std::vector<std::vector<std::string>> leafNames, frondNames;
    for (const char* tree : kAtlasTrees) {
        const std::vector<char> bytes = AtlasFileBytes(std::string(WF_TEST_BINARY_DIR) + "/data-src/trees/" + tree + ".atr");
        sources.emplace_back(bytes.begin(), bytes.end());
        leafNames.emplace_back();
        frondNames.emplace_back();
        // The names come from the source trees and not from the tool's output, because they are
        // needed to know which picture each leaf map and frond stood for before packing.
        ASSERT_TRUE(treeatlas::LeafPictureNames(sources.back(), &leafNames.back(), &frondNames.back()));
        // Each tree adds its leaf names and then its frond names, in kAtlasTrees order. The
        // packing below stands in for the tool's own, so its places have to agree with the
        // coordinates the tool wrote.
        all.insert(all.end(), leafNames.back().begin(), leafNames.back().end());
        all.insert(all.end(), frondNames.back().begin(), frondNames.back().end());
    }
    std::vector<std::pair<std::string, treeatlas::Picture>> loaded;
    // At most one entry is added per distinct name, so this capacity is enough to keep earlier
    // picture pointers valid as the list grows.
    loaded.reserve(all.size());
    treeatlas::LeafComposite map;
    std::string error;
    ASSERT_TRUE(treeatlas::PackLeafComposite(all, &AtlasTestPicture, &loaded, map, &error)) << error;
    // Texel bounds are divided by the map size, with both edges included. In a map 512 wide, for
    // example, a place at x 1 with width 128 accepts s from 1/512 to 129/512.
    const auto inside = [&](const treeatlas::LeafPlace& at, float s, float t) {
        const float w = float(map.picture.width), h = float(map.picture.height);
        return s >= float(at.x) / w && s <= float(at.x + at.width) / w && t >= float(at.y) / h &&
               t <= float(at.y + at.height) / h;
    };
    // The flip is a static setting shared by all trees, so it is set before any tree loads and put
    // back at the end for the tests that follow.
    CArborRT::SetTextureFlip(true);
    // These totals guard against an empty pass: if every leaf or frond were skipped, the checks
    // inside the loops would never run.
    size_t cards = 0, frondVertices = 0;
    for (size_t k = 0; k < std::size(kAtlasTrees); ++k) {
        SCOPED_TRACE(kAtlasTrees[k]);
        const std::vector<char> atr = AtlasFileBytes(out + "/" + kAtlasTrees[k] + ".atr");
        CArborRT rt;
        ASSERT_TRUE(rt.LoadTree(atr.data(), atr.size())) << CArborRT::GetCurrentError();
        ASSERT_TRUE(rt.Compute(nullptr, 1, true));
        CArborRT::SGeometry g;
        rt.GetGeometry(g, CArborRT::kBranches | CArborRT::kFronds | CArborRT::kLeaves);
        EXPECT_NE(g.branches.texCoords[7], nullptr) << "no self-shadow layer";
        ASSERT_GT(g.leafLodCount, 0);
        const CArborRT::SGeometry::SLeaf& leaves = g.leaves[0];
        for (int i = 0; i < leaves.leafCount; ++i) {
            const CArborRT::SLeafCard& card = leaves.cards[leaves.cardIndices[i]];
            // Mesh leaves and cards without coordinates have no corners to test, and they do not
            // add to the card total either.
            if (card.mesh || !card.texCoords)
                continue;
            // Two texture entries (as grown and mirrored) per leaf map.
            const size_t leafMap = leaves.mapIndices[i] / 2u;
            // Entries 4 and 5 both halve to leaf map 2. The bound is checked before the result
            // indexes the names taken from the source tree.
            ASSERT_LT(leafMap, leafNames[k].size());
            const treeatlas::LeafPlace* at = map.Find(leafNames[k][leafMap]);
            ASSERT_NE(at, nullptr);
            for (int c = 0; c < 4; ++c)
                EXPECT_TRUE(inside(*at, card.texCoords[2 * c], card.texCoords[2 * c + 1]))
                    << "leaf " << i << " corner " << c << ": " << card.texCoords[2 * c] << ", " << card.texCoords[2 * c + 1];
            ++cards;
        }
        // Nothing here tells which picture a frond vertex uses, so fronds are checked only when
        // the tree has exactly one frond picture.
        if (frondNames[k].size() == 1 && g.fronds.texCoords[0]) {
            const treeatlas::LeafPlace* at = map.Find(frondNames[k][0]);
            ASSERT_NE(at, nullptr);
            for (int v = 0; v < g.fronds.vertexCount; ++v, ++frondVertices)
                ASSERT_TRUE(inside(*at, g.fronds.texCoords[0][2 * v], g.fronds.texCoords[0][2 * v + 1])) << "frond vertex " << v;
        }
    }
    CArborRT::SetTextureFlip(false);
    EXPECT_GT(cards, 100u);
    EXPECT_GT(frondVertices, 0u);
    std::system(("rm -rf '" + out + "'").c_str());
}

}  // namespace
#endif

namespace {

treeatlas::Picture AtlasTestFill(int width, int height, uint8_t shade)
{
    treeatlas::Picture p;
    p.width = width, p.height = height;
    p.rgba.resize(size_t(width) * size_t(height) * 4);
    // The pattern repeats every 251 bytes, which is not a multiple of four, so neighbouring texels
    // and rows differ and a shifted copy is noticed. The sum wraps as a byte: with shade 6, 6 +
    // 250 becomes 0.
    for (size_t i = 0; i < p.rgba.size(); ++i)
        p.rgba[i] = uint8_t(shade + i % 251);
    return p;
}

// Pictures are placed once each, copied whole, apart from each other; a
// picture that cannot be read takes a white patch; one wider than the map is
// refused. A leaf card's first corner is its picture's top left texel.
TEST(TreeAtlasLeafMap, EachPictureIsCopiedOnceApartFromTheOthers)
{
    // Static storage lets the lambda below read the pictures without a capture and keeps the
    // pointers it returns valid.
    static const std::vector<std::pair<std::string, treeatlas::Picture>> kPictures = {
        {"a", AtlasTestFill(128, 128, 1)}, {"b", AtlasTestFill(64, 128, 2)}, {"c", AtlasTestFill(128, 256, 3)},
        {"d", AtlasTestFill(200, 40, 4)},  {"e", AtlasTestFill(300, 60, 5)}, {"f", AtlasTestFill(128, 128, 6)}};
    const treeatlas::PictureSource source = [](const std::string& name, void*) -> const treeatlas::Picture* {
        for (const auto& [n, p] : kPictures)
            if (n == name)
                return &p;
        return nullptr;
    };
    treeatlas::LeafComposite map;
    std::string error;
    ASSERT_TRUE(treeatlas::PackLeafComposite({"a", "b", "a", "c", "missing", "d", "e", "f"}, source, nullptr, map, &error))
        << error;
    // Eight names go in and "a" appears twice, so seven places remain. The unreadable name keeps a
    // place of its own.
    ASSERT_EQ(map.names.size(), 7u);
    for (size_t i = 0; i < map.places.size(); ++i) {
        const treeatlas::LeafPlace& at = map.places[i];
        SCOPED_TRACE(map.names[i]);
        EXPECT_GE(at.x, 1);
        EXPECT_GE(at.y, 1);
        // Together with the minimum of 1 above, the strict comparison leaves at least one free
        // texel along every side of the map.
        EXPECT_LT(at.x + at.width, map.picture.width);
        EXPECT_LT(at.y + at.height, map.picture.height);
        for (size_t j = 0; j < i; ++j) {
            const treeatlas::LeafPlace& o = map.places[j];
            // One of the four directions must leave a free texel. A picture at x 1 with width 128
            // covers 1 to 128, so a neighbour to its right starts at 130 or later. Looking only at
            // earlier places tests each pair once.
            EXPECT_TRUE(at.x >= o.x + o.width + 1 || o.x >= at.x + at.width + 1 || at.y >= o.y + o.height + 1 ||
                        o.y >= at.y + at.height + 1)
                << "meets " << map.names[j];
        }
        const treeatlas::Picture* want = source(map.names[i], nullptr);
        for (int y = 0; y < at.height; ++y)
            for (int x = 0; x < at.width; ++x)
                for (int k = 0; k < 4; ++k) {
                    const uint8_t got = map.picture.rgba[(size_t(at.y + y) * size_t(map.picture.width) + size_t(at.x + x)) * 4 + size_t(k)];
                    // The source returns null for "missing", so its whole patch is expected to be
                    // 255 in all four channels, alpha included.
                    const uint8_t expected = want ? want->rgba[(size_t(y) * size_t(want->width) + size_t(x)) * 4 + size_t(k)] : 255;
                    ASSERT_EQ(got, expected) << x << ", " << y;
                }
    }
    const treeatlas::LeafPlace& a = *map.Find("a");
    const std::vector<float> corners = treeatlas::LeafCardCorners(map, a);
    // Corners sit at texel centres, half a texel inside the place, so filtering at a card's edge
    // does not reach the neighbouring texels. The second coordinate is returned negated, hence the
    // minus sign in the next check.
    EXPECT_FLOAT_EQ(corners[0], (float(a.x) + 0.5f) / float(map.picture.width));
    EXPECT_FLOAT_EQ(-corners[1], (float(a.y) + 0.5f) / float(map.picture.height));
    const std::vector<float> frond = treeatlas::FrondCorners(map, a);
    // A frond's first corner is on the right side instead: a place at x 1 with width 128 gives
    // 128.5 divided by the map width.
    EXPECT_FLOAT_EQ(frond[0], (float(a.x + a.width) - 0.5f) / float(map.picture.width));

    static const treeatlas::Picture kWide = AtlasTestFill(600, 4, 7);
    const treeatlas::PictureSource wide = [](const std::string&, void*) { return &kWide; };
    EXPECT_FALSE(treeatlas::PackLeafComposite({"wide"}, wide, nullptr, map, &error));
}

// The shade map joins itself across both edges as smoothly as its neighbour
// columns do, and holds both deep shade and full light.
TEST(TreeAtlasShadeMap, TilesBothWaysBetweenShadeAndLight)
{
    const treeatlas::Picture p = treeatlas::SelfShadowPicture();
    ASSERT_EQ(p.width, p.height);
    const int n = p.width;
    // Only the first channel is read, and it is widened to int so that differences can be negative
    // before abs().
    const auto at = [&](int x, int y) { return int(p.rgba[(size_t(y) * size_t(n) + size_t(x)) * 4]); };
    int seam = 0, inner = 0, darkest = 255, lightest = 0;
    for (int i = 0; i < n; ++i) {
        // The seam is the largest step from the first column to the last and from the first row to
        // the last, which are the texels that touch when the picture repeats.
        seam = std::max({seam, std::abs(at(0, i) - at(n - 1, i)), std::abs(at(i, 0) - at(i, n - 1))});
        inner = std::max({inner, std::abs(at(1, i) - at(0, i)), std::abs(at(i, 1) - at(i, 0))});
        for (int j = 0; j < n; ++j) {
            darkest = std::min(darkest, at(i, j));
            lightest = std::max(lightest, at(i, j));
        }
    }
    // The seam may exceed the largest step beside the edge by two: if that step is 5, up to 7
    // passes. A flat picture would pass this too, which is why the two range checks follow.
    EXPECT_LE(seam, inner + 2);
    EXPECT_LE(darkest, 150);
    EXPECT_GE(lightest, 250);
}

}  // namespace
