// The save file: its layout, the round trip between processes, the device
// machine's states and results, damaged files, and saves cut short by a
// kill or a full disk.

#include "Game/SaveGame/SaveSystemFixture.h"

#include "Game/settings/TWRecordBytes.h"

#include "PXCrc.h"

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <iterator>
#include <random>

namespace {

uint32_t U32(const std::vector<uint8_t>& b, size_t at)
{
    tTWCursorReader r(b.data() + at);
    return r.U32();
}

void PutU32(std::vector<uint8_t>& b, size_t at, uint32_t v)
{
    // Overwrites four bytes in place; the vector does not grow, so at + 4 must lie within it.
    tTWCursorWriter w(b.data() + at, 4);
    w.U32(v);
}

// The image's checksum recomputed after a change (file offsets).
void Reseal(std::vector<uint8_t>& file)
{
    // The image starts at 64 with its checksum, which covers everything after those four bytes: t
    // is 977024 and the sum runs over 977020 bytes from offset 68. It has to be the last step of a
    // change, since any later edit breaks the sum again.
    const uint32_t t = uint32_t(file.size() - 64);
    PutU32(file, 64, PXCrc32_Compute(file.data() + 68, t - 4) ^ (t - 4) ^ tSaveUtil::kIntegrityKey);
}

}  // namespace

TEST_F(SaveSystemTest, FileLayout)
{
    Start();
    SetData(3);
    ASSERT_EQ(SaveNow(), tSaveUtil::kResultDone);
    const std::vector<uint8_t> file = FileBytes();
    ASSERT_EQ(file.size(), size_t(kFileSize));
    const std::vector<uint8_t> image(file.begin() + 64, file.end());
    // The description block before the image.
    EXPECT_STREQ(reinterpret_cast<const char*>(file.data()), "savegame_description");
    // The payload is all the chunk records together. It starts after the 16-byte header, so 16 +
    // 976976 = 976992 is where the trailer must be.
    EXPECT_EQ(U32(image, 4), 976976u);
    EXPECT_EQ(image[8] | image[9] << 8, 1);
    EXPECT_EQ(image[10] | image[11] << 8, 1);
    EXPECT_EQ(U32(image, 12), tSaveUtil::kMagic);
    struct Record {
        uint32_t at, id, size, version;
    };
    // Each record is a 12-byte header of id, size and version followed by its data, with no gaps:
    // the second starts at 32, and 32 + 12 + 304 = 348 is where the third starts. Changing the
    // size of one chunk moves every later offset.
    for (const Record& r : {Record{16, 1, 4, 1}, Record{32, 2, 304, 1}, Record{348, 3, 33076, 8},
                            Record{33436, 4, 768, 4}, Record{34216, 20, 942496, 1}, Record{976724, 40, 256, 1}}) {
        EXPECT_EQ(U32(image, r.at), r.id) << r.at;
        EXPECT_EQ(U32(image, r.at + 4), r.size) << r.at;
        EXPECT_EQ(U32(image, r.at + 8), r.version) << r.at;
    }
    EXPECT_EQ(U32(image, 976992), tSaveUtil::kTrailer);
    for (size_t i = 976996; i < kPadded; ++i)
        ASSERT_EQ(image[i], 0) << i;
    EXPECT_EQ(kPadded - 976996, 28u);
    // The sum takes in the zero bytes at the end as well, so damage to the padding is noticed too.
    EXPECT_EQ(U32(image, 0), PXCrc32_Compute(image.data() + 4, kPadded - 4) ^ (kPadded - 4) ^ tSaveUtil::kIntegrityKey);
    // All four copies of a per-profile chunk: the current one as set, the
    // others as reset.
    tTWGameSettings reset;
    reset.ResetRules();
    uint8_t resetImage[76];
    reset.Write(resetImage);
    // The data of chunk 2 starts at 32 + 12 = 44 and holds four copies of 76 bytes. The seed sits
    // at offset 56 of a copy.
    EXPECT_EQ(U32(image, 44 + 56), 3u);  // copy 0's seed
    // The comparison stops at byte 56, just before the seed, so the seed and what follows it are
    // not held to the reset values.
    for (int copy = 1; copy < 4; ++copy)
        EXPECT_EQ(std::memcmp(&image[44 + 76 * copy], resetImage, 56), 0) << copy;
    // Course locks: course 1 locked, 2 not, then empty entries.
    EXPECT_EQ(image[976736], 1);
    // The data starts at 976724 + 12 = 976736 with pairs of course id and lock: 1, 1 and then 2,
    // 0. The 255 after them is the id of an empty entry.
    EXPECT_EQ(image[976737], 1);
    EXPECT_EQ(image[976738], 2);
    EXPECT_EQ(image[976739], 0);
    EXPECT_EQ(image[976740], 255);
}

