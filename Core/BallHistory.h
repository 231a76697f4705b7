/*
 * Keeps a shot in fixed arrays inside the object, so recording allocates nothing. The sample
 * arrays run in parallel: index i in each describes the same step. Contacts refer to samples and
 * bounces refer to contacts, so a bounce finds its time and place through two lookups. Replay has
 * its own cursor and copies, which ResetReplay clears without touching the recorded samples; the
 * GetStart queries answer from those copies once a replay has started.
 */
#pragma once
// The record of one shot: the ball's state at every 1/60-second step from the
// launch, its contacts and bounces, and whether it came to rest or was holed.
// Filled by the ball ahead of time, replayed by the ball entity.

#include "pvector.h"

#include <cstdint>

class tBallHistory {
public:
    // 4800 samples at 60 per second make 80 seconds of shot, and the count still fits the int16_t
    // that holds it.
    static constexpr int kMaxSamples = 4800;
    static constexpr int kMaxContacts = 100;
    static constexpr int kMaxBounces = 100;
    static constexpr float kSampleMs = 1000.0f / 60.0f;

    tBallHistory() { Reset(); }

    // Recording; the coming sample is the one at index GetSampleCount().
    void SetSampleSurface(int32_t surface);
    void AddContact(int32_t surface, float strength);
    void AddBounce(int32_t surface, float strength);
    void SetSampleOrientation(const pquat& q);
    void SetSampleVelocity(const pvector& v);
    int AddSample(const pvector& position);

    void Reset();
    bool IsAtRest() const { return m_atRest != 0; }
    void SetAtRest() { m_atRest = 1; }
    // Keeps the first `count` samples (never more than are recorded).
    void KeepSamples(int count)
    {
        // Shortening only lowers the count; the dropped slots keep their data until later samples
        // overwrite them. A negative count is ignored.
        if (count >= 0 && count < m_sampleCount)
            m_sampleCount = int16_t(count);
    }
    bool IsHoled() const { return m_holed != 0; }
    void SetHoled(bool holed) { m_holed = holed ? 1 : 0; }
    bool IsFlagstickTouched() const { return m_flagstickTouched != 0; }

    // Replay.
    void ResetReplay();
    void StartReplay(float ms);
    void AdvanceReplay(float ms);
    void SeekReplayEnd();
    bool IsReplayFinished() const;
    pvector GetStartPosition() const;
    pvector GetStartVelocity() const;
    pquat GetStartOrientation() const;
    int32_t GetStartSurface() const;
    float GetReplayClock() const { return m_replayClock; }
    float GetReplayTime() const { return m_replayTime; }
    int GetReplaySample() const { return m_replaySample; }
    int GetReplayCounter() const { return m_replayCounter; }
    const pvector& GetReplayPosition() const { return m_replayPosition; }
    const pvector& GetPreviousReplayPosition() const { return m_previousReplayPosition; }
    // Set by the latest AdvanceReplay; -1 when that call passed no contact.
    int GetPassedContact() const { return m_passedContact; }
    bool HasPassedContact() const { return m_passedContact >= 0; }
    // Answers 0 when no contact was passed, so HasPassedContact is needed to tell that from a
    // surface numbered 0.
    float GetPassedContactSurface() const;
    float GetPassedContactStrength() const;

    // Queries. Sample indices outside the recorded range answer sample 0's
    // values (or zero with no samples).
    int GetSampleCount() const { return m_sampleCount; }
    bool HasSamples() const { return m_sampleCount > 0; }
    // Counts whole steps: 10 samples last 166.7 ms, though the last of them lies at 150 ms.
    float GetDuration() const { return float(m_sampleCount) * kSampleMs; }
    // Stays 0 until the ball first loses height; HasApex tells that from a recorded time.
    float GetApexTime() const { return m_apexTime; }
    bool HasApex() const { return m_apexRecorded != 0; }
    pvector GetSamplePosition(int i) const;
    pvector GetSampleVelocity(int i) const;
    pquat GetSampleOrientation(int i) const;
    int32_t GetSampleSurface(int i) const;
    pvector GetLastSamplePosition() const { return GetSamplePosition(LastIndex()); }
    pvector GetLastSampleVelocity() const { return GetSampleVelocity(LastIndex()); }
    int32_t GetLastSampleSurface() const { return GetSampleSurface(LastIndex()); }
    pvector GetPositionAtTime(float ms) const;

    int GetContactCount() const { return m_contactCount; }
    int GetContactSample(int i) const;
    pvector GetContactPosition(int i) const;
    int32_t GetContactSurface(int i) const;
    float GetContactStrength(int i) const;
    int GetBounceCount() const { return m_bounceCount; }
    int GetBounceSample(int i) const;
    float GetBounceTime(int i) const;
    pvector GetBouncePosition(int i) const;
    int32_t GetBounceSurface(int i) const;
    float GetBounceStrength(int i) const;
    bool IsRolling() const;

private:
    // Gives 0 with no samples, which keeps the Last queries on sample 0 instead of index -1.
    int LastIndex() const { return m_sampleCount > 0 ? m_sampleCount - 1 : 0; }
    bool Recorded(int i) const { return i >= 0 && i < m_sampleCount; }
    void NoteFlagstick(int32_t surface);

    struct tContact {
        float strength;
        // The sample still being built when the contact was added, so several contacts can share
        // one.
        int32_t sample;
    };

    uint8_t m_atRest;
    uint8_t m_holed;
    uint8_t m_flagstickTouched;
    int16_t m_sampleCount;
    float m_replayClock;
    float m_replayTime;
    int32_t m_replaySample;
    float m_apexTime;
    uint8_t m_apexRecorded;
    pvector m_positions[kMaxSamples];
    pvector m_velocities[kMaxSamples];
    pquat m_orientations[kMaxSamples];
    // -1 marks a sample in the air.
    int16_t m_surfaces[kMaxSamples];
    pvector m_previousReplayPosition;
    pvector m_replayPosition;
    pvector m_replayVelocity;
    pquat m_replayOrientation;
    int16_t m_replaySurface;
    uint8_t m_replayStarted;
    tContact m_contacts[kMaxContacts];
    int16_t m_bounceCount;
    int16_t m_contactCount;
    int16_t m_passedContact;
    int16_t m_replayCounter;
    // The first contact that the replay has not reached yet.
    int16_t m_contactCursor;
    // Indices into m_contacts, not into the samples.
    int16_t m_bounces[kMaxBounces];
};
