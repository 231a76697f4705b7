#pragma once
// Conditions over named game values: "OUT_OF_BOUNDS eq 0", or two such
// clauses joined by an operator ("AND", "OR", or any comparison, which then
// compares the two results as 0 and 1). Values are variables and comparisons
// are operators, each registered under its name in a process-wide registry
// when it is constructed. Main thread (the registries are not locked).

#include <cstdint>
#include <functional>
#include <map>
#include <string>

class tSHConditionVariable {
public:
    // Registers the variable under its name (a later one of the same name
    // replaces it).
    explicit tSHConditionVariable(const char* name);
    virtual ~tSHConditionVariable();
    tSHConditionVariable(const tSHConditionVariable&) = delete;
    tSHConditionVariable& operator=(const tSHConditionVariable&) = delete;

    virtual float GetValue(int argument) = 0;
    const char* GetName() const { return m_name; }

private:
    const char* m_name;
};

class tSHConditionOperator {
public:
    // Registers the operator under its name, replacing an earlier one.
    explicit tSHConditionOperator(const char* name);
    virtual ~tSHConditionOperator();
    tSHConditionOperator(const tSHConditionOperator&) = delete;
    tSHConditionOperator& operator=(const tSHConditionOperator&) = delete;

    // a is the value on the left, b the number on the right.
    virtual bool Evaluate(float a, float b) = 0;
    const char* GetName() const { return m_name; }

private:
    const char* m_name;
};

// The eight operators, made as static objects at start-up. Values within
// 0.0001 of b count as equal; any comparison with a NaN is false but ne.
class tSHConditionOperator_eq : public tSHConditionOperator {
public:
    tSHConditionOperator_eq() : tSHConditionOperator("eq") {}
    bool Evaluate(float a, float b) override;
};
class tSHConditionOperator_ne : public tSHConditionOperator {
public:
    tSHConditionOperator_ne() : tSHConditionOperator("ne") {}
    bool Evaluate(float a, float b) override;
};
class tSHConditionOperator_gt : public tSHConditionOperator {
public:
    tSHConditionOperator_gt() : tSHConditionOperator("gt") {}
    bool Evaluate(float a, float b) override;
};
class tSHConditionOperator_lt : public tSHConditionOperator {
public:
    tSHConditionOperator_lt() : tSHConditionOperator("lt") {}
    bool Evaluate(float a, float b) override;
};
class tSHConditionOperator_ge : public tSHConditionOperator {
public:
    tSHConditionOperator_ge() : tSHConditionOperator("ge") {}
    bool Evaluate(float a, float b) override;
};
class tSHConditionOperator_le : public tSHConditionOperator {
public:
    tSHConditionOperator_le() : tSHConditionOperator("le") {}
    bool Evaluate(float a, float b) override;
};
class tSHConditionOperator_AND : public tSHConditionOperator {
public:
    tSHConditionOperator_AND() : tSHConditionOperator("AND") {}
    bool Evaluate(float a, float b) override;
};
class tSHConditionOperator_OR : public tSHConditionOperator {
public:
    tSHConditionOperator_OR() : tSHConditionOperator("OR") {}
    bool Evaluate(float a, float b) override;
};

using tSHConditionRegistry = std::map<std::string, tSHConditionVariable*, std::less<>>;
using tSHConditionOperators = std::map<std::string, tSHConditionOperator*, std::less<>>;

// The variable registry, made on the first call; every call counts one user,
// and SHCondition_ReleaseRegistry drops one. The map goes with its last user.
tSHConditionRegistry* SHCondition_GetRegistry();
void SHCondition_ReleaseRegistry();
// The registered variable of that exact name, or null (counts no user).
tSHConditionVariable* SHCondition_FindVariable(const char* name);

// The operator registry, made on first use; it lives as long as operators do.
tSHConditionOperators* SHCondition_GetOperators();

bool SHCondition_IsVariable(const char* name);
bool SHCondition_IsOperator(const char* name);
// The caller has made sure the name is registered.
float SHCondition_GetVariableValue(const char* name, int argument);
bool SHCondition_ApplyOperator(const char* name, float a, float b);

// True when the condition holds. The text is read as blank-separated tokens,
// names at most 31 characters (a longer run goes on as the next token):
// VARIABLE OPERATOR NUMBER, or two such clauses with a joiner between them;
// tokens past the seventh are ignored, and a text that is not two whole
// clauses is read as its first clause. Anything unregistered, too few tokens
// or a number that does not read gives false without reading a variable.
bool SHCondition_Evaluate(const char* text, int argument);

// A condition read once and kept with its text: its clauses' variables,
// operators and numbers. It is read again when a variable or an operator has
// been registered or removed since, so it never keeps one that is gone.
struct tSHConditionCache {
    struct tClause {
        tSHConditionVariable* variable = nullptr;
        tSHConditionOperator* op = nullptr;
        float value = 0.0f;
    };
    tClause clauses[2];
    tSHConditionOperator* join = nullptr;
    uint8_t count = 0;  // 0 when the text gives false without reading a variable
    uint32_t generation = 0;
};

// The same answer as SHCondition_Evaluate for the same text, reading the
// text only when the cache is older than the registries.
bool SHCondition_EvaluateCached(const char* text, tSHConditionCache* cache, int argument);
