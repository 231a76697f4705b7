// treeatlas run as a program on the demo trees: the same trees give the same
// bytes every run, and the trees it writes carry one billboard image per
// azimuth and a map bank naming the atlases.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "Arbor/Include/ArborRT.h"

#ifdef WF_TREEATLAS
namespace {

const char* const kAtlasTrees[] = {"broadleaf", "conifer", "palm", "sapling", "shrub"};
const char* const kAtlasFiles[] = {"composite_map_diffuse_billboards.dds", "composite_map_normal_billboards.dds",
                                   "composite_map_diffuse_billboards_ls.dds"};

std::vector<char> AtlasFileBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string RunTreeAtlas(const std::string& tag)
{
    const std::string bin = WF_TEST_BINARY_DIR;
    const std::string out = bin + "/treeatlas_" + tag + "_" + std::to_string(getpid());
    std::string command = "mkdir -p '" + out + "' && '" WF_TREEATLAS "' '" + out + "' '" + bin + "/data/Arbor/Trees'";
    for (const char* tree : kAtlasTrees)
        command += " '" + bin + "/data-src/trees/" + tree + ".atr'";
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
        EXPECT_FALSE(a.empty()) << file;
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
        // The tree's own maps survive the added map bank.
        EXPECT_STRNE(bank.branchMaps[0], "");
    }
    std::system(("rm -rf '" + first + "' '" + second + "'").c_str());
}

}  // namespace
#endif
