// The input manager on SDL: pushed key, mouse and window events and virtual
// joysticks reach ports and users as real devices would.
#include "PXLib/PXAsset/AssetTestSupport.h"
#include "PXLib/PXInput/InputTestSupport.h"

#include "PXLib/Src/PXInput/PC/MSInput.h"

#include <cstring>
#include <utility>
#include <vector>

namespace {

using input_test::InputFixture;
using input_test::tVirtualPad;

class PXInput : public InputFixture {
protected:
    void SetUp() override
    {
        InputFixture::SetUp();
        // The guard is reset apart from the manager, so that what one test's pads did at start
        // does not carry over into the next.
        PXPadDevice_ResetStartupGuard();
    }
    // Looks the port up by type on each call, because the configuration can move the keyboard away
    // from port 0. PortOf gives -1 if there is none, so a keyboard must be present.
    tPXInput::tPort* Keyboard() { return Manager()->GetPort(PortOf(3)); }
};

TEST_F(PXInput, KeyboardAndMouseTakeThePortsInClassOrder)
{
    // The types are 3 for the keyboard, 5 for the mouse and 0 for a port without a device.
    EXPECT_EQ(Manager()->GetPort(0)->GetControllerType(), 3);
    EXPECT_EQ(Manager()->GetPort(1)->GetControllerType(), 5);
    EXPECT_EQ(Manager()->GetPort(2)->GetControllerType(), 0);
    char name[16];
    Manager()->GetPort(2)->GetPortName(name, sizeof name);
    EXPECT_STREQ(name, "PXPORT2");
    // A port without a device answers neutrally.
    tPXInput::tPort* empty = Manager()->GetPort(15);
    EXPECT_FALSE(empty->IsConnected());
    // 32 is the id that stands for no control.
    EXPECT_EQ(empty->GetFirstPressed(nullptr), 32);
    EXPECT_STREQ(empty->GetControlName(40), "Invalid");
    // Ports run from 0 to 15 and users from 0 to 7; an index outside gives null.
    EXPECT_EQ(Manager()->GetPort(16), nullptr);
    EXPECT_EQ(Manager()->GetUser(8), nullptr);
    EXPECT_EQ(Manager()->GetUser(-1), nullptr);
}

TEST_F(PXInput, PushedKeysGiveEngineKeyIds)
{
    Manager();
    // The ids are keyboard scan codes plus 96. Return is 28, giving 124; extended keys have 128
    // added to the code first, so the keypad's Enter is 28 + 128 + 96 = 252.
    const struct {
        SDL_Scancode code;
        int32_t id;
    } kKeys[] = {{SDL_SCANCODE_LSHIFT, 138}, {SDL_SCANCODE_RETURN, 124}, {SDL_SCANCODE_LEFT, 299},
                 {SDL_SCANCODE_RIGHT, 301},  {SDL_SCANCODE_UP, 296},     {SDL_SCANCODE_DOWN, 304},
                 {SDL_SCANCODE_SPACE, 153},  {SDL_SCANCODE_ESCAPE, 97},  {SDL_SCANCODE_RSHIFT, 150},
                 // Left and right twins, and the extended keys of the keypad.
                 {SDL_SCANCODE_LCTRL, 125},  {SDL_SCANCODE_RCTRL, 253},  {SDL_SCANCODE_LALT, 152},
                 {SDL_SCANCODE_RALT, 280},   {SDL_SCANCODE_KP_ENTER, 252}, {SDL_SCANCODE_KP_DIVIDE, 277}};
    for (const auto& k : kKeys) {
        Key(k.code, true);
        Frame();
        EXPECT_EQ(Keyboard()->GetFirstRawPressed(), k.id) << k.id;
        // 1 is the answer for a key read for the first time after its press; 0 means up.
        EXPECT_EQ(Keyboard()->GetKeyState(k.id), 1) << k.id;
        Key(k.code, false);
        Frame();
        EXPECT_EQ(Keyboard()->GetFirstRawPressed(), 32);
        EXPECT_EQ(Keyboard()->GetKeyState(k.id), 0);
    }
    // A key of the map answers with its virtual id.
    Key(SDL_SCANCODE_SPACE, true);
    Frame();
    EXPECT_EQ(Keyboard()->GetFirstPressed(nullptr), 37);
    // Id 37 stands for raw key 153, Space, so both ids name the same key.
    EXPECT_EQ(PXKeyboard_MapKeyId(37), 153);
    EXPECT_EQ(PXKeyboard_MapKeyId(59), 279);
}

// Each press and each let-go of a key is seen by a reader comparing one frame
// with the last: a key pressed and let go between two frames (a quick tap on a
// slow frame) reads pressed for one frame and let go at the next, and taps on
// following frames read up between them (not as one key held down).
TEST_F(PXInput, EveryPressAndLetGoOfAKeyReadsForAFrameOfItsOwn)
{
    Manager();
    tPXInput::tPort* k = Keyboard();
    // Per frame, the key's events before it ('+' pressed, '-' let go) and
    // whether the key reads down in it.
    const struct {
        // Each frame lists the events pushed before it and the state expected after it. A key
        // changes at most once a frame and the rest wait: with "+-" on two frames running, the
        // second frame shows the first release, and the second tap follows as down, then up.
        const char* name;
        std::vector<std::pair<const char*, bool>> frames;
    } kCases[] = {
        {"a tap", {{"+-", true}, {"", false}}},
        {"held over a frame", {{"+", true}, {"", true}, {"-", false}}},
        {"taps on two frames", {{"+-", true}, {"+-", false}, {"", true}, {"", false}}},
        {"taps on three frames", {{"+-", true}, {"+-", false}, {"+-", true}, {"", false}, {"", true}, {"", false}}},
        {"two taps in a frame", {{"+-+-", true}, {"", false}, {"", true}, {"", false}, {"", false}}},
        {"a tap, then held", {{"+-+", true}, {"", false}, {"", true}, {"", true}, {"-", false}}},
    };
    // Return is a plain key and Down an extended one, so both kinds of scan code are covered.
    for (SDL_Scancode code : {SDL_SCANCODE_RETURN, SDL_SCANCODE_DOWN}) {
        const int32_t id = code == SDL_SCANCODE_RETURN ? 124 : 304;
        for (const auto& c : kCases) {
            int frame = 0;
            for (const auto& [events, down] : c.frames) {
                for (const char* e = events; *e; ++e)
                    Key(code, *e == '+');
                Frame();
                // The two ways of reading a key must agree in every frame.
                EXPECT_EQ(k->GetFirstRawPressed(), down ? id : 32) << c.name << ", frame " << frame << ", key " << id;
                EXPECT_EQ(k->GetKeyState(id) != 0, down) << c.name << ", frame " << frame << ", key " << id;
                ++frame;
            }
        }
    }
}

TEST_F(PXInput, KeyStateRepeatsOnTheEngineClock)
{
    Manager();
    Key(SDL_SCANCODE_RETURN, true);
    Frame();
    tPXInput::tPort* k = Keyboard();
    // The press reads 1, a held key 4 and a repeat 2. The first repeat comes 500 ms after the
    // first read, at 1500, and the next ones 44 ms apart, at 1544 and 1588.
    const struct {
        uint32_t at;
        int32_t state;
    } kSteps[] = {{1000, 1}, {1001, 4}, {1499, 4}, {1500, 2}, {1501, 4}, {1543, 4}, {1544, 2}, {1588, 2}, {1589, 4}};
    for (const auto& s : kSteps) {
        // No frame runs between the steps: the answer depends on the clock at the moment of the
        // read. Each repeat is handed out once, so the order of the steps matters.
        input_test::g_now = s.at;
        EXPECT_EQ(k->GetKeyState(124), s.state) << "at " << s.at;
    }
    // Virtual ids go through the map (55 is Return), 32 and below are unbound.
    EXPECT_EQ(k->GetKeyState(55), 4);
    // 5 is the answer for an unbound id, while an id far above the key range simply reads as up.
    EXPECT_EQ(k->GetKeyState(32), 5);
    EXPECT_EQ(k->GetKeyState(-7), 5);
    EXPECT_EQ(k->GetKeyState(0x7FFFFFFF), 0);
}

TEST_F(PXInput, TypedCharactersKeepTheLast32)
{
    Manager();
    // One character more than the queue holds: the oldest, 'A', is dropped and the other 32 come
    // out in the order they were typed.
    for (int i = 0; i < 33; ++i)
        PXKeyboard_PushChar(uint16_t('A' + i));
    for (int i = 1; i < 33; ++i)
        EXPECT_EQ(Keyboard()->GetChar(), uint16_t('A' + i));
    EXPECT_EQ(Keyboard()->GetChar(), 0);
}

TEST_F(PXInput, KeyNamesDoubleBracketsAndFallBackToConstants)
{
    Manager();
    // The raw id is written as scan code plus 96, here 26 for the bracket key.
    EXPECT_STREQ(Keyboard()->GetControlName(26 + 96), "[[");
    EXPECT_STREQ(Keyboard()->GetControlName(124), "Enter");
    EXPECT_STREQ(Keyboard()->GetControlName(29 + 96), "Ctrl");
    EXPECT_STREQ(Keyboard()->GetControlName(157 + 96), "Right Ctrl");
    EXPECT_STREQ(Keyboard()->GetControlName(156 + 96), "Num Enter");
    // A key without a name gets its code in hexadecimal in place of one.
    EXPECT_STREQ(Keyboard()->GetControlName(0xD4 + 96), "DIK_0xD4");
    EXPECT_STREQ(Keyboard()->GetControlName(37), "Space");  // through the map
    EXPECT_STREQ(Keyboard()->GetControlName(12), "");
}

TEST_F(PXInput, MouseCountsReachTheHalfAxes)
{
    Manager();
    const int32_t mouse = PortOf(5);
    // By default a user reads the port with its own number, so the mouse's port number also picks
    // the user.
    tPXInput::tUser* u = Manager()->GetUser(mouse);
    MouseMove(-5, 0);
    Frame();
    const tPXInputState& s = u->GetState();
    // A move of 5 to the left fills the left half axis with the plain count, not limited to 1. The
    // signed count goes to pointerDX, and stick 1 stays at rest.
    EXPECT_FLOAT_EQ(s.values[26], 5.0f);  // control 33
    EXPECT_FLOAT_EQ(s.values[27], 0.0f);  // control 34
    EXPECT_FLOAT_EQ(s.pointerDX, -5.0f);
    EXPECT_FLOAT_EQ(s.x1, 0.0f);
    EXPECT_EQ(s.flags & 1, 1);
    // Counts belong to one frame; without new motion they fall back to 0.
    Frame();
    EXPECT_FLOAT_EQ(u->GetState().values[26], 0.0f);
    MouseButton(SDL_BUTTON_LEFT, true);
    Frame();
    EXPECT_FLOAT_EQ(u->GetState().values[22], 1.0f);
    // The left button answers with id 37, the same id Space has on the keyboard.
    EXPECT_EQ(Manager()->GetPort(mouse)->GetFirstPressed(nullptr), 37);
}

TEST_F(PXInput, UnboundUserReadsDefaultsAndIsConnected)
{
    // Bindings as constructed tie no input to a port, so the user reads resting values.
    tPXInputBindings none;
    tPXInput::tUser* u = Manager()->GetUser(5);
    u->SetBindings(none);
    Frame();
    const tPXInputState& s = u->GetState();
    EXPECT_EQ(s.paramA, 48);
    EXPECT_EQ(s.paramB, 48);
    EXPECT_EQ(s.paramC, 64);
    EXPECT_FLOAT_EQ(s.pointerScaleX, 1.0f);
    EXPECT_FLOAT_EQ(s.pointerScaleY, 1.0f);
    EXPECT_EQ(s.buttons, 0u);
    EXPECT_FLOAT_EQ(s.x1, 0.0f);
    // With no port bound there is no device to miss, so the user counts as connected.
    EXPECT_TRUE(u->IsConnected());
    // Bad entries are unbound: ids below 32, ports outside 0..15.
    tPXInputBindings bad = OnPort(0);
    // An entry is a control followed by a port. The first has a control below 32, the other two a
    // port outside the range.
    bad.entries[4] = {-3, 0};
    bad.entries[5] = {37, 99};
    bad.entries[6] = {37, -1};
    u->SetBindings(bad);
    for (int i : {4, 5, 6})
        EXPECT_EQ(u->GetBindings().entries[i].control, 32) << i;
    Frame();
    // 0x70 covers bits 4, 5 and 6, the inputs of the three bad entries.
    EXPECT_EQ(u->GetState().buttons & 0x70u, 0u);
}

TEST_F(PXInput, TwoReadsInAFrameAreIdentical)
{
    tPXInput::tUser* u = Manager()->GetUser(0);
    Key(SDL_SCANCODE_SPACE, true);  // input 5 (id 38 is Right Alt; 37 Space is input 4)
    Frame();
    // Copied by value, so that a later read has nothing to do with what is compared.
    const tPXInputState first = u->GetState();
    Key(SDL_SCANCODE_SPACE, false);
    // Pumps the release through without updating the manager. Even with the keyboard cleared as
    // well, the user keeps the state taken at the last frame; the next Frame lets the release
    // show.
    SDL_PumpEvents();
    Keyboard()->ClearState();
    const tPXInputState second = u->GetState();
    EXPECT_EQ(std::memcmp(&first, &second, sizeof first), 0);
    EXPECT_EQ(first.buttons & (1u << 4), 1u << 4);
    Frame();
    EXPECT_EQ(u->GetState().buttons & (1u << 4), 0u);
}

TEST_F(PXInput, MergedMouseReachesTheKeyboardUserOnly)
{
    Manager();
    // Merging hands the mouse's input to the keyboard's user, here user 0, and leaves the mouse's
    // own user empty.
    PXInput_SetMerge(true);
    tPXInput::tUser* keyboardUser = Manager()->GetUser(0);
    tPXInput::tUser* mouseUser = Manager()->GetUser(1);
    // The pointer's position comes from the engine's cursor, while the motion counts come from the
    // mouse device.
    PXCursor_GetInstance()->SetOverride(100.0f, 200.0f);
    MouseButton(SDL_BUTTON_LEFT, true);
    MouseMove(7, 0);
    Frame();
    const tPXInputState& m = mouseUser->GetState();
    EXPECT_EQ(m.buttons, 0u);
    EXPECT_FLOAT_EQ(m.values[22], 0.0f);
    const tPXInputState& k = keyboardUser->GetState();
    EXPECT_FLOAT_EQ(k.values[22], 1.0f);
    // Two flag bits are set here, where the unmerged mouse test looks only at the lowest one.
    EXPECT_EQ(k.flags & 3, 3);
    EXPECT_EQ(k.buttons & (1u << 22), 1u << 22);
    EXPECT_FLOAT_EQ(k.pointerX, 100.0f);
    EXPECT_FLOAT_EQ(k.pointerY, 200.0f);
    EXPECT_FLOAT_EQ(k.pointerDX, 7.0f);
    EXPECT_FLOAT_EQ(k.x1, 0.0f);
    EXPECT_EQ(k.pointerActive, 1);
    // The merged mouse's port reports no connection, but the device stays acquired because it is
    // still being read for the keyboard's user.
    EXPECT_FALSE(Manager()->GetPort(1)->IsConnected());
    EXPECT_TRUE(Manager()->GetPort(1)->IsAcquired());
}

// A click's press and release both between two frames (a quick tap, or a
// slow frame) still reach the merged keyboard user: down for one frame, up
// the next.
TEST_F(PXInput, AClickWithinOneFrameIsSeenDownForOneFrame)
{
    Manager();
    PXInput_SetMerge(true);
    tPXInput::tUser* keyboardUser = Manager()->GetUser(0);
    // Both events are in before the frame runs, so reading only the button's present state would
    // miss the click.
    MouseButton(SDL_BUTTON_LEFT, true);
    MouseButton(SDL_BUTTON_LEFT, false);
    Frame();
    EXPECT_EQ(keyboardUser->GetState().buttons & (1u << 22), 1u << 22);
    Frame();
    EXPECT_EQ(keyboardUser->GetState().buttons & (1u << 22), 0u);
}

TEST_F(PXInput, AKeyboardStickNeverPressesDirectionButtons)
{
    tPXInput::tUser* u = Manager()->GetUser(0);
    // Input 26 (stick 1 x, left) is SysRq on the keyboard.
    Key(SDL_SCANCODE_PRINTSCREEN, true);
    Frame();
    const tPXInputState& s = u->GetState();
    EXPECT_FLOAT_EQ(s.x1, -1.0f);
    // The stick is fully left, yet button 0 and its value stay clear. A pad behaves differently:
    // its stick also presses the direction buttons.
    EXPECT_EQ(s.buttons & 1u, 0u);
    EXPECT_FLOAT_EQ(s.values[0], 0.0f);
    // A direction key drives the stick.
    Key(SDL_SCANCODE_PRINTSCREEN, false);
    Key(SDL_SCANCODE_RIGHT, true);
    Frame();
    // The link works one way only: the Right key moves the stick to 1, as a stick would.
    EXPECT_FLOAT_EQ(u->GetState().x1, 1.0f);
}

TEST_F(PXInput, TextEntryLatchesPostedKeysForPortsWithoutDevice)
{
    Manager();
    // Bit 0x8000 marks a key as newly posted; the low bits hold its code.
    MSInput_PendingKey = 0x8000u | 'q';
    Frame();
    Frame();  // a frame without a posted key leaves it latched
    EXPECT_EQ(Manager()->GetPort(9)->GetChar(), 'q');
    // Reading takes the character away, so a second read finds nothing.
    EXPECT_EQ(Manager()->GetPort(9)->GetChar(), 0);
    // Bit 0x4000 marks an extended key. The arrow then arrives as the small code 1 and not as a
    // printable character.
    MSInput_PendingKey = 0x8000u | 0x4000u | 37;  // extended Left
    Frame();
    EXPECT_EQ(Manager()->GetPort(9)->GetChar(), 1);
    MSInput_PendingKey = 0x8000u | 'w';
    Frame();
    // Without the 0x8000 bit the value counts as no new key, and it also wipes the 'w' that was
    // latched but not yet read.
    MSInput_PendingKey = 'w';  // a bare code cancels it
    Frame();
    EXPECT_EQ(Manager()->GetPort(9)->GetChar(), 0);
}

TEST_F(PXInput, DeactivationUnacquiresAndActivationReacquiresNextPoll)
{
    Manager();
    int32_t inactive = 0;
    // The callback's argument points to an integer, 0 for losing activation and 1 for gaining it.
    PXCallBack_Fire(PXCallBack_ActivateList, &inactive);
    Key(SDL_SCANCODE_RETURN, true);
    Frame();
    EXPECT_EQ(Keyboard()->GetFirstRawPressed(), 32);
    int32_t active = 1;
    PXCallBack_Fire(PXCallBack_ActivateList, &active);
    // Activation alone does not take the devices back; this frame's poll does. The key is pushed
    // again afterwards because the first press fell in the inactive time.
    Frame();
    Key(SDL_SCANCODE_RETURN, true);
    Frame();
    EXPECT_EQ(Keyboard()->GetFirstRawPressed(), 124);
}

// ---- Pads ------------------------------------------------------------------

TEST_F(PXInput, TheManagerHandsBackTheInputPartsItStartedAndNoOthers)
{
    // Undoes the fixture's start, so that the manager has to start SDL's input parts itself and
    // therefore owns them.
    plat::input::Shutdown();  // the fixture's own start
    ASSERT_FALSE(plat::input::IsInitialized());
    Manager();
    EXPECT_TRUE(plat::input::IsInitialized());
    tPXInput::Delete();
    EXPECT_FALSE(plat::input::IsInitialized()) << "SDL's input parts went back with the manager";

    // From here the start belongs to the test, so deleting the manager must leave it alone.
    // TearDown ends it.
    ASSERT_TRUE(plat::input::Initialize());  // as the fixture holds it
    tVirtualPad pad(true, "Test Pad");
    Manager();
    tPXInput::Delete();
    EXPECT_TRUE(plat::input::IsInitialized()) << "a start the manager did not make stays";
    EXPECT_NE(SDL_NumJoysticks(), 0) << "and the pads opened under it";
}

TEST_F(PXInput, ShutdownClearsTheInstanceAndDestroysWhatItIsGiven)
{
    Manager();
    PXInput_Shutdown(tPXInput::GetInstance());
    EXPECT_FALSE(tPXInput::Exists());
    // Null is accepted, and calling it with no manager left changes nothing.
    PXInput_Shutdown(nullptr);
    EXPECT_FALSE(tPXInput::Exists());
    EXPECT_NE(Manager(), nullptr);  // a new one on the next use
}

TEST_F(PXInput, TheManagerReadsThePadDescriptionsFile)
{
    // The descriptions are read while a manager is being made, so any earlier one has to go and
    // the file must be written before the next Manager call.
    tPXInput::Delete();
    asset_test::tTempData data;
    const std::string text = "::Name=File Pad\nBUTTON1 BUTTON3 \"Q\"\n::END\n";
    data.Write("InputDevices.txt", std::vector<uint8_t>(text.begin(), text.end()));
    Manager();
    const tPXPadDescription* d = MSInput_Get()->descriptions;
    ASSERT_NE(d, nullptr);
    EXPECT_STREQ(d->name, "File Pad");
    EXPECT_EQ(d->controls[4], 3);
    // Deleted before the temporary data folder goes out of scope.
    tPXInput::Delete();
}

TEST_F(PXInput, PadsFirstOrdersThePorts)
{
    tVirtualPad pad(true, "Test Pad");
    // Without the setting, a pad comes after keyboard and mouse, on port 2.
    EXPECT_EQ(Manager()->GetPort(2)->GetControllerType(), 1);
    // Port order is settled when the manager is made, so each change of configuration needs a new
    // manager.
    tPXInput::Delete();
    SetConfig({{"PadsFirst", 1}});
    EXPECT_EQ(Manager()->GetPort(0)->GetControllerType(), 1);
    EXPECT_EQ(Manager()->GetPort(1)->GetControllerType(), 3);
    EXPECT_EQ(Manager()->GetPort(2)->GetControllerType(), 5);
    tPXInput::Delete();
    SetConfig({{"PadsFirst", 1}, {"DisableMouse", 1}});
    EXPECT_EQ(Manager()->GetPort(1)->GetControllerType(), 3);
    // With the mouse disabled no port is kept free for it: pad and keyboard take 0 and 1, and port
    // 2 is empty.
    EXPECT_EQ(Manager()->GetPort(2)->GetControllerType(), 0);
}

TEST_F(PXInput, PadAxesGoThroughTheDeadZone)
{
    tVirtualPad pad(true, "Test Pad");
    const int32_t port = PortOf(1);
    ASSERT_GE(port, 0);
    tPXInput::tUser* u = Manager()->GetUser(port);
    // 19661 is 0.6 of full travel and reads as 0.5, while 4916 is 0.15 and reads as 0. That fits a
    // dead zone of 0.2 with the rest stretched to the full range: (0.6 - 0.2) / 0.8 = 0.5.
    const struct {
        int16_t raw;  // -1000..1000 scaled from SDL's -32768..32767
        float value;
    } kCases[] = {{19661, 0.5f}, {4916, 0.0f}, {32767, 1.0f}, {-19661, 0.0f}};
    for (const auto& c : kCases) {
        pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, c.raw);
        Frame();
        const tPXInputState& s = u->GetState();
        EXPECT_NEAR(s.values[27], c.value, 1e-3f) << c.raw;  // stick 1 x, positive half
        // values[27] holds only the positive half, but x1 is signed. For -19661 the half axis is 0
        // and x1 is 0 - 0.5 = -0.5.
        EXPECT_NEAR(s.x1, c.value - (c.raw < 0 ? 0.5f : 0.0f), 1e-3f) << c.raw;
        // The stick presses the pad's direction button too.
        EXPECT_NEAR(s.values[1], c.value, 1e-3f) << c.raw;
        // Bit 1 is the button for right; it goes down once the value is above 0.1.
        EXPECT_EQ((s.buttons >> 1) & 1u, c.value > 0.1f ? 1u : 0u) << c.raw;
    }
}

