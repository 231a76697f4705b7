#include "Game/Live/TWLive.h"
#include "Game/Live/TWLiveBoard.h"

namespace {
tTWGamer g_gamers[4];
tPXCallBackList g_eventLists[kTWLiveEvent_Count];
} // namespace

tTWGamer* TWLive_GetGamer(int32_t index)
{
    return index >= 0 && index < 4 ? &g_gamers[index] : nullptr;
}

tPXCallBackList* TWLive_GetEventList(int32_t event)
{
    return event >= 0 && event < kTWLiveEvent_Count ? &g_eventLists[event] : nullptr;
}

namespace {
tTWLiveBoardFactory g_boardFactory = nullptr;
} // namespace

tTWLiveBoard* TWLive_CreateBoard(int32_t boardId, int32_t columnCount)
{
    return g_boardFactory ? g_boardFactory(boardId, columnCount) : nullptr;
}

void TWLive_SetBoardFactory(tTWLiveBoardFactory factory)
{
    g_boardFactory = factory;
}
