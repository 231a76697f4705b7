/*
 * Fills the record of one shot and plays it back. The surface, contact, orientation and velocity
 * calls write into the slot at m_sampleCount; AddSample then stores the position and raises the
 * count, so it has to come last in each step. During replay AdvanceReplay turns a millisecond
 * clock into a sample index, copies that sample into the m_replay fields and notes the last
 * contact it passed. The queries read the same arrays, and a sample index outside the record falls
 * back to sample 0.
 */
#include "Core/BallHistory.h"

#include "Core/Surface.h"

void tBallHistory::Reset()
{
    m_atRest = m_holed = m_flagstickTouched = 0;
    m_sampleCount = 0;
    m_bounceCount = m_contactCount = 0;
    m_passedContact = -1;
    m_apexTime = 0.0f;
    m_apexRecorded = 0;
    // A sample's surface is written before its position; start from "airborne"
    // so nothing of an earlier shot can be read back.
    m_surfaces[0] = -1;
    // Sample 0 is cleared because it answers out-of-range queries even when the record is empty;
    // later slots may keep old data, since Recorded hides them until they are refilled.
    m_positions[0] = pvector();
    m_velocities[0] = pvector();
    m_orientations[0] = pquat(0, 0, 0, -1);
    ResetReplay();
}

void tBallHistory::ResetReplay()
{
    m_replayStarted = 0;
    m_contactCursor = 0;
    m_replayCounter = 0;
    m_replayClock = 0.0f;
    m_replayTime = 0.0f;
    m_replaySample = 0;
    m_previousReplayPosition = pvector();
    m_replayPosition = pvector();
    m_replayVelocity = pvector();
    m_replayOrientation = pquat(0, 0, 0, -1);
    m_replaySurface = -1;
}

void tBallHistory::NoteFlagstick(int32_t surface)
{
    if (Surface_HasFlags(surface, kSurfaceFlagstick))
        m_flagstickTouched = 1;
}

void tBallHistory::SetSampleSurface(int32_t surface)
{
    // Noted before the capacity check, so a flagstick touch still counts once the samples are
    // full.
    NoteFlagstick(surface);
    if (m_sampleCount < kMaxSamples)
        m_surfaces[m_sampleCount] = int16_t(surface);
}

void tBallHistory::AddContact(int32_t surface, float strength)
{
    NoteFlagstick(surface);
    if (m_contactCount < kMaxContacts) {
        m_contacts[m_contactCount].strength = strength;
        m_contacts[m_contactCount].sample = m_sampleCount;
        ++m_contactCount;
    }
    // The sample's surface is written even when the contact list is full, so
    // no stale surface of an earlier shot is left in it.
    if (m_sampleCount < kMaxSamples)
        m_surfaces[m_sampleCount] = int16_t(surface);
}

void tBallHistory::AddBounce(int32_t surface, float strength)
{
    // The bounce keeps the index that AddContact is about to fill: with 3 contacts stored it
    // records 3, and the new contact lands in slot 3. With the contact list full there would be no
    // such entry, so no bounce is recorded.
    if (m_bounceCount < kMaxBounces && m_contactCount < kMaxContacts)
        m_bounces[m_bounceCount++] = m_contactCount;
    AddContact(surface, strength);
}

void tBallHistory::SetSampleOrientation(const pquat& q)
{
    if (m_sampleCount < kMaxSamples)
        m_orientations[m_sampleCount] = q;
}

void tBallHistory::SetSampleVelocity(const pvector& v)
{
    if (m_sampleCount < kMaxSamples)
        m_velocities[m_sampleCount] = v;
}

int tBallHistory::AddSample(const pvector& position)
{
    // A full record drops the position and returns kMaxSamples, which is not a valid index.
    if (m_sampleCount >= kMaxSamples)
        return kMaxSamples;
    const int i = m_sampleCount;
    m_positions[i] = position;
    // The first drop in height fixes the apex time and later drops are ignored. Heights 0, 5, 8, 7
    // set it at i = 3, which gives 50 ms.
    if (!m_apexRecorded && i > 0 && m_positions[i - 1].z > position.z) {
        m_apexTime = float(i) * kSampleMs;
        m_apexRecorded = 1;
    }
    ++m_sampleCount;
    return i;
}

void tBallHistory::StartReplay(float ms)
{
    m_replayClock = ms < 0.0f ? 0.0f : ms;
    AdvanceReplay(0.0f);
}

void tBallHistory::AdvanceReplay(float ms)
{
    // This call shows the clock as it stands; ms is added at the end and takes effect on the next
    // call. A clock of 50 ms gives 50 * 60 / 1000, sample 3.
    m_replayTime = m_replayClock;
    m_replaySample = int(m_replayTime * 60.0f / 1000.0f);
    // The clock may run up to the duration, one step past the last sample, so index and time are
    // both pulled back.
    if (m_replaySample > LastIndex()) {
        m_replaySample = LastIndex();
        m_replayTime = float(LastIndex()) * kSampleMs;
    }
    m_passedContact = -1;
    // The cursor only moves forward within a replay, so a contact is reported once. When one
    // advance passes several, the last one is kept.
    while (m_contactCursor < m_contactCount && m_replaySample >= m_contacts[m_contactCursor].sample) {
        m_passedContact = m_contactCursor;
        ++m_contactCursor;
    }
    m_previousReplayPosition = m_replayPosition;
    m_replayPosition = GetPositionAtTime(m_replayTime);
    m_replayVelocity = GetSampleVelocity(m_replaySample);
    m_replaySurface = int16_t(GetSampleSurface(m_replaySample));
    m_replayOrientation = GetSampleOrientation(m_replaySample);
    m_replayStarted = 1;
    m_replayClock = PXMath_Min(m_replayClock + ms, GetDuration());
}

