/*
 * Exercises the file layer from path handling through native folders, registered memory, wad
 * archives, stream readers and multi-resolution lookup. Most tests run on a fixture that sets up a
 * native and a memory file system over a scratch folder; constructing a file system is enough for
 * plain names to reach it. Files are put on disk with the standard library and read back through
 * the layer, so the two sides check each other. Archives are built byte by byte in memory, written
 * to the scratch folder and mounted from there. Tests delete the archives they mount before the
 * fixture takes away the native file system underneath.
 */
#include "PXCompress.h"
#include "PXConfig.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "PXScreen.h"
#include "PXStream.h"
#include "PXSys.h"
#include "PXSysServices.h"
#include "VRMem.h"
#include "tools/common/ToolWriter.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <functional>
#include <thread>
#include <filesystem>
#include <algorithm>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

void WriteAll(const fs::path& p, const std::string& bytes)
{
    // Missing parent folders are made first, as opening an output stream does not create them. An
    // existing file is cut to the new bytes, which lets tests write the same name again and again.
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

std::string ReadName(const char* name)
{
    tPXFile* f = PXFile_Open(name);
    // A failed open gives a text of its own, so a missing file cannot be mistaken for an empty
    // one.
    if (!f)
        return "<missing>";
    std::string s(size_t(PXFile_GetLength(f)), '\0');
    const uint64_t n = PXFile_Read(f, s.data(), s.size());
    PXFile_Close(f);
    // Cut to the bytes really read, so a short read shows up as a different string instead of
    // being hidden by zeros.
    s.resize(size_t(n));
    return s;
}

// A native file system over a scratch folder and a memory file system,
// mounted for one test.
class FileLayer : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = fs::temp_directory_path() / ("wf_files_" + std::to_string(::getpid()));
        // A run that was killed may have left a folder under the same process id; it is emptied so
        // that stale files cannot satisfy a test.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        m_native = new tPCNativeFileSystem(m_dir.c_str());
        m_memory = new tMemoryFileSystem();
    }
    void TearDown() override
    {
        // File systems a test added go first, then the fixture's own in the reverse order of their
        // making. The loop variable hides the namespace alias fs, which is needed again only after
        // the loop.
        for (tFileSystem* fs : m_extra)
            delete fs;
        delete m_memory;
        delete m_native;
        fs::remove_all(m_dir);
    }
    fs::path m_dir;
    tPCNativeFileSystem* m_native = nullptr;
    tMemoryFileSystem* m_memory = nullptr;
    std::vector<tFileSystem*> m_extra;
};

TEST(PXFileNames, NormaliseSplitAndMatch)
{
    char out[kPXFileMaxPath];
    // Both kinds of slash become backslashes and a doubled one becomes single; the case stays as
    // given.
    ASSERT_TRUE(PXFile_NormalisePath("A/B//c.dat", out));
    EXPECT_STREQ(out, "A\\B\\c.dat");
    ASSERT_TRUE(PXFile_NormalisePath("a\\b\\c.dat", out));
    EXPECT_STREQ(out, "a\\b\\c.dat");
    EXPECT_FALSE(PXFile_NormalisePath(std::string(300, 'x').c_str(), out));

    char folder[kPXFileMaxPath], name[kPXFileMaxPath];
    // The leading slash is dropped, while the separators inside the folder stay as they were,
    // unlike in the normalised form.
    PXFile_SplitPath("/Skins/Hat/x.ast", folder, name);
    EXPECT_STREQ(folder, "Skins/Hat");
    EXPECT_STREQ(name, "x.ast");

    // Matching ignores case. A null pattern accepts a name, but an empty one is a real pattern and
    // does not match "..".
    struct Case {
        const char* name;
        const char* pattern;
        bool match;
    } cases[] = {{"Tex.AST", "*.ast", true}, {"Tex", "*.ast", false}, {"..", "", false},
                 {"a.txt", "b.*", false}, {"a.txt", "A.*", true},  {"x.y", nullptr, true}};
    for (const Case& c : cases)
        EXPECT_EQ(PXFile_MatchName(c.name, c.pattern), c.match) << c.name << " " << (c.pattern ? c.pattern : "null");
}

TEST_F(FileLayer, DataNamesCannotLeaveTheirFolder)
{
    WriteAll(m_dir / "inside.txt", "in");
    // The file outside the folder really exists, so a failed open below shows that the name was
    // refused and not that there was nothing to find.
    WriteAll(m_dir.parent_path() / ("wf_outside_" + std::to_string(::getpid())), "out");
    const std::string outside = (m_dir.parent_path() / ("wf_outside_" + std::to_string(::getpid()))).string();
    // The names cover an absolute path behind a # prefix, climbing out directly and from inside a
    // folder, a leading slash of either kind, and a drive letter.
    const std::string refused[] = {
        "#" + outside,  "..\\wf_outside_" + std::to_string(::getpid()), "a\\..\\..\\x", "/etc/passwd", "\\etc\\passwd",
        "C:\\x\\y.txt",
    };
    for (const std::string& name : refused) {
        // Reading, writing and making folders are checked separately, since a name refused for one
        // operation could still get through another.
        EXPECT_EQ(PXFile_Open(name.c_str()), nullptr) << name;
        EXPECT_EQ(PXFile_OpenWrite(name.c_str(), 1, nullptr), nullptr) << name;
        EXPECT_FALSE(PXFile_MakeDirectory(name.c_str())) << name;
    }
    // An ordinary name still works, so the refusals above are not just a layer that opens nothing.
    EXPECT_EQ(ReadName("inside.txt"), "in");
    // A raw address is not a memory name.
    const char block[16] = {};
    char raw[32];
    // Has the shape of a memory name, a star, a hex number, a comma and the size 16 as hex 10, but
    // carries the block's address, which was never registered.
    std::snprintf(raw, sizeof raw, "*%llx,10", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(block)));
    EXPECT_EQ(PXFile_Open(raw), nullptr);
    // Engine code reaches absolute paths through the explicit operations.
    tPXFile* f = PXFile_OpenAbsolute(outside.c_str());
    ASSERT_NE(f, nullptr);
    PXFile_Close(f);
    // This file lies beside the scratch folder, so TearDown would not remove it.
    fs::remove(outside);
}

