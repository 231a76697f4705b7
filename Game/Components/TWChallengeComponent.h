#pragma once
// tTWChallengeComponent and tTWTournamentComponent: challenge and
// tournament progress, kept on the settings entity across games. They hold
// nothing yet.

#include "CoreGame/Code/CGComponent.h"

class tTWChallengeComponent : public tCGComponentFamily<tTWChallengeComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWChallengeComponent"); }
    explicit tTWChallengeComponent(tCGEntity* owner) : tCGComponentFamily<tTWChallengeComponent>(owner) {}
};

class tTWTournamentComponent : public tCGComponentFamily<tTWTournamentComponent> {
public:
    static tCGHash GetTypeName() { return tCGHash("tTWTournamentComponent"); }
    explicit tTWTournamentComponent(tCGEntity* owner) : tCGComponentFamily<tTWTournamentComponent>(owner) {}
};
