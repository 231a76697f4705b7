#pragma once
// Kernel stand-in: system information the engine asks of the platform:
// memory status, processor identification, the current directory, the
// environment, the user's folders, the locale and free disk space.

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

struct MemoryStatus {
    uint64_t totalPhysical;
    uint64_t availablePhysical;
    uint64_t totalVirtual;
    uint64_t availableVirtual;
    uint32_t memoryLoad;  // percent in use
};
bool GetMemoryStatus(MemoryStatus* out);

// CPUID of the calling processor; false when the leaf does not exist.
bool Cpuid(uint32_t leaf, uint32_t out[4]);
uint32_t CpuidMaxLeaf();
uint32_t CpuidMaxExtendedLeaf();  // 0 without extended leaves
uint64_t ReadTimeStampCounter();
// Processors the process may run on (bit i = processor i, up to 64).
uint64_t ProcessAffinityMask();

bool GetCurrentDirectory(char* out, size_t size);
// Empty when unset.
std::string GetEnvironment(const char* name);

// "<XDG_DATA_HOME or ~/.local/share>/wrenfield" and the XDG_CONFIG_HOME
// counterpart; empty when no base can be found.
std::string UserDataFolder();
std::string UserConfigFolder();

// The user's language as a Windows language id (primary | sublanguage << 10)
// from LC_ALL, LC_MESSAGES or LANG; 0 when it cannot be determined.
uint32_t UserDefaultLanguageId();
// The same for a locale text such as "de_DE.UTF-8".
uint32_t LanguageIdFromLocale(const char* locale);

// The system version in the shape the engine tests it: a family (9x or NT),
// major and minor numbers and the service-pack text ("Service Pack %d").
enum class OsFamily : uint32_t { Other = 0, Win9x = 1, NT = 2 };
struct OsVersion {
    OsFamily family;
    uint32_t major;
    uint32_t minor;
    char servicePack[128];
};
// This layer gives every service of the NT family from 6.1 with Service
// Pack 1 on, so it reports that version.
bool GetOsVersion(OsVersion* out);

// The accessibility StickyKeys flags. Linux has no such per-user setting
// for a program to read or change, so both calls fail and nothing changes.
bool GetStickyKeys(uint32_t* flags);
bool SetStickyKeys(uint32_t flags);

// Bytes free to the caller on the file system holding `path`; false when
// unknown.
bool DiskFreeBytes(const char* path, uint64_t* out);

}  // namespace plat
