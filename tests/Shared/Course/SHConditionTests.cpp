// Text conditions over registered variables: the comparisons' tolerance, the
// joiners, how the text is split into at most seven fields, and malformed
// texts that must read no variable.

#include "Shared/Course/SHCondition.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

namespace {

class tTestVariable : public tSHConditionVariable {
public:
    explicit tTestVariable(const char* name) : tSHConditionVariable(name) {}
    float GetValue(int argument) override
    {
        ++reads;
        lastArgument = argument;
        return value;
    }
    float value = 0.0f;
    int reads = 0;
    int lastArgument = 0;
};

class SHConditionTest : public ::testing::Test {
protected:
    tTestVariable x{"X"};
    tTestVariable y{"Y"};
    tTestVariable z{"Z"};
    tTestVariable longName{"ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE"};  // 31 characters
    tTestVariable tail{"FG"};

    void Set(float vx, float vy, float vz)
    {
        x.value = vx;
        y.value = vy;
        z.value = vz;
    }
    int Reads() const { return x.reads + y.reads + z.reads + longName.reads + tail.reads; }
};

TEST_F(SHConditionTest, ComparisonsCountValuesWithinATenThousandthAsEqual)
{
    struct tCase {
        const char* text;
        float value;
        bool expected;
    };
    const tCase cases[] = {
        {"X eq 3", 3.00005f, true},   {"X eq 3", 3.0002f, false},  {"X ne 3", 3.00005f, false},
        {"X ne 3", 3.0002f, true},    {"X gt 2", 2.00005f, false}, {"X gt 2", 2.0002f, true},
        {"X ge 2", 1.99995f, true},   {"X ge 2", 1.9998f, false},  {"X lt 2", 1.99995f, false},
        {"X lt 2", 1.9998f, true},    {"X le 2", 2.00005f, true},  {"X le 2", 2.0002f, false},
        {"X eq -1.5", -1.5f, true},   {"X eq +2", 2.0f, true},     {"X eq 2.5e1", 25.0f, true},
        {"  X\teq\n3  ", 3.0f, true}, {"X eq 3abc", 3.0f, true},
    };
    for (const tCase& c : cases) {
        x.value = c.value;
        EXPECT_EQ(SHCondition_Evaluate(c.text, 0), c.expected) << c.text << " at " << c.value;
    }
}

TEST_F(SHConditionTest, NaNFailsEveryComparisonButNe)
{
    x.value = std::nanf("");
    const std::pair<const char*, bool> cases[] = {{"X eq 0", false}, {"X ne 0", true}, {"X gt 0", false},
                                                  {"X lt 0", false}, {"X ge 0", false}, {"X le 0", false}};
    for (const auto& c : cases)
        EXPECT_EQ(SHCondition_Evaluate(c.first, 0), c.second) << c.first;
}

TEST_F(SHConditionTest, TwoClausesJoinedByARegisteredOperator)
{
    struct tCase {
        const char* text;
        float x, y, z;
        bool expected;
    };
    const tCase cases[] = {
        {"X eq 1 AND Y eq 2", 1, 2, 0, true},
        {"X eq 1 AND Y eq 2", 1, 3, 0, false},
        {"X eq 1 AND Y eq 2", 0, 2, 0, false},
        {"X eq 1 and Y eq 2", 1, 2, 0, false},  // only the upper-case joiners exist
        {"X eq 1 OR Y eq 2", 0, 2, 0, true},
        {"X eq 1 OR Y eq 2", 0, 0, 0, false},
        {"X eq 1 AND Y", 1, 0, 0, true},  // five fields: the first clause alone
        {"X eq 1 AND Y eq", 1, 0, 0, true},
        {"X eq 1 AND Y eq two", 0, 0, 0, false},
        {"X eq 1 OR Y eq 2 AND Z eq 3", 1, 0, 0, true},  // past the seventh field is ignored
        {"X eq 1 OR Y eq 2 AND Z eq 3", 0, 2, 0, true},
        {"X eq 1 OR Y eq 2 AND Z eq 3", 0, 0, 3, false},
        // Any operator joins: gt with the second clause on the left.
        {"X eq 1 gt Y eq 2", 0, 2, 0, true},
        {"X eq 1 gt Y eq 2", 1, 2, 0, false},
        {"X eq 1 gt Y eq 2", 1, 0, 0, false},
        {"X eq 1 lt Y eq 2", 1, 0, 0, true},
        {"X eq 1 eq Y eq 2", 0, 0, 0, true},
    };
    for (const tCase& c : cases) {
        Set(c.x, c.y, c.z);
        EXPECT_EQ(SHCondition_Evaluate(c.text, 0), c.expected) << c.text << " x " << c.x << " y " << c.y;
    }
}

TEST_F(SHConditionTest, MalformedOrUnregisteredIsFalseAndReadsNothing)
{
    Set(1, 2, 3);
    const char* cases[] = {
        "",
        "   ",
        "X",
        "X eq",
        "X eq three",
        "X eq .",
        "X eq +-3",
        "W eq 1",             // unregistered variable
        "X is 1",             // unregistered operator
        "X EQ 1",             // operators are case-sensitive
        "W eq 1 OR Y eq 2",   // unregistered first clause with a valid second
        "X eq 1 OR W eq 2",   // unregistered second clause
        "X eq 1 XOR Y eq 2",  // unregistered joiner
        "X eq 1 OR Y is 2",
    };
    for (const char* text : cases) {
        const int before = Reads();
        EXPECT_FALSE(SHCondition_Evaluate(text, 0)) << '"' << text << '"';
        EXPECT_EQ(Reads(), before) << '"' << text << '"';
    }
    EXPECT_FALSE(SHCondition_Evaluate(nullptr, 0));
}

TEST_F(SHConditionTest, NamesLongerThan31CharactersSplitIntoTheNextField)
{
    longName.value = 1.0f;
    tail.value = 5.0f;
    // The 31 characters are the variable; the rest is the operator field.
    EXPECT_TRUE(SHCondition_Evaluate("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEeq 1", 0));
    EXPECT_TRUE(SHCondition_Evaluate("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDE eq 1", 0));
    // "FG" takes the operator's place and the number's field reads "eq".
    EXPECT_FALSE(SHCondition_Evaluate("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFG eq 1", 0));
    // A long joiner splits too: its first 31 characters are no operator and
    // "FG" becomes the second clause's variable, so seven fields are read and
    // the unknown joiner makes the whole condition false without a read.
    x.value = 1.0f;
    EXPECT_FALSE(SHCondition_Evaluate("X eq 1 ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFG ge 5", 0));
    EXPECT_EQ(tail.reads + x.reads, 0);
}

TEST_F(SHConditionTest, TheArgumentReachesEveryVariableRead)
{
    Set(1, 2, 0);
    EXPECT_TRUE(SHCondition_Evaluate("X eq 1 AND Y eq 2", 42));
    EXPECT_EQ(x.lastArgument, 42);
    EXPECT_EQ(y.lastArgument, 42);
    EXPECT_EQ(x.reads, 1);
    EXPECT_EQ(y.reads, 1);
}

TEST(SHConditionOperators, EightAreRegisteredAndALaterOneReplacesItsName)
{
    for (const char* name : {"eq", "ne", "gt", "lt", "ge", "le", "AND", "OR"})
        EXPECT_TRUE(SHCondition_IsOperator(name)) << name;
    EXPECT_FALSE(SHCondition_IsOperator("and"));
    EXPECT_TRUE(SHCondition_ApplyOperator("AND", 1.0f, 0.5f));
    EXPECT_FALSE(SHCondition_ApplyOperator("AND", 1.0f, 0.0f));
    EXPECT_TRUE(SHCondition_ApplyOperator("OR", 0.0f, 0.5f));
    {
        struct tAlways : tSHConditionOperator {
            tAlways() : tSHConditionOperator("eq") {}
            bool Evaluate(float, float) override { return true; }
        } always;
        EXPECT_TRUE(SHCondition_ApplyOperator("eq", 1.0f, 9.0f));
    }
    // The replaced operator does not come back; the name goes with its replacement.
    EXPECT_FALSE(SHCondition_IsOperator("eq"));
    static tSHConditionOperator_eq restored;
    EXPECT_TRUE(SHCondition_ApplyOperator("eq", 1.0f, 1.00001f));
}

// Conditions read once and kept: the same answers as reading the text each
// time, and read again when the variables they name change.

class tConditionTestVariable : public tSHConditionVariable {
public:
    tConditionTestVariable(const char* name, float value) : tSHConditionVariable(name), m_value(value) {}
    float GetValue(int argument) override { return m_value + float(argument); }
    float m_value;
};

TEST(SHConditionCache, AnswersAsTheTextDoesAndFollowsTheRegistry)
{
    auto a = std::make_unique<tConditionTestVariable>("COND_TEST_A", 2.0f);
    auto b = std::make_unique<tConditionTestVariable>("COND_TEST_B", 5.0f);
    const char* const texts[] = {
        "COND_TEST_A eq 2", "COND_TEST_A ne 2",  "COND_TEST_A gt 1.9", "COND_TEST_A lt 2",
        "COND_TEST_A ge 2", "COND_TEST_A le 1.99", "COND_TEST_A eq 2 AND COND_TEST_B gt 5",
        "COND_TEST_A eq 2 OR COND_TEST_B gt 5", "COND_TEST_A eq 2 XOR COND_TEST_B gt 5", "COND_TEST_A is 2",
        "COND_TEST_C eq 0", "COND_TEST_A eq two", "COND_TEST_A eq", "",
    };
    for (int argument : {0, 1}) {
        for (const char* text : texts) {
            tSHConditionCache cache;
            const bool once = SHCondition_EvaluateCached(text, &cache, argument);
            EXPECT_EQ(once, SHCondition_Evaluate(text, argument)) << text << " " << argument;
            EXPECT_EQ(SHCondition_EvaluateCached(text, &cache, argument), once) << text << " again";
        }
    }

    // The values are read at each test, the text only once.
    tSHConditionCache cache;
    EXPECT_TRUE(SHCondition_EvaluateCached("COND_TEST_A eq 2", &cache, 0));
    a->m_value = 3.0f;
    EXPECT_FALSE(SHCondition_EvaluateCached("COND_TEST_A eq 2", &cache, 0));

    // A variable gone is never used; one registered under the name is.
    a.reset();
    EXPECT_FALSE(SHCondition_EvaluateCached("COND_TEST_A eq 2", &cache, 0));
    auto again = std::make_unique<tConditionTestVariable>("COND_TEST_A", 2.0f);
    EXPECT_TRUE(SHCondition_EvaluateCached("COND_TEST_A eq 2", &cache, 0));
}

}  // namespace
