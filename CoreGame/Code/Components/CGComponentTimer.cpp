/*
 * Keeps an entity's timers in a vector and advances them by one of two time steps. Timers are
 * appended and not removed, so the index from AddTimer stays valid, while a pointer from GetTimer
 * may dangle after the next AddTimer.
 */
#include "CoreGame/Code/Components/CGComponentTimer.h"

int32_t tCGComponentTimer::AddTimer(float limit, tCallback callback, bool useSecond)
{
    tTimer timer;
    timer.limit = limit;
    timer.callback = callback;
    timer.useSecond = useSecond ? 1 : 0;
    m_timers.push_back(timer);
    return int32_t(m_timers.size() - 1);
}

void tCGComponentTimer::SetStopped(int32_t index, bool stopped)
{
    if (index >= 0 && size_t(index) < m_timers.size())
        m_timers[size_t(index)].stopped = stopped ? 1 : 0;
}

const tCGComponentTimer::tTimer* tCGComponentTimer::GetTimer(int32_t index) const
{
    return index >= 0 && size_t(index) < m_timers.size() ? &m_timers[size_t(index)] : nullptr;
}

void tCGComponentTimer::Update(const tCGTimeStep& step)
{
    m_step = step;
    // By index: a callback may add timers.
    for (size_t i = 0; i < m_timers.size(); ++i) {
        // A stopped timer keeps its total and resumes from it.
        if (m_timers[i].stopped)
            continue;
        m_timers[i].total += m_timers[i].useSecond ? step.dt2 : step.dt;
        // With limit 1.0 and steps of 0.4 the totals are 0.4, 0.8 and 1.2, so the third update
        // fires.
        if (m_timers[i].callback && !m_timers[i].fired && m_timers[i].total >= m_timers[i].limit) {
            m_timers[i].fired = 1;
            m_timers[i].callback(GetEntity());
        }
    }
}

void CGComponentTimer_UpdateAll(const tCGTimeStep* step)
{
    if (!step)
        return;
    for (auto* entry : tCGComponentTimer::GetFamilyList()) {
        tCGComponentTimer* timer = tCGComponentTimer::Member(entry);
        if (!timer->GetEntity()->IsDead())
            timer->Update(*step);
    }
}
