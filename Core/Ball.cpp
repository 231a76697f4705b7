/*
 * Simulates a golf ball from launch to rest. Ball_InitTables reads the drag and lift tables and
 * derives how fast each surface slows a roll; Launch then stores velocity and spin, and the
 * following Update calls drive the flight. Each moving frame runs StepFrame, which repeats Step
 * (motion, then flagstick, objects and trees) and RecordSample, and reads the history back to
 * decide whether the ball has stopped. m_impactId links these stages: -1 means no impact in the
 * current step, and other values tell RecordSample what to log.
 */
#include "Core/Ball.h"

#include "Core/BallLanes.h"
#include "Core/CoreStep.h"
#include "Core/Surface.h"

#include "PXFile.h"
#include "PXModelCollision.h"
#include "PXRandom.h"
#include "PXSys.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

namespace {
float g_spinStep = 500.0f;
float g_invSpinStep = 1.0f / 500.0f;
float g_speedScale = 1.0f / (1.0f * 100.0f);
float g_gravity = 980.0f;
std::atomic<bool> g_initialised{false};
std::atomic<bool> g_tablesLoaded{false};
// Zero until a drag file is read: lookups then give no aerodynamic force.
float g_tables[4][kDragRows][kDragColumns];

constexpr float kStimpReleaseSpeed = 182.88f;

float ReadFloatLE(const uint8_t* b)
{
    const uint32_t bits = uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}
}  // namespace

bool Ball_LoadDragData(const uint8_t* data, size_t size)
{
    if (!data || size != kDragFileBytes) {
        PXSys_Print("Ball: drag table data is %zu bytes, %zu expected; no aerodynamic tables\n", size,
                    kDragFileBytes);
        return false;
    }
    // Values are decoded into a local copy first, so a file refused halfway leaves the tables in
    // use as they were.
    float tables[4][kDragRows][kDragColumns];
    const uint8_t* p = data;
    for (auto& table : tables)
        for (auto& row : table)
            for (float& value : row) {
                value = ReadFloatLE(p);
                p += 4;
                // A table of non-numbers would turn every flight into NaN, and
                // a negative coefficient would push the ball on or turn lift
                // upside down: such a file is refused whole.
                if (!std::isfinite(value) || value < 0.0f) {
                    PXSys_Print("Ball: drag table holds %g, not a finite coefficient of zero or more; file refused\n",
                                double(value));
                    return false;
                }
            }
    std::memcpy(g_tables, tables, sizeof tables);
    // The release store pairs with the acquire load in Ball_HasDragTables: a thread that sees the
    // flag set also sees the coefficients copied before it.
    g_tablesLoaded.store(true, std::memory_order_release);
    return true;
}

bool Ball_LoadDragFile()
{
    void* buffer = nullptr;
    const uint64_t size = PXFile_Load("Data\\Drag.dat", 0x80100000u, &buffer, 0);
    if (!size || !buffer) {
        if (buffer)
            PXFile_Free(buffer);
        PXSys_Print("Ball: cannot read \"Data\\Drag.dat\"; no aerodynamic tables\n");
        return false;
    }
    const bool ok = Ball_LoadDragData(static_cast<const uint8_t*>(buffer), size_t(size));
    PXFile_Free(buffer);
    return ok;
}

bool Ball_HasDragTables() { return g_tablesLoaded.load(std::memory_order_acquire); }

void Ball_ResetTables()
{
    // The flags drop before the tables are cleared, so a lookup that starts afterwards returns
    // zero at the flag test. Clearing g_initialised lets Ball_InitTables run in full again.
    g_tablesLoaded.store(false);
    g_initialised.store(false);
    std::memset(g_tables, 0, sizeof g_tables);
}

float Ball_StimpToDeceleration(float distance)
{
    if (distance <= 0.0f)
        return 0.0f;
    const float v = kStimpReleaseSpeed;
    // Constant deceleration that stops a ball released at v after the given distance: v * v / (2 *
    // d). A stimp of 10 feet is 304.8 cm, so 182.88 * 182.88 / 609.6 gives about 54.86 cm/s per
    // second.
    return (v * v - 0.0f) / (2.0f * distance);
}

