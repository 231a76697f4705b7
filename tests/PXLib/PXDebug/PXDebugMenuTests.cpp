// The debug-menu table: eight entries in order, later ones dropped, labels
// copied within their buffer.
#include "PXDebugMenu.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Fills the one shared menu table and reads it back through the count and the entries. Each test
// clears the table before and after, since entries stay until cleared. The two actions return
// different numbers, so a result shows which function an entry kept.
int Action0()
{
    return 10;
}
int Action1()
{
    return 11;
}

TEST(PXDebugMenu, KeepsEightEntriesInOrderAndDropsTheRest)
{
    PXDebugMenu_Clear();
    std::string labels[10];
    for (int i = 0; i < 10; ++i) {
        labels[i] = "Page " + std::to_string(i);
        PXDebugMenu_Register(0, i % 2 ? Action1 : Action0, 100 + i, nullptr, labels[i].c_str());
        // An entry that kept the caller's pointer instead of its own copy would no longer read
        // "Page 0", "Page 1" and so on.
        labels[i] = "changed";
    }
    ASSERT_EQ(PXDebugMenu_GetCount(), kPXDebugMenu_MaxEntries);
    for (int i = 0; i < kPXDebugMenu_MaxEntries; ++i) {
        const tPXDebugMenuEntry* e = PXDebugMenu_GetEntry(i);
        ASSERT_NE(e, nullptr);
        EXPECT_EQ(e->label, "Page " + std::to_string(i)) << "a copy of the label";
        EXPECT_EQ(e->value, 100 + i);
        EXPECT_EQ(e->action(), 10 + i % 2);
    }
    // Eight entries end at index 7, so 8 is the first index past them.
    EXPECT_EQ(PXDebugMenu_GetEntry(8), nullptr);
    EXPECT_EQ(PXDebugMenu_GetEntry(-1), nullptr);
    PXDebugMenu_Clear();
    EXPECT_EQ(PXDebugMenu_GetCount(), 0);
}

TEST(PXDebugMenu, LongAndMissingLabelsStayInsideTheEntry)
{
    PXDebugMenu_Clear();
    const std::string longLabel(300, 'x');
    PXDebugMenu_Register(0, Action0, 0, nullptr, longLabel.c_str());
    PXDebugMenu_Register(0, Action0, 0, nullptr, nullptr);
    EXPECT_EQ(std::string(PXDebugMenu_GetEntry(0)->label), longLabel.substr(0, kPXDebugMenu_LabelSize - 1));
    EXPECT_STREQ(PXDebugMenu_GetEntry(1)->label, "");
    PXDebugMenu_Clear();
}

} // namespace
