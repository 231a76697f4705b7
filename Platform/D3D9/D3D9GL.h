#pragma once
// OpenGL 4.5 core back end. The context comes from a GLHost: the window
// layer (its context, made current by it, and a present callback) or the
// headless EGL host (D3D9Egl.h). The back buffer is always a framebuffer of
// the device, drawn with the upper-left origin and zero-to-one depth, and
// flipped onto the window at present.

#include <string>

#include "Platform/D3D9/D3D9System.h"

namespace plat::d3d {

class GLHost {
public:
    virtual ~GLHost() = default;
    virtual bool MakeCurrent() = 0;
    // True when framebuffer 0 is a window to present into.
    virtual bool HasWindow() const = 0;
    // Called after the back buffer was copied to framebuffer 0.
    virtual void Present() {}
};

// The answers the GL device gives: shader model 3, a neutral vendor, R32F
// targets, no vendor depth-texture formats. `host` must outlive the system.
Script GLScript();
System* CreateGLSystem(GLHost* host, Script script = GLScript());

// Counters of the GL device, for tests and benchmarks.
struct GLDeviceStats {
    uint64_t draws = 0;
    uint64_t skippedDraws = 0;  // shader pairs the back end cannot link
    uint64_t programLinks = 0;
    uint64_t samplerObjects = 0;
    bool softwareBlockDecode = false;
};
bool GetGLDeviceStats(Device* device, GLDeviceStats* stats);

} // namespace plat::d3d
