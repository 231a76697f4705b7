/*
 * Exercises the ini parser and the CSV reader, mostly on text held in memory. The ini tests load a
 * text and look variables up through their section; one of them also saves to disk, so it points
 * the user folder at a temporary directory before the file systems are set up. The CSV tests open
 * a block of bytes and must step to a row with NextRow before they read its cells. A helper
 * collects a row's cells by asking for one index after another until the reader refuses.
 */
#include "PXCSVFile.h"
#include "PXFile.h"
#include "PXIni.h"
#include "PXSysServices.h"
#include "PXText.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace {

TEST(PXIni, ParsesEntriesCommentsAndSections)
{
    tPXIni ini;
    const std::string text =
        "top = 1\n[Config]\nCrowd = 1 ; crowd on\nTree Detail=2\nflag = yes\nzero = 07\nbad = abc\n; only a comment\n"
        "[Other]\nLanguage=3";  // no final line end
    ASSERT_TRUE(ini.LoadText(text.data(), text.size()));
    // Lookups ignore case: "config" finds [Config], and "CROWD" below finds Crowd.
    tPXIni::tSection* config = ini.FindSection("config");
    ASSERT_NE(config, nullptr);
    tPXIni::tVariable* crowd = config->FindVariable("CROWD");
    ASSERT_NE(crowd, nullptr);
    // The value stops before the semicolon and both parts are trimmed, so "1 ; crowd on" splits
    // into "1" and "crowd on".
    EXPECT_STREQ(crowd->Value(), "1");
    EXPECT_STREQ(crowd->Comment(), "crowd on");
    EXPECT_EQ(config->FindVariable("Tree Detail")->GetInt(), 2);
    // GetInt reads the word yes as 1, accepts a leading zero (07 is 7) and gives 0 for text that
    // is no number.
    EXPECT_EQ(config->FindVariable("flag")->GetInt(), 1);
    EXPECT_EQ(config->FindVariable("zero")->GetInt(), 7);
    EXPECT_EQ(config->FindVariable("bad")->GetInt(), 0);
    // A comment-only line is a variable with an empty name.
    ASSERT_NE(config->FindVariable(""), nullptr);
    EXPECT_STREQ(config->FindVariable("")->Comment(), "only a comment");
    // The last line keeps its last character.
    EXPECT_STREQ(ini.FindSection("Other")->FindVariable("Language")->Value(), "3");
    // Entries ahead of the first header belong to a section with an empty name.
    ASSERT_NE(ini.FindSection(""), nullptr);
    EXPECT_EQ(ini.FindSection("")->FindVariable("top")->GetInt(), 1);
}

TEST(PXIni, SavesIntoTheUserFolderNewestFirst)
{
    // The process id keeps test runs going on at the same time out of each other's folder.
    const std::string home = std::filesystem::temp_directory_path() / ("wf_ini_" + std::to_string(::getpid()));
    std::filesystem::remove_all(home);
    // The environment has to be set before the user folder is looked up, or the test would write
    // into the real one.
    setenv("XDG_CONFIG_HOME", home.c_str(), 1);
    setenv("XDG_DATA_HOME", home.c_str(), 1);
    ASSERT_GT(PXSys_FindUserDataFolder(), 0);
    PXFile_SetupFileSystems();
    tPXIni ini;
    const std::string text = "[A]\nx = 1\ny = 2\n";
    ASSERT_TRUE(ini.LoadText(text.data(), text.size()));
    ASSERT_TRUE(ini.Save("Config.ini"));
    // A name that climbs out of the user folder is refused.
    EXPECT_FALSE(ini.Save("../escape.ini"));
    std::ifstream in(home + "/wrenfield/Config.ini");
    std::stringstream ss;
    ss << in.rdbuf();
    // Saving writes the variable added last first: x was loaded before y, so y comes out on top.
    EXPECT_EQ(ss.str(), "[A]\ny = 2\nx = 1\n");
    // The user's copy is read first.
    tPXIni again;
    again.LoadUserFirst("Config.ini");
    ASSERT_NE(again.FindSection("A"), nullptr);
    EXPECT_EQ(again.FindSection("A")->FindVariable("x")->GetInt(), 1);
    std::filesystem::remove_all(home);
}

struct CsvCase {
    const char* row;
    std::vector<std::string> cells;
    uint32_t options;
};

// Relies on GetCell succeeding for an empty cell and failing only past the last one; otherwise
// "a,b,,c" would stop after two cells.
std::vector<std::string> Cells(tCSVFile& csv)
{
    std::vector<std::string> out;
    char buf[256];
    for (uint32_t i = 0; csv.GetCell(i, buf, sizeof buf); ++i)
        out.push_back(buf);
    return out;
}

