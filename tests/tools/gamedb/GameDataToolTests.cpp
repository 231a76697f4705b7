// gamedb's databases read back through the game's loaders, its refusals of
// bad tables, and savetool's fuzz seeds read through the game's save reader.

#include "Game/DB/TWChallengeDB.h"
#include "Game/DB/TWCourseDB.h"
#include "Game/DB/TWGolferDB.h"
#include "Game/SaveGame/SavedGame.h"

#include "PXFileSystems.h"

#include <gtest/gtest.h>
#include <tinyxml.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Gives each test an empty directory of its own, which serves both as the place where the tools
// write and as the root that m_files is built on. The three game databases are process-wide
// singletons, so they are emptied before each test rather than built anew. A test writes a table,
// runs gamedb on it by full path, then loads the result by its bare file name.
class GameDataToolTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to
        // a literal.
        char pattern[] = "/tmp/wf_gamedbtool_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_dir = pattern;
        // No test touches m_files after this. It only has to exist, rooted at m_dir, while the
        // loaders open names such as "courses.xml".
        m_files = std::make_unique<tPCNativeFileSystem>(m_dir.c_str());
        // Records loaded by an earlier test in the same process would otherwise still be found by
        // id.
        tTWCourseDB::Get()->Clear();
        tTWGolferDB::Get()->Clear();
        tTWChallengeDB::Get()->Clear();
    }
    void TearDown() override
    {
        // The file system goes first, so that nothing is still rooted in the directory when it is
        // deleted.
        m_files.reset();
        fs::remove_all(m_dir);
    }
    // Returns the full path, so a call can stand directly as an argument of Gamedb. Writing the
    // same name again replaces the old text, which the refusal cases use for "bad.txt".
    std::string Write(const char* name, const std::string& text)
    {
        // The stream is a temporary: it is flushed and closed at the end of this statement, before
        // another process opens the file.
        std::ofstream(m_dir + "/" + name) << text;
        return m_dir + "/" + name;
    }
    // A file that cannot be opened reads as an empty string, so callers see a failed comparison
    // and not an error.
    std::string Read(const std::string& path)
    {
        std::ifstream in(path, std::ios::binary);
        // istreambuf_iterator takes raw characters and skips no white space, as byte comparisons
        // need.
        return std::string((std::istreambuf_iterator<char>(in)), {});
    }
    // gamedb over a table (and known tables); its exit code, stderr in *errors.
    int Gamedb(const std::string& table, const std::string& out, const std::string& known = "",
               std::string* errors = nullptr)
    {
        // Each run truncates this file, so *errors holds the messages of the latest run alone.
        const std::string err = m_dir + "/stderr.txt";
        // The shell splits this line and nothing is quoted, so the paths must hold no spaces. An
        // empty known adds only a blank, which the shell drops, and the tool then gets two
        // arguments.
        const std::string command = std::string(WF_GAMEDB) + " " + table + " " + out + " " + known + " 2>" + err;
        const int status = std::system(command.c_str());
        if (errors)
            *errors = Read(err);
        // std::system returns a wait status, from which the exit code has to be extracted. A tool
        // killed by a signal gives -1 here or the shell's code above 128, so a crash cannot pass
        // for the refusal code 1.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    std::string m_dir;
    std::unique_ptr<tPCNativeFileSystem> m_files;
};

// The lock values TRUE, 0 and 7 must read back as locked, unlocked and locked. The rows name
// environment 9 before it is defined, and the name of course 6 carries a two-byte UTF-8 character.
// Course 5 is also the one the challenge table refers to.
const char kCourses[] =
    "# courses before their environment, every lock spelling the reader knows\n"
    "Course id=4 name=course_a path=brookmoor description=\"two words\" locked=TRUE environmentid=9\n"
    "Course id=5 name=course_b path=brookmoor asset1=pre asset2=fly logo=logo locked=0 environmentid=9\n"
    "Course id=6 name=\"caf\xC3\xA9 links\" path=x locked=7 environmentid=9\n"
    "Environment id=9 name=env description2=d2 path=Courses/brookmoor\n";

}  // namespace

