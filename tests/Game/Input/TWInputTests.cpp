// The game's input: binding tables, controller slots, the menu pad, the
// controller-lost dialog, Shift, and the game cursors (drawn on the headless
// GL device and read back).
#include "PXLib/PXInput/InputTestSupport.h"

#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/FrontEnd/TWFrontEnd.h"
#include "Game/Input/TWInput.h"
#include "Game/SaveGame/TWProfile.h"
#include "MenuLib/MLMenu.h"
#include "MS3DDevice.h"
#include "MSShaderGen.h"
#include "PX2D.h"
#include "PXFile.h"
#include "PXAsset.h"
#include "PXBitmap.h"
#include "PXFileSystems.h"
#include "PXScreen.h"
#include "PXThread.h"
#include "Platform/D3D9/D3D9Egl.h"
#include "Platform/D3D9/D3D9GL.h"

#include <cstddef>
#include <cstring>
#include <memory>
#include <vector>

namespace {

using input_test::InputFixture;
using input_test::tVirtualPad;

// Fixture for the tests that run the game's input code. SetUp keeps copies of the game settings
// and the four player records. TearDown writes them back and clears the rest of the shared state a
// test may leave behind: input objects, cursors, game state, active controller, screen name and an
// open dialog. A test may therefore change these freely, but a new kind of shared state needs its
// own reset here.
class TWInputTest : public InputFixture {
protected:
    // The game settings and the players' records are process-wide: what the
    // tests write to them (players, input ports) is put back.
    void SetUp() override
    {
        InputFixture::SetUp();
        // Copied by value, so later writes through GetGameSettings() leave the saved copy alone.
        m_game = tTWSettingsEntity::GetGameSettings();
        for (int i = 0; i < kPlayers; ++i)
            m_players[i] = *tTWSettingsEntity::GetPlayerSettings(i);
    }
    // The game entity is deleted before the saved settings are written back, so the settings end
    // at their saved values even if the deletion touches them. The base fixture goes last.
    void TearDown() override
    {
        for (int i = 0; i < kPlayers; ++i)
            *tTWSettingsEntity::GetPlayerSettings(i) = m_players[i];
        TWInput_ResetForTests();
        TWCursor_DeleteAll();
        tGame::Get()->SetStateForTests(0);
        tGame::Get()->SetActiveController(-1);
        MenuLib_SetCurrentScreenName("");
        // The lost-pad test ends with its dialog still open; without this the next test would
        // start with a dialog on screen.
        if (ScreenController_IsDialogOpen())
            ScreenController_CloseDialog(nullptr);
        // Kill is followed by a sweep that deletes the dead entity now, so that it does not live
        // on into the next test.
        if (m_gameEntity) {
            m_gameEntity->Kill();
            CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        }
        tTWSettingsEntity::GetGameSettings() = m_game;
        InputFixture::TearDown();
    }
    // Null unless a test makes a game entity; TearDown kills whatever is stored here.
    tCGEntity* m_gameEntity = nullptr;
    static constexpr int kPlayers = 4;
    tTWGameSettings m_game;
    tTWControllerSlot m_players[kPlayers];
};

// Compares every binding slot of the three tables, then checks which keyboard table user 0 holds
// before and after the switch to the in-round bindings.
TEST_F(TWInputTest, BindingTablesAsListed)
{
    TWInput_Init();
    const tPXInputBindings& menu = TWInput_GetMenuKeyboardTable();
    const tPXInputBindings& game = TWInput_GetGameKeyboardTable();
    const tPXInputBindings& mouse = TWInput_GetMouseTable();
    // The index is the binding slot and the value the control id. One id may serve several slots:
    // 124 stands in slots 4 and 22 here. The menu and game tables differ in slots 4, 5, 8, 14 and
    // 15 and agree elsewhere.
    const int32_t kMenu[kPXInputCount] = {299, 301, 296, 304, 124, 38, 141, 115, 41, 115, 129, 44, 147,
                                          148, 147, 148, 97, 50, 51, 52, 53, 54, 124, 110, 57, 58,
                                          59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70};
    const int32_t kGame[kPXInputCount] = {299, 301, 296, 304, 153, 140, 141, 115, 124, 115, 129, 44, 147,
                                          148, 127, 48, 97, 50, 51, 52, 53, 54, 124, 110, 57, 58,
                                          59, 60, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70};
    for (int i = 0; i < kPXInputCount; ++i) {
        EXPECT_EQ(menu.entries[i].control, kMenu[i]) << "menu " << i;
        EXPECT_EQ(game.entries[i].control, kGame[i]) << "game " << i;
        EXPECT_EQ(menu.entries[i].port, 0) << i;
        // The mouse table mostly runs on from 33, so slot 0 is 33 and slot 5 is 38. Five slots
        // break the run: 4 and 23 share 32, while 7, 12 and 13 repeat the ids of slots 5, 10 and
        // 11.
        const int32_t m = i == 4 || i == 23 ? 32 : i == 7 ? 38 : i == 12 ? 43 : i == 13 ? 44 : i + 33;
        EXPECT_EQ(mouse.entries[i].control, m) << "mouse " << i;
        EXPECT_EQ(mouse.entries[i].port, 1) << i;
    }
    EXPECT_TRUE(PXInput_GetMerge());
    // Init leaves user 0 on the menu table, where slot 4 is 124. Applying the game bindings turns
    // the same slot into 153 and must leave merging on.
    EXPECT_EQ(Manager()->GetUser(0)->GetBindings().entries[4].control, 124);
    TWInput_ApplyGameBindings();
    EXPECT_EQ(Manager()->GetUser(0)->GetBindings().entries[4].control, 153);
    EXPECT_TRUE(PXInput_GetMerge());
}

// A new profile's controls are the in-round keyboard table as the game
// input built it, stored low byte first: {key id, port} per binding slot.
TEST_F(TWInputTest, NewProfilesTakeTheGameKeyboardBindings)
{
    // Init comes before the profile is reset, because the profile takes its controls from the
    // table that Init builds.
    TWInput_Init();
    const tPXInputBindings& game = TWInput_GetGameKeyboardTable();
    auto profile = std::make_unique<tTWProfile>();
    profile->ResetForSlot(2);
    std::vector<uint8_t> image(tTWProfile::kSize);
    profile->Write(image.data());
    // Reads one little-endian 32-bit value at a byte offset inside the controls block. The
    // member's offset in the class serves as its offset in the image, so the image must keep that
    // layout. Slot 0 holds 299, stored as 43, 1, 0, 0: 43 + 1 * 256.
    const auto word = [&](size_t at) {
        const size_t o = offsetof(tTWProfile, m_controls) + at;
        return int32_t(uint32_t(image[o]) | uint32_t(image[o + 1]) << 8 | uint32_t(image[o + 2]) << 16 |
                       uint32_t(image[o + 3]) << 24);
    };
    // Each slot takes eight bytes, four for the id and four for the port, so the loop below covers
    // the whole block.
    static_assert(tTWProfile::kControlsSize == 8 * kPXInputCount);
    for (int i = 0; i < kPXInputCount; ++i) {
        EXPECT_EQ(word(8 * i), game.entries[i].control) << i;
        EXPECT_EQ(word(8 * i + 4), game.entries[i].port) << i;
    }
    EXPECT_EQ(word(0), 299);      // slot 0: Left
    EXPECT_EQ(word(8 * 4), 153);  // slot 4: Space
}

// With no pad attached there are three controller slots: the computer, the keyboard and the mouse.
// Lookups beyond them must fail in a defined way.
TEST_F(TWInputTest, KeyboardAndMouseOnlyGiveCpuAndTwoPlayerOnes)
{
    TWInput_Init();
    ASSERT_EQ(TWInput_GetControllerSlotCount(), 3);
    const char* kNames[] = {"CPU", "1", "1"};
    const int32_t kTypes[] = {0, 3, 5};
    for (int i = 0; i < 3; ++i) {
        EXPECT_STREQ(TWInput_GetControllerSlotName(i), kNames[i]);
        EXPECT_EQ(TWInput_GetControllerSlot(i)->m_controllerType, kTypes[i]);
        EXPECT_EQ(TWInput_GetControllerSlot(i)->m_playerNumber, i ? 1 : 0);
        // The computer has no port, so the slot index runs one ahead of the port: slots 0, 1 and 2
        // have ports -1, 0 and 1.
        EXPECT_EQ(TWInput_GetControllerSlot(i)->m_inputPort, i - 1);
    }
    EXPECT_EQ(TWInput_FindControllerSlot(6).m_inputPort, -1);  // no record: the computer slot
    // The answer is the port, not the slot index: the type 5 record sits in slot 2 but its port is
    // 1.
    EXPECT_EQ(TWInput_FindPadByType(5), 1);
    // Index 3 equals the count and is the first one out of range. It gives null, as do input
    // objects 8 and -1.
    EXPECT_EQ(TWInput_GetControllerSlot(3), nullptr);
    EXPECT_EQ(tTWInput::Get(8), nullptr);
    EXPECT_EQ(tTWInput::Get(-1), nullptr);
}

TEST_F(TWInputTest, MenuPadMinusOneKeepsTheMenuPad)
{
    TWInput_Init();
    TWInput_SetMenuPad(0, 0);
    EXPECT_EQ(TWInput_GetMenuPad(), 0);
    EXPECT_EQ(ScreenController_GetCursorMode(), 1);  // a keyboard drives the cursor
    // -1 leaves the chosen pad as it is, and the cursor must still be present and visible after
    // the call.
    TWInput_SetMenuPad(-1, 0);
    EXPECT_EQ(TWInput_GetMenuPad(), 0);
    EXPECT_EQ(tMLMenuManager::Get()->GetSlotInputMask(0), 0xFFFFFFFFu);
    EXPECT_TRUE(TWCursor_GetInstance(0)->IsPointerPresent());
    EXPECT_FALSE(TWCursor_GetInstance(0)->IsHidden());
    // A pad whose user is not connected becomes -1 unless forced.
    TWInput_SetMenuPad(9, 0);
    // Port 9 has no connected user and the second argument does not force it, so it turns into -1,
    // which again keeps pad 0.
    EXPECT_EQ(TWInput_GetMenuPad(), 0);
}

TEST_F(TWInputTest, LostPadShowsTheDialogOnceTheStateAllows)
{
    // The pad exists before Init, and takes port 2, behind the keyboard on port 0 and the mouse on
    // port 1.
    auto pad = std::make_unique<tVirtualPad>(true, "Test Pad");
    TWInput_Init();
    ASSERT_EQ(Manager()->GetPort(2)->GetControllerType(), 1);
    m_gameEntity = new tTWGameEntity(tCGHash("GameEntityForInput"));
    // The dialog concerns a pad that is in use, so the single player's record and the active
    // controller both name port 2.
    tTWSettingsEntity::GetGameSettings().m_numPlayers = 1;
    tTWSettingsEntity::GetPlayerSettings(0)->m_inputPort = 2;
    tGame::Get()->SetActiveController(2);
    tGame::Get()->SetStateForTests(27);
    MenuLib_SetCurrentScreenName("startmenu");
    // Frame has to come first: it brings the device state up to date, and the slot refresh then
    // works from it.
    auto refresh = [this] {
        Frame();
        TWInput_RefreshControllerSlots(1);
    };
    refresh();
    EXPECT_FALSE(ScreenController_IsDialogOpen());
    pad->Detach();
    refresh();
    refresh();
    EXPECT_FALSE(ScreenController_IsDialogOpen());  // never on the start menu
    // Nothing but the screen name changes here, so the earlier loss is still acted on once the
    // start menu is left.
    MenuLib_SetCurrentScreenName("ingame");
    refresh();
    ASSERT_TRUE(ScreenController_IsDialogOpen());
    EXPECT_STREQ(ScreenController_GetDialog().text, "communication_lost");
    EXPECT_STREQ(ScreenController_GetDialog().button1, "okay");
    // An open dialog looks the same whether it was shown once or three times, so the show counter
    // is compared instead.
    const int32_t shown = ScreenController_GetDialog().shown;
    refresh();
    refresh();
    EXPECT_EQ(ScreenController_GetDialog().shown, shown);  // once
}

TEST_F(TWInputTest, ShiftHeldOrRepeating)
{
    TWInput_Init();
    EXPECT_FALSE(TWInput_IsShiftHeld());
    Key(SDL_SCANCODE_RSHIFT, true);
    Frame();
    EXPECT_TRUE(TWInput_IsShiftHeld());  // pressed
    // The clock moves with no Frame in between, so these two answers come from the time since the
    // press: 100, then 700.
    input_test::g_now += 100;
    EXPECT_TRUE(TWInput_IsShiftHeld());  // held
    input_test::g_now += 600;
    EXPECT_TRUE(TWInput_IsShiftHeld());  // a repeat step
    Key(SDL_SCANCODE_RSHIFT, false);
    Frame();
    EXPECT_FALSE(TWInput_IsShiftHeld());
}

// The input objects hold what UpdateAll last read from their users, so each step runs Frame first
// and UpdateAll second.
TEST_F(TWInputTest, InputObjectsReadTheirUsers)
{
    TWInput_Init();
    TWInput_CreateAll();
    Key(SDL_SCANCODE_RETURN, true);
    Frame();
    TWInput_UpdateAll();
    tTWInput* in = tTWInput::Get(0);
    ASSERT_NE(in, nullptr);
    EXPECT_TRUE(in->IsConnected());
    // Binding slot n is bit n of the mask, and slot 4 is the accept button. The mask picks out
    // that bit because the key's control may be bound to a second slot as well.
    EXPECT_EQ(in->GetPressed() & (1u << 4), 1u << 4);
    EXPECT_TRUE(in->IsAcceptPressed());
    EXPECT_TRUE(TWInput_AnyAcceptPressed());
    EXPECT_FLOAT_EQ(in->GetValue(1u << 4), 1.0f);
    EXPECT_EQ(TWInput_FindDeviceWithPressed(1u << 4), 0);
    // The key is still down in this second frame, so the press, which lasts one frame, is gone
    // while the held bit stays.
    Frame();
    TWInput_UpdateAll();
    EXPECT_FALSE(in->IsAcceptPressed());
    EXPECT_TRUE(in->IsAcceptHeld());
    EXPECT_EQ(TWInput_GetHeld(0) & (1u << 4), 1u << 4);
    EXPECT_FALSE(tTWInput::Get(1)->IsConnected());  // the mouse user while merged
}

TEST_F(TWInputTest, RumbleReachesThePadWhileVibrationIsOn)
{
    tVirtualPad pad(true, "Test Pad");
    TWInput_Init();
    TWInput_CreateAll();
    int32_t port = -1;
    // Takes the first port that holds a pad rather than a fixed number; port stays -1 if none
    // does, which the assertion below catches.
    for (int32_t i = 0; i < 8 && port < 0; ++i)
        if (Manager()->GetPort(i)->GetControllerType() == 1)
            port = i;
    ASSERT_GE(port, 0);
    Frame();
    TWInput_UpdateAll();
    tTWInput* in = tTWInput::Get(port);
    ASSERT_NE(in, nullptr);
    // While rumble is off the request is dropped rather than kept, so the motor stays at 0.
    TWInput_EnableRumbleAll(0);
    in->Rumble(0.25f, 100);
    EXPECT_EQ(pad.low, 0);
    TWInput_EnableRumbleAll(1);
    in->Rumble(0.25f, 100);
    // A quarter of 65535 is 16383.75, and the tolerance of 1 accepts rounding either way. Both
    // motors get the same strength.
    EXPECT_NEAR(pad.low, 16384, 1);
    EXPECT_EQ(pad.high, pad.low);
    in->Rumble(3.0f, 100);  // strength stops at full
    EXPECT_EQ(pad.low, 65535);
    // 150 is past the requested 100, but the motor is stopped by the Frame that follows, not by
    // the clock alone.
    input_test::g_now += 150;
    Frame();
    EXPECT_EQ(pad.low, 0);
}

// ---- Cursors drawn ------------------------------------------------------------

class TWCursorDraw : public TWInputTest {
protected:
    // Builds a real screen on a headless GL context. The order matters: the system is set before
    // the screen is created, the shader compiler gets the device the screen made, and the
    // materials, which need both the files and the compiler, come last. Without a context the test
    // is skipped and m_host stays null.
    void SetUp() override
    {
        TWInputTest::SetUp();
        std::string error;
        m_host = plat::d3d::EglHeadlessHost::Create(&error);
        if (!m_host)
            GTEST_SKIP() << "no headless OpenGL 4.5 context: " << error;
        PXThread_RecordMainThread();
        plat::d3d::System* system = plat::d3d::CreateGLSystem(m_host.get());
        PXScreen_SetHeadlessSystem(system);
        // Gives up the reference this function got from CreateGLSystem.
        system->Release();
        PXScreen_SetBackEnd(PXSCREEN_NULL);
        // Pixel() makes its copy surface 640 by 480, so the two sizes have to be changed together.
        SetConfig({{"Width", 640}, {"Height", 480}});
        ASSERT_TRUE(PXScreen_Create(0));
        PXBitmap_Startup();
        PXFile_SetupFileSystems();  // the 2D materials are built as memory files
        // The materials draw with the data's effect files, shaders made for this device.
        m_data = std::make_unique<tPCNativeFileSystem>((std::string(WF_TEST_BINARY_DIR) + "/data").c_str());
        if (tMS3DDevice* device = MS3DDevice_Get())
            tMShader::GetCompiler()->SetDevice(device->GetD3DDevice());
        ASSERT_TRUE(PX2D_CreateMaterials());
    }
    // googletest runs this after a skip too, hence the check of m_host. The base goes first, so
    // cursors are deleted while the screen still exists, and the host outlives the screen because
    // it is a member.
    void TearDown() override
    {
        TWInputTest::TearDown();
        m_data.reset();
        if (m_host) {
            PXScreen_Destroy();
            PXScreen_SetHeadlessSystem(nullptr);
            PXScreen_SetBackEnd(PXSCREEN_AUTO);
        }
    }
    // Returns the colour at a screen position as 0xRRGGBB with alpha removed. The 2D batch is
    // flushed first, or pending draws would be missing. A failed copy or lock also gives 0, so a
    // check for black needs a check for white beside it.
    uint32_t Pixel(int x, int y)
    {
        using namespace plat::d3d;
        PX2D_Flush();
        Device* d = PXScreen_GetDevice();
        Surface* back = nullptr;
        Surface* copy = nullptr;
        uint32_t out = 0;
        SurfaceDesc desc{};
        d->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back);
        back->GetDesc(&desc);
        // GetRenderTargetData wants a system-memory surface of the back buffer's own size and
        // format, so the format is taken from its description.
        d->CreateOffscreenPlainSurface(640, 480, desc.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr);
        if (Succeeded(d->GetRenderTargetData(back, copy))) {
            LockedRect locked{};
            if (Succeeded(copy->LockRect(&locked, nullptr, D3DLOCK_READONLY))) {
                // Rows are Pitch bytes apart, which may be more than 640 * 4. Pixel (200, 150) is
                // at 150 * Pitch + 800.
                std::memcpy(&out, static_cast<const uint8_t*>(locked.pBits) + y * locked.Pitch + x * 4, 4);
                copy->UnlockRect();
            }
        }
        copy->Release();
        back->Release();
        return out & 0xFFFFFFu;
    }
    std::unique_ptr<plat::d3d::EglHeadlessHost> m_host;
    std::unique_ptr<tPCNativeFileSystem> m_data;
};

