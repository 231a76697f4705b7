#include "Shared/Components/SHArborComponent.h"

#include <cstdio>

namespace {
bool g_forestSunShadowMode = false;
}  // namespace

void tSHForest::SetSunShadowMode(bool on)
{
    sunShadowMode = on;
    g_forestSunShadowMode = on;
}

bool SHForest_GetSunShadowMode()
{
    return g_forestSunShadowMode;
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

void tSHArborComponent::SetCullView(int32_t v)
{
    if (m_forest)
        m_forest->SetViewIndex(v);
}

void tSHArborComponent::SetSunShadowPass(bool on)
{
    if (m_forest)
        m_forest->SetSunShadowMode(on);
    m_sunShadowPass = on ? 1 : 0;
}
