// Conditions read once and kept: the same answers as reading the text each
// time, and read again when the variables they name change.

#include "Shared/Course/SHCondition.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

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
