#pragma once
// The online-service layer as the game's end uses it, until multiplayer is
// built: the four platform players and the session reset.

#include <cstdint>

struct tTWGamer {
    int32_t state = 0;
};
tTWGamer* TWLive_GetGamer(int32_t index);
void TWSession_Reset();