TEST_F(SaveSystemTest, SavedByOneProcessLoadedByAnother)
{
    // The child runs before this process calls Start, because a forked child cannot use a worker
    // thread started by its parent.
    const int saved = InChild([this] {
        Start();
        SetData(7);
        return SaveNow();
    });
    ASSERT_EQ(saved, tSaveUtil::kResultDone);
    // What the child had, made here without saving it.
    std::vector<uint8_t> expected;
    {
        Start();
        SetData(7);
        expected = Snapshot();
    }
    Start();
    // The locks live in the course database and not in the save system just replaced, so they
    // would still match without a load. Resetting them makes the load prove itself.
    tTWCourseDB::Get()->ResetLocks();
    // Guards the test itself: if memory already matched, the comparison after the load would show
    // nothing.
    ASSERT_NE(Snapshot(), expected);
    EXPECT_EQ(Load(), tSaveUtil::kResultDone);
    EXPECT_EQ(Snapshot(), expected);
    EXPECT_TRUE(tTWCourseDB::Get()->FindCourse(1)->IsLocked());
}

TEST_F(SaveSystemTest, WithoutACurrentProfileOnlySharedChunksAreDelivered)
{
    Start();
    SetData(5);
    ASSERT_EQ(SaveNow(), tSaveUtil::kResultDone);
    // Memory now holds generation 6 and the file generation 5, so each value checked below tells
    // whether it came from the file, from memory or from a reset. For profile 2 the play time
    // would be 52 from the file and 62 from memory.
    SetData(6);
    m_saves->SetCurrentProfileIndex(-1);
    ASSERT_EQ(Load(), tSaveUtil::kResultDone);
    EXPECT_EQ(m_saves->GetProfile(2)->m_playTime, 52u);                // shared: from the file
    EXPECT_EQ(m_saves->GetSoundSettings().levels[0], 5);              // shared
    // Per profile: reset like every chunk, but not given the file's copy.
    EXPECT_NE(tTWSettingsEntity::GetGameSettings().m_seed, 5u);
    EXPECT_EQ(tTWSettingsEntity::GetGameSettings().m_teePosition, 1);
    EXPECT_EQ(tTWSettingsEntity::GetChallengeComponent()->GetChallenge(1)->goals[0].failures, 0);
    EXPECT_EQ(tTWSettingsEntity::GetTournamentComponent()->GetTournament(1)->bestStrokes, 0);
}

