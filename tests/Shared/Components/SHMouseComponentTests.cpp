// The mouse component over a scripted cursor: button edges seen only across
// updates, the reset, drag strength and angle, the wheel and the clip
// rectangle on an 800 x 600 screen; and the bitmap slot's size and release.

#include "Shared/Components/SHMouseComponent.h"
#include "Shared/Utilities/SHBitmapSlot.h"

#include "CoreGame/Code/CGEntity.h"
#include "PXBitmap.h"
#include "PXConfig.h"
#include "PXCursor.h"
#include "PXScreen.h"
#include "PXThread.h"
#include "Platform/D3D9/D3D9Recording.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

// Stands in for the real cursor: what the getters return is set by the test through public fields,
// and what the component sends is stored for checking. Nothing changes by itself, so a new button
// or position reaches the component only at its next Update.
class tScriptedCursor : public tPXCursor {
public:
    void SetUser(int32_t user) override { this->user = user; }
    void SetBounds(float x0, float x1, float y0, float y1) override
    {
        bounds[0] = x0;
        bounds[1] = x1;
        bounds[2] = y0;
        bounds[3] = y1;
    }
    void GetPosition(float* px, float* py) override
    {
        *px = x;
        *py = y;
    }
    uint32_t GetButtons() override { return buttons; }
    void Update() override { ++updates; }
    int32_t GetWheel() override { return wheel; }

    float x = 100.0f, y = 100.0f;
    uint32_t buttons = 0;
    int32_t wheel = 0;
    // Starts at a value the component does not send, so the -1 seen after an update must have come
    // from a SetUser call.
    int32_t user = 99;
    int updates = 0;
    float bounds[4] = {};
};

class SHMouse : public ::testing::Test {
protected:
    void SetUp() override
    {
        PXThread_RecordMainThread();
        plat::d3d::System* system = plat::d3d::CreateNullSystem();
        PXScreen_SetHeadlessSystem(system);
        // The fixture gives up its own reference once the screen code has been handed the system.
        system->Release();
        PXScreen_SetBackEnd(PXSCREEN_NULL);
        // The table has to be in place before PXScreen_Create, since the 800 x 600 size is given
        // nowhere else.
        PXConfig_SetTable(size, 1);
        ASSERT_TRUE(PXScreen_Create(0));
        PXCursor_SetInstance(&cursor, false);
        owner = new tCGEntity(tCGHash("MOUSE_TEST"));
        mouse = new tSHMouseComponent(owner);
        owner->AddComponent(mouse);
    }
    void TearDown() override
    {
        // The entity, and the mouse component added to it, goes while the cursor and screen still
        // exist. The fixture never deletes the component itself.
        owner->Kill();
        // The cursor is a member of the fixture, so the global instance must stop pointing to it
        // before the fixture is destroyed.
        PXCursor_SetInstance(nullptr, false);
        PXScreen_Destroy();
        PXScreen_SetHeadlessSystem(nullptr);
        PXScreen_SetBackEnd(PXSCREEN_AUTO);
        PXConfig_SetTable(nullptr, 0);
    }
    // The length counts the terminator: nine characters of text and the zero make 10.
    tPXConfigEntry size[1] = {{"defaultmode", reinterpret_cast<const uint8_t*>("W800 H600"), 10}};
    tScriptedCursor cursor;
    tCGEntity* owner = nullptr;
    tSHMouseComponent* mouse = nullptr;
};

TEST_F(SHMouse, ButtonEdgesAreSeenOnlyAcrossUpdates)
{
    // The reset takes the idle buttons as the starting state for the comparisons below.
    mouse->Update(true);
    // 0x10 is button 1 and 0x40 is button 3, so the pressed mask is 0x50; button 2 would be 0x20.
    cursor.buttons = 0x10 | 0x40;
    mouse->Update(false);
    EXPECT_TRUE(mouse->Button1Down());
    EXPECT_FALSE(mouse->Button2Down());
    EXPECT_TRUE(mouse->Button3Pressed());
    EXPECT_EQ(mouse->GetPressed(), 0x50u);
    mouse->Update(false);  // still held: no new press
    EXPECT_FALSE(mouse->Button3Pressed());
    EXPECT_TRUE(mouse->Button1Down());
    // Going from 0x50 to 0x20 in one update gives both edges at once: 0x50 released and 0x20
    // pressed.
    cursor.buttons = 0x20;
    mouse->Update(false);
    EXPECT_EQ(mouse->GetReleased(), 0x50u);
    EXPECT_EQ(mouse->GetPressed(), 0x20u);
    EXPECT_TRUE(mouse->Button2Down());
    // Button 3 pressed and let go again between two updates: nothing changes.
    mouse->Update(false);
    // No Update runs between these two writes, so the component compares 0x20 with 0x20 and finds
    // no edge.
    cursor.buttons = 0x20 | 0x40;
    cursor.buttons = 0x20;
    mouse->Update(false);
    EXPECT_EQ(mouse->GetPressed(), 0u);
    EXPECT_EQ(mouse->GetReleased(), 0u);
    EXPECT_EQ(mouse->GetHeld(), 0x20u);
    EXPECT_FALSE(mouse->Button3Pressed());
}