TEST(PXCSV, CutsRowsIntoCells)
{
    // A trailing comma opens one more, empty cell. Quotes protect a comma whether or not they are
    // stripped, and blanks are dropped before a row's first cell but kept at its end.
    const CsvCase cases[] = {
        {"a,b,,c", {"a", "b", "", "c"}, 0},
        {"a,b,", {"a", "b", ""}, 0},
        {"\"x, y\",z", {"x, y", "z"}, tCSVFile::kStripQuotes},
        {"\"x, y\",z", {"\"x, y\"", "z"}, 0},
        {"  \tlead,trail  ", {"lead", "trail  "}, 0},
    };
    for (const CsvCase& c : cases) {
        tCSVFile csv(c.options);
        ASSERT_TRUE(csv.OpenMemory(c.row, uint32_t(std::strlen(c.row))));
        ASSERT_TRUE(csv.NextRow()) << c.row;
        EXPECT_EQ(Cells(csv), c.cells) << c.row;
    }
    // Seventy numbers are offered but a row keeps 64 cells, so the last index that can be read is
    // 63.
    std::string wide;
    for (int i = 0; i < 70; ++i)
        wide += std::to_string(i) + ",";
    tCSVFile csv;
    ASSERT_TRUE(csv.OpenMemory(wide.data(), uint32_t(wide.size())));
    ASSERT_TRUE(csv.NextRow());
    EXPECT_EQ(csv.CellCount(), 64u);
    int32_t v = 0;
    EXPECT_TRUE(csv.GetInt(63, &v));
    EXPECT_EQ(v, 63);
    EXPECT_FALSE(csv.GetInt(64, &v));
}

TEST(PXCSV, SkipsEmptyAndHashRowsAndReadsEveryEncoding)
{
    // The first three rows are passed over: an empty one, one of commas only and one starting with
    // a hash. The closing \r has no \n after it, so it stays in the last cell.
    const std::string text = "\r\n,,\n#comment,1\nname,2.5\r\nlast,7\r";
    std::vector<std::string> encodings = {text};
    for (bool big : {false, true}) {
        std::string u16 = big ? std::string("\xFE\xFF", 2) : std::string("\xFF\xFE", 2);
        // Pairing each byte with a zero gives valid UTF-16 because the text is plain ASCII.
        for (char c : text)
            u16 += big ? std::string{'\0', c} : std::string{c, '\0'};
        u16 += 'x';  // an odd trailing byte is ignored
        encodings.push_back(u16);
    }
    for (const std::string& e : encodings) {
        tCSVFile csv(tCSVFile::kSkipHashRows);
        ASSERT_TRUE(csv.OpenMemory(e.data(), uint32_t(e.size())));
        ASSERT_TRUE(csv.NextRow());
        EXPECT_EQ(Cells(csv), (std::vector<std::string>{"name", "2.5"}));
        float f = 0;
        EXPECT_TRUE(csv.GetFloat(1, &f));
        EXPECT_FLOAT_EQ(f, 2.5f);
        ASSERT_TRUE(csv.NextRow());
        EXPECT_EQ(Cells(csv), (std::vector<std::string>{"last", "7\r"}));
        EXPECT_FALSE(csv.NextRow());
    }
}

// Cells come out in the engine's text encoding: every character, Latin-1 or
// not, decodes back to itself.
TEST(PXCSV, CellsAreInTheEngineEncoding)
{
    // 0x152 and 0x4E2D do not exist in Latin-1, so only the UTF-16 case can carry them. Each fits
    // a single 16-bit unit, written low byte first to match the FF FE mark.
    const std::vector<uint32_t> chars = {'T', 0xE8, 's', ',', 0x152, 0x4E2D, 'x'};
    std::string latin1 = "T\xE8s,x";
    std::string utf16 = "\xFF\xFE";
    for (uint32_t c : chars)
        utf16 += std::string{char(c & 0xFF), char(c >> 8)};
    struct Case {
        std::string bytes;
        std::vector<std::vector<uint32_t>> cells;
    } cases[] = {
        {latin1, {{'T', 0xE8, 's'}, {'x'}}},
        {utf16, {{'T', 0xE8, 's'}, {0x152, 0x4E2D, 'x'}}},
    };
    for (const Case& c : cases) {
        tCSVFile csv;
        ASSERT_TRUE(csv.OpenMemory(c.bytes.data(), uint32_t(c.bytes.size())));
        ASSERT_TRUE(csv.NextRow());
        for (uint32_t i = 0; i < c.cells.size(); ++i) {
            char cell[64];
            ASSERT_TRUE(csv.GetCell(i, cell, sizeof cell));
            std::vector<uint32_t> decoded;
            for (const char* p = cell; *p;)
                decoded.push_back(PXChar_Decode(&p));
            EXPECT_EQ(decoded, c.cells[i]) << "cell " << i;
        }
    }
    // A cell cut by a small buffer never ends inside a character.
    tCSVFile csv;
    ASSERT_TRUE(csv.OpenMemory(utf16.data(), uint32_t(utf16.size())));
    ASSERT_TRUE(csv.NextRow());
    char small[4];
    ASSERT_TRUE(csv.GetCell(1, small, sizeof small));
    const char* p = small;
    std::vector<uint32_t> decoded;
    while (*p)
        decoded.push_back(PXChar_Decode(&p));
    EXPECT_FALSE(decoded.empty());
    // Half a character would decode to some other value, so a bad cut shows up here.
    for (uint32_t c : decoded)
        EXPECT_TRUE(c == 0x152 || c == 0x4E2D);
}

}  // namespace
