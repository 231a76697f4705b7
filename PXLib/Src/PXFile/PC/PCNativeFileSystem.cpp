// Native files. Engine names arrive normalised ('\' separators); each
// component is matched against the real folder listing without regard to
// case, so data written on a case-blind system still resolves here.
#include "PXFile.h"
#include "PXFileSystems.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// Repeats a read or write until want bytes have moved, an interruption
// aside; stops at the end of the file or an error and says how far it got.
template <class Op>
uint64_t TransferAll(uint64_t want, Op op)
{
    // The operation gets the number of bytes already moved, to use as its offset. If 60 of 100
    // bytes move, then a call is interrupted, then 40 move, the result is 100; after a real error
    // it is whatever moved before.
    uint64_t done = 0;
    while (done < want) {
        const ssize_t n = op(done, size_t(want - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += uint64_t(n);
    }
    return done;
}

bool EqualNoCase(const std::string& a, const std::string& b)
{
    // Sizes are compared first, which settles most mismatches cheaply and covers strings with an
    // embedded zero, where strcasecmp would stop.
    return a.size() == b.size() && strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Wildcards as the engine's searches use them: '*' any run, '?' one
// character, no case; "*.*" also matches names without a dot.
bool WildMatch(const char* pattern, const char* name)
{
    // "*.*" needs its own test, since fnmatch would insist on a dot. FNM_NOESCAPE below makes a
    // backslash an ordinary character.
    if (std::strcmp(pattern, "*.*") == 0 || std::strcmp(pattern, "*") == 0)
        return true;
    return ::fnmatch(pattern, name, FNM_NOESCAPE | FNM_CASEFOLD) == 0;
}

// Empty components vanish, so "\a\\b/" gives "a" and "b", and a name made only of separators gives
// an empty list, which Resolve refuses.
std::vector<std::string> SplitComponents(const char* name)
{
    std::vector<std::string> parts;
    std::string cur;
    for (const char* p = name; *p; ++p) {
        if (*p == '\\' || *p == '/') {
            if (!cur.empty())
                parts.push_back(cur);
            cur.clear();
        } else {
            cur += *p;
        }
    }
    if (!cur.empty())
        parts.push_back(cur);
    return parts;
}

// A file stamped at the start of 1970 gives 116444736000000000. Nanoseconds are cut to whole
// units: 250 ns count as 2.
uint64_t FileTime(const struct stat& st)
{
    // 100-ns units since 1601, as the engine's find records keep them.
    return (uint64_t(st.st_mtim.tv_sec) + 11644473600ull) * 10000000ull + uint64_t(st.st_mtim.tv_nsec) / 100;
}

// One open host file, for reading or for writing but not both. When reading, m_position is the
// only position, because pread leaves the descriptor's own offset alone; when writing, it follows
// that offset.
class tPCNativeFileHandle : public tFileSystem::tFileHandle {
public:
    explicit tPCNativeFileHandle(tPCNativeFileSystem* owner) : tFileHandle(owner), m_fs(owner) {}
    ~tPCNativeFileHandle() override { Close(); }

    void Close() override
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
        // The window must be forgotten with the file, or a handle opened again would serve bytes
        // of the old one. Its memory is kept for the next file.
        m_windowStart = 0;
        m_windowLength = 0;
    }

    bool Open(const char* name, uint32_t) override
    {
        if (!PXFile_IsConfinedName(name))
            return false;
        std::string path;
        if (!m_fs->Resolve(name, &path, false))
            return false;
        return OpenHost(path, false, 0);
    }

    bool OpenWrite(const char* name, uint32_t mode) override
    {
        if (!PXFile_IsConfinedName(name))
            return false;
        std::string path;
        // The last component may be missing, so that a new file can be named, but its folder must
        // already exist.
        if (!m_fs->Resolve(name, &path, true))
            return false;
        return OpenHost(path, true, mode);
    }

    // Opens the path exactly as given, with no confinement or case matching; Open and OpenWrite do
    // both before they come here.
    bool OpenHost(const std::string& path, bool write, uint32_t mode)
    {
        Close();
        m_write = write ? 1 : 0;
        m_length = 0;
        m_position = 0;
        int flags = O_CLOEXEC;
        if (write) {
            flags |= O_WRONLY;
            // The low two bits choose: 1 creates or empties the file, 2 creates it if needed but
            // keeps its contents, and any other value needs an existing file. With 2, writing
            // still begins at the start unless SeekToEnd is called.
            if ((mode & 3) == 1)
                flags |= O_CREAT | O_TRUNC;
            else if ((mode & 3) == 2)
                flags |= O_CREAT;
        } else {
            flags |= O_RDONLY;
        }
        const int fd = ::open(path.c_str(), flags, 0644);
        if (fd < 0)
            return false;
        struct stat st;
        // Opening a directory for reading succeeds, so it has to be refused here. m_fd is set only
        // after this test, and IsOpen stays false on failure.
        if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
            ::close(fd);
            return false;
        }
        m_fd = fd;
        m_length = uint64_t(st.st_size);
        // The folder may have gained a name, so its cached listing is dropped. The key keeps the
        // trailing slash that FindInFolder uses: "/game/save/a.bin" drops "/game/save/".
        if (write && (flags & O_CREAT)) {
            const size_t slash = path.rfind('/');
            m_fs->Invalidate(slash == std::string::npos ? std::string() : path.substr(0, slash + 1));
        }
        return true;
    }

    uint64_t GetLength() override { return m_length; }
    uint64_t GetPosition() override { return m_position; }

    bool Skip(int64_t offset) override
    {
        if (m_fd < 0)
            return false;
        // Moving before the start is refused: from position 10, -10 is allowed and -11 is not. A
        // read position may pass the end, where Read then returns 0.
        if (offset < 0 && uint64_t(-offset) > m_position)
            return false;
        if (!m_write) {
            // Reads go by position, so moving is only arithmetic.
            m_position = uint64_t(int64_t(m_position) + offset);
            return true;
        }
        const off_t at = ::lseek(m_fd, off_t(offset), SEEK_CUR);
        if (at < 0)
            return false;
        m_position = uint64_t(at);
        return true;
    }

    bool SeekToEnd() override
    {
        if (m_fd < 0)
            return false;
        if (!m_write) {
            // The length as it was at opening; a file that grows later does not move this end.
            m_position = m_length;
            return true;
        }
        const off_t at = ::lseek(m_fd, 0, SEEK_END);
        if (at < 0)
            return false;
        m_position = uint64_t(at);
        return true;
    }

    bool IsOpen() override { return m_fd >= 0; }

    // Loaders read a file as many small fields; a window of the file kept
    // in memory turns those into a few large reads.
    uint64_t Read(void* buffer, uint64_t count) override
    {
        if (m_fd < 0 || count == 0 || m_write)
            return 0;
        uint8_t* out = static_cast<uint8_t*>(buffer);
        uint64_t done = 0;
        while (done < count) {
            // Serves what the window holds, then loops for the rest. In a longer file with a
            // window over 0 to 65535, reading 10 bytes at 65530 takes 6 from it, refills at 65536
            // and takes 4 more.
            if (m_position >= m_windowStart && m_position < m_windowStart + m_windowLength) {
                const uint64_t from = m_position - m_windowStart;
                const uint64_t n = std::min(count - done, m_windowLength - from);
                std::memcpy(out + done, m_window.get() + from, size_t(n));
                done += n;
                m_position += n;
                continue;
            }
            const uint64_t want = count - done;
            // The test is on what remains, after the window has given its share. ReadAt already
            // repeats until the end or an error, so there is nothing to retry after it.
            if (want >= kWindowBytes) {
                // Large reads go straight to the caller's memory.
                const uint64_t n = ReadAt(out + done, want, m_position);
                done += n;
                m_position += n;
                break;
            }
            if (!m_window)
                m_window = std::make_unique<uint8_t[]>(kWindowBytes);
            // Both fields are set even when nothing was read; a length of zero is an empty window
            // that no position matches.
            m_windowStart = m_position;
            m_windowLength = ReadAt(m_window.get(), kWindowBytes, m_position);
            if (m_windowLength == 0)
                break;
        }
        return done;
    }

    bool CanReadAt() override { return m_fd >= 0 && !m_write; }

    // Touches neither m_position nor the window, so it can be mixed with Read without disturbing
    // it. Positions above INT64_MAX are refused because off_t is signed.
    uint64_t ReadAt(void* buffer, uint64_t count, uint64_t position) override
    {
        if (m_fd < 0 || m_write || count == 0 || position > uint64_t(INT64_MAX))
            return 0;
        uint8_t* out = static_cast<uint8_t*>(buffer);
        return TransferAll(count, [&](uint64_t at, size_t n) {
            return ::pread(m_fd, out + at, n, off_t(position + at));
        });
    }

    uint64_t Write(const void* buffer, uint64_t count) override
    {
        if (m_fd < 0 || !m_write || count == 0)
            return 0;
        const uint8_t* in = static_cast<const uint8_t*>(buffer);
        const uint64_t done = TransferAll(count, [&](uint64_t at, size_t n) {
            return ::write(m_fd, in + at, n);
        });
        // Only what reached the file counts.
        m_position += done;
        // Only growth changes the length: rewriting 10 bytes inside a file of 100 leaves it at
        // 100.
        if (m_length < m_position)
            m_length = m_position;
        return done;
    }

private:
    // Serves both as the window's size and as the smallest read that bypasses it.
    static constexpr uint64_t kWindowBytes = 64 * 1024;

    tPCNativeFileSystem* m_fs;
    std::unique_ptr<uint8_t[]> m_window;
    // The window holds the file's bytes from m_windowStart up to, but not including, m_windowStart
    // + m_windowLength.
    uint64_t m_windowStart = 0;
    uint64_t m_windowLength = 0;
    int m_fd = -1;
    uint8_t m_write = 0;
    uint64_t m_length = 0;
    uint64_t m_position = 0;
};

// One search through one folder. The directory stays open between calls, and each FindNext carries
// on from where the last stopped, in the order the system lists names.
class tPCNativeFindHandle : public tFileSystem::tFindHandle {
public:
    explicit tPCNativeFindHandle(tPCNativeFileSystem* owner) : tFindHandle(owner), m_fs(owner) {}
    ~tPCNativeFindHandle() override { Close(); }

    void Close() override
    {
        if (m_dir)
            ::closedir(m_dir);
        m_dir = nullptr;
    }

    bool FindFirst(const char* path, uint32_t wanted) override
    {
        Close();
        Clear();
        m_wanted = wanted;
        char normal[kPXFileMaxPath];
        if (!PXFile_NormalisePath(path, normal))
            return false;
        char folder[kPXFileMaxPath];
        char pattern[kPXFileMaxPath];
        PXFile_SplitPath(normal, folder, pattern);
        // Wildcards work in the last component only; the folder part is resolved as a plain name.
        // An empty pattern lists everything.
        m_pattern = pattern[0] ? pattern : "*";
        std::string host;
        if (folder[0]) {
            if (!PXFile_IsConfinedName(folder) || !m_fs->Resolve(folder, &host, false))
                return false;
            // FindNext appends the entry's name directly, so the folder must end in a slash.
            // Resolve returns none, while BaseFolder already has one.
            host += '/';
        } else {
            host = m_fs->BaseFolder();
        }
        m_folder = host;
        m_dir = ::opendir(host.c_str());
        if (!m_dir)
            return false;
        return FindNext();
    }

    bool FindNext() override
    {
        if (!m_dir)
            return false;
        while (struct dirent* e = ::readdir(m_dir)) {
            if (std::strcmp(e->d_name, ".") == 0 || std::strcmp(e->d_name, "..") == 0)
                continue;
            if (!WildMatch(m_pattern.c_str(), e->d_name))
                continue;
            struct stat st;
            // stat follows links, so a link is reported as what it points to. An entry that cannot
            // be examined, such as one deleted meanwhile, is passed over.
            if (::stat((m_folder + e->d_name).c_str(), &st) != 0)
                continue;
            const bool dir = S_ISDIR(st.st_mode);
            if (!(m_wanted & (dir ? kPXFindDirectories : kPXFindFiles)))
                continue;
            SetEntry(e->d_name, FileTime(st), dir ? 0 : uint64_t(st.st_size), dir);
            return true;
        }
        // Closing at the end makes every further FindNext return false until a new FindFirst.
        Close();
        return false;
    }

private:
    tPCNativeFileSystem* m_fs;
    DIR* m_dir = nullptr;
    uint32_t m_wanted = 0;
    std::string m_pattern;
    std::string m_folder;
};

}  // namespace