void Ball_DeriveRollDecelerations()
{
    // Covers the surfaces registered at the time of the call, so the surface table has to be
    // filled first. A stimp of zero or less gives a deceleration of zero.
    for (int i = 0; i < Surface_GetCount(); ++i) {
        tSurface* s = Surface_Get(i);
        s->properties.roll_deceleration =
            s->properties.stimp > 0.0f ? Ball_StimpToDeceleration(s->properties.stimp * 30.48f) : 0.0f;
    }
}

void Ball_InitTables()
{
    if (g_initialised.load())
        return;
    // The result is ignored on purpose of flow: without the file the setup still completes and
    // lookups yield zero drag and lift.
    Ball_LoadDragFile();
    g_spinStep = 500.0f;
    g_invSpinStep = 1.0f / 500.0f;
    g_speedScale = 1.0f / (1.0f * 100.0f);
    g_gravity = 980.0f;
    Ball_DeriveRollDecelerations();
    g_initialised.store(true);
}

float Ball_GetGravity() { return g_gravity; }

namespace {
// Where an airspeed and a spin rate read the tables: the airspeed's row, the
// spin column to the left and the share of the next column. NaN or negative
// inputs read the first row and column.
struct tDragCell {
    int row, column;
    float share;
};

[[gnu::always_inline]] inline tDragCell DragCell(float airspeed, float spinRpm)
{
    const float rowF = airspeed * g_speedScale;
    // The range is tested before the cast because converting an oversized float to int is
    // undefined. Rows are 100 units of airspeed apart and are not interpolated; speeds beyond the
    // table read the last row.
    const int row = rowF >= 0.0f ? (rowF < float(kDragRows - 1) ? int(rowF) : kDragRows - 1) : 0;
    const float colF = spinRpm * g_invSpinStep;
    const int j = colF >= 0.0f ? (colF < 11.0f ? int(colF) : 11) : 0;
    // Spin 2750 gives column 5 and share (2750 - 2500) / 500 = 0.5. Spin 7000 is held at column 11
    // with the share cut to 1, so it reads column 12 exactly; ReadCell therefore needs 13 columns
    // in a row.
    float f = (colF >= 0.0f) ? (spinRpm - float(j) * g_spinStep) * g_invSpinStep : 0.0f;
    if (f > 1.0f)
        f = 1.0f;
    return {row, j, f};
}

[[gnu::always_inline]] inline float ReadCell(int table, const tDragCell& c)
{
    const float* r = g_tables[table][c.row];
    return r[c.column] + (r[c.column + 1] - r[c.column]) * c.share;
}
}  // namespace

float Ball_LookupCoefficient(int table, float airspeed, float spinRpm)
{
    if (table < 0 || table > 3 || !Ball_HasDragTables())
        return 0.0f;
    return ReadCell(table, DragCell(airspeed, spinRpm));
}

// ---------------------------------------------------------------------------

tBall::tBall() : m_history(new tBallHistory)
{
    SetRadius(2.055f);
    SetGravity(Ball_GetGravity());
    SetMass(50.0f);
    SetAirDensity(0.001225f);
    SetClubRestitution(0.8f);
    SetPosition(pvector(5000.0f, 5000.0f, 1000.0f));
    m_history->Reset();
}

tBall::~tBall() { delete m_history; }

float tBall::GetRollingResistance(int32_t surface, float speed) const
{
    // Greens use their measured deceleration at any speed. Elsewhere it is multiplied by a factor
    // that grows from 1 at the stimp release speed to 10 at 4000 cm/s.
    if (Surface_HasFlags(surface, kSurfaceGreen))
        return Surface_Get(surface)->properties.roll_deceleration;
    float k;
    if (speed > 4000.0f)
        k = 10.0f;
    else if (speed <= kStimpReleaseSpeed)
        k = 1.0f;
    else {
        // The constant is 1 / (4000 - 182.88), so t runs from 0 to 1 and the curve flattens
        // towards the top. At 2091.44 cm/s t is 0.5 and k is 1 + 9 * 0.75 = 7.75.
        const float t = (speed - kStimpReleaseSpeed) * 0.0002619776f;
        k = 1.0f + 9.0f * (1.0f - (1.0f - t) * (1.0f - t));
    }
    const tSurface* s = Surface_IsValid(surface) ? Surface_Get(surface) : Surface_Get(0);
    return k * s->properties.roll_deceleration;
}

