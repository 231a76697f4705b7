// Runs cuebank on WAV files built here field by field and sndbank on texts,
// reads their files back field by field (and through the cue engine), and
// feeds both tools bad input: a clear error, exit code 1 and no output.
#include "Platform/Sound/PlatCueEngine.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the low byte first and drops anything above 16 bits.
void Put16(Bytes& b, uint32_t v)
{
    b.push_back(uint8_t(v));
    b.push_back(uint8_t(v >> 8));
}
// Low half first, so 0x12345678 becomes the bytes 78 56 34 12.
void Put32(Bytes& b, uint32_t v)
{
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}
// Copies exactly four characters without a terminator, so shorter ids must be padded, as in "fmt
// ".
void PutId(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// A WAV file, every header field open to damage.
struct WavSpec {
    // The defaults describe a valid 16-bit mono PCM file, so a test changes just the fields it
    // cares about.
    uint16_t format = 1;
    uint16_t channels = 1;
    uint32_t rate = 22050;
    uint16_t bits = 16;
    int blockAlign = -1;  // -1: channels x bits / 8
    // The size the chunk claims. MakeWav writes 16 bytes of fields in any case: a larger value
    // adds zero bytes, a smaller one merely makes the claim too short.
    uint32_t fmtSize = 16;
    bool extraChunk = false;  // an odd-sized "LIST" chunk before "fmt "
    bool dataFirst = false;
    // Leaves the chunk out altogether, whatever dataFirst says.
    bool noData = false;
    Bytes data;
    // This delta and the next are added to the correct size, so the header claims more or less
    // than the file holds.
    int64_t riffSizeDelta = 0;
    int64_t dataSizeDelta = 0;
    size_t cutTo = 0;  // the file ends here (RIFF size kept)
};

// Builds the "fmt " and "data" chunks apart, so that they can be joined in either order, then
// fills in the RIFF size and applies the cut last.
Bytes MakeWav(const WavSpec& s)
{
    Bytes fmt, b;
    // Bytes per frame: 2 channels of 16 bits give 2 * 16 / 8 = 4.
    const uint16_t align = uint16_t(s.blockAlign >= 0 ? s.blockAlign : s.channels * s.bits / 8);
    PutId(fmt, "fmt ");
    Put32(fmt, s.fmtSize);
    Put16(fmt, s.format);
    Put16(fmt, s.channels);
    Put32(fmt, s.rate);
    // Bytes per second, for example 44100 * 4 = 176400 for 16-bit stereo.
    Put32(fmt, s.rate * align);
    Put16(fmt, align);
    Put16(fmt, s.bits);
    if (s.fmtSize > 16)
        fmt.resize(fmt.size() + (s.fmtSize - 16), 0);
    Bytes data;
    PutId(data, "data");
    // Summed in 64 signed bits so that a negative delta works too.
    Put32(data, uint32_t(int64_t(s.data.size()) + s.dataSizeDelta));
    data.insert(data.end(), s.data.begin(), s.data.end());
    // RIFF chunks start on even offsets. The pad byte is not counted in the chunk's size.
    if (s.data.size() & 1)
        data.push_back(0);
    PutId(b, "RIFF");
    // Placeholder; the size is known once all chunks are in place.
    Put32(b, 0);
    PutId(b, "WAVE");
    if (s.extraChunk) {
        PutId(b, "LIST");
        // The size says 3 although four bytes follow, because the last one is padding. A reader
        // that skips just 3 bytes misses the next chunk.
        Put32(b, 3);
        b.insert(b.end(), {'a', 'b', 'c', 0});
    }
    if (s.dataFirst && !s.noData)
        b.insert(b.end(), data.begin(), data.end());
    b.insert(b.end(), fmt.begin(), fmt.end());
    if (!s.dataFirst && !s.noData)
        b.insert(b.end(), data.begin(), data.end());
    // The RIFF size leaves out the eight bytes of the id and of the size field itself.
    const int64_t riff = int64_t(b.size()) - 8 + s.riffSizeDelta;
    b[4] = uint8_t(riff);
    b[5] = uint8_t(riff >> 8);
    b[6] = uint8_t(riff >> 16);
    b[7] = uint8_t(riff >> 24);
    // Cutting after the size is stored leaves a header that still claims the full length.
    if (s.cutTo)
        b.resize(s.cutTo);
    return b;
}

// The cast to unsigned keeps the bit pattern, so -32768 is stored as the bytes 00 80.
Bytes Pcm(const std::vector<int16_t>& samples)
{
    Bytes b;
    for (int16_t s : samples)
        Put16(b, uint16_t(s));
    return b;
}

// Samples with both extremes and every byte pattern a swap or shift would spoil.
std::vector<int16_t> Pattern(size_t n, int seed)
{
    std::vector<int16_t> s(n);
    for (size_t i = 0; i < n; ++i)
        s[i] = int16_t(uint16_t(i * 2654435761u + seed * 40503u));
    // Needs n of at least 1. Both extremes survive from n = 2 on; with a single sample the next
    // line overwrites this one.
    s[0] = 32767;
    s[n - 1] = -32768;
    return s;
}

// A file that cannot be opened gives an empty result instead of an error, so a missing output
// shows up in the caller's checks.
Bytes ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Creates missing parent folders, which is how wav/sub/b.wav comes about, and replaces an existing
// file.
void WriteAll(const fs::path& p, const Bytes& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}
void WriteAll(const fs::path& p, const std::string& text) { WriteAll(p, Bytes(text.begin(), text.end())); }

struct ToolRun {
    // Stays distinct from the exit codes 0 and 1 that the tests expect.
    int status = -1;
    std::string errors;
};

// Runs a tool through the shell and returns its exit code and error text. The arguments go in
// unchanged, so callers quote their own paths.
ToolRun Tool(const char* tool, const fs::path& dir, const std::string& arguments)
{
    // Lies beside the "out" folder, not in it, so it does not disturb the checks that "out" is
    // empty.
    const fs::path err = dir / "stderr.txt";
    const std::string cmd = std::string(tool) + " " + arguments + " > /dev/null 2> '" + err.string() + "'";
    const int rc = std::system(cmd.c_str());
    ToolRun r;
    // std::system returns a wait status, not the exit code. A tool killed by a signal gives -1, so
    // a crash does not pass for a refusal with code 1.
    r.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    const Bytes e = ReadAll(err);
    r.errors.assign(e.begin(), e.end());
    fs::remove(err);
    return r;
}

// Every file under `dir`, relative.
std::vector<std::string> Files(const fs::path& dir)
{
    std::vector<std::string> out;
    // The order of this walk is unspecified, so callers use the count or emptiness. Folders are
    // not listed: an empty one left by a tool does not count as output.
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (e.is_regular_file())
            out.push_back(fs::relative(e.path(), dir).string());
    return out;
}

// Little-endian fields of a tool's output.
struct Fields {
    // A reference, so the bytes must outlive the reader.
    const Bytes& b;
    // Read position. Each field read moves it on; it can also start at an offset to read a record
    // elsewhere in the file.
    size_t p = 0;
    uint32_t U16()
    {
        EXPECT_LE(p + 2, b.size());
        // EXPECT_LE records the failure but does not stop the test, so this check keeps the read
        // inside the buffer. The position then stays where it was.
        if (p + 2 > b.size())
            return 0;
        const uint32_t v = uint32_t(b[p]) | uint32_t(b[p + 1]) << 8;
        p += 2;
        return v;
    }
    uint32_t U32() { return U16() | U16() << 16; }
    float F32()
    {
        const uint32_t bits = U32();
        float f;
        // Copies the bits as they are; a cast would convert the integer's value instead.
        std::memcpy(&f, &bits, 4);
        return f;
    }
    std::string Id() { return Text(4); }
    // Reads a field of fixed width. The position moves by all n bytes, while the result ends at
    // the first NUL, or holds all n characters if there is none.
    std::string Text(size_t n)
    {
        EXPECT_LE(p + n, b.size());
        if (p + n > b.size())
            return {};
        std::string s(reinterpret_cast<const char*>(b.data() + p), n);
        p += n;
        return s.substr(0, s.find('\0'));
    }
    // A NUL-ended text at an offset of the file.
    std::string At(uint32_t offset) const
    {
        EXPECT_LT(offset, b.size());
        if (offset >= b.size())
            return {};
        return std::string(reinterpret_cast<const char*>(b.data() + offset));
    }
};

// A wave or sound bank's header: magic, count and the wave bank's name.
void ExpectBankHeader(Fields& f, const char* magic, uint32_t count)
{
    EXPECT_EQ(f.Id(), magic);
    EXPECT_EQ(f.U32(), count);
    EXPECT_EQ(f.Text(32), "Sound/T.xwb");
}

// Gives each test a folder of its own, with "wav" for input and "out" for results. The input texts
// are written beside these two, so everything found in "out" comes from the tool or was put there
// by the test itself.
class SoundTools : public ::testing::Test {
protected:
    void SetUp() override
    {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        // The process id and test name keep tests that run at the same time out of each other's
        // folders.
        m_dir = fs::temp_directory_path() /
                ("wf_soundtools_" + std::to_string(::getpid()) + "_" + info->name());
        // Clears what an earlier run with the same process id and test name may have left behind.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "wav");
        fs::create_directories(m_dir / "out");
    }
    void TearDown() override { fs::remove_all(m_dir); }

    // Saves the list as cues.txt and passes the tool three paths: the list, the folder that WAV
    // names are relative to, and the output folder.
    ToolRun Cuebank(const std::string& list)
    {
        WriteAll(m_dir / "cues.txt", list);
        return Tool(WF_CUEBANK, m_dir,
                    "'" + (m_dir / "cues.txt").string() + "' '" + (m_dir / "wav").string() + "' '" +
                        (m_dir / "out").string() + "'");
    }
    // Unlike Cuebank, this names one output file, relative to "out".
    ToolRun Sndbank(const std::string& text, const std::string& out)
    {
        WriteAll(m_dir / "bank.txt", text);
        return Tool(WF_SNDBANK, m_dir, "'" + (m_dir / "bank.txt").string() + "' '" + (m_dir / "out" / out).string() + "'");
    }

    fs::path m_dir;
};

// ---- cuebank ---------------------------------------------------------------

TEST_F(SoundTools, CuebankPutsEveryWavSampleInTheWaveBankAndEveryCueFieldInTheSoundBank)
{
    // Pattern counts samples, not frames: the stereo wave has 1554 samples in 777 frames.
    // Different seeds make a mix-up of the two waves visible.
    const std::vector<int16_t> mono = Pattern(1001, 1), stereo = Pattern(2 * 777, 2);
    WavSpec a;
    a.data = Pcm(mono);
    WavSpec b;
    b.channels = 2;
    b.rate = 44100;
    b.extraChunk = true;  // chunks the reader skips, with their pad byte
    // Two more bytes than the plain PCM fields need; the reader has to step over them to find the
    // next chunk.
    b.fmtSize = 18;
    b.data = Pcm(stereo);
    WriteAll(m_dir / "wav/a.wav", MakeWav(a));
    WriteAll(m_dir / "wav/sub/b.wav", MakeWav(b));
    // The fields of a cue line are name, wave, gain, loop count and release.
    const ToolRun r = Cuebank("# a bank of two waves\n"
                          "settings Sound/test.xgs SpeedOfSound=343.5 Other=-2\n"
                          "bank Sound/T\n"
                          "wave low a.wav\n"
                          "wave wide sub/b.wav\n"
                          "cue FIRST wide 0.25 3 150\n"
                          "cue SECOND low 1.5 255 0\n"
                          "cue THIRD wide 16 0 60000\n");
    ASSERT_EQ(r.status, 0) << r.errors;
    // One settings file, plus a wave bank and a sound bank for the single "bank" line.
    EXPECT_EQ(Files(m_dir / "out").size(), 3u);

    // Settings.
    const Bytes settings = ReadAll(m_dir / "out/Sound/test.xgs");
    Fields s{settings};
    EXPECT_EQ(s.Id(), "CGS1");
    EXPECT_EQ(s.U32(), 2u);
    EXPECT_EQ(s.Text(32), "SpeedOfSound");
    EXPECT_EQ(s.F32(), 343.5f);
    EXPECT_EQ(s.Text(32), "Other");
    EXPECT_EQ(s.F32(), -2.0f);
    // Nothing may follow the last field.
    EXPECT_EQ(s.p, settings.size());

    // Wave bank: header, records, samples exactly as in the WAV files.
    const Bytes waves = ReadAll(m_dir / "out/Sound/T.xwb");
    Fields w{waves};
    ExpectBankHeader(w, "CWB1", 2);
    const struct {
        uint32_t channels, rate;
        const std::vector<int16_t>* pcm;
    } expected[] = {{1, 22050, &mono}, {2, 44100, &stereo}};
    // The waves come in the order of their "wave" lines, and cues refer to them by that index.
    for (const auto& e : expected) {
        EXPECT_EQ(w.U16(), e.channels);
        EXPECT_EQ(w.U16(), 0u);
        EXPECT_EQ(w.U32(), e.rate);
        // The length is stored in frames: 1554 / 2 = 777 for the stereo wave.
        EXPECT_EQ(w.U32(), e.pcm->size() / e.channels);
        const uint32_t offset = w.U32();
        // Stops the test on a wrong offset, before the loop reports a failure for each sample.
        ASSERT_LE(offset + e.pcm->size() * 2, waves.size());
        // A second reader follows the offset, counted from the start of the file, while w stays at
        // the next record.
        Fields d{waves, offset};
        for (size_t i = 0; i < e.pcm->size(); ++i)
            ASSERT_EQ(int16_t(d.U16()), (*e.pcm)[i]) << "sample " << i;
    }

    // Sound bank.
    const Bytes sounds = ReadAll(m_dir / "out/Sound/T.xsb");
    Fields c{sounds};
    ExpectBankHeader(c, "CSB1", 3);
    // The file keeps the wave as an index and puts the loop count before the gain, unlike the
    // text. "wide" is the second wave, hence 1.
    const struct {
        const char* name;
        uint32_t wave, loops;
        float gain;
        uint32_t release;
    } cues[] = {{"FIRST", 1, 3, 0.25f, 150}, {"SECOND", 0, 255, 1.5f, 0}, {"THIRD", 1, 0, 16.0f, 60000}};
    for (const auto& e : cues) {
        EXPECT_EQ(c.Text(32), e.name);
        EXPECT_EQ(c.U16(), e.wave);
        EXPECT_EQ(c.U16(), e.loops);
        EXPECT_EQ(c.F32(), e.gain);
        EXPECT_EQ(c.U32(), e.release);
        EXPECT_EQ(c.U32(), 0u);
    }
    EXPECT_EQ(c.p, sounds.size());

    // The cue engine takes all three and reads the same samples.
    plat::CueEngine engine;
    ASSERT_TRUE(engine.Initialize(settings.data(), uint32_t(settings.size())));
    EXPECT_NE(engine.GetGlobalVariableIndex("SpeedOfSound"), plat::kCueInvalidIndex);
    plat::WaveBank* bank = engine.CreateInMemoryWaveBank("T", waves.data(), uint32_t(waves.size()));
    ASSERT_NE(bank, nullptr);
    // Sized in samples, while ReadFrames below is given frames: 777 frames of two channels fill
    // all 1554 entries.
    std::vector<int16_t> back(stereo.size());
    ASSERT_TRUE(bank->ReadFrames(1, 0, uint32_t(stereo.size() / 2), back.data()));
    EXPECT_EQ(back, stereo);
    plat::SoundBank* soundBank = engine.CreateSoundBank(sounds.data(), uint32_t(sounds.size()));
    ASSERT_NE(soundBank, nullptr);
    // Cue indexes start at 0 and follow the order of the list.
    EXPECT_EQ(soundBank->GetCueIndex("SECOND"), 1u);
    engine.Shutdown();
}

// One way to spoil the input, either through the WAV file or through the list, and the part of the
// error text that must appear.
struct BadCue {
    const char* what;
    std::function<void(WavSpec&)> damage;  // applied to the bank's second WAV
    const char* list;                      // replaces the bank's lines when set
    const char* message;
};

TEST_F(SoundTools, CuebankRefusesBadWavFilesAndListsAndWritesNothing)
{
    const auto none = [](WavSpec&) {};
    // Each case aims at a single fault. In the 24-bit case 300 bytes are 100 whole samples, and
    // 600 bytes with three channels are 100 whole frames, so the frame check has nothing to object
    // to. "half a frame" is the reverse: 402 bytes at 4 per frame make 100.5. The undamaged file
    // is 444 bytes long with samples from byte 44, so cutting at 30 lands in the "fmt " chunk and
    // cutting at 100 in the samples.
    const BadCue cases[] = {
        {"missing WAV file", [](WavSpec& s) { s.noData = true; }, "wave x missing.wav\n", "cannot read WAV file"},
        {"not RIFF", none, "wave x empty.wav\n", "not a RIFF/WAVE file"},
        {"cut in the header", [](WavSpec& s) { s.cutTo = 30; }, nullptr, "runs past the end"},
        {"cut in the samples", [](WavSpec& s) { s.cutTo = 100; }, nullptr, "runs past the end"},
        {"data longer than the file", [](WavSpec& s) { s.dataSizeDelta = 64; }, nullptr, "runs past the end"},
        {"RIFF size past the end", [](WavSpec& s) { s.riffSizeDelta = 100; }, nullptr, "runs past the end"},
        {"short fmt chunk", [](WavSpec& s) { s.fmtSize = 14; }, nullptr, "too short"},
        {"8-bit", [](WavSpec& s) { s.bits = 8; }, nullptr, "8-bit samples; only 16-bit PCM"},
        {"24-bit", [](WavSpec& s) { s.bits = 24; s.data.resize(300); }, nullptr, "24-bit samples; only 16-bit PCM"},
        {"ADPCM", [](WavSpec& s) { s.format = 2; }, nullptr, "format 2 is not plain PCM"},
        {"float", [](WavSpec& s) { s.format = 3; s.bits = 32; }, nullptr, "format 3 is not plain PCM"},
        {"extensible", [](WavSpec& s) { s.format = 0xFFFE; s.fmtSize = 40; }, nullptr, "format 65534"},
        {"three channels", [](WavSpec& s) { s.channels = 3; s.data.resize(600); }, nullptr, "3 channels"},
        {"rate too low", [](WavSpec& s) { s.rate = 500; }, nullptr, "rate 500 Hz"},
        {"block align", [](WavSpec& s) { s.blockAlign = 4; }, nullptr, "block align"},
        {"no data chunk", [](WavSpec& s) { s.noData = true; }, nullptr, "no 'data' chunk"},
        {"data before fmt", [](WavSpec& s) { s.dataFirst = true; }, nullptr, "before the 'fmt ' chunk"},
        {"half a frame", [](WavSpec& s) { s.channels = 2; s.data.resize(402); }, nullptr, "whole number of frames"},
        {"no samples", [](WavSpec& s) { s.data.clear(); }, nullptr, "no samples"},
        {"unknown keyword", none, "wave x b.wav\nsound X x 1 0 0\n", "unknown keyword 'sound'"},
        {"unknown wave", none, "wave x b.wav\ncue X y 1 0 0\n", "unknown wave 'y'"},
        {"loop count 256", none, "wave x b.wav\ncue X x 1 256 0\n", "loop count '256'"},
        {"negative gain", none, "wave x b.wav\ncue X x -1 0 0\n", "gain '-1'"},
        {"gain over 16", none, "wave x b.wav\ncue X x 16.5 0 0\n", "gain '16.5'"},
        {"release over a minute", none, "wave x b.wav\ncue X x 1 0 60001\n", "release '60001'"},
        {"gain not a number", none, "wave x b.wav\ncue X x loud 0 0\n", "gain 'loud'"},
        {"release not a number", none, "wave x b.wav\ncue X x 1 0 1.5\n", "release '1.5'"},
        {"cue name of 32", none, "wave x b.wav\ncue ABCDEFGHIJKLMNOPQRSTUVWXYZ012345 x 1 0 0\n", "1 to 31 characters"},
        {"cue twice", none, "wave x b.wav\ncue X x 1 0 0\ncue x x 1 0 0\n", "cue 'x' twice"},
        {"missing field", none, "wave x b.wav\ncue X x 1 0\n", "'cue' needs"},
        {"bank without cues", none, "wave x b.wav\n", "at least one wave and one cue"},
    };
    for (const BadCue& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts each case with an empty folder, so files left by one case are not blamed on the
        // next.
        fs::remove_all(m_dir / "out");
        fs::create_directories(m_dir / "out");
        WavSpec good;
        good.data = Pcm(Pattern(200, 3));
        // The copy is taken before the damage, so a.wav stays good in each case.
        WavSpec bad = good;
        c.damage(bad);
        WriteAll(m_dir / "wav/a.wav", MakeWav(good));
        WriteAll(m_dir / "wav/b.wav", MakeWav(bad));
        // Three bytes, too short to hold even the RIFF id.
        WriteAll(m_dir / "wav/empty.wav", Bytes{'R', 'I', 'F'});
        // A good settings file and a good bank come first: nothing of them may be left.
        const std::string list = std::string("settings Sound/s.xgs SpeedOfSound=343\n"
                                             "bank Sound/GOOD\nwave a a.wav\ncue A a 1 0 0\n"
                                             "bank Sound/BAD\n") +
                                 (c.list ? c.list : "wave x b.wav\ncue X x 1 0 0\n");
        const ToolRun r = Cuebank(list);
        EXPECT_EQ(r.status, 1);
        // Looks for a part of the text, so the rest of the wording is free to change.
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
        EXPECT_TRUE(Files(m_dir / "out").empty());
    }
}

TEST_F(SoundTools, CuebankSettingsNeedTheSpeedOfSound)
{
    // The first list leaves the variable out, the second gives it a word instead of a number. Both
    // errors must point at the settings line.
    for (const char* list : {"settings Sound/s.xgs Volume=1\n", "settings Sound/s.xgs SpeedOfSound=fast\n"}) {
        SCOPED_TRACE(list);
        const ToolRun r = Cuebank(list);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.errors.find("line 1"), std::string::npos) << r.errors;
        EXPECT_TRUE(Files(m_dir / "out").empty());
    }
}

