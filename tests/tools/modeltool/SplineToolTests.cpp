// modeltool spline: a knot list becomes a spline model file that the engine
// loads with every field, and bad lists are refused.

#include "HXSplineModel.h"
#include "PXLib/PXAsset/AssetTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>

namespace {

// Writes the list to knots.txt and runs the tool on it, with args appended as given. The result is
// the raw value of std::system, so callers compare it with 0 and nothing finer.
int RunTool(const std::filesystem::path& dir, const std::string& knots, const std::string& args)
{
    // The unnamed stream is destroyed at the end of this statement, which closes the file before
    // the command reads it.
    std::ofstream(dir / "knots.txt") << knots;
    const std::string command = std::string(WF_MODELTOOL) + " spline " + (dir / "knots.txt").string() + " " + args +
                                " 2>/dev/null";
    return std::system(command.c_str());
}

TEST(SplineTool, WritesWhatTheEngineReadsBack)
{
    HXSplineModel_Startup();
    asset_test::tTempData data;
    const std::string knots =
        "# two splines\n"
        "value 42\nvectora 1 2 3\nvectorb 4 5 6\n"
        "knot 0 0 0  -10 0 0  10 0 0  9\n"
        "knot 50 20 0  40 20 0  60 20 0\n"
        "spline\n"
        "knot 0 100 0  0 90 0  0 110 0\n"
        "knot 30 150 5  20 150 5  40 150 5\n"
        "knot 60 100 0  60 110 0  60 90 0  7\n";
    ASSERT_EQ(RunTool(data.Dir(), knots, (data.Dir() / "road.ast").string() + " --name Road"), 0);
    data.Write("unused.txt", {});  // refreshes the folder listing
    tPXAssetBlock block;
    ASSERT_TRUE(PXAssetPool_ReadFile("road", &block)) << PXAssetPool_GetLastError();
    ASSERT_EQ(block.Used(), 1);
    auto* m = static_cast<tHXSplineModel*>(block.GetAsset(0));
    // The tool was given "Road"; the engine reports the name in lower case.
    EXPECT_STREQ(m->GetName(), "road");
    EXPECT_EQ(m->m_value, 42u);
    EXPECT_EQ(m->m_vectorB.z, 6.0f);
    ASSERT_EQ(m->GetSplineCount(), 2);
    EXPECT_EQ(m->GetSpline(0)->m_knots.size(), 2u);
    // A knot line holds nine coordinates and an optional tenth number, which lands here.
    EXPECT_EQ(m->GetSpline(0)->m_knots[0].value, 9u);
    EXPECT_EQ(m->GetSpline(1)->m_knots[2].value, 7u);
    // No knot stands at x = -10. That is the first knot's second triple, so the box has to cover
    // more than the knot positions.
    EXPECT_EQ(m->m_boxMin.x, -10.0f);
    EXPECT_EQ(m->m_boxMax.y, 150.0f);
    pvector p;
    ASSERT_TRUE(m->Evaluate(1.0f, &p));  // the second spline's start
    EXPECT_EQ(p.y, 100.0f);
    // The engine writes the same entry the tool wrote.
    std::ifstream in(data.Dir() / "road.ast", std::ios::binary);
    // The extra parentheses keep this from being parsed as a function declaration.
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_GT(file.size(), 16u);
    // Save() gives the entry without the 16 bytes that precede it in the file.
    EXPECT_EQ(m->Save(), std::vector<uint8_t>(file.begin() + 16, file.end()));
    block.ReleaseAll();

    for (const char* bad : {"knot 1 2 3\n", "", "spline\n", "knot 0 0 0 0 0 0 0 0 0 1 extra\n", "bend 1\n"})
        EXPECT_NE(RunTool(data.Dir(), bad, (data.Dir() / "bad.ast").string()), 0) << bad;
}

}  // namespace
