// savetool: checks a save file through the game's own reader and dumps what
// it holds.
//
// Usage: savetool check <file.SAV>   exit 0 when the game would load it
//        savetool dump <file.SAV>    header, chunk records, volumes, profiles
//        savetool seeds <dir>        fuzz seeds of the save image reader

#include "Game/Components/TWChallengeComponent.h"
#include "Game/DB/TWCourseDB.h"
#include "Game/SaveGame/SavedGame.h"
#include "Game/settings/TWRecordBytes.h"

#include "PXSys.h"

#include <cstdio>
#include <filesystem>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

namespace {

struct tStdout : tPXSysOutput {
    void Write(int, const char* text) override { std::fputs(text, stdout); }
};

uint32_t U32(const uint8_t* p)
{
    tTWCursorReader r(p);
    return r.U32();
}

void Dump(const std::vector<uint8_t>& image, tVelstraSaveSystem& saves)
{
    std::printf("checksum %08X, payload %u bytes, versions %u.%u, magic %08X\n", U32(image.data()),
                U32(image.data() + 4), unsigned(image[8] | image[9] << 8), unsigned(image[10] | image[11] << 8),
                U32(image.data() + 12));
    const uint32_t payload = U32(image.data() + 4);
    for (size_t at = 16; payload <= image.size() - 20 && at + 12 <= 16 + size_t(payload);) {
        const uint32_t id = U32(&image[at]), size = U32(&image[at + 4]), version = U32(&image[at + 8]);
        std::printf("chunk %u at %zu: %u bytes, version %u\n", id, at, size, version);
        if (size > image.size() - at - 12)
            break;
        at += 12 + size;
    }
    const uint8_t* v = saves.GetSoundSettings().levels;
    std::printf("volumes: effects %u, music %u, commentary %u, ambience %u\n", v[0], v[1], v[2], v[3]);
    for (int i = 0; i < 4; ++i) {
        tTWProfile* p = saves.GetProfile(i);
        const tTWProfileTime& t = p->GetDate();
        const tTWGameSettings& rules = p->GetRules();
        std::printf("profile %d: slot %d, %s \"%s\", saved %04u-%02u-%02u %02u:%02u, course %d, weather %d, wind %d\n",
                    i, p->GetSlotNumber(), p->IsInUse() ? "named" : "unnamed", p->GetNameText(), t.year, t.month, t.day,
                    t.hour, t.minute, int(rules.m_courseId), int(rules.m_weather), int(rules.m_windStrength));
    }
}

// The fuzz target's registry: a shared chunk 7 (6 bytes, version 2) and a
// per-profile chunk 3 (5 bytes, version 1), profile 1 current. Each seed is
// the reader's selector byte 0 and an image the game's writer built: the
// valid image, then one byte short, one long, a flipped payload byte, a
// flipped padding byte and a wrong magic.
int WriteSeeds(const char* dir)
{
    static uint8_t shared[6] = {1, 2, 3, 4, 5, 6};
    static uint8_t each[5] = {9, 8, 7, 6, 5};
    tVelstraSaveSystem saves;
    saves.RegisterChunk(7, sizeof shared, 2, shared, nullptr, nullptr, nullptr, "Shared", false, nullptr);
    saves.RegisterChunk(3, sizeof each, 1, each, nullptr, nullptr, nullptr, "Each", true, nullptr);
    saves.SetCurrentProfileIndex(1);
    saves.PrepareBuffers();
    if (!saves.BuildImage(true)) {
        std::fprintf(stderr, "savetool: cannot build the seed image\n");
        return 1;
    }
    std::vector<uint8_t> valid(1, 0);
    valid.insert(valid.end(), saves.GetImage(), saves.GetImage() + saves.GetPaddedSize());
    struct tSeed {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    std::vector<tSeed> seeds(6, {nullptr, valid});
    seeds[0].name = "image_small";
    seeds[1].name = "image_short";
    seeds[1].bytes.pop_back();
    seeds[2].name = "image_long";
    seeds[2].bytes.push_back(0);
    seeds[3].name = "image_payload_flipped";
    seeds[3].bytes[1 + 16 + 12] ^= 0x40;
    seeds[4].name = "image_padding_flipped";
    seeds[4].bytes.back() ^= 1;
    seeds[5].name = "image_bad_magic";
    seeds[5].bytes[1 + 12] ^= 0xFF;
    std::filesystem::create_directories(dir);
    for (const tSeed& seed : seeds) {
        const std::string path = std::string(dir) + "/" + seed.name;
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(seed.bytes.data()), std::streamsize(seed.bytes.size()));
        if (!out.flush()) {
            std::fprintf(stderr, "savetool: cannot write %s\n", path.c_str());
            return 1;
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "seeds") == 0)
        return WriteSeeds(argv[2]);
    if (argc != 3 || (std::strcmp(argv[1], "check") != 0 && std::strcmp(argv[1], "dump") != 0)) {
        std::fprintf(stderr, "usage: savetool check|dump <file.SAV> | seeds <dir>\n");
        return 2;
    }
    std::ifstream in(argv[2], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "savetool: cannot read %s\n", argv[2]);
        return 2;
    }
    const std::vector<uint8_t> file((std::istreambuf_iterator<char>(in)), {});
    if (file.size() < 64) {
        std::printf("%s: damaged (shorter than its description block)\n", argv[2]);
        return 1;
    }
    tStdout out;
    PXSys_AddOutput(&out);
    auto saves = std::make_unique<tVelstraSaveSystem>();
    saves->Initialise();
    saves->RegisterChunk("RulesSettings");
    // The challenge and tournament progress and the course locks by their
    // layout alone: the game's own chunks would read the career and the
    // course list from the data folder, which a check needs no more than the
    // folder the tool runs in has it.
    static uint8_t challenges[tTWChallengeComponent::kChunkSize];
    static uint8_t tournaments[tTWTournamentComponent::kChunkSize];
    saves->RegisterChunk(tTWChallengeComponent::kChunkId, sizeof challenges, tTWChallengeComponent::kChunkVersion,
                         challenges, nullptr, nullptr, nullptr, "ChallengeData", true, nullptr);
    saves->RegisterChunk(tTWTournamentComponent::kChunkId, sizeof tournaments, tTWTournamentComponent::kChunkVersion,
                         tournaments, nullptr, nullptr, nullptr, "TournamentData", true, nullptr);
    static uint8_t courseLocks[tTWCourseDB::kLockEntries * 2];
    saves->RegisterChunk(tTWCourseDB::kLockChunkId, sizeof courseLocks, tTWCourseDB::kLockChunkVersion, courseLocks,
                         nullptr, nullptr, nullptr, "CourseDBSave", false, nullptr);
    saves->PrepareBuffers();
    const std::vector<uint8_t> image(file.begin() + 64, file.end());
    const bool ok = saves->ReadImage(image.data(), uint32_t(image.size()));
    std::printf("%s: %s; description \"%.63s\"\n", argv[2], ok ? "loads" : "damaged",
                reinterpret_cast<const char*>(file.data()));
    if (std::strcmp(argv[1], "dump") == 0 && image.size() >= 20)
        Dump(image, *saves);
    PXSys_RemoveOutput(&out);
    return ok ? 0 : 1;
}