TEST_F(FileLayer, MemoryNamesReachOnlyRegisteredBlocks)
{
    const char block[] = "0123456789abcdef";
    char name[32];
    // Registers 16 of the array's 17 bytes, leaving out the terminator. The name can be opened
    // from here until ForgetMemory, and the block has to stay alive that long.
    PXFile_MemoryName(block, 16, name, sizeof name);
    EXPECT_EQ(ReadName(name), std::string(block, 16));
    tPXFile* f = PXFile_Open(name);
    ASSERT_NE(f, nullptr);
    char buf[8];
    ASSERT_EQ(PXFile_Skip(f, 10), 1);
    // With 6 bytes left, the handle's own Read refuses a request for 8 outright, while PXFile_Read
    // cuts it down to the 6 that remain.
    EXPECT_EQ(f->Read(buf, 8), 0u);  // past the end: nothing
    EXPECT_EQ(PXFile_Read(f, buf, 8), 6u);  // cut to what remains
    // A move to before the start is refused.
    EXPECT_EQ(PXFile_Skip(f, -100), 0);
    PXFile_Close(f);
    // A wrong size or an id that was never given out fails.
    std::string wrong = name;
    // The address part is still right, so this fails on the size alone.
    wrong.back() = '1';
    EXPECT_EQ(PXFile_Open(wrong.c_str()), nullptr);
    EXPECT_EQ(PXFile_Open("*7fffff00,10"), nullptr);
    PXFile_ForgetMemory(name);
    EXPECT_EQ(PXFile_Open(name), nullptr);
}

TEST_F(FileLayer, NativeNamesResolveWithoutCase)
{
    WriteAll(m_dir / "Data" / "Clubs.xml", "clubs");
    WriteAll(m_dir / "Orvane" / "English.txt", "text");
    EXPECT_EQ(ReadName("data/clubs.XML"), "clubs");
    EXPECT_EQ(ReadName("DATA\\CLUBS.xml"), "clubs");
    EXPECT_EQ(ReadName("orvane\\english.TXT"), "text");
    EXPECT_EQ(PXFile_GetSizeByName("Data/Clubs.xml"), 5);
    EXPECT_EQ(PXFile_GetSizeByName("Data/none.xml"), -1);
    // A file made after the folder was listed is still found.
    WriteAll(m_dir / "Data" / "Late.Bin", "late");
    EXPECT_EQ(ReadName("data/late.bin"), "late");
    // Writes through an existing folder keep its spelling.
    tPXFile* w = PXFile_CreatePath("DATA/new.txt", true);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(PXFile_Write(w, "abc", 3), 3u);
    PXFile_Close(w);
    EXPECT_TRUE(fs::exists(m_dir / "Data" / "new.txt"));

    // Mode 2 keeps the bytes and starts at 0.
    w = PXFile_OpenWrite("data/new.txt", 2, nullptr);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(PXFile_GetPosition(w), 0u);
    EXPECT_EQ(PXFile_GetLength(w), 3u);
    PXFile_Close(w);
    EXPECT_TRUE(PXFile_MakeDirectory("a/b/c"));
    // Making a folder that is already there succeeds too, so callers need not look first.
    EXPECT_TRUE(PXFile_MakeDirectory("a/b/c"));
    EXPECT_TRUE(fs::is_directory(m_dir / "a" / "b" / "c"));
}

TEST_F(FileLayer, LoadReadAndHandlePools)
{
    WriteAll(m_dir / "ten.bin", "0123456789");
    void* data = nullptr;
    // The block is allocated by the loader with one extra byte, set to zero so that text can be
    // used as a string. The result counts the file's 10 bytes and not the extra one.
    EXPECT_EQ(PXFile_Load("ten.bin", 1, &data, 1), 10u);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(static_cast<char*>(data)[10], 0);
    PXFile_Free(data);
    // A caller's buffer must hold the file and its extra bytes.
    char small[8];
    void* p = small;
    // 8 bytes cannot hold the file's 10, and the answer is 0 rather than a cut-off load.
    EXPECT_EQ(PXFile_Load("ten.bin", 0, &p, 0, sizeof small), 0u);
    // Exactly 10 bytes of file plus 1 extra, the smallest buffer that is accepted.
    char fits[11];
    p = fits;
    EXPECT_EQ(PXFile_Load("ten.bin", 0, &p, 1, sizeof fits), 10u);
    // A file past 4 GB (sparse here) is its whole length, not the low 32
    // bits of it: it does not fit, rather than loading its first 10 bytes.
    WriteAll(m_dir / "huge.bin", "0123456789");
    // 2^32 + 10 keeps just 10 in its low 32 bits, which would fit the 11-byte buffer if the length
    // were cut short.
    fs::resize_file(m_dir / "huge.bin", (uint64_t(1) << 32) + 10);
    p = fits;
    EXPECT_EQ(PXFile_Load("huge.bin", 0, &p, 0, sizeof fits), 0u);
    fs::remove(m_dir / "huge.bin");

    // 32 handles per file system: with one file system that has the name,
    // the 33rd open fails; with a newer one over the same folder, its 33rd
    // open is served by the older one.
    std::vector<tPXFile*> open;
    for (int i = 0; i < 32; ++i) {
        open.push_back(PXFile_Open("ten.bin"));
        ASSERT_NE(open.back(), nullptr);
    }
    EXPECT_EQ(m_native->BusyHandles(), 32);
    EXPECT_EQ(PXFile_Open("ten.bin"), nullptr);
    for (tPXFile* f : open)
        PXFile_Close(f);
    EXPECT_EQ(m_native->BusyHandles(), 0);
    open.clear();

    tPCNativeFileSystem* newer = new tPCNativeFileSystem(m_dir.c_str());
    // Handed to the fixture so that it is deleted even if an assertion ends the test early.
    m_extra.push_back(newer);
    for (int i = 0; i < 32; ++i) {
        open.push_back(PXFile_Open("ten.bin"));
        ASSERT_NE(open.back(), nullptr);
        EXPECT_EQ(open.back()->Owner(), newer);
    }
    tPXFile* more = PXFile_Open("ten.bin");
    ASSERT_NE(more, nullptr);
    // The newest file system is asked first; with its 32 handles busy, the search falls through to
    // the older one over the same folder.
    EXPECT_EQ(more->Owner(), m_native);
    EXPECT_EQ(newer->BusyHandles(), 32);
    EXPECT_EQ(m_native->BusyHandles(), 1);
    PXFile_Close(more);
    for (tPXFile* f : open)
        PXFile_Close(f);
    EXPECT_EQ(newer->BusyHandles(), 0);
    EXPECT_EQ(m_native->BusyHandles(), 0);
}

