// The appearance database over the demo file and small files of cases:
// records by id and by position, the fall-backs of unknown option and
// variation ids, preset selection, the category count of merged files and
// its bound on the selection's seven entries, cut lists and texts.

#include "Game/DB/DBTestFolder.h"
#include "Game/DB/TWAppearanceDB.h"
#include "Game/DB/TWGameDB.h"

#include "PXFileSystems.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

// Each test starts and ends with an empty database. The database is one shared object reached
// through Get(), so records merged by one test would otherwise still be there for the next. Case
// files are written through m_folder, and their path goes to Load().
class AppearanceDBTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed assertion here ends SetUp and the test body is not run, but gtest still calls
        // TearDown.
        ASSERT_TRUE(m_folder.Open());
        tTWAppearanceDB::Get()->Clear();
    }
    void TearDown() override
    {
        tTWAppearanceDB::Get()->Clear();
        m_folder.Close();
    }
    std::string File(const char* name, const std::string& text) { return m_folder.File(name, text); }

    tDBTestFolder m_folder;
};

// Category 5 stands before 2 and preset 14 before 3, so the order of reading differs from the
// order of ids and a mix-up of the two shows. Variation ids 7, 8 and 9 are unique over both
// options, which lets a test tell which option a variation came from.
const char* const kCases = R"(<AppearanceDB>
  <Categories>
    <Category id="5" name="top" path="Parts/top/" colorize="A" unlocked="0">
      <Option id="3" name="shirt" path="shirt/" model="top_shirt" logo="logo_a">
        <Variation id="7" name="red" texture="top_shirt_red" isDefault="true" />
        <Variation id="8" name="blue" texture="top_shirt_blue" unlocked="false" />
      </Option>
      <Option id="4" name="vest" path="vest/" model="top_vest">
        <Variation id="9" name="green" texture="top_vest_green" />
      </Option>
    </Category>
    <Category id="2" name="head" path="Parts/head/" />
  </Categories>
  <PresetCharacters>
    <Character id="14" name="rival" model="preset_14" texture="preset_14_tex" />
    <Character id="3" name="pro" model="preset_3" group="//Skins/pro" unlocked="1" />
  </PresetCharacters>
</AppearanceDB>)";

}  // namespace

TEST_F(AppearanceDBTest, DemoFileHasSevenCategoriesAndThePresets)
{
    tTWAppearanceDB* db = tTWAppearanceDB::Get();
    ASSERT_TRUE(db->Load("data/appearance.xml"));
    ASSERT_EQ(db->GetNumCategories(), 7);
    EXPECT_EQ(db->GetCategoryCount(), 7);
    int withChoices = 0;
    for (int i = 0; i < 7; ++i) {
        const tTWAppearanceDB::tCategory* c = db->GetCategoryByIndex(i);
        ASSERT_NE(c, nullptr);
        EXPECT_EQ(db->FindCategory(c->GetId()), c);
        ASSERT_GE(c->GetOptionCount(), 1);
        // Counts the categories that offer a real choice: two options or more, with two variations
        // or more in each of the first two.
        if (c->GetOptionCount() >= 2 && c->GetOption(0)->variationCount >= 2 && c->GetOption(1)->variationCount >= 2)
            ++withChoices;
        for (int o = 0; o < c->GetOptionCount(); ++o)
            EXPECT_TRUE(GameDB_IsSafeDataPath(c->GetOption(o)->model)) << c->GetOption(o)->model;
    }
    EXPECT_GE(withChoices, 3);
    for (int id : {1, 2, 14})
        EXPECT_NE(db->FindPreset(id), nullptr) << id;
    // Checks only that the name is not empty: a non-zero first character compares "set" with
    // "set", an empty name compares "" with it.
    EXPECT_STREQ(db->FindPreset(1)->GetName()[0] ? "set" : "", "set");
}

