/*
 * Advances a golf ball in small steps through the air or over a triangle mesh. Step first finds
 * the faces and edges the ball rests on; Integrate then applies drag and lift or, with resting
 * contacts, hands over to ContactStep for rolling and sliding. The path just travelled is swept
 * against the mesh, and the earliest fast hit becomes a bounce. The stages talk through member
 * state: m_restingCount picks the branch, and m_previousPosition tells the tests where the ball
 * came from. Two further loops reuse Integrate without a mesh.
 */
#include "Core/Projectile.h"

#include "Core/CoreStep.h"
#include "Core/Surface.h"

#include "PXSys.h"

#include <atomic>
#include <cstring>

namespace {
// 60 / (2 pi): turns radians per second into revolutions per minute.
constexpr float kRpmPerRadPerSec = 9.549296f;
// The edge sweep uses this radius and its square, 2.055 * 2.055 = 4.223025, so the two must change
// together. SetRadius does not touch them.
constexpr float kEdgeRadius = 2.055f;
constexpr float kEdgeRadiusSq = 4.2230253f;
// A roll that never slows (no green, no deceleration) still ends: the ball's
// own sample limit of 80 seconds.
constexpr int kMaxFlatGreenSteps = 4800;
// Triangles gathered from a leaf's index for one contact search; more than
// this and the search walks the whole leaf.
constexpr int kNearTriangles = 512;

pvector Normal3(const pvector& plane) { return pvector(plane.x, plane.y, plane.z); }

// pvector::Normalize, inlined into the flight step: the same operations in
// the same order, so the same bits.
inline float NormalizeInPlace(pvector& v)
{
    const float sq = v.LengthSq();
    // Written as a negated test so that a NaN length also answers 0 and leaves v as it was.
    if (!(sq > 0.0f))
        return 0.0f;
    const float len = PXMath_Sqrt(sq);
    v.x /= len;
    v.y /= len;
    v.z /= len;
    return len;
}

bool BoxHolds(const tCollisionData::tNode* leaf, const pvector& p) { return leaf && leaf->box.Contains(p); }
}  // namespace

// The values are in centimetres, grams and seconds: 980 cm/s2 of gravity, 45.9 g, and 1225 g/m3 of
// air divided by 1000000 to give g/cm3. Radius and mass go through their setters so the derived
// fields are filled too.
tProjectile::tProjectile()
{
    SetRadius(2.055f);
    m_gravity = 980.0f;
    SetMass(45.9f);
    m_airDensity = 1225.0f / 1000000.0f;
    m_clubRestitution = 0.7f;
    m_orientation = pquat(0.0f, 0.0f, 0.0f, -1.0f);
}

// Keeps the inverse and the cross-section in step with the radius; 2.055 gives an area of about
// 13.27. A zero radius gets an inverse of 0 instead of a division by zero.
void tProjectile::SetRadius(float r)
{
    m_radius = r;
    m_invRadius = r != 0.0f ? 1.0f / r : 0.0f;
    m_area = 3.1415927f * r * r;
}

// A zero mass gets an inverse of 0, so forces then leave the velocity unchanged.
void tProjectile::SetMass(float m)
{
    m_mass = m;
    m_invMass = m != 0.0f ? 1.0f / m : 0.0f;
}

void tProjectile::Step(const tCollisionData* world, const pvector& wind, float scale)
{
    tCoreStepRateScope rate;
    const pvector start = m_position;
    const float h = scale * CoreStep_GetDuration();
    m_bounceThreshold = kBounceThreshold;
    m_wind = wind;
    // Tiny leftover motion is dropped before the contact tests read the velocity.
    if (m_velocity.Length() < 0.0001f)
        m_velocity.Set(0, 0, 0);
    // Must run while m_previousPosition still holds the start of the last step, because the test
    // needs to know which side of a triangle the ball came from. It may also move the ball onto
    // its contacts.
    UpdateRestingContacts(world);
    if (m_restingCount > 0)
        m_wind.Set(0, 0, 0);
    // The sweep has to start from the settled position, or the settling correction would count as
    // travel.
    m_previousPosition = m_position;
    Integrate(world, h);
    const float spinLength = m_spin.Length();
    if (spinLength > 0.0f) {
        pquat q;
        q.SetAxisAngle(m_spin * (1.0f / spinLength), spinLength * h);
        m_orientation = q * m_orientation;
    }
    // Comes after the move, since it checks the path from m_previousPosition to the new position
    // and may pull the ball back to the point of impact.
    SweepStep(world);
    // Hands the position from before settling to the next step's resting test.
    m_previousPosition = start;
}