TEST_F(PXInput, PadRumblesWhileEnabledForItsDuration)
{
    tVirtualPad pad(true, "Test Pad");
    const int32_t port = PortOf(1);
    ASSERT_GE(port, 0);
    tPXInput::tUser* u = Manager()->GetUser(port);
    Frame();
    // Vibration off: nothing moves.
    u->EnableRumble(false);
    // A request made while vibration is off is dropped, so the motors stay at 0.
    u->Rumble(0.5f, 300);
    EXPECT_EQ(pad.low, 0);
    u->EnableRumble(true);
    u->Rumble(0.5f, 300);
    // Half strength is half of the 16-bit motor range, 65535 / 2, and both motors get the same
    // value.
    EXPECT_NEAR(pad.low, 32768, 1);
    EXPECT_EQ(pad.high, pad.low);
    // 200 of the 300 ms have passed, so the motors must still run; the next step brings it to 400.
    input_test::g_now += 200;
    Frame();
    EXPECT_NEAR(pad.low, 32768, 1);
    // Past the duration the frame's update stops the motors.
    input_test::g_now += 200;
    Frame();
    EXPECT_EQ(pad.low, 0);
    EXPECT_EQ(pad.high, 0);
    // Turning vibration off stops a running rumble at once.
    u->Rumble(1.0f, 5000);
    // Starting and switching off reach the motors directly, with no Frame needed. Only the end of
    // the duration waits for a frame.
    EXPECT_EQ(pad.low, 65535);
    u->EnableRumble(false);
    EXPECT_EQ(pad.low, 0);
}

