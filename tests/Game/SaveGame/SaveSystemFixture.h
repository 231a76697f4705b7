/*
 * Drives a real save system through saves and loads in a temporary folder that lasts for one test.
 * Start brings up the worker and a new save system, and Run steps the machine until it is idle;
 * Load and SaveNow start an operation and then use Run. SetData writes a generation number into
 * the saved objects and Snapshot turns the same objects into bytes, so a test can tell exactly
 * which generation memory holds. The game settings and the course database are reached through
 * global accessors and outlive any one save system. InChild forks a process for a test that needs
 * a second one or has to kill it.
 */
#pragma once
// A save system on the save worker over a temporary folder, with the game's
// chunks registered and the demo databases readable, and the helpers the save
// tests share: stepping the machine, setting recognisable data, child
// processes that save or load on their own worker.

#include "Game/DB/TWCourseDB.h"
#include "Game/Entities/TWSettingsEntity.h"
#include "Game/Components/TWChallengeComponent.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/settings/TWGameSettings.h"

#include "PXFileSystems.h"
#include "PXSavedG.h"
#include "PXSys.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

// Start has to come before the helpers that use m_saves, which is null until then. FilePath,
// FileBytes, WriteFile and InChild work without it.
class SaveSystemTest : public ::testing::Test {
protected:
    // The image inside the file: 976996 bytes up to the end of the trailer, then 28 zero bytes.
    // The 64 bytes added for the file size are the description block in front.
    static constexpr uint32_t kPadded = 977024;
    static constexpr uint32_t kFileSize = kPadded + 64;

    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so this must be a writable array, and the
        // path is valid only after the call.
        char pattern[] = "/tmp/wf_saves_XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_root = pattern;
        m_data = std::make_unique<tPCNativeFileSystem>((std::string(WF_TEST_BINARY_DIR) + "/data").c_str());
        tTWCourseDB* db = tTWCourseDB::Get();
        // The database is shared by the whole process, so the courses and locks left by an earlier
        // test are cleared first.
        db->Clear();
        ASSERT_TRUE(db->Load("data/courses.xml"));
    }
    void TearDown() override
    {
        // The save system goes first, then the worker, and the folder last, so nothing is still
        // writing into it while it is deleted.
        m_saves.reset();
        if (m_workerStarted)
            PXSaveWorker_Stop();
        std::filesystem::remove_all(m_root);
        m_data.reset();
    }

    // The worker and a fresh save system with every game chunk; with
    // selectDevice, the device check that lets saves run.
    void Start(bool selectDevice = true)
    {
        // Start may be called several times in a test: the worker is started once, while the save
        // system is replaced each time.
        if (!m_workerStarted) {
            ASSERT_TRUE(PXSaveWorker_Start(m_root.c_str()));
            m_workerStarted = true;
        }
        m_saves = std::make_unique<tVelstraSaveSystem>();
        m_saves->Initialise();
        // These are four of the six chunks in the file. The sound levels and the profiles are not
        // registered by name here.
        for (const char* chunk : {"RulesSettings", "ChallengeData", "TournamentData", "CourseDBSave"})
            ASSERT_TRUE(m_saves->RegisterChunk(chunk));
        m_saves->PrepareBuffers();
        m_saves->Enable(true, 0);
        if (selectDevice) {
            m_saves->StartDeviceCheck();
            Run();
        }
    }

    // Steps until idle; the result code.
    int32_t Run(tSaveUtil* saves = nullptr)
    {
        saves = saves ? saves : m_saves.get();
        // A machine that hangs becomes a failed check after 20 seconds instead of a test that
        // never ends. The loop body runs before the first look at IsBusy, so work that was just
        // started gets at least one step.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        do {
            saves->Step();
            if (saves->GetState() == 2)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        } while (saves->IsBusy() && std::chrono::steady_clock::now() < until);
        EXPECT_FALSE(saves->IsBusy());
        return saves->GetResult();
    }
    int32_t Load()
    {
        m_saves->StartLoad();
        return Run();
    }
    int32_t SaveNow()
    {
        m_saves->RequestSave(1);
        // With the step inside Run, the machine has been stepped twice before IsBusy is first
        // read. Read before the request was picked up, it would say idle and Run would return an
        // older result.
        m_saves->Step();
        return Run();
    }

    std::string FilePath() const { return m_root + "/SaveData/Velstra2010.SAV"; }
    std::vector<uint8_t> FileBytes() const
    {
        // A missing file gives an empty vector, not an error.
        std::ifstream f(FilePath(), std::ios::binary);
        return std::vector<uint8_t>(std::istreambuf_iterator<char>(f), {});
    }
    void WriteFile(const std::vector<uint8_t>& bytes) const
    {
        std::ofstream f(FilePath(), std::ios::binary | std::ios::trunc);
        f.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }

    // Recognisable data for generation g in every saved object.
    void SetData(uint32_t g)
    {
        tVelstraSaveSystem& s = *m_saves;
        for (int i = 0; i < 4; ++i) {
            tTWProfile* p = s.GetProfile(i);
            // The generation can be read back as m_playTime / 10: generation 7 stores 72 in
            // profile 2. The kill test relies on this.
            p->m_playTime = g * 10 + uint32_t(i);
            p->m_stats.m_blocks[i].cells[5] = {float(g), float(g + i), uint16_t(g), 0};
            std::string name = "Gen" + std::to_string(g) + "-" + std::to_string(i);
            p->SetName(name.c_str());
        }
        // Levels repeat every 11 generations, so 1 and 12 look alike here; the other fields tell
        // them apart.
        s.GetSoundSettings().levels[0] = uint8_t(g % 11);
        s.GetSoundSettings().levels[3] = 2;
        tTWSettingsEntity::GetGameSettings().m_seed = g;
        tTWSettingsEntity::GetGameSettings().m_courseId = 2;
        tTWSettingsEntity::GetChallengeComponent()->GetChallenge(1)->goals[0].failures = int32_t(g);
        // One more than g, so even generation 0 differs from the 0 that a reset leaves.
        tTWSettingsEntity::GetTournamentComponent()->GetTournament(1)->bestStrokes = int32_t(g + 1);
        tTWCourseDB::Get()->FindCourse(1)->SetLocked(true);
        tTWCourseDB::Get()->FindCourse(2)->SetLocked(false);
    }
    // Everything SetData touches, as bytes.
    std::vector<uint8_t> Snapshot()
    {
        // The bytes come from the objects' own Write methods, so padding in memory cannot make two
        // equal states differ.
        std::vector<uint8_t> out;
        for (int i = 0; i < 4; ++i) {
            std::vector<uint8_t> image(tTWProfile::kSize);
            m_saves->GetProfile(i)->Write(image.data());
            out.insert(out.end(), image.begin(), image.end());
        }
        const uint8_t* v = m_saves->GetSoundSettings().levels;
        out.insert(out.end(), v, v + 4);
        uint8_t rules[tTWGameSettings::kSize];
        tTWSettingsEntity::GetGameSettings().Write(rules);
        out.insert(out.end(), rules, rules + sizeof rules);
        std::vector<uint8_t> challenges(tTWChallengeComponent::kChunkSize);
        tTWSettingsEntity::GetChallengeComponent()->Write(challenges.data(), uint32_t(challenges.size()));
        out.insert(out.end(), challenges.begin(), challenges.end());
        std::vector<uint8_t> tournaments(tTWTournamentComponent::kChunkSize);
        tTWSettingsEntity::GetTournamentComponent()->Write(tournaments.data(), uint32_t(tournaments.size()));
        out.insert(out.end(), tournaments.begin(), tournaments.end());
        for (int id : {1, 2})
            out.push_back(tTWCourseDB::Get()->FindCourse(id)->locked);
        return out;
    }

    // Runs body in a child process (which must start its own worker); the
    // child's exit status, or -signal when it was killed.
    static int InChild(const std::function<int()>& body, pid_t* pidOut = nullptr, bool wait = true)
    {
        // Only the thread that calls fork exists in the child. The parent must not have called
        // Start before this: the child would inherit m_workerStarted as true and skip starting a
        // worker it does not have.
        const pid_t pid = ::fork();
        if (pid == 0) {
            int code = 100;
            {
                code = body();
            }
            // _exit runs no destructors or exit handlers and does not return to the test
            // framework, so the child cannot delete the folder it shares with the parent. It does
            // not flush streams either, hence the flush here.
            std::fflush(nullptr);
            ::_exit(code);
        }
        if (pidOut)
            *pidOut = pid;
        // The 0 is not an exit status. The caller has to collect the child with WaitChild, using
        // the pid from pidOut.
        if (!wait)
            return 0;
        return WaitChild(pid);
    }
    static int WaitChild(pid_t pid)
    {
        // An exit status carries 8 bits, so bodies must return values from 0 to 255. A child ended
        // by SIGKILL gives -9, which cannot be mistaken for one of them.
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFSIGNALED(status))
            return -WTERMSIG(status);
        return WEXITSTATUS(status);
    }

    std::string m_root;
    std::unique_ptr<tPCNativeFileSystem> m_data;
    std::unique_ptr<tVelstraSaveSystem> m_saves;
    bool m_workerStarted = false;
};

// Collects PXSys_Print lines while alive.
class PrintCapture : public tPXSysOutput {
public:
    // Registers a pointer to this object, so the destructor has to take it out again before the
    // memory goes.
    PrintCapture() { PXSys_AddOutput(this); }
    ~PrintCapture() override { PXSys_RemoveOutput(this); }
    void Write(int, const char* text) override { lines += text; }
    std::string lines;
};