// For host paths outside the base folder: neither the confinement check nor the case matching
// applies. The handle must be one made by tPCNativeFileSystem, because the cast is not checked.
bool PXFile_NativeOpenAbsolute(tPXFile* handle, const char* path, bool write, uint32_t mode)
{
    if (!path || path[0] != '/')
        return false;
    return static_cast<tPCNativeFileHandle*>(handle)->OpenHost(path, write, mode);
}

tPCNativeFileSystem::tPCNativeFileSystem()
{
    char cwd[PATH_MAX];
    m_base = ::getcwd(cwd, sizeof cwd) ? cwd : ".";
    // m_base has to end in a slash, since Resolve, MakeDirectory and the listing keys append names
    // to it directly.
    if (m_base.empty() || m_base.back() != '/')
        m_base += '/';
    FillPools();
}

tPCNativeFileSystem::tPCNativeFileSystem(const char* baseFolder)
{
    m_base = baseFolder ? baseFolder : ".";
    if (m_base.empty() || m_base.back() != '/')
        m_base += '/';
    FillPools();
}

tPCNativeFileSystem::~tPCNativeFileSystem() = default;

tFileSystem::tFileHandle* tPCNativeFileSystem::CreateFileHandle()
{
    // The handle keeps a plain pointer to this file system, so it must not be used after the file
    // system is gone.
    return new tPCNativeFileHandle(this);
}

