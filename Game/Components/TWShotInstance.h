#pragma once
// tTWShotInstance: the 224-byte record of one shot. Filled at the strike,
// completed when the ball rests, rated by Evaluate, listed, sent to the other
// machines of a session and replayed from its vectors, wind and seed.

#include "pvector.h"

#include <cstddef>
#include <cstdint>

struct alignas(16) tTWShotInstance {
    static constexpr size_t kSize = 224;

    enum : uint16_t {
        kFlagPenalty = 0x0001,
        kFlagLocalCopy = 0x0004,
        kFlagListed = 0x0008,
        kFlagReplaying = 0x0010,
        kFlagMoved = 0x0020,
        kFlagDropped = 0x0040,
        kFlagWater = 0x0080,
        kFlagEvaluated = 0x0100,
        kFlagFlagstick = 0x0200,
        kFlagHoled = 0x0400,
        kFlagTeed = 0x0800,
        kFlagSent = 0x1000,
        kFlagReceived = 0x2000,
    };
    static constexpr int16_t kUnrated = 100;
    // A ball this close to the pin on a cup surface is in this hole's cup.
    static constexpr float kCupReach = 5.715f;

    pvector m_start;
    int32_t m_startLie = -1;
    uint8_t m_teed = 0;
    uint8_t m_pad21[11] = {};
    pvector m_rest;
    int32_t m_restLie = -1;
    uint8_t m_pad52[12] = {};
    pvector m_playOn;
    int16_t m_golfer = -1;
    int16_t m_stroke = 0;
    int16_t m_hole = 0;
    int16_t m_clubItemId = 0;
    uint16_t m_flags = 0;
    int16_t m_ratingBand = kUnrated;
    int16_t m_rating = 0;
    uint8_t m_pad94[2] = {};
    float m_aimAngle = 0;
    float m_wantedDistance = 0;
    float m_effectivePower = 0;
    float m_swingPower = 0;
    float m_shotTypeScale = 0;
    int32_t m_shotType = 0;
    uint8_t m_pad120[8] = {};
    pvector m_launchVelocity{1.0f, 0.0f, 0.0f};
    pvector m_spin{0.0f, -1.0f, 0.0f};
    int32_t m_shapeClass = 0;
    uint8_t m_pad164[12] = {};
    pvector m_target;
    pvector m_wind;
    int32_t m_seed = 0;
    uint8_t m_pad212[12] = {};

    tTWShotInstance() = default;
    // Copies take x, y and z of every vector (w 0) and every other field,
    // the flags included.
    tTWShotInstance(const tTWShotInstance& other) { CopyFrom(other); }
    tTWShotInstance& operator=(const tTWShotInstance& other)
    {
        CopyFrom(other);
        return *this;
    }
    void CopyFrom(const tTWShotInstance& other);

    void SetFlag(uint16_t mask) { m_flags = uint16_t(m_flags | mask); }
    void ClearFlag(uint16_t mask) { m_flags = uint16_t(m_flags & ~mask); }
    bool HasFlag(uint16_t mask) const { return (m_flags & mask) != 0; }
    void ClearFlags() { m_flags = 0; }
    void SetPenalty(bool on) { Flag(kFlagPenalty, on); }
    void SetMoved(bool on) { Flag(kFlagMoved, on); }
    void SetDropped(bool on) { Flag(kFlagDropped, on); }
    void SetWater(bool on) { Flag(kFlagWater, on); }
    void SetEvaluated(bool on) { Flag(kFlagEvaluated, on); }
    bool HasPenalty() const { return HasFlag(kFlagPenalty); }
    bool IsMoved() const { return HasFlag(kFlagMoved); }

    // Horizontal distance from the start to the rest position.
    float GetShotDistance() const { return m_start.DistanceXY(m_rest); }

    // Decides the play-on position, the penalty, moved, dropped, holed and
    // teed flags, and rates the shot. Without "COURSE_ENTITY" or the club the
    // ball plays on from where it rests and the shot stays unrated.
    void Evaluate();
    // True when the ball cannot be played from the position; sets the water
    // flag when water is why.
    bool IsUnplayable(const pvector& position);

    // Little-endian image of exactly kSize bytes; padding and every w are 0.
    void Write(uint8_t out[kSize]) const;
    // False (record unchanged) when fewer than kSize bytes are given.
    bool Read(const uint8_t* in, size_t size);
    // A received record is listed only when its numbers are finite, its hole
    // is 1-18, its golfer 0-3 and its club is in the club database.
    bool IsValidReceived() const;

    // The rating of Evaluate, given its inputs (see the .cpp); exposed so the
    // rules can be pinned without a flight.
    struct tRatingInput {
        float L;         // start to play-on, horizontal
        float D;         // club distance
        float Ds;        // start to pin
        float De;        // play-on to pin
        int32_t par;
        int32_t stroke;
        int32_t clubType;
        uint32_t startLieFlags;
        uint32_t restLieFlags;
    };
    static int16_t Rate(const tRatingInput& in);
    static int16_t BandOf(int16_t rating);

private:
    void Flag(uint16_t mask, bool on) { on ? SetFlag(mask) : ClearFlag(mask); }
};

static_assert(sizeof(tTWShotInstance) == tTWShotInstance::kSize);
static_assert(alignof(tTWShotInstance) == 16);
static_assert(offsetof(tTWShotInstance, m_startLie) == 16);
static_assert(offsetof(tTWShotInstance, m_teed) == 20);
static_assert(offsetof(tTWShotInstance, m_rest) == 32);
static_assert(offsetof(tTWShotInstance, m_restLie) == 48);
static_assert(offsetof(tTWShotInstance, m_playOn) == 64);
static_assert(offsetof(tTWShotInstance, m_golfer) == 80);
static_assert(offsetof(tTWShotInstance, m_flags) == 88);
static_assert(offsetof(tTWShotInstance, m_ratingBand) == 90);
static_assert(offsetof(tTWShotInstance, m_rating) == 92);
static_assert(offsetof(tTWShotInstance, m_aimAngle) == 96);
static_assert(offsetof(tTWShotInstance, m_shotType) == 116);
static_assert(offsetof(tTWShotInstance, m_launchVelocity) == 128);
static_assert(offsetof(tTWShotInstance, m_spin) == 144);
static_assert(offsetof(tTWShotInstance, m_shapeClass) == 160);
static_assert(offsetof(tTWShotInstance, m_target) == 176);
static_assert(offsetof(tTWShotInstance, m_wind) == 192);
static_assert(offsetof(tTWShotInstance, m_seed) == 208);
