/*
 * Tracks each gamer's sign-in state and its hold on a reference-counted profile; leaderboard
 * creation gives null, and the start hook only counts its calls.
 */
#include "PXLive.h"

#include "PXSysServices.h"

// Dropping the last reference closes and deletes the profile, so a caller must not use its pointer
// after Release.
void tPXGamerProfile::Release()
{
    if (--m_refs == 0) {
        Close();
        delete this;
    }
}

tPXGamer::~tPXGamer()
{
    if (profile)
        profile->Release();
}

void tPXGamer::SignIn()
{
    signedIn = 1;
    bytes[1] = 0;
    signedInAgain = 1;
    signInTime = int32_t(PXSys_GetTime());
}

void tPXGamer::SignOut()
{
    signedIn = 0;
    signedInAgain = 0;
    signInTime = 0;
}

void tPXGamer::ReleaseProfile()
{
    if (profile)
        profile->Release();
    profile = nullptr;
}

tPXGamer* tPXLive::GetGamer(int32_t index) const
{
    return index >= 0 && index < kGamerCount ? m_gamers[index] : nullptr;
}

tPXLeaderboard* PXLeaderboard_Create(int32_t, int32_t)
{
    return nullptr;
}

namespace {
int32_t g_startCalls = 0;
}

void PXLive_StartHook()
{
    // No service to reach on this platform: the start only counts.
    ++g_startCalls;
}

int32_t PXLive_GetStartCount()
{
    return g_startCalls;
}
