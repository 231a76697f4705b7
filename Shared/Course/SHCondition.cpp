/*
 * Evaluates short condition texts against registered variables and operators. The constructors and
 * destructors of both keep two name maps up to date and bump a shared generation number.
 * SHConditionRead scans a text and resolves its names into a tSHConditionCache, from which
 * SHConditionTestAll computes the answer. SHCondition_Evaluate does both on each call, while
 * SHCondition_EvaluateCached repeats the first step only after the generation has moved.
 */
#include "Shared/Course/SHCondition.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// These globals have constant initial values, so they are ready before a static variable or
// operator in any source file registers itself from its constructor.
tSHConditionRegistry* g_shConditionRegistry = nullptr;
int g_shConditionUsers = 0;
tSHConditionOperators* g_shConditionOperators = nullptr;
int g_shConditionOperatorCount = 0;

// Bumped whenever a variable or an operator is registered or removed; never
// 0, the age of a cache not yet read.
uint32_t g_shConditionGeneration = 1;

// Skips 0 on wrap-around, since a fresh cache holds 0 and must look stale: 4294967295 is followed
// by 1.
void SHConditionBumpGeneration()
{
    if (++g_shConditionGeneration == 0)
        g_shConditionGeneration = 1;
}

constexpr float kSHConditionTolerance = 0.0001f;
constexpr int kSHConditionNameChars = 31;

bool SHConditionSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Reads the text the way the scan pattern "%31s %31s %f %31s %31s %31s %f"
// does: each name at most 31 characters (a longer run goes on as the next
// field), each number the longest prefix that reads as a C float.
class tSHConditionScan {
public:
    // `end` must be the text's null terminator, because strtof in Number takes no end pointer.
    tSHConditionScan(const char* text, const char* end) : m_p(text), m_end(end) {}

    bool Name(char* out)
    {
        SkipSpace();
        if (m_p == m_end)
            return false;
        int n = 0;
        while (m_p != m_end && !SHConditionSpace(*m_p) && n < kSHConditionNameChars)
            out[n++] = *m_p++;
        out[n] = '\0';
        return true;
    }

    bool Number(float* out)
    {
        SkipSpace();
        if (m_p == m_end)
            return false;
        const char* first = m_p;
        // from_chars takes no leading plus, so it is stepped over here; "+-5" is refused, because
        // from_chars would otherwise read the -5.
        if (*first == '+') {
            ++first;
            if (first != m_end && (*first == '-' || *first == '+'))
                return false;
        }
        const char* digits = first != m_end && *first == '-' ? first + 1 : first;
        // from_chars in its default format would read "0x10" as 0 and stop at the x; the OR with
        // 0x20 accepts a capital X too.
        const bool hex = m_end - digits > 1 && digits[0] == '0' && (digits[1] | 0x20) == 'x';
        if (!hex) {
            const auto result = std::from_chars(first, m_end, *out);
            if (result.ec == std::errc()) {
                m_p = result.ptr;
                return true;
            }
            if (result.ec != std::errc::result_out_of_range)
                return false;
        }
        // Hexadecimal numbers and numbers out of float range read as strtof reads them.
        char* stop = nullptr;
        *out = std::strtof(m_p, &stop);
        if (stop == m_p)
            return false;
        m_p = stop;
        return true;
    }

private:
    void SkipSpace()
    {
        while (m_p != m_end && SHConditionSpace(*m_p))
            ++m_p;
    }

    const char* m_p;
    const char* m_end;
};

tSHConditionOperator* SHConditionFindOperator(const char* name)
{
    if (!g_shConditionOperators)
        return nullptr;
    auto it = g_shConditionOperators->find(name);
    return it == g_shConditionOperators->end() ? nullptr : it->second;
}

bool SHConditionEqual(float a, float b)
{
    return a < b + kSHConditionTolerance && a > b - kSHConditionTolerance;
}

