// Wraps arbitrary bytes as the data of one vector-asset entry, so that the
// variable-block reader sees them with a parent block of defaults.

#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXFile.h"
#include "PXVars.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Appends v low byte first whatever the host's byte order: 0x01020304 becomes 04 03 02 01.
void Put(std::vector<uint8_t>& b, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        b.push_back(uint8_t(v >> (8 * i)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // The static's initializer runs on the first input only, so later inputs reuse the same
    // registered types and group.
    static bool ready = [] {
        PXFile_SetupFileSystems();
        PXAssetEx_RegisterTypes();
        PXAssetPool_CreateGroup("//fuzzvars", true);
        return true;
    }();
    (void)ready;
    // An input of exactly 1 MiB still passes; the cap also keeps the 32-bit size written below
    // exact.
    if (size > (1u << 20))
        return 0;
    std::vector<uint8_t> file;
    Put(file, PXAsset_Code("PXAS"));
    Put(file, PXAsset_Code("SETF"));
    Put(file, 1);
    Put(file, 1);
    Put(file, PXAsset_Code("AVEC"));
    Put(file, 2);
    Put(file, uint32_t(size));
    Put(file, 0);
    const char name[8] = "vec";
    // Three letters and their terminating zero follow eight 4-byte words, so the input's bytes
    // start at offset 36.
    file.insert(file.end(), name, name + 4);
    file.insert(file.end(), data, data + size);
    char memName[48];
    PXFile_MemoryName(file.data(), file.size(), memName, sizeof memName);
    tPXAssetBlock block;
    PXAssetPool_ReadFile(memName, &block);
    for (int32_t i = 0; i < block.Used(); ++i)
        if (tPXAssetEx* ex = block.GetAsset(i)->GetAssetEx()) {
            tPXVars& v = ex->Vars();
            // Goes from index to id and back, so the lookup by id runs for each entry too.
            for (int32_t e = 0; e < v.CountAll(); ++e)
                v.GetString(v.GetEntry(e)->id);
        }
    block.ReleaseAll();
    if (tPXAsset* a = PXAssetPool_GetAsset("vec", PXAsset_Code("AVEC"), false))
        a->Release();
    PXFile_ForgetMemory(memName);
    return 0;
}
