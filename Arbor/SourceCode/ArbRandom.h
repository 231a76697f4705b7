#pragma once
// Random generators of the tree runtime.
// - The shared uniform generator: Park-Miller minimal standard behind a
//   128-slot shuffle table. One state for the whole program; every draw of
//   branch, frond and leaf generation comes from it in a fixed order.
// - CArbRandom: seeding rules and ranges over the shared generator.
// - ArbCrtRand: the 15-bit generator (RAND_MAX 32767) that flares, gusts and
//   instance wind offsets use; the platform's own rand() has another range.

#include <cstdint>
#include <stdexcept>

namespace arbor {

class Random {
public:
    virtual ~Random() = default;
    virtual float Next();
    virtual const char* Name() { return "Random"; }
    virtual float Density(float) { return 0.0f; }
    struct FiniteValue {
        float value;
        int32_t code;
    };
    virtual FiniteValue Mean() { return {0.5f, 0}; }
    virtual FiniteValue Variance() { return {1.0f / 12.0f, 0}; }
    virtual int ElementCount() { return 1; }
    virtual void ReleaseTemporary() {}
    virtual void LoadCombination() { throw std::logic_error("Newran: illegal combination"); }

    // Shared state.
    static float Raw();
    static void Set(double fraction);
    static void Set(int seed);
    static double State();
    static float TableEntry(int i);
    // Back to the unseeded program start (tests).
    static void ResetForTests();
};

class Uniform : public Random {
public:
    const char* Name() override { return "Uniform"; }
    float Density(float x) override { return (x >= 0 && x <= 1) ? 1.0f : 0.0f; }
};

Uniform& SharedUniform();

// Seeds reduced into the generator's valid range: 0 and the fixed point
// 2147483647 would stall it.
int32_t NormalizeSeed(int64_t seed);

class CArbRandom {
public:
    CArbRandom();
    float uniform(float low, float high);
    void reseed(int s);
    static bool Seeded();
    // Clock source for reseed(-1) (tests inject a fixed time).
    static void SetClockForTests(int64_t (*clock)());
    static void ResetForTests();
};

// 15-bit generator with RAND_MAX 32767 semantics. One sequence for the
// whole program, as the C runtime's would be.
class ArbCrtRand {
public:
    static void srand(uint32_t seed);
    static int rand();
    static constexpr int kMax = 32767;
};

}  // namespace arbor
