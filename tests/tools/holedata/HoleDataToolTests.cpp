// holedata: a file in either byte order dumps to the same text; the text
// builds back to the same bytes in the order asked for; text it cannot read
// is refused and nothing is written.

#include "tools/holedata/HoleDataText.h"

#include "tools/common/ToolWriter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

int RunHoleData(const std::string& args)
{
    return std::system((std::string(WF_HOLEDATA) + " " + args + " 2>/dev/null").c_str());
}

std::vector<uint8_t> Bytes(const std::string& path)
{
    std::vector<uint8_t> b;
    tools::ReadFile(path, &b);
    return b;
}

class HoleDataTool : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(WF_TEST_OUT);
        m_out = std::string(WF_TEST_OUT) + "/" + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    }
    std::string m_out;
};

TEST_F(HoleDataTool, BothByteOrdersDumpAlikeAndBuildBack)
{
    const std::string corpus = WF_HOLEDATA_CORPUS;
    ASSERT_EQ(0, RunHoleData("dump " + corpus + "/full_little.dat " + m_out + "_little.txt"));
    ASSERT_EQ(0, RunHoleData("dump " + corpus + "/full_big.dat " + m_out + "_big.txt"));
    const std::vector<uint8_t> text = Bytes(m_out + "_little.txt");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text, Bytes(m_out + "_big.txt"));
    // The text names every part: a fly-by key, a crowd, splines, an object, foliage.
    const std::string s(text.begin(), text.end());
    for (const char* part : {"\nkey 4000 ", "\ncrowd 1 2 3 4 5 6\n", "\nspline 7 ", "\nobject bench ", "\nfoliage 0 "})
        EXPECT_NE(std::string::npos, s.find(part)) << part;

    ASSERT_EQ(0, RunHoleData("build " + m_out + "_little.txt " + m_out + "_le.dat"));
    ASSERT_EQ(0, RunHoleData("build " + m_out + "_little.txt " + m_out + "_be.dat --big"));
    const std::vector<uint8_t> le = Bytes(m_out + "_le.dat"), be = Bytes(m_out + "_be.dat");
    ASSERT_GE(le.size(), 4u);
    EXPECT_EQ("TOOR", std::string(le.begin(), le.begin() + 4));
    EXPECT_EQ("ROOT", std::string(be.begin(), be.begin() + 4));
    // Values and layout as the source files had them; only the size words the tool writes may differ.
    tSHHoleFile a, b, source;
    const std::vector<uint8_t> original = Bytes(corpus + "/full_little.dat");
    ASSERT_TRUE(SHHoleFile_Read(le.data(), le.size(), &a));
    ASSERT_TRUE(SHHoleFile_Read(be.data(), be.size(), &b));
    ASSERT_TRUE(SHHoleFile_Read(original.data(), original.size(), &source));
    EXPECT_EQ(original, le);
    EXPECT_EQ(HoleDataText_Print(source), HoleDataText_Print(b));
}

TEST_F(HoleDataTool, UnreadableTextIsRefusedAndWritesNothing)
{
    const char* bad[] = {
        "hole 19 2\n",                        // no such hole
        "flyby 4000 0 1 2 3 4\n",             // before any hole
        "version 3\nspline 1 1 2 0 3 2 0 0 1 0 0 1 1 1 0 0 0 : 1 2 3\n",  // odd coordinates
        "object a\\xZZ 1 2 3 0 0 0\n",        // bad escape
        "object aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa 1 2 3 0 0 0\n",  // 33 bytes
        "foliage 1 2 3 4 5 6 7 8 9\n",         // one too many
        "hole 1 2\ncrowd 1 2\n",              // not whole positions
        "hole 1 2\nkey 0 45 0 0 0 0 1 0 gone\n",
    };
    for (const char* text : bad) {
        tSHHoleFile f;
        std::string error;
        EXPECT_FALSE(HoleDataText_Parse(text, &f, &error)) << text;
        EXPECT_NE(std::string::npos, error.find("line ")) << text;
    }
    const std::string src = m_out + ".txt", dat = m_out + ".dat";
    ASSERT_TRUE(tools::WriteFile(src, std::vector<uint8_t>(bad[0], bad[0] + std::strlen(bad[0]))));
    std::filesystem::remove(dat);
    EXPECT_NE(0, RunHoleData("build " + src + " " + dat));
    EXPECT_FALSE(std::filesystem::exists(dat));
}

}  // namespace