// Builds three XML files first, then loads them and compares the fields with the table text above.
// Courses are loaded before challenges, because the stage's course is compared with the record in
// the course database.
TEST_F(GameDataToolTest, TablesLoadThroughTheGameLoaders)
{
    // The path is kept because this table is used twice: as input here and as the known table of
    // the challenges run.
    const std::string courses = Write("courses.txt", kCourses);
    ASSERT_EQ(Gamedb(courses, m_dir + "/courses.xml"), 0);
    Write("golfers.txt", "Golfer id=3 name=g3 description=d3 Distance=91 Accuracy=-2 Perception=7 Putting=8 "
                         "Aggression=9 Control=10 unlocked=false isPro=1\n");
    ASSERT_EQ(Gamedb(m_dir + "/golfers.txt", m_dir + "/golfers.xml"), 0);
    // The holes are listed as 12 and then 3, out of numeric order, so that sorting them would
    // show. The stage has a tournament and a challenge mode but no practice mode.
    Write("challenges.txt",
          "Stage id=2 name=s2 description=sd courseid=5 unlocked=1\n"
          "Tournament stage=2 id=3 name=t MatchType=match Tee=Championship difficulty=-6,12\n"
          "Day stage=2 competitors=32 holes=0 wind=2 weather=1\n"
          "Day stage=2 competitors=16 holes=3 wind=3 weather=2\n"
          "Objective stage=2 condition=Win value=0\n"
          "ChallengeMode stage=2 id=4 name=cm\n"
          "Challenge stage=2 id=7 name=c7 type=Putting holes=Custom aidifficulty=0.8,0.7,0.9 aidrivedist=1.05\n"
          "Hole stage=2 challenge=7 holenum=12\n"
          "Hole stage=2 challenge=7 holenum=3\n"
          "Challenge stage=2 id=8 name=c8 type=Approach holes=\"Back 9\" Tee=Ladies\n"
          "AIDifficulty aidifficulty=0.5,0.5,0.5 aidrivedist=0.85\n");
    // Stage 2 names course 5, which this table does not define. Without the courses table as third
    // argument that reference would be refused as missing.
    ASSERT_EQ(Gamedb(m_dir + "/challenges.txt", m_dir + "/challenges.xml", courses), 0);

    tTWCourseDB* db = tTWCourseDB::Get();
    ASSERT_TRUE(db->Load("courses.xml"));
    ASSERT_EQ(db->GetCourseCount(), 3);
    const tTWCourseDB::tEnvironment* env = db->FindEnvironment(9);
    ASSERT_NE(env, nullptr);
    EXPECT_STREQ(env->path, "Courses/brookmoor");
    EXPECT_STREQ(env->description2, "d2");
    const tTWCourseDB::tCourse* a = db->FindCourse(4);
    const tTWCourseDB::tCourse* b = db->FindCourse(5);
    const tTWCourseDB::tCourse* c = db->FindCourse(6);
    ASSERT_TRUE(a && b && c);
    EXPECT_TRUE(a->IsLocked());
    EXPECT_FALSE(b->IsLocked());
    EXPECT_TRUE(c->IsLocked());
    // Compares pointers: the course must be linked to the loaded record itself, not merely carry
    // the number 9.
    EXPECT_EQ(a->environment, env);
    EXPECT_STREQ(a->path, "brookmoor");
    EXPECT_STREQ(b->asset2, "fly");
    EXPECT_STREQ(b->logo, "logo");

    ASSERT_TRUE(tTWGolferDB::Get()->Load("golfers.xml"));
    const tTWGolferDB::tGolfer* g = tTWGolferDB::Get()->FindGolfer(3);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->distance, 91);
    EXPECT_EQ(g->accuracy, -2);
    EXPECT_EQ(g->control, 10);
    // The table says false for one flag and 1 for the other, and both are read back as numbers.
    EXPECT_EQ(g->unlocked, 0);
    EXPECT_EQ(g->professional, 1);

    tTWChallengeDB* career = tTWChallengeDB::Get();
    ASSERT_TRUE(career->Load("challenges.xml"));
    ASSERT_EQ(career->GetStageCount(), 1);
    const tTWChallengeDB::tStage* s = career->GetStageByIndex(0);
    // The course id 5 must lead to the same object that the course database returns.
    EXPECT_EQ(s->GetCourse(), db->FindCourse(5));
    ASSERT_NE(s->GetTournament(), nullptr);
    EXPECT_EQ(s->GetTournament()->GetDayCount(), 2);
    // A mode without a row in the table comes back as null, not as an empty mode.
    EXPECT_EQ(s->GetPracticeMode(), nullptr);
    ASSERT_NE(s->GetChallengeMode(), nullptr);
    // Type 2 is what "Putting" becomes, so this has to be challenge 7. The "Approach" row is
    // looked up as type 1 below.
    const tTWChallengeDB::tChallenge* putting = s->GetChallengeMode()->FindChallengeByType(2);
    ASSERT_NE(putting, nullptr);
    ASSERT_EQ(putting->GetHoleCount(), 2);
    // Holes keep the order of their rows: 12 first, then 3.
    EXPECT_EQ(putting->GetHoleNumber(0), 12);
    EXPECT_EQ(putting->GetHoleNumber(1), 3);
    EXPECT_FLOAT_EQ(putting->aiDriveDistance, 1.05f);
    // The second of the three comma-separated values 0.8,0.7,0.9.
    EXPECT_FLOAT_EQ(putting->aiStrength[1], 0.7f);
    EXPECT_NE(s->GetChallengeMode()->FindChallengeByType(1), nullptr);
    // The single AIDifficulty row belongs to no stage and is reached by index 0.
    EXPECT_FLOAT_EQ(career->GetAIDriveDistance(0), 0.85f);

    // Booleans go out as the words the reader takes.
    const std::string xml = Read(m_dir + "/courses.xml");
    EXPECT_NE(xml.find("locked=\"true\""), std::string::npos);
    // Only course 5 is unlocked, so this word can come only from its 0.
    EXPECT_NE(xml.find("locked=\"false\""), std::string::npos);
}

