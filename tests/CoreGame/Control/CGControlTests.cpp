/*
 * Checks the control component, which runs an entity's update functions and state machines once
 * per tick. Balls and states write a word to a shared log whenever they are called, so a test
 * proves both what ran and in which order by comparing the log with a list. Most tests tick one
 * component directly; the last two go through TickAll, which walks the entities. The fixture
 * empties the log before each test, and some tests clear it again between steps.
 */
#include "CoreGame/CoreGameTestUtil.h"
#include "CoreGame/Code/Control/CGComponentControl.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_controlLog;

class tBall : public tCGEntity {
public:
    explicit tBall(const char* name) : tCGEntity(tCGHash(name))
    {
        // Made in the constructor, so a test can use control as soon as the ball exists.
        control = GetOrCreateComponent<tCGComponentControl>();
    }
    void UpdateA(float) { g_controlLog.push_back("A"); }
    void UpdateB(float) { g_controlLog.push_back("B"); }
    void UpdateAppend(float)
    {
        g_controlLog.push_back("append");
        // Adds the late item once; without the flag a further tick would add another.
        if (!appended) {
            appended = true;
            control->AddFunction(tCGHash("CON_LATE"), this, &tBall::UpdateA);
        }
    }
    // Ends a game from inside the tick: kills the victim and deletes every
    // dead entity at once, as leaving a mode does.
    void UpdateEndGame(float)
    {
        g_controlLog.push_back("end");
        // The caller must set victim before the tick. It may be the ball whose update is running.
        victim->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
    }
    tCGComponentControl* control;
    bool appended = false;
    tCGEntity* victim = nullptr;
};

// A state that logs each call it gets. It keeps no data about its owner, so several balls and
// tests can share one object.
class tLogState : public tCGState<tBall> {
public:
    explicit tLogState(const char* name) : m_name(name) {}
    const char* GetName() const override { return m_name; }
    void Enter(tBall*) override { g_controlLog.push_back(std::string("enter ") + m_name); }
    void Exit(tBall*) override { g_controlLog.push_back(std::string("exit ") + m_name); }
    void Update(tBall*, float) override { g_controlLog.push_back(std::string("update ") + m_name); }
    bool HandleMessage(tBall*, tCGHash id, void*) override
    {
        // Logs before deciding, so refused messages can be seen in the log as well. MSG_BALL_RESET
        // is the one it accepts.
        g_controlLog.push_back(std::string("message ") + m_name);
        return id == tCGHash("MSG_BALL_RESET");
    }

private:
    // Keeps the pointer without copying the text, so the name must outlive the state; string
    // literals do.
    const char* m_name;
};

tLogState g_flying("Flying");
tLogState g_resting("Resting");

class CGControlTest : public cgtest::FrameworkTest {
protected:
    void SetUp() override
    {
        FrameworkTest::SetUp();
        g_controlLog.clear();
    }
};

}  // namespace

TEST_F(CGControlTest, PauseRules)
{
    // The table spells out the rule: when not paused the item runs whatever the flags say, and
    // when paused it runs only if both the component and the item allow it. So component true,
    // item false runs at false but not at true.
    const struct {
        bool componentRunsPaused;
        bool itemRunsPaused;
        bool paused;
        bool runs;
    } cases[] = {
        {false, true, false, true},  {false, false, false, true}, {false, true, true, false},
        {true, true, true, true},    {true, false, true, false},  {true, false, false, true},
    };
    for (const auto& c : cases) {
        auto* ball = new tBall("ball");
        ball->control->SetRunWhilePaused(c.componentRunsPaused);
        ball->control->AddFunction(tCGHash("CON_BALL_UPDATE"), ball, &tBall::UpdateA)
            ->SetRunWhilePaused(c.itemRunsPaused);
        // Each case must start from an empty log, since the check below counts entries.
        g_controlLog.clear();
        ball->control->Tick(0.016f, c.paused);
        EXPECT_EQ(g_controlLog.size(), c.runs ? 1u : 0u)
            << c.componentRunsPaused << c.itemRunsPaused << c.paused;
        ball->Kill();
    }
}