TEST_F(SoundTools, CuebankThatCannotWriteItsLastFileRemovesTheOthers)
{
    WavSpec good;
    good.data = Pcm(Pattern(200, 4));
    WriteAll(m_dir / "wav/a.wav", MakeWav(good));
    // A folder with the output's name makes writing that file fail, even when the tests run with
    // full rights.
    fs::create_directories(m_dir / "out/Sound/B.xsb");  // the last file cannot take its place
    const ToolRun r = Cuebank("settings Sound/s.xgs SpeedOfSound=343\n"
                              "bank Sound/A\nwave a a.wav\ncue A a 1 0 0\n"
                              "bank Sound/B\nwave a a.wav\ncue B a 1 0 0\n");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.errors.find("B.xsb"), std::string::npos) << r.errors;
    // Files() skips folders, so the blocking B.xsb does not count. What must be gone are the
    // settings, bank A and B's wave bank.
    EXPECT_TRUE(Files(m_dir / "out").empty());
}

// ---- sndbank ---------------------------------------------------------------

// Variables of one table: name, flags, code, value or text.
struct VarField {
    std::string name;
    uint32_t flags, code;
    // Filled when flag 0x20 is clear; otherwise text is filled and this stays 0.
    float value;
    std::string text;
};

// Reads a table at a file offset: four words, of which the second is the count, then 16 bytes for
// each variable with name offset, flags, code and value.
std::vector<VarField> ReadTable(const Bytes& file, uint32_t offset)
{
    Fields t{file, offset};
    EXPECT_EQ(t.U32(), 0u);
    const uint32_t count = t.U32();
    EXPECT_EQ(t.U32(), 0u);
    EXPECT_EQ(t.U32(), 0u);
    std::vector<VarField> vars;
    // A wrong count cannot run past the file. The list just comes out short, and ExpectVars
    // reports the difference in size.
    for (uint32_t i = 0; i < count && t.p + 16 <= file.size(); ++i) {
        // Zeroed, because one of value and text stays unused and is still compared.
        VarField v{};
        v.name = t.At(t.U32());
        v.flags = t.U32();
        v.code = t.U32();
        const uint32_t last = t.U32();
        // This bit decides how the last word is read: as the offset of a text, or as the bits of a
        // float.
        if (v.flags & 0x20)
            v.text = t.At(last);
        else
            std::memcpy(&v.value, &last, 4);
        vars.push_back(v);
    }
    return vars;
}