float tBall::GetStaticFriction(int32_t surface) const
{
    return Surface_IsValid(surface) ? Surface_Get(surface)->properties.static_friction : 0.5f;
}

float tBall::GetKineticFriction(int32_t surface) const
{
    return Surface_IsValid(surface) ? Surface_Get(surface)->properties.kinetic_friction : 0.3f;
}

float tBall::GetRestitution(int32_t surface, float normalSpeed) const
{
    if (!Surface_IsValid(surface))
        return 0.4f;
    const float c = normalSpeed * 0.01f;
    // Harder impacts bounce relatively less. A normal speed of 1000 gives c = 10 and a factor of
    // 0.51 - 0.375 + 0.0903 = 0.2253; at c = 20 the curve reaches about 0.121, so the switch to
    // the constant 0.12 is barely a step.
    const float factor = c < 20.0f ? 0.51f - 0.0375f * c + 0.000903f * c * c : 0.12f;
    return Surface_Get(surface)->properties.restitution * factor;
}

float tBall::GetSpareCoefficient(int32_t) const { return 0.4f; }

float tBall::GetDragCoefficient() const { return Ball_LookupCoefficient(0, m_airspeed, m_spinRate); }

float tBall::GetLiftCoefficient() const { return Ball_LookupCoefficient(1, m_airspeed, m_spinRate); }

void tBall::UpdateAeroCoefficients()
{
    // Both lookups of one step read the same cell.
    if (!Ball_HasDragTables()) {
        m_dragCoefficient = m_liftCoefficient = 0.0f;
        return;
    }
    const tDragCell cell = DragCell(m_airspeed, m_spinRate);
    m_dragCoefficient = ReadCell(0, cell);
    m_liftCoefficient = ReadCell(1, cell);
}

int Ball_FlightLaneWidth() { return BallLanes_Width(); }

// Flies up to kFlightLanes launches side by side and returns where each one ended and how fast it
// was going. On false neither output array has been written, so the caller must not read them. One
// launch with no spin at all refuses the whole batch.
bool tBall::FlyLanesUntilLanding(const pvector* velocity, const pvector* spin, int count, pvector* endPosition,
                                 pvector* endVelocity) const
{
    static_assert(kFlightLanes == kBallLanes && kBallLaneRows == kDragRows);
    if (count <= 0 || count > kFlightLanes || !Ball_HasDragTables())
        return false;
    constexpr float kRpmPerRadPerSecond = 9.549296f;
    // Some 26 KB: one per thread instead of on its stack (the loading
    // thread's is 64 KB).
    thread_local tBallLaneFlight t_flight;
    // The buffer keeps the values of the thread's previous flight, so the inputs have to be
    // written again on each call.
    tBallLaneFlight& f = t_flight;
    tDragCell cell[kFlightLanes];
    for (int i = 0; i < kFlightLanes; ++i) {
        // Lanes beyond count fly the first launch again; nobody reads them.
        const int from = i < count ? i : 0;
        const pvector& s = spin[from];
        if (s.x == 0.0f && s.y == 0.0f && s.z == 0.0f)
            return false;
        // The spin axis and rate as the one-ball step works them out.
        pvector axis = s;
        const float rate = axis.Length() * kRpmPerRadPerSecond;
        const float sq = axis.LengthSq();
        if (sq > 0.0f) {
            const float len = PXMath_Sqrt(sq);
            axis.x /= len;
            axis.y /= len;
            axis.z /= len;
        }
        f.vx[i] = velocity[from].x;
        f.vy[i] = velocity[from].y;
        f.vz[i] = velocity[from].z;
        f.ax[i] = axis.x;
        f.ay[i] = axis.y;
        f.az[i] = axis.z;
        // Just the column and share of this cell are used, as the launch spin fixes them; the loop
        // below replaces the row.
        cell[i] = DragCell(0.0f, rate);
    }
    f.count = count;
    tCoreStepRateScope rate;
    f.h = CoreStep_GetDuration();
    f.dtMs = CoreStep_GetDurationMs();
    f.weight = -m_gravity * m_mass;
    f.accel = m_invMass * f.h;
    f.area = m_area;
    f.density = m_airDensity;
    f.speedScale = g_speedScale;
    f.windX = m_wind.x;
    f.windY = m_wind.y;
    f.windZ = m_wind.z;
    // The lanes of the last group flown are filled too.
    const int width = BallLanes_Width();
    // Rounds the count up to whole groups: 5 launches at a width of 4 fill (5 + 3) / 4 * 4 = 8
    // lanes, capped at the array size.
    const int filled = std::min(kFlightLanes, (count + width - 1) / width * width);
    for (int i = 0; i < filled; ++i)
        for (int row = 0; row < kDragRows; ++row) {
            cell[i].row = row;
            f.drag[i][row] = ReadCell(0, cell[i]);
            f.lift[i][row] = ReadCell(1, cell[i]);
        }
    BallLanes_Fly(&f);
    for (int i = 0; i < count; ++i) {
        endPosition[i].Set(f.px[i], f.py[i], f.pz[i]);
        endVelocity[i].Set(f.ox[i], f.oy[i], f.oz[i]);
    }
    return true;
}

