#pragma once
// A golfer on brookmoor: the course loaded, the game entity made with the
// golfer as its current one, the card on hole 1 and the ball on its tee.
// Frames run the framework's control pass at 1/60 s.

#include "Game/GameFixture.h"

#include "Core/Ball.h"

#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/DB/TWCharacter.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWGolferStates.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/Golfer/TWShotTarget.h"
#include "Game/Golfer/ScriptedTurn.h"
#include "Game/Sound/TWSoundManager.h"
#include "Game/settings/TWGameSettings.h"

#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXThread.h"

#include <string>
#include <vector>

// One 1/60 s frame of a game's round: the scoreboard, which has no screen
// here, is answered as the player would; false once the game asked to end.
inline bool RunRoundFrame(tTWGameEntity* game)
{
    CGComponentControl_TickAll(1.0f / 60.0f, false);
    if (std::string(game->GetFlowStateName()) == "ShowScoreboard")
        game->SendEvent(tCGHash("MSG_BUTTON_THROUGH"), nullptr);
    return !game->IsExitRequested();
}

// The game's states entered since the last call, those passed within one
// frame included. The game keeps a log of bounded length that drops its
// oldest entries, so the new ones are found past the longest run of the
// copy kept from the last call that the log still opens with.
class tGameStateTrail {
public:
    void Take(const tTWGameEntity* game, std::vector<std::string>* out)
    {
        const auto& log = game->GetStateLog();
        const size_t m = log.size();
        size_t kept = 0;
        for (size_t k = 0; k <= m; ++k) {
            const size_t run = m - k;
            if (run > m_copy.size())
                continue;
            bool same = true;
            for (size_t j = 0; j < run && same; ++j) {
                const auto& a = log[j];
                const auto& b = m_copy[m_copy.size() - run + j];
                same = a.name == b.name && a.wipe == b.wipe;
            }
            if (same) {
                kept = run;
                break;
            }
        }
        for (size_t i = kept; i < m; ++i)
            out->push_back(log[i].name);
        m_copy = log;
    }

private:
    std::vector<tTWGameEntity::tStateLogEntry> m_copy;
};

// Unloads what TWAnimComponent_LoadAssets loaded (the game keeps it for the
// process): every asset of the golfer's groups is released, then the groups
// go, so that a later golfer in the same process meets no animations.
inline void DropGolferAssetGroups()
{
    PXAssetPool_EnterGroup("//");
    for (const char* path : {"//Animation", "//Golfer", "//clubs", "//Hands"}) {
        std::vector<tPXAsset*> assets;
        PXAssetPool_Lock();
        if (tPXAssetGroup* group = PXAssetPool_FindGroup(path)) {
            tPXAssetIterator it(group, true);
            while (tPXAsset* a = it.Next())
                assets.push_back(a->AddRef());
        }
        PXAssetPool_Unlock();
        for (tPXAsset* a : assets)
            a->Release();
        PXAssetPool_DeleteGroup(path);
    }
    PXAsset_FlushReadyQueue();
}

// The scripted player's turn (see ScriptedTurn.h); the golfer must have a pin.
inline void PlayScriptedTurn(tTWGolferEntity* golfer)
{
    ASSERT_TRUE(StrikeScriptedShotAtPin(golfer));
}

class GolferTest : public GameDataTest {
protected:
    static constexpr float kFrame = 1.0f / 60.0f;

