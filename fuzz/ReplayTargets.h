#pragma once
// The fuzz targets a replay program holds: each target's name and its entry
// point (the target's LLVMFuzzerTestOneInput, renamed when it was compiled).

#include <cstddef>
#include <cstdint>

struct WfReplayTarget {
    const char* name;
    int (*entry)(const uint8_t* data, size_t size);
};

extern const WfReplayTarget kWfReplayTargets[];
extern const size_t kWfReplayTargetCount;
