// The engine text encoding and localised text tables.

#include "PXSysServices.h"
#include "PXText.h"
#include "tools/textc/TextCompile.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(PXChar, EncodingRoundTrips)
{
    // ASCII stays one byte. Otherwise the first byte holds the low 7 bits with the top bit set,
    // and the next holds 6 more bits, marked 0x40 when it is the last and 0x80 when a third
    // follows. 0xE9 becomes 0x80 | 0x69 and 0x40 | 1, that is E9 41. 0x1FFF fills all 13 bits of
    // the two-byte form, so 0x20AC needs three.
    struct {
        uint32_t c;
        std::string bytes;
    } cases[] = {
        {'A', "A"},
        {0xE9, "\xE9\x41"},
        {0x20AC, "\xAC\x81\x81"},
        {0x1FFF, std::string("\xFF\x7F")},
        {0xFFFF, "\xFF\xBF\x87"},
    };
    for (const auto& c : cases) {
        char out[4] = {};
        const int n = PXChar_Encode(c.c, out);
        EXPECT_EQ(std::string(out, size_t(n)), c.bytes) << c.c;
        const char* p = c.bytes.c_str();
        EXPECT_EQ(PXChar_Decode(&p), c.c);
        // Decoding must consume the whole sequence and leave the pointer on the terminator.
        EXPECT_EQ(*p, 0);
    }
    // A lead byte cut short by the terminator stops on it.
    const char cut[] = "\xE9";
    const char* p = cut;
    PXChar_Decode(&p);
    EXPECT_EQ(p, cut + 1);
    // At the terminator Decode returns 0 and does not advance, so a loop over the text cannot step
    // past its end.
    EXPECT_EQ(PXChar_Decode(&p), 0u);
    EXPECT_EQ(p, cut + 1);
}

TEST(PXChar, StringOperations)
{
    char out[16];
    // The size includes the terminator, so 3 leaves room for two letters.
    EXPECT_EQ(PXString_CopyBounded(out, "abc", 3), 2);
    EXPECT_STREQ(out, "ab");
    EXPECT_EQ(PXString_CopyBounded(out, "a\xAC\x81\x81z", 5), 1);  // never a partial character
    const uint16_t wide[] = {0x20AC, 0};
    // The three encoded bytes and the terminator fill the limit of 4 exactly; the returned 1 is
    // not a byte count.
    EXPECT_EQ(PXString_FromUtf16(out, wide, 4), 1);
    // This return value does count bytes, terminator included: 2 + 1 + 2 + 1 = 6.
    EXPECT_EQ(PXString_From8Bit(out, "\xE9t\xE9", 16), 6);
    EXPECT_STREQ(out, "\xE9\x41t\xE9\x41");
    char up[16];
    PXString_ToUpper(up, out, sizeof up);
    const char* q = up;
    EXPECT_EQ(PXChar_Decode(&q), 0xC9u);
    const char ff[] = "\xFF\x41";
    PXString_ToUpper(up, ff, sizeof up);
    q = up;
    // FF 41 is 0xFF, whose capital is 376 (0x178). Upper-casing can therefore leave the 8-bit
    // range.
    EXPECT_EQ(PXChar_Decode(&q), 376u);
    uint32_t cp;
    EXPECT_EQ(PXUtf8_Decode(&cp, "\xC3\xA9"), 2);
    EXPECT_EQ(cp, 0xE9u);
    EXPECT_EQ(PXUtf8_Decode(&cp, "\xC3"), 0);  // the terminator is no continuation
    EXPECT_TRUE(PXString_IsPrintable("a\tb\n"));
    EXPECT_FALSE(PXString_IsPrintable("a\x01"));
}

// Records are separated by NUL and split into key and text at the colon. The set includes a
// comment, an 8-bit character, an empty text and keys without a colon.
const char kRecords[] = "# engine texts\0okay:OK\0EXIT_TXT:Quit\xE9\0empty:\0bare\0after\0zeta:last";

TEST(PXTextTable, CompiledAndRecordTablesAgree)
{
    // The explicit length keeps the embedded NULs and drops only the literal's own terminator.
    const std::string records(kRecords, sizeof kRecords - 1);
    tPXText txt;
    ASSERT_TRUE(txt.ReadRecordsFromMemory(records.data(), records.size()));
    std::vector<uint8_t> dat;
    std::string error;
    ASSERT_TRUE(textc::Compile(records, &dat, &error)) << error;
    tPXText compiled;
    ASSERT_TRUE(const_cast<tPXTextTable&>(compiled.Table()).LoadFromMemory(dat.data(), dat.size()));
    // The key "empty" is left out because the two forms differ there: read from records it gives a
    // space, compiled it gives an empty string.
    for (const char* key : {"okay", "EXIT_TXT", "zeta", "bare"}) {
        EXPECT_STREQ(txt.Lookup(key), compiled.Lookup(key)) << key;
    }
    EXPECT_STREQ(txt.Lookup("EXIT_TXT"), "Quit\xE9\x41");  // 8-bit text in the engine form
    EXPECT_STREQ(txt.Lookup("empty"), " ");
    EXPECT_STREQ(compiled.Lookup("empty"), "");
    const char* missing = "no_such_key";
    // Compares pointers, not text: a missing key returns the caller's own string, so the result
    // lives only as long as that string.
    EXPECT_EQ(txt.Lookup(missing), missing);
    EXPECT_EQ(compiled.Lookup(missing), missing);
    EXPECT_STREQ(txt.Lookup(nullptr), "");
}

