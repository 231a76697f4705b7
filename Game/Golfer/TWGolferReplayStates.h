#pragma once
// The golfer's states for a shot it does not swing here: a computer
// golfer's planned shot, a shot received from another machine, and the
// replay of a shot just played. They put the ball where the record started,
// repeat the swing animation, launch the ball with the record's vectors and
// seed, and watch it fly; WaitForShotInstance holds the golfer at address
// until the record arrives. The sequence ends in Waiting after
// "MSG_SHOT_FINISHED" has gone to the game entity.

#include "Game/Golfer/TWGolferStates.h"

TW_GOLFER_STATE(ShowReplay)
TW_GOLFER_STATE(InitialiseInstance)
TW_GOLFER_STATE(PreInstanceAnim)
TW_GOLFER_STATE(PlayInstanceAnim)
TW_GOLFER_STATE(WatchInstance)
TW_GOLFER_STATE(InstanceFinished)
TW_GOLFER_STATE(WaitForShotInstance)

// The golfer holds the address this long before a played-back swing, ms.
constexpr float kTWGolferReplayWaitMs = 1000.0f;

// "ShotType" of a played-back shot from its start-to-rest distance.
float TWGolferReplay_ShotTypeFor(float distance);
