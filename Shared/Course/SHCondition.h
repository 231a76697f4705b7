#pragma once
// Conditions over named game values: "OUT_OF_BOUNDS eq 0" or two such clauses
// joined by "AND" or "OR". Each value is a variable registered under its name
// in one process-wide registry; variables register themselves when they are
// constructed.

#include <cstdint>
#include <map>
#include <string>

class tSHConditionVariable {
public:
    // Registers the variable under its name (a later one of the same name
    // replaces it).
    explicit tSHConditionVariable(const char* name);
    ~tSHConditionVariable();
    tSHConditionVariable(const tSHConditionVariable&) = delete;
    tSHConditionVariable& operator=(const tSHConditionVariable&) = delete;

    virtual float GetValue(int argument) = 0;
    const char* GetName() const { return m_name; }

private:
    const char* m_name;
};

using tSHConditionRegistry = std::map<std::string, tSHConditionVariable*>;

// The registry, made on the first call; every call counts one user, and
// SHCondition_ReleaseRegistry drops one. The map goes with its last user.
tSHConditionRegistry* SHCondition_GetRegistry();
void SHCondition_ReleaseRegistry();
// The registered variable of that exact name, or null (counts no user).
tSHConditionVariable* SHCondition_FindVariable(const char* name);

// True when the condition holds. Text that is neither one clause nor two
// joined clauses, an unknown variable or an unknown operator gives false.
bool SHCondition_Evaluate(const char* text, int argument);

// A condition read once and kept with its text: its clauses' variables,
// operators and numbers. It is read again when a variable has been
// registered or removed since, so it never keeps a variable that is gone.
struct tSHConditionCache {
    struct tClause {
        tSHConditionVariable* variable = nullptr;
        uint8_t op = 0;
        float value = 0.0f;
    };
    tClause clauses[2];
    uint8_t count = 0;  // 0 when the text cannot be read: it never holds
    uint8_t join = 0;   // 0 AND, 1 OR
    uint32_t generation = 0;
};

// The same answer as SHCondition_Evaluate for the same text, reading the
// text only when the cache is older than the registry.
bool SHCondition_EvaluateCached(const char* text, tSHConditionCache* cache, int argument);