// Small reads, moves both ways, reads larger than the read-ahead window and
// the end of the file, checked against the bytes on disk; a handle given
// back and opened on another file reads that file, not what it held before.
TEST_F(FileLayer, ReadsAndMovesAgreeWithTheFile)
{
    std::string bytes(200000, '\0');
    // 131 * i alone repeats every 256 bytes; adding i / 251 shifts the pattern, so data read from
    // a wrong offset is unlikely to look right.
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = char((i * 131 + i / 251) & 0xFF);
    WriteAll(m_dir / "big.bin", bytes);
    WriteAll(m_dir / "other.bin", std::string(100, 'x'));

    struct tStep {
        int64_t skip;
        uint64_t read;
    };
    // The moves are relative to where the last read ended. The positions after the reads are 4,
    // 20, 33, 21, 66021, 6023, 156023, 155963, 200000, 11 and 11. The ninth step asks for 100000
    // bytes at 156963 and gets the 43037 that are left.
    const tStep steps[] = {
        {0, 4}, {0, 16}, {10, 3}, {-20, 8}, {65000, 1000}, {-60000, 2}, {0, 150000},
        {-100, 40}, {1000, 100000}, {-199990, 1}, {0, 0},
    };
    tPXFile* f = PXFile_Open("big.bin");
    ASSERT_NE(f, nullptr);
    uint64_t at = 0;
    for (const tStep& s : steps) {
        ASSERT_EQ(PXFile_Skip(f, s.skip), 1) << s.skip;
        at = uint64_t(int64_t(at) + s.skip);
        ASSERT_EQ(PXFile_GetPosition(f), at);
        std::string got(size_t(s.read), '\0');
        const uint64_t n = PXFile_Read(f, got.data(), s.read);
        const uint64_t expect = std::min<uint64_t>(s.read, bytes.size() - at);
        ASSERT_EQ(n, expect) << "at " << at;
        EXPECT_EQ(got.substr(0, size_t(n)), bytes.substr(size_t(at), size_t(n))) << "at " << at;
        at += n;
        EXPECT_EQ(PXFile_GetPosition(f), at);
    }
    // One byte more than the way back to the start, so the move must be refused.
    EXPECT_EQ(PXFile_Skip(f, -int64_t(at) - 1), 0);
    EXPECT_TRUE(PXFile_SeekToEnd(f));
    EXPECT_EQ(PXFile_AtEnd(f), 1);
    char c = 0;
    EXPECT_EQ(PXFile_Read(f, &c, 1), 0u);
    PXFile_Close(f);

    // Every pooled handle has held "big.bin"; each now reads "other.bin".
    std::vector<tPXFile*> open;
    for (int i = 0; i < tFileSystem::kFileHandles; ++i) {
        open.push_back(PXFile_Open("big.bin"));
        ASSERT_NE(open.back(), nullptr);
        // Reading a byte makes the handle take in data from big.bin; a handle merely opened might
        // hold nothing that could go stale.
        ASSERT_EQ(PXFile_Read(open.back(), &c, 1), 1u);
    }
    for (tPXFile* h : open)
        PXFile_Close(h);
    for (int i = 0; i < tFileSystem::kFileHandles; ++i)
        EXPECT_EQ(ReadName("other.bin"), std::string(100, 'x'));
}

TEST_F(FileLayer, SearchesListEachNameOnce)
{
    WriteAll(m_dir / "Skins" / "Hat" / "a.ast", "1");
    WriteAll(m_dir / "Skins" / "Hat" / "b.txt", "2");
    fs::create_directories(m_dir / "Skins" / "Hat" / "Red");
    std::vector<std::string> names;
    tPXFileSearch* s = PXFile_FindFirst("skins/hat/*.ast", kPXFindFiles, true);
    ASSERT_NE(s, nullptr);
    // The search already stands on its first result, and a null name marks the end, so the name is
    // tested before it is used and FindNext comes last.
    for (; PXFile_FindGetName(s); PXFile_FindNext(s))
        names.push_back(PXFile_FindGetName(s));
    PXFile_FindClose(s);
    EXPECT_EQ(names, std::vector<std::string>{"a.ast"});
    names.clear();
    // The pattern *.* also finds Red, which has no dot. The two files beside it are left out
    // because just folders are asked for.
    s = PXFile_FindFirst("Skins/Hat/*.*", kPXFindDirectories, true);
    for (; PXFile_FindGetName(s); PXFile_FindNext(s))
        names.push_back(PXFile_FindGetName(s));
    PXFile_FindClose(s);
    EXPECT_EQ(names, std::vector<std::string>{"Red"});
}

// --- wad archives ----------------------------------------------------------

