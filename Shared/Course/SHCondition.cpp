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

// One clause: variable, operator, number; false in *ok when it cannot be read.
bool SHConditionClause(const std::string* t, int argument, bool* ok)
{
    *ok = false;
    tSHConditionVariable* variable = SHCondition_FindVariable(t[0].c_str());
    float b = 0.0f;
    if (!variable || !SHConditionNumber(t[2], &b))
        return false;
    const std::string& op = t[1];
    const float a = variable->GetValue(argument);
    bool result = false;
    if (op == "eq")
        result = std::fabs(a - b) < kSHConditionTolerance;
    else if (op == "ne")
        result = !(std::fabs(a - b) < kSHConditionTolerance);
    else if (op == "gt")
        result = a > b + kSHConditionTolerance;
    else if (op == "lt")
        result = a < b - kSHConditionTolerance;
    else if (op == "ge")
        result = a > b - kSHConditionTolerance;
    else if (op == "le")
        result = a < b + kSHConditionTolerance;
    else
        return false;
    *ok = true;
    return result;
}

}  // namespace

tSHConditionVariable::tSHConditionVariable(const char* name) : m_name(name)
{
    (*SHCondition_GetRegistry())[name] = this;
}

tSHConditionVariable::~tSHConditionVariable()
{
    // A variable gone must not be found any more: its entry goes with it.
    if (g_shConditionRegistry) {
        auto it = g_shConditionRegistry->find(m_name);
        if (it != g_shConditionRegistry->end() && it->second == this)
            g_shConditionRegistry->erase(it);
    }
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
    if (!text)
        return false;
    std::string tokens[kSHConditionMaxTokens];
    int count = 0;
    if (!SHConditionTokens(text, tokens, &count) || (count != 3 && count != 7))
        return false;
    bool ok = false;
    const bool first = SHConditionClause(tokens, argument, &ok);
    if (!ok)
        return false;
    if (count == 3)
        return first;
    const std::string& logical = tokens[3];
    if (logical != "AND" && logical != "OR")
        return false;
    const bool second = SHConditionClause(tokens + 4, argument, &ok);
    if (!ok)
        return false;
    return logical == "AND" ? first && second : first || second;
}
