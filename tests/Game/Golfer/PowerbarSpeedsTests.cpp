// The power-bar speed table: the demo file fills every cell with a positive
// time, types are matched without case, and a missing file, a bad document
// or a bad cell keeps the positive defaults whatever the process locale.

#include "Game/Golfer/SwingFixture.h"

#include "Core/Club.h"
#include "Core/ClubDatabase.h"

#include <clocale>
#include <cstring>
#include <string>

namespace {

// Checks the power-bar table from outside: a test loads either the demo file or a document held in
// a string, then reads single cells back through Time and Anim. A cell is addressed by swing
// method, club and shot type, the club counting only through its group. The table belongs to the
// SwingEntity functions, not to the fixture, so each test loads what it needs before it reads.
class PowerbarSpeedsTest : public SwingTest {
protected:
    static const tClub* ClubOfType(int32_t type)
    {
        for (int32_t id : tTWGolfBagComponent::kSlotItemIds)
            if (const tClub* c = ClubDatabase_GetClub(id); c && c->GetType() == type)
                return c;
        return nullptr;
    }
    static float Time(int method, const tClub* club, int shotType)
    {
        // Starting below zero makes a lookup that writes nothing fail the positive checks.
        float time = -1.0f, anim = -1.0f;
        SwingEntity_GetPowerbarSpeed(method, club, shotType, &time, &anim);
        return time;
    }
    static float Anim(int method, const tClub* club, int shotType)
    {
        float time = -1.0f, anim = -1.0f;
        SwingEntity_GetPowerbarSpeed(method, club, shotType, &time, &anim);
        return anim;
    }
    static bool Load(const std::string& text) { return SwingEntity_LoadPowerbarSpeedsFromText(text.data(), text.size()); }
};

TEST_F(PowerbarSpeedsTest, DemoFileFillsEveryCellPositively)
{
    ASSERT_TRUE(SwingEntity_LoadPowerbarSpeeds());
    // Listed in group order, so the index is also the group number expected below.
    const tClub* clubs[] = {ClubOfType(kClubDriver), ClubOfType(kClubIron), ClubOfType(kClubPitchWedge),
                            ClubOfType(kClubPutter)};
    for (int g = 0; g < 4; ++g) {
        // A null club counts as the putter group, so a missing putter would pass the group check
        // alone.
        ASSERT_NE(clubs[g], nullptr) << g;
        EXPECT_EQ(SwingEntity_GetClubGroup(clubs[g]), g);
        for (int m = 0; m < kPowerbarMethods; ++m)
            for (int t = 0; t < kPowerbarShotTypes; ++t) {
                EXPECT_GT(Time(m, clubs[g], t), 0.0f) << g << m << t;
                EXPECT_GT(Anim(m, clubs[g], t), 0.0f) << g << m << t;
            }
    }
    // The file's own value, not the default: the three-click driver's full
    // meter and the pad swings' slower one.
    EXPECT_FLOAT_EQ(Time(1, clubs[0], 3), 1000.0f);
    EXPECT_FLOAT_EQ(Time(0, clubs[0], 3), 1200.0f);
    EXPECT_FLOAT_EQ(Time(1, clubs[3], 0), 1500.0f);
}

TEST_F(PowerbarSpeedsTest, TypesGroupsAndLaterElements)
{
    // Elements under threeckick are read back as method 1, those under velstra as method 0. The
    // types full, 60yard, 30yard and other land in shot types 3, 2, 1 and 0.
    ASSERT_TRUE(Load("<threeckick>"
                     "<driver type=\"Full\" time=\"800\" animspeed=\"1.5\"/>"
                     "<driver type=\"60YARD\" time=\"700\"/>"
                     "<driver type=\"30yard\" time=\"600\"/>"
                     "<driver type=\"other\" time=\"500\"/>"
                     "<driver type=\"full\" time=\"900\"/>"
                     "<iron time=\"450\"/>"
                     "</threeckick><velstra><putter type=\"full\" time=\"2500.5\"/></velstra>"));
    const tClub* driver = ClubOfType(kClubDriver);
    const tClub* wood = ClubOfType(kClubWood);
    EXPECT_FLOAT_EQ(Time(1, driver, 3), 900.0f);    // the later element wins
    EXPECT_FLOAT_EQ(Anim(1, driver, 3), 1.5f);      // and leaves what it lacks
    // Only driver elements gave 700, so the wood shares the driver's group.
    EXPECT_FLOAT_EQ(Time(1, wood, 2), 700.0f);
    EXPECT_FLOAT_EQ(Time(1, driver, 1), 600.0f);
    EXPECT_FLOAT_EQ(Time(1, driver, 0), 500.0f);
    // The iron element names no type and is read back at shot type 0.
    EXPECT_FLOAT_EQ(Time(1, ClubOfType(kClubIron), 0), 450.0f);
    EXPECT_FLOAT_EQ(Time(0, nullptr, 3), 2500.5f);  // no club is the putter group
    // velstra lists only a putter, so this cell holds the default, not the demo file's 1200.
    EXPECT_FLOAT_EQ(Time(0, driver, 3), kPowerbarDefaultTime);
    // 99 is brought down to 3, the full shot.
    EXPECT_FLOAT_EQ(Time(1, driver, 99), 900.0f);   // shot types clamp
}

TEST_F(PowerbarSpeedsTest, BadInputKeepsPositiveDefaults)
{
    const tClub* driver = ClubOfType(kClubDriver);
    const char* const badCells[] = {"0", "-250", "abc", "", "nan", "inf", "1e999", "-0"};
    for (const char* bad : badCells) {
        SCOPED_TRACE(bad);
        // One bad cell doesn't refuse the document: the load succeeds and only that cell falls
        // back.
        ASSERT_TRUE(Load(std::string("<threeckick><driver type=\"full\" time=\"") + bad + "\" animspeed=\"" + bad +
                         "\"/></threeckick>"));
        EXPECT_FLOAT_EQ(Time(1, driver, 3), kPowerbarDefaultTime);
        EXPECT_FLOAT_EQ(Anim(1, driver, 3), kPowerbarDefaultAnimSpeed);
    }
    // The element is never closed, so the whole document is refused and its 5 must not reach the
    // table.
    EXPECT_FALSE(Load("<threeckick><driver type=\"full\" time=\"5\""));
    EXPECT_FALSE(SwingEntity_LoadPowerbarSpeedsFromText(nullptr, 0));
    EXPECT_FLOAT_EQ(Time(1, driver, 3), kPowerbarDefaultTime);

    // No file: the table stays as it was.
    m_data.reset();
    EXPECT_FALSE(SwingEntity_LoadPowerbarSpeeds());
    EXPECT_FLOAT_EQ(Time(1, driver, 3), kPowerbarDefaultTime);
}

TEST_F(PowerbarSpeedsTest, NumbersReadTheSameInACommaLocale)
{
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied because a later setlocale call may overwrite the string behind the pointer.
    const std::string saved = old ? old : "C";
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8") && !std::setlocale(LC_NUMERIC, "fr_FR.UTF-8"))
        GTEST_SKIP() << "no comma locale installed";
    // The result is asserted only after the locale is restored; a failed ASSERT returns at once
    // and would leave the comma locale to later tests.
    const bool loaded = Load("<threeckick><driver type=\"full\" time=\"812.5\" animspeed=\"1.25\"/></threeckick>");
    std::setlocale(LC_NUMERIC, saved.c_str());
    ASSERT_TRUE(loaded);
    // A parser following the locale would stop at the point and give 812 and 1.
    EXPECT_FLOAT_EQ(Time(1, ClubOfType(kClubDriver), 3), 812.5f);
    EXPECT_FLOAT_EQ(Anim(1, ClubOfType(kClubDriver), 3), 1.25f);
}

}  // namespace
