// A round recorded through tools/debughost and played back: the first run
// plays three strokes on brookmoor with pushed keys while the host records
// its clock, input and hand-offs; the second run gets no input at all and
// the host plays the recording back. Both runs must show the same screens,
// strike the same shots, leave the balls at the same spots, write the same
// card and step every frame by the same time.

#ifdef WF_DEBUGHOST

#include "CoreGame/Code/CGStartup.h"
#include "Game/Components/TWGolferCardComponent.h"
#include "Game/Flow/TWGameFlow.h"
#include "Game/Flow/TWWorldEntity.h"
#include "Game/Golfer/TW3ClickEntity.h"
#include "Game/Golfer/TWBallEntity.h"
#include "Game/Golfer/TWGolfer.h"
#include "Game/Golfer/TWShotComponent.h"
#include "Game/SaveGame/SavedGame.h"
#include "Kestrin/Code/Main/KSWinMain.h"
#include "Kestrin/Code/Main/TWMain.h"
#include "MSScreen.h"
#include "MenuLib/MLMenu.h"
#include "PXCallBack.h"
#include "PXScreen.h"
#include "PXSys.h"
#include "PXLib/PXInput/InputTestSupport.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr int kStrokes = 3;

// What a run saw, and where its keys are.
struct tReplaySeen {
    // A line per screen shown, per frame's step and per stroke at rest.
    std::vector<std::string> lines;
    std::string screen;
    // Times the swing became ready for a stroke, and whether it was.
    int ready = 0;
    bool wasReady = false;
    int doneAt = -1;
    // The keys: frames until the next key, the key held down (released the
    // next frame), the strokes started and the presses of the stroke under
    // way.
    int wait = 0;
    SDL_Scancode held = SDL_SCANCODE_UNKNOWN;
    int started = 0;
    int presses = 0;
};
tReplaySeen g_replay;

std::string Hex(const void* data, size_t size)
{
    std::string out;
    char byte[3];
    for (size_t i = 0; i < size; ++i) {
        std::snprintf(byte, sizeof byte, "%02x", static_cast<const uint8_t*>(data)[i]);
        out += byte;
    }
    return out;
}

// A key pressed now, let go next frame; the keys then rest `frames` frames.
void Key(SDL_Scancode code, int frames)
{
    input_test::PushKey(code, true);
    g_replay.held = code;
    g_replay.wait = frames;
}

tTW3ClickEntity* Swing(tTWGolferEntity* golfer)
{
    return golfer ? dynamic_cast<tTW3ClickEntity*>(golfer->GetSwingEntity()) : nullptr;
}

// In the round: skips the fly-by and the card of a hole played out, and
// swings with three presses (full power,
// straight; a putt is struck on the second), the next stroke once the swing
// is ready for it.
void PlayTheStrokes()
{
    tReplaySeen& s = g_replay;
    tTWGameEntity* game = tTWGameEntity::Get();
    if (game && std::string(game->GetFlowStateName()) == "FlyBy") {
        Key(SDL_SCANCODE_SPACE, 0);
        return;
    }
    const char* screen = MenuLib_GetCurrentScreenName();
    if (screen && std::strcmp(screen, "hud_scorecard") == 0) {
        Key(SDL_SCANCODE_RETURN, 60);
        return;
    }
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(game);
    tTW3ClickEntity* swing = Swing(golfer);
    if (!swing || TWWorldEntity_GetFadeAmount() > 0.0f || s.started >= kStrokes)
        return;
    const std::string state = swing->GetStateName();
    const auto press = [&s](bool last) {
        Key(SDL_SCANCODE_SPACE, 0);
        s.presses = last ? 0 : s.presses + 1;
        s.started += last ? 1 : 0;
    };
    if (s.presses == 0 && state == "ReadyForSwing") {
        press(false);
    } else if (s.presses == 1 && state == "BackSwing" && swing->GetMeter() >= 1.0f) {
        press(false);
    } else if (s.presses == 2 && state == "ForeSwing" && swing->GetMeter() <= 0.02f) {
        press(true);
    } else if (s.presses == 2 && state != "BackSwing" && state != "ForeSwing") {
        s.presses = 0;
        ++s.started;
    }
}

// The recorded run's keys.
int32_t PressTheKeys(void*, void*)
{
    tReplaySeen& s = g_replay;
    if (s.held != SDL_SCANCODE_UNKNOWN) {
        input_test::PushKey(s.held, false);
        s.held = SDL_SCANCODE_UNKNOWN;
        return 0;
    }
    if (s.wait > 0) {
        --s.wait;
        return 0;
    }
    PlayTheStrokes();
    return 0;
}