// Velocity is updated first and the position then moves with the new velocity, in both branches.
// The resting count must therefore be settled before the call.
void tProjectile::Integrate(const tCollisionData*, float h)
{
    if (m_restingCount > 0) {
        ContactStep(h);
        m_position = m_position + m_velocity * h;
        return;
    }
    // Points the way the air streams past the ball, against its motion in still air, so drag is
    // added along it with a plus sign.
    const pvector relative = m_wind - m_velocity;
    m_airspeed = relative.Length();
    if (m_airspeed > 0.0f)
        m_airDirection = relative * (1.0f / m_airspeed);
    else
        m_airDirection.Set(0, 0, 0);
    // A ball without spin gets a horizontal axis square to the airflow, so its lift points
    // upwards: flying along +x, the air direction is -x, the axis -y and their cross product +z.
    // In purely vertical flight the axis is zero and no lift follows.
    if (m_spin.x == 0.0f && m_spin.y == 0.0f && m_spin.z == 0.0f) {
        m_spinAxis = pvector(0.0f, 0.0f, 1.0f).Cross(m_airDirection);
        m_spinRate = m_spinAxis.Length() * kRpmPerRadPerSec;
        NormalizeInPlace(m_spinAxis);
        // The axis was just overwritten, so the cached key must go; otherwise the earlier spin
        // coming back would match and keep this made-up axis.
        m_spinAxisOf = kNoSpin;
    } else if (std::memcmp(&m_spin, &m_spinAxisOf, sizeof m_spinAxisOf) != 0) {
        // Spin stays constant in flight: its axis and rate are worked out
        // again only when its bits change.
        m_spinAxis = m_spin;
        // The rate needs the length, so it is taken before the axis is normalised.
        m_spinRate = m_spinAxis.Length() * kRpmPerRadPerSec;
        NormalizeInPlace(m_spinAxis);
        std::memcpy(&m_spinAxisOf, &m_spin, sizeof m_spinAxisOf);
    }
    m_pressureArea = m_airspeed * m_airspeed * m_area * m_airDensity * 0.5f;
    // Sits between the airspeed and spin values above and the force sum below, so the override can
    // work out coefficients from this step's state.
    UpdateAeroCoefficients();

    m_force.Set(0.0f, 0.0f, -m_gravity * m_mass);
    m_force = m_force + m_airDirection * (m_pressureArea * m_dragCoefficient);
    // Spin parallel to the airflow gives a zero cross product, and the lift is then left out.
    pvector liftDirection = m_airDirection.Cross(m_spinAxis);
    if (NormalizeInPlace(liftDirection) != 0.0f)
        m_force = m_force + liftDirection * (m_pressureArea * m_liftCoefficient);
    m_velocity = m_velocity + m_force * (m_invMass * h);
    m_position = m_position + m_velocity * h;
}

