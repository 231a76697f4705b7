/*
 * Runs CPUID and a clock measurement on the processors in the process's affinity mask and answers
 * queries from the stored results. The first query sets this off through Detector(), which pins
 * one thread after another to a processor and has it fill a tProcessor. Later queries only read
 * that state through Get(), which refuses entries whose detection failed. A processor number here
 * counts set mask bits, so it can differ from the system's CPU number.
 */
#include "MSSysCPUDetect.h"

#include "Platform/Kernel/PlatClock.h"
#include "Platform/Kernel/PlatSystem.h"
#include "Platform/Kernel/PlatThread.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

namespace {

struct tProcessor {
    std::vector<uint32_t> standard;  // 4 words per leaf
    std::vector<uint32_t> extended;
    // Highest leaf number, not a count: 1 means leaves 0 and 1 are stored, 8 words in all.
    uint32_t standardCount = 0;
    uint32_t extendedCount = 0;
    bool detected = false;
    float speed = 0.0f;
};

struct tDetector {
    bool valid = false;
    std::vector<tProcessor> processors;
};

tDetector& Detector();

uint32_t Sample()
{
    const uint64_t freq = plat::PerformanceFrequency();
    if (!freq)
        return 0;
    const uint64_t start = plat::PerformanceCounter();
    while (plat::PerformanceCounter() - start < 50) {
    }
    const uint64_t c0 = plat::PerformanceCounter();
    const uint64_t t0 = plat::ReadTimeStampCounter();
    while (plat::PerformanceCounter() - c0 < 1000) {
    }
    const uint64_t t1 = plat::ReadTimeStampCounter();
    const uint64_t c1 = plat::PerformanceCounter();
    // Elapsed microseconds, rounded by adding half the divisor. With a 10 MHz counter and 1000
    // ticks: (100000000 + 500000) / 1000000 = 100.
    uint64_t micro = ((c1 - c0) * 100000 + freq / 20) / (freq / 10);
    if (micro == 0)
        micro = 1;
    // Time stamp ticks per microsecond are megahertz: 300000 ticks in 100 microseconds give 3000.
    return uint32_t(((t1 - t0) + micro / 2) / micro);
}

// Samples until three results in a row lie within 3 of their mean. After 20 rounds without that,
// the last three count anyway.
float Measure()
{
    uint32_t s[20] = {};
    uint32_t sum = 0;
    for (int round = 0; round < 20; ++round) {
        s[round] = Sample();
        if (round >= 2) {
            sum = s[round] + s[round - 1] + s[round - 2];
            const double third = sum / 3.0;
            bool close = true;
            for (int k = 0; k < 3; ++k)
                if (std::abs(double(s[round - k]) - third) > 3.0)
                    close = false;
            if (close)
                break;
        }
    }
    // The sum goes in as one argument, since the callee adds its three before dividing by 3.
    return MSSysCPUDetect_SpeedFromSamples(sum, 0, 0);
}

// Must run on a thread already pinned to its processor, as CPUID and the time stamp counter answer
// for the processor executing them.
uint32_t DetectEntry(void* p)
{
    tProcessor* proc = static_cast<tProcessor*>(p);
    proc->standardCount = plat::CpuidMaxLeaf();
    proc->standard.resize((proc->standardCount + 1) * 4);
    for (uint32_t leaf = 0; leaf <= proc->standardCount; ++leaf)
        plat::Cpuid(leaf, &proc->standard[leaf * 4]);
    const uint32_t ext = plat::CpuidMaxExtendedLeaf();
    proc->extendedCount = ext;
    if (ext) {
        // An ext of 0x80000008 gives 9 leaves, 36 words.
        proc->extended.resize((ext - 0x80000000u + 1) * 4);
        for (uint32_t leaf = 0x80000000u; leaf <= ext; ++leaf)
            plat::Cpuid(leaf, &proc->extended[(leaf - 0x80000000u) * 4]);
    }
    proc->speed = Measure();
    return 1;
}

tDetector& Detector()
{
    static tDetector detector;
    static std::once_flag once;
    std::call_once(once, [] {
        const uint64_t mask = plat::ProcessAffinityMask();
        // call_once counts this return as done, so a zero mask leaves the list empty and valid
        // false for the rest of the run.
        if (!mask)
            return;
        // All entries are added before the first thread starts; growing the vector later would
        // move the tProcessor that a thread's pointer refers to.
        for (int cpu = 0; cpu < 32; ++cpu) {
            if (!(mask & (uint64_t(1) << cpu)))
                continue;
            detector.processors.emplace_back();
        }
        size_t index = 0;
        for (int cpu = 0; cpu < 32 && index < detector.processors.size(); ++cpu) {
            if (!(mask & (uint64_t(1) << cpu)))
                continue;
            tProcessor* proc = &detector.processors[index++];
            struct tArg {
                tProcessor* proc;
                int cpu;
            } arg{proc, cpu};
            plat::Thread* t = plat::Thread::Create(
                [](void* a) -> uint32_t {
                    tArg* arg = static_cast<tArg*>(a);
                    if (!plat::SetCurrentThreadAffinity(uint64_t(1) << arg->cpu))
                        return 0;
                    return DetectEntry(arg->proc);
                },
                &arg, "CPUDetect");
            if (!t)
                continue;
            // The join keeps arg alive while the thread reads it, and lets one processor finish
            // before the next is measured.
            t->Join();
            proc->detected = t->ExitCode() != 0;
            delete t;
        }
        detector.valid = true;
    });
    return detector;
}

const tProcessor* Get(uint32_t processor)
{
    tDetector& d = Detector();
    if (!d.valid || processor >= d.processors.size() || !d.processors[processor].detected)
        return nullptr;
    return &d.processors[processor];
}

int32_t VendorOf(const tProcessor& p)
{
    if (p.standard.size() < 4)
        return -1;
    char vendor[13];
    // CPUID leaf 0 spells the vendor in EBX, EDX, ECX order, hence words 1, 3, 2.
    std::memcpy(vendor, &p.standard[1], 4);
    std::memcpy(vendor + 4, &p.standard[3], 4);
    std::memcpy(vendor + 8, &p.standard[2], 4);
    vendor[12] = '\0';
    static const char* const kVendors[] = {"GenuineIntel", "AuthenticAMD", "CyrixInstead", "CentaurHauls"};
    for (int i = 0; i < 4; ++i)
        if (std::memcmp(vendor, kVendors[i], 12) == 0)
            return i;
    return -1;
}

}  // namespace

