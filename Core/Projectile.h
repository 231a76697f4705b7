/*
 * Splits ball motion into general mechanics, kept here, and surface and air behaviour supplied by
 * a derived class. Step drives one tick against a mesh, and its stages pass results through the
 * protected fields more than through arguments. The resting contacts decide whether Integrate
 * flies or rolls, and the sweep then works from the two positions. Because the stages share this
 * state, calling them separately means keeping the order that Step uses.
 */
#pragma once
// The rigid sphere the golf ball is made of: its constants, its state and
// the fixed step that flies it through the air and rolls it over the course
// mesh. Everything that depends on the ground or the air comes from the
// owner through the pure virtual answers.

#include "Core/CollisionData.h"

#include "pvector.h"

#include <cstdint>

class tProjectile {
public:
    static constexpr int kMaxContacts = 8;
    // Normal speeds up to this can make a resting contact, and faster approaches are left to the
    // sweep. Both tests read the one value, so no approach falls between them.
    static constexpr float kBounceThreshold = 15.000001f;

    tProjectile();
    virtual ~tProjectile() = default;

    virtual pvector* GetPosition() { return &m_position; }
    virtual pvector* GetPreviousPosition() { return &m_previousPosition; }
    // Used as a deceleration: ContactStep multiplies the answer by the step length and takes it
    // off the speed.
    virtual float GetRollingResistance(int32_t surface, float speed) const = 0;
    virtual float GetStaticFriction(int32_t surface) const = 0;
    virtual float GetKineticFriction(int32_t surface) const = 0;
    // normalSpeed is the approach speed along the bounce normal, and the answer e makes the normal
    // impulse (1 + e) times that speed.
    virtual float GetRestitution(int32_t surface, float normalSpeed) const = 0;
    virtual float GetSpareCoefficient(int32_t surface) const = 0;
    virtual float GetDragCoefficient() const = 0;
    virtual float GetLiftCoefficient() const = 0;
    // Called in mid-step, once airspeed, spin rate and pressure are fresh. The override should
    // leave m_dragCoefficient and m_liftCoefficient ready, since the force sum reads them straight
    // afterwards.
    virtual void UpdateAeroCoefficients() = 0;
    virtual pvector GetGrassResistance(const tCollisionData* world) const = 0;

    void SetRadius(float r);
    float GetRadius() const { return m_radius; }
    void SetGravity(float g) { m_gravity = g; }
    float GetGravity() const { return m_gravity; }
    void SetMass(float m);
    float GetMass() const { return m_mass; }
    void SetAirDensity(float rho) { m_airDensity = rho; }
    void SetClubRestitution(float e) { m_clubRestitution = e; }
    float GetClubRestitution() const { return m_clubRestitution; }
    // Leaves m_previousPosition alone, so the next resting test takes the jump for travel and
    // judges the triangle sides from the old position.
    void SetPosition(const pvector& v) { m_position.Set(v.x, v.y, v.z); }
    const pvector& GetVelocity() const { return m_velocity; }
    void SetVelocity(const pvector& v) { m_velocity = v; }
    const pvector& GetSpin() const { return m_spin; }
    void SetSpin(const pvector& v) { m_spin = v; }
    const pquat& GetOrientation() const { return m_orientation; }
    void SetOrientation(const pquat& q) { m_orientation = q; }
    const pvector& GetGroundNormal() const { return m_groundNormal; }
    float GetAirspeed() const { return m_airspeed; }
    float GetSpinRate() const { return m_spinRate; }
    float GetDragValue() const { return m_dragCoefficient; }
    float GetLiftValue() const { return m_liftCoefficient; }
    int GetRestingContactCount() const { return m_restingCount; }
    // The index is not checked; keep it below GetRestingContactCount().
    const tCollisionResult& GetRestingContact(int i) const { return m_resting[i]; }

    void Step(const tCollisionData* world, const pvector& wind, float scale);
    void Integrate(const tCollisionData* world, float h);
    void ContactStep(float h);
    void FlyUntilLanding();
    void RollOnFlatGreen();

    // Contacts with the course mesh.
    void UpdateRestingContacts(const tCollisionData* world);
    void SweepStep(const tCollisionData* world);
    void SettleOnContacts(tCollisionResult* contacts, int count);

protected:
    bool TestRestingTriangle(const tCollisionData::tTriangle& tri, uint8_t ignore);
    bool TestRestingEdge(const pvector& start, const pvector& edge, int32_t surface,
                         const tCollisionData::tTriangle& tri);
    void ResolveRestingContacts();
    bool TestSweptTriangle(const tCollisionData::tTriangle& tri, float* best, uint8_t ignore);
    bool SweepSphereTriangle(const tCollisionData::tTriangle& tri, float* best, pvector* point, pvector* normal);
    bool SweepSphereEdge(const pvector& start, const pvector& edge, float* best, pvector* point, pvector* normal);
    bool SweepEdgeSegment(const pvector& a, const pvector& e, const pvector& motion, float* best, pvector* point);
    void RespondToHit();

    float m_radius;
    float m_invRadius;
    float m_area;
    float m_gravity;
    float m_mass;
    float m_invMass;
    float m_airDensity;
    float m_clubRestitution;
    pvector m_position;
    // Between steps this is where the last step began; during a step it becomes the settled
    // position the sweep starts from.
    pvector m_previousPosition;
    pvector m_velocity;
    pvector m_force;
    pvector m_stepDisplacement;
    pvector m_stepDirection;
    float m_stepLength = 0;
    pvector m_airDirection;
    float m_airspeed = 0;
    pvector m_sweptMin;
    pvector m_sweptMax;
    pvector m_spin;
    pquat m_orientation;
    float m_pressureArea = 0;
    pvector m_groundNormal;
    float m_liftCoefficient = 0;
    float m_dragCoefficient = 0;
    float m_spinRate = 0;
    pvector m_spinAxis;
    // The spin (x, y, z bits) that m_spinAxis and m_spinRate were worked out
    // from; NaNs when they were not.
    struct tSpinBits {
        // Compared byte for byte with the start of m_spin, so the three floats must match the
        // layout of pvector's first three.
        float x, y, z;
    };
    static constexpr tSpinBits kNoSpin = {__builtin_nanf(""), __builtin_nanf(""), __builtin_nanf("")};
    tSpinBits m_spinAxisOf = kNoSpin;
    pvector m_wind;
    float m_bounceThreshold = kBounceThreshold;
    // The surface the ball rests on, or -1 before any. ResolveRestingContacts replaces it only
    // while it is -1 or a cup edge.
    int32_t m_contactSurface = -1;
    // -1 means that no impact is recorded. A firm downward hit fills it, and later hits leave it
    // alone until it is set back to -1.
    int32_t m_impactId = -1;
    float m_impactStrength = 0;
    // The sweep fills slot 0 with the earliest hit, so m_sweepCount is 0 or 1 after a search.
    tCollisionResult m_sweepHits[kMaxContacts];
    int32_t m_sweepCount = 0;
    tCollisionResult m_resting[kMaxContacts];
    int32_t m_restingCount = 0;
    // The collision leaf the ball was last found over (tCollisionData::FindLeaf).
    uint32_t m_leafHint = UINT32_MAX;
};

bool Projectile_PointInTriangle(const tCollisionData::tTriangle& tri, const pvector& p);
// Closest points of two lines p1 + s·d1 and p2 + u·d2; false when parallel.
bool Projectile_ClosestPointsOfLines(const pvector& p1, const pvector& d1, const pvector& p2, const pvector& d2,
                                     float* s, float* u);
