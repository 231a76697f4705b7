// The game databases over the demo files and small files of cases: merging
// by id, environments, locks and their save chunk, the content list, and the
// challenge database's value words, strengths and hole lists.

#include "Game/DB/DBTestFolder.h"
#include "Game/DB/TWChallengeDB.h"
#include "Game/DB/TWCourseDB.h"
#include "Game/DB/TWDBText.h"
#include "Game/DB/TWGameDB.h"
#include "Game/DB/TWGolferDB.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/settings/TWGameSettings.h"
#include "Shared/Components/SHCourseSettingsComponent.h"

#include "PXAsset.h"
#include "PXFileSystems.h"
#include "PXText.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

namespace {

// The databases are process-wide singletons, so without help each test would see the records of
// the one before. This fixture empties all three and opens a fresh folder before a test, then
// takes the folder away afterwards. Tests write small XML files through File and hand the bare
// name it returns to Load, which finds the file through the mounted folder.
class GameDBTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failure here ends SetUp and gtest skips the test body, but TearDown still runs; Close
        // copes with that because it removes nothing while the folder name is empty.
        ASSERT_TRUE(m_folder.Open());
        tTWCourseDB::Get()->Clear();
        tTWGolferDB::Get()->Clear();
        tTWChallengeDB::Get()->Clear();
    }
    void TearDown() override
    {
        // The unlock switch is static and the merge test leaves it on. Turning it off here keeps
        // the lock checks of later tests meaningful, even when an ASSERT ended that test early.
        tTWCourseDB::SetUnlockAll(false);
        m_folder.Close();
    }
    std::string File(const char* name, const std::string& text) { return m_folder.File(name, text); }

    tDBTestFolder m_folder;
    // A reference to the folder's own string: empty until SetUp opens the folder, the real path
    // from then on. It has to stay below m_folder, since members are initialised in declaration
    // order.
    const std::string& m_dir = m_folder.Dir();
};

}  // namespace

