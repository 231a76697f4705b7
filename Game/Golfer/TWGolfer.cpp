#include "Game/Golfer/TWGolfer.h"

namespace {
bool g_started = false;
bool g_enabled = false;
}  // namespace

void tTWGolferEntity::SetState(tTWGolferEntity* golfer, const tTWState* state)
{
    if (golfer)
        golfer->m_state = state;
}

void tTWGolferEntity::SetAnimationVariable(const char* name, float value)
{
    m_animationVariables.Set(name, value);
}

float tTWGolferEntity::GetAnimationVariable(const char* name) const
{
    return m_animationVariables.Get(name);
}

const tTWState* tTWGolferEntityState_KickedOut::GetInstance()
{
    static const tTWState kickedOut{"KickedOut"};
    return &kickedOut;
}

void tTWGolferAIComponent::StartWorker()
{
    g_started = true;
}

void tTWGolferAIComponent::SetEnabled(bool on)
{
    g_enabled = on;
}

bool tTWGolferAIComponent::IsStarted()
{
    return g_started;
}

bool tTWGolferAIComponent::IsEnabled()
{
    return g_enabled;
}
