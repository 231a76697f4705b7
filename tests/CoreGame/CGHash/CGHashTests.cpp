/*
 * Checks the string hash of tCGHash against fixed values, then checks the table of named ids
 * against that hash. The hash ignores the case of ASCII letters, takes bytes from 0x80 up as
 * negative numbers, and can continue from an earlier hash. The table test builds on this by
 * hashing each entry's name again and comparing the result with the stored id.
 */
#include "CoreGame/Code/CGHash.h"
#include "CoreGame/Code/CGNamedIds.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

TEST(CGHash, KnownValues)
{
    const struct {
        const char* name;
        uint32_t value;
    } cases[] = {
        {"abc", 0x00010C03u},
        {"ABC", 0x00010C03u},
        {"Abc", 0x00010C03u},
        {"tCGComponentCamera", 0x71C3313Eu},
        {"MSG_CAMERA_ACTIVATED", 0x2BF37310u},
        {"\xE9", 0xFFFFFFE9u},
        {"", 0u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tCGHash(c.name).GetValue(), c.value) << c.name;
    // Compiles only while the hash can be computed at compile time.
    static_assert(tCGHash("abc").GetValue() == 0x00010C03u);
}

TEST(CGHash, HighBytesAreSignExtendedAndOnlyAsciiLettersFold)
{
    const tCGHash withE9("n\xE9t");
    const tCGHash withI("nit");
    EXPECT_NE(withE9, withI);
    // With the low byte masked off, the comparison covers the upper 24 bits, which the sign
    // extension of the middle byte reaches.
    EXPECT_NE(withE9.GetValue() & 0xFFFFFF00u, withI.GetValue() & 0xFFFFFF00u);
    // 0xE9 is not an ASCII letter, so it is not folded.
    EXPECT_NE(tCGHash("\xE9"), tCGHash("\xC9"));
    // Punctuation next to the letter range is left alone.
    EXPECT_NE(tCGHash("`"), tCGHash("@"));
    // These two differ only by 0x20, just as "a" and "A" do, so folding without a range check
    // would make them equal.
    EXPECT_NE(tCGHash("{"), tCGHash("["));
}

TEST(CGHash, SeedContinuesAndEmptyIsNull)
{
    EXPECT_EQ(tCGHash::HashString(tCGHash("MSG_"), "KICKED"), tCGHash("MSG_KICKED"));
    EXPECT_EQ(tCGHash(""), CGHash_Null);
    EXPECT_EQ(tCGHash(), CGHash_Null);
    EXPECT_STREQ(tCGHash("COURSE_ENTITY").GetName(), "");
}

TEST(CGHash, OrdersUnsigned)
{
    // Compared as signed numbers, 0x80000000 would be negative and sort first.
    std::vector<tCGHash> ids{tCGHash::FromValue(0x80000000u), tCGHash::FromValue(1u)};
    std::sort(ids.begin(), ids.end());
    EXPECT_EQ(ids[0].GetValue(), 1u);
    EXPECT_EQ(ids[1].GetValue(), 0x80000000u);
}

TEST(CGNamedIds, WholeTableIsCompleteAndCollisionFree)
{
    ASSERT_EQ(CGNamedIds_Count, 109u);
    std::set<uint32_t> values;
    // HUD_ENTITY starts like a HUD id but is counted among the entities, hence its exclusion in
    // the HUD branch.
    int msg = 0, con = 0, pass = 0, lyr = 0, hud = 0, ent = 0;
    for (const tCGNamedId& entry : CGNamedIds_Table) {
        EXPECT_EQ(entry.id, tCGHash(entry.name)) << entry.name;
        EXPECT_NE(entry.id, CGHash_Null) << entry.name;
        EXPECT_TRUE(values.insert(entry.id.GetValue()).second) << "collision at " << entry.name;
        const std::string n = entry.name;
        if (n.rfind("MSG_", 0) == 0)
            ++msg;
        else if (n.rfind("CON_", 0) == 0)
            ++con;
        else if (n.rfind("PASS_", 0) == 0)
            ++pass;
        else if (n.rfind("LYR_", 0) == 0)
            ++lyr;
        else if (n.rfind("HUD_", 0) == 0 && n != "HUD_ENTITY")
            ++hud;
        else if (n.rfind("ENT_", 0) == 0 || (n.size() > 7 && n.compare(n.size() - 7, 7, "_ENTITY") == 0))
            ++ent;
    }
    // The six counts add up to 109, the table's size, so no entry falls outside the groups. A new
    // name changes both the total and its group's count.
    EXPECT_EQ(msg, 51);
    EXPECT_EQ(con, 39);
    EXPECT_EQ(pass, 6);
    EXPECT_EQ(ent, 9);
    EXPECT_EQ(lyr, 2);
    EXPECT_EQ(hud, 2);
    EXPECT_EQ(CON_Practice_CAMERA_UPDATE, tCGHash("CON_PRACTICE_CAMERA_UPDATE"));
    EXPECT_EQ(MSG_CAMERA_ACTIVATED.GetValue(), 0x2BF37310u);
}
