#pragma once
// tTWGameSettings: the rules of the game about to be played, one 76-byte
// record per process. The same bytes are the save chunk "RulesSettings" and
// the payload of "MSG_NETWORK_GAME_SETTINGS".

#include "Game/DB/TWCourseDB.h"

#include <cstddef>
#include <cstdint>

struct tTWGameSettings {
    static constexpr size_t kSize = 76;
    static constexpr int kMaxHoles = 18;

    enum : int32_t { kModeRound = 0, kModeChallenge = 1, kModeTournament = 2, kModePractice = 3, kModeTraining = 5 };

    int32_t m_gameMode = 0;       // 0 round, 1 challenge, 2 tournament, 3 practice, 5 training
    int32_t m_matchFormat = 0;    // 0 stroke play, 1 match play, 2 four-ball, 3 foursome
    int32_t m_challengeKind = 0;  // 0 driving, 1 approach, 2 putting, 3 match-up
    int32_t m_statsGroup = 0;
    int32_t m_unused16 = 0;
    int32_t m_sessionKind = 0;    // 0 one player, 1 several on this machine, 2 network
    int32_t m_holes = 0;          // holes code 0-7
    int32_t m_unused28 = 0;
    int32_t m_teePosition = 0;    // 0-2
    int32_t m_windStrength = 0;   // 0-3
    int32_t m_weather = 0;        // 0 "Clear", 1 "Cloudy", 2 "Overcast"
    int32_t m_skillLevel = 0;     // 0-4
    int32_t m_holePosition = 0;   // 0-2
    uint8_t m_mulligans = 0;
    uint8_t m_courseOption2 = 0;
    uint8_t m_numPlayers = 0;     // 1-4
    uint8_t m_pad55 = 0;
    uint32_t m_seed = 0;          // the round's hole draw
    int32_t m_unused60 = 0;
    int32_t m_courseId = 0;
    uint8_t m_units = 0;          // 0 yards and mph, 1 metres and km/h
    uint8_t m_matchUp = 0;
    uint8_t m_pad70[2] = {};
    int32_t m_unused72 = 0;

    tTWGameSettings();

    // Defaults of a new profile or network game; the seed is the engine
    // generator's current state (the generator is not advanced).
    void ResetRules();
    // Defaults of the course-settings screen.
    void ResetCourseOptions();

    // The course of the rules in the course database, null when unknown.
    tTWCourseDB::tCourse* GetCourse() const;
    // Stores the course id and, when the database knows the course, applies it.
    void SetCourse(int32_t id);
    // Makes the course the one that loads: its id here, its folder and its
    // environment's name in the settings entity's course settings. Returns
    // the course; a null course changes nothing.
    tTWCourseDB::tCourse* ApplyCourse(tTWCourseDB::tCourse* course);

    // The holes the round plays, in playing order, for the holes code and
    // seed of this record; returns the count (at most 18). Seeds the engine
    // generator with the seed first, so every machine draws the same holes.
    int BuildHoleList(int32_t out[kMaxHoles]) const;
    static int BuildHoleList(int32_t holesCode, uint32_t seed, int32_t out[kMaxHoles]);

    // Little-endian image of exactly kSize bytes, padding included.
    void Write(uint8_t out[kSize]) const;
    // False (record unchanged) when fewer than kSize bytes are given.
    bool Read(const uint8_t* in, size_t size);
};

static_assert(sizeof(tTWGameSettings) == tTWGameSettings::kSize);
static_assert(offsetof(tTWGameSettings, m_holes) == 24);
static_assert(offsetof(tTWGameSettings, m_teePosition) == 32);
static_assert(offsetof(tTWGameSettings, m_holePosition) == 48);
static_assert(offsetof(tTWGameSettings, m_mulligans) == 52);
static_assert(offsetof(tTWGameSettings, m_numPlayers) == 54);
static_assert(offsetof(tTWGameSettings, m_seed) == 56);
static_assert(offsetof(tTWGameSettings, m_courseId) == 64);
static_assert(offsetof(tTWGameSettings, m_units) == 68);
static_assert(offsetof(tTWGameSettings, m_matchUp) == 69);
static_assert(offsetof(tTWGameSettings, m_unused72) == 72);