TEST_F(SHMouse, DragFollowsTheMovementAndResetGivesNone)
{
    struct tCase {
        float dx, dy;
        bool reset;
        float strength;
    };
    // Strength is the length of the movement over 10, capped at 1: (3,4) is 5 long and gives 0.5,
    // while (25,0) is held at 1. The case after the reset expects just (6,8), which shows that the
    // reset also moved the reference point by the 300 and 200 it did not report.
    const tCase cases[] = {{25, 0, false, 1.0f}, {3, 4, false, 0.5f}, {0, -5, false, 0.5f},
                           {300, 200, true, 0.0f}, {6, 8, false, 1.0f}, {1, 0, false, 0.1f}};
    mouse->Update(true);
    for (const tCase& c : cases) {
        cursor.x += c.dx;
        cursor.y += c.dy;
        mouse->Update(c.reset);
        const float ex = c.reset ? 0.0f : c.dx, ey = c.reset ? 0.0f : c.dy;
        EXPECT_FLOAT_EQ(mouse->GetDeltaX(), ex) << c.dx << "," << c.dy;
        EXPECT_FLOAT_EQ(mouse->GetDeltaY(), ey) << c.dx << "," << c.dy;
        EXPECT_FLOAT_EQ(mouse->GetDragStrength(), c.strength) << c.dx << "," << c.dy;
        // The x movement is the first argument, so the angle is measured from +y: (25,0) gives a
        // quarter turn and (0,-5) a half turn. With no movement atan2(0, 0) is 0.
        EXPECT_FLOAT_EQ(mouse->GetDragAngle(), std::atan2(ex, ey)) << c.dx << "," << c.dy;
    }
    // The wheel count arrives as the z of the delta, sign kept.
    cursor.wheel = -3;
    mouse->Update(false);
    EXPECT_EQ(mouse->GetDelta().z, -3.0f);
}

TEST_F(SHMouse, TheCursorFollowsTheWindowMouseClippedToTheRealScreen)
{
    mouse->Update(false);
    EXPECT_EQ(cursor.user, -1);
    EXPECT_EQ(cursor.updates, 1);
    // The clip rectangle keeps the full 800 x 600 extent but is shifted by a tenth of it: 80 to
    // the left and 60 up. The order of the array is x0, x1, y0, y1.
    EXPECT_EQ(cursor.bounds[0], -80.0f);
    EXPECT_EQ(cursor.bounds[1], 720.0f);
    EXPECT_EQ(cursor.bounds[2], -60.0f);
    EXPECT_EQ(cursor.bounds[3], 540.0f);
    EXPECT_EQ(mouse->GetPosition().x, 100.0f);
}

// A bitmap that stays outside every asset group.
class tSlotBitmap : public tPXBitmap {
public:
    using tPXBitmap::tPXBitmap;
    tType* GetType() override { return nullptr; }
};

TEST(SHBitmapSlot, SizesFromTheTextureAndReleasesWhatItHolds)
{
    tSHBitmapSlot slot;
    slot.Release();  // a cleared slot: nothing to release
    EXPECT_EQ(slot.GetBitmap(), nullptr);
    EXPECT_EQ(slot.GetWidth(), 0);

    auto bitmapHolder = std::make_unique<tSlotBitmap>("slot_bitmap");
    tSlotBitmap* bitmap = bitmapHolder.get();
    // A reference held by the test itself, so the slot's release below is not the last one while
    // the unique_ptr still owns the bitmap.
    bitmap->AddRef();
    // Image and texture sizes differ on purpose: a width of 128 rather than 100 shows which pair
    // the slot reads.
    bitmap->Header().imageWidth = 100;
    bitmap->Header().imageHeight = 60;
    bitmap->Header().textureWidth = 128;
    bitmap->Header().textureHeight = 64;
    const int32_t refs = bitmap->GetRefCount();
    slot.SetSize(32, 16);
    slot.SetBitmap(bitmap);
    EXPECT_EQ(slot.GetWidth(), 128);
    EXPECT_EQ(slot.GetHeight(), 64);
    // The slot's own size comes from SetSize and is not overwritten by the bitmap's.
    EXPECT_EQ(slot.GetSlotWidth(), 32);
    EXPECT_EQ(bitmap->GetRefCount(), refs + 1);

    // Counts its destructions through a pointer to the test's local, which therefore has to
    // outlive the slot's hold on the object.
    struct tObject : tSHBitmapSlotObject {
        explicit tObject(int* deleted) : deleted(deleted) {}
        ~tObject() override { ++*deleted; }
        int* deleted;
    };
    int deleted = 0;
    slot.SetObject(new tObject(&deleted));
    slot.Release();
    EXPECT_EQ(bitmap->GetRefCount(), refs);
    EXPECT_EQ(deleted, 1);
    EXPECT_EQ(slot.GetBitmap(), nullptr);
    // A second release that dropped the bitmap again would leave refs - 1, and a second delete
    // would raise the counter to 2.
    slot.Release();  // again: nothing left
    EXPECT_EQ(bitmap->GetRefCount(), refs);
    EXPECT_EQ(deleted, 1);
    slot.Clear();
    EXPECT_EQ(slot.GetWidth(), 0);
    EXPECT_EQ(slot.m_placement[0], 0.0f);
}

}  // namespace
