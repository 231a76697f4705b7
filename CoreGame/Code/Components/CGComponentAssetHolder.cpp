#include "CoreGame/Code/Components/CGComponentAssetHolder.h"

#include "PXAsset.h"
#include "PXAssetGroup.h"

namespace {

// Whether the group is still part of the asset tree. A recorded group can be
// gone by the time the holder is deleted: deleting a group the holder created
// earlier deletes the empty groups the holder created inside it.
bool InTree(const tPXAssetGroup* parent, const tPXAssetGroup* group)
{
    for (const tPXAssetGroup* child = parent->FirstChild(); child; child = child->NextSibling())
        if (child == group || InTree(child, group))
            return true;
    return false;
}

} // namespace

tCGComponentAssetHolder::tCGComponentAssetHolder(tCGEntity* owner)
    : tCGComponentFamily<tCGComponentAssetHolder>(owner)
{
}

tCGComponentAssetHolder::~tCGComponentAssetHolder()
{
    for (tPXAsset* asset : m_assets)
        asset->Release();
    m_assets.clear();
    for (tPXAssetBlock* block : m_blocks) {
        block->ReleaseAll();
        delete block;
    }
    m_blocks.clear();

    PXAssetPool_Lock();
    for (tPXAssetGroup* group : m_createdGroups)
        if (InTree(PXAssetPool_GetRoot(), group))
            group->TryDelete();
    PXAssetPool_Unlock();
    m_createdGroups.clear();

    // Left when the entity was never killed.
    for (tCGEntity* entity : m_entities)
        entity->DropRef();
}

void tCGComponentAssetHolder::HoldAsset(tPXAsset* asset)
{
    if (asset)
        m_assets.push_back(asset);
}

tPXAssetBlock* tCGComponentAssetHolder::LoadAssetFile(const char* groupPath, const char* fileName)
{
    tPXAssetGroup* const saved = PXAssetPool_GetCurrentGroup();
    tPXAssetGroup* group = PXAssetPool_FindGroup(groupPath);
    if (!group) {
        group = PXAssetPool_CreateGroup(groupPath, false);
        if (!group)
            return nullptr;
        m_createdGroups.push_back(group);
    }
    tPXAssetBlock* block = CGComponent_New<tPXAssetBlock>();
    if (block) {
        PXAssetPool_SetCurrentGroup(group);
        PXAssetPool_LoadFile(fileName, block, 1);
        m_blocks.push_back(block);
    }
    // A thread that never chose a group works in the root.
    PXAssetPool_SetCurrentGroup(saved ? saved : PXAssetPool_GetRoot());
    return block;
}

void tCGComponentAssetHolder::AddEntity(tCGEntity* entity)
{
    if (!entity)
        return;
    entity->AddRef();
    m_entities.push_back(entity);
}

void tCGComponentAssetHolder::Release()
{
    // Taken out first: a killed entity that leads back here finds nothing.
    tEntityList owned;
    owned.swap(m_entities);
    for (tCGEntity* entity : owned) {
        entity->Kill();
        entity->DropRef();
    }
}
