#pragma once
// Kernel stand-in: a named guard that only one process at a time can hold,
// in place of a named mutex used to keep a program to one instance.
// Backed by flock() on a lock file in $XDG_RUNTIME_DIR (else the system's
// temporary folder); the lock goes away with the process.

#include <string>

namespace plat {

enum class InstanceResult { Acquired, AlreadyExists, Failed };

class InstanceGuard {
public:
    InstanceGuard() = default;
    ~InstanceGuard() { Release(); }
    InstanceGuard(const InstanceGuard&) = delete;
    InstanceGuard& operator=(const InstanceGuard&) = delete;

    InstanceResult Acquire(const char* name);
    void Release();
    bool Held() const { return m_fd >= 0; }

    // The lock file that `name` maps to (characters other than letters,
    // digits, '.', '-' and '_' become '_', so a name never leaves the folder).
    static std::string LockPath(const char* name);

private:
    int m_fd = -1;
};

}  // namespace plat