// Each contact works out its own velocity and spin change from the same starting state; the
// changes are then blended by load. Because no contact sees another's result, their order does not
// matter beyond rounding.
void tProjectile::ContactStep(float h)
{
    float loadSum = 0.0f;
    for (int i = 0; i < m_restingCount; ++i) {
        tCollisionResult& c = m_resting[i];
        const pvector n = Normal3(c.normal);
        // The load is the normal part of gravity, as an acceleration and not a force. Its length
        // goes into w and is used as the weight in the blend.
        c.load = n * (m_gravity * n.z);
        c.load.w = c.load.Length();
        loadSum += c.load.w;
        c.velocityChange.Set(0, 0, 0);
        c.spinChange.Set(0, 0, 0);
    }
    for (int i = 0; i < m_restingCount; ++i) {
        tCollisionResult& c = m_resting[i];
        const pvector n = Normal3(c.normal);
        const int32_t s = c.surface;
        pvector dv = c.velocityChange;
        dv = dv + pvector(0.0f, 0.0f, -m_gravity) * h;
        // On level ground this cancels gravity, -980 + 980 = 0; on a slope the downhill part
        // remains.
        dv = dv + pvector(c.load.x, c.load.y, c.load.z) * h;

        pvector v = m_velocity + dv;
        pvector vt = v - n * n.Dot(v);
        const float speed = vt.Length();
        const pvector u = speed > 0.0f ? vt * (1.0f / speed) : pvector();
        float d = GetRollingResistance(s, speed) * h;
        // Resistance may stop the ball within the step but never push it backwards.
        if (speed < d)
            d = speed;
        dv = dv - u * d;

        const pvector r = n * -m_radius;
        v = m_velocity + dv;
        vt = v - n * n.Dot(v);
        // Slip at the contact point: the ball's travel plus the surface speed from its spin. It is
        // zero in pure rolling.
        const pvector w = vt + m_spin.Cross(r);
        const float sigma = w.Length();
        const pvector sHat = sigma > 0.0f ? w * (1.0f / sigma) : pvector();
        const float load = c.load.w;
        const float mu = sigma <= 1.0f ? GetStaticFriction(s) : GetKineticFriction(s);
        // Without the step length, as tuned: sliding stops almost at once.
        const float needed = load == 0.0f ? 1.0f : 2.0f * sigma / (7.0f * load);
        pvector dw = c.spinChange;
        // The needed coefficient is the grip that would end the slip of a solid sphere, 2 * sigma
        // / (7 * load). With a slip of 100 and a load of 980 it is about 0.029, so a surface with
        // mu 0.3 makes the ball roll.
        if (needed <= mu) {
            dv = dv - sHat * (needed * load * h);
            v = m_velocity + dv;
            vt = v - n * n.Dot(v);
            // Swaps the present spin for the rolling one: n x vt / radius gives a surface speed
            // that exactly cancels vt at the contact.
            dw = n.Cross(vt) * m_invRadius - m_spin;
        } else {
            dv = dv - sHat * (mu * load * h);
            // Sliding friction turns the ball as well. The factor 5 / (2 * radius) comes from a
            // solid sphere's moment of inertia, 2/5 m r2.
            dw = dw - sHat.Cross(n) * (5.0f * mu * load / (2.0f * m_radius) * h);
        }
        c.velocityChange = dv;
        c.spinChange = dw;
    }
    // Without any load, as when only vertical walls touch the ball, there are no shares to divide
    // by and the ball simply falls.
    if (loadSum > 0.0f) {
        for (int i = 0; i < m_restingCount; ++i) {
            const tCollisionResult& c = m_resting[i];
            const float share = c.load.w / loadSum;
            m_velocity = m_velocity + c.velocityChange * share;
            m_spin = m_spin + c.spinChange * share;
        }
    } else {
        m_velocity = m_velocity + pvector(0.0f, 0.0f, -m_gravity) * h;
    }
    // Both spin and speed must be below 1 before the ball is stopped, so a ball spinning on the
    // spot or rolling without much spin carries on.
    if (m_spin.LengthSq() < 1.0f && m_velocity.LengthSq() < 1.0f) {
        m_spin.Set(0, 0, 0);
        m_velocity.Set(0, 0, 0);
    }
}

// Clears the contacts so that Integrate takes its air branch, then flies until the centre drops
// below z = 0. Starting below zero does nothing. The wind is whatever m_wind last held, and the
// orientation is not turned.
void tProjectile::FlyUntilLanding()
{
    tCoreStepRateScope rate;
    const float dt = CoreStep_GetDuration();
    const float dtMs = CoreStep_GetDurationMs();
    m_sweepCount = 0;
    m_restingCount = 0;
    float elapsed = 0.0f;
    // The elapsed time is in milliseconds, so a flight that does not come down ends after about 10
    // seconds.
    while (m_position.z >= 0.0f && elapsed <= 10000.0f) {
        Integrate(nullptr, dt);
        elapsed += dtMs;
    }
}

