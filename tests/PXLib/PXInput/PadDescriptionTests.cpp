// Pad descriptions of "InputDevices.txt" and the control maps a pad takes
// from them, from the built-in maps or from the automatic layout.
#include "PXLib/Src/PXInput/PC/MSInput.h"
#include "PXLib/Src/PXInput/Shared/PXPadDescription.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace {

namespace pin = plat::input;

// Owns one parsed list for the length of a test: the constructor parses `text`, the destructor
// frees the whole chain from its head. Text that holds no description leaves `list` null, so the
// destructor passes null to the free function in that case.
struct tList {
    std::string text;
    tPXPadDescription* list = nullptr;
    explicit tList(std::string t) : text(std::move(t))
    {
        list = PXPadDescription_Parse(text.data(), text.size());
    }
    ~tList() { PXPadDescription_Free(list); }
    int Count() const
    {
        // Walks the `next` links, so a null list counts 0; the case with lines before any ::Name
        // relies on that.
        int n = 0;
        for (auto* d = list; d; d = d->next)
            ++n;
        return n;
    }
};

// A pad with the six axes of the controller layout (x, y, z, rx, ry, rz).
void GiveAxes(tPadDevice& pad, int count = 6)
{
    // The order follows the numeric AxisKind values, and the names matter: the case "Z Rotation-"
    // finds its axis through the name stored here. `count` must not exceed the six entries.
    static constexpr const char* kNames[6] = {"X Axis", "Y Axis", "Z Axis", "X Rotation", "Y Rotation", "Z Rotation"};
    pad.m_axisCount = count;
    for (int k = 0; k < count; ++k) {
        pad.m_axes[k].kind = pin::AxisKind(k);
        // Byte offset of a four-byte axis value: slot 3 (rx) is at 12, the number tests read back
        // from m_axisOffset.
        pad.m_axes[k].offset = uint32_t(4 * k);
        std::snprintf(pad.m_axes[k].name, sizeof pad.m_axes[k].name, "%s", kNames[k]);
    }
}