TEST_F(AppearanceDBTest, RecordsByIdAndPositionWithTheirDefaults)
{
    tTWAppearanceDB* db = tTWAppearanceDB::Get();
    ASSERT_TRUE(db->Load(File("cases.xml", kCases).c_str()));
    // Positions follow ascending ids; indices the order of reading.
    ASSERT_EQ(db->GetNumCategories(), 2);
    // Id 2 sorts before id 5, so category 5 is at position 1 although it was read first and has
    // index 0.
    const tTWAppearanceDB::tCategory* top = db->GetCategoryByIndex(1);
    ASSERT_EQ(top, db->FindCategory(5));
    EXPECT_EQ(top->index, 0);
    EXPECT_EQ(db->FindCategory(2)->index, 1);
    EXPECT_EQ(db->GetCategoryByIndex(2), nullptr);
    EXPECT_EQ(db->GetCategoryByIndex(-1), nullptr);
    // The colorize text is read as hexadecimal: "A" gives 0xA.
    EXPECT_EQ(top->GetColourMask(), 0xAu);
    EXPECT_EQ(top->unlocked, 0);
    // A category without the unlocked attribute counts as unlocked. A preset without it counts as
    // locked, as preset 14 shows below.
    EXPECT_EQ(db->FindCategory(2)->unlocked, 1);
    EXPECT_EQ(db->FindCategory(2)->GetOptionCount(), 0);
    const tTWAppearanceDB::tOption* shirt = top->GetOption(0);
    // Icon and logo names get the category path and the option path in front, while the model name
    // stays as written. An option without a logo keeps an empty text, not the bare path.
    EXPECT_STREQ(shirt->iconName, "Parts/top/shirt/icon_alpha");
    EXPECT_STREQ(shirt->logo, "Parts/top/shirt/logo_a");
    EXPECT_STREQ(top->GetOption(1)->logo, "");
    EXPECT_STREQ(shirt->model, "top_shirt");
    // The name ends in the variation's index, 1, and uses neither its id 8 nor its texture
    // attribute.
    EXPECT_STREQ(shirt->variations[1].textureName, "Parts/top/shirt/1");
    EXPECT_EQ(shirt->variations[0].isDefault, 1);
    EXPECT_EQ(shirt->variations[1].unlocked, 0);
    EXPECT_EQ(shirt->variations[1].index, 1);
    // Presets: positions by id, index by creation, group default.
    ASSERT_EQ(db->GetPresetByIndex(0), db->FindPreset(3));
    EXPECT_EQ(db->FindPreset(3)->GetIndex(), 1);
    EXPECT_EQ(db->FindPreset(14)->GetIndex(), 0);
    EXPECT_FALSE(db->FindPreset(14)->IsUnlocked());
    // Preset 14 has no group attribute, so the default group is expected.
    char group[80];
    db->FindPreset(14)->GetGroupPath(group, sizeof group);
    EXPECT_STREQ(group, "//Skins/default");
}

TEST_F(AppearanceDBTest, UnknownIdsFallBackToTheFirstChoices)
{
    tTWAppearanceDB* db = tTWAppearanceDB::Get();
    ASSERT_TRUE(db->Load(File("cases.xml", kCases).c_str()));
    const tTWAppearanceDB::tCategory* top = db->FindCategory(5);
    // Each row gives the ids asked for and the ids of the records that must come back.
    struct tCase {
        int32_t option, variation;
        int32_t wantOption, wantVariation;
    } cases[] = {
        {3, 8, 3, 8},   // both known
        {4, 9, 4, 9},   // second option
        {4, 7, 4, 9},   // variation of another option: the option's first
        {3, 99, 3, 7},  // unknown variation
        {99, 8, 3, 7},  // unknown option: first variation of the first option
        {99, 9, 3, 7},
    };
    // The row {99, 8} shows the order of the fall-backs: option 3 does hold variation 8, yet the
    // answer is 7. Once the option is unknown, the variation id is not looked up in the option
    // that replaces it.
    for (const tCase& c : cases) {
        EXPECT_EQ(top->FindOption(c.option)->id, c.wantOption) << c.option;
        EXPECT_EQ(top->FindVariation(c.option, c.variation)->id, c.wantVariation) << c.option << "/" << c.variation;
    }
    // A category without options has nothing to fall back to, so both lookups give null and
    // callers must check for it.
    EXPECT_EQ(db->FindCategory(2)->FindOption(1), nullptr);
    EXPECT_EQ(db->FindCategory(2)->FindVariation(1, 1), nullptr);
    // Through a selection: entry i belongs to the category at position i.
    tTWAppearance a;
    // Position 1 is category 5. Entry 0 meets category 2, which has no options, and entry 2 lies
    // past the two categories, so both give null below.
    a.m_entries[1] = {5, 99, 8};
    EXPECT_EQ(a.GetOption(1)->id, 3);
    EXPECT_EQ(a.GetVariation(1)->id, 7);
    EXPECT_EQ(a.GetOption(0), nullptr);
    EXPECT_EQ(a.GetOption(2), nullptr);
}

