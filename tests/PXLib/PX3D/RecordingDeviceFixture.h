#pragma once
// A recording device (64 x 64, A8R8G8B8) with the device layer and the
// render-state machines made on it, for the effect-file and material tests.

#include <gtest/gtest.h>

#include "MS3DState.h"
#include "Platform/D3D9/D3D9Recording.h"
#include "Platform/D3D9/D3D9System.h"

namespace wftest {

class RecordingDeviceTest : public ::testing::Test {
protected:
    // Creates the device with these caps and depth format; the call log
    // keeps everything the device did until the caller clears it.
    void OpenRecordingDevice(const plat::d3d::Caps& caps, plat::d3d::Format depth = plat::d3d::D3DFMT_D24S8);
    void TearDown() override;

    plat::d3d::CallLog log;
    plat::d3d::System* system = nullptr;
    plat::d3d::Device* device = nullptr;
    tMS3DStateMachine* machine = nullptr;
};

}  // namespace wftest