tFileSystem::tFindHandle* tPCNativeFileSystem::CreateFindHandle()
{
    return new tPCNativeFindHandle(this);
}

// An empty name drops every listing. Otherwise the name must match the key exactly, trailing slash
// included.
void tPCNativeFileSystem::Invalidate(const std::string& hostFolder)
{
    std::lock_guard<std::mutex> lock(m_cacheLock);
    if (hostFolder.empty())
        m_listings.clear();
    else
        m_listings.erase(hostFolder);
}

// Looks in the cached listing first and, if the name is not there, reads the folder once more
// before giving up. The lock is held throughout, as other calls may change the map.
bool tPCNativeFileSystem::FindInFolder(const std::string& folder, const std::string& component, std::string* actual)
{
    std::lock_guard<std::mutex> lock(m_cacheLock);
    for (int attempt = 0; attempt < 2; ++attempt) {
        auto it = m_listings.find(folder);
        bool fresh = false;
        if (it == m_listings.end() || attempt == 1) {
            std::vector<std::string> names;
            if (DIR* d = ::opendir(folder.c_str())) {
                while (struct dirent* e = ::readdir(d))
                    if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0)
                        names.emplace_back(e->d_name);
                ::closedir(d);
            } else {
                // The folder can no longer be opened, so a listing left from before goes too.
                m_listings.erase(folder);
                return false;
            }
            it = m_listings.insert_or_assign(folder, std::move(names)).first;
            fresh = true;
        }
        // An exact match wins over one that differs in case. With "Data" and "data" on disk,
        // "data" finds "data", and "DATA" finds whichever is listed first.
        for (const std::string& n : it->second)
            if (n == component) {
                *actual = n;
                return true;
            }
        for (const std::string& n : it->second)
            if (EqualNoCase(n, component)) {
                *actual = n;
                return true;
            }
        // A listing read just now is final; an older one may be stale.
        if (fresh)
            return false;
    }
    return false;
}

