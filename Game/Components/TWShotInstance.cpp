/*
 * Copies, serialises, checks and judges a golf shot record. One field list drives both the byte
 * writer and the reader, so the two can't drift apart. Received records can be checked for finite
 * numbers, a possible hole and golfer, and a known club. Evaluate takes the resting point, decides
 * through the course entity where the ball plays on from, sets the flags for that, then hands
 * plain distances and lie flags to Rate and turns the result into a band. Rate and BandOf work
 * only from their arguments, while the unplayable test can also set the water flag on the record.
 */
#include "Game/Components/TWShotInstance.h"

#include "Core/Club.h"
#include "Core/ClubDatabase.h"
#include "Core/Surface.h"
#include "Game/settings/TWRecordBytes.h"
#include "Shared/Components/SHCourseCollisionComponent.h"
#include "Shared/Components/SHCourseInfoComponent.h"
#include "Shared/Entities/SHCourseEntity.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

pvector Xyz(const pvector& v)
{
    return pvector(v.x, v.y, v.z);
}

// A surface number with no entry gives no flags, so Rate makes no lie adjustment for it.
uint32_t FlagsOf(int32_t surface)
{
    const tSurface* s = Surface_Get(surface);
    return s ? s->flags : 0;
}

// Rate treats these three as one grade of lie, both where the shot starts and where it rests.
constexpr uint32_t kRoughLike = kSurfaceRough | kSurfaceBoundary | kSurfaceDirt;
// A putt that stops this close, or a long putt that ends this close, rates
// on its own scale.
constexpr float kTapInCm = 15.24f;
constexpr float kLongPuttCm = 304.8f;
constexpr float kLongPuttLeaveCm = 60.96f;

}  // namespace

void tTWShotInstance::CopyFrom(const tTWShotInstance& o)
{
    if (&o == this) {
        // Copying a record onto itself must skip the memcpy, whose ranges may not overlap;
        // clearing w is all that is left to do.
        for (pvector* v : {&m_start, &m_rest, &m_playOn, &m_launchVelocity, &m_spin, &m_target, &m_wind})
            v->w = 0.0f;
        return;
    }
    std::memcpy(static_cast<void*>(this), &o, sizeof *this);
    // The memcpy brought over the raw w components too, so each vector is rebuilt from x, y and z
    // alone.
    m_start = Xyz(o.m_start);
    m_rest = Xyz(o.m_rest);
    m_playOn = Xyz(o.m_playOn);
    m_launchVelocity = Xyz(o.m_launchVelocity);
    m_spin = Xyz(o.m_spin);
    m_target = Xyz(o.m_target);
    m_wind = Xyz(o.m_wind);
}

namespace {

// The record's layout, for the writer and the reader alike.
template <typename IO, typename R>
auto ShotFields(IO io, R& r)
{
    // The order and the PadTo offsets are the byte format itself: moving, adding or resizing a
    // field changes what gets written and how existing images are read. R is deduced, so the
    // writer can pass a const record and the reader a mutable one.
    return io.Vec(r.m_start)
        .I32(r.m_startLie)
        .U8(r.m_teed)
        .template PadTo<32>()
        .Vec(r.m_rest)
        .I32(r.m_restLie)
        .template PadTo<64>()
        .Vec(r.m_playOn)
        .I16(r.m_golfer)
        .I16(r.m_stroke)
        .I16(r.m_hole)
        .I16(r.m_clubItemId)
        .U16(r.m_flags)
        .I16(r.m_ratingBand)
        .I16(r.m_rating)
        .template PadTo<96>()
        .F32(r.m_aimAngle)
        .F32(r.m_wantedDistance)
        .F32(r.m_effectivePower)
        .F32(r.m_swingPower)
        .F32(r.m_shotTypeScale)
        .I32(r.m_shotType)
        .template PadTo<128>()
        .Vec(r.m_launchVelocity)
        .Vec(r.m_spin)
        .I32(r.m_shapeClass)
        .template PadTo<176>()
        .Vec(r.m_target)
        .Vec(r.m_wind)
        .I32(r.m_seed)
        .template PadTo<tTWShotInstance::kSize>();
}

// The record's fields from an image that does not overlap it.
void ReadFields(const uint8_t* __restrict in, tTWShotInstance& __restrict s)
{
    ShotFields(tTWRecordReader<tTWShotInstance::kSize>(in), s).End();
    // The field list never touches the padding members, so without this a reused record would keep
    // old bytes there.
    std::memset(s.m_pad21, 0, sizeof s.m_pad21);
    std::memset(s.m_pad52, 0, sizeof s.m_pad52);
    std::memset(s.m_pad94, 0, sizeof s.m_pad94);
    std::memset(s.m_pad120, 0, sizeof s.m_pad120);
    std::memset(s.m_pad164, 0, sizeof s.m_pad164);
    std::memset(s.m_pad212, 0, sizeof s.m_pad212);
}

}  // namespace

