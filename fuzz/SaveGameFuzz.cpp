// The save image reader and the game database loaders over arbitrary bytes.
// The first byte chooses the reader: 0 the save image (a registry of small
// chunks, one shared, one per profile, so short inputs reach every check),
// 1 the course database, 2 the golfer database, 3 the challenge database,
// 4 the content list, 5 a "ChallengeData" block, 6 a "TournamentData" block.
// A refused image or block must leave the chunks as they were; an accepted
// block holds only values in range, and writes back to an image that reads
// to the same records.

#include "Game/Components/TWChallengeComponent.h"
#include "Game/Components/TWTournamentComponent.h"
#include "Game/DB/TWChallengeDB.h"
#include "Game/DB/TWCourseDB.h"
#include "Game/DB/TWGameDB.h"
#include "Game/DB/TWGolferDB.h"
#include "Game/SaveGame/SavedGame.h"

#include "PXFile.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace {

struct tSmallSaves {
    tVelstraSaveSystem saves;
    uint8_t shared[6] = {1, 2, 3, 4, 5, 6};
    uint8_t perProfile[5] = {9, 8, 7, 6, 5};
    tSmallSaves()
    {
        saves.RegisterChunk(7, sizeof shared, 2, shared, nullptr, nullptr, nullptr, "Shared", false, nullptr);
        saves.RegisterChunk(3, sizeof perProfile, 1, perProfile, nullptr, nullptr, nullptr, "Each", true, nullptr);
        saves.SetCurrentProfileIndex(1);
        saves.PrepareBuffers();
        std::memcpy(shared, "\1\2\3\4\5\6", 6);
    }
};

// Reads a block into a component; traps on a refused block that changed it,
// or an accepted one that does not read back to itself.
template <class Component>
void ReadBlock(Component& c, const uint8_t* data, size_t size)
{
    std::vector<uint8_t> before(Component::kChunkSize), after(Component::kChunkSize), again(Component::kChunkSize);
    c.Write(before.data(), Component::kChunkSize);
    const bool read = c.Read(data, uint32_t(size));
    c.Write(after.data(), Component::kChunkSize);
    if (!read) {
        if (before != after)
            __builtin_trap();
        return;
    }
    if (!c.Read(after.data(), Component::kChunkSize))
        __builtin_trap();
    c.Write(again.data(), Component::kChunkSize);
    if (again != after)
        __builtin_trap();
}

void CheckChallenges(tTWChallengeComponent& c)
{
    for (int32_t n = 1; n <= tTWChallengeComponent::kRecords; ++n) {
        const tTWChallengeComponent::tChallenge* r = c.GetChallenge(n);
        if (r->holeIndex < 0 || r->holeIndex > 9)
            __builtin_trap();
        for (const auto& type : r->results)
            for (const auto& side : type) {
                if (side.count < 0 || side.count > 9)
                    __builtin_trap();
                for (const auto& slot : side.slots)
                    if (slot.set > 1)
                        __builtin_trap();
            }
        for (const auto& g : r->goals)
            if (g.flags & ~0x1F)
                __builtin_trap();
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t kind = data[0];
    ++data;
    --size;
    if (kind == 0) {
        static tSmallSaves* small = new tSmallSaves;
        uint8_t shared[6], each[5];
        std::memcpy(shared, small->shared, 6);
        std::memcpy(each, small->perProfile, 5);
        if (!small->saves.ReadImage(data, uint32_t(size))) {
            if (std::memcmp(shared, small->shared, 6) != 0 || std::memcmp(each, small->perProfile, 5) != 0)
                __builtin_trap();
        } else {
            // An accepted image's payload is rebuilt byte for byte.
            small->saves.BuildImage(true);
            const uint32_t payload = small->saves.GetSize();
            if (small->saves.GetPaddedSize() != size || std::memcmp(small->saves.GetImage() + 16, data + 16, payload) != 0)
                __builtin_trap();
        }
        return 0;
    }
    if (kind == 5) {
        static tTWChallengeComponent* challenges = new tTWChallengeComponent(nullptr);
        ReadBlock(*challenges, data, size);
        CheckChallenges(*challenges);
        return 0;
    }
    if (kind == 6) {
        static tTWTournamentComponent* tournaments = new tTWTournamentComponent(nullptr);
        ReadBlock(*tournaments, data, size);
        for (int32_t n = 1; n <= tTWTournamentComponent::kRecords; ++n) {
            const int32_t stage = tournaments->GetTournament(n)->stageId;
            if (stage != -1 && (stage < 1 || stage > 12))
                __builtin_trap();
        }
        return 0;
    }
    char name[48];
    PXFile_MemoryName(data, size, name, sizeof name);
    switch (kind) {
    case 1: tTWCourseDB::Get()->Load(name); break;
    case 2: tTWGolferDB::Get()->Load(name); break;
    case 3: tTWChallengeDB::Get()->Load(name); break;
    case 4: GameDB_LoadContentListFile(name); break;
    default: break;
    }
    PXFile_ForgetMemory(name);
    return 0;
}
