#pragma once
// tCGComponentAssetHolder: ties asset files and subordinate entities to one
// entity's lifetime. Files loaded through the holder stay loaded, and the
// asset groups it had to create for them stay, until the entity is deleted;
// entities handed to it are killed when its entity is killed.

#include "CoreGame/Code/CGAlloc.h"
#include "CoreGame/Code/CGEntity.h"

#include <vector>

class tPXAsset;
class tPXAssetBlock;
class tPXAssetGroup;

class tCGComponentAssetHolder : public tCGComponentFamily<tCGComponentAssetHolder> {
public:
    using tBlockList = std::vector<tPXAssetBlock*, tCGComponentAlloc<tPXAssetBlock*>>;
    using tGroupList = tCGList<tPXAssetGroup*>;
    using tEntityList = tCGList<tCGEntity*>;
    using tAssetList = tCGList<tPXAsset*>;

    explicit tCGComponentAssetHolder(tCGEntity* owner);
    // Releases every block's assets and deletes the blocks, then deletes
    // each group the holder created once it is empty (a group that still
    // holds assets goes by itself when its last one goes).
    ~tCGComponentAssetHolder() override;

    static tCGHash GetTypeName()
    {
        static const tCGHash id("tCGComponentAssetHolder");
        return id;
    }

    // Loads the file into the group named by the path, creating (and
    // recording) the group when there is none; the calling thread's current
    // group is the same afterwards. The block is kept even when the file
    // fails to load. Null, with nothing loaded, when the path names no group.
    tPXAssetBlock* LoadAssetFile(const char* groupPath, const char* fileName);
    // The holder keeps a reference to the entity, so it cannot be deleted
    // while the holder may still kill it.
    void AddEntity(tCGEntity* entity);
    // Takes over one reference of the asset, released with the holder; null
    // is ignored.
    void HoldAsset(tPXAsset* asset);
    // Kills the owned entities in the order they were added.
    void Release() override;

    const tBlockList& GetBlocks() const { return m_blocks; }
    const tGroupList& GetCreatedGroups() const { return m_createdGroups; }
    const tEntityList& GetEntities() const { return m_entities; }
    const tAssetList& GetHeldAssets() const { return m_assets; }

private:
    tBlockList m_blocks;
    tGroupList m_createdGroups;
    tEntityList m_entities;
    tAssetList m_assets;
};