TEST_F(AppearanceDBTest, PresetSelection)
{
    tTWAppearanceDB* db = tTWAppearanceDB::Get();
    ASSERT_TRUE(db->Load(File("cases.xml", kCases).c_str()));
    tTWAppearance a;
    // Set before Reset() to show that resetting the look leaves the handedness alone.
    a.m_leftHanded = 1;
    a.Reset();
    // Reset() picks preset 1 although this database has no such record, so the id is not checked
    // there.
    EXPECT_EQ(a.GetPresetId(), 1);
    EXPECT_TRUE(a.IsLeftHanded());
    EXPECT_EQ(a.m_entries[6].category, 7);
    EXPECT_TRUE(a.SetPresetById(14));
    EXPECT_EQ(a.GetPresetIndex(), 0);
    // A refused id leaves the earlier choice in place.
    EXPECT_FALSE(a.SetPresetById(15));
    EXPECT_EQ(a.GetPresetId(), 14);
    // Id 0 stands for a custom look: it is accepted without a record, and its preset index is -1.
    EXPECT_TRUE(a.SetPresetById(0));
    EXPECT_EQ(a.GetPresetId(), 0);
    EXPECT_EQ(a.GetPresetIndex(), -1);
    // This index is a position by ascending id, so 1 means preset 14. GetPresetIndex() gave 0 for
    // the same preset because it counts by creation; the two numbers are not interchangeable.
    EXPECT_TRUE(a.SetPresetByIndex(1));
    EXPECT_EQ(a.GetPresetId(), 14);
    EXPECT_FALSE(a.SetPresetByIndex(2));
    EXPECT_EQ(a.GetPresetId(), 14);
    // A negative index selects the custom look, while one past the end is refused.
    EXPECT_TRUE(a.SetPresetByIndex(-3));
    EXPECT_EQ(a.GetPresetId(), 0);
    // A copy keeps an id the database lacks and the handedness.
    tTWAppearance b;
    b.m_presetId = 77;
    b.m_entries[3] = {9, 8, 7};
    b.m_leftHanded = 1;
    a.CopyFrom(b);
    EXPECT_EQ(a.GetPresetId(), 77);
    EXPECT_EQ(a.m_entries[3].variation, 7);
    EXPECT_TRUE(a.IsLeftHanded());
}

TEST_F(AppearanceDBTest, AMergedCategoryReplacesItsIdAndTheCountBoundsTheEntries)
{
    tTWAppearanceDB* db = tTWAppearanceDB::Get();
    ASSERT_TRUE(db->Load(File("cases.xml", kCases).c_str()));
    tTWAppearance a;
    // Two categories: entries 0 and 1 only.
    EXPECT_NE(a.GetEntry(1), nullptr);
    EXPECT_EQ(a.GetEntry(2), nullptr);
    // The refused call leaves the entry's option at its initial 1.
    EXPECT_FALSE(a.SetOption(2, 5));
    EXPECT_EQ(a.m_entries[2].option, 1);
    std::string more = "<AppearanceDB><Categories>";
    // The ids are 5 and then 12 to 18: one category that exists already and seven new ones.
    for (int id = 1; id <= 8; ++id)
        more += "<Category id=\"" + std::to_string(id == 1 ? 5 : 10 + id) + "\" name=\"merged\" />";
    more += "</Categories></AppearanceDB>";
    ASSERT_TRUE(db->Load(File("more.xml", more).c_str()));
    EXPECT_STREQ(db->FindCategory(5)->GetName(), "merged");
    // The merged category replaces the old one whole; the shirt and the vest do not survive.
    EXPECT_EQ(db->FindCategory(5)->GetOptionCount(), 0);
    EXPECT_EQ(db->GetNumCategories(), 9);
    // Two plus seven distinct ids make 9 records, but the count adds every category read, 2 + 8 =
    // 10, including the one that replaced id 5.
    EXPECT_EQ(db->GetCategoryCount(), 10);
    // Ten counted, seven entries: nothing past the record.
    EXPECT_TRUE(a.SetVariation(6, 4));
    EXPECT_EQ(a.m_entries[6].variation, 4);
    EXPECT_EQ(a.GetEntry(7), nullptr);
    EXPECT_FALSE(a.SetOption(7, 9));
    EXPECT_FALSE(a.SetVariation(9, 9));
    // The refused writes to entries 7 and 9 must not have reached the fields beside the entries.
    EXPECT_EQ(a.m_reserved, 0);
    EXPECT_EQ(a.m_leftHanded, 0);
    // Not a database file: nothing merged.
    EXPECT_FALSE(db->Load(File("other.xml", "<CourseDB />").c_str()));
    EXPECT_FALSE(db->Load("no_such.xml"));
    EXPECT_EQ(db->GetCategoryCount(), 10);
}