    void SetUp() override
    {
        GameDataTest::SetUp();
        // Drag and lift, and the surfaces' roll decelerations.
        Ball_InitTables();
        Ball_DeriveRollDecelerations();
        if (tPXThreadData* frame = PXThread_GetData()) {
            frame->frameMilliseconds = kFrame * 1000.0f;
            frame->frameSeconds = kFrame;
        }
        LoadCourse("brookmoor");
        m_sound = Track(new tTWSoundManagerEntity(tCGHash("SoundManager")));
        // Calm air unless a test sets a wind of its own.
        tTWGameSettings& rules = tTWSettingsEntity::GetGameSettings();
        const int32_t wind = rules.m_windStrength;
        rules.m_windStrength = 0;
        m_game = Track(new tTWGameEntity(tCGHash("TWGame")));
        rules.m_windStrength = wind;
        // These golfers are not the game's listed ones: its round waits, as
        // after a lost connection, and asks for no wipe.
        tTWGameEntity::SetState(m_game, tTWGameEntityState_LostConnection::GetInstance());
        m_golfer = MakeGolfer("TWGolfer01", 0);
        m_game->m_currentGolfer = m_golfer;
        RunFrames(1);  // the golfer enters Waiting, which resets its ball
        m_golfer->GetCardComponent()->StartHole(1);
        m_golfer->PlaceBallOnTee();
    }
    tTWGolferEntity* MakeGolfer(const char* name, int32_t index, tTWInput* input = nullptr)
    {
        tTWGolferDescription d;
        d.golferIndex = index;
        d.input = input;
        return Track(new tTWGolferEntity(tCGHash(name), d));
    }
    // A golfer at address on hole 1's tee, playing with the hand asked for
    // (the seated player's character says which hand a golfer plays).
    tTWGolferEntity* AddressingGolfer(const char* name, int32_t index, bool leftHanded)
    {
        tTWGolferDescription d;
        d.golferIndex = index;
        d.leftHanded = leftHanded ? 1 : 0;
        tTWCharacter* seat = tTWSettingsEntity::GetPlayerCharacter(index);
        const bool wasLeft = seat && seat->GetAppearance().IsLeftHanded();
        if (seat)
            seat->GetAppearance().SetLeftHanded(leftHanded);
        tTWGolferEntity* golfer = Track(new tTWGolferEntity(tCGHash(name), d));
        if (seat)
            seat->GetAppearance().SetLeftHanded(wasLeft);
        golfer->GetCardComponent()->StartHole(1);
        golfer->PositionForNewShot();
        golfer->PrepareShot(true);
        golfer->GetAnimComponent()->FireEvent("ShotIdle");
        golfer->UpdatePose(true);
        return golfer;
    }
    // A second golfer playing with the input, made current, its ball teed
    // up on hole 1.
    tTWGolferEntity* TeeUpSecondGolfer(tTWInput* input)
    {
        tTWGolferEntity* golfer = MakeGolfer("TWGolfer02", 1, input);
        m_game->m_currentGolfer = golfer;
        RunFrames(1);
        golfer->GetCardComponent()->StartHole(1);
        golfer->PositionForNewShot();
        return golfer;
    }
    // The golfer walks to its shot and drives at the target with the power
    // for it (what the swing does at its strike); the state log starts here.
    void DriveAtTheTarget()
    {
        m_golfer->PositionForNewShot();
        m_golfer->ClearStateLog();
        tTWGolferEntity::SetState(m_golfer, tTWGolferEntityState_StartShot::GetInstance());
        for (int i = 0; i < 60 && !m_golfer->IsInState(tTWGolferEntityState_TakeShot::GetInstance()); ++i)
            RunFrames(1);
        ASSERT_TRUE(m_golfer->IsInState(tTWGolferEntityState_TakeShot::GetInstance()));
        tTWShotComponent* shot = m_golfer->GetShotComponent();
        shot->SetPower(shot->GetPowerForTarget());
        shot->SetAimAngle(m_golfer->GetAimAngle());
        shot->Strike();
        m_golfer->SetState(tTWGolferEntityState_WatchShot::GetInstance());
    }
    static void RunFrames(int n)
    {
        for (int i = 0; i < n; ++i)
            CGComponentControl_TickAll(kFrame, false);
    }
    // Frames until the ball has stopped; false after the longest recorded
    // flight (80 s).
    bool RunUntilBallRests(tTWBallEntity* ball)
    {
        for (int i = 0; i < 60 * 81; ++i) {
            RunFrames(1);
            if (ball->HasStopped() && !ball->GetBall().IsMoving() && ball->GetBall().GetFlightState() != tBall::kLaunched)
                return true;
        }
        return false;
    }

    tTWSoundManagerEntity* m_sound = nullptr;
    tTWGameEntity* m_game = nullptr;
    tTWGolferEntity* m_golfer = nullptr;
};

// A round on the nine holes the game ships (not the tests' three-hole form
// of brookmoor), at 1/60 s frames.
class ShippedCourseRoundTest : public GameDataTest {
protected:
    void SetUp() override
    {
        GameDataTest::SetUp();
        Ball_InitTables();
        Ball_DeriveRollDecelerations();
        if (tPXThreadData* frame = PXThread_GetData()) {
            frame->frameMilliseconds = 1000.0f / 60.0f;
            frame->frameSeconds = 1.0f / 60.0f;
        }
        m_testData.reset();
        LoadCourse("brookmoor");
    }
};
