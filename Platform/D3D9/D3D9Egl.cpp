/*
 * Builds an OpenGL context with no window and no surface. Create goes step by step through
 * display, API binding, config and context, and ends by making the context current; a failed step
 * writes a reason and returns null. Once the host object exists it owns what has been made so far,
 * so its destructor cleans up after a later failure.
 */
#include "Platform/D3D9/D3D9Egl.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#define GL_GLEXT_PROTOTYPES 1
#include <GL/glcorearb.h>

namespace plat::d3d {

std::unique_ptr<EglHeadlessHost> EglHeadlessHost::Create(std::string* error)
{
    // error may be null; the caller then learns of the failure through the null result alone.
    auto fail = [&](const char* what) {
        if (error)
            *error = what;
        return std::unique_ptr<EglHeadlessHost>();
    };
    // Client extensions are asked for without a display, since they tell which platforms a display
    // can be made for.
    const char* extensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    if (!extensions || std::string(extensions).find("EGL_MESA_platform_surfaceless") == std::string::npos)
        return fail("EGL has no surfaceless platform (EGL_MESA_platform_surfaceless)");
    auto getDisplay = reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getDisplay)
        return fail("eglGetPlatformDisplayEXT is missing");
    EGLDisplay display = getDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor))
        return fail("eglInitialize failed on the surfaceless platform");
    // From here the host holds the display, and later the context too, so the early returns below
    // need no cleanup of their own.
    std::unique_ptr<EglHeadlessHost> host(new EglHeadlessHost());
    host->m_display = display;
    if (!eglBindAPI(EGL_OPENGL_API))
        return fail("EGL cannot bind the OpenGL API");
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_BIT, EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    if (!eglChooseConfig(display, configAttribs, &config, 1, &count) || count == 0)
        config = nullptr;  // a context without a config is fine for surfaceless use
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION, 4, EGL_CONTEXT_MINOR_VERSION, 5, EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttribs);
    if (context == EGL_NO_CONTEXT)
        return fail("EGL could not create an OpenGL 4.5 core context");
    host->m_context = context;
    if (!host->MakeCurrent())
        return fail("eglMakeCurrent without a surface failed");
    // glGetString needs a current context, hence its place after MakeCurrent; a null answer
    // becomes an empty name.
    const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    host->m_renderer = renderer ? renderer : "";
    return host;
}

EglHeadlessHost::~EglHeadlessHost()
{
    if (m_display) {
        // Unbinds first, because EGL puts off destroying a context for as long as it is current.
        eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
        if (m_context)
            eglDestroyContext(m_display, m_context);
        // The display stays initialised: the surfaceless display is shared by
        // every host of the process, and terminating it would pull the driver
        // out from under another host.
    }
}

bool EglHeadlessHost::MakeCurrent()
{
    return eglMakeCurrent(m_display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_context) == EGL_TRUE;
}

} // namespace plat::d3d
