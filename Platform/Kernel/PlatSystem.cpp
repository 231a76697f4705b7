/*
 * Answers questions about the host from the kernel, the CPU and the environment, in the shapes a
 * Windows program expects. Nothing is cached, so each call reads the current state, apart from a
 * few answers that are fixed. Failure shows in the return value as false, 0 or an empty string.
 * The folder and language lookups all read their variables through GetEnvironment().
 */
#include "Platform/Kernel/PlatSystem.h"

#include <cpuid.h>
#include <sched.h>
#include <sys/statvfs.h>
#include <sys/sysinfo.h>
#include <unistd.h>
#include <x86intrin.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plat {

bool GetMemoryStatus(MemoryStatus* out)
{
    if (!out)
        return false;
    struct sysinfo info;
    if (::sysinfo(&info) != 0)
        return false;
    // sysinfo() counts in blocks of mem_unit bytes; a unit of 0 is taken as plain bytes.
    const uint64_t unit = info.mem_unit ? info.mem_unit : 1;
    out->totalPhysical = uint64_t(info.totalram) * unit;
    out->availablePhysical = (uint64_t(info.freeram) + uint64_t(info.bufferram)) * unit;
    out->totalVirtual = out->totalPhysical + uint64_t(info.totalswap) * unit;
    out->availableVirtual = out->availablePhysical + uint64_t(info.freeswap) * unit;
    // Percentage in use, rounded up because the free share is rounded down: with a third
    // available, 100 - 33 = 67.
    out->memoryLoad = out->totalPhysical
                          ? uint32_t(100 - (out->availablePhysical * 100) / out->totalPhysical)
                          : 0;
    return true;
}

uint32_t CpuidMaxLeaf()
{
    return __get_cpuid_max(0, nullptr);
}

uint32_t CpuidMaxExtendedLeaf()
{
    const uint32_t max = __get_cpuid_max(0x80000000u, nullptr);
    // A CPU without extended leaves may answer with unrelated data, so a value below the base of
    // the range means there are none.
    return max >= 0x80000000u ? max : 0;
}

// Basic and extended leaves have separate upper limits, so each leaf is checked against its own
// range. The four output words are written in either case, as zeros on failure, and only subleaf 0
// is read.
bool Cpuid(uint32_t leaf, uint32_t out[4])
{
    const uint32_t max = leaf >= 0x80000000u ? CpuidMaxExtendedLeaf() : CpuidMaxLeaf();
    if (max == 0 || leaf > max) {
        out[0] = out[1] = out[2] = out[3] = 0;
        return false;
    }
    __cpuid_count(leaf, 0, out[0], out[1], out[2], out[3]);
    return true;
}

uint64_t ReadTimeStampCounter()
{
    return __rdtsc();
}

uint64_t ProcessAffinityMask()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 0;
    uint64_t mask = 0;
    // Only the first 64 CPUs fit the mask: CPUs 0 and 2 give 5, and CPU 64 is left out.
    for (int i = 0; i < 64; ++i)
        if (CPU_ISSET(i, &set))
            mask |= uint64_t(1) << i;
    return mask;
}

// Also false when the path and its terminator do not fit in size bytes.
bool GetCurrentDirectory(char* out, size_t size)
{
    return out && size && ::getcwd(out, size) != nullptr;
}

// An unset variable and an empty one both come back as an empty string.
std::string GetEnvironment(const char* name)
{
    const char* v = name ? std::getenv(name) : nullptr;
    return v ? std::string(v) : std::string();
}

