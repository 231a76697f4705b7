// Packs generated trees with wadtool in every form, unpacks them through the
// engine's mounted archive and compares; round-trips files through pxcompress.
#include "PXFile.h"
#include "PXFileSystems.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The process id keeps concurrent runs apart, and the name keeps the tests of one run apart.
// Anything already at that path is removed first, so a test starts on an empty folder. The caller
// removes it at its end; an ASSERT that fails earlier leaves it behind.
fs::path TempDir(const char* name)
{
    const fs::path p = fs::temp_directory_path() / ("wf_" + std::to_string(::getpid()) + "_" + name);
    fs::remove_all(p);
    fs::create_directories(p);
    return p;
}

// A file that cannot be opened gives an empty vector, just as an empty file does, so the bytes
// alone do not tell the two apart.
std::vector<uint8_t> ReadAll(const fs::path& p)
{
    std::ifstream in(p, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteAll(const fs::path& p, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(p.parent_path());
    std::ofstream out(p, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Gives the raw std::system status, which the tests compare with 0 alone. Callers join paths in
// unquoted, so those must hold no spaces or shell characters.
int RunCommand(const std::string& command)
{
    return std::system(command.c_str());
}

// At least 500 files in nested folders with mixed-case names: mostly small,
// a few large (up to 4 MiB), some empty, some compressible.
std::vector<fs::path> MakeTree(const fs::path& root)
{
    // A fixed seed makes the same tree on each run. Sizes and random bytes draw from one sequence,
    // so changing one file's size alters the files after it.
    std::mt19937 rng(1234);
    std::vector<fs::path> files;
    const char* folders[] = {"", "Data", "Data/Clubs", "data2/SubDir", "Skins/Hat", "Skins/Hat/Deep/Er", "gui"};
    for (int i = 0; i < 520; ++i) {
        size_t size;
        // File 7 gets 4 MiB; 107, 207, 307, 407 and 507 get 300000 to 999999 bytes. Multiples of
        // 25 are empty, which makes 21 such files.
        if (i % 100 == 7)
            size = (i == 7) ? 4u << 20 : 300000 + rng() % 700000;
        else if (i % 25 == 0)
            size = 0;
        else
            size = rng() % 3000;
        std::vector<uint8_t> bytes(size);
        const int kind = i % 3;
        // Kind 0 is random and hardly compresses, kind 1 repeats a 22-character text (its
        // terminating zero left out), and kind 2 is all zeros.
        for (size_t k = 0; k < size; ++k)
            bytes[k] = kind == 0 ? uint8_t(rng()) : kind == 1 ? uint8_t("Tee Box Fairway Green "[k % 22]) : 0;
        // The number keeps names distinct even when case is ignored, which packing demands. File 4
        // becomes fILE4.AST and file 7 File7.Dat.
        const std::string name = std::string(i % 2 ? "File" : "fILE") + std::to_string(i) + (i % 4 ? ".Dat" : ".AST");
        const fs::path p = root / folders[i % 7] / name;
        WriteAll(p, bytes);
        // Relative paths serve for the source, the unpacked copy and the name looked up in the
        // archive.
        files.push_back(fs::relative(p, root));
    }
    return files;
}

TEST(WadTool, PackedTreesUnpackIdenticallyThroughTheMountedArchive)
{
    const fs::path work = TempDir("wadtree");
    const std::vector<fs::path> files = MakeTree(work / "src");
    ASSERT_GE(files.size(), 500u);
    PXFile_SetupFileSystems();
    for (const char* options : {"", "--store", "--big-endian", "--store --big-endian"}) {
        SCOPED_TRACE(options);
        const fs::path wad = work / "test.wad";
        const fs::path out = work / "out";
        // Without this, files left by the previous options could satisfy the comparison below.
        fs::remove_all(out);
        ASSERT_EQ(RunCommand(std::string(WF_WADTOOL) + " pack " + (work / "src").string() + " " + wad.string() + " " + options),
                  0);
        ASSERT_EQ(RunCommand(std::string(WF_WADTOOL) + " unpack " + wad.string() + " " + out.string()), 0);
        for (const fs::path& f : files)
            ASSERT_EQ(ReadAll(out / f), ReadAll(work / "src" / f)) << f;

        // Lookups inside the archive ignore case and accept either separator.
        tWadFileSystem* mounted = PXFile_MountWadAbsolute(wad.c_str());
        ASSERT_NE(mounted, nullptr);
        // The mounted archive must report the byte order that the options asked for.
        EXPECT_EQ(mounted->BigEndian(), std::string(options).find("big") != std::string::npos);
        // Steps of 37 pick 15 files. As 37 shares no factor with 7 or 4, they cover each folder
        // and both spellings; file 0 also covers a read of length zero.
        for (size_t i = 0; i < files.size(); i += 37) {
            std::string upper = files[i].string();
            // Data/Clubs/File37.Dat is looked up as DATA\CLUBS\FILE37.DAT. The uint8_t cast keeps
            // a negative char out of toupper, where it would be undefined.
            for (char& c : upper)
                c = c == '/' ? '\\' : char(std::toupper(uint8_t(c)));
            tPXFile* file = PXFile_Open(upper.c_str());
            ASSERT_NE(file, nullptr) << upper;
            std::vector<uint8_t> bytes(size_t(PXFile_GetLength(file)));
            EXPECT_EQ(PXFile_Read(file, bytes.data(), bytes.size()), bytes.size());
            PXFile_Close(file);
            EXPECT_EQ(bytes, ReadAll(work / "src" / files[i]));
        }
        // Deleted once its files are closed and before the next pass packs over the same path.
        delete mounted;
    }
    fs::remove_all(work);
}

// The archive finds names without regard to case, so two names that differ
// only in case could not both be reached: packing refuses such a tree.
TEST(WadTool, RefusesNamesThatDifferOnlyInCase)
{
    const fs::path work = TempDir("wadcase");
    // The first pair clashes on file names within one folder, the second on the folders alone,
    // since a.ast and b.ast differ. The file system under the temporary folder must itself tell
    // case apart to hold both.
    struct Case {
        const char* first;
        const char* second;
    } cases[] = {{"Data/clubs.xml", "Data/Clubs.XML"}, {"Skins/a.ast", "skins/b.ast"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.second);
        fs::remove_all(work / "src");
        WriteAll(work / "src" / c.first, {'1'});
        WriteAll(work / "src" / c.second, {'2'});
        const fs::path wad = work / "case.wad";
        const fs::path err = work / "stderr.txt";
        // An archive from the previous case would make the check for no output fail.
        fs::remove(wad);
        EXPECT_NE(RunCommand(std::string(WF_WADTOOL) + " pack " + (work / "src").string() + " " + wad.string() +
                             " 2>" + err.string()),
                  0);
        EXPECT_FALSE(fs::exists(wad));
        const std::vector<uint8_t> text = ReadAll(err);
        const std::string message(text.begin(), text.end());
        // Both clashing paths are named (the folders for a folder clash).
        const std::string a = fs::path(c.first).parent_path() == fs::path(c.second).parent_path() ? c.first
                                                                                                  : fs::path(c.first).parent_path().string();
        const std::string b = fs::path(c.first).parent_path() == fs::path(c.second).parent_path() ? c.second
                                                                                                  : fs::path(c.second).parent_path().string();
        // The search minds case, so Skins and skins must each appear as spelled.
        EXPECT_NE(message.find(a), std::string::npos) << message;
        EXPECT_NE(message.find(b), std::string::npos) << message;
    }
    fs::remove_all(work);
}

TEST(PxCompressTool, RoundTripsFiles)
{
    const fs::path work = TempDir("pxc");
    // The two tool binaries serve as real, mixed data; the files added below cover long runs of
    // one byte and no bytes at all.
    std::vector<fs::path> inputs = {fs::path(WF_WADTOOL), fs::path(WF_PXCOMPRESS)};
    WriteAll(work / "zeros", std::vector<uint8_t>(100000, 0));
    WriteAll(work / "empty", {});
    inputs.push_back(work / "zeros");
    inputs.push_back(work / "empty");
    for (const fs::path& in : inputs) {
        // c and d are overwritten for each input, so a failed step has to stop the test before
        // stale output is compared.
        ASSERT_EQ(RunCommand(std::string(WF_PXCOMPRESS) + " -c " + in.string() + " " + (work / "c").string()), 0);
        ASSERT_EQ(RunCommand(std::string(WF_PXCOMPRESS) + " -d " + (work / "c").string() + " " + (work / "d").string()), 0);
        EXPECT_EQ(ReadAll(work / "d"), ReadAll(in)) << in;
    }
    // A damaged stream is refused.
    WriteAll(work / "bad", std::vector<uint8_t>{0x01, 0, 0, 0, 0xFF, 0, 0, 0, 0, 0, 0});
    EXPECT_NE(RunCommand(std::string(WF_PXCOMPRESS) + " -d " + (work / "bad").string() + " " + (work / "d").string() +
                  " 2>/dev/null"),
              0);
    fs::remove_all(work);
}

}  // namespace