TEST(PadDescription, DemoFileGivesTheControllerLayout)
{
    // Opened in binary mode so that the line ends reach the parser exactly as they are stored.
    std::ifstream in(std::string(WF_TEST_SOURCE_DIR) + "/data/InputDevices.txt", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    tList l(text.str());
    ASSERT_EQ(l.Count(), 5);
    EXPECT_STREQ(l.list->name, "Nintendo Switch Pro Controller");  // newest first
    tPadDevice pad;
    GiveAxes(pad);
    pad.ChooseMap("Xbox 360 Controller", l.list);
    // Input n is at map[n + 1]. Control ids share one number line: buttons start at 1, the
    // directions of hat 0 are 17, 21, 25 and 29, and axis halves start at 33 as 33 + 2 * slot,
    // plus 1 for the positive half.
    const int32_t* map = pad.m_controlMap;
    EXPECT_EQ(map[0], 0);
    // No HAT lines: the directions are hat 0.
    EXPECT_EQ(map[1], 17);
    EXPECT_EQ(map[2], 21);
    EXPECT_EQ(map[3], 25);
    EXPECT_EQ(map[4], 29);
    EXPECT_EQ(map[1 + 4], 1);   // BUTTON1 is A
    EXPECT_EQ(map[1 + 16], 8);  // START
    EXPECT_EQ(map[1 + 23], 2);  // BACK is B
    EXPECT_EQ(map[1 + 26], 33); // ANALOGX1+ from x below 0
    EXPECT_EQ(map[1 + 27], 34);
    EXPECT_EQ(map[1 + 30], 33 + 2 * 3);  // right stick x is rx, slot 3
    // m_half and m_axisOffset are indexed by control id, not by input. Id 34 is the half of x
    // above 0; id 39 is slot 3, hence offset 4 * 3 = 12.
    EXPECT_EQ(pad.m_half[34], 1);
    EXPECT_EQ(pad.m_axisOffset[39], 12);
    // ControlName takes a different number from the map's control ids: 33 + input, so 37 is input
    // 4. An id below 33, such as 20, gives "ID_NONE".
    EXPECT_STREQ(pad.ControlName(33 + 4), "A");
    EXPECT_STREQ(pad.ControlName(33 + 16), "START");
    EXPECT_STREQ(pad.ControlName(33 + 18), "LEFT");  // still "ERR": the automatic name
    EXPECT_STREQ(pad.ControlName(20), "ID_NONE");
}

TEST(PadDescription, Cases)
{
    // Each row gives a text, the number of descriptions it must yield, and one input with the
    // control it must get. In the ::END row the second ::Name opens no new description, so the
    // count stays 1 and BUTTON2 still sets input 5. "Z Rotation-" is slot 5, positive half: 33 + 2
    // * 5 + 1 = 44.
    const struct {
        const char* what;
        const char* text;
        int count;
        // Input number before the shift by one: 0 to 3 are the directions, 4 is BUTTON1, 26 is
        // ANALOGX1+.
        int input;
        int32_t control;
        int half;  // -1: not an axis
    } kCases[] = {
        {"no HAT lines: hat 0", "::Name=P\nBUTTON1 BUTTON3 \"Go\"\n::END\n", 1, 0, 17, -1},
        {"buttons kept without HAT lines", "::Name=P\nBUTTON1 BUTTON3 \"Go\"\n::END\n", 1, 4, 3, -1},
        {"HAT lines replace hat 0", "::name = P\nHAT_UP BUTTON9\n::end\n", 1, 0, 0, -1},
        {"GUID_XAxis- is the positive half", "::Name=P\nANALOGX1+ GUID_XAxis-\n::END\n", 1, 26, 34, 1},
        {"GUID_XAxis+ is the negative half", "::Name=P\nANALOGX1+ GUID_XAxis+\n::END\n", 1, 26, 33, 0},
        {"an axis by its own name", "::Name=P\nANALOGY2- \"Z Rotation-\"\n::END\n", 1, 33, 34 + 10, 1},
        {"an axis the pad lacks is skipped", "::Name=P\nANALOGX1+ GUID_SLIDER0+\n::END\n", 1, 26, 0, -1},
        {"missing ::END takes the rest", "::Name=P\nBUTTON1 BUTTON2\n::Name=Q\nBUTTON2 BUTTON5\n", 1, 5, 5, -1},
        {"unknown keys are ignored", "::Name=P\nFROB BUTTON4\nBUTTON1, BUTTON6 ; comment\n::END\n", 1, 4, 6, -1},
        {"comments and blank lines", "; only\n\n::Name=P ; c\n\n  BUTTON8 BUTTON7\n::END", 1, 11, 7, -1},
        {"button numbers out of range", "::Name=P\nBUTTON1 BUTTON99\nBUTTON2 BUTTON-3\n::END\n", 1, 4, 0, -1},
        {"lines before any ::Name", "BUTTON1 BUTTON2\n", 0, 0, 0, -1},
        {"the last line without its end", "::Name=P\nBUTTON2 BUTTON12", 1, 5, 12, -1},
    };
    for (const auto& c : kCases) {
        tList l(c.text);
        ASSERT_EQ(l.Count(), c.count) << c.what;
        // With no description the list is null, and reading l.list->name below would dereference
        // it.
        if (!c.count)
            continue;
        tPadDevice pad;
        GiveAxes(pad);
        pad.ChooseMap(l.list->name, l.list);
        EXPECT_EQ(pad.m_controlMap[c.input + 1], c.control) << c.what;
        // Rows with -1 expect a button, a hat or no control at all, so there is no axis half to
        // look up.
        if (c.half >= 0) {
            EXPECT_EQ(pad.m_half[c.control], c.half) << c.what;
        }
    }
}

TEST(PadDescription, FieldsAreBounded)
{
    // Each part overruns its field: the name keeps 127 characters, the label 31, each leaving room
    // for the terminator, and 200 axis lines are cut to 128. The description itself must survive
    // all three.
    std::string text = "::Name=" + std::string(300, 'N') + "\nBUTTON1 BUTTON1 \"" + std::string(80, 'L') + "\"\n";
    for (int i = 0; i < 200; ++i)
        text += "ANALOGX1+ GUID_XAxis+\n";
    text += "::END\n";
    tList l(text);
    ASSERT_EQ(l.Count(), 1);
    EXPECT_EQ(std::string(l.list->name), std::string(127, 'N'));
    // labels is indexed by input without the shift used in the map, so BUTTON1 is entry 4.
    EXPECT_EQ(std::string(l.list->labels[4]), std::string(31, 'L'));
    EXPECT_EQ(l.list->axisLineCount, 128);
    EXPECT_EQ(PXPadDescription_Parse(nullptr, 10), nullptr);
    EXPECT_EQ(PXPadDescription_Parse("", 0), nullptr);
}

TEST(PadDescription, DefaultNamedPadTakesTheFirstDescription)
{
    tList l("::Name=First\nBUTTON1 BUTTON5\n::END\n::Name=Second\nBUTTON1 BUTTON6\n::END\n");
    tPadDevice pad;
    GiveAxes(pad);
    // Neither description is called "Default", so the pad takes the head of the list. BUTTON1 is
    // input 4, which is map entry 5.
    pad.ChooseMap("Default", l.list);
    EXPECT_EQ(pad.m_controlMap[5], 6);  // the newest, "Second", is first in the list
    pad.ChooseMap("second", l.list);
    EXPECT_EQ(pad.m_controlMap[5], 6);
}

TEST(PadDescription, BuiltInMapsByExactName)
{
    const struct {
        const char* name;
        // The numbers in the field names are ControlName ids, 33 + input. The map entry is the id
        // less 32: 37 is entry 5, 45 is entry 13 and 49 is entry 17.
        int32_t ids37[4];
        int32_t ids45[4];
        int32_t ids49[2];
    } kMaps[] = {
        {"Eliminator GamePad Pro", {1, 2, 3, 4}, {5, 6, 7, 8}, {0, 0}},
        {"Logic 3 PC Intruder / PC Raider Ver 1", {3, 1, 4, 2}, {5, 6, 0, 0}, {7, 8}},
        {"FireStorm Dual Power", {2, 1, 3, 4}, {5, 6, 7, 0}, {8, 0}},
        {"3 axis 12 button joystick with hat switch", {1, 2, 3, 4}, {7, 5, 8, 6}, {0, 0}},
    };
    for (const auto& m : kMaps) {
        tPadDevice pad;
        GiveAxes(pad, 2);
        // With no description list, the pad's name alone selects the built-in map.
        pad.ChooseMap(m.name, nullptr);
        for (int k = 0; k < 4; ++k) {
            EXPECT_EQ(pad.m_controlMap[5 + k], m.ids37[k]) << m.name;
            EXPECT_EQ(pad.m_controlMap[13 + k], m.ids45[k]) << m.name;
        }
        EXPECT_EQ(pad.m_controlMap[17], m.ids49[0]) << m.name;
        EXPECT_EQ(pad.m_controlMap[23], 1) << m.name;
        EXPECT_EQ(pad.m_controlMap[24], 2) << m.name;
        EXPECT_EQ(pad.m_controlMap[1], 0) << m.name;  // no directions and no axes
        EXPECT_EQ(pad.m_controlMap[27], 0) << m.name;
        // A built-in map names an input after its button, so the second row gives "Button_3" for
        // id 37.
        char expected[16];
        std::snprintf(expected, sizeof expected, "Button_%d", m.ids37[0]);
        EXPECT_STREQ(pad.ControlName(37), expected) << m.name;
    }
    tPadDevice pad;
    GiveAxes(pad, 2);
    pad.ChooseMap("firestorm dual power", nullptr);  // case matters: automatic
    // Entry 1 tells the two outcomes apart: the built-in maps leave it 0, the automatic layout
    // puts hat 0 there.
    EXPECT_EQ(pad.m_controlMap[1], 17);
}

TEST(PadDescription, AutomaticLayout)
{
    tPadDevice pad;
    GiveAxes(pad);
    pad.ChooseMap("Some Pad", nullptr);
    const int32_t* map = pad.m_controlMap;
    // Indexed by map entry. Buttons 5 to 8 occur twice, at entries 9 to 12 and again at 13 to 16.
    // From entry 27 on, the control is the entry plus 6.
    const int32_t kExpected[kPXInputCount] = {0,  17, 21, 25, 29, 1,  2,  3,  4,  5,  6,  7,  8,
                                              5,  6,  7,  8,  0,  0,  0,  0,  0,  0,  1,  2,  0,
                                              0,  33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43};
    for (int i = 0; i < kPXInputCount; ++i)
        EXPECT_EQ(map[i], kExpected[i]) << i;
    // Stick 1 reads x and y; 37/38 axis b (rx), 39/40 axis a (z); then ry, rz.
    const int32_t kOffsets[] = {0, 0, 4, 4, 12, 12, 8, 8, 16, 16, 20, 20};
    // Two controls share each axis, the even c being the negative half. Here 37 reads offset 12
    // and 39 offset 8, the reverse of slot order, whereas a description puts rx at 39.
    for (int c = 0; c < 12; ++c) {
        EXPECT_EQ(pad.m_axisOffset[33 + c], kOffsets[c]) << 33 + c;
        EXPECT_EQ(pad.m_half[33 + c], c % 2) << 33 + c;
    }
    EXPECT_STREQ(pad.ControlName(33), "LEFT");
    EXPECT_STREQ(pad.ControlName(33 + 12), "BUTTONLWING");
    EXPECT_STREQ(pad.ControlName(33 + 26), "ANALOGUEL");
    EXPECT_STREQ(pad.ControlName(33 + 30), "ANALOGUER");
    EXPECT_STREQ(pad.ControlName(5000), "LEFT");  // ids above 70 name input 0
}

TEST(PadDescription, ValuesOfButtonsHatsAndAxes)
{
    tPadDevice pad;
    GiveAxes(pad);
    pad.ChooseMap("Some Pad", nullptr);
    // 600 must read 0.5 and 1000 must read 1.0; a straight line through these two points reaches
    // zero at 200, so the value is not simply x / 1000.
    pad.m_state.x = 600;
    pad.m_state.y = -150;
    // Hundredths of a degree clockwise from up: 4500 is up and right, so both directions read 1.0
    // at once.
    pad.m_state.pov[0] = 4500;
    // The high bit marks a pressed button. The array counts from 0, so index 2 is control id 3.
    pad.m_state.buttons[2] = 0x80;
    pad.m_acquired = 1;
    EXPECT_FLOAT_EQ(pad.Value(34), 0.5f);   // x above 0
    EXPECT_FLOAT_EQ(pad.Value(33), 0.0f);
    EXPECT_FLOAT_EQ(pad.Value(35), 0.0f);   // y -150 is inside the dead zone
    EXPECT_FLOAT_EQ(pad.Value(25), 1.0f);   // hat 0 up
    EXPECT_FLOAT_EQ(pad.Value(21), 1.0f);   // hat 0 right
    EXPECT_FLOAT_EQ(pad.Value(17), 0.0f);
    EXPECT_FLOAT_EQ(pad.Value(3), 1.0f);    // button 2
    EXPECT_FLOAT_EQ(pad.Value(-1), 0.0f);
    EXPECT_FLOAT_EQ(pad.Value(0x7FFFFF22), 0.5f);  // the low byte counts: 34
    pad.m_state.x = 1000;
    EXPECT_FLOAT_EQ(pad.Value(34), 1.0f);
    // The result is 33 + input, here 33 + 27, and not control id 34. Hat 0 and button 2 also read
    // 1.0 at this point, yet the axis half is reported.
    EXPECT_EQ(pad.FirstPressed(nullptr), 60);  // the largest half: x above 0 (entry 28)
}

}  // namespace
