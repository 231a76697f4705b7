#pragma once
// tTWGolferAIPlanner: one computer golfer's shot. It chooses the club, the
// landing target among candidate points around the pin (scored by surface,
// nearby hazards and rough, slope, remembered penalties and trees in the
// way), then solves heading and clubhead speed by flying its own ball over
// the course under the conditions as the golfer judges them, adds the
// golfer's execution errors and flies the final ball under the true ones.
// Worker thread only; it reads the request's snapshot and the course tables.

#include "Core/Ball.h"
#include "Core/ShotLaunch.h"
#include "Game/Golfer/TWGolferAI.h"

#include "pvector.h"

#include <cstdint>

class tClub;
class tSHHoleData;
struct tCollisionResult;

class tTWGolferAIPlanner {
public:
    static constexpr int32_t kMaxCandidates = 185;
    static constexpr int32_t kMaxRingCandidates = 135;
    // A simulated flight ends at rest or after this many seconds.
    static constexpr float kMaxFlightSeconds = 60.0f;

    struct tCandidate {
        pvector aim;
        pvector rest;
        int32_t points = 0;
        int32_t risk = 0;
        int32_t score = 0;
        int32_t shape = 0;
        float spinControl = 0.0f;
        uint8_t clearPath = 0;
        uint8_t examined = 0;
        uint8_t direct = 0;
    };
    struct tSimResult {
        int32_t outcome = 3;  // 3 rest, 1 rolling back, 2 rolled past the pin, 0 first bounce
        int32_t stopSample = -1;
        float closest = 1e10f;
    };
    // {largest at skill 1, largest at skill 0, smallest at/above the
    // threshold, smallest at skill 0, threshold}.
    using tErrorTable = float[5];
    static const tErrorTable kSlopeError;
    static const tErrorTable kPathError;
    static const tErrorTable kPartHeadingError;
    static const tErrorTable kFullHeadingError;

    tTWGolferAIPlanner(const tTWGolferAISnapshot& snapshot, const tSHHoleData* holes);

    // Fills the record; false (record partly filled) when cancelled.
    // start: null for the tee shot.
    bool PlanShot(tTWShotInstance* record, const pvector* start, float lieValue, tTWPenaltyMemory* penalties,
                  uint32_t seed);

    // Parts, public for the tests.
    void SetUp(const pvector* start, float lieValue, tTWPenaltyMemory* penalties, uint32_t seed);
    void ChooseClub();
    int32_t ChooseTarget(float reach);
    tCandidate* AddCandidate(int32_t* surfaceOut, const pvector& aim, int32_t shape, float spin, bool direct,
                             int32_t bonus);
    bool ScorePoint(tCandidate* c, const pvector& point, bool isRest, int32_t* surfaceOut, float* groundOut);
    bool CrossesHazard(const pvector& a, const pvector& b) const;
    bool IsInHoleArea(const pvector& point, int32_t surface, bool strict) const;
    void FindNearestEdges(const pvector& point, float radius, float* hazard, float* rough) const;
    float GetGreenReach() const;
    void BuildFlightPath(pvector points[9], const pvector& aim, int32_t shape) const;
    bool CheckFlightPath(const pvector& aim, int32_t shape, float* closeness, float* clearance) const;
    bool CheckTrees(const pvector points[9], float* closeness, float* clearance) const;
    float SkillError(const tErrorTable& t, float sandFactor);
    void PerceiveWind();
    void ResetBall(bool trueWind);
    void SimulateShot(tSimResult* result, int32_t mode, float heading, float speed, float spin, int32_t shape,
                      bool stopPast);
    void SolveShot(int32_t candidate);
    // The execution error of the clubhead speed m (top speed o) for a shot
    // of h cm: a wood that cannot reach the pin is only ever shortened (when
    // swung above 0.85 o), a putt under 100 cm only ever hit harder; doubled
    // from sand. A fraction of m.
    float PowerError(float m, float o, float h);
    // Scores from points and risk, the risk weighed by the aggression (in
    // full with a remembered penalty point).
    void ApplyAggression(int32_t from, bool remembered);
    // How much farther the search ball at a history sample would still
    // roll: 0 at or below 100 cm/s, else v² over twice the rolling
    // deceleration of the ground under it.
    float RollStillAhead(int32_t sample) const;
    pvector GetRestPosition() const;
    pvector GetFirstBounce() const;
    bool IsHoled() const;
    // The power step (0..120) of a clubhead speed in the club's table.
    static float PowerForSpeed(const tClub* club, float speed);
    static int32_t ClubRow(const tClub* club);

    uint32_t RandomInt(uint32_t n);
    float RandomFloat(float x);

    const tClub* GetClub() const { return m_club; }
    float GetReach() const { return m_reach; }
    float GetSkillFactor() const { return m_skillFactor; }
    void SetSkillFactor(float s) { m_skillFactor = s; }
    int32_t GetLieSurface() const { return m_lieSurface; }
    const pvector& GetStart() const { return m_start; }
    const pvector& GetPin() const { return m_pin; }
    int32_t GetCandidateCount() const { return m_count; }
    const tCandidate& GetCandidate(int32_t i) const { return m_candidates[i]; }
    tCandidate& GetCandidate(int32_t i) { return m_candidates[i]; }
    float GetRestLieValue() const { return m_restLieValue; }
    const tShotLaunch& GetLaunch() const { return m_launch; }
    tBall& GetBall() { return m_ball; }
    int32_t GetFlights() const { return m_flights; }
    bool IsRelaxed() const { return m_relaxed != 0; }
    int32_t GetLastSearchCount() const { return m_searches; }
    int32_t GetLastAdjustment() const { return m_lastHeadingTries; }
    // The final flight's seed (the record's).
    uint32_t GetFlightSeed() const { return m_flightSeed; }

    // Tests place the planner without a request.
    void SetClub(const tClub* club, float reach)
    {
        m_club = club;
        m_reach = reach;
    }

private:
    bool Ground(const pvector& p, tCollisionResult* r) const;
    void SortByPinDistance();
    void SortByScore();
    int32_t CountEndOfSearch() const;

    const tTWGolferAISnapshot& m_snap;
    const tSHHoleData* m_holes;
    tTWPenaltyMemory* m_penalties = nullptr;
    tTWGolferAISkill m_skill;
    float m_skillFactor = 1.0f;
    float m_teedValue = 1.0f;
    int32_t m_lieSurface = -1;
    pvector m_start;
    pvector m_pin;
    pvector m_wind;
    pvector m_perceivedWind;
    float m_perceivedSlope = 1.0f;
    const tClub* m_club = nullptr;
    float m_liePowerFactor = 1.0f;
    float m_reach = 0.0f;
    uint8_t m_relaxed = 0;
    uint8_t m_greenOutOfReach = 0;
    uint8_t m_teed = 0;
    int32_t m_count = 0;
    tCandidate m_candidates[kMaxCandidates];
    tBall m_ball;
    tShotLaunch m_launch;
    float m_restLieValue = 1.0f;
    int32_t m_restSurface = -1;
    uint32_t m_seed = 0;
    uint32_t m_flightSeed = 0;
    int32_t m_flights = 0;
    int32_t m_searches = 0;
    int32_t m_lastHeadingTries = 0;
};
