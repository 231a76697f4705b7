#pragma once
// The stage of the effect bank and platform file fuzzers: the sound system on
// the loopback device, paced by hand, over a temporary data folder that holds
// a platform file, cue engine settings, a small cue bank and an Ogg stream.
// A fuzz input is written into that folder under the name the loader reads
// (the loader reads files only).

#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXLib/Src/PXSnd/PC/MSSnd.h"
#include "PXSnd.h"
#include "tools/common/ToolWriter.h"
#include "tools/soundtool/SoundWriter.h"

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace soundfuzz {

namespace ts = tools::sound;

inline std::filesystem::path g_dir;
inline tPCNativeFileSystem* g_files = nullptr;

// The platform file of the demo data: both modules with their five values.
inline std::vector<uint8_t> Platform()
{
    auto module = [](const char* name, uint32_t key) {
        ts::Entry e{name, key,
                    {{"VOL", 0x10, ts::Code("VOL"), 1.0f, {}},
                     {"CHANNEL", 0, ts::Code("CHAN"), 0.0f, {}},
                     {"GAIN", 0, ts::Code("GAIN"), 1.0f, {}},
                     {"INNER", 0, ts::Code("INNR"), 100.0f, {}},
                     {"OUTER", 0, ts::Code("OUTR"), -100000.0f, {}}}};
        return e;
    };
    ts::Entry cues = module("CUES", ts::kKeyCues);
    cues.vars.push_back({"XGSPATH", 0x20, 0, 0.0f, "Fuzz/golf.xgs"});
    return ts::WritePlatform({cues, module("OGG", ts::kKeyOgg)});
}

// A bank of a cue effect and a precached Ogg effect over the stage's files.
inline std::vector<uint8_t> Bank()
{
    return ts::WriteBank({{"HIT1", ts::kKeyCues,
                           {{"WAVEBANK", 0x20, 0, 0.0f, "Fuzz/HIT"}, {"SOUNDBANK", 0x20, 0, 0.0f, "Fuzz/HIT"}}},
                          {"BIRDS", ts::kKeyOgg,
                           {{"OGGFILE", 0x20, 0, 0.0f, "Fuzz/birds"}, {"PRECACHE", 0, 0, 1.0f, {}}}}});
}

inline void Write(const std::string& name, const uint8_t* data, size_t size)
{
    tools::WriteFile((g_dir / name).string(), std::vector<uint8_t>(data, data + size));
    g_files->Invalidate(std::string());
}

inline void Write(const std::string& name, const std::vector<uint8_t>& bytes)
{
    Write(name, bytes.data(), bytes.size());
}

// Makes the folder and its files once per process.
inline void SetUp()
{
    if (g_files)
        return;
    PXFile_SetupFileSystems();
    g_dir = std::filesystem::temp_directory_path() / ("wf_fuzz_sound_" + std::to_string(::getpid()));
    std::filesystem::create_directories(g_dir / "Fuzz");
    g_files = new tPCNativeFileSystem(g_dir.c_str());
    std::atexit([] {
        std::error_code ec;
        std::filesystem::remove_all(g_dir, ec);
    });
    MSSnd_SetMode(tMSSndMode::Manual);
    Write("PC.PXF", Platform());
    Write("Fuzz/golf.xgs", ts::WriteSettings({{"SpeedOfSound", 343.5f}}));
    Write("Fuzz/HIT.xwb", ts::WriteWaveBank("Fuzz/HIT.xwb", {{1, 22050, ts::Synth("thud", 180, 50, 0.9f, 1, 22050)}}));
    Write("Fuzz/HIT.xsb", ts::WriteSoundBank("Fuzz/HIT.xwb", {{"HIT1", 0, 0, 1.0f, 0}}));
    std::vector<uint8_t> ogg;
    ts::EncodeOgg(ts::Synth("chirp", 2400, 100, 0.4f, 1, 22050), 1, 22050, 0.0f, &ogg);
    Write("Fuzz/birds.ogg", ogg);
    Write("Fuzz/GOOD.EID", Bank());
}

// Loads a bank, plays each of its effects for a few steps, then drops it.
inline void PlayBank(tPXSndI* sound, const char* name)
{
    tPXSnd_Block* bank = sound->LoadBank(name);
    if (!bank)
        return;
    for (int i = 0; i < bank->GetEffectCount() && i < 16; ++i)
        if (const char* effect = bank->GetEffectName(i))
            if (tPXSnd_Handle* h = sound->CreateHandle(effect, 1.0f, 0x01)) {
                for (int step = 0; step < 3; ++step) {
                    MSSnd_VorbisServicePass();
                    MSSnd_ServicePass();
                    sound->Update();
                }
                h->Release();
            }
    delete bank;
}

}  // namespace soundfuzz
