// Mounts the input as a wad archive and reads every entry it lists.
#include "PXFile.h"
#include "PXFileSystems.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {
// Mounts the input as a named memory file, reads each listed file by its full path through at most
// nine folder levels, and then runs a wildcard search of at most 100 steps. The search is closed
// and the wad deleted before the name they rest on is forgotten.
void ReadAll(const tWadDirectory* dir, const std::string& prefix, int depth)
{
    if (depth > 8)
        return;
    for (const tWadFileEntry& f : dir->files) {
        const std::string name = prefix + f.name;
        if (tPXFile* file = PXFile_Open(name.c_str())) {
            uint8_t buf[4096];
            while (PXFile_Read(file, buf, sizeof buf) > 0) {
            }
            PXFile_Close(file);
        }
    }
    for (const tWadDirectory* d : dir->folders)
        ReadAll(d, prefix + d->name + "/", depth + 1);
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Created once and kept for the whole process; only the named input changes from run to run.
    static tMemoryFileSystem* memory = new tMemoryFileSystem();
    (void)memory;
    char name[32];
    PXFile_MemoryName(data, size, name, sizeof name);
    if (tWadFileSystem* wad = PXFile_MountWad(name)) {
        ReadAll(wad->Root(), "", 0);
        tPXFileSearch* s = PXFile_FindFirst("*.*", kPXFindFiles | kPXFindDirectories, false);
        for (int i = 0; i < 100 && PXFile_FindGetName(s); ++i)
            PXFile_FindNext(s);
        PXFile_FindClose(s);
        delete wad;
    }
    PXFile_ForgetMemory(name);
    return 0;
}
