// The text reader: tokens and lines with ';' comments, nested texts, rewind,
// files, and the caller's text left as it was.

#include "../PXAsset/AssetTestSupport.h"
#include "PXTextReader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Drains the open text from its current position. Only a null pointer ends the loop, and each
// token is copied into a string, so the result does not depend on later reader calls.
std::vector<std::string> Tokens()
{
    std::vector<std::string> out;
    while (const char* t = PXTextReader_NextToken())
        out.push_back(t);
    return out;
}

std::vector<std::string> TextReaderLines()
{
    std::vector<std::string> out;
    while (const char* l = PXTextReader_NextLine())
        out.push_back(l);
    return out;
}

using tTextReaderList = std::vector<std::string>;

TEST(PXTextReader, TokensAndLinesOfATable)
{
    // Lines keep what tokens drop: "left right ;rest" gives the line "left right " with its
    // trailing space, while byte 0x01 splits tokens but stays inside a line. Empty and
    // comment-only lines yield nothing.
    struct {
        const char* what;
        std::string text;
        tTextReaderList tokens, lines;
    } cases[] = {
        {"a comment ends the token before it", "a b;c\nd", {"a", "b", "d"}, {"a b", "d"}},
        {"comment, empty line, CR LF, last line without a break",
         "; note\n\nleft right ;rest\r\nlast",
         {"left", "right", "last"},
         {"left right ", "last"}},
        {"high bytes are token characters", "\xE9t\xE9 \x80\tz", {"\xE9t\xE9", "\x80", "z"}, {"\xE9t\xE9 \x80\tz"}},
        {"control characters separate", "x\x01y\x7Fq", {"x", "y\x7Fq"}, {"x\x01y\x7Fq"}},
        {"only comments", ";a\n;b", {}, {}},
        {"empty", "", {}, {}},
        {"a token up to the end", "word", {"word"}, {"word"}},
    };
    for (const auto& c : cases) {
        PXTextReader_OpenMemory(c.text.data(), c.text.size());
        EXPECT_EQ(Tokens(), c.tokens) << c.what;
        // Opened afresh instead of rewound, because reading tokens leaves ends written in the
        // reader's copy and the lines would be cut there.
        PXTextReader_OpenMemory(c.text.data(), c.text.size());
        EXPECT_EQ(TextReaderLines(), c.lines) << c.what;
        // One restore for each of the two nested opens, so no case leaves a text behind for the
        // next.
        PXTextReader_Restore();
        PXTextReader_Restore();
    }
}

TEST(PXTextReader, ReadsItsOwnCopy)
{
    // The caller's text has no room after it and stays as it was.
    const std::string text = "alpha beta ; gamma\ndelta";
    // Sized to the text with no terminator, so "delta" must be ended without relying on a byte
    // after it.
    std::vector<char> exact(text.begin(), text.end());
    PXTextReader_OpenMemory(exact.data(), exact.size());
    EXPECT_EQ(Tokens(), (tTextReaderList{"alpha", "beta", "delta"}));
    EXPECT_EQ(std::string(exact.begin(), exact.end()), text);
    PXTextReader_Restore();
}

TEST(PXTextReader, RewindKeepsTheEndsWrittenAndRestoreReturnsToTheOuterText)
{
    const std::string outer = "one two three";
    PXTextReader_OpenMemory(outer.data(), outer.size());
    EXPECT_STREQ(PXTextReader_NextToken(), "one");
    const std::string inner = "x y";
    PXTextReader_OpenMemory(inner.data(), inner.size());
    EXPECT_EQ(Tokens(), (tTextReaderList{"x", "y"}));
    // The outer position survived the nested text: "one" and its separator are consumed, leaving
    // "two three".
    EXPECT_STREQ(PXTextReader_Restore(), "two three");
    EXPECT_STREQ(PXTextReader_NextToken(), "two");
    // The first line now ends where the first token ended.
    ASSERT_NE(PXTextReader_Rewind(), nullptr);
    EXPECT_STREQ(PXTextReader_NextLine(), "one");
    PXTextReader_Rewind();
    // The ends written earlier act as separators, so all three tokens are still found.
    EXPECT_EQ(Tokens(), (tTextReaderList{"one", "two", "three"}));
    PXTextReader_Restore();
}

TEST(PXTextReader, OpensFilesAndAddsTheExtension)
{
    asset_test::tTempData data;
    data.Write("lights.txt", {'s', 'u', 'n', ' ', '1', '\n', 'm', 'o', 'o', 'n'});
    // The size is in bytes: 5 for "sun 1", 1 for the line break and 4 for "moon".
    EXPECT_EQ(PXTextReader_Open("lights"), 10u);
    EXPECT_EQ(TextReaderLines(), (tTextReaderList{"sun 1", "moon"}));
    EXPECT_EQ(PXTextReader_Open("lights.txt"), 10u);
    EXPECT_EQ(Tokens(), (tTextReaderList{"sun", "1", "moon"}));
    EXPECT_EQ(PXTextReader_Open("missing"), 0u);
    EXPECT_EQ(PXTextReader_NextToken(), nullptr);
    EXPECT_EQ(PXTextReader_NextLine(), nullptr);
}

}  // namespace
