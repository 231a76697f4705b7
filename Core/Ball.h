#pragma once
// The golf ball: a projectile with the ball's constants, its answers from
// the surface and drag tables, a link to the course mesh and its own flight
// history. After a launch it simulates the whole shot ahead of its display,
// up to eight steps of 1/60 second per frame.

#include "Core/BallHistory.h"
#include "Core/Projectile.h"
#include "Core/TreeCollision.h"

#include "pmatrix.h"

#include <cstddef>
#include <cstdint>

// The aerodynamic tables of "Data\Drag.dat": four tables of 100 airspeed
// rows (one per m/s) by 13 spin columns (500 rpm apart), drag first, lift
// second, two more that nothing reads.
constexpr int kDragRows = 100;
constexpr int kDragColumns = 13;
constexpr size_t kDragTableBytes = size_t(kDragRows) * kDragColumns * 4;
constexpr size_t kDragFileBytes = 4 * kDragTableBytes;
static_assert(kDragTableBytes == 5200 && kDragFileBytes == 20800);

// Once per process, after the surface table is read: loads the drag file and
// derives every surface's rolling deceleration. Safe to call again.
void Ball_InitTables();
// Reads "Data\Drag.dat"; false (tables unloaded, no aerodynamic forces) when
// it is missing or not exactly 20,800 bytes.
bool Ball_LoadDragFile();
// The same from bytes in memory.
bool Ball_LoadDragData(const uint8_t* data, size_t size);
bool Ball_HasDragTables();
// Forgets the tables and the initialised flag (tests and tools).
void Ball_ResetTables();
float Ball_StimpToDeceleration(float distance);
// Derives roll_deceleration of every loaded surface.
void Ball_DeriveRollDecelerations();
float Ball_GetGravity();
// One table lookup (table 0 drag, 1 lift) at an airspeed in cm/s and a spin
// rate in rpm; 0 without tables.
float Ball_LookupCoefficient(int table, float airspeed, float spinRpm);
// How many flights FlyLanesUntilLanding flies in about the time of one.
int Ball_FlightLaneWidth();

class tBall final : public tProjectile {
public:
    enum tFlightState : int32_t { kIdle = 0, kLaunched = 1, kMoving = 2, kAtRest = 3 };

    tBall();
    ~tBall() override;
    tBall(const tBall&) = delete;
    tBall& operator=(const tBall&) = delete;

    float GetRollingResistance(int32_t surface, float speed) const override;
    float GetStaticFriction(int32_t surface) const override;
    float GetKineticFriction(int32_t surface) const override;
    float GetRestitution(int32_t surface, float normalSpeed) const override;
    float GetSpareCoefficient(int32_t surface) const override;
    float GetDragCoefficient() const override;
    float GetLiftCoefficient() const override;
    void UpdateAeroCoefficients() override;
    pvector GetGrassResistance(const tCollisionData* world) const override;
    virtual const tCollisionData* GetCollisionWorld() const { return m_world; }

    // Both refuse (false, a debug line, the ball untouched) a launch with a
    // speed, angle or spin that is not a finite number.
    bool Launch(const pvector& velocity, const pvector& spin);
    bool SetLaunchFromAngles(float heading, float speed, float backspin, float elevation);
    // Flies up to kFlightLanes launches from the origin side by side (about
    // as fast as one up to Ball_FlightLaneWidth of them), each to
    // the same bits as FlyUntilLanding flying it alone from this ball's
    // constants, and gives each landing position and velocity. False (nothing
    // flown) without drag tables or when a launch has no spin: those flights
    // work their spin axis out again every step and fly one at a time.
    static constexpr int kFlightLanes = 32;
    bool FlyLanesUntilLanding(const pvector* velocity, const pvector* spin, int count, pvector* endPosition,
                              pvector* endVelocity) const;
    void Update();
    void Reset();
    bool IsMoving() const { return m_state == kMoving; }
    int32_t GetFlightState() const { return m_state; }
    int StepFrame(int steps);
    void Step();
    void RecordSample();

