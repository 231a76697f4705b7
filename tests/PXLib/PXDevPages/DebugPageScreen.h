#pragma once
// The headless 640 x 480 screen with the data's default font, for the tests
// that read back what debug pages draw. Open answers false (and why) when no
// headless OpenGL context can be made; the test then skips.

#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include "PX2D.h"
#include "PXFileSystems.h"
#include "PXFont.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace debug_page_test {

constexpr int kWidth = 640;
constexpr int kHeight = 480;

class tDebugPageScreen {
public:
    bool Open(std::string* error)
    {
        m_host = bitmap_test::OpenHeadlessScreen(error);
        if (!m_host)
            return false;
        m_data = std::make_unique<tPCNativeFileSystem>((std::string(WF_TEST_BINARY_DIR) + "/data").c_str());
        PXFontPlot_Init(2048);
        m_font = PXFont_Load("Orvane/def_font");
        EXPECT_NE(m_font, nullptr) << "the data font is built with the data";
        m_previous = PXFontPlot_SetDefaultFont(m_font);
        PX2D_SetTransform(nullptr);
        PX2D_SetViewport(nullptr);
        PX2D_Clear(0xFF000000u, 0);
        return true;
    }
    ~tDebugPageScreen()
    {
        if (!m_host)
            return;
        PX2D_SetViewport(nullptr);
        PXFontPlot_SetDefaultFont(m_previous);
        PXFont_Free(m_font);
        m_data.reset();
        bitmap_test::CloseHeadlessScreen();
    }
    // The back buffer, 0xAARRGGBB row by row.
    static std::vector<uint32_t> Pixels()
    {
        PX2D_Flush();
        return bitmap_test::BackBuffer(kWidth, kHeight);
    }
    static bool Lit(const std::vector<uint32_t>& p, int x, int y)
    {
        return (p[size_t(y) * kWidth + size_t(x)] & 0x00FFFFFFu) != 0;
    }
    // The first row at or below y0 with a lit pixel between x0 and x1, or -1.
    static int FirstLitRow(const std::vector<uint32_t>& p, int x0, int x1, int y0 = 0)
    {
        for (int y = y0; y < kHeight; ++y)
            for (int x = x0; x < x1; ++x)
                if (Lit(p, x, y))
                    return y;
        return -1;
    }
    tPXFont* Font() const { return m_font; }

private:
    std::unique_ptr<plat::d3d::EglHeadlessHost> m_host;
    std::unique_ptr<tPCNativeFileSystem> m_data;
    tPXFont* m_font = nullptr;
    tPXFont* m_previous = nullptr;
};

// A screen opened for a test, or null (and why) when no headless OpenGL
// context can be made.
inline std::unique_ptr<tDebugPageScreen> OpenScreen(std::string* error)
{
    auto screen = std::make_unique<tDebugPageScreen>();
    if (!screen->Open(error))
        return nullptr;
    return screen;
}

} // namespace debug_page_test