// Rolls on one made-up level contact, which stays in place for the whole loop because nothing here
// searches for contacts again. Progress is judged by velocity.x alone, so the ball must be rolling
// along +x; at least one step is taken.
void tProjectile::RollOnFlatGreen()
{
    tCoreStepRateScope rate;
    const float dt = CoreStep_GetDuration();
    m_sweepCount = 0;
    m_restingCount = 1;
    tCollisionResult& c = m_resting[0];
    c = tCollisionResult();
    c.normal.SetXYZW(0.0f, 0.0f, 1.0f, 0.0f);
    const tSurface* green = Surface_FindByName("green", false);
    c.surface = green ? green->id : -1;
    if (!green) {
        // The atomic exchange lets the message through once, even with several threads rolling
        // balls.
        static std::atomic<bool> s_told{false};
        if (!s_told.exchange(true))
            PXSys_Print("Projectile: no surface named \"green\"; rolling on the defaults\n");
    }
    int steps = 0;
    do {
        Integrate(nullptr, dt);
    } while (m_velocity.x > 1.0f && ++steps < kMaxFlatGreenSteps);
}

// ---------------------------------------------------------------------------
// Contacts with the course mesh.

bool Projectile_PointInTriangle(const tCollisionData::tTriangle& tri, const pvector& p)
{
    // Expects corners ordered counter-clockwise about the normal. Points on an edge count as
    // inside, and an offset of p along the normal changes nothing but rounding.
    const pvector n = Normal3(tri.plane);
    const pvector& a = *tri.v[0];
    const pvector& b = *tri.v[1];
    const pvector& c = *tri.v[2];
    // Both forms give the same three signed areas; for long edges they are taken from vectors that
    // start at p, which rounds differently.
    if (!tri.longEdge)
        return (b - a).Cross(p - a).Dot(n) >= 0.0f && (c - b).Cross(p - b).Dot(n) >= 0.0f &&
               (a - c).Cross(p - c).Dot(n) >= 0.0f;
    const pvector pa = a - p, pb = b - p, pc = c - p;
    return pa.Cross(pb).Dot(n) >= 0.0f && pb.Cross(pc).Dot(n) >= 0.0f && pc.Cross(pa).Dot(n) >= 0.0f;
}

bool Projectile_ClosestPointsOfLines(const pvector& p1, const pvector& d1, const pvector& p2, const pvector& d2,
                                     float* s, float* u)
{
    const pvector r = p1 - p2;
    const float a = d1.Dot(d1), b = d1.Dot(d2), c = d2.Dot(d2), d = d1.Dot(r), e = d2.Dot(r);
    const float det = a * c - b * b;
    // The determinant shrinks to zero for parallel lines, and also when either direction has no
    // length, so a zero-length edge ends here too. It grows with the lengths of d1 and d2, so the
    // limit is not a pure angle.
    if (det < 0.00001f) {
        *s = 0.0f;
        *u = c < b ? (b != 0.0f ? d / b : 0.0f) : (c != 0.0f ? e / c : 0.0f);
        return false;
    }
    *s = (b * e - c * d) / det;
    *u = (a * e - b * d) / det;
    return true;
}

// Rebuilds the contact list from nothing. Without a world, or when the leaf found does not hold
// the ball, the list stays empty and the ball is treated as airborne.
void tProjectile::UpdateRestingContacts(const tCollisionData* world)
{
    m_restingCount = 0;
    if (!world)
        return;
    const tCollisionData::tNode* leaf = world->FindLeaf(m_position, &m_leafHint);
    if (!BoxHolds(leaf, m_position))
        return;
    // A triangle can only hold the ball when the ball's centre projects
    // into it from no further than the radius or the last step's travel,
    // or an edge lies within the radius: only triangles whose x-y box comes
    // that near are tried, in the leaf's order.
    const float reach = PXMath_Max(m_radius + 0.01f, (m_position - m_previousPosition).Length()) + 1.0f;
    uint32_t near[kNearTriangles];
    const int n = leaf->GatherTriangles(m_position.x - reach, m_position.y - reach, m_position.x + reach,
                                        m_position.y + reach, near, kNearTriangles);
    const uint8_t ignore = CollisionData_GetIgnoreFlags();
    // A negative count means the index gave no usable list, so the whole leaf is walked instead.
    if (n >= 0) {
        for (int i = 0; i < n; ++i)
            TestRestingTriangle(*leaf->triangles[near[i]], ignore);
    } else {
        for (const tCollisionData::tTriangle* tri : leaf->triangles)
            TestRestingTriangle(*tri, ignore);
    }
    if (m_restingCount > 0)
        ResolveRestingContacts();
}

