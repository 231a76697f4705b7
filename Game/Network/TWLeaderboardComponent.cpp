/*
 * No row callback runs here, not even the closing one with a null player and entry, so a caller
 * must take the -1 as the end of its read; cancelling and updating have nothing to act on.
 */
#include "Game/Network/TWLeaderboardComponent.h"

#include "CoreGame/Code/CGEntity.h"

tTWLeaderboardComponent* tTWLeaderboardComponent::Get()
{
    return FindByEntityName(tCGHash("TWSessionEntity"));
}

int32_t tTWLeaderboardComponent::WriteEntry(tTWSessionSlot*, int32_t, const tTWLeaderboardEntry&) { return -1; }

int32_t tTWLeaderboardComponent::ReadRows(tTWGamer*, int32_t, int32_t, tTWLeaderboardRowFn, int32_t, int32_t)
{
    return -1;
}

int32_t tTWLeaderboardComponent::GetRequestState(int32_t) { return kNoRequest; }
void tTWLeaderboardComponent::CancelRequest(int32_t) {}
void tTWLeaderboardComponent::CancelAll() {}
int32_t tTWLeaderboardComponent::GetPendingCount() { return 0; }
void tTWLeaderboardComponent::Update(float) {}
