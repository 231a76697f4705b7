// wadtool pack DIR OUT.wad [--store] [--big-endian]
// wadtool list IN.wad
// wadtool unpack IN.wad DIR
// Unpacking reads every entry through the engine's mounted archive, so it
// exercises exactly what the game reads.
#include "PXCompress.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXSys.h"
#include "tools/common/ToolWriter.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kMagic = tools::FourCC("DAWH");  // "HWAD" in little-endian byte order
constexpr uint32_t kSignature = 0x61EA1A00u;

// name is what the archive's directory will hold; path is where WriteDir later reads the contents.
struct tPackFile {
    std::string name;
    fs::path path;
};
// One folder of the tree to pack. Collect fills it with names and paths alone; no file contents
// are held here.
struct tPackDir {
    std::string name;
    std::vector<tPackFile> files;
    std::vector<tPackDir> folders;
};

// Gathers a folder and everything below it. False when a folder cannot be listed or holds clashing
// names, and the caller then abandons the pack.
bool Collect(const fs::path& dir, tPackDir* out)
{
    std::error_code ec;
    std::vector<fs::directory_entry> entries;
    for (const auto& e : fs::directory_iterator(dir, ec))
        entries.push_back(e);
    if (ec) {
        std::fprintf(stderr, "cannot list %s\n", dir.c_str());
        return false;
    }
    // Directory listings come in no fixed order. Sorting makes the order of entries depend on
    // their paths and not on the file system.
    std::sort(entries.begin(), entries.end(),
              [](const fs::directory_entry& a, const fs::directory_entry& b) { return a.path() < b.path(); });
    // The archive finds names without regard to case: of two names in one
    // folder that differ only in case, only one could ever be read.
    bool clash = false;
    // The key pairs the kind with the folded name, so a folder "Data" and a file "data" may stand
    // side by side, while files "A.txt" and "a.txt" clash.
    std::map<std::pair<bool, std::string>, fs::path> seen;
    for (const auto& e : entries) {
        std::string folded = e.path().filename().string();
        for (char& c : folded)
            c = char(std::tolower(uint8_t(c)));
        const auto [it, added] = seen.emplace(std::make_pair(e.is_directory(), folded), e.path());
        if (!added) {
            // emplace leaves the earlier entry in place, so it->second is the first of the two
            // paths. The loop carries on to report every clash in this folder at once.
            std::fprintf(stderr, "wadtool: \"%s\" and \"%s\" differ only in case; rename one of them\n",
                         it->second.c_str(), e.path().c_str());
            clash = true;
        }
    }
    if (clash)
        return false;
    for (const auto& e : entries) {
        const std::string name = e.path().filename().string();
        if (e.is_directory()) {
            tPackDir sub;
            sub.name = name;
            if (!Collect(e.path(), &sub))
                return false;
            out->folders.push_back(std::move(sub));
        } else if (e.is_regular_file()) {
            out->files.push_back(tPackFile{name, e.path()});
        }
    }
    return true;
}

// A file's stored bytes waiting to be written after the directory, with the position in the writer
// of the offset field that must point to them.
struct tPending {
    size_t offsetField;
    std::vector<uint8_t> data;
};

// Writes one folder's record: both counts, the subfolder names, the file entries, then each
// subfolder's own record in the order of the names. Records carry no link to their names, so that
// order must match. File data is put aside in pending.
bool WriteDir(const tPackDir& dir, tools::ByteWriter& w, std::vector<tPending>& pending, bool store)
{
    w.U32(uint32_t(dir.folders.size()));
    w.U32(uint32_t(dir.files.size()));
    for (const tPackDir& d : dir.folders)
        w.CString(d.name);
    for (const tPackFile& f : dir.files) {
        std::vector<uint8_t> bytes;
        if (!tools::ReadFile(f.path.string(), &bytes))
            return false;
        if (bytes.size() > 0x7FFFFFFFu) {
            std::fprintf(stderr, "%s is too large\n", f.path.c_str());
            return false;
        }
        std::vector<uint8_t> stored;
        bool compressed = false;
        // Empty files skip compression and are stored with both sizes 0.
        if (!store && !bytes.empty()) {
            // The buffer must have room for the worst case, since the packed length is known only
            // afterwards.
            stored.resize(PXCompress_Bound(bytes.size()));
            uint32_t length = 0;
            if (PXCompress_Compress(bytes.data(), uint32_t(bytes.size()), stored.data(), &length, 10, nullptr, nullptr,
                                    nullptr) &&
                length < bytes.size()) {
                stored.resize(length);
                compressed = true;
            }
        }
        if (!compressed)
            stored = std::move(bytes);
        // The unpacked size comes first, then the stored size. For packed data the first is
        // measured from the compressed stream itself; a plain file of 10 bytes writes 10 twice.
        w.U32(uint32_t(compressed ? PXCompress_MeasureDecompressed(stored.data(), stored.size()) : stored.size()));
        w.U32(uint32_t(stored.size()));
        // Pos() is taken just before the placeholder is written, so it is the place of the offset
        // field. Writing anything between the two would make Pack patch the wrong word.
        pending.push_back(tPending{w.Pos(), std::move(stored)});
        w.U32(0);  // offset, patched once the directory's size is known
        w.U32(compressed ? 1 : 0);
        w.CString(f.name);
    }
    for (const tPackDir& d : dir.folders)
        if (!WriteDir(d, w, pending, store))
            return false;
    return true;
}