pvector tBall::GetGrassResistance(const tCollisionData* world) const
{
    if (!world)
        return pvector();
    const tCollisionData::tNode* leaf = world->FindLeaf(m_position);
    // A cheap rejection before the ray test: a ball 30 cm or more above the top of its leaf box
    // gets no grass force.
    if (!leaf || !(m_position.z < leaf->box.max.z + 30.0f))
        return pvector();
    tCollisionResult hit;
    if (!world->TestSegment(m_position, m_position - pvector(0, 0, 100.0f), &hit))
        return pvector();
    const int32_t s = hit.surface;
    if (!Surface_IsValid(s) || Surface_HasFlags(s, kSurfaceSand) || Surface_HasFlags(s, kSurfaceWater))
        return pvector();
    const float length = Surface_Get(s)->grass.lie_grass_length;
    const float h = m_position.z - hit.point.z;
    if (!(length > 0.0f) || h < 0.0f || h >= length)
        return pvector();
    // The deeper the ball sits, the stronger the force: 1 cm above the ground in 4 cm grass gives
    // a depth of 0.75, and at the tips it falls to zero.
    const float depth = 1.0f - h / length;
    const pvector n(hit.normal.x, hit.normal.y, hit.normal.z);
    // Removing the part along the normal leaves a force that runs along the ground and neither
    // lifts nor presses the ball.
    const pvector d = m_airDirection - n * m_airDirection.Dot(n);
    return d * (GetRollingResistance(s, m_velocity.LengthXY()) * m_gravity * m_mass * depth);
}

bool tBall::Launch(const pvector& velocity, const pvector& spin)
{
    // A non-finite launch is refused before any member changes, so an earlier flight's state
    // survives the refusal.
    if (!(std::isfinite(velocity.x) && std::isfinite(velocity.y) && std::isfinite(velocity.z) &&
          std::isfinite(spin.x) && std::isfinite(spin.y) && std::isfinite(spin.z))) {
        PXSys_Print("Ball: launch refused, velocity (%g %g %g) or spin (%g %g %g) is not a finite number\n",
                    double(velocity.x), double(velocity.y), double(velocity.z), double(spin.x), double(spin.y),
                    double(spin.z));
        return false;
    }
    m_treeContact.countdown = 0.0f;
    m_velocity = velocity;
    m_spin = spin;
    // Nothing moves yet: the next Update records the starting sample, and the one after it takes
    // the first steps.
    m_state = kLaunched;
    // The seed is taken once per launch, so draws by FlightRandom advance the ball's own sequence
    // and leave the shared generator alone.
    m_flightSeed = PXRandom_GetSeed();
    return true;
}

float tBall::FlightRandom(float x)
{
    m_flightSeed = m_flightSeed * 1103515245u + 1079528463u;
    // The remainder is at most 131070, so for a positive x the result runs from 0 to just under x.
    return static_cast<float>(m_flightSeed % 131071u) * x / 131071.0f;
}

