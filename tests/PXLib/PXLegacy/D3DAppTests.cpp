/*
 * Checks the Direct3D 9 sample-framework helpers: the growing array, the framework timer, the
 * string, format, matrix and vertex-element utilities, and the device cursor. The timer runs on a
 * clock the test moves by hand, and the cursor goes to a recording device whose call log is
 * searched afterwards. The timer's clock and the model feature mask are shared by the whole
 * process, so the tests that change them put them back before they end.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Platform/D3D9/D3D9Adapters.h"
#include "Platform/D3D9/D3D9Recording.h"
#include "Platform/Window/PlatWindow.h"
#include "PXLib/Src/PXLegacy/PC/D3DAPP/d3denumeration.h"
#include "PXLib/Src/PXLegacy/PC/D3DAPP/d3dmode.h"
#include "PXLib/Src/PXLegacy/PC/D3DAPP/dxutil.h"
#include "PXModel.h"

using namespace plat::d3d;

TEST(CD3DArrayList, SeventeenthElementDoublesCapacityAndKeepsTheFirstSixteen)
{
    CD3DArrayList list(CD3DARRAYLIST_VALUE, sizeof(DisplayMode));
    for (uint32_t i = 0; i < 17; ++i) {
        const DisplayMode m{640 + i, 480, 60, D3DFMT_X8R8G8B8};
        ASSERT_EQ(list.Add(&m), D3D_OK);
        // The first add already gives room for 16. The element at i = 16 is the seventeenth and
        // doubles that to 32.
        EXPECT_EQ(list.Capacity(), i < 16 ? 16u : 32u);
    }
    for (uint32_t i = 0; i < 17; ++i)
        EXPECT_EQ(static_cast<DisplayMode*>(list.GetAt(i))->Width, 640 + i);
    EXPECT_EQ(list.GetAt(17), nullptr);
    // The two differ only in refresh rate, so Contains has to compare the whole element, not just
    // the size.
    const DisplayMode present{645, 480, 60, D3DFMT_X8R8G8B8}, absent{645, 480, 75, D3DFMT_X8R8G8B8};
    EXPECT_TRUE(list.Contains(&present));
    EXPECT_FALSE(list.Contains(&absent));

    // A pointer list needs no element size: it keeps the address itself and compares addresses.
    CD3DArrayList pointers(CD3DARRAYLIST_POINTER, 0);
    int a = 1, b = 1;
    ASSERT_EQ(pointers.Add(&a), D3D_OK);
    EXPECT_EQ(pointers.GetAt(0), &a);
    EXPECT_TRUE(pointers.Contains(&a));
    EXPECT_FALSE(pointers.Contains(&b));  // equal value, other pointer

    // A value list with elements of zero bytes has nothing to copy, so Add must refuse.
    CD3DArrayList empty(CD3DARRAYLIST_VALUE, 0);
    EXPECT_EQ(empty.Add(&a), E_FAIL);
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
}

namespace {
double g_now = 100.0;
double TestClock() { return g_now; }
} // namespace

TEST(CD3DFrameworkTimer, StopStartAndAdvanceMoveApplicationTimeAsPauseAndStepExpect)
{
    // The clock must be in place before the reset, since application time is counted from the
    // clock's value at that moment, here 100.
    CD3DFrameworkTimer_SetClock(&TestClock);
    g_now = 100.0;
    CD3DFrameworkTimer(TIMER_RESET);
    g_now = 101.0;
    EXPECT_NEAR(CD3DFrameworkTimer(TIMER_GETAPPTIME), 1.0, 1e-4);
    CD3DFrameworkTimer(TIMER_STOP);
    g_now = 105.0;  // stopped: application time stands still
    EXPECT_NEAR(CD3DFrameworkTimer(TIMER_GETAPPTIME), 1.0, 1e-4);
    EXPECT_NEAR(CD3DFrameworkTimer(TIMER_GETABSOLUTETIME), 105.0, 1e-4);
    CD3DFrameworkTimer(TIMER_ADVANCE);
    CD3DFrameworkTimer(TIMER_ADVANCE);
    // Each ADVANCE adds a tenth of a second: 1.0 + 2 * 0.1.
    EXPECT_NEAR(CD3DFrameworkTimer(TIMER_GETAPPTIME), 1.2, 1e-4);
    CD3DFrameworkTimer(TIMER_START);  // the stopped span is skipped, the steps kept
    g_now = 106.0;
    // 1.2 carried over, plus the second from 105 to 106; the four stopped seconds do not count.
    EXPECT_NEAR(CD3DFrameworkTimer(TIMER_GETAPPTIME), 2.2, 1e-4);
    EXPECT_NEAR(CD3DFrameworkTimer(TIMER_GETELAPSEDTIME), 1.0, 1e-4);
    // Reading the elapsed time also moves its starting mark, so a second read at the same clock
    // value gives 0.
    EXPECT_NEAR(CD3DFrameworkTimer(TIMER_GETELAPSEDTIME), 0.0, 1e-4);
    // Advancing a running timer must not freeze it.
    CD3DFrameworkTimer(TIMER_ADVANCE);
    g_now = 107.0;
    // 2.2 plus the one second the clock moved. ADVANCE on a running timer adds no tenth.
    EXPECT_NEAR(CD3DFrameworkTimer(TIMER_GETAPPTIME), 3.2, 1e-4);
    EXPECT_EQ(CD3DFrameworkTimer(42), -1.0f);
    CD3DFrameworkTimer_SetClock(nullptr);
}

TEST(CD3DUtil, CopiesBoundedAndNamesFormats)
{
    char buf[6];
    // The filler would show up in the comparison if the copy left out its terminator. Six bytes
    // hold "Gamma" and the terminator.
    std::memset(buf, 'x', sizeof buf);
    CD3DUtil_CopyString(buf, "Gamma Linear", sizeof buf);
    EXPECT_STREQ(buf, "Gamma");
    CD3DUtil_CopyString(buf, "ab", sizeof buf);
    EXPECT_STREQ(buf, "ab");

    EXPECT_STREQ(CD3DUtil_FormatName(D3DFMT_X8R8G8B8, true), "D3DFMT_X8R8G8B8");
    EXPECT_STREQ(CD3DUtil_FormatName(D3DFMT_D24S8, false), "D24S8");
    EXPECT_STREQ(CD3DUtil_FormatName(Format(12345), true), "Unknown format");
    EXPECT_STREQ(CD3DUtil_FormatName(Format(12345), false), "Unknown format");

    Matrix m;
    // A pattern that is neither 0 nor 1 in any element proves that all sixteen are written.
    std::memset(&m, 0x7F, sizeof m);
    CD3DUtil_MatrixIdentity(&m);
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_EQ(m.m[r][c], r == c ? 1.0f : 0.0f);

    struct Row {
        uint8_t type;
        uint32_t size;
    };
    for (const Row& r : {Row{D3DDECLTYPE_FLOAT1, 4}, Row{D3DDECLTYPE_FLOAT2, 8}, Row{D3DDECLTYPE_FLOAT3, 12}, Row{D3DDECLTYPE_FLOAT4, 16},
                         Row{D3DDECLTYPE_D3DCOLOR, 4}, Row{D3DDECLTYPE_SHORT4, 8}, Row{8, 0}, Row{D3DDECLTYPE_UNUSED, 0}}) {
        // Stream 3 comes first and the type third. Types the size function does not cover, such as
        // 8 and UNUSED, yield 0.
        const VertexElement e{3, 0, r.type, 0, 0, 0};
        EXPECT_EQ(MS3D_VertexElementSize(&e), r.size) << int(r.type);
        EXPECT_EQ(MS3D_VertexElementStream(&e), 3u);
    }

    // w starts at 9 and must come out as 0, not -9: both functions negate x, y and z and clear w.
    pvector v(1, -2, 3, 9), out;
    PXMath_NegatedCopy(&out, &v);
    EXPECT_EQ(out.x, -1);
    EXPECT_EQ(out.y, 2);
    EXPECT_EQ(out.w, 0);
    PXMath_NegateInPlace(&v);
    EXPECT_EQ(v.z, -3);
    EXPECT_EQ(v.w, 0);

    EXPECT_EQ(PXModel_GetFeatureMask(), 1u);
    PXModel_SetFeatureMask(5);
    EXPECT_EQ(PXModel_GetFeatureMask(), 5u);
    PXModel_SetFeatureMask(1);
}

TEST(CD3DUtil, DeviceCursorIsTheClassCursorWithAlphaAndItsHotSpot)
{
    CallLog log;
    System* system = CreateRecordingSystem(Script(), &log);
    PresentParameters p;
    p.BackBufferWidth = p.BackBufferHeight = 16;
    p.BackBufferFormat = D3DFMT_A8R8G8B8;
    Device* device = nullptr;
    ASSERT_EQ(system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &p, &device), D3D_OK);

    plat::CursorImage mono;
    mono.monochrome = true;
    mono.hotX = 3;
    mono.hotY = 4;
    // A set AND bit with a clear XOR bit is a transparent pixel. The highest bit is the leftmost
    // pixel, so 0x3F clears the AND bits of pixels 0 and 1, and 0x80 in the XOR mask makes pixel 0
    // white.
    std::memset(mono.andMask, 0xFF, sizeof mono.andMask);
    mono.andMask[0] = 0x3F;  // pixels 0 and 1 opaque
    mono.xorMask[0] = 0x80;  // pixel 0 white, pixel 1 black
    uint32_t px[32 * 32];
    CD3DUtil_CursorPixels(mono, px);
    EXPECT_EQ(px[0], 0xFFFFFFFFu);
    EXPECT_EQ(px[1], 0xFF000000u);
    EXPECT_EQ(px[2], 0u);

    CD3DUtil_CursorPixels(plat::ClassCursor(), px);
    EXPECT_EQ(px[0], 0xFF000000u);
    // Pixels are stored row by row, 32 to a row: this is row 5, column 1.
    EXPECT_EQ(px[5 * 32 + 1], 0xFFFFFFFFu);
    EXPECT_EQ(px[31 * 32 + 31], 0u);

    log.Clear();
    ASSERT_EQ(CD3DUtil_SetDeviceCursor(device, mono, false), D3D_OK);
    const auto calls = log.Only({"SetCursorProperties"});
    ASSERT_EQ(calls.size(), 1u);
    // The hot spot leads the recorded arguments, x before y.
    EXPECT_NE(calls[0].find("(3, 4"), std::string::npos) << calls[0];
    EXPECT_EQ(CD3DUtil_SetDeviceCursor(nullptr, mono, false), E_FAIL);
    // A count of 0 shows that setting the cursor left no reference on the device behind.
    EXPECT_EQ(device->Release(), 0u);
    EXPECT_EQ(system->Release(), 0u);
}