tSHConditionOperator_eq g_shOperatorEq;
tSHConditionOperator_ne g_shOperatorNe;
tSHConditionOperator_gt g_shOperatorGt;
tSHConditionOperator_lt g_shOperatorLt;
tSHConditionOperator_ge g_shOperatorGe;
tSHConditionOperator_le g_shOperatorLe;
tSHConditionOperator_AND g_shOperatorAnd;
tSHConditionOperator_OR g_shOperatorOr;

}  // namespace

bool tSHConditionOperator_eq::Evaluate(float a, float b)
{
    return SHConditionEqual(a, b);
}

bool tSHConditionOperator_ne::Evaluate(float a, float b)
{
    // Negating eq makes exactly one of the two true for each pair, which is why a NaN counts as
    // unequal.
    return !SHConditionEqual(a, b);
}

bool tSHConditionOperator_gt::Evaluate(float a, float b)
{
    // The tolerance is added to b so that gt and eq do not overlap: against 5, the value 5.00005
    // is eq and ge but not gt.
    return a > b + kSHConditionTolerance;
}

bool tSHConditionOperator_lt::Evaluate(float a, float b)
{
    return a < b - kSHConditionTolerance;
}

bool tSHConditionOperator_ge::Evaluate(float a, float b)
{
    return a > b - kSHConditionTolerance;
}

bool tSHConditionOperator_le::Evaluate(float a, float b)
{
    return a < b + kSHConditionTolerance;
}

bool tSHConditionOperator_AND::Evaluate(float a, float b)
{
    return a > 0.0f && b > 0.0f;
}

bool tSHConditionOperator_OR::Evaluate(float a, float b)
{
    return a > 0.0f || b > 0.0f;
}

// Only the pointer to the name is kept, and the destructor looks the entry up by it, so the text
// must outlive the operator.
tSHConditionOperator::tSHConditionOperator(const char* name) : m_name(name)
{
    ++g_shConditionOperatorCount;
    (*SHCondition_GetOperators())[name] = this;
    SHConditionBumpGeneration();
}

tSHConditionOperator::~tSHConditionOperator()
{
    // The map needs no null test: this operator is still counted, and the map is deleted only when
    // the count reaches 0.
    auto it = g_shConditionOperators->find(m_name);
    // A later operator of the same name may own the entry by now, and that one must stay
    // registered.
    if (it != g_shConditionOperators->end() && it->second == this)
        g_shConditionOperators->erase(it);
    SHConditionBumpGeneration();
    if (--g_shConditionOperatorCount == 0) {
        delete g_shConditionOperators;
        g_shConditionOperators = nullptr;
    }
}

tSHConditionOperators* SHCondition_GetOperators()
{
    if (!g_shConditionOperators)
        g_shConditionOperators = new tSHConditionOperators();
    return g_shConditionOperators;
}

// Getting the registry counts this variable as a user until the destructor releases it.
tSHConditionVariable::tSHConditionVariable(const char* name) : m_name(name)
{
    (*SHCondition_GetRegistry())[name] = this;
    SHConditionBumpGeneration();
}

tSHConditionVariable::~tSHConditionVariable()
{
    // A variable gone must not be found any more: its entry goes with it.
    if (g_shConditionRegistry) {
        auto it = g_shConditionRegistry->find(m_name);
        if (it != g_shConditionRegistry->end() && it->second == this)
            g_shConditionRegistry->erase(it);
    }
    // Caches hold raw pointers to variables; without this bump SHCondition_EvaluateCached would go
    // on calling a deleted one.
    SHConditionBumpGeneration();
    SHCondition_ReleaseRegistry();
}

tSHConditionRegistry* SHCondition_GetRegistry()
{
    if (!g_shConditionRegistry)
        g_shConditionRegistry = new tSHConditionRegistry();
    ++g_shConditionUsers;
    return g_shConditionRegistry;
}

void SHCondition_ReleaseRegistry()
{
    if (g_shConditionUsers > 0 && --g_shConditionUsers == 0) {
        delete g_shConditionRegistry;
        g_shConditionRegistry = nullptr;
    }
}

