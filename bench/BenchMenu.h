#pragma once
// Start-up of the menu benchmarks: the file systems, the main thread, the
// screen on the null device and the bitmap type.

#include "MenuLib/MLAnim.h"
#include "MenuLib/MLControl.h"
#include "MenuLib/MLStyle.h"
#include "PXBitmap.h"
#include "PXFile.h"
#include "PXScreen.h"
#include "PXThread.h"

#include <string>

inline void BenchMenu_Open()
{
    PXFile_SetupFileSystems();
    PXThread_RecordMainThread();
    PXScreen_SetBackEnd(PXSCREEN_NULL);
    PXScreen_Create(0);
    PXBitmap_Startup();
}

// A button's highlight pulse: three keys, at 128 a little wider and tinted.
inline tMLAnim* BenchMenu_MakePulse(const char* name)
{
    auto* pulse = new tMLAnim(name);
    tMLAnimKey a, b, c;
    b.time = 128;
    b.box[0] = -0.04f;
    b.box[2] = 1.08f;
    b.modulate = 0xFFFFFFC8u;
    c.time = 255;
    pulse->AddKey(a);
    pulse->AddKey(b);
    pulse->AddKey(c);
    pulse->m_loop = 0;
    return pulse;
}

// `count` highlighted buttons of `style` under `parent`, the first starting a
// row, so their highlight animations run every frame.
inline void BenchMenu_AddAnimatedButtons(const char* prefix, tMLStyle* style, tMLBaseControl* parent, int count,
                                         int16_t width, int16_t height)
{
    for (int i = 0; i < count; ++i) {
        auto* c = new tMLBaseControl((std::string(prefix) + std::to_string(i)).c_str(), style, 0);
        c->m_initialWidth = width;
        c->m_initialHeight = height;
        c->SetBreak(i == 0 ? 2 : 0);
        c->m_state = 1;
        c->AppendTo(parent);
    }
}
