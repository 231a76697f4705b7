// The menu player slots on virtual pads and the engine clock: auto-repeat of
// held directions (digital and analogue, frozen by the repeat-hold button),
// the input lock and its release, pads taken by slots, lost and returning
// pads, and buttons held at start-up.

#include "MenuLib/MLMenu.h"
#include "PXCallBack.h"
#include "PXSysServices.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

uint32_t g_slotsNow = 1000;
uint32_t SlotsNow()
{
    return g_slotsNow;
}

class tVirtualMenuPads final : public tMLPadSource {
public:
    bool Read(int32_t pad, tMLPadRead* out) override
    {
        if (pad < 0 || pad >= 8 || !present[pad])
            return false;
        *out = state[pad];
        return true;
    }
    void StopRumble(int32_t pad) override { ++rumbleStops[pad & 7]; }

    tMLPadRead state[8];
    bool present[8] = {true, true, true, true, true, true, true, true};
    int rumbleStops[8] = {};
};

class MLSlots : public ::testing::Test {
protected:
    void SetUp() override
    {
        g_slotsNow = 1000;
        PXSys_SetClockSource(&SlotsNow, nullptr);
        MenuLib_SetPadSource(&pads);
        tMLMenuManager::Get()->Reset();
        PXCallBack_Add(Menus()->GetPadLostList(), &Count, &lost);
        PXCallBack_Add(Menus()->GetPadBackList(), &Count, &back);
    }
    void TearDown() override
    {
        PXCallBack_Remove(Menus()->GetPadLostList(), &Count, &lost);
        PXCallBack_Remove(Menus()->GetPadBackList(), &Count, &back);
        tMLMenuManager::Get()->Reset();
        MenuLib_SetPadSource(nullptr);
        PXSys_SetClockSource(nullptr, nullptr);
    }
    static int32_t Count(void* argument, void* user)
    {
        static_cast<std::vector<uint32_t>*>(user)->push_back(*static_cast<uint32_t*>(argument));
        return 0;
    }
    static tMLMenuManager* Menus() { return tMLMenuManager::Get(); }
    // Slot 0 driven by pad 0.
    void OnePad(bool analogue)
    {
        Menus()->SetSlotInputMask(0, 1);
        Menus()->SetSlotPad(0, 0);
        pads.state[0].connected = true;
        pads.state[0].analogue = analogue;
        pads.state[0].flags = 1;
    }
    void Frame(uint32_t ms)
    {
        g_slotsNow += ms;
        Menus()->ReadInput();
    }

    tVirtualMenuPads pads;
    std::vector<uint32_t> lost, back;
};

TEST_F(MLSlots, HeldDirectionsRepeatByTicks)
{
    // Frames at which a held "up" (0x01) is reported, a frame of `ms` apart:
    // one at once, the next after 18 ticks, then every 2 ticks on a digital
    // pad; an analogue stick waits (1 - push) x 18 ticks, at least one.
    struct Case {
        bool analogue;
        float push;
        uint32_t ms;
        uint32_t extra;  // also held
        std::vector<int> frames;
    } cases[] = {
        {false, 1.0f, 26, 0, {0, 19, 22, 25, 28, 31, 34, 37}},
        {false, 1.0f, 13, 0, {0, 37}},
        {true, 0.5f, 26, 0, {0, 19, 29, 39}},
        {true, 1.0f, 26, 0, {0, 19, 21, 23, 25, 27, 29, 31, 33, 35, 37, 39}},
        {false, 1.0f, 26, 0x10000, {0}},
    };
    for (const Case& c : cases) {
        tMLMenuManager::Get()->Reset();
        OnePad(c.analogue);
        Frame(c.ms);  // an idle first pass
        pads.state[0].buttons = 0x01 | c.extra;
        pads.state[0].values[0] = c.push;
        std::vector<int> seen, pressed;
        for (int f = 0; f <= 40; ++f) {
            Frame(c.ms);
            if ((Menus()->GetSlotHeld(0) & 0x01) && f < 40)
                seen.push_back(f);
            if (Menus()->GetSlotPressed(0) & 0x01)
                pressed.push_back(f - 1);
        }
        EXPECT_EQ(seen, c.frames) << "analogue " << c.analogue << " push " << c.push << " every " << c.ms << " ms";
        // A pulse is pressed when it ends, the frame after.
        EXPECT_EQ(pressed, c.frames);
        EXPECT_EQ(Menus()->GetSlotHeld(0) & 0x10000, c.extra) << "other buttons are held throughout";
        pads.state[0].buttons = 0;
    }
}