void tTWShotInstance::Write(uint8_t* __restrict out) const
{
    ShotFields(tTWRecordWriter<kSize>(out), *this).End();
}

// A null or short image returns false and leaves the record untouched; bytes past kSize are
// ignored. Success says nothing about the values, which IsValidReceived tests separately.
bool tTWShotInstance::Read(const uint8_t* in, size_t size)
{
    if (!in || size < kSize)
        return false;
    // Bytes that lie inside this very record are read from a copy.
    const uintptr_t self = reinterpret_cast<uintptr_t>(this), from = reinterpret_cast<uintptr_t>(in);
    uint8_t copy[kSize];
    // Two half-open ranges overlap when each starts before the other ends. ReadFields promises the
    // compiler through __restrict that they don't, so an overlapping image must be copied first.
    if (from < self + kSize && self < from + kSize)
        in = static_cast<const uint8_t*>(std::memcpy(copy, in, kSize));
    ReadFields(in, *this);
    return true;
}

bool tTWShotInstance::IsValidReceived() const
{
    for (const pvector* v : {&m_start, &m_rest, &m_playOn, &m_launchVelocity, &m_spin, &m_target, &m_wind})
        if (!std::isfinite(v->x) || !std::isfinite(v->y) || !std::isfinite(v->z))
            return false;
    for (float f : {m_aimAngle, m_wantedDistance, m_effectivePower, m_swingPower, m_shotTypeScale})
        if (!std::isfinite(f))
            return false;
    // These limits match the round's 18 holes, numbered from 1, and its four golfers, numbered
    // from 0.
    if (m_hole < 1 || m_hole > 18 || m_golfer < 0 || m_golfer > 3)
        return false;
    return ClubDatabase_GetClub(m_clubItemId) != nullptr;
}

// Not a pure query: a position that reaches the surface test and lies in water also sets the water
// flag. The earlier tests return first and leave that flag alone. Without a course nothing counts
// as unplayable.
bool tTWShotInstance::IsUnplayable(const pvector& position)
{
    const tSHCourseEntity* course = tSHCourseEntity::Find();
    if (!course)
        return false;
    if (course->GetPointZone(position, true) != 0)
        return true;
    if (!course->IsSlopePlayable(position))
        return true;
    // Another hole's fairway (and not this hole's) is out of play.
    if (!course->IsOnOwnGreen(position, m_hole, kSurfaceFairway))
        return true;
    const int32_t surface = course->GetCollision()->GetSurfaceAt(position);
    if (Surface_HasFlags(surface, kSurfaceWater)) {
        SetWater(true);
        return true;
    }
    if (Surface_IsCup(surface)) {
        pvector pin;
        // A cup with no pin of this hole to measure from is another hole's.
        if (!course->GetPinPosition(&pin, m_hole) || position.DistanceXY(pin) > kCupReach)
            return true;
    }
    return false;
}

void tTWShotInstance::Evaluate()
{
    if (m_teed)
        SetFlag(kFlagTeed);
    tSHCourseEntity* course = tSHCourseEntity::Find();
    const tClub* club = ClubDatabase_GetClub(m_clubItemId);
    if (!course || !club) {
        // Nothing to judge the rest by: the ball plays on from where it is.
        m_playOn = Xyz(m_rest);
        m_ratingBand = kUnrated;
        m_rating = 0;
        SetEvaluated(true);
        return;
    }
    const pvector start = Xyz(m_start);
    pvector end = Xyz(m_rest);
    // An unplayable rest sends the ball back to the start with a penalty. A playable one outside
    // the boundaries is only moved to the adjusted point, unless that point is unplayable too.
    if (IsUnplayable(end)) {
        SetMoved(true);
        SetPenalty(true);
        end = start;
    } else {
        pvector adjusted;
        if (!course->CheckBoundaries(end, &adjusted)) {
            SetMoved(true);
            end = adjusted;
            if (IsUnplayable(adjusted)) {
                SetPenalty(true);
                end = start;
            }
        }
    }
    if (HasFlag(kFlagPenalty | kFlagMoved))
        SetDropped(true);
    // After a penalty the ball is back at its start, so it can't count as holed wherever it came
    // to rest.
    if (!HasPenalty() && Surface_HasFlags(course->GetCollision()->GetSurfaceAt(end), kSurfaceCup))
        SetFlag(kFlagHoled);
    m_playOn = end;

    pvector pin;
    if (!course->GetPinPosition(&pin, m_hole))
        pin = end;
    const tSHCourseInfoComponent* info = course->GetInfo();
    tRatingInput in;
    // These distances use the point the ball plays on from, not the raw rest. A ball sent back to
    // its start has L = 0 and De equal to Ds.
    in.L = start.DistanceXY(end);
    in.D = club->GetDistanceCm();
    in.Ds = start.DistanceXY(pin);
    in.De = end.DistanceXY(pin);
    in.par = info->HasHole(m_hole) ? info->GetHolePar(m_hole) : 4;
    in.stroke = m_stroke;
    in.clubType = club->GetType();
    in.startLieFlags = FlagsOf(m_startLie);
    in.restLieFlags = FlagsOf(m_restLie);
    m_rating = Rate(in);
    m_ratingBand = BandOf(m_rating);
    SetEvaluated(true);
}

