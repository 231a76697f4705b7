#pragma once
// The whoosh of the club through the air, on each golfer: the swing states
// switch it on for the animated part of the swing, and the golfer's update
// polls it; it plays once the animation passes the middle of its key times 2
// and 3, never for a putt or a swing of power 50 or less.

#include "CoreGame/Code/CGEntity.h"

#include <cstdint>

class tTWGolferEntity;

class tTWAudioAnimTriggerComponent : public tCGComponentFamily<tTWAudioAnimTriggerComponent> {
public:
    explicit tTWAudioAnimTriggerComponent(tCGEntity* owner);
    static tCGHash GetTypeName()
    {
        static const tCGHash id("tTWAudioAnimTriggerComponent");
        return id;
    }

    void SetEnabled(bool enable, bool useShotRecord);
    void Poll();
    // The golfer's control function (the frame time is not needed).
    void PollFrame(float) { Poll(); }
    void PlaySwingSound();
    bool IsEnabled() const { return m_enabled != 0; }
    bool HasFired() const { return m_fired != 0; }

    // Switches the golfer's component (nothing without one).
    static void SetEnabledFor(tCGEntity* golfer, bool enable, bool useShotRecord);

private:
    tTWGolferEntity* m_golfer;
    uint8_t m_fired = 0;
    uint8_t m_enabled = 0;
    uint8_t m_useShotRecord = 0;
};