void ExpectVars(const std::vector<VarField>& got, const std::vector<VarField>& want)
{
    // Stops here on a different size, since the loop indexes both lists. It leaves this function,
    // not the calling test.
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        SCOPED_TRACE(want[i].name);
        EXPECT_EQ(got[i].name, want[i].name);
        EXPECT_EQ(got[i].flags, want[i].flags);
        EXPECT_EQ(got[i].code, want[i].code);
        EXPECT_EQ(got[i].value, want[i].value);
        EXPECT_EQ(got[i].text, want[i].text);
    }
}

TEST_F(SoundTools, SndbankWritesTheBankAndThePlatformFileItIsGiven)
{
    // Also covers the freedoms of the text form: comments, blank lines, indentation, flags in hex
    // or decimal (16 is read back as 0x10), a value with an exponent and a text with spaces. A "-"
    // in the code column is stored as 0.
    ToolRun r = Sndbank("# two effects\n"
                    "effect HIT_1 CUES\n"
                    "var WAVEBANK 0x20 - Sound/HIT\n"
                    "  var VOL 0x14 VOL 0.75\n"
                    "\n"
                    "effect RAIN OGG\n"
                    "var OGGFILE 0x20 - Sound/rain with space\n"
                    "var WEIGHTING 0 - 2\n"
                    "var PITCH 16 FREQ -1.5e-1\n",
                    "T.EID");
    ASSERT_EQ(r.status, 0) << r.errors;
    const Bytes bank = ReadAll(m_dir / "out/T.EID");
    Fields b{bank};
    EXPECT_EQ(b.U32(), 0x45494400u);
    EXPECT_EQ(b.U32(), 0u);
    EXPECT_EQ(b.U32(), 0u);
    EXPECT_EQ(b.U32(), 0u);
    ASSERT_EQ(b.U32(), 2u);
    // Codes hold their letters from the high byte down, filled up with zero: "VOL" is 56 4F 4C 00.
    // The key of OGG is made the same way, while CUES has a number that is not its own letters.
    const struct {
        const char* name;
        uint32_t key;
        std::vector<VarField> vars;
    } effects[] = {
        {"HIT_1", 0x58414354, {{"WAVEBANK", 0x20, 0, 0, "Sound/HIT"}, {"VOL", 0x14, 0x564F4C00, 0.75f, ""}}},
        {"RAIN", 0x4F474700,
         {{"OGGFILE", 0x20, 0, 0, "Sound/rain with space"},
          {"WEIGHTING", 0, 0, 2.0f, ""},
          {"PITCH", 0x10, 0x46524551, -0.15f, ""}}},
    };
    // An effect takes five words: zero, name offset, key, table offset, zero. Names and tables are
    // read through their offsets, so b moves straight on to the next effect.
    for (const auto& e : effects) {
        SCOPED_TRACE(e.name);
        EXPECT_EQ(b.U32(), 0u);
        EXPECT_EQ(b.At(b.U32()), e.name);
        EXPECT_EQ(b.U32(), e.key);
        ExpectVars(ReadTable(bank, b.U32()), e.vars);
        EXPECT_EQ(b.U32(), 0u);
    }

    r = Sndbank("module OGG\nvar VOL 0x10 VOL 1.0\nvar CHANNEL 0 CHAN 0\n", "PC.PXF");
    ASSERT_EQ(r.status, 0) << r.errors;
    const Bytes platform = ReadAll(m_dir / "out/PC.PXF");
    Fields p{platform};
    // Id() takes four bytes and ends at the first NUL, so the fourth byte here is 0.
    EXPECT_EQ(p.Id(), "PXF");
    EXPECT_EQ(p.U32(), 0u);
    EXPECT_EQ(p.U32(), 0u);
    ASSERT_EQ(p.U32(), 1u);
    // A module's entry has no name, just its key and the offset of its table.
    EXPECT_EQ(p.U32(), 0u);
    EXPECT_EQ(p.U32(), 0x4F474700u);
    EXPECT_EQ(p.U32(), 0u);
    ExpectVars(ReadTable(platform, p.U32()), {{"VOL", 0x10, 0x564F4C00, 1.0f, ""}, {"CHANNEL", 0, 0x4348414E, 0, ""}});
}

