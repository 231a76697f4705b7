#pragma once
// Platform models for the tests of what is built over them (shadow volumes,
// the custom model builder): the platform model type registered and a group
// of its own made current for the life of the object, models loaded into it
// from asset-file entries, everything released and the group deleted after.

#include <string>
#include <utility>
#include <vector>

#include "PCModel.h"
#include "PXAssetGroup.h"
#include "PXLib/PXAsset/AssetTestSupport.h"
#include "PXSkeleton.h"
#include "PXThread.h"
#include "tools/asttool/AstModel.h"

class tPCModelGroup {
public:
    explicit tPCModelGroup(const std::string& stem)
    {
        PXThread_RecordMainThread();
        PXSkeleton_Startup();
        PXAssetPool_UnregisterType(tPCModel::Type());
        PXAssetPool_RegisterType(tPCModel::Type());
        static int serial = 0;
        path = "//" + stem + std::to_string(serial++);
        PXAssetPool_CreateGroup(path.c_str(), true);
    }
    ~tPCModelGroup()
    {
        for (tPXAsset* a : made)
            a->Release();
        block.ReleaseAll();
        PXAssetPool_EnterGroup("//");
        PXAssetPool_DeleteGroup(path.c_str());
        PXAssetPool_UnregisterType(tPCModel::Type());
    }
    tPCModelGroup(const tPCModelGroup&) = delete;
    tPCModelGroup& operator=(const tPCModelGroup&) = delete;

    // The named models loaded (after releasing what the last call loaded),
    // in the order given; empty when any is missing.
    std::vector<tPCModel*> Load(const std::vector<std::pair<std::string, ast::ModelData>>& models)
    {
        ast::FileBuilder f;
        f.BeginBlock();
        for (const auto& [name, model] : models)
            model.WriteEntry(f, name);
        f.EndBlock();
        data.Write("models.ast", f.Bytes());
        block.ReleaseAll();
        PXAssetPool_EnterGroup(path.c_str());
        std::vector<tPCModel*> out;
        if (!PXAssetPool_LoadFile("models.ast", &block, 0))
            return out;
        PXAsset_FlushReadyQueue();
        for (const auto& [name, model] : models) {
            tPXModel* m = tPXModel::Find((path + "/" + name).c_str());
            if (m)
                m->DropRef();
            if (!m || m->GetType() != tPCModel::Type())
                return {};
            out.push_back(static_cast<tPCModel*>(m));
        }
        return out;
    }

    // Models "part0", "part1" ... with one level holding a mesh for each of
    // their materials.
    std::vector<tPCModel*> WithMeshes(const std::vector<std::vector<tPXMaterial*>>& materials)
    {
        std::vector<std::pair<std::string, ast::ModelData>> entries;
        for (size_t i = 0; i < materials.size(); ++i) {
            ast::ModelData model;
            model.chunks = {{kPXModel_LODCode, 1}};
            entries.push_back({"part" + std::to_string(i), model});
        }
        std::vector<tPCModel*> out = Load(entries);
        for (size_t i = 0; i < out.size(); ++i) {
            std::vector<tPXModel::tMesh*> meshes;
            for (tPXMaterial* material : materials[i]) {
                auto* mesh = static_cast<tPXModel::tMesh*>(
                    out[i]->CreateChunk(kPXModel_MeshCode, uint32_t(100 + meshes.size())));
                mesh->material = material;
                meshes.push_back(mesh);
            }
            out[i]->GetLOD(0)->SetMeshes(meshes.data(), int32_t(meshes.size()));
        }
        return out;
    }

    std::string path;
    asset_test::tTempData data;
    tPXAssetBlock block;
    // Released with the group.
    std::vector<tPXAsset*> made;
};
