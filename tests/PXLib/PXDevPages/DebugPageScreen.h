#pragma once
// The headless 640 x 480 screen with the data's default font, for the tests
// that read back what debug pages draw. Open answers false (and why) when no
// headless OpenGL context can be made; the test then skips.

#include "PXLib/PXBitmap/BitmapTestSupport.h"

#include "PX2D.h"
#include "PXAssetDebugList.h"
#include "PXInput.h"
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

// Plays input user 0 through the developer pages: each time another list
// runs (a new page, or an enclosing one again) it notes the page's rows and
// goes down to the chosen item and chooses it; -1 closes the page, -2 goes
// back. Pages past the choices, and a page still showing after its choice,
// go back. Runs out (null) after `limit` states. Install with PXAssetDebugList_SetViewInput(tPageDriver::Drive, &driver).
struct tPageDriver {
    static constexpr int kClose = -1;
    static constexpr int kBack = -2;
    std::vector<int> choices;
    std::vector<std::vector<std::vector<std::string>>> pages;  // rows of four columns
    const tPXAssetDebugList* last = nullptr;
    std::vector<uint32_t> words;
    tPXInputState state;
    int limit = 2000;

    static const tPXInputState* Drive(void* user)
    {
        auto* d = static_cast<tPageDriver*>(user);
        const tPXAssetDebugList* list = PXAssetDebugList_GetRunning();
        if (list && list != d->last) {
            d->last = list;
            std::vector<std::vector<std::string>> rows;
            for (tPXAssetDebugList::tItem* item = list->First(); item; item = item->next) {
                std::vector<std::string> row;
                for (int c = 0; c < tPXAssetDebugList::kColumns; ++c) {
                    const char* t = tPXAssetDebugList::GetItemText(item, c);
                    row.push_back(t ? t : "(none)");
                }
                rows.push_back(row);
            }
            const size_t n = d->pages.size();
            d->pages.push_back(rows);
            const int choice = n < d->choices.size() ? d->choices[n] : kBack;
            // The cursor to the top first.
            d->words = {0, tPXAssetDebugList::kPageUp, 0, tPXAssetDebugList::kPageUp, 0};
            for (int i = 0; i < choice; ++i) {
                d->words.push_back(tPXAssetDebugList::kDown);
                d->words.push_back(0);
            }
            d->words.push_back(choice >= 0 ? tPXAssetDebugList::kChoose
                                           : choice == kBack ? tPXAssetDebugList::kBack : tPXAssetDebugList::kClose);
            d->words.push_back(0);
        }
        else if (list && d->words.empty())
            d->words = {tPXAssetDebugList::kBack, 0};
        if (--d->limit < 0)
            return nullptr;
        d->state = tPXInputState{};
        if (!d->words.empty()) {
            d->state.buttons = d->words.front();
            d->words.erase(d->words.begin());
        }
        return &d->state;
    }
};

} // namespace debug_page_test