TEST_F(GameDBTest, DemoDatabasesLoad)
{
    tTWCourseDB* courses = tTWCourseDB::Get();
    ASSERT_TRUE(courses->Load("data/courses.xml"));
    ASSERT_EQ(courses->GetCourseCount(), 2);
    EXPECT_STREQ(courses->FindCourse(1)->path, "brookmoor");
    EXPECT_FALSE(courses->FindCourse(1)->IsLocked());
    EXPECT_TRUE(courses->FindCourse(2)->IsLocked());
    // Pointers are compared, so the course must refer to the database's own environment record and
    // not to an equal copy.
    EXPECT_EQ(courses->FindCourse(2)->environment, courses->FindEnvironment(1));
    ASSERT_TRUE(tTWGolferDB::Get()->Load("data/golfers.xml"));
    EXPECT_EQ(tTWGolferDB::Get()->GetGolferCount(), 48);
    tTWChallengeDB* career = tTWChallengeDB::Get();
    ASSERT_TRUE(career->Load("data/challenges.xml"));
    ASSERT_EQ(career->GetStageCount(), 12);
    // Marks of what the stages use between them: after the loop each objective 0 to 3 and each day
    // count 1 to 4 must have turned up. dayCounts has five entries so that the count itself is the
    // index; entry 0 stays unused.
    bool objectives[4] = {};
    bool dayCounts[5] = {};
    for (int i = 0; i < 12; ++i) {
        const tTWChallengeDB::tStage* s = career->GetStageByIndex(i);
        // A mode is null when the stage has no such element, so all four are asserted before the
        // lines below go through them.
        ASSERT_TRUE(s->GetPracticeMode() && s->GetExhibitionMode() && s->GetTournament() && s->GetChallengeMode());
        EXPECT_EQ(s->id, i + 1);
        // The stages alternate between the two courses: index 0 has course 1, index 1 has course
        // 2, index 2 has course 1 again.
        EXPECT_EQ(s->GetCourse(), courses->FindCourse(i % 2 + 1));
        const int days = s->GetTournament()->GetDayCount();
        // This must be an ASSERT, because days is the index into dayCounts on the next line.
        ASSERT_TRUE(days >= 1 && days <= 4) << i;
        dayCounts[days] = true;
        // The mask keeps the index inside the four marks whatever number the objective holds.
        objectives[s->GetTournament()->GetObjective() & 3] = true;
        for (const tTWChallengeDB::tDay& d : s->GetTournament()->days)
            EXPECT_EQ(d.holes, 1) << "brookmoor's nine";
        for (int type = 0; type < 4; ++type) {
            const tTWChallengeDB::tChallenge* c = s->GetChallengeMode()->FindChallengeByType(type);
            ASSERT_NE(c, nullptr) << i << " " << type;
            for (int h = 0; h < 9; ++h)
                EXPECT_TRUE(c->GetHoleNumber(h) >= 1 && c->GetHoleNumber(h) <= 9) << i << " " << type << " " << h;
        }
    }
    for (int d = 1; d <= 4; ++d)
        EXPECT_TRUE(dayCounts[d]) << d;
    for (bool o : objectives)
        EXPECT_TRUE(o);
    // GetStageByIndex counts from 0 while FindStage takes the id, which is one higher. So the 32
    // competitors belong to stage 2, and the 16 and 8 below to stage 1.
    EXPECT_EQ(career->GetStageByIndex(1)->GetTournament()->days[0].competitors, 32);
    EXPECT_EQ(career->FindStage(1)->GetTournament()->days[0].competitors, 16);
    EXPECT_EQ(career->FindStage(1)->GetTournament()->days[1].competitors, 8);
    EXPECT_FLOAT_EQ(career->GetAIDriveDistance(4), 1.1f);
    // Twelve stages have the indices 0 to 11, so 12 is the first one past the end.
    EXPECT_EQ(career->GetStageByIndex(12), nullptr);
    // The settings' course through the database.
    tTWGameSettings rules;
    rules.SetCourse(2);
    EXPECT_EQ(rules.GetCourse(), courses->FindCourse(2));
    // The field is written directly, without SetCourse. GetCourse must therefore look the id up at
    // the call and not remember course 2.
    rules.m_courseId = 99;
    EXPECT_EQ(rules.GetCourse(), nullptr);
}

TEST_F(GameDBTest, CoursesMergeByIdAndFindEnvironmentsListedLater)
{
    tTWCourseDB* db = tTWCourseDB::Get();
    // Id 5 comes twice to show that the later record wins. Environment 9 is listed after all the
    // courses and environment 4 nowhere. The locked attributes run through words, numbers and the
    // unreadable x.
    const std::string path = File("cases_courses.xml", R"(<CourseDB>
        <Course id="5" name="first" environmentid="9" locked="TRUE" />
        <Course id="5" name="second" environmentid="9" locked="1" />
        <Course id="6" locked="7" environmentid="4" />
        <Course id="7" locked="false" />
        <Course id="8" locked="0" />
        <Course id="9" locked="x" />
        <Environment id="9" name="later" />
      </CourseDB>)");
    ASSERT_TRUE(db->Load(path.c_str()));
    const tTWCourseDB::tCourse* five = db->FindCourse(5);
    ASSERT_NE(five, nullptr);
    EXPECT_STREQ(five->GetName(), "second");
    // Environment 9 stands behind course 5 in the file, so the link cannot be made while the
    // course is being read; it has to wait until the environments are known.
    ASSERT_NE(five->environment, nullptr);
    EXPECT_STREQ(five->environment->name, "later");
    EXPECT_EQ(db->FindCourse(6)->environment, nullptr);
    struct Case {
        int id;
        bool locked;
    };
    // Both 1 and 7 lock a course, so the number need not be exactly 1; false, 0 and the unreadable
    // x leave it open.
    for (const Case& c : {Case{5, true}, Case{6, true}, Case{7, false}, Case{8, false}, Case{9, false}})
        EXPECT_EQ(db->FindCourse(c.id)->IsLocked(), c.locked) << c.id;
    // The switch works on records already loaded: course 5 was locked just above and reads as open
    // without another load.
    tTWCourseDB::SetUnlockAll(true);
    EXPECT_FALSE(db->FindCourse(5)->IsLocked());
    // The replaced record is still readable by whoever held it.
    const tTWCourseDB::tCourse* held = db->FindCourse(6);
    ASSERT_TRUE(db->Load(path.c_str()));
    // A different address shows that the record was replaced and not rewritten in place. The next
    // line reads through the old address, which needs the database to keep replaced records alive.
    EXPECT_NE(db->FindCourse(6), held);
    EXPECT_EQ(held->id, 6);
    // Six Course elements with one id doubled make five courses, indices 0 to 4. Index 5 is still
    // past the end after the second load, so loading again merged and added nothing.
    EXPECT_EQ(db->GetCourseByIndex(5), nullptr);
    EXPECT_EQ(db->GetCourseByIndex(-1), nullptr);
}

