/*
 * Owns one gamer per index for the program's life; PCLive_Get builds them on first call.
 */
#include "PCLive.h"

tPCLive::tPCLive()
{
    for (int32_t i = 0; i < kGamerCount; ++i)
        m_gamers[i] = new tPCGamer(i);
}

tPCLive::~tPCLive()
{
    for (tPXGamer*& g : m_gamers) {
        delete g;
        g = nullptr;
    }
}

tPCLive* PCLive_Get()
{
    static tPCLive live;
    return &live;
}