TEST(PXTextTable, VariantsAndDamagedImages)
{
    // One entry with three variants, one key.
    std::vector<uint8_t> d(20, 0);
    // Values in the image are little-endian.
    auto u16 = [&](uint16_t v) {
        d.push_back(uint8_t(v));
        d.push_back(uint8_t(v >> 8));
    };
    auto u32 = [&](uint32_t v) {
        u16(uint16_t(v));
        u16(uint16_t(v >> 16));
    };
    d[2] = 1;  // K
    d[8] = 1;  // N
    // The top byte is the number of variants, 3, and the lower 24 bits are the block's offset, 0.
    u32(0x03000000u);
    const size_t block = d.size();
    // Offsets count from the block's start. The two offsets take 4 bytes and variant 0 follows
    // them directly; "ab" with its terminator and one filler byte ends at 8, where "c" starts, and
    // "d" follows at 10.
    u16(8);   // variant 1
    u16(10);  // variant 2
    d.insert(d.end(), {'a', 'b', 0, 0, 'c', 0, 'd', 0});
    // The key index position is relative to the end of the 20-byte header: 36 - 20 = 16.
    const uint32_t keyIndex = uint32_t(d.size() - 20);
    d[12] = uint8_t(keyIndex);
    u16(0);
    u16(0);
    d.insert(d.end(), {'k', 0});
    tPXTextTable t;
    ASSERT_TRUE(t.LoadFromMemory(d.data(), d.size()));
    EXPECT_STREQ(t.Get(0, 0), "ab");
    EXPECT_STREQ(t.Get(0, 1), "c");
    EXPECT_STREQ(t.Get(0, 2), "d");
    // A variant beyond the last gives empty text, not a failure.
    EXPECT_STREQ(t.Get(0, 3), "");
    EXPECT_EQ(t.Find("k"), 0);
    (void)block;

    std::vector<uint8_t> bad = d;
    bad[20] = 0xFF;  // the block offset points outside
    EXPECT_FALSE(t.LoadFromMemory(bad.data(), bad.size()));
    bad = d;
    bad[2] = 200;  // more keys than the image holds
    EXPECT_FALSE(t.LoadFromMemory(bad.data(), bad.size()));
}

TEST(PXTextTable, FixedCapacityKeepsItsBuffers)
{
    tPXText t(64, 2);
    const std::string records(kRecords, sizeof kRecords - 1);
    // The records hold more than two entries, yet reading them into a table limited to two still
    // reports success.
    EXPECT_TRUE(t.ReadRecordsFromMemory(records.data(), records.size()));
    EXPECT_LE(t.Count(), 2);
}

// Files made by line tools end their last record with NUL: that is no empty
// record, so 8-bit text is still converted and no empty key appears.
TEST(PXTextTable, LastRecordEndingInNulIsStill8Bit)
{
    const char file[] = "okay:OK\0quit:Quitter l\xe9g\xe8rement\0";
    const std::string records(file, sizeof file - 1);
    const char* const converted = "Quitter l\xE9\x41g\xE8\x41rement";
    tPXText grown;
    tPXText fixed(2028, 20);  // the engine message table's capacities
    // The growing and the fixed-capacity table must give the same results.
    for (tPXText* t : {&grown, &fixed}) {
        ASSERT_TRUE(t->ReadRecordsFromMemory(records.data(), records.size()));
        EXPECT_EQ(t->Count(), 2);
        EXPECT_STREQ(t->Lookup("okay"), "OK");
        EXPECT_STREQ(t->Lookup("quit"), converted);
        const char* empty = "";
        // Getting the same pointer back shows that the trailing NUL did not create an entry with
        // an empty key.
        EXPECT_EQ(t->Lookup(empty), empty);
    }
    const auto parsed = textc::ParseRecords(records);
    ASSERT_EQ(parsed.size(), 2u);
    EXPECT_EQ(parsed[1].second, converted);

    // An empty record inside the file still marks the text as converted.
    const char marked[] = "a:\xe9\0\0b:x";
    tPXText raw;
    ASSERT_TRUE(raw.ReadRecordsFromMemory(marked, sizeof marked - 1));
    // The byte stays as it was; conversion would have added 0x41 after it.
    EXPECT_STREQ(raw.Lookup("a"), "\xe9");
}

TEST(PXText, LanguageCodes)
{
    // The locality is process-wide and is set before the codes are asked for. With 1, language 0
    // has a region in its code while language 1 is plain "de".
    PXSys_SetLocality(1);
    EXPECT_STREQ(PXText_GetLanguageCode(0, nullptr), "enUS");
    EXPECT_STREQ(PXText_GetLanguageCode(1, nullptr), "de");
    PXSys_SetLocality(-1);
    EXPECT_STREQ(PXText_GetLanguageCode(2, nullptr), "fr");
}

}  // namespace
