/*
 * Feeds the sound system broken banks, broken cue engine files and paths that climb out of the
 * data folder, and expects a refusal or silence. Each damage case starts from a valid image built
 * in memory, spoils one thing, writes the result and loads it through the normal calls. The last
 * test instead recreates the sound module in paced mode and runs its service threads beside the
 * main thread until shutdown.
 */
#include "SoundTestSupport.h"

#include <chrono>
#include <functional>
#include <thread>

namespace soundtest {
namespace {

class PXSndBadInput : public SoundTest {};

// Overwrites four bytes in little-endian order, so 1000 becomes E8 03 00 00. There is no bounds
// check: the caller must keep at + 3 inside the buffer.
void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b[at + i] = uint8_t(v >> (8 * i));
}

TEST_F(PXSndBadInput, DamagedBanksAreRefusedWithoutReadingOutsideThem)
{
    const std::vector<uint8_t> good = ts::WriteBank({CueEntry("TONE", "Test/TONES")});
    // Only the two low bytes of the offset are read, which is enough while the bank stays below 64
    // KiB.
    const uint32_t table = good[32] | good[33] << 8;  // entry 0's variable table offset
    // Offsets and counts are patched one at a time, so each refusal can be traced to one field.
    // 0xFFFFFFF0 lies 16 below the 32-bit limit, so a bounds check that adds to it in 32 bits
    // could wrap round and pass.
    struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"cut header", [](auto& b) { b.resize(19); }},
        {"entry count past the end", [](auto& b) { PutU32(b, 16, 1000); }},
        {"name offset past the end", [](auto& b) { PutU32(b, 24, uint32_t(b.size()) + 10); }},
        {"name without its end", [](auto& b) { b.back() = 'X'; }},
        {"table offset past the end", [](auto& b) { PutU32(b, 32, uint32_t(b.size()) - 4); }},
        {"variable count past the end", [table](auto& b) { PutU32(b, table + 4, 0x10000000); }},
        {"variable name past the end", [table](auto& b) { PutU32(b, table + 16, 0xFFFFFFF0); }},
        {"text past the end", [table](auto& b) { PutU32(b, table + 28, uint32_t(b.size())); }},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bank = good;
        c.damage(bank);
        Write("Test/DAMAGED.EID", bank);
        EXPECT_EQ(m_sound->LoadBank("Test/DAMAGED"), nullptr) << c.what;
    }
    // A refused bank must not stay linked in the module's list either.
    EXPECT_EQ(m_sound->GetFirstBank(), nullptr);
}

TEST_F(PXSndBadInput, MoreThan31ValuesRefusesTheBank)
{
    // The cue module's table has 7 values; 24 of the entry's own make 31.
    for (int own : {24, 25}) {
        ts::Entry e = CueEntry("TONE", "Test/TONES");
        // The loop counts the entry's variables, not i, because CueEntry already supplies some.
        // With 24 the total is 24 + 7 = 31 and the bank loads; with 25 it is 32 and the bank is
        // refused.
        for (int i = 0; e.vars.size() < size_t(own); ++i)
            e.vars.push_back({"EXTRA" + std::to_string(i), 0, 0, 1.0f, {}});
        Write("Test/MANY.EID", ts::WriteBank({e}));
        tPXSnd_Block* bank = m_sound->LoadBank("Test/MANY");
        EXPECT_EQ(bank != nullptr, own == 24) << own;
        delete bank;
    }
}