// Scores a shot from 0 to 100: first by the distance left, then by lies and stroke number, with
// putts from the green on a scale of their own. With D = 25000, Ds = 40000 and L = 25000, A is
// 15000 and B is 40000, so leaving 20000 gives a base of 80.
int16_t tTWShotInstance::Rate(const tRatingInput& in)
{
    const bool allFinite = std::isfinite(in.L) && std::isfinite(in.D) && std::isfinite(in.Ds) && std::isfinite(in.De);
    if (!allFinite)
        return 0;
    float A, B;
    if (in.D < in.Ds) {
        A = in.Ds - in.D;
        B = in.Ds;
    } else {
        A = in.Ds * 0.05f;
        B = in.Ds * 0.3f;
    }
    // A club that carries nowhere cannot scale the target.
    const float f = in.D > 0.0f ? std::clamp(0.3f * std::pow(in.L / in.D, 1.5f) + 0.7f, 0.0f, 1.0f) : 1.0f;
    // A shot shorter than the club's distance has to finish nearer the pin for full marks: at half
    // the distance f is about 0.81. Longer shots are held at 1.
    A *= f;
    // With no distance to the pin there is no band to fall in: home or not.
    float r = B - A > 0.0f ? 100.0f - 100.0f * (in.De - A) / (B - A) : (in.De <= A ? 100.0f : 0.0f);
    r = std::clamp(r, 0.0f, 100.0f);

    const int32_t n = in.stroke, par = in.par;
    // The base score is dropped for these putts. On a par 4, holing out with stroke 2, 3 or 4
    // gives 90, 70 or 50, and any later stroke 30.
    if (in.clubType == kClubPutter && (in.startLieFlags & kSurfaceGreen)) {
        if (in.restLieFlags & kSurfaceCup) {
            r = n <= par - 2 ? 90.0f : n <= par - 1 ? 70.0f : n == par ? 50.0f : 30.0f;
        } else {
            // The share of the putt left is only known for a putt with length.
            const bool hasQ = in.Ds > 0.0f;
            const float q = hasQ ? in.De / in.Ds : 0.0f;
            // The order matters, since a long putt can pass both tests: from 600 cm, leaving 10
            // rates 30, leaving 50 rates 70 and leaving 100 rates 50.
            if (hasQ && in.De <= kTapInCm && q <= 0.5f)
                r = 30.0f;
            else if (hasQ && in.Ds >= kLongPuttCm && q <= 0.1f && in.De < kLongPuttLeaveCm)
                r = 70.0f;
            else
                r = 50.0f;
        }
    } else {
        // At most one adjustment applies for each end of the shot, the first that matches. The sum
        // isn't clamped until the end: a base of 80 from sand is 110, and reaching the green with
        // stroke 4 on a par 4 makes it 70.
        const uint32_t s = in.startLieFlags, e = in.restLieFlags;
        if (s & kRoughLike)
            r += 20.0f;
        else if (s & kSurfaceFringe)
            r += 10.0f;
        else if (s & kSurfaceSand)
            r += 30.0f;
        if (e & kSurfaceWater)
            r -= 100.0f;
        else if (e & kRoughLike)
            r -= 40.0f;
        else if (e & kSurfaceFringe)
            r -= 20.0f;
        else if (e & kSurfaceSand)
            r -= 60.0f;
        else if ((e & kSurfaceGreen) && n <= par - 2)
            r += 25.0f;
        else if (!(e & kSurfaceGreen) && in.Ds < in.D)
            r -= 25.0f;
        if (n > par)
            r -= 60.0f;
        else if (n == par)
            r -= 40.0f;
    }
    return int16_t(std::clamp(r, 0.0f, 100.0f));
}

int16_t tTWShotInstance::BandOf(int16_t rating)
{
    // Band 0 is the best: 80 and up give 0, 60 to 79 give 1, and below 20 gives 4. The clamp is
    // needed for 100, which would otherwise come out as -1.
    return int16_t(std::clamp(4 - rating / 20, 0, 4));
}
