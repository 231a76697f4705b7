#pragma once
// Whole-game runs that test what follows the start-up screens skip those
// screens with the game's own switch, "SkipLogos" in section "Local" of the
// user's "local.ini": loading still completes before the first screen, and
// the run does not spend its first seconds (hundreds of frames) drawing the
// logos and the intro movie. The screens themselves are the subject of
// game_display and of the start-up runs of GameMainTest, which keep them.

#include <filesystem>
#include <fstream>

namespace wftest {

// Writes "local.ini" with "SkipLogos" set into the game's folder of the
// configuration home `configHome` (what XDG_CONFIG_HOME names for the run).
inline void WriteSkipLogos(const std::filesystem::path& configHome)
{
    std::filesystem::create_directories(configHome / "wrenfield");
    std::ofstream(configHome / "wrenfield" / "local.ini") << "[Local]\nSkipLogos = 1\n";
}

}  // namespace wftest