float MSSysCPUDetect_SpeedFromSamples(uint32_t a, uint32_t b, uint32_t c)
{
    const uint32_t sum = a + b + c;
    uint32_t q = sum / 3;
    // Rounds to nearest: a sum of 8 gives 2, then 9 / 3 = 3; a sum of 7 stays at 2.
    if ((sum + 1) / 3 != q)
        q = (sum + 1) / 3;
    return float(q);
}

// Includes processors whose detection failed; for those the other queries return false.
uint32_t MSSysCPUDetect_GetCount()
{
    return uint32_t(Detector().processors.size());
}

bool MSSysCPUDetect_GetSpeed(uint32_t processor, float* megahertz)
{
    const tProcessor* p = Get(processor);
    if (!p || !megahertz)
        return false;
    *megahertz = p->speed;
    return true;
}

bool MSSysCPUDetect_GetVendor(uint32_t processor, int32_t* vendor)
{
    const tProcessor* p = Get(processor);
    if (!p || !vendor)
        return false;
    *vendor = VendorOf(*p);
    return true;
}

bool MSSysCPUDetect_GetSignature(uint32_t processor, uint32_t* family, uint32_t* model, uint32_t* stepping,
                                 uint32_t* type)
{
    const tProcessor* p = Get(processor);
    if (!p || p->standardCount < 1)
        return false;
    // Leaf 1 EAX, base fields only: 0x000306C3 gives family 6, model 12, stepping 3, type 0.
    const uint32_t eax = p->standard[4];
    if (family) *family = (eax >> 8) & 0xF;
    if (model) *model = (eax >> 4) & 0xF;
    if (stepping) *stepping = eax & 0xF;
    if (type) *type = (eax >> 12) & 0x3;
    return true;
}

bool MSSysCPUDetect_GetModelCode(uint32_t processor, int32_t* code)
{
    const tProcessor* p = Get(processor);
    if (!p || !code)
        return false;
    const bool signature = p->standardCount >= 1;
    switch (VendorOf(*p)) {
    case 0: *code = signature ? 100 : 199; break;
    case 1: *code = signature ? 200 : 299; break;
    case 2: *code = signature ? 302 : 399; break;
    case 3: *code = signature ? 400 : 499; break;
    default: *code = -1; break;
    }
    return true;
}

bool MSSysCPUDetect_GetSerialText(uint32_t processor, char* out, uint32_t size)
{
    const tProcessor* p = Get(processor);
    if (!p || !out || size == 0 || p->standardCount < 3)
        return false;
    const uint32_t hi = p->standard[4 * 1 + 0];
    const uint32_t mid = p->standard[4 * 3 + 3];
    const uint32_t lo = p->standard[4 * 3 + 2];
    // The full text has 29 characters, so it needs a size of 30; a smaller buffer gets a cut,
    // terminated text and still true.
    std::snprintf(out, size, "%04X-%04X-%04X-%04X-%04X-%04X", hi >> 16, hi & 0xFFFF, mid >> 16, mid & 0xFFFF,
                  lo >> 16, lo & 0xFFFF);
    return true;
}

bool MSSysCPUDetect_Describe(uint32_t processor, char* out, uint32_t size)
{
    const tProcessor* p = Get(processor);
    if (!p || !out || size == 0)
        return false;
    static const char* const kNames[] = {"Intel", "AMD", "Cyrix", "Centaur"};
    const int32_t v = VendorOf(*p);
    // These stay 0 when leaf 1 is missing, as GetSignature then returns before writing.
    uint32_t family = 0, model = 0;
    MSSysCPUDetect_GetSignature(processor, &family, &model, nullptr, nullptr);
    std::snprintf(out, size, "%s family %u model %u, %.0f MHz", v >= 0 ? kNames[v] : "Unknown", family, model,
                  double(p->speed));
    return true;
}