// Fills both nested lists to their limit of 12 and inspects the XML directly with TinyXML, without
// a game loader.
TEST_F(GameDataToolTest, AppearanceNestsOptionsAndVariationsUpToTwelve)
{
    std::string table = "Category id=3 name=hat path=Parts/hat\n";
    for (int o = 1; o <= 12; ++o)
        table += "Option category=3 id=" + std::to_string(o) + " name=o path=p model=m\n";
    // All variations go to option 12, so they must end up under the last option and not the first.
    // Only variation 1 is marked as default.
    for (int v = 1; v <= 12; ++v)
        table += "Variation category=3 option=12 id=" + std::to_string(v) + " texture=t isDefault=" +
                 (v == 1 ? "true" : "0") + "\n";
    table += "Character id=14 name=preset model=m texture=t unlocked=1\n";
    ASSERT_EQ(Gamedb(Write("appearance.txt", table), m_dir + "/appearance.xml"), 0);
    TiXmlDocument doc;
    ASSERT_TRUE(doc.LoadFile((m_dir + "/appearance.xml").c_str()));
    const TiXmlElement* category = doc.FirstChildElement("AppearanceDB")->FirstChildElement("Categories")
                                       ->FirstChildElement("Category");
    ASSERT_NE(category, nullptr);
    int options = 0, variations = 0;
    const TiXmlElement* last = nullptr;
    // Counts the options and leaves last on the final one, whose variations are counted next.
    for (const TiXmlElement* o = category->FirstChildElement("Option"); o; o = o->NextSiblingElement("Option"))
        ++options, last = o;
    for (const TiXmlElement* v = last->FirstChildElement("Variation"); v; v = v->NextSiblingElement("Variation"))
        ++variations;
    EXPECT_EQ(options, 12);
    EXPECT_EQ(variations, 12);
    // The first child is variation 1, the one row written with "true".
    EXPECT_STREQ(last->FirstChildElement("Variation")->Attribute("isDefault"), "true");
    const TiXmlElement* preset =
        doc.FirstChildElement("AppearanceDB")->FirstChildElement("PresetCharacters")->FirstChildElement("Character");
    ASSERT_NE(preset, nullptr);
    EXPECT_STREQ(preset->Attribute("id"), "14");
    // The table gave 1, and the flag is written out as a word.
    EXPECT_STREQ(preset->Attribute("unlocked"), "true");
}