struct WadFile {
    std::string path;  // folder/name
    std::string data;
    bool compress;
};

// Writes an archive by hand: version 256 (32-bit offsets) or 257 (64-bit).
std::vector<uint8_t> MakeWad(const std::vector<WadFile>& files, bool big, uint32_t version)
{
    // The flat list of paths is first sorted into a tree, because the archive stores its directory
    // folder by folder. Both lists keep the order in which names first appear.
    struct Dir {
        std::vector<std::pair<std::string, Dir>> folders;
        std::vector<const WadFile*> files;
        // Names are compared exactly, so Case and case become two folders. The pointer returned is
        // good until another folder is added beside it, which is enough for the walk below as it
        // goes straight down.
        Dir* Sub(const std::string& n)
        {
            for (auto& f : folders)
                if (f.first == n)
                    return &f.second;
            folders.emplace_back(n, Dir{});
            return &folders.back().second;
        }
    } root;
    for (const WadFile& f : files) {
        Dir* d = &root;
        std::string rest = f.path;
        size_t slash;
        // Peels one folder off the front per turn: Skins/Hat/Red/r.ast goes down three levels and
        // leaves r.ast.
        while ((slash = rest.find('/')) != std::string::npos) {
            d = d->Sub(rest.substr(0, slash));
            rest = rest.substr(slash + 1);
        }
        d->files.push_back(&f);
    }
    tools::ByteWriter w(big);
    // The header is three 32-bit words, 12 bytes, so the root's folder count is at 12, its file
    // count at 16 and its first name or entry at 20. The tests for damaged archives patch by these
    // numbers.
    w.U32(tools::FourCC("DAWH"));
    w.U32(0x61EA1A00u);
    w.U32(version);
    // For an entry, where its offset field was written and the bytes it will point at. Offsets
    // depend on the directory's full length, so they are filled in once the directory is done.
    std::vector<std::pair<size_t, std::vector<uint8_t>>> blobs;
    // A std::function, because a plain lambda cannot call itself by name.
    std::function<void(const Dir&)> write = [&](const Dir& d) {
        w.U32(uint32_t(d.folders.size()));
        w.U32(uint32_t(d.files.size()));
        for (auto& f : d.folders)
            w.CString(f.first);
        for (const WadFile* f : d.files) {
            std::vector<uint8_t> bytes(f->data.begin(), f->data.end());
            if (f->compress) {
                // The output buffer has the compressor's worst-case size first and is cut to the
                // real size n afterwards.
                std::vector<uint8_t> c(PXCompress_Bound(bytes.size()));
                uint32_t n = 0;
                PXCompress_Compress(bytes.data(), uint32_t(bytes.size()), c.data(), &n, 10, nullptr, nullptr, nullptr);
                c.resize(n);
                bytes = c;
            }
            const std::string name = f->path.substr(f->path.rfind('/') == std::string::npos ? 0 : f->path.rfind('/') + 1);
            // An entry is the original size, the stored size, the offset, the compressed flag and
            // then the name. The two sizes are the same for an entry that is not compressed.
            w.U32(uint32_t(f->data.size()));
            w.U32(uint32_t(bytes.size()));
            blobs.emplace_back(w.Pos(), bytes);
            if (version > 256)
                w.U64(0);
            else
                w.U32(0);
            w.U32(f->compress ? 1 : 0);
            w.CString(name);
        }
        // Subfolders follow only after the whole listing of their parent, in the order their names
        // were written, so a reader can pair them up without any further links.
        for (auto& f : d.folders)
            write(f.second);
    };
    write(root);
    // Data in reverse order, so directory order is not offset order.
    size_t at = w.Pos();
    std::vector<size_t> offsets(blobs.size());
    // The test and the decrement are one step, so i runs from size - 1 down to 0 without wrapping.
    // The last entry gets the lowest offset, right behind the directory.
    for (size_t i = blobs.size(); i-- > 0;) {
        offsets[i] = at;
        at += blobs[i].second.size();
    }
    for (size_t i = 0; i < blobs.size(); ++i) {
        if (version > 256) {
            // The 8-byte value goes through a small writer of its own to get the archive's byte
            // order, and is then copied over the placeholder.
            tools::ByteWriter t(big);
            t.U64(offsets[i]);
            std::memcpy(&w.Bytes()[blobs[i].first], t.Bytes().data(), 8);
        } else {
            w.PatchU32(blobs[i].first, uint32_t(offsets[i]));
        }
    }
    // The same reverse order as when the offsets were given out; the two loops have to agree or
    // the entries would point at each other's data.
    for (size_t i = blobs.size(); i-- > 0;)
        w.Raw(blobs[i].second.data(), blobs[i].second.size());
    return w.Bytes();
}

// The order matters: Red comes before Blue, and the folder search expects them that way. Stored
// and compressed entries are mixed so that both ways of reading are covered.
const std::vector<WadFile> kFiles = {
    {"data/clubs.xml", "<clubs/>", false},
    {"data/surfaces.xml", std::string(5000, 's') + "end", true},
    {"Skins/Hat/one.ast", "hat one", false},
    {"Skins/Hat/two.txt", "hat two", true},
    {"Skins/Hat/Red/r.ast", "red", false},
    {"Skins/Hat/Blue/b.ast", "blue", false},
};