bool tBall::SetLaunchFromAngles(float heading, float speed, float backspin, float elevation)
{
    if (!(std::isfinite(heading) && std::isfinite(speed) && std::isfinite(backspin) && std::isfinite(elevation))) {
        PXSys_Print("Ball: launch refused, heading %g, speed %g, backspin %g or elevation %g is not a finite number\n",
                    double(heading), double(speed), double(backspin), double(elevation));
        return false;
    }
    m_position.Set(0, 0, 0);
    // The shot is built along the x axis and then velocity and spin are turned by the same
    // heading, which keeps the backspin axis square to the flight direction. The state is not
    // changed here, so this call alone does not start a flight.
    m_velocity.Set(speed * PXMath_Cos(elevation), 0.0f, speed * PXMath_Sin(elevation));
    m_spin.Set(0.0f, -backspin, 0.0f);
    m_velocity.RotateAboutZ(heading);
    m_spin.RotateAboutZ(heading);
    m_treeContact.countdown = 0.0f;
    return true;
}

void tBall::Reset()
{
    m_state = kIdle;
    m_history->Reset();
}

void tBall::Update()
{
    tCoreStepRateScope rate;
    switch (m_state) {
    case kIdle:
        m_stepsPerFrame = 0;
        break;
    case kLaunched:
        m_stepsPerFrame = 8;
        m_history->Reset();
        m_cupDwell = 0;
        m_state = kMoving;
        RecordSample();
        break;
    case kMoving:
        if (StepFrame(8) == 0) {
            m_state = kAtRest;
            m_stepsPerFrame = 0;
        }
        break;
    default:
        break;
    }
}

// Runs up to n steps and returns the steps per frame still wanted, where 0 tells Update that the
// ball has stopped. Setting n to 0 also ends the loop after the current pass.
int tBall::StepFrame(int n)
{
    for (int i = 0; i < n; ++i) {
        Step();
        RecordSample();
        tBallHistory& h = *m_history;
        // A rolling ball needs fewer steps per frame. If rolling is first seen at i = 5, the new
        // limit of 4 ends the loop after that pass.
        if (h.IsRolling() && n > 4)
            n = 4;
        const pvector v = h.GetLastSampleVelocity();
        const int g = h.GetSampleCount() - 1;
        // The large starting value keeps settled false until 2001 samples exist; from then on c is
        // the velocity change across the window, divided by 2000.
        pvector c(1000.0f, 1000.0f, 1000.0f);
        if (g >= 2000)
            c = (h.GetSampleVelocity(g) - h.GetSampleVelocity(g - 1999)) * (1.0f / 2000.0f);
        const bool settled =
            v.LengthXY() < 2.5f && PXMath_Abs(v.z) < 2.0f && c.LengthXY() < 1.5f && PXMath_Abs(c.z) < 1.5f;
        // A nearly still ball on the cup edge is exempt from this first test, as it may yet drop
        // in. The settled test and the sample limit still end its flight.
        if ((v.LengthXY() < 0.5f && PXMath_Abs(v.z) < 7.5000005f &&
             !Surface_HasFlags(m_contactSurface, kSurfaceCupEdge)) ||
            settled || h.GetSampleCount() >= tBallHistory::kMaxSamples) {
            h.SetAtRest();
            n = 0;
        }
        // A ball that has left the mesh and fallen below its lowest point
        // will never touch ground again.
        if (m_world && m_position.z < m_world->GetLowestPoint()) {
            h.SetAtRest();
            n = 0;
        }
        // Once the ball has bounced, the latest bounce decides; the last sample's surface counts
        // just for a ball that has not bounced.
        const bool water = h.GetBounceCount() > 0 ? Surface_HasFlags(h.GetBounceSurface(h.GetBounceCount() - 1), kSurfaceWater)
                                                  : (h.HasSamples() && Surface_HasFlags(h.GetLastSampleSurface(), kSurfaceWater));
        if (water) {
            h.SetAtRest();
            n = 0;
        }
        if (Surface_IsCup(h.GetLastSampleSurface())) {
            // The counter needs more than 2000 samples in a row on a cup surface, since a single
            // sample elsewhere sets it back to zero.
            if (++m_cupDwell > 2000) {
                h.SetAtRest();
                n = 0;
            }
        } else {
            m_cupDwell = 0;
        }
    }
    tBallHistory& h = *m_history;
    // Holing is judged after the loop because it depends on the rest flag that the loop may just
    // have set.
    if (!h.IsHoled() && h.IsAtRest() &&
        IsInHoleAt(h.GetLastSamplePosition(), h.GetLastSampleSurface(), h.GetLastSampleVelocity().Length()))
        h.SetHoled(true);
    return n;
}

