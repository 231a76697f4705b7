#include "Shared/Course/SHCondition.h"

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

tSHConditionRegistry* g_shConditionRegistry = nullptr;
int g_shConditionUsers = 0;
tSHConditionOperators* g_shConditionOperators = nullptr;
int g_shConditionOperatorCount = 0;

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
        if (*first == '+') {
            ++first;
            if (first != m_end && (*first == '-' || *first == '+'))
                return false;
        }
        const char* digits = first != m_end && *first == '-' ? first + 1 : first;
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
    return !SHConditionEqual(a, b);
}

bool tSHConditionOperator_gt::Evaluate(float a, float b)
{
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

tSHConditionOperator::tSHConditionOperator(const char* name) : m_name(name)
{
    ++g_shConditionOperatorCount;
    (*SHCondition_GetOperators())[name] = this;
}

tSHConditionOperator::~tSHConditionOperator()
{
    auto it = g_shConditionOperators->find(m_name);
    if (it != g_shConditionOperators->end() && it->second == this)
        g_shConditionOperators->erase(it);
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

bool SHCondition_Evaluate(const char* text, int argument)
{
    if (!text)
        return false;
    char names[5][kSHConditionNameChars + 1];
    float numbers[2] = {};
    tSHConditionScan scan(text, text + std::strlen(text));
    // Fields in order: variable, operator, number, joiner, variable, operator, number.
    int fields = 0;
    if (scan.Name(names[0]) && ++fields && scan.Name(names[1]) && ++fields && scan.Number(&numbers[0]) && ++fields &&
        scan.Name(names[2]) && ++fields && scan.Name(names[3]) && ++fields && scan.Name(names[4]) && ++fields &&
        scan.Number(&numbers[1]))
        ++fields;
    if (fields < 3)
        return false;
    tSHConditionVariable* first = SHCondition_FindVariable(names[0]);
    tSHConditionOperator* firstOp = SHConditionFindOperator(names[1]);
    if (!first || !firstOp)
        return false;
    if (fields < 7)
        return firstOp->Evaluate(first->GetValue(argument), numbers[0]);
    tSHConditionOperator* joiner = SHConditionFindOperator(names[2]);
    tSHConditionVariable* second = SHCondition_FindVariable(names[3]);
    tSHConditionOperator* secondOp = SHConditionFindOperator(names[4]);
    if (!joiner || !second || !secondOp)
        return false;
    // The second clause is the joiner's left operand.
    const bool r2 = secondOp->Evaluate(second->GetValue(argument), numbers[1]);
    const bool r1 = firstOp->Evaluate(first->GetValue(argument), numbers[0]);
    return joiner->Evaluate(r2 ? 1.0f : 0.0f, r1 ? 1.0f : 0.0f);
}