TEST_F(MLSlots, InputLockHidesEverythingUntilReleased)
{
    OnePad(false);
    Frame(16);
    Menus()->SetInputLock(true, 0x1234);
    pads.state[0].buttons = 0x10;
    for (int f = 0; f < 3; ++f) {
        Frame(16);
        EXPECT_EQ(Menus()->GetSlotHeld(0), 0u);
        EXPECT_EQ(Menus()->GetSlotPressed(0), 0u);
    }
    Menus()->SetInputLock(false, 0xFFC3FFFFu);
    Frame(16);
    EXPECT_EQ(Menus()->GetSlotHeld(0), 0u) << "locked while a button of the mask is held";
    pads.state[0].buttons = 0;
    Frame(16);
    EXPECT_EQ(Menus()->GetSlotPressed(0), 0u) << "the release is not a press";
    pads.state[0].buttons = 0x10;
    Frame(16);
    EXPECT_EQ(Menus()->GetSlotHeld(0), 0x10u);
    pads.state[0].buttons = 0;
    Frame(16);
    EXPECT_EQ(Menus()->GetSlotPressed(0), 0x10u);
    // Unlocked with an empty mask at once.
    Menus()->SetInputLock(true, 0);
    Menus()->SetInputLock(false, 0);
    pads.state[0].buttons = 0x20;
    Frame(16);
    EXPECT_EQ(Menus()->GetSlotHeld(0), 0x20u);
}

TEST_F(MLSlots, SlotsTakePadsFromTheirMask)
{
    for (int j = 0; j < 3; ++j)
        pads.state[j].connected = true;
    pads.state[1].connected = false;
    // -1 takes the first connected pad of the mask at once.
    Menus()->SetSlotInputMask(0, 0x6);
    Frame(16);
    EXPECT_EQ(Menus()->GetSlotPad(0), 2);
    EXPECT_EQ(pads.rumbleStops[2], 1);
    // -2 waits for a button on one of them.
    Menus()->SetSlotInputMask(1, 0x3);
    Menus()->SetSlotPad(1, -2);
    EXPECT_EQ(Menus()->GetActiveSlotCount(), 2);
    Frame(16);
    EXPECT_EQ(Menus()->GetSlotPad(1), -2);
    pads.state[0].buttons = 0x40;
    Frame(16);
    EXPECT_EQ(Menus()->GetSlotPad(1), 0);
    EXPECT_EQ(Menus()->GetSlotActivityTime(1), g_slotsNow);
    // A mask without the slot's pad drops it; the active count follows the masks.
    Menus()->SetSlotInputMask(1, 0);
    EXPECT_EQ(Menus()->GetSlotPad(1), -1);
    EXPECT_EQ(Menus()->GetSlotHeld(1), 0u);
    EXPECT_EQ(Menus()->GetActiveSlotCount(), 1);
}

TEST_F(MLSlots, LostPadsReportEachFrameUntilAQuietFrameThenOnce)
{
    OnePad(false);
    pads.state[0].connected = false;
    for (int f = 0; f < 3; ++f)
        Frame(16);
    EXPECT_EQ(lost, (std::vector<uint32_t>{1, 1, 1})) << "missing from start-up: every frame";
    pads.state[0].connected = true;
    Frame(16);
    Frame(16);
    EXPECT_EQ(lost.size(), 3u);
    pads.state[0].connected = false;
    for (int f = 0; f < 3; ++f)
        Frame(16);
    EXPECT_EQ(lost.size(), 4u) << "after a quiet frame, once";
    EXPECT_TRUE(back.empty());
    pads.state[0].connected = true;
    Frame(16);
    Frame(16);
    EXPECT_EQ(back, (std::vector<uint32_t>{1}));
    // Only slots of the report mask count, and none while ignoring.
    Menus()->SetIgnoreDisconnection(true);
    pads.state[0].connected = false;
    Frame(16);
    EXPECT_EQ(lost.size(), 4u);
}

TEST_F(MLSlots, ButtonsHeldAtStartStayUnseenUntilReleased)
{
    OnePad(false);
    pads.state[0].buttons = 0x10 | 0x01;
    Menus()->ResetSuppressMasks();
    for (int f = 0; f < 3; ++f) {
        Frame(26);
        EXPECT_EQ(Menus()->GetSlotHeld(0), 0u);
    }
    pads.state[0].buttons = 0x01;  // 0x10 released, up still held
    Frame(26);
    EXPECT_EQ(Menus()->GetSlotHeld(0), 0u);
    pads.state[0].buttons = 0x11;
    Frame(26);
    EXPECT_EQ(Menus()->GetSlotHeld(0), 0x10u) << "pressed again after its release";
}

}  // namespace
