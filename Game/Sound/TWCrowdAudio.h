#pragma once
// The gallery's reactions to the shots: light clapping for a shot from off
// the green, applause when the ball lands on the green, a murmur of
// anticipation as a putt runs close, a groan when it misses and cheers scaled
// to the score when the ball drops. Every sound plays at the crowd point
// nearest the listener, so a course without crowd points is silent.

#include "CoreGame/Code/CGEntity.h"

#include <cstdint>

class tTWSoundManagerEntity;

class tTWCrowdAudioComponent : public tCGComponentFamily<tTWCrowdAudioComponent> {
public:
    explicit tTWCrowdAudioComponent(tCGEntity* owner) : tCGComponentFamily(owner) {}
    static tCGHash GetTypeName()
    {
        static const tCGHash id("tTWCrowdAudioComponent");
        return id;
    }

    // The club struck the ball (after the club's sound).
    void OnStrike();
    // The first contact of a shot.
    void OnBallImpact(int32_t surface);
    // Every contact while the ball flies.
    void OnSurfaceImpact(int32_t surface);
    void OnBallAtRest();
    void Update();

    bool IsBallStoppedSeen() const { return m_ballStoppedSeen != 0; }
    bool IsAnticipationPlayed() const { return m_anticipationPlayed != 0; }
    bool IsMissedPlayed() const { return m_missedPlayed != 0; }

private:
    void OnHoled();
    void PlayMissed();
    void PuttWatch();
    void Play(const char* name);

    uint8_t m_ballStoppedSeen = 0;
    uint8_t m_anticipationPlayed = 0;
    uint8_t m_missedPlayed = 0;
};
