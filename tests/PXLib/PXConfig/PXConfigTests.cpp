/*
 * Feeds registry-export text to the configuration parser and checks what the lookups return. Parse
 * gives the text a memory name, has it parsed under that name and forgets the name before the
 * table is used. A test then makes the table current with PXConfig_SetTable or frees it. The
 * current table is shared state, so it is set back to null afterwards.
 */
#include "PXConfig.h"
#include "PXFile.h"
#include "PXFileSystems.h"

#include <gtest/gtest.h>

#include <string>

namespace {

tPXConfigEntry* Parse(const std::string& bytes, int32_t* count)
{
    char name[32];
    PXFile_MemoryName(bytes.data(), bytes.size(), name, sizeof name);
    tPXConfigEntry* table = PXConfig_ParseRegText(count, name);
    PXFile_ForgetMemory(name);
    return table;
}

const char kReg[] =
    "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wrenfield\\Default]\r\n"
    "\"StandAlone\"=dword:00000000\r\n\"ProductName\"=\"Wrenfield\"\r\n\"standalone\"=dword:00000005\r\n"
    "\"Language\"=dec:3\r\n\"Blob\"=hex:01,02,ff\r\n\"Long\"=hex:0a,0b,\\\r\n  0c,0d\r\n"
    "\"Path\"=\"C:\\\\Games\"\r\n[HKEY_CURRENT_USER\\Other]\r\n\"Other\"=\"x\"\r\nendoffile\r\n\"After\"=\"no\"\r\n";

TEST(PXConfig, ReadsAnsiAndUtf16Exports)
{
    static tMemoryFileSystem memory;
    std::string utf16 = "\xFF\xFE";
    // After the byte order mark each character is followed by a zero byte, which is little-endian
    // UTF-16 for plain ASCII.
    for (char c : std::string(kReg))
        utf16 += std::string{c, '\0'};
    for (const std::string& bytes : {std::string(kReg), utf16}) {
        int32_t count = 0;
        tPXConfigEntry* table = Parse(bytes, &count);
        ASSERT_NE(table, nullptr);
        PXConfig_SetTable(table, count);
        // Both spellings of StandAlone are counted, though a lookup finds only the first; the
        // value after endoffile is not.
        EXPECT_EQ(count, 8);
        EXPECT_EQ(PXConfig_GetInt("STANDALONE", 1), 0);  // the first of two wins
        EXPECT_STREQ(PXConfig_GetString("productname", "Default"), "Wrenfield");
        // For text the number is its size with the end: 9 letters + 1.
        EXPECT_EQ(PXConfig_GetInt("ProductName", 0), 10);
        EXPECT_EQ(PXConfig_GetInt("Language", 0x10000), 3);
        // A key without text gives the caller's default, never null.
        EXPECT_STREQ(PXConfig_GetString("StandAlone", "dflt"), "dflt");
        const tPXConfigEntry* blob = PXConfig_Find("Blob");
        ASSERT_NE(blob, nullptr);
        EXPECT_EQ(blob->number, 3);
        EXPECT_EQ(blob->text[2], 0xFF);
        EXPECT_EQ(PXConfig_Find("Long")->number, 4);
        EXPECT_EQ(PXConfig_Find("Long")->text[3], 0x0D);
        // The doubled backslash of the export stays doubled.
        EXPECT_STREQ(PXConfig_GetString("Path", ""), "C:\\\\Games");
        EXPECT_STREQ(PXConfig_GetString("Other", ""), "x");
        EXPECT_EQ(PXConfig_Find("After"), nullptr);
    }
    PXConfig_SetTable(nullptr, 0);
    EXPECT_EQ(PXConfig_GetInt("StandAlone", 1), 1);
}

TEST(PXConfig, IgnoresValuesBeyondTheTable)
{
    static tMemoryFileSystem memory;
    std::string text;
    for (int i = 0; i < 300; ++i)
        text += "\"k" + std::to_string(i) + "\"=dword:1\r\n";
    int32_t count = 0;
    tPXConfigEntry* table = Parse(text, &count);
    ASSERT_NE(table, nullptr);
    EXPECT_EQ(count, kPXConfigMaxEntries);
    // This table was never made current, so the test frees it itself.
    PXConfig_FreeTable(table);
    EXPECT_EQ(PXConfig_ParseRegText(&count, "*ffffff,10"), nullptr);
    EXPECT_EQ(count, 0);
}

TEST(PXConfig, BasePathSplit)
{
    PXConfig_SetBasePath("Software\\Wrenfield\\Default");
    EXPECT_STREQ(PXConfig_SplitPath("Video\\Width"), "Width");
    PXConfig_ClearBasePath();
    EXPECT_STREQ(PXConfig_GetBasePath(), "");
}

}  // namespace