TEST_F(SoundTools, SndbankRefusesBadTextAndWritesNothing)
{
    std::string many = "effect MANY CUES\n";
    for (int i = 0; i < 32; ++i)
        many += "var V" + std::to_string(i) + " 0 - 1\n";
    const struct {
        const char* what;
        std::string text;
        const char* message;
    } cases[] = {
        {"unknown keyword", "effect A CUES\nvariable VOL 0 VOL 1\n", "line 2: unknown keyword 'variable'"},
        {"unknown module", "effect A XACT\n", "line 1: unknown module 'XACT'"},
        {"var first", "# none\nvar VOL 0 VOL 1\n", "line 2: 'var' before any effect"},
        {"flags not a number", "effect A OGG\nvar VOL x10 VOL 1\n", "line 2: bad flags 'x10'"},
        {"unknown flag", "effect A OGG\nvar VOL 0x40 VOL 1\n", "line 2: bad flags '0x40'"},
        {"long code", "effect A OGG\nvar VOL 0 VOLUME 1\n", "longer than four characters"},
        {"value not a number", "effect A OGG\nvar VOL 0 VOL loud\n", "value 'loud' is not a number"},
        {"no value", "effect A OGG\nvar OGGFILE 0x20 -\n", "has no value"},
        {"effect without module", "effect A\n", "needs a name and a module"},
        {"mixed", "effect A OGG\nmodule CUES\n", "effects and modules cannot share"},
        {"32 variables", many, "line 33: more than 31 variables"},
        {"empty", "# nothing\n", "no effect or module"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun r = Sndbank(c.text, "T.EID");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.errors.find(c.message), std::string::npos) << r.errors;
        // The folder is not cleared between cases, so a file written by one case also fails those
        // after it.
        EXPECT_TRUE(Files(m_dir / "out").empty());
    }
    // Calls Tool directly, because Sndbank would create the input file that has to be absent here.
    const ToolRun missing = Tool(WF_SNDBANK, m_dir, "'" + (m_dir / "none.txt").string() + "' '" +
                                                    (m_dir / "out/T.EID").string() + "'");
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.errors.find("cannot read"), std::string::npos) << missing.errors;
    EXPECT_TRUE(Files(m_dir / "out").empty());
}

}  // namespace
