#include "Shared/Course/SHCondition.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

tSHConditionRegistry* g_shConditionRegistry = nullptr;
int g_shConditionUsers = 0;

constexpr float kSHConditionTolerance = 0.0001f;
constexpr size_t kSHConditionTokenChars = 31;
constexpr int kSHConditionMaxTokens = 7;

// Splits at blanks and tabs; false when there are more tokens than kept or
// one is too long.
bool SHConditionTokens(const char* text, std::string* tokens, int* count)
{
    *count = 0;
    const char* p = text;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r' || *p == '\n')
            ++p;
        if (!*p)
            return true;
        const char* start = p;
        while (*p && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
            ++p;
        const size_t length = static_cast<size_t>(p - start);
        if (length > kSHConditionTokenChars || *count == kSHConditionMaxTokens)
            return false;
        tokens[(*count)++].assign(start, length);
    }
}

bool SHConditionNumber(const std::string& token, float* out)
{
    const char* first = token.c_str();
    const char* last = first + token.size();
    if (first != last && *first == '+')
        ++first;
    const auto result = std::from_chars(first, last, *out);
    return result.ec == std::errc() && result.ptr == last && std::isfinite(*out);
}

// One clause read: variable, operator, number; false when it cannot be read.
bool SHConditionReadClause(const std::string* t, tSHConditionCache::tClause* out)
{
    static const char* const kOperators[] = {"eq", "ne", "gt", "lt", "ge", "le"};
    out->variable = SHCondition_FindVariable(t[0].c_str());
    if (!out->variable || !SHConditionNumber(t[2], &out->value))
        return false;
    for (uint8_t i = 0; i < 6; ++i)
        if (t[1] == kOperators[i]) {
            out->op = i;
            return true;
        }
    return false;
}

// Reads the text into the cache; a text that cannot be read keeps no clause.
void SHConditionRead(const char* text, tSHConditionCache* cache)
{
    cache->count = 0;
    std::string tokens[kSHConditionMaxTokens];
    int count = 0;
    if (!text || !SHConditionTokens(text, tokens, &count) || (count != 3 && count != 7))
        return;
    if (!SHConditionReadClause(tokens, &cache->clauses[0]))
        return;
    if (count == 7) {
        if (tokens[3] != "AND" && tokens[3] != "OR")
            return;
        cache->join = tokens[3] == "AND" ? 0 : 1;
        if (!SHConditionReadClause(tokens + 4, &cache->clauses[1]))
            return;
    }
    cache->count = uint8_t(count == 3 ? 1 : 2);
}

bool SHConditionTest(const tSHConditionCache::tClause& c, int argument)
{
    const float a = c.variable->GetValue(argument);
    const float b = c.value;
    switch (c.op) {
    case 0: return std::fabs(a - b) < kSHConditionTolerance;
    case 1: return !(std::fabs(a - b) < kSHConditionTolerance);
    case 2: return a > b + kSHConditionTolerance;
    case 3: return a < b - kSHConditionTolerance;
    case 4: return a > b - kSHConditionTolerance;
    default: return a < b + kSHConditionTolerance;
    }
}

bool SHConditionTestAll(const tSHConditionCache& cache, int argument)
{
    if (cache.count == 0)
        return false;
    const bool first = SHConditionTest(cache.clauses[0], argument);
    if (cache.count == 1)
        return first;
    const bool second = SHConditionTest(cache.clauses[1], argument);
    return cache.join == 0 ? first && second : first || second;
}

// Bumped whenever a variable is registered or removed; never 0, the age of
// a cache not yet read.
uint32_t g_shConditionGeneration = 1;

void SHConditionBumpGeneration()
{
    if (++g_shConditionGeneration == 0)
        g_shConditionGeneration = 1;
}

}  // namespace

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

bool SHCondition_Evaluate(const char* text, int argument)
{
    tSHConditionCache cache;
    SHConditionRead(text, &cache);
    return SHConditionTestAll(cache, argument);
}

bool SHCondition_EvaluateCached(const char* text, tSHConditionCache* cache, int argument)
{
    if (cache->generation != g_shConditionGeneration) {
        SHConditionRead(text, cache);
        cache->generation = g_shConditionGeneration;
    }
    return SHConditionTestAll(*cache, argument);
}