tSHConditionVariable* SHCondition_FindVariable(const char* name)
{
    if (!g_shConditionRegistry || !name)
        return nullptr;
    auto it = g_shConditionRegistry->find(name);
    return it == g_shConditionRegistry->end() ? nullptr : it->second;
}

bool SHCondition_IsVariable(const char* name)
{
    return SHCondition_FindVariable(name) != nullptr;
}

bool SHCondition_IsOperator(const char* name)
{
    return name && SHConditionFindOperator(name) != nullptr;
}

float SHCondition_GetVariableValue(const char* name, int argument)
{
    return SHCondition_FindVariable(name)->GetValue(argument);
}

bool SHCondition_ApplyOperator(const char* name, float a, float b)
{
    return SHConditionFindOperator(name)->Evaluate(a, b);
}

namespace {

// Reads the text into the cache: the fields in order are variable, operator,
// number, joiner, variable, operator, number.
void SHConditionRead(const char* text, tSHConditionCache* cache)
{
    // With count 0 from the start, each early return below leaves a cache that tests false.
    cache->count = 0;
    if (!text)
        return;
    char names[5][kSHConditionNameChars + 1];
    float numbers[2] = {};
    tSHConditionScan scan(text, text + std::strlen(text));
    int fields = 0;
    // The chain stops at the first field that does not read; ++fields is never 0 here, so it only
    // counts. Names past that point stay unset and must not be looked up.
    if (scan.Name(names[0]) && ++fields && scan.Name(names[1]) && ++fields && scan.Number(&numbers[0]) && ++fields &&
        scan.Name(names[2]) && ++fields && scan.Name(names[3]) && ++fields && scan.Name(names[4]) && ++fields &&
        scan.Number(&numbers[1]))
        ++fields;
    if (fields < 3)
        return;
    tSHConditionCache::tClause& first = cache->clauses[0];
    first.variable = SHCondition_FindVariable(names[0]);
    first.op = SHConditionFindOperator(names[1]);
    first.value = numbers[0];
    if (!first.variable || !first.op)
        return;
    // Three to six fields make one clause: in "A eq 1 AND B" the last two are dropped.
    if (fields < 7) {
        cache->count = 1;
        return;
    }
    tSHConditionCache::tClause& second = cache->clauses[1];
    cache->join = SHConditionFindOperator(names[2]);
    second.variable = SHCondition_FindVariable(names[3]);
    second.op = SHConditionFindOperator(names[4]);
    second.value = numbers[1];
    // With all seven fields read, an unknown name in the second half makes the whole text false;
    // the first clause is not tried alone.
    if (!cache->join || !second.variable || !second.op)
        return;
    cache->count = 2;
}

bool SHConditionTest(const tSHConditionCache::tClause& clause, int argument)
{
    return clause.op->Evaluate(clause.variable->GetValue(argument), clause.value);
}

bool SHConditionTestAll(const tSHConditionCache& cache, int argument)
{
    if (cache.count == 0)
        return false;
    if (cache.count == 1)
        return SHConditionTest(cache.clauses[0], argument);
    // The second clause is the joiner's left operand.
    const bool r2 = SHConditionTest(cache.clauses[1], argument);
    const bool r1 = SHConditionTest(cache.clauses[0], argument);
    // Both variables are read whatever the joiner. The operand order matters for comparisons:
    // joined by gt, the result is true when the second clause holds and the first does not, as 1 >
    // 0.0001.
    return cache.join->Evaluate(r2 ? 1.0f : 0.0f, r1 ? 1.0f : 0.0f);
}

}  // namespace

bool SHCondition_Evaluate(const char* text, int argument)
{
    tSHConditionCache cache;
    SHConditionRead(text, &cache);
    return SHConditionTestAll(cache, argument);
}

bool SHCondition_EvaluateCached(const char* text, tSHConditionCache* cache, int argument)
{
    // The cache does not record its text, so one cache must serve one text only.
    if (cache->generation != g_shConditionGeneration) {
        SHConditionRead(text, cache);
        cache->generation = g_shConditionGeneration;
    }
    return SHConditionTestAll(*cache, argument);
}