void tBall::Step()
{
    const tCollisionData* world = nullptr;
    int n = 1;
    const float dt = CoreStep_GetDuration();
    // The mesh is handed to the step when the straight path ahead meets it, and the step is then
    // split by speed: 150 cm/s gives 150 / 30 + 1 = 6 parts, and from 270 cm/s the limit of 10
    // applies. Otherwise one full step runs with a null mesh.
    if (m_world && m_world->HitsSegment(m_position, m_position + m_velocity * dt, m_leafHint)) {
        n = PXMath_Min(10, int(m_velocity.Length() / 30.0f + 1.0f));
        world = m_world;
    }
    m_sweepCount = 0;
    m_previousPosition = m_position;
    // The obstacle sweep needs the start of the whole step, not of the last part.
    const pvector start = m_position;
    m_contactSurface = -1;
    m_impactId = -1;
    m_impactStrength = 0.0f;
    // Once an impact is set the rest of the step is not replayed.
    for (int i = 0; i < n && m_impactId == -1; ++i)
        tProjectile::Step(world, m_ballWind, 1.0f / float(n));
    CollideObstacles(start);
}

void tBall::RecordSample()
{
    if (!m_history)
        return;
    tBallHistory& h = *m_history;
    // The first sample logs a plain surface even if an impact is set. After that, ids 100 to 103
    // are logged as contacts and other impacts as bounces. AddSample comes last, once the data
    // belonging to the sample has been handed over.
    if (!h.HasSamples() || m_impactId == -1)
        h.SetSampleSurface(m_contactSurface);
    else if (m_impactId >= 100 && m_impactId <= 103)
        h.AddContact(m_impactId, m_impactStrength);
    else
        h.AddBounce(m_impactId, m_impactStrength);
    h.SetSampleOrientation(m_orientation);
    h.SetSampleVelocity(m_velocity);
    h.AddSample(m_position);
}

void tBall::CollideObstacles(const pvector& start)
{
    m_pendingTreeImpactStrength = 1.0f;
    m_pendingTreeImpactId = 0;
    m_treeContactThisStep = 0;
    if (m_world && m_obstacleCollisions)
        (void)(CollideFlagstick(start, m_holePosition, m_flagstickPresent != 0) || CollideObjects(start) ||
               CollideTrees(start));
    if (m_treeContactThisStep) {
        m_impactId = m_pendingTreeImpactId;
        m_impactStrength = m_pendingTreeImpactStrength;
        m_treeContactSeen = 1;
    }
    // A bush, flagstick or object contact never leaves the ball below ground.
    if (m_world && m_impactId > 100 && m_impactId < 107)
        m_position.z = PXMath_Max(m_position.z, m_world->TraceHeight(m_position) + 2.055f);
}

bool tBall::CollideTrees(const pvector& start)
{
    tTreeCollision::tContact& c = m_treeContact;
    if (!TreeCollision_Get().SweepBall(c, start, m_position))
        return false;
    const float speed = m_velocity.Length();
    // Without motion there is nothing to turn back or slow down.
    if (!(speed > 0.0f))
        return false;
    const pvector& n = c.normal;
    if (c.kind == tTreeCollision::kContactCapsule) {
        // Relies on the m_world check in CollideObstacles. The contact point is raised so that the
        // ball's centre stays at least one radius above the ground.
        const float ground = m_world->GetGroundHeight(c.point) + m_radius;
        pvector p = c.point;
        if (p.z < ground)
            p.z = ground;
        m_pendingTreeImpactStrength = 1.0f;
        m_pendingTreeImpactId = kSurfaceIdTree;
        m_position = p;
        // Mirrors the velocity about the surface normal. The next line then takes speed by angle:
        // a head-on hit at 400 cm/s keeps a quarter, 100, while a grazing one keeps nearly all of
        // it.
        m_velocity -= n * (2.0f * n.Dot(m_velocity));
        m_velocity *= 1.0f - 0.75f * n.Dot(m_velocity) / m_velocity.Length();
        m_spin = pvector();
    } else if (c.kind == tTreeCollision::kContactSphere) {
        m_pendingTreeImpactStrength = 1.0f;
        m_pendingTreeImpactId = kSurfaceIdBush2;
        const float cosine = n.Dot(m_velocity) / speed;
        // The ball carries on in its direction, only slower: a hit through the centre keeps 0.3 to
        // 0.4 of the speed, a grazing one 0.9 to 1.0. Spin loses a further fifth.
        const float f = (1.0f - PXMath_Abs(cosine)) * 0.6f + 0.3f + FlightRandom(0.1f);
        m_velocity *= f;
        m_spin *= f * 0.8f;
    } else {
        return false;
    }
    m_treeContactThisStep = 1;
    return true;
}