// Lays out the header, the whole directory and then the file data. Nothing reaches the disk until
// all of it has been built in memory.
int Pack(const char* dir, const char* out, bool store, bool bigEndian)
{
    tPackDir root;
    if (!Collect(dir, &root))
        return 1;
    tools::ByteWriter w(bigEndian);
    w.U32(kMagic);
    w.U32(kSignature);
    w.U32(256);
    std::vector<tPending> pending;
    if (!WriteDir(root, w, pending, store))
        return 1;
    // Data begins where the directory ends. If that is at 100, files of 30 and 50 bytes get
    // offsets 100 and 130. The sum is kept in 64 bits so that the limit test below cannot wrap.
    uint64_t offset = w.Pos();
    for (tPending& p : pending) {
        if (offset + p.data.size() > 0x7FFFFFFFu) {
            std::fprintf(stderr, "archive would exceed 2 GB\n");
            return 1;
        }
        w.PatchU32(p.offsetField, uint32_t(offset));
        offset += p.data.size();
    }
    // Must run in the same order as the loop that gave out the offsets, with nothing written
    // between the blocks.
    for (tPending& p : pending)
        w.Raw(p.data.data(), p.data.size());
    return tools::WriteFile(out, w.Bytes()) ? 0 : 1;
}

// Warnings of the engine (an archive's names that differ only in case).
struct tStderrOutput : tPXSysOutput {
    void Write(int, const char* text) override { std::fputs(text, stderr); }
};

tWadFileSystem* MountArchive(const char* path)
{
    // Static, because its address is handed to the engine and must stay valid after this function
    // returns. It is added before mounting so that messages printed during the mount are seen.
    static tStderrOutput output;
    PXSys_AddOutput(&output);
    PXFile_SetupFileSystems();
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    tWadFileSystem* wad = PXFile_MountWadAbsolute(absolute.c_str());
    if (!wad)
        std::fprintf(stderr, "cannot mount %s\n", path);
    return wad;
}

// Prints a folder's files and then its subfolders, depth first. The columns are the unpacked size,
// the stored size, c for compressed or -, and the path from the archive's root.
void ListDir(const tWadDirectory* dir, const std::string& prefix)
{
    for (const tWadFileEntry& f : dir->files)
        std::printf("%10llu %10llu %s %s%s\n", (unsigned long long)f.size, (unsigned long long)f.storedSize,
                    f.compressed ? "c" : "-", prefix.c_str(), f.name.c_str());
    for (const tWadDirectory* d : dir->folders)
        ListDir(d, prefix + d->name + "/");
}

// Extracts a folder and its subfolders, stopping at the first failure; files written before that
// stay on disk. prefix is the path inside the archive and out the matching folder on disk, and
// both grow by one name per level.
bool UnpackDir(const tWadDirectory* dir, const std::string& prefix, const fs::path& out)
{
    std::error_code ec;
    // Done before looking at the files, so a folder that holds none is still created. One that
    // already exists is not an error.
    fs::create_directories(out, ec);
    for (const tWadFileEntry& f : dir->files) {
        const std::string name = prefix + f.name;
        tPXFile* file = PXFile_Open(name.c_str());
        if (!file) {
            std::fprintf(stderr, "cannot open %s in the archive\n", name.c_str());
            return false;
        }
        std::vector<uint8_t> bytes(size_t(PXFile_GetLength(file)));
        // An empty vector may have a null data pointer, so an empty file is not read at all and
        // counts as 0 of 0 bytes.
        const uint64_t read = bytes.empty() ? 0 : PXFile_Read(file, bytes.data(), bytes.size());
        // Closed before the length is checked, so the failing return below does not leave the file
        // open.
        PXFile_Close(file);
        if (read != bytes.size()) {
            std::fprintf(stderr, "short read of %s\n", name.c_str());
            return false;
        }
        if (!tools::WriteFile((out / f.name).string(), bytes))
            return false;
    }
    for (const tWadDirectory* d : dir->folders)
        if (!UnpackDir(d, prefix + d->name + "/", out / d->name))
            return false;
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc >= 4 && std::strcmp(argv[1], "pack") == 0) {
        bool store = false, big = false;
        // Options are looked for only after the two paths, in either order. An unknown one ends
        // the run before anything is packed.
        for (int i = 4; i < argc; ++i) {
            if (std::strcmp(argv[i], "--store") == 0)
                store = true;
            else if (std::strcmp(argv[i], "--big-endian") == 0)
                big = true;
            else {
                std::fprintf(stderr, "unknown option %s\n", argv[i]);
                return 2;
            }
        }
        return Pack(argv[2], argv[3], store, big);
    }
    if (argc == 3 && std::strcmp(argv[1], "list") == 0) {
        tWadFileSystem* wad = MountArchive(argv[2]);
        if (!wad)
            return 1;
        std::printf("version %u, %s\n", wad->Version(), wad->BigEndian() ? "big-endian" : "little-endian");
        ListDir(wad->Root(), "");
        return 0;
    }
    if (argc == 4 && std::strcmp(argv[1], "unpack") == 0) {
        tWadFileSystem* wad = MountArchive(argv[2]);
        if (!wad)
            return 1;
        return UnpackDir(wad->Root(), "", argv[3]) ? 0 : 1;
    }
    std::fprintf(stderr,
                 "usage: wadtool pack DIR OUT.wad [--store] [--big-endian]\n"
                 "       wadtool list IN.wad\n"
                 "       wadtool unpack IN.wad DIR\n");
    return 2;
}