// Adds at most one contact per triangle: the face is tried first, and its flagged edges only when
// the face does not hold the ball.
bool tProjectile::TestRestingTriangle(const tCollisionData::tTriangle& tri, uint8_t ignore)
{
    if ((tri.flags & ignore) || m_restingCount >= kMaxContacts)
        return false;
    const pvector n = Normal3(tri.plane);
    if (PXMath_Abs(m_velocity.Dot(n)) <= m_bounceThreshold) {
        const float d = tri.Distance(m_position);
        const float d0 = tri.Distance(m_previousPosition);
        // Allows a gap of 0.01 so that a ball resting on the surface is not lost to rounding. The
        // previous centre must not have been behind the face, which keeps the ball from being held
        // from the back.
        if (d < m_radius + 0.01f && d0 >= 0.0f) {
            const pvector projected = m_position - n * d;
            if (Projectile_PointInTriangle(tri, projected)) {
                // Velocity of the ball's lowest point against the face; the spin adds only a
                // sideways part.
                const pvector u = m_velocity + m_spin.Cross(n * -m_radius);
                if (PXMath_Abs(u.Dot(n)) <= m_bounceThreshold) {
                    tCollisionResult& c = m_resting[m_restingCount++];
                    c.SetContact(u, pvector(), tri.plane, projected, m_radius - d);
                    c.kind = 2;
                    c.feature = &tri;
                    c.surface = tri.surface;
                    return true;
                }
            }
        }
    }
    for (int k = 0; k < 3; ++k) {
        // Bit k stands for the edge from corner k to the next one; edges without their bit are
        // passed over.
        if (!(tri.edgeFlags & (1 << k)))
            continue;
        const pvector& a = *tri.v[k];
        const pvector& b = *tri.v[(k + 1) % 3];
        if (TestRestingEdge(a, b - a, tri.surface, tri))
            return true;
    }
    return false;
}

bool tProjectile::TestRestingEdge(const pvector& start, const pvector& edge, int32_t surface,
                                  const tCollisionData::tTriangle& tri)
{
    if (m_restingCount >= kMaxContacts)
        return false;
    const float lengthSq = edge.LengthSq();
    const float t = (m_position - start).Dot(edge);
    pvector q;
    // Compares the unscaled projection with the squared length, so the division waits until the
    // nearest point is known to lie inside the edge. With an edge of length 10, t = 25 lands at 25
    // / 100, a quarter of the way.
    if (t < 0.0f || lengthSq == 0.0f)
        q = start;
    else if (t > lengthSq)
        q = start + edge;
    else
        q = start + edge * (t / lengthSq);
    const pvector w = m_position - q;
    if (w.LengthSq() > m_radius * m_radius)
        return false;
    const float dist = w.Length();
    // A centre exactly on the edge gives no direction for a normal.
    if (dist == 0.0f)
        return false;
    const pvector normal = w * (1.0f / dist);
    if (PXMath_Abs(m_velocity.Dot(normal)) > m_bounceThreshold)
        return false;
    tCollisionResult& c = m_resting[m_restingCount++];
    c.SetContact(m_velocity, pvector(), normal, q, m_radius - dist);
    c.kind = 1;
    c.feature = &tri;
    c.surface = surface;
    c.edgeStart = start;
    c.edgeVector = edge;
    return true;
}

void tProjectile::ResolveRestingContacts()
{
    pvector delta;
    const pvector velocity = m_velocity;
    for (int i = 0; i < m_restingCount; ++i) {
        const pvector n = Normal3(m_resting[i].normal);
        // Takes out the speed along each normal, divided by the number of contacts. Two contacts
        // with the same upward normal and a fall of 10 give back 5 each. The saved velocity keeps
        // one contact from affecting the next.
        delta = delta + n * (-velocity.Dot(n) / float(m_restingCount));
        if (Surface_HasFlags(m_contactSurface, kSurfaceCup))
            break;
        // Only an unset surface or a cup edge gives way to a new one, so a recorded cup stays
        // recorded.
        if (m_contactSurface == -1 || Surface_HasFlags(m_contactSurface, kSurfaceCupEdge))
            m_contactSurface = m_resting[i].surface;
    }
    m_velocity = m_velocity + delta;
    SettleOnContacts(m_resting, m_restingCount);
}

