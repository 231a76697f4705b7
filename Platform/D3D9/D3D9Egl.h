#pragma once
// A headless OpenGL 4.5 core context through EGL's surfaceless platform: no
// window and no X server; the device draws into its own framebuffers.

#include <memory>
#include <string>

#include "Platform/D3D9/D3D9GL.h"

namespace plat::d3d {

class EglHeadlessHost final : public GLHost {
public:
    // Null (with *error set) when EGL cannot give a 4.5 core context here.
    static std::unique_ptr<EglHeadlessHost> Create(std::string* error);
    ~EglHeadlessHost() override;

    bool MakeCurrent() override;
    bool HasWindow() const override { return false; }
    const std::string& renderer() const { return m_renderer; }

private:
    EglHeadlessHost() = default;
    void* m_display = nullptr;
    void* m_context = nullptr;
    std::string m_renderer;
};

} // namespace plat::d3d