TEST_F(TWCursorDraw, ACursorWithPointerDataDrawsItsBitmapCentred)
{
    tTWCursor* c = TWCursor_GetInstance(0);
    ASSERT_NE(c->GetBitmap(), nullptr) << "//cursor/cursor";
    // Finishes the loading of the cursor bitmap, so the draws below do not depend on load timing.
    PXAsset_FlushReadyQueue();
    c->SetPosition(200.0f, 150.0f);
    // With the target cleared to black, a pixel that reads 0 is one nothing was drawn on.
    PX2D_Clear(0xFF000000u, 0);
    TWCursor_DrawAll();  // no pointer data: nothing drawn
    EXPECT_EQ(Pixel(200, 150), 0u);
    c->SetPointerPresent(true);
    TWCursor_DrawAll();
    EXPECT_EQ(Pixel(200, 150), 0xFFFFFFu);       // the dot in the middle
    // Offsets are measured from the cursor position, so hitting the dot at 0 and the ring at 13
    // shows that the bitmap is centred there. The point 60 to the right lies outside it.
    EXPECT_EQ(Pixel(200 + 13, 150), 0xFFFFFFu);  // the ring
    EXPECT_EQ(Pixel(200 + 6, 150), 0u);          // clear inside the ring
    EXPECT_EQ(Pixel(260, 150), 0u);
}

}  // namespace