// Places the centre at the average of where each contact wants it, one radius out along its
// normal. An empty list leaves position and ground normal untouched.
void tProjectile::SettleOnContacts(tCollisionResult* contacts, int count)
{
    if (count <= 0)
        return;
    pvector centres, normals;
    for (int i = 0; i < count; ++i) {
        const tCollisionResult& c = contacts[i];
        const pvector n = Normal3(c.normal);
        pvector centre = c.point + n * m_radius;
        if (c.kind == 2 && c.feature) {
            // Pulls a face contact's centre back when it lies further than one radius from the
            // plane, so the next resting test still finds it.
            const float d = c.feature->Distance(centre);
            if (d > m_radius)
                centre = centre - n * (d - m_radius);
        }
        centres = centres + centre;
        normals = normals + n;
    }
    m_groundNormal = normals;
    m_groundNormal.Normalize();
    if (m_groundNormal.LengthSq() == 0.0f)
        m_groundNormal = normals;
    m_position = centres * (1.0f / float(count));
}

void tProjectile::SweepStep(const tCollisionData* world)
{
    m_sweepCount = 0;
    // Relies on Step having set m_previousPosition to the settled position. These step values and
    // the swept box are filled in even without a world.
    m_stepDisplacement = m_position - m_previousPosition;
    m_stepLength = m_stepDisplacement.Length();
    m_stepDirection = m_stepLength > 0.0f ? m_stepDisplacement * (1.0f / m_stepLength) : pvector();
    const pvector r(m_radius, m_radius, m_radius);
    const pvector a = m_position - r, b = m_position + r, c = m_previousPosition - r, d = m_previousPosition + r;
    m_sweptMin.Set(PXMath_Min(1000000.0f, PXMath_Min(a.x, c.x)), PXMath_Min(1000000.0f, PXMath_Min(a.y, c.y)),
                   PXMath_Min(1000000.0f, PXMath_Min(a.z, c.z)));
    m_sweptMax.Set(PXMath_Max(-1000000.0f, PXMath_Max(b.x, d.x)), PXMath_Max(-1000000.0f, PXMath_Max(b.y, d.y)),
                   PXMath_Max(-1000000.0f, PXMath_Max(b.z, d.z)));
    if (!world)
        return;
    const tCollisionData::tNode* leaf = world->FindLeaf(m_position, &m_leafHint);
    if (!BoxHolds(leaf, m_position))
        return;
    // The fraction of the step at which the earliest hit so far occurs. Each accepted hit lowers
    // it or keeps it, so later triangles must be reached no later.
    float best = 1.0f;
    // Triangles whose x-y box misses the swept box are passed over by the
    // first test of TestSweptTriangle; the leaf's index leaves them out.
    uint32_t near[kNearTriangles];
    const int n = leaf->GatherTriangles(m_sweptMin.x, m_sweptMin.y, m_sweptMax.x, m_sweptMax.y, near, kNearTriangles);
    const uint8_t ignore = CollisionData_GetIgnoreFlags();
    if (n >= 0) {
        for (int i = 0; i < n; ++i)
            TestSweptTriangle(*leaf->triangles[near[i]], &best, ignore);
    } else {
        for (const tCollisionData::tTriangle* tri : leaf->triangles)
            TestSweptTriangle(*tri, &best, ignore);
    }
    if (m_sweepCount > 0)
        RespondToHit();
}

