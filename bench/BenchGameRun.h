#pragma once
// Runs the game once inside a benchmark's process: from the folder `folder`,
// on the null device, with `observer` told each step of the frame loop and
// `frames` frames at most (`args` adds to the command line); the process's
// folder is put back afterwards.

#include "CoreGame/Code/CGStartup.h"
#include "Kestrin/Code/Main/KSWinMain.h"
#include "Kestrin/Code/Main/TWMain.h"
#include "PXScreen.h"

#include <cstdint>
#include <filesystem>
#include <string>

inline void BenchRunGameInProcess(const std::filesystem::path& folder, tTWMainStepObserver observer, uint32_t frames,
                                  const std::string& args = {})
{
    const std::filesystem::path cwd = std::filesystem::current_path();
    std::filesystem::current_path(folder);
    PXScreen_SetBackEnd(PXSCREEN_NULL);
    CGFramework_AddStartupSteps();
    CGStartup_Run();
    TWMain_SetStepObserver(observer);
    const std::string line = "-frames " + std::to_string(frames) + (args.empty() ? "" : " " + args);
    WinMain(nullptr, nullptr, line.c_str(), 1);
    TWMain_SetStepObserver(nullptr);
    std::filesystem::current_path(cwd);
}