TEST_F(FileLayer, WadArchivesInEveryFormReadTheSame)
{
    for (uint32_t version : {256u, 257u}) {
        for (bool big : {false, true}) {
            SCOPED_TRACE(std::to_string(version) + (big ? " big" : " little"));
            const std::vector<uint8_t> bytes = MakeWad(kFiles, big, version);
            WriteAll(m_dir / "test.wad", std::string(bytes.begin(), bytes.end()));
            tWadFileSystem* wad = PXFile_MountWad("test.wad");
            ASSERT_NE(wad, nullptr);
            // Nothing in the mount call names the byte order, so the file system has to find it in
            // the archive itself.
            EXPECT_EQ(wad->BigEndian(), big);
            EXPECT_EQ(ReadName("Data/Clubs.XML"), "<clubs/>");
            EXPECT_EQ(ReadName("DATA\\SURFACES.xml"), std::string(5000, 's') + "end");
            // The size reported is that of the unpacked data, 5000 + 3, not the stored one.
            EXPECT_EQ(PXFile_GetSizeByName("data/surfaces.xml"), 5003);
            // Out of offset order: the shared handle moves back by reopening.
            EXPECT_EQ(ReadName("skins/hat/red/r.ast"), "red");
            EXPECT_EQ(ReadName("skins/hat/one.ast"), "hat one");
            EXPECT_EQ(ReadName("skins/hat/blue/b.ast"), "blue");
            EXPECT_EQ(ReadName("Skins/Hat/two.txt"), "hat two");
            // Two entries open at once: one uses the shared handle, one its own.
            tPXFile* a = PXFile_Open("data/clubs.xml");
            tPXFile* b = PXFile_Open("skins/hat/one.ast");
            ASSERT_TRUE(a && b);
            char ba[8], bb[7];
            // b was opened second but is read first, so neither entry may rely on where the
            // other's reading left off.
            EXPECT_EQ(PXFile_Read(b, bb, 7), 7u);
            EXPECT_EQ(PXFile_Read(a, ba, 8), 8u);
            EXPECT_EQ(std::string(ba, 8), "<clubs/>");
            EXPECT_EQ(std::string(bb, 7), "hat one");
            PXFile_Close(a);
            PXFile_Close(b);

            std::vector<std::string> names;
            tPXFileSearch* s = PXFile_FindFirst("Skins/Hat/*.*", kPXFindDirectories, false);
            for (; PXFile_FindGetName(s); PXFile_FindNext(s))
                names.push_back(PXFile_FindGetName(s));
            PXFile_FindClose(s);
            EXPECT_EQ(names, (std::vector<std::string>{"Red", "Blue"}));
            names.clear();
            s = PXFile_FindFirst("Skins/Hat/*.ast", kPXFindFiles, false);
            for (; PXFile_FindGetName(s); PXFile_FindNext(s))
                names.push_back(PXFile_FindGetName(s));
            PXFile_FindClose(s);
            EXPECT_EQ(names, std::vector<std::string>{"one.ast"});
            // Unmounted before the next turn; otherwise the old archive could answer for the new
            // one, which uses the same names.
            delete wad;
        }
    }
}