TEST_F(CGControlTest, RemovalWaitsForATickThatRuns)
{
    auto* ball = new tBall("ball");
    ball->control->AddFunction(tCGHash("CON_A"), ball, &tBall::UpdateA);
    ball->control->AddFunction(tCGHash("CON_B"), ball, &tBall::UpdateB);
    // Flagging only marks the item and returns it, or null for an unknown name; the item stays in
    // the list until a tick runs.
    EXPECT_NE(ball->control->FlagItemForRemoval(tCGHash("CON_A")), nullptr);
    EXPECT_EQ(ball->control->FlagItemForRemoval(tCGHash("CON_NONE")), nullptr);
    ball->control->Tick(0.016f, true);  // the component does not run while paused
    EXPECT_EQ(ball->control->GetItems().size(), 2u);
    ball->control->Tick(0.016f, false);
    EXPECT_EQ(ball->control->GetItems().size(), 1u);
    EXPECT_EQ(ball->control->FindItem(tCGHash("CON_A")), nullptr);
    // The flagged item is dropped without one last call, so only B was logged.
    EXPECT_EQ(g_controlLog, (std::vector<std::string>{"B"}));

    ball->control->SetRunWhilePaused(true);
    ball->control->FlagItemForRemoval(tCGHash("CON_B"));
    // Now that the component may run while paused, a paused tick is enough to remove the item.
    ball->control->Tick(0.016f, true);
    EXPECT_TRUE(ball->control->GetItems().empty());
}

TEST_F(CGControlTest, DisabledItemsAndInactiveComponentsAreSkipped)
{
    auto* ball = new tBall("ball");
    ball->control->AddFunction(tCGHash("CON_A"), ball, &tBall::UpdateA)->SetEnabled(false);
    ball->control->AddFunction(tCGHash("CON_B"), ball, &tBall::UpdateB);
    // An item with no function is allowed and does nothing. nullptr carries no class to deduce, so
    // the type is written out.
    ball->control->AddFunction<tBall>(tCGHash("CON_EMPTY"), ball, nullptr);
    ball->control->Tick(0.016f, false);
    EXPECT_EQ(g_controlLog, (std::vector<std::string>{"B"}));
    ball->control->SetActive(false);
    ball->control->Tick(0.016f, false);
    // The single entry is the B from the first tick; the inactive component added nothing.
    EXPECT_EQ(g_controlLog.size(), 1u);
}

TEST_F(CGControlTest, ItemsAddedDuringTheTickRunInTheSameTick)
{
    auto* ball = new tBall("ball");
    ball->control->AddFunction(tCGHash("CON_APPEND"), ball, &tBall::UpdateAppend);
    ball->control->Tick(0.016f, false);
    // The new item lands behind the one being run and the same pass still reaches it.
    EXPECT_EQ(g_controlLog, (std::vector<std::string>{"append", "A"}));
}

TEST_F(CGControlTest, StateMachineEntersOnFirstRunAndChangesAtOnce)
{
    auto* ball = new tBall("ball");
    auto* machine = ball->control->AddStateMachine<tBall>(tCGHash("CON_BALL_STATEMACHINE"), ball, &g_flying);
    // Adding the machine does not enter the state; that waits for the first tick, which enters and
    // updates in one go.
    EXPECT_TRUE(g_controlLog.empty());
    ball->control->Tick(0.016f, false);
    ball->control->Tick(0.016f, false);
    EXPECT_EQ(g_controlLog, (std::vector<std::string>{"enter Flying", "update Flying", "update Flying"}));

    g_controlLog.clear();
    // Changing to the current state does nothing: no exit and no second enter.
    machine->ChangeState(&g_flying);
    EXPECT_TRUE(g_controlLog.empty());
    machine->ChangeState(&g_resting);
    // The change takes effect inside ChangeState, without waiting for a tick.
    EXPECT_EQ(g_controlLog, (std::vector<std::string>{"exit Flying", "enter Resting"}));
    EXPECT_EQ(machine->GetCurrentState(), &g_resting);

    // Before the first run the pending enter is still due.
    auto* other = new tBall("other");
    auto* fresh = other->control->AddStateMachine<tBall>(tCGHash("CON_X"), other, &g_flying);
    g_controlLog.clear();
    fresh->ChangeState(&g_resting);
    other->control->Tick(0.016f, false);
    // ChangeState exits Flying although it was never entered, then enters Resting. The first tick
    // enters Resting once more before updating it.
    EXPECT_EQ(g_controlLog,
              (std::vector<std::string>{"exit Flying", "enter Resting", "enter Resting", "update Resting"}));
}