TEST_F(PXInput, HatAt4500IsUpAndRight)
{
    tVirtualPad stick(false, "Test Stick");
    const int32_t port = PortOf(2);
    ASSERT_GE(port, 0);
    tPXInput::tUser* u = Manager()->GetUser(port);
    stick.Hat(SDL_HAT_RIGHTUP);
    Frame();
    // One hat position gives two buttons: bit 1 for right and bit 2 for up.
    EXPECT_EQ(u->GetState().buttons & 0xFu, (1u << 1) | (1u << 2));
    stick.Hat(SDL_HAT_CENTERED);
    Frame();
    EXPECT_EQ(u->GetState().buttons & 0xFu, 0u);
    stick.Button(0, true);
    Frame();
    // The first button follows the four directions, so it lands on bit 4.
    EXPECT_EQ(u->GetState().buttons & (1u << 4), 1u << 4);
    EXPECT_EQ(Manager()->GetPort(port)->GetFirstPressed(nullptr), 37);  // input 4
}

TEST_F(PXInput, UnpluggedPadIsReportedOnceAndRegained)
{
    // Held by pointer and kept for the whole test, because the same pad is detached and later
    // attached again.
    auto pad = std::make_unique<tVirtualPad>(true, "Test Pad");
    ASSERT_EQ(PortOf(1), 2);
    // Users 0 and 3 both read the pad's port and user 2 is cut off from it. The reports must go by
    // bindings, not by matching numbers.
    Manager()->GetUser(0)->SetBindings(OnPort(2));
    Manager()->GetUser(2)->SetBindings(tPXInputBindings{});
    Manager()->GetUser(3)->SetBindings(OnPort(2));
    std::vector<tPXInputDeviceChange> reports;
    // A plain function pointer can capture nothing, so the list of reports travels through the
    // user argument. Each report is copied as it arrives.
    PXCallBack_Add(*Manager()->GetCallbackList(), [](void* argument, void* user) -> int32_t {
        static_cast<std::vector<tPXInputDeviceChange>*>(user)->push_back(*static_cast<tPXInputDeviceChange*>(argument));
        return 0;
    }, &reports);
    Frame();
    EXPECT_TRUE(reports.empty());
    pad->Detach();
    Frame();
    ASSERT_EQ(reports.size(), 1u);
    // The masks have one bit per index: port 2 is 0x4, and users 0 and 3 are 0x1 + 0x8 = 0x9.
    EXPECT_EQ(reports[0].lostPorts, 0x4u);
    EXPECT_EQ(reports[0].lostUsers, 0x9u);
    EXPECT_EQ(reports[0].regainedPorts, 0u);
    EXPECT_FALSE(Manager()->GetPort(2)->IsConnected());
    Frame();
    Frame();
    EXPECT_EQ(reports.size(), 1u);  // quiet frames report nothing
    pad->Attach();
    // Finding the pad again may take more than one frame, so up to three are allowed, stopping as
    // soon as the report arrives.
    for (int i = 0; i < 3 && reports.size() == 1; ++i)
        Frame();
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].regainedPorts, 0x4u);
    EXPECT_EQ(reports[1].regainedUsers, 0x9u);
    EXPECT_EQ(reports[1].lostPorts, 0u);
    EXPECT_TRUE(Manager()->GetPort(2)->IsConnected());
    pad->Axis(SDL_CONTROLLER_AXIS_LEFTX, 32767);
    Frame();
    // The binding outlived the gap: user 3 reads the pad again without being bound anew.
    EXPECT_FLOAT_EQ(Manager()->GetUser(3)->GetState().values[27], 1.0f);
}

TEST_F(PXInput, FullDeflectionAtStartSuppressesThePad)
{
    tVirtualPad pad(true, "Test Pad");
    // The axes and the button are set before the manager exists, so the pad already looks fully
    // pushed when it is first read.
    for (int a : {SDL_CONTROLLER_AXIS_LEFTX, SDL_CONTROLLER_AXIS_LEFTY, SDL_CONTROLLER_AXIS_TRIGGERLEFT,
                  SDL_CONTROLLER_AXIS_RIGHTX})
        pad.Axis(a, 32767);
    pad.Button(SDL_CONTROLLER_BUTTON_A, true);
    Manager();
    const int32_t port = PortOf(1);
    Frame();
    tPXInput::tUser* u = Manager()->GetUser(port);
    // Button A is held down, yet nothing gets through from the suppressed pad.
    EXPECT_EQ(u->GetState().buttons, 0u);
    // Letting one axis go back to rest is not enough to lift the suppression.
    pad.Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
    Frame();
    EXPECT_EQ(u->GetState().buttons, 0u);  // until the pad is initialised again
}

}  // namespace
