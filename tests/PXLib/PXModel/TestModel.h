/*
 * Builds models in memory and logs what is done to them. Type() registers the model type once, and
 * that type's constructor adds the mesh and vertex-data chunk types; AddLOD and AddData depend on
 * this when they cast the result of CreateChunk. Both chunks' Load reads nothing and reports
 * success. Calls are logged in order in vectors on the model, mesh or data object, and nothing
 * here empties them, so they grow until a test clears them.
 */
#pragma once
// A stand-in for the platform model: the model type registered under
// "MDL\0" with mesh and vertex-data chunks that the tests fill in code, a
// sort-bin draw that records what it is asked to draw, and a plain material.
// The model tests and the model fuzz target share it.

#include "PXAsset.h"
#include "PXMaterial.h"
#include "PXModel.h"

#include <atomic>
#include <string>
#include <utility>
#include <vector>

namespace model_test {

template <class T>
class tChunkType : public tPXAsset::tChunk::tType {
public:
    using tType::tType;
    tPXAsset::tChunk* Create(uint32_t key, tPXAsset* owner) override
    {
        auto* c = new T(key, owner);
        // The constructor takes no type, so it is set here; until then the chunk's GetType returns
        // null.
        c->type = this;
        return c;
    }
};

class tTestMesh : public tPXModel::tMesh {
public:
    using tMesh::tMesh;
    tType* GetType() override { return type; }
    bool Load(tPXFileReader&, uint32_t, uint32_t) override { return true; }
    int32_t Call(int32_t argument) override
    {
        // Logged before returning; the result differs from the argument (4 gives 5), so a caller
        // can tell that the value came back through here.
        calls.push_back(argument);
        return argument + 1;
    }
    tType* type = nullptr;
    std::vector<int32_t> calls;
};

class tTestData : public tPXModel::tData {
public:
    using tData::tData;
    tType* GetType() override { return type; }
    bool Load(tPXFileReader&, uint32_t, uint32_t) override { return true; }
    void SetVertexElement(int32_t vertex, int32_t position, const float* value) override
    {
        writes.push_back({vertex, position});
        // Only the first float is kept, whatever the element's width; a null value is logged as a
        // write too and leaves 0.
        lastValue = value ? value[0] : 0.0f;
    }
    tType* type = nullptr;
    std::vector<std::pair<int32_t, int32_t>> writes;
    float lastValue = 0.0f;
};

// Shared by all test models in the process and not reset here, so compare it with a value taken
// beforehand.
inline std::atomic<int> g_destroyed{0};

class tTestModel : public tPXModel {
public:
    class tType : public tPXModel::tType {
    public:
        tType()
        {
            AddChunkType(new tChunkType<tTestMesh>(kPXModel_MeshCode, "Mesh"));
            AddChunkType(new tChunkType<tTestData>(kPXModel_DataCode, "Vertex Data"));
        }
        tPXAsset* Create(const char* name) override { return new tTestModel(name); }
    };

    explicit tTestModel(const char* name) : tPXModel(name) {}
    ~tTestModel() override { ++g_destroyed; }
    tPXAsset::tType* GetType() override { return Type(); }

    static tType* Type()
    {
        // The static initialiser runs once, even with several threads, so the type is registered a
        // single time.
        static tType* t = [] {
            auto* type = new tType;
            PXAssetPool_RegisterType(type);
            return type;
        }();
        return t;
    }

    using tPXModel::Render;
    void Render(void* userData, int32_t bucket) override { drawn.push_back({static_cast<tMesh*>(userData), bucket}); }
    // The first number tells which hook ran, the second is its level: level 3 here logs {1, 3}, in
    // KindTwo {2, 3}.
    void AfterSubmitKindOne(int32_t level) override { hooks.push_back({1, level}); }
    void AfterSubmitKindTwo(int32_t level) override { hooks.push_back({2, level}); }
    void SetShadowSource(tPXModel* platformModel) override { shadowSource = platformModel; }

    // Adds a level of detail (key = `key`) with fresh meshes in the given bins.
    tLOD* AddLOD(uint32_t key, float switchDistance, const std::vector<int32_t>& bins, int32_t nodeCount = 1)
    {
        auto* lod = static_cast<tLOD*>(CreateChunk(kPXModel_LODCode, key));
        if (!lod)
            return nullptr;
        lod->switchDistance = switchDistance;
        lod->nodeCount = nodeCount;
        std::vector<tMesh*> meshes;
        for (int32_t bin : bins) {
            // Mesh keys count up from key * 100: level 2 with three bins gets 200, 201 and 202. Up
            // to 100 bins, the ranges of different levels stay apart.
            auto* mesh = static_cast<tTestMesh*>(CreateChunk(kPXModel_MeshCode, key * 100 + uint32_t(meshes.size())));
            mesh->bin = bin;
            meshes.push_back(mesh);
        }
        lod->SetMeshes(meshes.data(), int32_t(meshes.size()));
        return lod;
    }
    tTestData* AddData(uint32_t key, uint32_t flags, std::vector<int8_t> inputs)
    {
        auto* data = static_cast<tTestData*>(CreateChunk(kPXModel_DataCode, key));
        data->flags = flags;
        // Inputs past kPXModel_MaxChunkInputs are dropped; with fewer, the remaining slots keep
        // the values they had.
        for (size_t i = 0; i < inputs.size() && i < size_t(kPXModel_MaxChunkInputs); ++i)
            data->inputs[i] = inputs[i];
        return data;
    }

    std::vector<std::pair<tMesh*, int32_t>> drawn;
    std::vector<std::pair<int, int32_t>> hooks;
    tPXModel* shadowSource = nullptr;
};

// A material outside the pool.
class tTestMaterial : public tPXMaterial {
public:
    explicit tTestMaterial(const char* name) : tPXMaterial(name) {}
    tPXAsset::tType* GetType() override
    {
        static tType* type = new tType;  // lives to process exit
        return type;
    }

private:
    class tType : public tPXAsset::tType {
    public:
        tType() : tPXAsset::tType(kPXMaterial_Code, "Material") {}
        // Creating by name yields null, so tests construct the material directly.
        tPXAsset* Create(const char*) override { return nullptr; }
    };
};

}  // namespace model_test