    bool IsInHoleAt(const pvector& p, int32_t surface, float speed) const;
    bool IsInHole() const;
    int32_t GetLie();
    void SetLie(int32_t surface);
    float GetLieFactor();
    float GetLieFactorAt(const pvector& p);
    void GetLieTiltMatrix(msmatrix* out, float scale) const;

    tBallHistory* GetHistory() { return m_history; }
    const tBallHistory* GetHistory() const { return m_history; }
    void SetHolePosition(const pvector& v) { m_holePosition = v; }
    const pvector& GetHolePosition() const { return m_holePosition; }
    void SetWind(const pvector& v) { m_ballWind = v; }
    const pvector& GetWind() const { return m_ballWind; }
    void SetCollisionWorld(const tCollisionData* world) { m_world = world; }
    void SetFlagstickPresent(bool flag) { m_flagstickPresent = flag ? 1 : 0; }
    bool IsFlagstickPresent() const { return m_flagstickPresent != 0; }
    void SetObstacleCollisions(bool flag) { m_obstacleCollisions = flag ? 1 : 0; }
    void ResetTreeContact() { m_treeContact.countdown = 0.0f; }
    const tTreeCollision::tContact& GetTreeContact() const { return m_treeContact; }
    int32_t GetContactSurface() const { return m_contactSurface; }
    void SetContactSurface(int32_t id) { m_contactSurface = id; }
    int32_t GetImpactId() const { return m_impactId; }
    float GetImpactStrength() const { return m_impactStrength; }
    void SetRelocatePending(bool flag) { m_treeContactThisStep = flag ? 1 : 0; }
    void SetRelocated(bool flag) { m_treeContactSeen = flag ? 1 : 0; }
    void SetSpareFlag1(bool flag) { m_spare1 = flag ? 1 : 0; }
    void SetSpareFlag2(bool flag) { m_spare2 = flag ? 1 : 0; }
    // The draws inside a flight (bush contacts) come from the flight's own
    // generator, seeded at each launch from the launching thread's
    // generator (PXRandom_GetSeed): a flight launched again from the same
    // seed meets the same draws, whatever else draws meanwhile.
    void SetFlightSeed(uint32_t seed) { m_flightSeed = seed; }
    uint32_t GetFlightSeed() const { return m_flightSeed; }

    // Obstacles standing on the course, tested once per step after the mesh
    // sub-steps from the step's start: the flagstick, then the objects of
    // the object grid, then the trees of the tree grid; the first contact
    // ends the tests.
    void CollideObstacles(const pvector& start);
    // The flagstick as a cylinder of 1.5 cm radius and 198 cm height on the
    // base point, met in the ground plane.
    bool CollideFlagstick(const pvector& start, const pvector& base, bool present);
    bool CollideObjects(const pvector& start) { return CollideObjects(start, 0); }

private:
    // depth: the number of enclosing calls of this chain.
    bool CollideObjects(const pvector& start, int depth);
    bool CollideTrees(const pvector& start);
    // A value in [0, x) from the flight's generator (the engine's sequence).
    float FlightRandom(float x);

    int32_t m_state = kIdle;
    int32_t m_stepsPerFrame = 0;
    tBallHistory* m_history;
    pvector m_ballWind;
    uint8_t m_spare1 = 0;
    uint8_t m_spare2 = 0;
    uint8_t m_treeContactSeen = 0;
    uint8_t m_treeContactThisStep = 0;
    uint8_t m_obstacleCollisions = 1;
    int32_t m_lie = -1;
    pvector m_liePosition;
    int32_t m_pendingTreeImpactId = 0;
    float m_pendingTreeImpactStrength = 0;
    int32_t m_cupDwell = 0;
    pvector m_holePosition;
    uint8_t m_flagstickPresent = 1;
    const tCollisionData* m_world = nullptr;
    tTreeCollision::tContact m_treeContact;
    uint32_t m_flightSeed = 0;
};