// Both runs: the screens, every frame's step, and each stroke's record, card
// and ball once the ball is at rest; the game quits a little after the last
// stroke, once the saves it asked for are written.
int32_t WatchTheRound(void*, void*)
{
    tReplaySeen& s = g_replay;
    const char* screen = MenuLib_GetCurrentScreenName();
    if (s.screen != (screen ? screen : "")) {
        s.screen = screen ? screen : "";
        s.lines.push_back("screen " + s.screen);
    }
    const float dt = TWMain_GetLastDt();
    s.lines.push_back("frame " + std::to_string(TWMain_GetLoopFrames()) + " dt " + Hex(&dt, sizeof dt));
    // A stroke is over when the swing is ready for the next one (the ball at
    // rest and its replays shown).
    tTWGolferEntity* golfer = tTWGameEntity::GetCurrentGolfer(tTWGameEntity::Get());
    tTW3ClickEntity* swing = Swing(golfer);
    const bool ready = swing && std::strcmp(swing->GetStateName(), "ReadyForSwing") == 0;
    if (ready && !s.wasReady && ++s.ready > 1) {
        const int n = s.ready - 1;
        const tTWShotInstance& shot = golfer->GetShotComponent()->GetShotInstance();
        const tTWBallEntity* ball = golfer->GetBallEntity();
        const pvector at = ball ? ball->GetPosition() : pvector();
        const tTWGolferCardComponent* card = golfer->GetCardComponent();
        s.lines.push_back("stroke " + std::to_string(n) + " record " + Hex(&shot, sizeof shot));
        s.lines.push_back("stroke " + std::to_string(n) + " rest " + Hex(&at.x, 4) + " " + Hex(&at.y, 4) + " " +
                          Hex(&at.z, 4));
        s.lines.push_back("stroke " + std::to_string(n) + " card " +
                          std::to_string(card ? card->GetHoleStrokes() : -1));
    }
    s.wasReady = ready;
    const int frame = int(TWMain_GetLoopFrames());
    tVelstraSaveSystem* saves = tVelstraSaveSystem::Get();
    if (s.ready > kStrokes && s.doneAt < 0 && !saves->IsSaveRequested() && !saves->IsSaving())
        s.doneAt = frame;
    if (s.doneAt >= 0 && frame >= s.doneAt + 60)
        TWMain_SetQuit(1);
    return 0;
}

// The remote side's own lines (where playback left the recording, a wait
// that ran out) go to the test's output.
struct tRemoteLines : tPXSysOutput {
    void Write(int, const char* text) override
    {
        if (std::strncmp(text, "Remote: ", 8) == 0)
            std::fputs(text, stderr);
    }
};

// A played-back run need not wait for the display: the recorded clock sets
// its pace.
void DoNotWait(uint32_t) {}

// One debughost run on a free port, read from its port file.
struct tHost {
    pid_t pid = -1;
    uint16_t port = 0;

    tHost(const char* mode, const fs::path& file, const fs::path& dir)
    {
        const fs::path portFile = dir / "port";
        fs::remove(portFile);
        std::vector<std::string> args = {WF_DEBUGHOST, mode,           file.string(),     "--port",
                                         "0",          "--port-file", portFile.string(), "--wait",
                                         "60"};
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&pid, WF_DEBUGHOST, nullptr, nullptr, argv.data(), environ) != 0)
            pid = -1;
        for (int i = 0; i < 1000 && pid > 0 && port == 0; ++i) {
            unsigned p = 0;
            if (std::ifstream(portFile) >> p)
                port = uint16_t(p);
            else
                usleep(10000);
        }
    }
    // The host's exit status, -1 when it has not ended within a minute.
    int Wait()
    {
        for (int i = 0; i < 6000 && pid > 0; ++i) {
            int status = 0;
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            usleep(10000);
        }
        return -1;
    }
    ~tHost()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
};

class ReplayTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("wf-replay-" + std::to_string(getpid()));
        fs::remove_all(m_dir);
        fs::create_directories(m_dir / "game");
        // The game's data, with a key table of its own naming the host.
        const fs::path data = fs::path(WF_TEST_BINARY_DIR) / "data";
        for (const fs::directory_entry& e : fs::directory_iterator(data))
            if (e.path().filename() != "px.reg")
                fs::create_symlink(e.path(), m_dir / "game" / e.path().filename());
        std::ifstream in(data / "px.reg", std::ios::binary);
        m_keys.assign(std::istreambuf_iterator<char>(in), {});
    }
    void TearDown() override { fs::remove_all(m_dir); }

    fs::path Home(const char* name) const { return m_dir / name; }

    // Runs the game once in a child process: `keys` presses its keys (none
    // when null: a played-back run); with the host on `port` the run is
    // watched. `name` keeps its saves and settings apart, `from` starts it
    // with a copy of another run's. The lines it saw, empty when it failed.
    std::vector<std::string> Run(const char* name, const char* from, uint16_t port, int32_t (*keys)(void*, void*))
    {
        std::ofstream table(m_dir / "game" / "px.reg", std::ios::binary | std::ios::trunc);
        table << m_keys;
        if (port)
            table << "\"remoteclient\"=\"127.0.0.1:" << port << "\"\r\n";
        table.close();
        const fs::path out = m_dir / (std::string(name) + ".txt"), home = Home(name);
        for (const char* d : {"run", "data", "config"}) {
            fs::create_directories(home / d);
            if (from && std::strcmp(d, "run") != 0)
                fs::copy(Home(from) / d, home / d, fs::copy_options::recursive);
        }
        std::fflush(nullptr);
        const pid_t child = fork();
        if (child == 0) {
            setenv("XDG_RUNTIME_DIR", (home / "run").c_str(), 1);
            setenv("XDG_DATA_HOME", (home / "data").c_str(), 1);
            setenv("XDG_CONFIG_HOME", (home / "config").c_str(), 1);
            unsetenv("DISPLAY");
            unsetenv("WAYLAND_DISPLAY");
            if (chdir((m_dir / "game").c_str()) != 0)
                _exit(10);
            PXScreen_SetBackEnd(PXSCREEN_NULL);
            static tRemoteLines remoteLines;
            PXSys_AddOutput(&remoteLines);
            if (keys)
                PXCallBack_Add(PXCallBack_FrameList, keys, nullptr);
            else
                MSScreen_SetClock(nullptr, nullptr, &DoNotWait);
            if (port)
                PXCallBack_Add(PXCallBack_FrameList, &WatchTheRound, nullptr);
            CGFramework_AddStartupSteps();
            CGStartup_Run();
            const int code = WinMain(nullptr, nullptr, "-course brookmoor -frames 12000", 1);
            std::ofstream lines(out);
            for (const std::string& l : g_replay.lines)
                lines << l << "\n";
            lines << "code " << code << "\n";
            lines.close();
            std::fflush(nullptr);
            _exit(0);
        }
        int status = -1;
        if (child > 0)
            waitpid(child, &status, 0);
        std::vector<std::string> lines;
        std::ifstream in(out);
        for (std::string l; std::getline(in, l);)
            lines.push_back(l);
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? lines : std::vector<std::string>{};
    }

    fs::path m_dir;
    std::string m_keys;
};

TEST_F(ReplayTest, ARoundPlayedBackWithoutInputRepeatsTheRecordedOne)
{

    const fs::path file = m_dir / "round.wfrr";
    std::vector<std::string> recorded;
    {
        tHost host("record", file, m_dir);
        ASSERT_NE(host.port, 0);
        recorded = Run("recorded", nullptr, host.port, &PressTheKeys);
        EXPECT_EQ(host.Wait(), 0);
    }
    ASSERT_FALSE(recorded.empty());
    const auto strokes = std::count_if(recorded.begin(), recorded.end(),
                                       [](const std::string& l) { return l.find(" record ") != std::string::npos; });
    std::string seen;
    for (const std::string& l : recorded)
        if (l.rfind("frame ", 0) != 0)
            seen += l + "\n";
    ASSERT_EQ(strokes, kStrokes) << "the recorded run played its three strokes; it saw:\n" << seen;

    const auto started = std::chrono::steady_clock::now();
    std::vector<std::string> played;
    {
        tHost host("play", file, m_dir);
        ASSERT_NE(host.port, 0);
        played = Run("played", nullptr, host.port, nullptr);
        EXPECT_EQ(host.Wait(), 0);
    }
    const auto took = std::chrono::steady_clock::now() - started;
    ASSERT_FALSE(played.empty());
    size_t same = 0;
    while (same < recorded.size() && same < played.size() && recorded[same] == played[same])
        ++same;
    EXPECT_EQ(same, recorded.size()) << "first difference at line " << same << ": recorded \""
                                     << (same < recorded.size() ? recorded[same] : "(end)") << "\", played \""
                                     << (same < played.size() ? played[same] : "(end)") << "\"";
    EXPECT_EQ(played.size(), recorded.size());

    // Played back headless, the round runs faster than it was played.
    float seconds = 0.0f;
    for (const std::string& l : recorded) {
        unsigned bits = 0;
        if (std::sscanf(l.c_str(), "frame %*u dt %x", &bits) == 1) {
            const uint32_t b = __builtin_bswap32(bits);
            float dt;
            std::memcpy(&dt, &b, 4);
            seconds += dt;
        }
    }
    std::printf("round of %.1f s recorded, played back in %.1f s\n", double(seconds),
                std::chrono::duration<double>(took).count());
}

}  // namespace

#endif