TEST_F(SaveSystemTest, MachineFollowsTheStateTrace)
{
    Start(false);
    std::vector<int32_t> trace;
    m_saves->SetTrace(&trace);
    EXPECT_EQ(Load(), tSaveUtil::kResultNoSave);
    // State 4 ends a load that found no file, 6 one that delivered data, and 9 a save. All the
    // traces finish with 0 and 1, the idle state.
    EXPECT_EQ(trace, (std::vector<int32_t>{3, 24, 25, 26, 29, 30, 4, 0, 1}));
    trace.clear();
    EXPECT_EQ(SaveNow(), tSaveUtil::kResultDone);
    EXPECT_EQ(trace, (std::vector<int32_t>{7, 25, 26, 29, 30, 36, 37, 38, 39, 42, 43, 44, 45, 46, 9, 0, 1}));
    trace.clear();
    EXPECT_EQ(SaveNow(), tSaveUtil::kResultDone);
    // Saving over an existing file takes the same states as making the first one.
    EXPECT_EQ(trace, (std::vector<int32_t>{7, 25, 26, 29, 30, 36, 37, 38, 39, 42, 43, 44, 45, 46, 9, 0, 1}));
    trace.clear();
    EXPECT_EQ(Load(), tSaveUtil::kResultDone);
    EXPECT_EQ(trace, (std::vector<int32_t>{3, 24, 25, 26, 31, 32, 33, 40, 41, 34, 35, 44, 45, 46, 6, 0, 1}));
    // Only saves are counted: there were two of them, and the load that succeeded added nothing.
    EXPECT_EQ(m_saves->GetCompletedCount(), 2u);
}

TEST_F(SaveSystemTest, RequestsAreMergedDisabledOrKeptUntilADeviceIsKnown)
{
    Start(false);
    // No device selected yet: the request waits.
    m_saves->RequestSave(1);
    for (int i = 0; i < 50; ++i)
        m_saves->Step();
    EXPECT_FALSE(m_saves->IsBusy());
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
    // The load selects the device; the pending save follows it.
    std::vector<int32_t> trace;
    m_saves->SetTrace(&trace);
    // Load's result is not checked, because the pending save starts before the machine reports
    // idle. Run therefore covers both operations, and the result would be the save's.
    Load();
    EXPECT_EQ(std::count(trace.begin(), trace.end(), 4), 1);  // the load found no file
    EXPECT_EQ(std::count(trace.begin(), trace.end(), 9), 1);  // then saved
    m_saves->SetTrace(nullptr);
    EXPECT_EQ(m_saves->GetCompletedCount(), 1u);
    EXPECT_TRUE(std::filesystem::exists(FilePath()));
    // Two requests before the machine is idle: one save.
    m_saves->RequestSave(1);
    m_saves->RequestSave(0);
    Run();
    // One more round gives a second request, had it been kept, the chance to run and raise the
    // count to 3.
    m_saves->Step();
    Run();
    EXPECT_EQ(m_saves->GetCompletedCount(), 2u);
    // While disabled a request does nothing, even once enabled again.
    m_saves->Enable(false, -1);
    m_saves->RequestSave(1);
    m_saves->Enable(true, 0);
    for (int i = 0; i < 20; ++i)
        m_saves->Step();
    Run();
    EXPECT_EQ(m_saves->GetCompletedCount(), 2u);
}

TEST_F(SaveSystemTest, ResultsForMissingFileFolderAndSpace)
{
    Start();
    EXPECT_EQ(Load(), tSaveUtil::kResultNoSave);
    // Too little free space for a new file: refused, nothing written.
    m_saves->SetFreeSpaceLimit(kFileSize - 1);
    // The limit is one byte less than the 977088 the file takes. With exactly that many free, the
    // save further down goes through.
    EXPECT_EQ(SaveNow(), tSaveUtil::kResultNoSpace);
    EXPECT_EQ(m_saves->GetState(), 1);
    EXPECT_FALSE(std::filesystem::exists(FilePath()));
    // With no file and too little room, a load answers that space is short and not that there is
    // no save.
    EXPECT_EQ(Load(), tSaveUtil::kResultNoSpace);
    m_saves->SetFreeSpaceLimit(kFileSize);
    EXPECT_EQ(SaveNow(), tSaveUtil::kResultDone);
    // No storage folder.
    std::filesystem::remove_all(m_root + "/SaveData");
    EXPECT_EQ(Load(), tSaveUtil::kResultNoStorage);
    m_saves->StartStorageCheck();
    EXPECT_EQ(Run(), tSaveUtil::kResultNoStorage);
}

