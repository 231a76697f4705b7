#include "Shared/Components/SHArborComponent.h"

#include <cstdio>

namespace {
uint8_t g_forestShadowPass = 0;
}  // namespace

uint8_t SHForest_GetShadowPass()
{
    return g_forestShadowPass;
}

tSHArborComponent::tSHArborComponent(tCGEntity* owner, const char* environment)
    : tCGComponentFamily<tSHArborComponent>(owner)
{
    std::snprintf(m_environment, sizeof m_environment, "%s", environment ? environment : "");
}

tSHArborComponent::~tSHArborComponent() = default;

void tSHArborComponent::SetInstanceCount(size_t count)
{
    m_instances.resize(count);
}

void tSHArborComponent::AddInstance(const tInstance& instance, size_t index)
{
    if (index < m_instances.size())
        m_instances[index] = instance;
}

void tSHArborComponent::FinishInstances()
{
    for (auto& list : m_lists)
        list.clear();
    for (size_t i = 0; i < m_instances.size(); ++i)
        for (int l = 0; l < kListCount; ++l)
            if (m_instances[i].listBits & (1u << l))
                m_lists[l].push_back(uint32_t(i));
}

void tSHArborComponent::SetLodDistances(float nearDistance, float farDistance)
{
    m_lod[0] = nearDistance;
    m_lod[1] = farDistance;
}

void tSHArborComponent::Update(float dt)
{
    (void)dt;  // the forest animates its wind itself when drawn
}

void tSHArborComponent::SetRenderMode(int32_t mode)
{
    if (m_forest)
        m_forest->renderMode = mode;
}

void tSHArborComponent::SetShadowPass(bool on)
{
    if (m_forest) {
        m_forest->shadowPass = on ? 1 : 0;
        g_forestShadowPass = m_forest->shadowPass;
    }
    m_shadowPass = on ? 1 : 0;
}
