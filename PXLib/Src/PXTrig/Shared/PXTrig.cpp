/*
 * Builds lookup tables for sine, cosine and arctangent and computes angles from vectors, with 4096
 * units to a full turn. PXTrig_Init fills whichever table is absent while holding a lock and
 * publishes the pointer with a release store, which pairs with the acquire loads elsewhere.
 * PXTrig_Atan2 builds its table on first use; PXTrig_Free sets the pointers back to null, so a
 * later call builds again.
 */
#include "PXTrig.h"

#include "VRMem.h"

#include <cmath>
#include <mutex>

std::atomic<float*> PXTrig_SinTable{nullptr};
std::atomic<float*> PXTrig_CosTable{nullptr};
std::atomic<int32_t*> PXTrig_AtanTable{nullptr};

namespace {
// A turn is 4096 entries. The extra quarter turn of 1024 lets the cosine table share this memory,
// as cos(a) is sin(a + 1024): cosine index 4095 reads entry 5119, the last one.
constexpr int kSinEntries = 5120;
constexpr int kAtanEntries = 2049;

// Builders and PXTrig_Free take turns; readers only load the pointers.
std::mutex& TableLock()
{
    static std::mutex lock;
    return lock;
}
}  // namespace

int PXTrig_Init()
{
    std::lock_guard<std::mutex> hold(TableLock());
    // Built in single precision on purpose: the stored values (atan entry
    // 2047 = 512 among them) are those of float arithmetic.
    if (!PXTrig_SinTable.load(std::memory_order_relaxed)) {
        auto* table = static_cast<float*>(
            VRMem_Alloc(kSinEntries * sizeof(float), 0x80000400, __LINE__, "PXTrig"));
        if (!table)
            return 0;
        for (int k = 0; k < kSinEntries; ++k) {
            const float v = sinf(static_cast<float>(k) * 2.0f * 3.1415927f / 4096.0f);
            table[k] = (fabsf(v) < 0.0001f) ? 0.0f : v;
        }
        // Cosine goes out first, so a reader that acquires the sine pointer can also see the
        // cosine pointer.
        PXTrig_CosTable.store(table + 1024, std::memory_order_release);
        PXTrig_SinTable.store(table, std::memory_order_release);
    }
    if (!PXTrig_AtanTable.load(std::memory_order_relaxed)) {
        auto* table = static_cast<int32_t*>(
            VRMem_Alloc(kAtanEntries * sizeof(int32_t), 0x80000400, __LINE__, "PXTrig"));
        if (!table)
            return 0;
        for (int j = 0; j < 2048; ++j) {
            // Entry j holds the angle for the slope (j + 1) / 2048, cut to a whole unit: entry
            // 1023 is slope 0.5, about 302.2, stored as 302.
            float v = atan2f(static_cast<float>(j + 1), 2048.0f) * 4096.0f / 6.2831855f;
            if (fabsf(v) < 0.0001f)
                v = 0.0f;
            table[j] = static_cast<int32_t>(v);
        }
        // A ratio of exactly 1 gives index 2048, one past the computed entries.
        table[2048] = 512;
        PXTrig_AtanTable.store(table, std::memory_order_release);
    }
    return 1;
}

void PXTrig_Free()
{
    std::lock_guard<std::mutex> hold(TableLock());
    VRMem_Free(PXTrig_SinTable.exchange(nullptr));
    VRMem_Free(PXTrig_AtanTable.exchange(nullptr));
    PXTrig_CosTable.store(nullptr);
}

const float* PXTrig_BuildSines()
{
    PXTrig_Init();
    return PXTrig_SinTable.load(std::memory_order_acquire);
}

const int32_t* PXTrig_BuildArctangents()
{
    PXTrig_Init();
    return PXTrig_AtanTable.load(std::memory_order_acquire);
}

// Looks up the angle within one octant, then mirrors it by the signs of x and y. For y = -1, x =
// -1 the base is 3072, the ratio 1 and f 512, so (512 - 2048) & 0xFFF gives 2560, which is 225
// degrees.
int PXTrig_Atan2(float y, float x)
{
    if (x == 0.0f) {
        if (y > 0.0f)
            return 1024;
        return y < 0.0f ? 3072 : 0;
    }
    int base;
    if (y < 0.0f) {
        base = x < 0.0f ? 3072 : 4096;
        y = -y;
    } else {
        base = x < 0.0f ? 2048 : 0;
    }
    x = fabsf(x);
    const int32_t* atanTable = PXTrig_AtanTable.load(std::memory_order_acquire);
    if (!atanTable)
        atanTable = PXTrig_BuildArctangents();
    // The ratio is in [0, 1] for finite inputs; NaN or infinite pairs would
    // index outside the table, so they read entry 0.
    const bool steep = y > x;
    const float ratio = steep ? x / y : y / x;
    const int index = (ratio >= 0.0f && ratio <= 1.0f) ? static_cast<int>(floorf(ratio * 2048.0f)) : 0;
    const int f = steep ? 1024 - atanTable[index] : atanTable[index];
    if (base == 0)
        return f & 0xFFF;
    if (base == 3072)
        return (f - 2048) & 0xFFF;
    return (base - f) & 0xFFF;
}

int PXTrig_HeadingDiff(const float* u, const float* v)
{
    int d = PXTrig_AngleDiff(PXTrig_Atan2(u[1], u[0]), PXTrig_Atan2(v[1], v[0]));
    // Moves a negative difference into the positive turn: -1024 becomes 3072.
    if (d < 0)
        d += 4096;
    return d;
}