// The old file stays until the new copy is complete, so a save over an
// existing file needs room for a whole second copy: without it the answer is
// "not enough space", before anything is written, and the old file stays.
TEST_F(SaveSystemTest, ASaveOverAnOldFileNeedsRoomForAWholeNewCopy)
{
    Start();
    SetData(1);
    ASSERT_EQ(SaveNow(), tSaveUtil::kResultDone);
    const std::vector<uint8_t> before = FileBytes();
    SetData(2);
    m_saves->SetFreeSpaceLimit(kFileSize - 1);
    EXPECT_EQ(SaveNow(), tSaveUtil::kResultNoSpace);
    EXPECT_EQ(FileBytes(), before);
    // A single entry in the folder means the refused save left no partly written second file
    // behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(m_root + "/SaveData"), {}), 1);
    m_saves->SetFreeSpaceLimit(kFileSize);
    EXPECT_EQ(SaveNow(), tSaveUtil::kResultDone);
    EXPECT_NE(FileBytes(), before);
}

TEST_F(SaveSystemTest, DamagedFilesAreRefusedAndLeftAsTheyAre)
{
    Start();
    SetData(1);
    ASSERT_EQ(SaveNow(), tSaveUtil::kResultDone);
    const std::vector<uint8_t> good = FileBytes();
    struct Case {
        const char* what;
        const char* check;  // named in the debug line
        std::function<void(std::vector<uint8_t>&)> damage;
    };
    // The size cases and the two plain byte flips are stopped by the outer checks. The others end
    // with Reseal, so the checksum fits again and the reader gets as far as the field that was
    // changed; without it they would all be reported as checksum errors.
    const Case cases[] = {
        {"one byte short", "size", [](auto& f) { f.pop_back(); }},
        {"one byte long", "size", [](auto& f) { f.push_back(0); }},
        {"payload byte", "checksum", [](auto& f) { f[64 + 40000] ^= 0x01; }},
        {"padding byte", "checksum", [](auto& f) { f[f.size() - 1] ^= 0x80; }},
        {"version", "version", [](auto& f) { f[64 + 8] = 2, Reseal(f); }},
        {"magic", "magic", [](auto& f) { f[64 + 12] ^= 1, Reseal(f); }},
        {"trailer", "trailer", [](auto& f) { f[64 + 976992] ^= 1, Reseal(f); }},
        {"payload size", "payload size", [](auto& f) { PutU32(f, 68, 976975), Reseal(f); }},
        {"chunk version", "chunk", [](auto& f) { PutU32(f, 64 + 348 + 8, 7), Reseal(f); }},
        {"chunk size", "chunk", [](auto& f) { PutU32(f, 64 + 33436 + 4, 767), Reseal(f); }},
        {"chunk id", "chunk", [](auto& f) { PutU32(f, 64 + 976724, 41), Reseal(f); }},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> file = good;
        c.damage(file);
        WriteFile(file);
        // Memory is set to generation 2 while the file came from generation 1, so even a single
        // chunk delivered before the refusal would change the snapshot.
        SetData(2);
        const std::vector<uint8_t> memory = Snapshot();
        // Made anew for each case, so the text searched holds only what this load printed.
        PrintCapture print;
        EXPECT_EQ(Load(), tSaveUtil::kResultDamaged) << c.what;
        EXPECT_NE(print.lines.find(c.check), std::string::npos) << c.what << ": " << print.lines;
        EXPECT_EQ(Snapshot(), memory) << c.what;
        EXPECT_EQ(FileBytes(), file) << c.what;
    }
    WriteFile(good);
    // The undamaged file still loads after all the refusals, so they came from the damage and left
    // the machine able to work.
    EXPECT_EQ(Load(), tSaveUtil::kResultDone);
}

TEST_F(SaveSystemTest, DuplicateChunkIdsAreRefused)
{
    Start();
    uint8_t other[4] = {};
    const int32_t before = m_saves->ChunkCount();
    // Id 20 is already the profiles' chunk. The different size and name do not help: the id alone
    // decides.
    EXPECT_FALSE(m_saves->RegisterChunk(20, 4, 1, other, nullptr, nullptr, nullptr, "Other", false, nullptr));
    EXPECT_FALSE(m_saves->RegisterChunk("CourseDBSave"));
    EXPECT_EQ(m_saves->ChunkCount(), before);
    // A refused chunk must not add to the payload size, or the offsets in the file would change.
    EXPECT_EQ(m_saves->GetSize(), 976976u);
}