bool tProjectile::TestSweptTriangle(const tCollisionData::tTriangle& tri, float* best, uint8_t ignore)
{
    if ((tri.flags & ignore) || m_sweepCount >= kMaxContacts)
        return false;
    const pvector* v[3] = {tri.v[0], tri.v[1], tri.v[2]};
    if ((v[0]->x < m_sweptMin.x && v[1]->x < m_sweptMin.x && v[2]->x < m_sweptMin.x) ||
        (v[0]->x > m_sweptMax.x && v[1]->x > m_sweptMax.x && v[2]->x > m_sweptMax.x) ||
        (v[0]->y < m_sweptMin.y && v[1]->y < m_sweptMin.y && v[2]->y < m_sweptMin.y) ||
        (v[0]->y > m_sweptMax.y && v[1]->y > m_sweptMax.y && v[2]->y > m_sweptMax.y) ||
        (v[0]->z < m_sweptMin.z && v[1]->z < m_sweptMin.z && v[2]->z < m_sweptMin.z) ||
        (v[0]->z > m_sweptMax.z && v[1]->z > m_sweptMax.z && v[2]->z > m_sweptMax.z))
        return false;
    pvector point, normal;
    if (!SweepSphereTriangle(tri, best, &point, &normal))
        return false;
    // Slot 0 is overwritten on purpose: a triangle gets here only when its hit is at least as
    // early as the one stored.
    tCollisionResult& c = m_sweepHits[0];
    const pvector plane(normal.x, normal.y, normal.z, -normal.Dot(point));
    c.SetContact(m_velocity + m_spin.Cross(normal * -m_radius), pvector(), plane, point, m_radius);
    c.kind = 2;
    c.feature = &tri;
    c.surface = tri.surface;
    m_sweepCount = 1;
    return true;
}

bool tProjectile::SweepSphereTriangle(const tCollisionData::tTriangle& tri, float* best, pvector* point,
                                      pvector* normal)
{
    const pvector n = Normal3(tri.plane);
    const float a = m_velocity.Dot(n);
    // Only a fast approach towards the front counts. Slower ones belong to the resting test, and a
    // ball moving away must not bounce again.
    if (!(a < 0.0f && PXMath_Abs(a) > m_bounceThreshold))
        return false;
    const float h0 = tri.Distance(m_previousPosition);
    if (h0 < 0.0f)
        return false;
    pvector c;
    float t;
    // An overlapping ball hits at once, at t = 0. Otherwise the sphere's point nearest the plane
    // is followed: from a height of 12.055 with radius 2.055, a step of 20 straight down touches
    // at 10 / 20 = 0.5.
    if (m_radius >= h0) {
        c = m_previousPosition - n * h0;
        t = 0.0f;
    } else {
        c = m_previousPosition - n * m_radius;
        t = -((c - *tri.v[0]).Dot(n)) / m_stepDisplacement.Dot(n);
    }
    // Edges are skipped as well when this fails, since the ball cannot touch an edge before it
    // touches the plane the edge lies in. The negated form also rejects a NaN from the division.
    if (!(t >= 0.0f && t <= *best))
        return false;
    const pvector q = c + m_stepDisplacement * t;
    if (Projectile_PointInTriangle(tri, q)) {
        *best = t;
        *normal = n;
        *point = q;
        return true;
    }
    bool hit = false;
    for (int k = 0; k < 3; ++k) {
        if (!(tri.edgeFlags & (1 << k)))
            continue;
        const pvector& s = *tri.v[k];
        const pvector& e = *tri.v[(k + 1) % 3];
        pvector m;
        if (SweepSphereEdge(s, e - s, best, point, &m)) {
            *normal = m;
            // The approach is measured again, because an edge's normal differs from the face's.
            const float vm = m_velocity.Dot(m);
            if (vm < 0.0f && PXMath_Abs(vm) > m_bounceThreshold)
                hit = true;
        }
    }
    return hit;
}

bool tProjectile::SweepSphereEdge(const pvector& start, const pvector& edge, float* best, pvector* point,
                                  pvector* normal)
{
    // The closest approach to an edge can lie up to one radius beyond the point of first touch, so
    // the path is lengthened to catch edges just past the end of the step.
    const pvector motion = m_stepDirection * (m_stepLength + kEdgeRadius);
    if (!SweepEdgeSegment(start, edge, motion, best, point))
        return false;
    *normal = (m_previousPosition + m_stepDisplacement * *best) - *point;
    normal->Normalize();
    return true;
}