TEST_F(AppearanceDBTest, ListsOverTwelveAreCutAndTextsFitTheirFields)
{
    std::string text = "<AppearanceDB><Categories><Category id=\"1\" name=\"" + std::string(70, 'n') + "\">";
    // Fourteen options, of which the first has thirteen variations, put both lists over the limit
    // of twelve.
    for (int o = 1; o <= 14; ++o) {
        text += "<Option id=\"" + std::to_string(o) + "\">";
        for (int v = 1; v <= (o == 1 ? 13 : 1); ++v)
            text += "<Variation id=\"" + std::to_string(v) + "\" />";
        text += "</Option>";
    }
    // 62 ASCII bytes and a two-byte character: the character does not fit.
    text += "</Category><Category id=\"2\" path=\"" + std::string(62, 'p') + "\xC3\xA9\" /></Categories>";
    text += "<PresetCharacters><Character id=\"4\" model=\"m\" /></PresetCharacters></AppearanceDB>";
    tTWAppearanceDB* db = tTWAppearanceDB::Get();
    ASSERT_TRUE(db->Load(File("long.xml", text).c_str()));
    const tTWAppearanceDB::tCategory* c = db->FindCategory(1);
    EXPECT_EQ(c->GetOptionCount(), 12);
    // The first twelve are kept and the later ones dropped.
    EXPECT_EQ(c->GetOption(11)->id, 12);
    EXPECT_EQ(c->GetOption(0)->variationCount, 12);
    EXPECT_EQ(std::string(c->GetName()).size(), 63u);
    // 62 bytes plus the two of the last character make 64, one more than the 63 that the name
    // above keeps. The cut falls before the character, never inside it.
    EXPECT_EQ(std::string(db->FindCategory(2)->path), std::string(62, 'p'));
    // Reading goes on after a cut list, so the preset at the end of the file is still found.
    EXPECT_NE(db->FindPreset(4), nullptr);
}

TEST_F(AppearanceDBTest, InGamePresetsLoadIntoTheirIGGroup)
{
    tTWAppearanceDB* db = tTWAppearanceDB::Get();
    ASSERT_TRUE(db->Load(File("cases.xml", kCases).c_str()));
    ASSERT_TRUE(db->Load(File("short.xml", R"(<AppearanceDB><PresetCharacters>
        <Character id="20" group="/" /><Character id="21" group="" /></PresetCharacters></AppearanceDB>)")
                             .c_str()));
    // In the round the leading "//" becomes "//IG_". A group without that pair gets the whole
    // prefix in front, so "/" turns into "//IG_/". An empty group attribute stays empty and does
    // not take the default group.
    struct tCase {
        int32_t id;
        const char* frontEnd;
        const char* inGame;
    } cases[] = {
        {14, "//Skins/default", "//IG_Skins/default"},
        {3, "//Skins/pro", "//IG_Skins/pro"},
        {20, "/", "//IG_/"},
        {21, "", "//IG_"},
    };
    for (const tCase& c : cases) {
        tTWPresetCharacter* p = db->FindPreset(c.id);
        char path[80];
        p->GetGroupPath(path, sizeof path);
        EXPECT_STREQ(path, c.frontEnd) << c.id;
        p->SetInGame(true);
        p->GetGroupPath(path, sizeof path);
        EXPECT_STREQ(path, c.inGame) << c.id;
        p->SetInGame(false);
    }
}