TEST_F(SaveSystemTest, SaveCutShortByAFileSizeLimitKeepsThePreviousFile)
{
    // Even the first save runs in a child, so that this process has no worker when it forks again
    // below.
    ASSERT_EQ(InChild([this] {
                  Start();
                  SetData(1);
                  return SaveNow();
              }),
              tSaveUtil::kResultDone);
    const std::vector<uint8_t> before = FileBytes();
    ASSERT_EQ(before.size(), size_t(kFileSize));
    const int result = InChild([this] {
        ::signal(SIGXFSZ, SIG_IGN);
        // The limit is about half of the 977088 bytes a save needs, so writing stops partway. With
        // SIGXFSZ ignored the write fails with an error instead of killing the process. Set in the
        // child, the limit does not touch the test process.
        rlimit limit = {500000, 500000};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        Start();
        SetData(2);
        return SaveNow();
    });
    EXPECT_EQ(result, tSaveUtil::kResultStorageError);
    EXPECT_EQ(FileBytes(), before);
}

TEST_F(SaveSystemTest, KilledWhileSavingNeverLosesTheProfiles)
{
    // The child saves generation after generation and reports each one
    // finished; it is killed at random points and started again.
    std::mt19937 random(20261214);
    uint32_t finished = 0;
    int kills = 0;
    while (finished < 200 && kills < 40) {
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        const uint32_t first = finished + 1;
        pid_t pid = 0;
        InChild(
            [&] {
                ::close(fds[0]);
                Start();
                // A load may fail only while no save has been reported finished. The exit codes
                // 50, 51 and 52 tell which step of the child went wrong.
                if (Load() != tSaveUtil::kResultDone && first > 1)
                    return 50;
                for (uint32_t g = first; g <= 200; ++g) {
                    SetData(g);
                    if (SaveNow() != tSaveUtil::kResultDone)
                        return 51;
                    // The number is sent after the save is done, so the disk is never behind what
                    // the pipe reports. Four bytes go into a pipe in one piece, so a kill cannot
                    // leave half a number.
                    if (::write(fds[1], &g, sizeof g) != sizeof g)
                        return 52;
                }
                return 0;
            },
            &pid, false);
        ::close(fds[1]);
        // Waits between 0 and just under 60 milliseconds, so kills fall during start-up and
        // loading as well as during saves.
        std::this_thread::sleep_for(std::chrono::microseconds(random() % 60000));
        ::kill(pid, SIGKILL);
        const int status = WaitChild(pid);
        // A status of 0 is a child that got through all its generations before the kill reached
        // it.
        ASSERT_TRUE(status == -SIGKILL || status == 0) << status;
        uint32_t g = 0;
        // The child is gone and this process has closed its own writing end, so the loop ends once
        // the pipe is empty. The last number read is the newest finished generation.
        while (::read(fds[0], &g, sizeof g) == sizeof g)
            finished = g;
        ::close(fds[0]);
        ++kills;
        // A fresh process loads what is on disk.
        int loadFds[2];
        ASSERT_EQ(::pipe(loadFds), 0);
        // The loading is done in a child too, which keeps this process without a worker for the
        // next fork. Three numbers have to come back, more than an exit status can hold, so they
        // go through a pipe.
        const int loaded = InChild([&] {
            Start();
            const int32_t r = Load();
            const uint32_t gen = m_saves->GetProfile(1)->m_playTime / 10;
            const std::vector<uint8_t> have = Snapshot();
            // Overwrites memory with what a complete save of this generation would contain. If the
            // loaded data mixed two generations, the two snapshots would differ.
            SetData(gen);
            const bool intact = Snapshot() == have;
            const uint32_t report[3] = {uint32_t(r), gen, intact ? 1u : 0u};
            return ::write(loadFds[1], report, sizeof report) == sizeof report ? 0 : 1;
        });
        ::close(loadFds[1]);
        uint32_t report[3] = {};
        ASSERT_EQ(::read(loadFds[0], report, sizeof report), ssize_t(sizeof report));
        ::close(loadFds[0]);
        ASSERT_EQ(loaded, 0);
        if (finished == 0 && report[0] == tSaveUtil::kResultNoSave)
            continue;  // killed before the first save finished
        ASSERT_EQ(report[0], uint32_t(tSaveUtil::kResultDone)) << "after generation " << finished;
        // The disk may be one generation ahead: the kill can fall after a save is complete and
        // before its number is sent. With 36 reported, 36 or 37 is right, while 35 would mean a
        // finished save was lost.
        ASSERT_TRUE(report[1] == finished || report[1] == finished + 1) << report[1] << " after " << finished;
        ASSERT_EQ(report[2], 1u);
    }
    // If the first child had got through all 200 generations, the loop would end after one round
    // without having interrupted anything.
    EXPECT_GT(kills, 1);
}