void tBallHistory::SeekReplayEnd()
{
    // The replayed position, velocity, orientation and surface stay as they were until the next
    // AdvanceReplay.
    m_replaySample = LastIndex();
    m_replayTime = m_replayClock = float(LastIndex()) * kSampleMs;
}

bool tBallHistory::IsReplayFinished() const { return m_sampleCount == 0 || m_replaySample >= m_sampleCount - 1; }

pvector tBallHistory::GetStartPosition() const { return m_replayStarted ? m_replayPosition : GetSamplePosition(0); }
pvector tBallHistory::GetStartVelocity() const { return m_replayStarted ? m_replayVelocity : GetSampleVelocity(0); }
pquat tBallHistory::GetStartOrientation() const
{
    return m_replayStarted ? m_replayOrientation : GetSampleOrientation(0);
}
int32_t tBallHistory::GetStartSurface() const { return m_replayStarted ? m_replaySurface : GetSampleSurface(0); }

float tBallHistory::GetPassedContactSurface() const
{
    return m_passedContact >= 0 ? float(GetSampleSurface(m_contacts[m_passedContact].sample)) : 0.0f;
}

float tBallHistory::GetPassedContactStrength() const
{
    return m_passedContact >= 0 ? m_contacts[m_passedContact].strength : 0.0f;
}

pvector tBallHistory::GetSamplePosition(int i) const { return Recorded(i) ? m_positions[i] : m_positions[0]; }
pvector tBallHistory::GetSampleVelocity(int i) const { return Recorded(i) ? m_velocities[i] : m_velocities[0]; }
pquat tBallHistory::GetSampleOrientation(int i) const
{
    return Recorded(i) ? m_orientations[i] : m_orientations[0];
}
int32_t tBallHistory::GetSampleSurface(int i) const { return Recorded(i) ? m_surfaces[i] : m_surfaces[0]; }

pvector tBallHistory::GetPositionAtTime(float ms) const
{
    if (m_sampleCount == 0)
        return m_positions[0];
    if (GetDuration() <= ms)
        ms = GetDuration();
    // 25 ms gives s = 1.5, halfway between samples 1 and 2. The clamps hold times beyond the last
    // sample on that sample and negative times on the first.
    float s = ms * 60.0f / 1000.0f;
    if (s > float(m_sampleCount - 1))
        s = float(m_sampleCount - 1);
    if (s < 0.0f)
        s = 0.0f;
    const int i = int(s);
    const float f = s - float(i);
    pvector p = m_positions[i];
    if (f != 0.0f && i + 1 < m_sampleCount)
        p = p + (m_positions[i + 1] - m_positions[i]) * f;
    return p;
}

int tBallHistory::GetContactSample(int i) const
{
    return (i >= 0 && i < m_contactCount) ? m_contacts[i].sample : -1;
}
// A bad contact index becomes sample -1 and so yields sample 0's position, whereas the surface
// query answers -1.
pvector tBallHistory::GetContactPosition(int i) const { return GetSamplePosition(GetContactSample(i)); }
int32_t tBallHistory::GetContactSurface(int i) const
{
    const int s = GetContactSample(i);
    return s >= 0 ? GetSampleSurface(s) : -1;
}
float tBallHistory::GetContactStrength(int i) const
{
    return (i >= 0 && i < m_contactCount) ? m_contacts[i].strength : 0.0f;
}

int tBallHistory::GetBounceSample(int i) const
{
    return (i >= 0 && i < m_bounceCount) ? GetContactSample(m_bounces[i]) : -1;
}
float tBallHistory::GetBounceTime(int i) const
{
    const int s = GetBounceSample(i);
    return s >= 0 ? float(s) * kSampleMs : 0.0f;
}
pvector tBallHistory::GetBouncePosition(int i) const { return GetSamplePosition(GetBounceSample(i)); }
int32_t tBallHistory::GetBounceSurface(int i) const
{
    const int s = GetBounceSample(i);
    return s >= 0 ? GetSampleSurface(s) : -1;
}
float tBallHistory::GetBounceStrength(int i) const
{
    return (i >= 0 && i < m_bounceCount) ? GetContactStrength(m_bounces[i]) : 0.0f;
}

bool tBallHistory::IsRolling() const
{
    if (m_sampleCount == 0 || GetLastSampleSurface() == -1)
        return false;
    // A contact noted for the newest sample means the ball has just struck something there, so it
    // does not count as rolling at that step.
    return m_contactCount == 0 || m_contacts[m_contactCount - 1].sample != m_sampleCount - 1;
}