// Every case must give exit code 1, the expected message with the table's name, and no output. One
// table at the limit then has to pass, which shows that the limit is not one too low.
TEST_F(GameDataToolTest, BadTablesAreRefusedWithoutAnOutputFile)
{
    const std::string text63(63, 'x'), text64(64, 'x');
    // variations13 is built from options13 while that still holds only its Category line, so it
    // starts with one category and one option.
    std::string options13 = "Category id=1 name=c path=p\n", variations13 = options13 + "Option category=1 id=1\n";
    // Thirteen different ids, one over the limit, so the count is refused and not a duplicate id.
    for (int i = 1; i <= 13; ++i) {
        options13 += "Option category=1 id=" + std::to_string(i) + "\n";
        variations13 += "Variation category=1 option=1 id=" + std::to_string(i) + "\n";
    }
    // name labels a failure, table is the whole input, and message is a part of the expected error
    // text.
    const struct {
        const char* name;
        std::string table;
        const char* message;
    } cases[] = {
        {"duplicate id", "Golfer id=1 name=a\nGolfer id=2\nGolfer id=1 name=b\n", "duplicate Golfer id 1"},
        {"two tournaments in a stage", "Stage id=1\nTournament stage=1\nTournament stage=1\n", "duplicate Tournament"},
        {"dangling environment", "Environment id=1\nCourse id=1 environmentid=2\n", "missing Environment 2"},
        {"dangling stage course", "Stage id=1 courseid=3\n", "missing Course 3"},
        {"dangling parent", "Stage id=1\nChallengeMode stage=1\nHole stage=1 challenge=4 holenum=2\n",
         "names a missing Challenge"},
        {"parent not named", "Stage id=1\nPracticeMode id=1\n", "needs its Stage"},
        {"64-byte text", "Golfer id=1 name=" + text64 + "\n", "64 bytes, over 63"},
        {"13 options", options13, "over 12 Option"},
        {"13 variations", variations13, "over 12 Variation"},
        {"unknown column", "Golfer id=1 Strength=3\n", "unknown column \"Strength\""},
        {"unknown kind", "Golfers id=1\n", "unknown record kind \"Golfers\""},
        {"kinds of two databases", "Golfer id=1\nStage id=1\n", "does not belong"},
        {"not a number", "Golfer id=1 Distance=9x\n", "not a whole number"},
        {"not a flag", "Course id=1 locked=x\n", "not true, false or a number"},
        {"open quote", "Golfer id=1 name=\"two words\n", "unterminated quote"},
        {"no id", "Golfer name=a\n", "has no \"id\""},
    };
    // Every case gets this known table. It defines course 2 only, so the stage that names course 3
    // stays dangling even with known courses present.
    const std::string known = Write("known.txt", "Course id=2\n");
    for (const auto& c : cases) {
        const std::string out = m_dir + "/out.xml";
        std::string errors;
        EXPECT_EQ(Gamedb(Write("bad.txt", c.table), out, known, &errors), 1) << c.name;
        EXPECT_NE(errors.find(c.message), std::string::npos) << c.name << ": " << errors;
        EXPECT_NE(errors.find("bad.txt:"), std::string::npos) << c.name << ": " << errors;
        // The same output path serves all cases and is not removed in between, so a file written
        // by one case also fails those after it. Look at the first failure.
        EXPECT_FALSE(fs::exists(out)) << c.name;
    }
    // The limits themselves pass.
    EXPECT_EQ(Gamedb(Write("edge.txt", "Golfer id=1 name=" + text63 + "\n"), m_dir + "/edge.xml"), 0);
    EXPECT_TRUE(fs::exists(m_dir + "/edge.xml"));
}

// Has savetool write its seeds, then reads them with one save system whose chunks are registered
// here. Only the undamaged image may load.
TEST_F(GameDataToolTest, SaveSeedsAreOneValidImageAndItsDamagedForms)
{
    const std::string dir = m_dir + "/seeds";
    ASSERT_EQ(std::system((std::string(WF_SAVETOOL) + " seeds " + dir).c_str()), 0);
    // These buffers are handed to the save system by pointer, so they are declared before it and
    // outlive it.
    uint8_t shared[6] = {}, each[5] = {};
    tVelstraSaveSystem saves;
    // The ids, sizes and versions have to match those in the seed images, or the valid image would
    // not load either. Registration comes before PrepareBuffers, and that before the first
    // ReadImage.
    saves.RegisterChunk(7, sizeof shared, 2, shared, nullptr, nullptr, nullptr, "Shared", false, nullptr);
    saves.RegisterChunk(3, sizeof each, 1, each, nullptr, nullptr, nullptr, "Each", true, nullptr);
    saves.SetCurrentProfileIndex(1);
    saves.PrepareBuffers();
    const struct {
        const char* name;
        bool loads;
    } seeds[] = {{"image_small", true},           {"image_short", false},           {"image_long", false},
                 {"image_payload_flipped", false}, {"image_padding_flipped", false}, {"image_bad_magic", false}};
    // The valid image comes first, so its success shows that the set-up is right before the
    // damaged ones are expected to fail.
    for (const auto& seed : seeds) {
        const std::string bytes = Read(dir + "/" + seed.name);
        // Stops the test on a missing or tiny file, since the lines below index the first byte and
        // subtract one from the size.
        ASSERT_GT(bytes.size(), 20u) << seed.name;
        EXPECT_EQ(bytes[0], 0) << seed.name;  // the fuzz target's save image selector
        // The image starts after the selector byte, so both the pointer and the length passed on
        // are shifted by one.
        const auto* image = reinterpret_cast<const uint8_t*>(bytes.data() + 1);
        EXPECT_EQ(saves.ReadImage(image, uint32_t(bytes.size() - 1)), seed.loads) << seed.name;
        // The fuzz corpus holds these seeds as savetool makes them.
        EXPECT_EQ(Read(std::string(WF_SAVE_CORPUS) + "/" + seed.name), bytes) << seed.name;
    }
}