namespace {
// Builds the path only and does not create the folder. The result is empty when neither the
// variable nor HOME holds an absolute path, so callers must check it.
std::string XdgFolder(const char* variable, const char* fallback)
{
    std::string base = GetEnvironment(variable);
    // The XDG rules ignore relative bases.
    if (base.empty() || base[0] != '/') {
        const std::string home = GetEnvironment("HOME");
        if (home.empty() || home[0] != '/')
            return std::string();
        base = home + fallback;
    }
    // Makes "/data//" and "/data" give the same folder.
    while (base.size() > 1 && base.back() == '/')
        base.pop_back();
    return base + "/wrenfield";
}

struct LanguageCode {
    const char* code;
    uint32_t primary;
};
// ISO 639-1 codes and the Windows primary language ids.
constexpr LanguageCode kLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06}, {"de", 0x07},
    {"el", 0x08}, {"en", 0x09}, {"es", 0x0A}, {"fi", 0x0B}, {"fr", 0x0C}, {"he", 0x0D}, {"hu", 0x0E},
    {"is", 0x0F}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12}, {"nl", 0x13}, {"no", 0x14}, {"nb", 0x14},
    {"nn", 0x14}, {"pl", 0x15}, {"pt", 0x16}, {"rm", 0x17}, {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1A},
    {"sr", 0x1A}, {"sk", 0x1B}, {"sq", 0x1C}, {"sv", 0x1D}, {"th", 0x1E}, {"tr", 0x1F}, {"ur", 0x20},
    {"id", 0x21}, {"uk", 0x22}, {"be", 0x23}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26}, {"lt", 0x27},
    {"tg", 0x28}, {"fa", 0x29}, {"vi", 0x2A}, {"hy", 0x2B}, {"az", 0x2C}, {"eu", 0x2D}, {"mk", 0x2F},
    {"af", 0x36}, {"ka", 0x37}, {"fo", 0x38}, {"hi", 0x39}, {"mt", 0x3A}, {"ga", 0x3C}, {"ms", 0x3E},
    {"kk", 0x3F}, {"ky", 0x40}, {"sw", 0x41}, {"uz", 0x43}, {"bn", 0x45}, {"ta", 0x49}, {"mn", 0x50},
    {"cy", 0x52}, {"km", 0x53}, {"lo", 0x54}, {"gl", 0x56}, {"am", 0x5E},
};
}  // namespace

std::string UserDataFolder()
{
    return XdgFolder("XDG_DATA_HOME", "/.local/share");
}

std::string UserConfigFolder()
{
    return XdgFolder("XDG_CONFIG_HOME", "/.config");
}

// Only the language part counts: "de_DE.UTF-8" and "de_CH" both give 0x07 | 0x400 = 0x407, where
// bit 10 is the default sublanguage. The letters are tested in order, so a short string is never
// read past its terminator.
uint32_t LanguageIdFromLocale(const char* locale)
{
    if (!locale || !std::isalpha(uint8_t(locale[0])) || !std::isalpha(uint8_t(locale[1])))
        return 0;
    if (std::isalpha(uint8_t(locale[2])))
        return 0;  // three-letter codes are not mapped
    const char code[3] = {char(std::tolower(uint8_t(locale[0]))), char(std::tolower(uint8_t(locale[1]))), 0};
    for (const LanguageCode& l : kLanguages)
        if (std::strcmp(l.code, code) == 0)
            return l.primary | (1u << 10);
    return 0;
}

uint32_t UserDefaultLanguageId()
{
    // The first variable that is not empty decides, even if its language is unknown: LC_ALL=xx
    // with LANG=de_DE gives 0.
    for (const char* variable : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string v = GetEnvironment(variable);
        if (v.empty())
            continue;
        // "C" and "POSIX" name no language.
        if (v == "C" || v == "POSIX" || v.rfind("C.", 0) == 0)
            return 0;
        return LanguageIdFromLocale(v.c_str());
    }
    return 0;
}

bool GetOsVersion(OsVersion* out)
{
    if (!out)
        return false;
    // A fixed answer, not read from the host: NT 6.1 with Service Pack 1.
    out->family = OsFamily::NT;
    out->major = 6;
    out->minor = 1;
    std::snprintf(out->servicePack, sizeof out->servicePack, "%s", "Service Pack 1");
    return true;
}

// Reports failure and leaves the caller's value untouched.
bool GetStickyKeys(uint32_t*)
{
    return false;
}

bool SetStickyKeys(uint32_t)
{
    return false;
}

// Counts the space open to ordinary users, without blocks reserved for root: 1000 blocks of 4096
// bytes give 4096000. On failure *out is unchanged.
bool DiskFreeBytes(const char* path, uint64_t* out)
{
    struct statvfs st;
    if (!path || !out || ::statvfs(path, &st) != 0)
        return false;
    *out = uint64_t(st.f_bavail) * uint64_t(st.f_frsize);
    return true;
}

}  // namespace plat
