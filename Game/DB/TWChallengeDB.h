#pragma once
// tTWChallengeDB: the career of "data/challenges.xml": stages, each with its
// course, practice and exhibition entries, a tournament of several days with
// an objective, and a set of challenges; and five computer-golfer strength
// presets. Ordered by id; merged files add to it; replaced records stay alive.

#include "Game/DB/TWCourseDB.h"

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

class TiXmlElement;

class tTWChallengeDB {
public:
    static constexpr size_t kTextSize = 64;
    static constexpr int kPresets = 5;

    // The first fields of every mode record.
    struct tModeHeader {
        uint8_t unlocked = 0;
        int32_t id = 0;
        char name[kTextSize] = {};
        char description[kTextSize] = {};
    };

    struct tDay {
        int32_t competitors = 0;
        int32_t holes = 0;
        int32_t wind = 0;
        int32_t weather = 0;
    };

    struct tTournament : tModeHeader {
        enum : int32_t { kFinishInTop = 0, kFinishShotsBehind = 1, kGetToDay = 2, kWin = 3 };
        int32_t matchType = 0;
        int32_t tee = 1;
        std::vector<tDay> days;
        int32_t objectiveCondition = kWin;
        int32_t objectiveValue = 0;
        int32_t difficulty[2] = {-8, 10};

        int32_t GetDayCount() const { return int32_t(days.size()); }
        int32_t GetObjective() const { return objectiveCondition; }
        // The objective as a player reads it; empty when there is none.
        void GetObjectiveText(char* out, size_t outSize) const;
    };

    struct tChallenge {
        uint8_t unlocked = 0;
        int32_t id = 0;
        char name[kTextSize] = {};
        char description[kTextSize] = {};
        int32_t type = 0;
        int32_t holeSelection = 9;
        std::vector<int32_t> holeList;
        int32_t wind = 1;
        int32_t weather = 0;
        int32_t tee = 2;
        float aiStrength[3] = {0.75f, 0.75f, 0.75f};
        float aiDriveDistance = 1.0f;

        int32_t GetHoleCount() const { return int32_t(holeList.size()); }
        int32_t GetHoleNumber(int32_t index) const;
    };

    struct tChallengeMode : tModeHeader {
        std::map<int32_t, tChallenge*> challenges;
        std::vector<std::unique_ptr<tChallenge>> store;
        const tChallenge* FindChallenge(int32_t id) const;
        const tChallenge* FindChallengeByType(int32_t type) const;
    };

    struct tStage {
        int32_t id = 0;
        char name[kTextSize] = {};
        char description[kTextSize] = {};
        std::unique_ptr<tModeHeader> practice;
        std::unique_ptr<tModeHeader> exhibition;
        std::unique_ptr<tTournament> tournament;
        std::unique_ptr<tChallengeMode> challengeMode;
        uint8_t unlocked = 0;
        // The stage's course, by id: looked up at each use, so a course list
        // loaded again never leaves the stage pointing at a freed course.
        int32_t courseId = 0;
        // The course in the course list now; null when unknown.
        const tTWCourseDB::tCourse* GetCourse() const { return tTWCourseDB::Get()->FindCourse(courseId); }

        const tChallengeMode* GetChallengeMode() const { return challengeMode.get(); }
        const tTournament* GetTournament() const { return tournament.get(); }
        const tModeHeader* GetPracticeMode() const { return practice.get(); }
        const tModeHeader* GetExhibitionMode() const { return exhibition.get(); }
    };

    static tTWChallengeDB* Get();
    bool Load(const char* path);
    bool IsLoaded() const { return m_loaded; }
    const tStage* FindStage(int32_t id) const;
    const tStage* GetStageByIndex(int32_t index) const;
    int32_t GetStageCount() const { return int32_t(m_stages.size()); }
    // A preset outside 0..4 gives preset 3.
    const float* GetAIStrength(int32_t preset) const;
    float GetAIDriveDistance(int32_t preset) const;
    static const char* GetChallengeTypeName(int32_t type);
    void Clear();

    // Three factors from an "aidifficulty" text.
    static void ParseStrength(const char* text, float out[3]);

private:
    struct tPreset {
        float strength[3] = {1.0f, 1.0f, 1.0f};
        float driveDistance = 1.0f;
    };

    bool m_loaded = false;
    bool m_defaultTried = false;
    std::map<int32_t, tStage*> m_stages;
    std::vector<std::unique_ptr<tStage>> m_store;
    tPreset m_presets[kPresets];
};
