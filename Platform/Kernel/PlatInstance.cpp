/*
 * Holds an exclusive flock() on a file derived from the name, for as long as the descriptor in
 * m_fd stays open. A second holder is turned away at once instead of waiting.
 */
#include "Platform/Kernel/PlatInstance.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {

std::string InstanceGuard::LockPath(const char* name)
{
    const char* dir = std::getenv("XDG_RUNTIME_DIR");
    if (!dir || !*dir)
        dir = std::getenv("TMPDIR");
    if (!dir || !*dir)
        dir = "/tmp";
    std::string safe;
    for (const char* p = name ? name : ""; *p; ++p) {
        const char c = *p;
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                        c == '-' || c == '_';
        safe.push_back(ok ? c : '_');
    }
    // Null, "" and "_" all end up as "_", and ".x" becomes "_.x", so the name part is never empty
    // or led by a dot.
    if (safe.empty() || safe[0] == '.')
        safe.insert(safe.begin(), '_');
    return std::string(dir) + "/wrenfield-" + safe + ".lock";
}

InstanceResult InstanceGuard::Acquire(const char* name)
{
    // flock() locks belong to the open file, so without this a second Acquire() of the same name
    // would collide with our own lock.
    Release();
    const std::string path = LockPath(name);
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        std::fprintf(stderr, "plat: cannot open lock file %s: %s\n", path.c_str(), std::strerror(errno));
        return InstanceResult::Failed;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved first because close() may change errno.
        const int err = errno;
        ::close(fd);
        if (err == EWOULDBLOCK)
            return InstanceResult::AlreadyExists;
        std::fprintf(stderr, "plat: cannot lock %s: %s\n", path.c_str(), std::strerror(err));
        return InstanceResult::Failed;
    }
    m_fd = fd;
    return InstanceResult::Acquired;
}

// Closing drops the lock; the file itself stays on disk for the next holder.
void InstanceGuard::Release()
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
}

}  // namespace plat