// Turns an engine name into a host path without a trailing slash; out is written only on success.
// With base /game/, "DATA\Map.bin" becomes /game/data/map.BIN if that is the spelling on disk.
bool tPCNativeFileSystem::Resolve(const char* name, std::string* out, bool allowMissingLeaf)
{
    const std::vector<std::string> parts = SplitComponents(name);
    if (parts.empty())
        return false;
    std::string path = m_base;
    // The common case: the name is spelled as on disk.
    {
        std::string direct = m_base;
        for (size_t i = 0; i < parts.size(); ++i) {
            if (i)
                direct += '/';
            direct += parts[i];
        }
        struct stat st;
        // One stat settles a correctly spelled name without reading any folder.
        if (::stat(direct.c_str(), &st) == 0) {
            *out = direct;
            return true;
        }
    }
    for (size_t i = 0; i < parts.size(); ++i) {
        std::string actual;
        const bool last = i + 1 == parts.size();
        if (!FindInFolder(path, parts[i], &actual)) {
            // Only the last component may be missing, and it then keeps the spelling asked for. A
            // missing folder fails in either case.
            if (!(last && allowMissingLeaf))
                return false;
            actual = parts[i];
        }
        path += actual;
        if (!last)
            path += '/';
    }
    *out = path;
    return true;
}

bool tPCNativeFileSystem::MakeDirectoryHost(const std::string& hostPath)
{
    // Each folder from the first separator on; existing ones count as made.
    std::string path = hostPath;
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    // Starting at 1 steps over a leading slash, so mkdir never gets an empty name. "/a/b" makes
    // "/a" at i = 2 and "/a/b" at i = 4.
    for (size_t i = 1; i <= path.size(); ++i) {
        if (i == path.size() || path[i] == '/') {
            const std::string part = path.substr(0, i);
            if (::mkdir(part.c_str(), 0755) != 0 && errno != EEXIST)
                return false;
        }
    }
    // Several folders may have changed, so all the listings go.
    Invalidate(std::string());
    return true;
}

bool tPCNativeFileSystem::MakeDirectory(const char* path)
{
    char normal[kPXFileMaxPath];
    if (!PXFile_NormalisePath(path, normal) || !PXFile_IsConfinedName(normal))
        return false;
    // Existing components keep their spelling on disk; new ones are made as
    // written.
    const std::vector<std::string> parts = SplitComponents(normal);
    std::string host = m_base;
    for (const std::string& p : parts) {
        std::string actual;
        // Using the spelling found on disk avoids making a second folder that differs only in
        // case.
        if (!FindInFolder(host, p, &actual))
            actual = p;
        host += actual;
        if (::mkdir(host.c_str(), 0755) != 0 && errno != EEXIST)
            return false;
        // The parent's listing is now out of date. With host "/game/save" and actual "save" the
        // key is "/game/", so this must come before the slash is added.
        Invalidate(host.substr(0, host.size() - actual.size()));
        host += '/';
    }
    return true;
}
