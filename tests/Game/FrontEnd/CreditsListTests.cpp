// The credits list read from 16-bit text: headings, ":key:" lines, the
// pairing of lines into rows and the files it refuses.

#include "Game/FrontEnd/TWScreenCredits.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> CreditsFile(const std::u16string& text, bool mark = true)
{
    std::vector<uint8_t> out;
    if (mark)
        out = {0xFF, 0xFE};
    for (char16_t c : text) {
        out.push_back(uint8_t(c & 0xFF));
        out.push_back(uint8_t(c >> 8));
    }
    return out;
}

const char* CreditsTestLookup(const char* key)
{
    return std::strcmp(key, "team") == 0 ? "The team" : nullptr;
}

// Each row as "style:first|second" ("-" for no second column).
std::vector<std::string> CreditsRows(const tCreditsList& list)
{
    std::vector<std::string> rows;
    for (int32_t r = 0; r < list.GetRowCount(); ++r) {
        const tCreditsList::tRow& row = list.GetRow(r);
        rows.push_back(std::to_string(list.GetStyle(row.first)) + ":" + list.GetText(row.first) + "|" +
                       (row.second >= 0 ? list.GetText(row.second) : "-"));
    }
    return rows;
}

TEST(CreditsList, HeadingsKeysAndPairing)
{
    const struct {
        std::u16string text;
        std::vector<std::string> rows;
    } kCases[] = {
        {u"h3.  Word", {"3:Word|-"}},
        {u"h9. Nine\r\nh0. Zero", {"0:h9. Nine|h0. Zero"}},
        {u"a\nb\nc", {"0:a|b", "0:c|-"}},
        {u"h1.Title\r\nx\ry", {"1:Title|-", "0:x|y"}},
        {u":team:\n:nokey", {"0:The team|nokey"}},
        {u"h2. A\n\nh2. B", {"2:A|-", "0:|-", "2:B|-"}},
    };
    for (const auto& c : kCases) {
        const std::vector<uint8_t> file = CreditsFile(c.text);
        tCreditsList list;
        ASSERT_TRUE(list.Read(file.data(), file.size(), &CreditsTestLookup));
        const std::vector<std::string> rows = CreditsRows(list);
        EXPECT_EQ(rows, c.rows);
    }
}

// Without the mark, of odd length, or empty: nothing is read.
TEST(CreditsList, RefusesFilesWithoutTheMarkOrOfOddLength)
{
    std::vector<uint8_t> file = CreditsFile(u"a\nb");
    const std::vector<uint8_t> noMark = CreditsFile(u"a\nb", false);
    const std::vector<uint8_t> odd(file.begin(), file.end() - 1);
    tCreditsList list;
    for (const std::vector<uint8_t>* f : {&noMark, &odd}) {
        EXPECT_FALSE(list.Read(f->data(), f->size(), nullptr));
        EXPECT_EQ(list.GetRowCount(), 0);
    }
    EXPECT_FALSE(list.Read(nullptr, 0, nullptr));
    // A long key in a short file stays within the store.
    file = CreditsFile(u":" + std::u16string(4, u'k') + u":");
    ASSERT_TRUE(list.Read(file.data(), file.size(), [](const char*) -> const char* {
        return "a text much longer than the file that names it";
    }));
    EXPECT_LE(list.GetStoreSize(), file.size());
}

}  // namespace
