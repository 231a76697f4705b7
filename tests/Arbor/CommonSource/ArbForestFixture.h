/*
 * Gives each test a fresh recording device, scratch folder and empty report list. SetUp() binds
 * the device to the forest layer, hooks the reports, mounts the folder and last clears the call
 * log, so Count() sees only what came after. TearDown() removes the hook first and unbinds the
 * layer before it releases the device. Reports() is one list for the whole process, so its entries
 * last until the next SetUp() or an explicit clear.
 */
#pragma once
// The forest layer's tests: a recording device handed to every class of the
// layer, a scratch folder under the engine's file systems and the reports
// caught by the test hook.

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "ArbLayerDevice.h"
#include "Arbor/CommonSource/ArbEffect.h"
#include "Arbor/CommonSource/ArbGeometryBuffer.h"
#include "Arbor/CommonSource/ArbReport.h"
#include "Arbor/CommonSource/ArbTexture.h"
#include "Platform/D3D9/D3D9Recording.h"
#include "PXFileSystems.h"

namespace arbtest {

inline std::string ReadFile(const std::string& path)
{
    // A file that cannot be opened gives an empty string, the same as an empty file.
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), {});
}

// A 2 x 2 32-bit TGA image: red, green, blue, white.
inline std::string Tga2x2()
{
    // An 18-byte header: type 2 is uncompressed true colour, bytes 12 and 14 are the low bytes of
    // width and height, and 0x20 puts the first row at the top.
    std::string t(18, '\0');
    t[2] = 2;
    t[12] = 2;
    t[14] = 2;
    t[16] = 32;
    t[17] = 0x20;
    // Pixels are stored low byte first, so red 0xFFFF0000 becomes 00 00 FF FF, in the order blue,
    // green, red, alpha. The whole image is 34 bytes.
    for (uint32_t c : {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu})
        for (int i = 0; i < 4; ++i)
            t.push_back(char(c >> (8 * i)));
    return t;
}

inline std::vector<std::pair<EArbReport, std::string>>& Reports()
{
    // A static inside an inline function is one object across all the test sources that include
    // this header.
    static std::vector<std::pair<EArbReport, std::string>> reports;
    return reports;
}

class ForestLayerTest : public ::testing::Test {
protected:
    // The recording device's capabilities and answers.
    virtual plat::d3d::Script MakeScript() { return plat::d3d::Script(); }

    void SetUp() override
    {
        // MakeScript() is called here and not in a constructor, so a derived fixture's override
        // takes effect.
        system = plat::d3d::CreateRecordingSystem(MakeScript(), &log);
        plat::d3d::PresentParameters params;
        params.BackBufferWidth = params.BackBufferHeight = 16;
        params.BackBufferFormat = plat::d3d::D3DFMT_A8R8G8B8;
        ASSERT_EQ(system->CreateDevice(0, plat::d3d::D3DDEVTYPE_HAL, nullptr, plat::d3d::D3DCREATE_HARDWARE_VERTEXPROCESSING,
                                       &params, &device),
                  plat::d3d::D3D_OK);
        BindForestLayer(device, true);
        Reports().clear();
        ArbSetReportHook([](EArbReport kind, const char* text) { Reports().push_back({kind, text}); });
        const std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
        // The process id and the test name keep tests that run at the same time out of each
        // other's folders.
        folder = std::filesystem::temp_directory_path() / ("wf_forest_" + std::to_string(getpid()) + "_" + name);
        std::filesystem::create_directories(folder);
        native = new tPCNativeFileSystem(folder.c_str());
        log.Clear();
    }

    void TearDown() override
    {
        ArbSetReportHook(nullptr);
        delete native;
        // With an error code, a failed removal does not throw out of the teardown.
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
        UnbindForestLayer();
        // TearDown() also runs after SetUp() stopped at its ASSERT, when there may be no device.
        if (device)
            device->Release();
        if (system)
            system->Release();
    }

    // Writes a file under the scratch folder ('\' in `path` as '/').
    void Write(std::string path, const std::string& bytes)
    {
        for (char& c : path)
            if (c == '\\')
                c = '/';
        const std::filesystem::path p = folder / path;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }

    size_t Count(std::string_view method) const { return log.Only({method}).size(); }

    plat::d3d::CallLog log;
    plat::d3d::System* system = nullptr;
    plat::d3d::Device* device = nullptr;
    std::filesystem::path folder;
    tPCNativeFileSystem* native = nullptr;
};

}  // namespace arbtest
