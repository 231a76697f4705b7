#pragma once
// A game run inside a benchmark keeps its runtime files, saves and settings
// under `dir` (run/, data/, config/) and never opens a window.

#include <cstdlib>
#include <filesystem>

inline void BenchGameEnvironment(const std::filesystem::path& dir)
{
    setenv("XDG_RUNTIME_DIR", (dir / "run").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (dir / "config").c_str(), 1);
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
}
