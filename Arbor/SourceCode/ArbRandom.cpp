#include "Arbor/SourceCode/ArbRandom.h"

#include <ctime>

namespace arbor {

namespace {
double g_state = 0.0;
float g_table[128];
bool g_seeded = false;
uint32_t g_crtState = 1;

int64_t DefaultClock() { return int64_t(std::time(nullptr)); }
int64_t (*g_clock)() = DefaultClock;

void FillTable()
{
    for (int i = 0; i < 128; ++i) g_table[i] = Random::Raw();
}

// The fraction seed from the clock, kept strictly inside (0, 1) so that
// seeding never fails whatever the clock says.
void SeedFromFraction(double a, double t)
{
    if (t < 1) t = 1;
    if (a < 1) a = 1;
    if (a == t) a = t + 1;
    double f = a > t ? t / a : a / t;
    if (!(f > 0.0 && f < 1.0)) f = 0.5;
    Random::Set(f);
}
}  // namespace

float Random::Raw()
{
    int32_t ix = int32_t(g_state);
    int32_t k = ix / 127773;
    ix = 16807 * (ix - k * 127773) - 2836 * k;
    if (ix <= 0) ix += 2147483647;
    g_state = ix;
    return float(g_state) * 4.656612873077392578125e-10f;
}

float Random::Next()
{
    if (g_state == 0.0) throw std::logic_error("Random number generator not initialised");
    int i = int(Raw() * 128.0f);
    if (i > 127) i = 127;  // Raw can return exactly 1.0
    float r = g_table[i];
    g_table[i] = Raw();
    return r;
}

void Random::Set(double fraction)
{
    if (fraction >= 1.0 || fraction <= 0.0) throw std::logic_error("Newran: seed out of range");
    g_state = double(int64_t(fraction * 2147483648.0));
    FillTable();
}

void Random::Set(int seed)
{
    g_state = NormalizeSeed(seed);
    FillTable();
}

double Random::State() { return g_state; }
float Random::TableEntry(int i) { return g_table[i & 127]; }

void Random::ResetForTests()
{
    g_state = 0.0;
    for (float& v : g_table) v = 0.0f;
}

Uniform& SharedUniform()
{
    static Uniform u;
    return u;
}

int32_t NormalizeSeed(int64_t seed)
{
    int64_t m = seed % 2147483647;
    if (m < 0) m += 2147483647;
    return m == 0 ? 1 : int32_t(m);
}

CArbRandom::CArbRandom()
{
    if (!g_seeded) reseed(-1);
}

float CArbRandom::uniform(float low, float high) { return low + (high - low) * SharedUniform().Next(); }

void CArbRandom::reseed(int s)
{
    if (s == -1) {
        double a = 12345.0;
        if (g_seeded && g_state != 0.0) a = double(int64_t(uniform(0.0f, 2147483648.0f)));
        SeedFromFraction(a, double(g_clock()));
    } else {
        Random::Set(s > 1 ? s : 1);
    }
    g_seeded = true;
}

bool CArbRandom::Seeded() { return g_seeded; }
void CArbRandom::SetClockForTests(int64_t (*clock)()) { g_clock = clock ? clock : DefaultClock; }
void CArbRandom::ResetForTests()
{
    g_seeded = false;
    Random::ResetForTests();
}

void ArbCrtRand::srand(uint32_t seed) { g_crtState = seed; }
int ArbCrtRand::rand()
{
    g_crtState = g_crtState * 214013u + 2531011u;
    return int((g_crtState >> 16) & 0x7FFF);
}

namespace {
// A static CArbRandom seeds the shared generator from the clock while the
// program starts, so a draw made before any explicit reseed already comes
// from a seeded generator (tree computations reseed before they draw).
struct StartSeed {
    StartSeed() { CArbRandom r; }
} g_startSeed;
}  // namespace

}  // namespace arbor