TEST_F(PXSndBadInput, DamagedCueEngineFilesFailTheBank)
{
    const std::vector<ts::Wave> waves = {{1, 22050, ts::Synth("tone", 440, 100, 0.5f, 1, 22050)}};
    std::vector<uint8_t> wave = ts::WriteWaveBank("Test/BAD.xwb", waves);
    std::vector<uint8_t> sound = ts::WriteSoundBank("Test/BAD.xwb", {{"TONE", 0, 0, 1.0f, 0}});
    std::vector<uint8_t> settings = ts::WriteSettings({{"SpeedOfSound", 343.5f}});
    // The undamaged case is the control: it shows that this set-up can play at all, so silence in
    // the other cases comes from the damage. The name case fills all 32 bytes from 40 to 71,
    // leaving no terminator, and the last case asks for wave 7 of a bank that holds one wave.
    struct {
        const char* what;
        std::function<void(std::vector<uint8_t>&, std::vector<uint8_t>&, std::vector<uint8_t>&)> damage;
    } cases[] = {
        {"nothing damaged", [](auto&, auto&, auto&) {}},
        {"settings cut", [](auto& s, auto&, auto&) { s.resize(20); }},
        {"settings without SpeedOfSound", [](auto& s, auto&, auto&) { s = ts::WriteSettings({{"Other", 1}}); }},
        {"wave data past the end", [](auto&, auto& w, auto&) { w.resize(w.size() - 2); }},
        {"wave table past the end", [](auto&, auto& w, auto&) { PutU32(w, 4, 5000); }},
        {"wave offset wraps", [](auto&, auto& w, auto&) { PutU32(w, 52, 0xFFFFFFF0); }},
        {"cue record cut", [](auto&, auto&, auto& c) { c.resize(c.size() - 10); }},
        {"cue name without end", [](auto&, auto&, auto& c) { std::fill(c.begin() + 40, c.begin() + 72, 'A'); }},
        {"cue names a wave that is not there", [](auto&, auto&, auto& c) { c[72] = 7; }},
    };
    for (const auto& c : cases) {
        // Fresh copies for each case, so damage does not add up.
        std::vector<uint8_t> s = settings, w = wave, x = sound;
        c.damage(s, w, x);
        Write("Test/BAD.xgs", s);
        Write("Test/BAD.xwb", w);
        Write("Test/BAD.xsb", x);
        ts::Entry e = CueEntry("TONE", "Test/BAD");
        e.vars.push_back({"XGSPATH", 0x20, 0, 0, "Test/BAD"});
        Write("Test/BADCUE.EID", ts::WriteBank({e}));
        // A fresh module, so the settings are read again.
        PXSnd_Delete(m_sound);
        m_sound = dynamic_cast<tPXSndI*>(PXSnd_GetInstance());
        ASSERT_NE(m_sound, nullptr);
        tPXSnd_Block* bank = m_sound->LoadBank("Test/BADCUE");
        tPXSnd_Handle* h = bank ? m_sound->CreateHandle("TONE", 1.0f, 0x02) : nullptr;
        // A refusal may come at any stage: no bank, no handle, or a handle that renders nothing.
        // All three count as not playing, and nothing is rendered without a handle.
        const bool plays = h && Run(50).Rms(0, 441) > 100;
        EXPECT_EQ(plays, std::string(c.what) == "nothing damaged") << c.what;
        delete bank;
    }
}

TEST_F(PXSndBadInput, NamesThatLeaveTheDataFolderAreRefused)
{
    EXPECT_EQ(m_sound->LoadBank("../TONES"), nullptr);
    // Starts inside a valid folder and then climbs past the root, so checking only the start of
    // the name would miss it.
    EXPECT_EQ(m_sound->LoadBank("Test/../../etc/passwd.EID"), nullptr);
    ts::Entry e = CueEntry("TONE", "../Test/TONES");
    // Here the bank's own name is fine and the paths inside its entries lead outside; that refuses
    // the whole bank.
    Write("Test/ESCAPE.EID", ts::WriteBank({e, OggEntry("OUT", "../../outside", {{"PRECACHE", 0, 0, 1, {}}})}));
    EXPECT_EQ(m_sound->LoadBank("Test/ESCAPE"), nullptr);
}

// The service threads at work (run under ThreadSanitizer): the headless
// game's pacing by the engine clock, cues and streams played and stopped
// from the main thread, a bank loaded on another thread, then shutdown.
TEST_F(PXSndBadInput, ServiceThreadsRunBesideTheMainThreadAndEndAtShutdown)
{
    // The old module goes before the clock and mode change, so the new one is created in paced
    // mode.
    PXSnd_Delete(m_sound);
    PXSys_SetClockSource(nullptr, nullptr);
    MSSnd_SetMode(tMSSndMode::Paced);
    m_sound = dynamic_cast<tPXSndI*>(PXSnd_GetInstance());
    ASSERT_NE(m_sound, nullptr);
    tPXSnd_Block* tones = m_sound->LoadBank("Test/TONES");
    tPXSnd_Block* music = nullptr;
    std::thread loader([&] { music = m_sound->LoadBank("Sound/UI_MUSIC"); });
    ASSERT_NE(tones, nullptr);
    tPXSnd_Handle* cue = m_sound->CreateHandle("TONE_LOOP", 1.0f, 0x03);
    ASSERT_NE(cue, nullptr);
    // The join comes before music is read, since the loader thread writes that variable.
    loader.join();
    ASSERT_NE(music, nullptr);
    tPXSnd_Handle* stream = m_sound->CreateHandle("UI_MUSIC_TITLE_1", 1.0f, 0x01);
    ASSERT_NE(stream, nullptr);
    // Nobody calls a service pass here: the service thread must make the stream ready, and the
    // wait gives it about 300 ms.
    for (int i = 0; i < 30 && stream->GetState() != kPXSndReady; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    stream->Start();
    // Twenty updates about 10 ms apart lower the volume from 1.0 to 0.525 while the service
    // threads run.
    for (int i = 0; i < 20; ++i) {
        m_sound->Update();
        cue->SetVariable("VOL", 1.0f - float(i) / 40.0f);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(stream->GetState(), kPXSndPlaying);
    EXPECT_EQ(cue->GetState(), kPXSndPlaying);
    cue->Stop(1);
    stream->Release();
    delete music;
    delete tones;
    // Back to manual mode, in which the other tests run the service passes themselves.
    MSSnd_SetMode(tMSSndMode::Manual);
}

}  // namespace
}  // namespace soundtest