// Many readers of one archive at once: every entry read in whole, or from a
// skipped-to position, gives its own bytes, stored and compressed alike.
TEST_F(FileLayer, ArchivesServeEightThreadsAtOnce)
{
    std::vector<WadFile> files = kFiles;
    for (int i = 0; i < 24; ++i) {
        std::string data;
        // Lengths run from 200 to 200 + 23 * 37 = 1051 bytes, and the starting letter depends on
        // i, so a read that lands in a neighbouring entry is noticed.
        for (int k = 0; k < 200 + i * 37; ++k)
            data += char('a' + (k * 7 + i) % 26);
        files.push_back({"many/f" + std::to_string(i) + ".bin", data, i % 3 == 0});
    }
    const std::vector<uint8_t> bytes = MakeWad(files, false, 256);
    WriteAll(m_dir / "mt.wad", std::string(bytes.begin(), bytes.end()));
    tWadFileSystem* wad = PXFile_MountWad("mt.wad");
    ASSERT_NE(wad, nullptr);
    constexpr int kThreads = 8;
    // One counter per thread, so the threads share no element and need no lock. The counts are
    // read after the joins and checked on the main thread.
    std::vector<int> bad(kThreads, 0);
    auto reader = [&files](int start, int* badCount) {
        for (int i = 0; i < 400; ++i) {
            // Starting point and stride depend on the thread: thread 0 goes through the 30 entries
            // one by one, thread 1 starts at 5 and takes every second one. The threads so ask for
            // different entries at the same time.
            const WadFile& f = files[size_t(start * 5 + i * (start + 1)) % files.size()];
            if (i % 2 == 0) {
                if (ReadName(f.path.c_str()) != f.data)
                    ++*badCount;
                continue;
            }
            tPXFile* file = PXFile_Open(f.path.c_str());
            if (!file) {
                ++*badCount;
                continue;
            }
            // Starting a third of the way in checks skipping as well: for a 200-byte entry 66
            // bytes are passed over and 134 are compared. In a compressed entry the position
            // counts unpacked bytes.
            const size_t skip = f.data.size() / 3;
            std::string tail(f.data.size() - skip, '\0');
            if (!PXFile_Skip(file, int64_t(skip)) || PXFile_Read(file, tail.data(), tail.size()) != tail.size() ||
                tail != f.data.substr(skip))
                ++*badCount;
            PXFile_Close(file);
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back(reader, t, &bad[size_t(t)]);
    for (std::thread& t : threads)
        t.join();
    for (int t = 0; t < kThreads; ++t)
        EXPECT_EQ(bad[size_t(t)], 0) << "thread " << t;
    delete wad;
}

TEST_F(FileLayer, DamagedArchivesAreNotMounted)
{
    const std::vector<uint8_t> good = MakeWad(kFiles, false, 256);
    WriteAll(m_dir / "good.wad", std::string(good.begin(), good.end()));
    tWadFileSystem* wad = PXFile_MountWad("good.wad");
    ASSERT_NE(wad, nullptr);
    // The good archive proves that MakeWad's output can be mounted, so the refusals below are due
    // to the damage. It is deleted before the bad ones are tried.
    delete wad;
    // Every truncation of the directory, and fields that point outside the
    // archive, refuse the mount.
    for (size_t cut = 0; cut < 120; cut += 3) {
        WriteAll(m_dir / "bad.wad", std::string(good.begin(), good.begin() + long(cut)));
        EXPECT_EQ(PXFile_MountWad("bad.wad"), nullptr) << cut;
    }
    // Byte 12 is the root's folder count and byte 16 its file count; both are given values far
    // beyond what the archive could hold.
    struct Patch {
        size_t at;
        uint32_t value;
    } patches[] = {{12, 0x7FFFFFFF}, {16, 0x10000000}};
    for (const Patch& p : patches) {
        std::vector<uint8_t> bad = good;
        std::memcpy(&bad[p.at], &p.value, 4);
        WriteAll(m_dir / "bad.wad", std::string(bad.begin(), bad.end()));
        EXPECT_EQ(PXFile_MountWad("bad.wad"), nullptr);
    }
    // A stored entry whose extent runs past the end.
    std::vector<uint8_t> longer = MakeWad({{"x.bin", "12345", false}}, false, 256);
    const uint32_t huge = 1000;
    // 12 bytes of header, 8 of counts and 4 of original size come before the stored size. The
    // archive holds 5 bytes of data, so 1000 runs past its end.
    std::memcpy(&longer[12 + 8 + 4], &huge, 4);  // stored size
    WriteAll(m_dir / "bad.wad", std::string(longer.begin(), longer.end()));
    EXPECT_EQ(PXFile_MountWad("bad.wad"), nullptr);
    // A name that steps out of its folder.
    std::vector<uint8_t> dots = MakeWad({{"ab/x.bin", "1", false}}, false, 256);
    // MakeWad is given ab because it is as long as "..", so the name can be changed in place
    // without moving anything after it. The search starts behind the header and counts and stops
    // at the first match.
    for (size_t i = 20; i + 1 < dots.size(); ++i)
        if (dots[i] == 'a' && dots[i + 1] == 'b') {
            dots[i] = dots[i + 1] = '.';
            break;
        }
    WriteAll(m_dir / "bad.wad", std::string(dots.begin(), dots.end()));
    EXPECT_EQ(PXFile_MountWad("bad.wad"), nullptr);
}

// Names in one folder of an archive that differ only in case: the first is
// kept, and the archive says so once per pair when it is mounted.
TEST_F(FileLayer, ArchivesKeepTheFirstOfNamesThatDifferOnlyInCase)
{
    struct Sink : tPXSysOutput {
        std::vector<std::string> lines;
        void Write(int, const char* text) override { lines.push_back(text); }
    } sink;
    // Added before the mount, because that is when the messages are written, and removed before
    // the sink goes out of scope.
    PXSys_AddOutput(&sink);
    const std::vector<uint8_t> bytes = MakeWad({{"dup/a.txt", "first", false},
                                                {"dup/A.TXT", "second", true},
                                                {"Case/x.bin", "x", false},
                                                {"case/y.bin", "y", false}},
                                               false, 256);
    WriteAll(m_dir / "dup.wad", std::string(bytes.begin(), bytes.end()));
    tWadFileSystem* wad = PXFile_MountWad("dup.wad");
    ASSERT_NE(wad, nullptr);
    EXPECT_EQ(ReadName("dup/A.txt"), "first");
    EXPECT_EQ(ReadName("CASE/x.bin"), "x");
    // The second folder is dropped with what is in it and not merged into the first, so y.bin
    // cannot be reached under either spelling.
    EXPECT_EQ(ReadName("case/y.bin"), "<missing>");
    std::vector<std::string> names;
    tPXFileSearch* s = PXFile_FindFirst("dup/*.*", kPXFindFiles, false);
    for (; PXFile_FindGetName(s); PXFile_FindNext(s))
        names.push_back(PXFile_FindGetName(s));
    PXFile_FindClose(s);
    EXPECT_EQ(names, std::vector<std::string>{"a.txt"});
    PXSys_RemoveOutput(&sink);
    ASSERT_EQ(sink.lines.size(), 2u);
    auto named = [&sink](const char* a, const char* b) {
        for (const std::string& line : sink.lines)
            if (line.find(a) != std::string::npos && line.find(b) != std::string::npos)
                return true;
        return false;
    };
    EXPECT_TRUE(named("\"dup/a.txt\"", "\"dup/A.TXT\""));
    EXPECT_TRUE(named("\"Case\"", "\"case\""));
    delete wad;
}

// --- streams and readers -----------------------------------------------------

TEST_F(FileLayer, ReadersHandleStringsRecordsAndBounds)
{
    // Strings end in a zero and are padded to a multiple of 4: "abc" fills bytes 0 to 3, "abcd" 4
    // to 11 and "a" 12 to 15.
    WriteAll(m_dir / "s.bin", std::string("abc\0abcd\0\0\0\0a\0\0\0", 16));
    tPXFileReader r;
    ASSERT_TRUE(r.Open("s.bin"));
    char buf[16];
    ASSERT_TRUE(r.ReadString(buf, sizeof buf));
    EXPECT_STREQ(buf, "abc");
    EXPECT_EQ(PXFile_GetPosition(r.File()), 4u);
    // A buffer of 3 holds two characters and the terminator. The rest of the string and its
    // padding are still passed over, so the position is 12 and the next read is in step.
    ASSERT_TRUE(r.ReadString(buf, 3));
    EXPECT_STREQ(buf, "ab");
    EXPECT_EQ(PXFile_GetPosition(r.File()), 12u);
    ASSERT_TRUE(r.ReadString(buf, sizeof buf));
    EXPECT_STREQ(buf, "a");
    EXPECT_EQ(PXFile_GetPosition(r.File()), 16u);
    uint32_t v;
    EXPECT_FALSE(r.ReadU32(&v));
    r.Close();

    // Long strings, read in pieces, from a file and from memory: the text up
    // to the buffer, the position after the padding, the word that follows.
    std::string bytes;
    // The lengths lie just around 128 and 256, and the last two do not fit the 256-byte buffer
    // used below.
    const size_t lengths[] = {126, 127, 128, 129, 255, 256, 300};
    for (size_t i = 0; i < std::size(lengths); ++i) {
        for (size_t k = 0; k < lengths[i]; ++k)
            bytes += char('a' + (k + i) % 26);
        bytes += '\0';
        while (bytes.size() % 4)
            bytes += '\0';
        // A word of one repeated character follows the padding, for i = 0 the value 0x30303030. It
        // reads the same in either byte order and comes out wrong if the padding was miscounted.
        bytes += std::string(4, char('0' + i));
    }
    bytes += "open";  // no terminator: fails, and the file is used up
    WriteAll(m_dir / "long.bin", bytes);
    char memName[48];
    PXFile_MemoryName(bytes.data(), bytes.size(), memName, sizeof memName);
    for (const char* name : {"long.bin", static_cast<const char*>(memName)}) {
        ASSERT_TRUE(r.Open(name)) << name;
        size_t at = 0;
        for (size_t i = 0; i < std::size(lengths); ++i) {
            char text[256];
            ASSERT_TRUE(r.ReadString(text, sizeof text)) << name << " " << lengths[i];
            EXPECT_EQ(std::string(text), bytes.substr(at, std::min<size_t>(lengths[i], 255))) << name;
            // Length plus terminator, rounded up to 4: 126 and 127 both give 128, while 128 gives
            // 132.
            at += (lengths[i] + 4) & ~size_t(3);
            EXPECT_EQ(PXFile_GetPosition(r.File()), at) << name << " " << lengths[i];
            ASSERT_TRUE(r.ReadU32(&v));
            EXPECT_EQ(v, 0x01010101u * uint32_t('0' + i)) << name;
            at += 4;
        }
        char text[8];
        // Without a terminator the read fails, but the characters found are still in the buffer
        // and the position is at the end of the file.
        EXPECT_FALSE(r.ReadString(text, sizeof text)) << name;
        EXPECT_STREQ(text, "open");
        EXPECT_EQ(PXFile_GetPosition(r.File()), bytes.size()) << name;
        r.Close();
    }
    PXFile_ForgetMemory(memName);
    // Padding cut by the end of the file still ends the string.
    WriteAll(m_dir / "cut.bin", std::string("abcde\0", 6));
    ASSERT_TRUE(r.Open("cut.bin"));
    ASSERT_TRUE(r.ReadString(buf, sizeof buf));
    EXPECT_STREQ(buf, "abcde");
    EXPECT_EQ(PXFile_GetPosition(r.File()), 6u);
    r.Close();

    // A short read is a failure, not a partial success.
    WriteAll(m_dir / "short.bin", std::string("\x01\x02", 2));
    ASSERT_TRUE(r.Open("short.bin"));
    EXPECT_FALSE(r.ReadU32(&v));

    uint8_t rec[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    // Pairs of a count and a width in bits, ended by a zero: one 32-bit, one 16-bit and two 8-bit
    // fields, 4 + 2 + 2 = 8 bytes. Swapping turns the first two round and leaves the single bytes
    // alone.
    const uint8_t layout[] = {1, 32, 1, 16, 2, 8, 0};
    EXPECT_EQ(PXStream_LayoutSize(layout), 8u);
    PXStream_SwapRecords(rec, layout, 1);
    EXPECT_EQ(std::vector<uint8_t>(rec, rec + 8), (std::vector<uint8_t>{4, 3, 2, 1, 6, 5, 7, 8}));

    uint8_t mem[8] = {};
    tPXMemoryReader m;
    m.Init(mem, 8);
    // At 6 of 8 bytes a 4-byte read and a skip of 4 both fail and leave the position where it is.
    // Going back 4 gives 2, and the refused -10 keeps it there.
    ASSERT_TRUE(m.Skip(6));
    int32_t i32;
    EXPECT_FALSE(m.ReadInt32(&i32));
    EXPECT_FALSE(m.Skip(4));
    EXPECT_TRUE(m.Skip(-4));
    EXPECT_FALSE(m.Skip(-10));
    EXPECT_EQ(m.Position(), 2);

    tHXFileStream stream("s.bin");
    ASSERT_TRUE(stream.IsOpen());
    EXPECT_EQ(stream.GetSize(), 16u);
    EXPECT_EQ(stream.Seek(0), 0u);
    EXPECT_EQ(stream.ReadString(buf, sizeof buf), 3u);

    // Heap copies of exactly the string's length; a string longer than 1023
    // characters is cut and the rest of it skipped.
    WriteAll(m_dir / "copy.bin", std::string(1500, 'x') + std::string("\0ok\0", 4) + "end");
    tHXFileStream copies("copy.bin");
    ASSERT_TRUE(copies.IsOpen());
    // This stream does not pad its strings: "ok" starts right after the first terminator. The end
    // of the file also ends a string, and a read beyond it gives an empty copy and not null.
    const std::string expected[] = {std::string(1023, 'x'), "ok", "end", ""};
    for (const std::string& e : expected) {
        char* copy = copies.ReadStringCopy();
        ASSERT_NE(copy, nullptr);
        EXPECT_EQ(std::string(copy), e);
        VRMem_Free(copy);
    }
}

// Parts of a file held whole: each at its place in the block, the position
// past it; parts that do not fit, and files that are not held, give nothing
// and leave the position; the block lives until the last part is let go.
TEST_F(FileLayer, HeldFilesHandOutPartsThatKeepTheirBlock)
{
    // Declared before the pointers because the deleter writes to it; it has to outlive the last of
    // them.
    bool freed = false;
    std::shared_ptr<const uint8_t> whole;
    {
        auto* bytes = new uint8_t[64];
        for (int i = 0; i < 64; ++i)
            bytes[i] = uint8_t(i * 7 + 1);
        whole = std::shared_ptr<const uint8_t>(bytes, [&freed](const uint8_t* p) {
            freed = true;
            delete[] p;
        });
    }
    const uint8_t* const base = whole.get();
    char memName[48];
    PXFile_MemoryName(base, 64, memName, sizeof memName);

    tPXFileReader r;
    ASSERT_TRUE(r.Open(memName));
    EXPECT_EQ(r.Hold(4), nullptr) << "held only once told";
    // 63 does not match the 64 bytes of the open file, so the block is not taken and Hold still
    // gives nothing.
    r.HoldWhole(whole, 63);  // not the open file's length
    EXPECT_EQ(r.Hold(4), nullptr);
    EXPECT_EQ(PXFile_GetPosition(r.File()), 0u);
    r.HoldWhole(whole, 64);
    // The positions go 0 to 8, a skip to 12 and on to 32, and after the refused 33 bytes the exact
    // 32 reach 64. A part of no bytes counts as given, while one byte at the end does not.
    struct tStep {
        uint64_t skip, count;
        bool given;
        uint64_t after;  // the position
    } steps[] = {
        {0, 8, true, 8}, {4, 20, true, 32}, {0, 0, true, 32}, {0, 33, false, 32}, {0, 32, true, 64}, {0, 1, false, 64},
    };
    std::vector<std::shared_ptr<const uint8_t>> parts;
    for (const tStep& s : steps) {
        SCOPED_TRACE(::testing::Message() << "skip " << s.skip << " count " << s.count);
        ASSERT_TRUE(s.skip == 0 || PXFile_Skip(r.File(), int64_t(s.skip)));
        const uint64_t at = PXFile_GetPosition(r.File());
        std::shared_ptr<const uint8_t> part = r.Hold(s.count);
        EXPECT_EQ(part != nullptr, s.given);
        if (part) {
            // The part points into the block itself, so nothing has been copied.
            EXPECT_EQ(part.get(), base + at);
        }
        EXPECT_EQ(PXFile_GetPosition(r.File()), s.after);
        parts.push_back(std::move(part));
    }
    ASSERT_TRUE(r.Open(memName));
    EXPECT_EQ(r.Hold(1), nullptr) << "opening again forgets the block";
    r.Close();
    PXFile_ForgetMemory(memName);
    // The reader is closed and this was the test's own reference, so from here the parts alone
    // keep the block alive. parts[1] began at 12, which makes its first byte 12 * 7 + 1 = 85.
    whole.reset();
    EXPECT_FALSE(freed) << "parts still held";
    EXPECT_EQ(parts[1].get()[0], uint8_t(12 * 7 + 1));
    parts.clear();
    EXPECT_TRUE(freed);
}

// --- multi-resolution ------------------------------------------------------------

TEST_F(FileLayer, MultiResolutionOrder)
{
    m_extra.push_back(new tMultiresSystem());
    // The screen the order is chosen for: 1280 x 720.
    const std::string reg = "Windows Registry Editor Version 5.00\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Wrenfield]\r\n"
                            "\"defaultmode\"=\"W1280 H720\"\r\n";
    char regName[32];
    PXFile_MemoryName(reg.data(), reg.size(), regName, sizeof regName);
    int32_t count = 0;
    tPXConfigEntry* table = PXConfig_ParseRegText(&count, regName);
    PXConfig_SetTable(table, count);
    // The table has been parsed by now, so the text's name can be given up.
    PXFile_ForgetMemory(regName);
    PXScreen_SetBackEnd(PXSCREEN_NULL);
    ASSERT_TRUE(PXScreen_Create(0));
    ASSERT_EQ(PXScreen_GetWidth(), 1280);
    PXSys_SetAspectMode(1);
    WriteAll(m_dir / "MultiRes" / "Res.txt", "800_600\n1024_768\nw1280_720\n1600_1200\n0_0\n");
    WriteAll(m_dir / "MultiRes" / "1024_768" / "gui" / "logo.bmp", "1024");
    WriteAll(m_dir / "gui" / "logo.bmp", "plain");
    // The resolution list is read again after a reset; it is needed whenever Res.txt or the screen
    // has changed.
    PXMultiRes_Reset();
    const std::vector<std::string> c = PXMultiRes_Candidates("!gui/logo.bmp");
    EXPECT_EQ(c, (std::vector<std::string>{"MultiRes/w1280_720/gui/logo.bmp", "MultiRes/1024_768/gui/logo.bmp",
                                           "MultiRes/1600_1200/gui/logo.bmp", "MultiRes/800_600/gui/logo.bmp",
                                           "gui/logo.bmp"}));
    // No file exists for the first candidate, w1280_720, so the 1024_768 copy is the first one
    // found, ahead of the plain file at the end of the list.
    EXPECT_EQ(ReadName("!gui/logo.bmp"), "1024");

    WriteAll(m_dir / "MultiRes" / "Res.txt", "800_600\n1024_768\n!w1280_720\n1600_1200");
    PXMultiRes_Reset();
    int32_t w = 0, h = 0, third = 0;
    uint8_t wide = 0;
    PXMultiRes_GetResolution(&w, &h, &wide, &third);
    EXPECT_EQ(w, 1280);
    EXPECT_EQ(h, 720);
    EXPECT_EQ(wide, 1);
    // The last line had no line end: ignored.
    EXPECT_EQ(PXMultiRes_Candidates("!x").size(), 4u);
    // Screen, back end, settings table and aspect mode belong to the whole process, so they are
    // put back for the tests that follow. The screen goes before its back end is changed, and the
    // reset comes last.
    PXScreen_Destroy();
    PXScreen_SetBackEnd(PXSCREEN_AUTO);
    PXConfig_SetTable(nullptr, 0);
    PXSys_SetAspectMode(0);
    PXMultiRes_Reset();
}

}  // namespace