bool tProjectile::SweepEdgeSegment(const pvector& a, const pvector& e, const pvector& motion, float* best,
                                   pvector* point)
{
    float s, u;
    if (!Projectile_ClosestPointsOfLines(a, e, m_previousPosition, motion, &s, &u))
        return false;
    if (s < 0.0f || s > 1.0f || u < 0.0f || u > 1.0f)
        return false;
    const pvector q = a + e * s;
    pvector c = m_previousPosition + motion * u;
    const float d2 = (c - q).LengthSq();
    if (d2 > kEdgeRadiusSq || m_stepLength <= 0.0f)
        return false;
    // Backs up from the closest approach to where the sphere touches. Passing 1.233 from the edge
    // means backing up sqrt(4.223 - 1.520), about 1.644.
    c = c - m_stepDirection * PXMath_Sqrt(kEdgeRadiusSq - d2);
    const pvector d = c - m_previousPosition;
    const float t = d.Length() / m_stepLength;
    // Touch points behind the start are refused; t is measured against the real step and not the
    // lengthened one.
    if (d.Dot(m_stepDirection) >= 0.0f && t <= *best) {
        *best = t;
        *point = q;
        return true;
    }
    return false;
}

// Turns the stored hit into an impulse per unit mass: a push along the normal, and friction that
// trades sliding for spin. The rest of the step's travel is dropped, because the ball is put back
// at the contact.
void tProjectile::RespondToHit()
{
    const pvector V = m_velocity;
    const pvector omega = m_spin;
    const float speedSq = V.LengthSq();
    if (speedSq == 0.0f)
        return;
    const pvector F = V * (1.0f / PXMath_Sqrt(speedSq));
    pvector M, W;
    for (int i = 0; i < m_sweepCount; ++i) {
        tCollisionResult& hit = m_sweepHits[i];
        const pvector n = Normal3(hit.normal);
        const int32_t s = hit.surface;
        const float mu = GetKineticFriction(s);
        // Rounding can take the cosine just outside [-1, 1].
        const float theta = PXMath_ACos(PXMath_Clamp(-F.Dot(n), -1.0f, 1.0f));
        const float vn = PXMath_Abs(n.Dot(V));
        // Leans the bounce normal more for harder and more glancing hits; a normal speed of 1860
        // at 0.77492625 radians gives 0.2687807 radians, about 15.4 degrees. Sand gets no lean.
        const float tilt =
            Surface_HasFlags(s, kSurfaceSand) ? 0.0f : (vn / 1860.0f) * 0.2687807f * (theta / 0.77492625f);
        pvector np = n;
        pvector axis = V.Cross(n);
        // Normalises the axis as part of the test; a head-on hit has no axis and keeps the plain
        // normal.
        if (tilt != 0.0f && axis.Normalize() != 0.0f)
            np.RotateAboutAxis(axis, tilt);
        const pvector r = np * -m_radius;
        const pvector c = V + omega.Cross(r);
        const pvector H = c - np * np.Dot(c);
        const float sigma = H.Length();
        const pvector hHat = sigma > 0.0f ? H * (1.0f / sigma) : pvector();
        const float approach = -V.Dot(np);
        const float e = GetRestitution(s, approach);
        const float J = (e + 1.0f) * approach;
        float needed = 2.0f * sigma;
        if (J != 0.0f)
            needed /= 7.0f * J;
        // Friction stops at the grip that ends the slip. With an approach of 1000, e = 0.4 and
        // slip 2450, J is 1400 and needed is 4900 / 9800 = 0.5; a mu of 0.4 leaves the ball
        // sliding, while 0.6 is cut to 0.5.
        const float muPrime = PXMath_Min(mu, needed);
        M = M - hHat * (muPrime * J) + np * J;
        W = W + np.Cross(hHat) * (5.0f * muPrime * J / (2.0f * m_radius));
        // Only the first firm downward hit is recorded. The strength is a fraction of 3000, so
        // 1500 gives 0.5, and it is not capped at 1.
        if (m_impactId == -1 && hit.contactVelocity.z < -100.0f) {
            m_impactId = s;
            m_impactStrength = PXMath_Abs(V.Dot(n)) / 3000.0f;
        }
    }
    m_velocity = m_velocity + M * (1.0f / float(m_sweepCount));
    m_spin = m_spin + W * (1.0f / float(m_sweepCount));
    SettleOnContacts(m_sweepHits, m_sweepCount);
}