TEST_F(SaveSystemTest, APendingSaveIsFinishedBeforeQuitting)
{
    Start();
    SetData(9);
    m_saves->RequestSave(1);
    // Nothing steps the machine between the request and this call, so OnQuit has to carry the save
    // through to the end by itself. No file existed before, so its full size afterwards proves
    // that it did.
    EXPECT_EQ(tVelstraSaveSystem::OnQuit(nullptr, m_saves.get()), 0);
    EXPECT_FALSE(m_saves->IsBusy());
    EXPECT_EQ(FileBytes().size(), size_t(kFileSize));
}

TEST_F(SaveSystemTest, SaveToolChecksThroughTheGamesReader)
{
    Start();
    SetData(4);
    ASSERT_EQ(SaveNow(), tSaveUtil::kResultDone);
    // The tool is a separate program that must already be built in the test binary folder.
    const std::string tool = std::string(WF_TEST_BINARY_DIR) + "/tools/savetool/savetool";
    const std::string out = m_root + "/dump.txt";
    EXPECT_EQ(std::system((tool + " dump " + FilePath() + " > " + out).c_str()), 0);
    std::ifstream dump(out);
    const std::string text((std::istreambuf_iterator<char>(dump)), {});
    EXPECT_NE(text.find("loads"), std::string::npos) << text;
    EXPECT_NE(text.find("chunk 40 at 976724: 256 bytes"), std::string::npos) << text;
    // The name that SetData(4) gave profile 3, so the tool read as far as the last profile.
    EXPECT_NE(text.find("\"Gen4-3\""), std::string::npos) << text;
    // Checked from any folder, the verdict is all it says, on any stream.
    EXPECT_EQ(std::system(("cd '" + m_root + "' && " + tool + " check " + FilePath() + " > " + out + " 2>&1").c_str()), 0);
    std::ifstream check(out);
    const std::string verdict((std::istreambuf_iterator<char>(check)), {});
    // rfind with position 0 can match only at the start, so this asks whether the output begins
    // with the path and the verdict.
    EXPECT_EQ(verdict.rfind(FilePath() + ": loads; description \"", 0), 0u) << verdict;
    // Error output was sent to the same file, so a stray message on either stream would add a
    // second line.
    EXPECT_EQ(std::count(verdict.begin(), verdict.end(), '\n'), 1) << verdict;
    std::vector<uint8_t> file = FileBytes();
    // Flips one bit in the data of chunk 3 and leaves the checksum as it was, so the image no
    // longer matches it.
    file[64 + 500] ^= 4;
    WriteFile(file);
    const int status = std::system((tool + " check " + FilePath() + " > " + out).c_str());
    // system returns a wait status, from which the tool's own exit code has to be taken: 1 for a
    // file that does not load, 0 for one that does.
    EXPECT_EQ(WEXITSTATUS(status), 1);
}