TEST_F(CGControlTest, EventsReachTheCurrentStateThroughTheEntity)
{
    auto* ball = new tBall("ball");
    ball->control->AddStateMachine<tBall>(tCGHash("CON_BALL_STATEMACHINE"), ball, &g_resting);
    // The answer comes from the state's HandleMessage. No tick has run yet, so the state gets
    // messages even before it is entered.
    EXPECT_TRUE(ball->SendEvent(tCGHash("MSG_BALL_RESET"), nullptr));
    EXPECT_FALSE(ball->SendEvent(tCGHash("MSG_BALL_PAUSE"), nullptr));
    EXPECT_EQ(g_controlLog, (std::vector<std::string>{"message Resting", "message Resting"}));
}

TEST_F(CGControlTest, DebugLines)
{
    auto* ball = new tBall("ball");
    ball->control->AddFunction(tCGHash("CON_A"), ball, &tBall::UpdateA);
    ball->control->AddStateMachine<tBall>(tCGHash("CON_M"), ball, &g_flying);
    char line[64];
    ball->control->DebugText(0, line, sizeof line);
    EXPECT_STREQ(line, "Active:on");
    ball->control->DebugText(1, line, sizeof line);
    EXPECT_STREQ(line, "Funct ");
    ball->control->DebugText(2, line, sizeof line);
    EXPECT_STREQ(line, "State Flying");
    std::strcpy(line, "untouched");
    ball->control->DebugText(3, line, sizeof line);
    EXPECT_STREQ(line, "untouched");
    // A tiny buffer is never overrun.
    char tiny[4];
    ball->control->DebugText(2, tiny, sizeof tiny);
    // Four bytes hold three characters and the terminator.
    EXPECT_STREQ(tiny, "Sta");
}

TEST_F(CGControlTest, FramePassTicksOnlyLiveEntities)
{
    auto* live = new tBall("live");
    live->control->AddFunction(tCGHash("CON_A"), live, &tBall::UpdateA);
    auto* dead = new tBall("dead");
    dead->control->AddFunction(tCGHash("CON_B"), dead, &tBall::UpdateB);
    // Killed but not yet deleted, so the frame pass still has to skip it.
    dead->Kill();
    CGComponentControl_TickAll(0.016f, false);
    EXPECT_EQ(g_controlLog, (std::vector<std::string>{"A"}));
}

TEST_F(CGControlTest, DeletingTheDeadFromInsideATickKeepsTheTickWhole)
{
    for (bool killSelf : {true, false}) {
        SCOPED_TRACE(killSelf ? "kills itself" : "kills the next entity");
        g_controlLog.clear();
        auto* ender = new tBall("ender");
        // Made after ender, and the expected logs rely on ender being ticked first.
        auto* next = new tBall("next");
        ender->victim = killSelf ? static_cast<tCGEntity*>(ender) : next;
        ender->control->AddFunction(tCGHash("CON_END"), ender, &tBall::UpdateEndGame);
        ender->control->AddFunction(tCGHash("CON_B"), ender, &tBall::UpdateB);
        next->control->AddFunction(tCGHash("CON_A"), next, &tBall::UpdateA);

        CGComponentControl_TickAll(0.016f, false);
        // The ticking entity outlives its own tick; the rest of its items
        // still run. Another entity killed there is gone at once.
        if (killSelf) {
            EXPECT_EQ(g_controlLog, (std::vector<std::string>{"end", "B", "A"}));
            EXPECT_EQ(CGEntity_GetList().size(), 2u);
            // The tick leaves no reference behind, so the next call can delete the ender.
            EXPECT_EQ(ender->GetRefCount(), 0);
            EXPECT_TRUE(CGEntity_DeleteDeadEntities(4, 1));
            EXPECT_EQ(CGEntity_GetList().size(), 1u);
        } else {
            // next was deleted before its turn came, so no A is logged. Its pointer must not be
            // used from here on.
            EXPECT_EQ(g_controlLog, (std::vector<std::string>{"end", "B"}));
            EXPECT_EQ(CGEntity_GetList().size(), 1u);
        }
        // Empties the entity list, because the second round counts entities from zero.
        cgtest::KillAndDeleteAll();
    }
}
