// The settings entity, the shared rules record, its two resets and the
// holes rule of the round.

#include "Game/GameFixture.h"

#include "Game/Components/TWChallengeComponent.h"
#include "Game/settings/TWGameSettings.h"
#include "Game/settings/TWGameSettingsComponent.h"
#include "Game/settings/TWPlayerSettingsComponent.h"
#include "Game/settings/TWSoundSettingsComponent.h"

#include "PXRandom.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

namespace {

// Checks the one settings entity of the process, the rules record its game settings components
// share, the hole lists built from that record, and the four player slots. Checks that need an
// untouched process, or that empty shared state, are bool functions run in a death test child,
// which hands the result back as its exit code. The other tests work in the test process itself,
// so the one that alters the shared record puts it back at its end. The reset test uses local
// records and compares their written bytes.
template <class T>
size_t FamilySize()
{
    return tCGComponentFamily<T>::GetFamilyList().size();
}

// Runs in a fresh process (the entity is made once per process).
bool FirstGetMakesTheEntityOnce()
{
    const size_t entities = CGEntity_GetList().size();
    // Get creates the entity, so its absence has to be established first; a leftover entity fails
    // the test instead of letting it pass without any creation.
    if (CGEntity_Find(tCGHash("SETTINGS_ENTITY")))
        return false;
    tTWSettingsEntity* settings = tTWSettingsEntity::Get();
    bool ok = settings && settings->GetName() == tCGHash("SETTINGS_ENTITY");
    // Exactly one entity more, holding seven components; the lookups that follow name those seven,
    // so a missing or extra one shows up.
    ok = ok && CGEntity_GetList().size() == entities + 1 && settings->GetComponents().size() == 7;
    ok = ok && settings->GetComponent<tSHCourseSettingsComponent>() &&
         settings->GetComponent<tTWSoundSettingsComponent>() && settings->GetComponent<tTWGameSettingsComponent>() &&
         settings->GetComponent<tTWPlayerSettingsComponent>() &&
         settings->GetComponent<tTWVisualSettingsComponent>() && tTWSettingsEntity::GetChallengeComponent() &&
         tTWSettingsEntity::GetTournamentComponent();
    // Taken after the first Get. The entity count alone would not notice a repeated Get that adds
    // components to the existing entity, but these family sizes would.
    const size_t families = FamilySize<tTWGameSettingsComponent>() + FamilySize<tTWPlayerSettingsComponent>() +
                            FamilySize<tTWChallengeComponent>();
    ok = ok && tTWSettingsEntity::Get() == settings && tTWSettingsEntity::Get() == settings;
    ok = ok && CGEntity_GetList().size() == entities + 1;
    ok = ok && families == FamilySize<tTWGameSettingsComponent>() + FamilySize<tTWPlayerSettingsComponent>() +
                               FamilySize<tTWChallengeComponent>();
    ok = ok && tTWSettingsEntity::GetEventId() == -1;
    return ok;
}

TEST(SettingsEntityDeathTest, FirstGetMakesTheEntityWithItsSevenComponentsLaterCallsNothing)
{
    // The threadsafe style runs the test binary again for the child, so the child does not inherit
    // an entity that earlier tests made in this process.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(FirstGetMakesTheEntityOnce() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

TEST(SettingsEntityTest, GameSettingsComponentsShareOneRecord)
{
    // A reference, not a copy: the later checks through it see what the second component does to
    // the shared record.
    tTWGameSettings& rules = tTWSettingsEntity::GetGameSettings();
    // Any value other than the default 0 will do; it makes the reset by the second component's
    // constructor visible.
    rules.m_courseId = 9;
    tCGEntity* other = new tCGEntity(tCGHash("OTHER_SETTINGS"));
    tTWGameSettingsComponent* second = new tTWGameSettingsComponent(other);
    other->AddComponent(second);
    EXPECT_EQ(&second->GetSettings(), &rules);
    EXPECT_EQ(rules.m_courseId, 0) << "a new component puts the one record back to its defaults";
    second->GetSettings().m_holes = 6;
    EXPECT_EQ(tTWSettingsEntity::GetGameSettings().m_holes, 6);
    other->Kill();
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    // The reference still names the shared record, so this assignment undoes the 6 written above
    // for the tests that follow.
    rules = tTWGameSettings();
}

// One column per reset: the image of a record with every field changed,
// after the reset, must differ from the changed image exactly in the
// listed fields, which take the listed values.
TEST(SettingsEntityTest, ResetsSetExactlyTheirColumns)
{
    // Each field gets a value that differs from what the resets write to it, or a reset that
    // skipped a field would go unnoticed. The loop hands out 100 to 115.
    tTWGameSettings changed;
    int32_t v = 100;
    for (int32_t* f : {&changed.m_gameMode, &changed.m_matchFormat, &changed.m_challengeKind, &changed.m_statsGroup,
                       &changed.m_unused16, &changed.m_sessionKind, &changed.m_holes, &changed.m_unused28,
                       &changed.m_teePosition, &changed.m_windStrength, &changed.m_weather, &changed.m_skillLevel,
                       &changed.m_holePosition, &changed.m_unused60, &changed.m_courseId, &changed.m_unused72})
        *f = v++;
    changed.m_mulligans = 1;
    changed.m_courseOption2 = 1;
    changed.m_numPlayers = 3;
    changed.m_seed = 0xDEADBEEFu;
    changed.m_units = 1;
    changed.m_matchUp = 1;

    // Offset and width count bytes in the image made by Write, not in the C++ object.
    struct tField {
        size_t offset, width;
        int32_t value;
    };
    // Must come before the resets run: ResetRules is expected to store the generator's current
    // seed at offset 56.
    PXRandom_SetSeed(0x00C0FFEEu);
    const std::vector<tField> common = {{24, 4, 0}, {32, 4, 1}, {36, 4, 1}, {40, 4, 0}, {44, 4, 2},
                                        {48, 4, 0}, {52, 1, 0}, {53, 1, 0}, {64, 4, 1}};
    std::vector<tField> rulesColumn = common;
    // ResetRules sets all that ResetCourseOptions sets, and these four fields besides.
    rulesColumn.insert(rulesColumn.end(), {{4, 4, 0}, {56, 4, 0x00C0FFEE}, {60, 4, 10}, {72, 4, 7}});
    struct tCase {
        const char* name;
        void (tTWGameSettings::*reset)();
        std::vector<tField> fields;
    };
    const tCase cases[] = {{"ResetRules", &tTWGameSettings::ResetRules, rulesColumn},
                           {"ResetCourseOptions", &tTWGameSettings::ResetCourseOptions, common}};
    for (const tCase& c : cases) {
        // Each case starts from a fresh copy, so one reset cannot hide what the other leaves
        // alone.
        tTWGameSettings s = changed;
        (s.*c.reset)();
        uint8_t before[tTWGameSettings::kSize], after[tTWGameSettings::kSize];
        changed.Write(before);
        s.Write(after);
        for (const tField& f : c.fields) {
            int32_t got = 0;
            // Puts the value together from its lowest byte up, whatever the host's byte order:
            // 0x00C0FFEE is expected as the bytes EE FF C0 00.
            for (size_t i = 0; i < f.width; ++i)
                got |= int32_t(after[f.offset + i]) << (8 * i);
            EXPECT_EQ(got, f.value) << c.name << " offset " << f.offset;
            // Restores the changed bytes of a field already checked, so that the final memcmp can
            // only trip over fields missing from the list.
            std::memcpy(after + f.offset, before + f.offset, f.width);
        }
        EXPECT_EQ(std::memcmp(before, after, sizeof before), 0) << c.name << " changed a kept field";
    }
    EXPECT_EQ(PXRandom_GetSeed(), 0x00C0FFEEu) << "the seed is read, the generator not advanced";
}

TEST(SettingsEntityTest, HolesRuleOfTheRound)
{
    // BuildHoleList returns how many entries it wrote; only that part of the buffer is copied out.
    auto holes = [](int32_t code, uint32_t seed) {
        int32_t out[tTWGameSettings::kMaxHoles];
        const int n = tTWGameSettings::BuildHoleList(code, seed, out);
        return std::vector<int32_t>(out, out + n);
    };
    // Both ends are included: seq(1, 17, 2) gives the nine odd holes.
    auto seq = [](int first, int last, int step) {
        std::vector<int32_t> v;
        for (int h = first; h <= last; h += step)
            v.push_back(h);
        return v;
    };
    EXPECT_EQ(holes(0, 0), seq(1, 18, 1));
    EXPECT_EQ(holes(1, 0), seq(1, 9, 1));
    EXPECT_EQ(holes(2, 0), seq(10, 18, 1));
    EXPECT_EQ(holes(4, 0), seq(1, 17, 2));
    EXPECT_EQ(holes(5, 0), seq(2, 18, 2));
    EXPECT_EQ(holes(6, 0), (std::vector<int32_t>{6, 15, 18}));
    EXPECT_EQ(holes(6, 0), (std::vector<int32_t>{6, 15, 18})) << "every run, every machine";
    EXPECT_EQ(holes(9, 0), seq(1, 18, 1)) << "an unknown code plays 18";
    EXPECT_EQ(holes(-1, 0), seq(1, 18, 1));
    // Codes 3 and 7 draw nine and six holes from the seed, so the test checks count, range and
    // repeatability rather than fixed lists.
    for (auto [code, count] : {std::pair{3, 9}, std::pair{7, 6}}) {
        const std::vector<int32_t> drawn = holes(code, 77);
        ASSERT_EQ(drawn.size(), size_t(count));
        EXPECT_EQ(std::set<int32_t>(drawn.begin(), drawn.end()).size(), size_t(count)) << "no hole repeats";
        EXPECT_TRUE(std::all_of(drawn.begin(), drawn.end(), [](int32_t h) { return h >= 1 && h <= 18; }));
        EXPECT_EQ(holes(code, 77), drawn);
    }
    tTWGameSettings rules;
    // m_holes is a code and not a number of holes: 6 selects the three holes 6, 15 and 18.
    rules.m_holes = 6;
    int32_t out[tTWGameSettings::kMaxHoles];
    ASSERT_EQ(rules.BuildHoleList(out), 3);
    EXPECT_EQ(out[0], 6);
}

TEST(PlayerSettingsTest, NewRecordsAndTheirCharacters)
{
    // Sets of addresses: four entries at the end mean that no two players share a record or a
    // character.
    std::set<const void*> records, characters;
    for (int i = 0; i < 4; ++i) {
        const tTWControllerSlot* p = tTWSettingsEntity::GetPlayerSettings(i);
        ASSERT_NE(p, nullptr);
        records.insert(p);
        characters.insert(tTWSettingsEntity::GetPlayerCharacter(i));
        EXPECT_EQ(p->m_inputPort, 0);
        EXPECT_EQ(p->m_deviceId, -1);
        EXPECT_EQ(p->m_computerGolfer, -1);
        EXPECT_EQ(p->m_appearance.m_presetId, 2);
        for (int e = 0; e < tTWAppearance::kEntries; ++e) {
            // Categories count from 1, so entry 0 holds category 1.
            EXPECT_EQ(p->m_appearance.m_entries[e].category, e + 1);
            EXPECT_EQ(p->m_appearance.m_entries[e].option, 1);
            EXPECT_EQ(p->m_appearance.m_entries[e].variation, 1);
        }
        EXPECT_EQ(p->m_appearance.m_reserved, 0);
        EXPECT_FALSE(p->m_appearance.IsLeftHanded());
        EXPECT_STREQ(p->m_name, "");
        EXPECT_EQ(p->m_playerIndex, i);
    }
    EXPECT_EQ(records.size(), 4u);
    EXPECT_EQ(characters.size(), 4u);
    EXPECT_EQ(characters.count(nullptr), 0u);
    // 4 is the first index past the end; 256 has a zero low byte and would pass for player 0 if
    // the index were cut to 8 bits.
    for (int bad : {4, 256, -1}) {
        EXPECT_EQ(tTWSettingsEntity::GetPlayerSettings(bad), nullptr) << bad;
        EXPECT_EQ(tTWSettingsEntity::GetPlayerCharacter(bad), nullptr) << bad;
    }
}

// Runs in a fresh process: a second component takes over the one table of
// characters.
bool CharactersAreFreedWithTheComponent()
{
    tCGEntity* owner = new tCGEntity(tCGHash("PLAYERS"));
    owner->AddComponent(new tTWPlayerSettingsComponent(owner));
    // Read before the kill, to show that the table was filled; otherwise the null checks below
    // would prove nothing about freeing.
    bool ok = tTWPlayerSettingsComponent::GetPlayerCharacter(3) != nullptr;
    owner->Kill();
    CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    for (int i = 0; i < 4; ++i)
        ok = ok && tTWPlayerSettingsComponent::GetPlayerCharacter(i) == nullptr;
    return ok;
}

TEST(PlayerSettingsDeathTest, FourCharactersAreFreedWithTheComponent)
{
    // The child takes over and empties the character table, so the test process keeps its own for
    // the other tests.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(std::exit(CharactersAreFreedWithTheComponent() ? 0 : 1), ::testing::ExitedWithCode(0), "");
}

}  // namespace
