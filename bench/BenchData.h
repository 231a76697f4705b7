#pragma once
// Where a benchmark finds the built demo data: $WF_BINARY_DIR/data when that
// is set, otherwise the data folder of the build the program belongs to
// (build/bench/<program> reads build/data), whatever the working folder.

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

inline std::string BenchDataFolder()
{
    if (const char* bin = std::getenv("WF_BINARY_DIR"); bin && *bin)
        return std::string(bin) + "/data";
    std::error_code error;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error)
        return "data";
    return (exe.parent_path().parent_path() / "data").string();
}
