/*
 * Connects four fixed gamer records to the platform's players by index, and holds the event
 * callback lists and a replaceable factory for boards.
 */
#include "Game/Live/TWLive.h"
#include "Game/Live/TWLiveBoard.h"

#include "PCLive.h"

namespace {
tTWGamer g_gamers[4];
tPXCallBackList g_eventLists[kTWLiveEvent_Count];
} // namespace

tTWGamer* TWLive_GetGamer(int32_t index)
{
    return index >= 0 && index < 4 ? &g_gamers[index] : nullptr;
}

namespace {
// The platform player of the slot; null for a record outside the four.
tPXGamer* Slot(const tTWGamer* gamer)
{
    // Matches by address, so a copy of a record has no platform player: its id is 0.
    for (int32_t i = 0; i < 4; ++i)
        if (gamer == &g_gamers[i])
            return PCLive_Get()->GetGamer(i);
    return nullptr;
}
} // namespace

int32_t tTWGamer::GetId() const
{
    const tPXGamer* g = Slot(this);
    return g ? g->GetId() : 0;
}

bool tTWGamer::IsSignedIn(int32_t kind) const
{
    const tPXGamer* g = Slot(this);
    // For the online kind, a nonzero onlineSignIn is enough, even without a platform player.
    return (g && g->IsSignedIn(kind)) || (kind == tPXGamer::kOnline && onlineSignIn != 0);
}

void tTWGamer::ShowGamerCard(const tTWGamer& other) const
{
    if (tPXGamer* g = Slot(this))
        g->ShowGamerCard(other.GetId());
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
    // Gives null until a factory has been set, so callers must check.
    return g_boardFactory ? g_boardFactory(boardId, columnCount) : nullptr;
}

void TWLive_SetBoardFactory(tTWLiveBoardFactory factory)
{
    g_boardFactory = factory;
}
