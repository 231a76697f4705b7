// The save image reader and the game database loaders over arbitrary bytes.
// The first byte chooses the reader: 0 the save image (a registry of small
// chunks, one shared, one per profile, so short inputs reach every check),
// 1 the course database, 2 the golfer database, 3 the challenge database,
// 4 the content list. A refused image must leave the chunks as they were.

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