bool tBall::CollideFlagstick(const pvector& start, const pvector& base, bool present)
{
    constexpr float kFlagstickRadius = 1.5f;
    constexpr float kFlagstickHeight = 198.0f;
    // The speed at which a flagstick hit sounds at full strength.
    constexpr float kFullStrengthSpeed = 121.92f;
    if (!present)
        return false;
    pvector f = m_position - start;
    if (f.LengthXY() > 250000.0f)
        return false;
    // Seen from above, the stick is a circle and the path a line, so height is left out until the
    // contact point is known. Normalize returns the path length, and t is how far along it the
    // ball comes closest to the stick.
    f.z = 0.0f;
    const float length = f.Normalize();
    pvector e = base - start;
    e.z = 0.0f;
    const float t = f.Dot(e);
    if (!(t >= 0.0f && t <= length))
        return false;
    const float r = m_radius + kFlagstickRadius;
    pvector p = start + f * t;
    const float dist = (p - base).LengthXY();
    const float inside = r * r - dist * dist;
    if (!(r > dist && inside > 0.0f))
        return false;
    // Steps back from the closest point to the first touch. With r = 3.555 and a miss distance of
    // 2.133, the way back is sqrt(12.638 - 4.550), about 2.844 cm.
    p = p - f * std::sqrt(inside);
    const float frac = (p - start).LengthXY() / (length == 0.0f ? 0.0001f : length);
    p.z = start.z + (m_position.z - start.z) * frac;
    if (!(p.z >= base.z && p.z <= base.z + kFlagstickHeight))
        return false;
    pvector s = p - base;
    s.z = 0.0f;
    s.Normalize();
    const float j = m_velocity.Dot(s);
    // Just a ball moving towards the stick bounces; one already leaving it would otherwise be
    // turned back into it.
    if (!(j < 0.0f))
        return false;
    m_position = p;
    m_impactId = kSurfaceIdFlagstick;
    m_impactStrength = PXMath_Min(m_velocity.Length() / kFullStrengthSpeed, 1.0f);
    m_velocity -= s * (2.0f * s.Dot(m_velocity));
    const float speed = m_velocity.Length();
    // The share is the cosine of the impact angle, and its fourth root makes even slanting hits
    // costly. Head-on, 5 percent of the speed remains; at a cosine of 0.0625 the root is 0.5 and
    // 0.525 remains.
    float share = -j / (speed == 0.0f ? 0.0001f : speed);
    if (share > 0.0f)
        share = PXMath_Pow(share, 0.25f);
    const float keep = 1.0f - 0.95f * share;
    m_velocity *= keep;
    m_spin *= keep;
    return true;
}

bool tBall::CollideObjects(const pvector& start, int depth)
{
    // Normal speed (cm/s) below which an object hit is a gentle one: it
    // counts as an impact and the rest of the step is tested again.
    constexpr float kGentleSpeed = 100.0f;
    constexpr int kDeepestCall = 9;
    tPXModel::tCollisionHit hit;
    if (!ObjectCollision_Get().SweepBall(start, m_position, m_radius, &hit))
        return false;
    const pvector v = m_velocity;
    const pvector& n = hit.normal;
    const float vn = PXMath_Abs(v.Dot(n));
    float k;
    if (vn < kGentleSpeed) {
        // The push exceeds the approach speed, so the ball leaves the surface: at 50 cm/s it is
        // 55, which leaves 5 outwards. The harder branch uses 1.4, so 200 cm/s leaves 80 outwards.
        k = 1.1f * vn;
        m_position = hit.point + (v + n * k) * CoreStep_GetDuration();
        m_impactId = kSurfaceIdObject;
        // A ball wedged between surfaces could bounce back and forth without end, so the tenth
        // nested call stops it dead at the contact point.
        if (depth >= kDeepestCall) {
            m_position = hit.point;
            m_velocity = pvector();
            m_spin = pvector();
            return true;
        }
        // m_velocity still holds the incoming velocity here, so the nested test works from that.
        // If it hits, its result stands and the assignments below are skipped.
        if (CollideObjects(hit.point, depth + 1))
            return true;
    } else {
        k = 1.4f * vn;
        m_position = hit.point;
    }
    m_velocity = v + n * k;
    m_spin *= 0.1f;
    return true;
}