// The course chosen through the rules is the one the course load reads:
// its folder and its environment's name in the course settings.
TEST_F(GameDBTest, ACourseSetThroughTheRulesIsTheOneThatLoads)
{
    tTWCourseDB* db = tTWCourseDB::Get();
    ASSERT_TRUE(db->Load(File("apply_courses.xml", R"(<CourseDB>
        <Environment id="3" name="Highlands" />
        <Environment id="4" name="Coastal" />
        <Course id="11" path="glenview" environmentid="3" />
        <Course id="12" path="seacliff" environmentid="4" />
        <Course id="13" path="nowhere" environmentid="9" />
      </CourseDB>)").c_str()));
    tSHCourseSettingsComponent* load = tTWSettingsEntity::Get()->GetComponent<tSHCourseSettingsComponent>();
    ASSERT_NE(load, nullptr);
    // Kept as strings and not as the returned pointers, since the calls below change both names
    // and the old values are needed at the end.
    const std::string course = load->GetCourseName(), environment = load->GetEnvironmentName();
    tTWGameSettings& rules = tTWSettingsEntity::GetGameSettings();
    // A copy, while rules is a reference to the shared settings. From here on only EXPECT is used,
    // so the restoring lines at the end run even when a check fails.
    const tTWGameSettings saved = rules;

    rules.SetCourse(12);
    EXPECT_EQ(rules.m_courseId, 12);
    EXPECT_STREQ(load->GetCourseName(), "seacliff");
    EXPECT_STREQ(load->GetEnvironmentName(), "Coastal");
    // ApplyCourse takes the record itself where SetCourse takes an id; it changes the same id,
    // folder and environment name, and returns the record it was given.
    EXPECT_EQ(rules.ApplyCourse(db->FindCourse(11)), db->FindCourse(11));
    EXPECT_EQ(rules.m_courseId, 11);
    EXPECT_STREQ(load->GetCourseName(), "glenview");
    EXPECT_STREQ(load->GetEnvironmentName(), "Highlands");
    // A course whose environment is unknown keeps the environment; an
    // unknown course changes only the id.
    rules.SetCourse(13);
    EXPECT_STREQ(load->GetCourseName(), "nowhere");
    EXPECT_STREQ(load->GetEnvironmentName(), "Highlands");
    rules.SetCourse(99);
    EXPECT_EQ(rules.m_courseId, 99);
    // A null record leaves even the id alone: 99 is still there from SetCourse above.
    EXPECT_EQ(rules.ApplyCourse(nullptr), nullptr);
    EXPECT_EQ(rules.m_courseId, 99);
    EXPECT_STREQ(load->GetCourseName(), "nowhere");
    EXPECT_STREQ(load->GetEnvironmentName(), "Highlands");

    // The rules and the load's names live in separate objects, so putting back the rules does not
    // put back the names; those are set by hand.
    rules = saved;
    load->SetCourseName(course.c_str());
    load->SetEnvironmentName(environment.c_str());
}

TEST_F(GameDBTest, LockChunkRestoresIdsUpTo127)
{
    tTWCourseDB* db = tTWCourseDB::Get();
    // The ids sit at the edges: 0 and 127 are the ends of the range that is restored, 128 is the
    // first id beyond it and 200 lies well outside.
    ASSERT_TRUE(db->Load(File("lock_courses.xml", R"(<CourseDB>
        <Course id="0" /><Course id="127" locked="1" /><Course id="128" /><Course id="200" locked="1" />
      </CourseDB>)").c_str()));
    uint8_t table[256];
    db->SaveLocks(table, sizeof table);
    // The chunk is made of byte pairs, id then lock, in the order of the courses: 200 with
    // locked="1" becomes 200, 1. The pair 255, 0 follows the last course.
    const uint8_t expected[] = {0, 0, 127, 1, 128, 0, 200, 1, 255, 0};
    EXPECT_EQ(std::memcmp(table, expected, sizeof expected), 0);
    // The array was never initialised, so finding 255, 0 in its last pair shows that SaveLocks
    // wrote up to the end of the given size.
    EXPECT_EQ(table[255], 0);
    EXPECT_EQ(table[254], 255);
    // Every entry says "locked": only 0..127 come back.
    for (int i = 0; i < 4; ++i)
        table[2 * i + 1] = 1;
    // Pair 3 is course 200, so this is table[7]. Course 128 is told "locked" while open and 200
    // "unlocked" while locked, so taking either entry would flip a course and show below.
    table[2 * 3 + 1] = 0;  // 200 "unlocked": ignored too
    db->LoadLocks(table, sizeof table);
    EXPECT_TRUE(db->FindCourse(0)->IsLocked());
    EXPECT_TRUE(db->FindCourse(127)->IsLocked());
    EXPECT_FALSE(db->FindCourse(128)->IsLocked());
    EXPECT_TRUE(db->FindCourse(200)->IsLocked());
    db->ResetLocks();
    // Course 0 was locked only by the chunk, so the reset has to drop what LoadLocks brought in.
    EXPECT_FALSE(db->FindCourse(0)->IsLocked());
}

TEST_F(GameDBTest, TextsAreCutOnACharacterAndNumbersReadInTheCLocale)
{
    std::string name(62, 'n');
    name += "\xC3\xA9";  // 64 bytes: the two-byte character does not fit
    const std::string path = File("text_golfers.xml", "<NewDataSet><GolferDB><Golfer id=\"3\" name=\"" + name +
                                                          "\" isPro=\"true\" Putting=\"77\" /></GolferDB></NewDataSet>");
    ASSERT_TRUE(tTWGolferDB::Get()->Load(path.c_str()));
    const tTWGolferDB::tGolfer* g = tTWGolferDB::Get()->FindGolfer(3);
    ASSERT_NE(g, nullptr);
    // Cutting at 63 bytes would leave the byte 0xC3, half a character, at the end. The whole
    // character goes instead and the 62 letters stay.
    EXPECT_EQ(std::string(g->name), std::string(62, 'n'));
    EXPECT_EQ(g->professional, 1);
    EXPECT_EQ(g->putting, 77);
    // Numbers read the same under a locale that writes a decimal comma: one
    // is built in the test's folder (localedef, from the locales package),
    // so the check runs on every machine.
    std::ofstream(m_dir + "/comma.def") << "LC_NUMERIC\ndecimal_point \"<U002C>\"\nthousands_sep \"<U002E>\"\n"
                                           "grouping 3;3\nEND LC_NUMERIC\n";
    // localedef answers 1 for the categories the definition leaves out.
    const std::string build = "localedef -c -f ANSI_X3.4-1968 -i '" + m_dir + "/comma.def' '" + m_dir + "/comma'";
    // Only a failure to start the command at all is caught here. Whether the locale was really
    // built shows when setlocale tries to use it.
    EXPECT_NE(std::system((build + " >/dev/null 2>&1").c_str()), -1);
    const char* old = std::setlocale(LC_NUMERIC, nullptr);
    // Copied, because a later setlocale may overwrite the string it returned; the getenv result
    // below is copied for the same reason.
    const std::string saved = old ? old : "C";
    const char* oldPath = std::getenv("LOCPATH");
    const std::string savedPath = oldPath ? oldPath : "";
    ::setenv("LOCPATH", m_dir.c_str(), 1);
    // The C library looks in LOCPATH while setlocale runs, so the variable is needed only around
    // this one call.
    const bool comma = std::setlocale(LC_NUMERIC, "comma") != nullptr;
    // Put back before the ASSERT, so that a failure does not leave the process pointing at a
    // folder that is about to be removed. A variable that was not set is removed again, not set to
    // an empty text.
    oldPath ? ::setenv("LOCPATH", savedPath.c_str(), 1) : ::unsetenv("LOCPATH");
    ASSERT_TRUE(comma) << "no locale from: " << build;
    EXPECT_STREQ(std::localeconv()->decimal_point, ",");
    float f[3];
    // A parser following the locale would stop at the point and read 0.5 as 0, and could take the
    // separating commas for decimal ones.
    tTWChallengeDB::ParseStrength("0.5,0.25,2", f);
    const char* end = nullptr;
    // Following the locale would give 1 and leave ".75x". The right answer is 1.75 with end at the
    // "x".
    const double one = TWText_ParseDouble("1.75x", &end);
    // The locale belongs to the whole process, so it is put back before the results are checked.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(f[0], 0.5f);
    EXPECT_EQ(f[1], 0.25f);
    EXPECT_EQ(f[2], 2.0f);
    EXPECT_EQ(one, 1.75);
    EXPECT_STREQ(end, "x");
}

TEST_F(GameDBTest, ContentListMergesCoursesAndEntersGroupsPieceByPiece)
{
    ASSERT_TRUE(tTWCourseDB::Get()->Load("data/courses.xml"));
    EXPECT_TRUE(GameDB_LoadContentList());
    // The base file holds only two courses, 1 and 2, so 13 must come from the content list.
    ASSERT_NE(tTWCourseDB::Get()->FindCourse(13), nullptr);
    EXPECT_EQ(tTWCourseDB::Get()->FindCourse(13)->environment, tTWCourseDB::Get()->FindEnvironment(1));
    tPXAssetGroup* before = PXAssetPool_CreateGroup("cases_home", true);
    // The three types differ only in letter case; the paths climb out of the folder, start at the
    // root, or are plain. The raw string keeps the backslash in the first group name as a real
    // character.
    const std::string path = File("cases_dlc.xml", R"(<AvailableDLC>
        <dlc path="../outside.xml" type="courses" />
        <dlc path="/etc/courses.xml" type="Courses" />
        <dlc path="cases_more.xml" type="COURSES">
          <loadasset group="a\b/c" path="none_such" />
          <loadasset group="up/../x" path="none_such" />
          <loadasset path="no_group" />
        </dlc>
      </AvailableDLC>)");
    File("cases_more.xml", R"(<CourseDB><Course id="21" /></CourseDB>)");
    EXPECT_TRUE(GameDB_LoadContentListFile(path.c_str()));
    EXPECT_NE(tTWCourseDB::Get()->FindCourse(21), nullptr);
    // Both kinds of slash part the name, so a\b/c is entered as a, then b, then c. A name with
    // ".." is refused before its first piece: no group "up" may appear.
    EXPECT_NE(PXAssetPool_FindGroup("//a/b/c"), nullptr);
    EXPECT_EQ(PXAssetPool_FindGroup("//up"), nullptr);
    EXPECT_EQ(PXAssetPool_GetCurrentGroup(), before);
    // A missing list does nothing.
    EXPECT_TRUE(GameDB_LoadContentListFile("no_such_list.xml"));
}

TEST_F(GameDBTest, ChallengeValuesStrengthsAndHoles)
{
    const std::string path = File("cases_challenges.xml", R"(<ChallengeDB>
      <Stage id="4" courseid="77">
        <Tournament MatchType="STROKE" Tee="ladies" difficulty="3">
          <Objective condition="getToDay" value="5" />
        </Tournament>
        <ChallengeMode>
          <Challenge id="7" type="approach" aidifficulty="0.5,0.6" holes="Back 9" />
          <Challenge id="3" type="Approach" aidifficulty="0.4" holes="Front 9" wind="gale"><Hole holenum="4" /><Hole holenum="11" /></Challenge>
          <Challenge id="8" type="Bunker" aidifficulty="x,y,z" weather="storm" Tee="none" holes="Even" />
          <Challenge id="9" aidifficulty="0.1,0.2,0.3" />
        </ChallengeMode>
      </Stage>
      <AIDifficultyPresets>
        <AIDifficulty aidifficulty="0.1" aidrivedist="0.5" />
        <AIDifficulty /><AIDifficulty /><AIDifficulty aidifficulty="0.4,0.5,0.6" /><AIDifficulty />
        <AIDifficulty aidifficulty="0.9" aidrivedist="9" />
      </AIDifficultyPresets>
    </ChallengeDB>)");
    tTWChallengeDB* db = tTWChallengeDB::Get();
    // Loaded follows the last clear and load, whatever became of the default
    // file read at the first use.
    db->Clear();
    EXPECT_FALSE(db->IsLoaded());
    ASSERT_TRUE(db->Load(path.c_str()));
    EXPECT_TRUE(db->IsLoaded());
    const tTWChallengeDB::tStage* stage = db->FindStage(4);
    ASSERT_NE(stage, nullptr);
    // SetUp emptied the course database, so id 77 leads nowhere and the stage has no course.
    EXPECT_EQ(stage->GetCourse(), nullptr);
    EXPECT_EQ(stage->GetPracticeMode(), nullptr);
    const tTWChallengeDB::tChallengeMode* mode = stage->GetChallengeMode();
    ASSERT_NE(mode, nullptr);
    const tTWChallengeDB::tChallenge* seven = mode->FindChallenge(7);
    const tTWChallengeDB::tChallenge* three = mode->FindChallenge(3);
    const tTWChallengeDB::tChallenge* eight = mode->FindChallenge(8);
    ASSERT_TRUE(seven && three && eight);
    // Challenge 7 stands first in the file with "approach" in small letters, yet type 1 is
    // answered by challenge 3, which writes "Approach".
    EXPECT_EQ(mode->FindChallengeByType(1), three);
    EXPECT_EQ(mode->FindChallengeByType(2), nullptr);
    // Three numbers are taken one by one and a single number fills all three places, as 0.4 does
    // for challenge 3. Two numbers, as here, or unreadable ones give 0.75 throughout.
    for (float f : seven->aiStrength)
        EXPECT_EQ(f, 0.75f);
    for (float f : three->aiStrength)
        EXPECT_EQ(f, 0.4f);
    for (float f : eight->aiStrength)
        EXPECT_EQ(f, 0.75f);
    EXPECT_EQ(mode->FindChallenge(9)->aiStrength[2], 0.3f);
    // "Front 9" with two holes listed plays the list.
    EXPECT_EQ(three->holeSelection, 9);
    EXPECT_EQ(three->GetHoleNumber(0), 4);
    EXPECT_EQ(three->GetHoleNumber(1), 11);
    // Position 2 is past the end of the two listed holes and gives 2 + 1 = 3, as the front nine
    // would.
    EXPECT_EQ(three->GetHoleNumber(2), 3);
    EXPECT_EQ(three->wind, 3);
    EXPECT_EQ(seven->GetHoleNumber(0), 10);
    // The even holes run 2, 4, 6, 8, so position 3 is hole 8.
    EXPECT_EQ(eight->GetHoleNumber(3), 8);
    EXPECT_EQ(eight->type, 4);
    EXPECT_EQ(eight->weather, 0);
    // The word "none" gives 1, while challenge 9, with no Tee at all, gets 2: a missing attribute
    // has a default of its own.
    EXPECT_EQ(eight->tee, 1);
    EXPECT_EQ(mode->FindChallenge(9)->tee, 2);
    EXPECT_EQ(mode->FindChallenge(9)->wind, 1);
    const tTWChallengeDB::tTournament* t = stage->GetTournament();
    EXPECT_EQ(t->matchType, 1);
    EXPECT_EQ(t->tee, 0);
    EXPECT_EQ(t->difficulty[0], 3);
    // A single difficulty sets only the first entry and the next keeps 10, unlike a single
    // aidifficulty, which fills all its places.
    EXPECT_EQ(t->difficulty[1], 10);
    EXPECT_EQ(t->GetObjective(), 2);
    // Filled beforehand, so that an empty text afterwards shows the call wrote its terminator.
    char text[64] = "x";
    t->GetObjectiveText(text, sizeof text);
    EXPECT_STREQ(text, "");
    // Presets: the sixth is ignored; outside 0..4 gives preset 3.
    EXPECT_EQ(db->GetAIStrength(0)[2], 0.1f);
    EXPECT_EQ(db->GetAIDriveDistance(0), 0.5f);
    EXPECT_EQ(db->GetAIStrength(1)[0], 1.0f);
    // The addresses are compared: index 7 must give preset 3's own array. Index -1 does too, hence
    // the 0.5 in the middle of "0.4,0.5,0.6".
    EXPECT_EQ(db->GetAIStrength(7), db->GetAIStrength(3));
    EXPECT_EQ(db->GetAIStrength(-1)[1], 0.5f);
    // The fifth preset is empty and so has 1.0; a sixth one written over the last place would show
    // as 9.
    EXPECT_EQ(db->GetAIDriveDistance(4), 1.0f);
    EXPECT_EQ(tTWChallengeDB::GetChallengeTypeName(4), nullptr);
    EXPECT_STREQ(tTWChallengeDB::GetChallengeTypeName(3), "challenge_match_up");
}

TEST_F(GameDBTest, ObjectiveTextsTakeOnlyTheirOneNumber)
{
    struct Case {
        const char* text;
        int32_t condition, value;
        const char* shown;
    };
    // Each record is a key, a colon and the text. The first %d takes the value, later ones and %n
    // stay as written, and %s empties the text; used as a printf format, these texts would read
    // arguments nobody passed. For condition 2 the value is part of the key, so its %d stays.
    const Case cases[] = {
        {"condition_finish_in_top_n:Top %d", 0, 3, "Top 3"},
        {"condition_finish_in_top_n:Top %s", 0, 3, ""},
        {"condition_finish_in_top_n:Top %d of %d", 0, 3, "Top 3 of %d"},
        {"condition_finish_lt_n_behind:%d%n", 1, 3, "3%n"},
        {"condition_win_outright:Win", 3, 0, "Win"},
        {"condition_get_to_day_3:Day 3 %d", 2, 3, "Day 3 %d"},
    };
    for (const Case& c : cases) {
        std::string records = c.text;
        // size() does not count a string's own terminator, so one is appended to become part of
        // the records handed over.
        records += '\0';
        tPXText table;
        table.ReadRecordsFromMemory(records.data(), records.size());
        TWText_SetFrontEndTable(&table);
        tTWChallengeDB::tTournament t;
        t.objectiveCondition = c.condition;
        t.objectiveValue = c.value;
        char out[64];
        t.GetObjectiveText(out, sizeof out);
        // The front end keeps a pointer to the table, which dies at the end of this pass, so it is
        // taken back first.
        TWText_SetFrontEndTable(nullptr);
        EXPECT_STREQ(out, c.shown) << c.text;
    }
}
