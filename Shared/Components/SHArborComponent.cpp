#include "Shared/Components/SHArborComponent.h"

#include "Arbor/Include/ArborRT.h"
#include "Core/TreeCollision.h"
#include "PXDebug.h"
#include "PXFile.h"

#include <cstdio>
#include <cstring>
#include <string>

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
    LoadTreeList();
}

tSHArborComponent::~tSHArborComponent()
{
    if (m_exported)
        TreeCollision_Get().FreeAll();
}

void tSHArborComponent::MakeListPath(char* out, size_t size, const char* environment)
{
    std::snprintf(out, size, "environments/%s/Arbors/ArborList.txt", environment);
}

std::vector<std::string> tSHArborComponent::SplitTreeList(const char* text, size_t size)
{
    std::vector<std::string> names;
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && text[end] != '\r' && text[end] != '\n')
            ++end;
        if (end > at)
            names.emplace_back(text + at, end - at);
        at = end + 1;
    }
    return names;
}

void tSHArborComponent::LoadTreeList()
{
    char path[kNameSize + 48];
    MakeListPath(path, sizeof path, m_environment);
    void* text = nullptr;
    const uint64_t size = m_environment[0] ? PXFile_Load(path, 0x80100000u, &text, 0) : 0;
    if (text && size == 0)
        PXFile_Free(text);
    if (size == 0)
        return;
    const std::vector<std::string> names = SplitTreeList(static_cast<const char*>(text), size_t(size));
    PXFile_Free(text);
    for (const std::string& name : names) {
        char treePath[kNameSize * 2 + 48];
        std::snprintf(treePath, sizeof treePath, "environments/%s/Arbors/%s.atr", m_environment, name.c_str());
        void* block = nullptr;
        const uint64_t bytes = PXFile_Load(treePath, 0x80100000u, &block, 0);
        CArborRT tree;
        const bool loaded = bytes > 0 && tree.LoadTree(block, size_t(bytes));
        if (block)
            PXFile_Free(block);
        if (!loaded) {
            PXDebug_Printf("ATR load failure - %s\n", treePath);
            continue;
        }
        tTree t;
        std::snprintf(t.name, sizeof t.name, "%s", name.c_str());
        for (int i = 0; i < tree.GetNumCollisionObjects(); ++i) {
            tShape shape;
            tree.GetCollisionObject(i, &shape.kind, shape.position, shape.dimensions, shape.angles);
            t.shapes.push_back(shape);
        }
        m_trees.push_back(std::move(t));
    }
}

bool tSHArborComponent::ExportCollision(void* const* owners)
{
    constexpr float kGridSize = 204800.0f;
    tTreeCollision& grid = TreeCollision_Get();
    bool ok = grid.AllocTreeTypes(int32_t(m_trees.size())) && grid.InitGrid(kGridSize, kGridSize, 32, 32, 1024);
    m_exported = true;
    for (size_t t = 0; t < m_trees.size(); ++t) {
        tTreeCollision::tTreeType* type = grid.GetTreeType(int32_t(t));
        type->AllocShapes(int32_t(m_trees[t].shapes.size()));
        for (size_t s = 0; s < m_trees[t].shapes.size(); ++s) {
            const tShape& shape = m_trees[t].shapes[s];
            const pvector at(shape.position[0], shape.position[1], shape.position[2]);
            const pvector angles(shape.angles[0], shape.angles[1], shape.angles[2]);
            ok &= type->SetShape(int32_t(s), shape.kind, at, shape.dimensions[0], shape.dimensions[1], angles);
        }
    }
    int32_t count = 0;
    for (const tInstance& i : m_instances)
        count += i.treeType >= 0 && size_t(i.treeType) < m_trees.size();
    ok &= grid.AllocInstances(count);
    int32_t n = 0;
    for (size_t i = 0; i < m_instances.size(); ++i) {
        const tInstance& in = m_instances[i];
        if (in.treeType < 0 || size_t(in.treeType) >= m_trees.size()) {
            ok = false;
            continue;
        }
        tTreeCollision::tTreeInstance* tree = grid.GetInstance(n++);
        tree->Set(grid.GetTreeType(in.treeType), in.position, in.size / 100.0f, in.rotation);
        tree->owner = owners ? owners[i] : nullptr;
        ok &= grid.AddInstance(tree);
    }
    return ok;
}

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
