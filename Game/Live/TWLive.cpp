#include "Game/Live/TWLive.h"

namespace {
tTWGamer g_gamers[4];
}

tTWGamer* TWLive_GetGamer(int32_t index)
{
    return index >= 0 && index < 4 ? &g_gamers[index] : nullptr;
}

void TWSession_Reset() {}
