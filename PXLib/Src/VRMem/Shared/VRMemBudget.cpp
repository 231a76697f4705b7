// Memory budgets: up to 64 named budgets with a limit and the bytes charged
// to them, and a stack of 32 (budget, sub-id, description) entries whose top
// entry new descriptor blocks are charged to.

#include "VRMemInternal.h"

#include <mutex>

namespace {

struct tBudget {
    const char* name = nullptr;
    int64_t limit = 0;
    int64_t used = 0;
};

struct tBudgetEntry {
    uint8_t budget;
    int16_t subId;
    const char* description;
};

constexpr int kBudgets = 64;
constexpr int kStackDepth = 32;

// Charges come from under any heap's lock, so the tables keep a lock of
// their own.
struct tBudgetTables {
    std::mutex lock;
    tBudget budgets[kBudgets];
    tBudgetEntry stack[kStackDepth] = {};
    int top = -1;
    bool setUp = false;
};

tBudgetTables& Tables()
{
    static tBudgetTables tables;
    return tables;
}

}  // namespace

void vrmem::ChargeBudget(int64_t size, tBudgetFields& fields)
{
    tBudgetTables& t = Tables();
    std::lock_guard<std::mutex> lock(t.lock);
    if (!t.setUp) {
        t.setUp = true;
        t.top = -1;
    }
    if (t.top < 0) {
        fields = {kNoBudget, -1, nullptr};
        return;
    }
    const tBudgetEntry& e = t.stack[t.top];
    fields = {e.budget, e.subId, e.description};
    t.budgets[e.budget].used += size;
}

void vrmem::UnchargeBudget(int64_t size, uint8_t budget)
{
    if (budget >= kBudgets)  // 255: no budget
        return;
    tBudgetTables& t = Tables();
    std::lock_guard<std::mutex> lock(t.lock);
    t.budgets[budget].used -= size;
}

bool vrmem::PushBudget(int budget, int16_t subId, const char* description)
{
    tBudgetTables& t = Tables();
    std::lock_guard<std::mutex> lock(t.lock);
    if (budget < 0 || budget >= kBudgets || t.top + 1 >= kStackDepth)
        return false;
    t.setUp = true;
    t.stack[++t.top] = {static_cast<uint8_t>(budget), subId, description};
    return true;
}

void vrmem::PopBudget()
{
    tBudgetTables& t = Tables();
    std::lock_guard<std::mutex> lock(t.lock);
    if (t.top >= 0)
        --t.top;
}

void vrmem::SetBudget(int index, const char* name, int64_t limit)
{
    tBudgetTables& t = Tables();
    std::lock_guard<std::mutex> lock(t.lock);
    if (index >= 0 && index < kBudgets) {
        t.budgets[index].name = name;
        t.budgets[index].limit = limit;
    }
}

int64_t vrmem::GetBudgetUsed(int index)
{
    tBudgetTables& t = Tables();
    std::lock_guard<std::mutex> lock(t.lock);
    return index >= 0 && index < kBudgets ? t.budgets[index].used : 0;
}

const char* vrmem::GetBudgetName(uint8_t budget)
{
    if (budget >= kBudgets)
        return "";
    tBudgetTables& t = Tables();
    std::lock_guard<std::mutex> lock(t.lock);
    return t.budgets[budget].name ? t.budgets[budget].name : "";
}
