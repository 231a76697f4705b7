/*
 * Gives each test a complete small career to play in. Setting up writes course, golfer and
 * challenge XML to a private folder, loads each file into its shared database, then resets the
 * challenge and tournament components that the settings entity owns. The databases and components
 * outlive a single test, so both ends of the fixture clear them. Tests then drive the two
 * components through the static accessors, and a derived fixture can replace the tournament XML
 * alone.
 */
#pragma once
// A career of twelve stages and 47 computer golfers written to a folder of
// the test's own and loaded into the databases; the settings entity's
// challenge and tournament components start from a reset.

#include "Game/DB/DBTestFolder.h"

#include "Game/Components/TWChallengeComponent.h"
#include "Game/Components/TWTournamentComponent.h"
#include "Game/DB/TWChallengeDB.h"
#include "Game/DB/TWCourseDB.h"
#include "Game/DB/TWGolferDB.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "PXLib/Include/Shared/PXRandom.h"

#include <gtest/gtest.h>

#include <string>

class CareerTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_folder.Open());
        tTWCourseDB::Get()->Clear();
        tTWGolferDB::Get()->Clear();
        tTWChallengeDB::Get()->Clear();
        std::string courses = "<CourseDB>";
        // Only course 1 starts unlocked, so a test can see a later course change from locked to
        // open.
        for (int i = 1; i <= 12; ++i)
            courses += "<Course id=\"" + std::to_string(i) + "\" locked=\"" + (i == 1 ? "0" : "1") + "\" />";
        courses += "</CourseDB>";
        ASSERT_TRUE(tTWCourseDB::Get()->Load(m_folder.File("career_courses.xml", courses).c_str()));
        std::string golfers = "<GolferDB>";
        for (int i = 1; i <= 47; ++i) {
            // Gives golfer 1 the value 77 and golfer 2 the value 64. As 37 and 50 share no factor,
            // all 47 golfers get different values, between 41 and 89.
            const std::string v = std::to_string(40 + (i * 37) % 50);
            golfers += "<Golfer id=\"" + std::to_string(i) + "\" name=\"G." + std::to_string(i) + "\" Distance=\"" +
                       v + "\" Accuracy=\"" + v + "\" Perception=\"50\" Putting=\"50\" Aggression=\"50\" Control=\"50\" />";
        }
        golfers += "</GolferDB>";
        ASSERT_TRUE(tTWGolferDB::Get()->Load(m_folder.File("career_golfers.xml", golfers).c_str()));
        ASSERT_TRUE(tTWChallengeDB::Get()->Load(m_folder.File("career.xml", CareerText()).c_str()));
        Challenges()->ResetAll();
        Tournaments()->ResetAll();
        // Pars of a course of 36 a nine, whatever course a test before played.
        static const int32_t kPars[18] = {4, 4, 3, 5, 4, 4, 3, 4, 5, 4, 4, 3, 5, 4, 4, 3, 4, 5};
        Tournaments()->SetPars(kPars);
        // This flag is static, so a test that turned it on would otherwise open every course for
        // the next one.
        tTWCourseDB::SetUnlockAll(false);
    }
    // Runs even when an assertion in SetUp failed, so it has to cope with databases that were only
    // partly loaded.
    void TearDown() override
    {
        Challenges()->ResetAll();
        Tournaments()->ResetAll();
        tTWChallengeDB::Get()->Clear();
        tTWGolferDB::Get()->Clear();
        tTWCourseDB::Get()->Clear();
        m_folder.Close();
    }

    // Stage 1's tournament: two days of 16 then 8; stage s has s % 4 + 1 days.
    virtual std::string TournamentText(int stage)
    {
        if (stage == 1)
            return "<Tournament unlocked=\"1\" difficulty=\"-8,10\"><Day competitors=\"16\" holes=\"1\" />"
                   "<Day competitors=\"8\" holes=\"2\" /><Objective condition=\"FinishInTop\" value=\"10\" /></Tournament>";
        std::string t = "<Tournament difficulty=\"-6,12\">";
        // Stage 2 gets three days, stage 3 four and stage 4 one. The holes value alternates 1, 0,
        // 1, 0 from day to day.
        for (int d = 0; d < stage % 4 + 1; ++d)
            t += "<Day competitors=\"0\" holes=\"" + std::to_string(d % 2 ? 0 : 1) + "\" />";
        return t + "<Objective condition=\"Win\" /></Tournament>";
    }
    std::string CareerText()
    {
        std::string text = "<ChallengeDB>";
        for (int s = 1; s <= 12; ++s) {
            const std::string id = std::to_string(s);
            text += "<Stage id=\"" + id + "\" courseid=\"" + id + "\"><PracticeMode unlocked=\"" +
                    (s == 1 ? "1" : "0") + "\" />" + TournamentText(s) + "<ChallengeMode unlocked=\"" +
                    (s == 1 ? "1" : "0") + "\">";
            for (int type = 0; type < 4; ++type) {
                static const char* const kTypes[] = {"Driving", "Approach", "Putting", "Match-up"};
                // Ids are the stage times ten plus the type: 10 to 13 for stage 1, 120 to 123 for
                // stage 12. With four types no two stages share an id.
                text += "<Challenge id=\"" + std::to_string(s * 10 + type) + "\" type=\"" + kTypes[type] +
                        "\" holes=\"Front 9\" wind=\"Breeze\" />";
            }
            text += "</ChallengeMode></Stage>";
        }
        return text + "</ChallengeDB>";
    }

    static tTWChallengeComponent* Challenges() { return tTWSettingsEntity::GetChallengeComponent(); }
    static tTWTournamentComponent* Tournaments() { return tTWSettingsEntity::GetTournamentComponent(); }

    tDBTestFolder m_folder;
};