bool tBall::IsInHoleAt(const pvector& p, int32_t surface, float speed) const
{
    const pvector d = m_holePosition - p;
    // This is a square and not a circle: offsets of 5 and 5 pass although the distance is 7.07.
    // Speed does not matter on a cup surface, whereas the edge and flagstick cases need a nearly
    // still ball.
    if (PXMath_Abs(d.x) <= 5.715f && PXMath_Abs(d.y) <= 5.715f && Surface_HasFlags(surface, kSurfaceCup))
        return true;
    if (Surface_HasFlags(surface, kSurfaceCupEdge) && speed < 0.5f)
        return true;
    if (Surface_HasFlags(surface, kSurfaceFlagstick) && speed < 0.5f && PXMath_Abs(d.z) < 15.24f)
        return true;
    return false;
}

bool tBall::IsInHole() const { return IsInHoleAt(m_position, m_contactSurface, m_velocity.Length()); }

int32_t tBall::GetLie()
{
    const bool moved = m_position.x != m_liePosition.x || m_position.y != m_liePosition.y ||
                       m_position.z != m_liePosition.z;
    // The ground query is repeated when no lie is known or a coordinate differs at all. A lie
    // given through SetLie therefore holds until the ball moves, unless it is -1.
    if ((m_lie == -1 || moved) && m_world) {
        m_liePosition = m_position;
        tCollisionResult r;
        m_lie = m_world->FindGround(m_position, &r) ? r.surface : 0;
    }
    return m_lie;
}

void tBall::SetLie(int32_t surface)
{
    m_lie = surface;
    m_liePosition = m_position;
}

float tBall::GetLieFactor() { return GetLieFactorAt(m_position); }

float tBall::GetLieFactorAt(const pvector& p)
{
    int32_t s = 0;
    if (m_world) {
        tCollisionResult r;
        if (m_world->FindGround(p, &r))
            s = r.surface;
    }
    // The query also overwrites the ball's contact surface and impact id, even when p is not the
    // ball's own position.
    m_contactSurface = s;
    m_impactId = s;
    float a = Surface_IsValid(s) ? Surface_Get(s)->properties.average_lie : 0.5f;
    // The median must lie in (0, 1] for the exponent to mean anything.
    if (!(a > 0.0f))
        a = 0.0001f;
    if (a > 1.0f)
        a = 1.0f;
    const float r = PXRandom_Float(1.0f);
    // Chooses the exponent that makes a the median of the result. For a = 0.25, c is 2, and the
    // middle draw of 0.5 becomes 0.5 * 0.5 = 0.25. A draw of exactly zero is answered separately,
    // with 1 when c is zero.
    const float c = std::log10(a) / std::log10(0.5f);
    if (r == 0.0f)
        return c > 0.0f ? 0.0f : 1.0f;
    return PXMath_Pow(r, c);
}

void tBall::GetLieTiltMatrix(msmatrix* out, float scale) const
{
    tCollisionResult r;
    if (!m_world || !m_world->FindGround(m_position, &r)) {
        PXMatrix_Copy(out, PXMatrix_GetIdentity());
        return;
    }
    const pvector up(0, 0, 1);
    const pvector n(r.normal.x, r.normal.y, r.normal.z);
    float angle = pvector::AngleBetween(up, n);
    pvector axis = up.Cross(n);
    // Tees count as level, greens tilt by their full slope whatever the scale, and other ground,
    // sand included, by half the slope times the scale. A 10 degree slope at scale 1 thus tilts by
    // 5 degrees off the green.
    if (Surface_HasFlags(r.surface, kSurfaceTee))
        angle = 0.0f;
    else if (Surface_HasFlags(r.surface, kSurfaceSand) || !Surface_HasFlags(r.surface, kSurfaceGreen))
        angle = scale * 0.5f * angle;
    pquat q;
    PXQuat_FromAxisAngle(&q, &axis, angle);
    PXQuat_ToMatrix(&q, out);
}
