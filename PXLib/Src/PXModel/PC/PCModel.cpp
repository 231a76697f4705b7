// The platform model: type registry, construction and morph registrations.

#include "PCModel.h"

#include "PCModelData.h"
#include "PCModelMesh.h"

namespace {

template <class T>
class tChunkTypeOf : public tPXAsset::tChunk::tType {
public:
    using tType::tType;
    tPXAsset::tChunk* Create(uint32_t key, tPXAsset* owner) override { return new T(key, owner); }
};

tChunkTypeOf<tPCModel::tData>* g_dataType = nullptr;
tChunkTypeOf<tPCModel::tMesh>* g_meshType = nullptr;
tChunkTypeOf<tPCModel::tPCWedge>* g_wedgeType = nullptr;

}  // namespace

tPCModel::tType::tType()
{
    // The platform's chunk types beside the shared ones.
    g_wedgeType = new tChunkTypeOf<tPCWedge>(PXAsset_Code("WDGE"), "PCWedge");
    g_meshType = new tChunkTypeOf<tMesh>(kPXModel_MeshCode, "Mesh");
    g_dataType = new tChunkTypeOf<tData>(kPXModel_DataCode, "Vertex Data");
    AddChunkType(g_wedgeType);
    AddChunkType(g_meshType);
    AddChunkType(g_dataType);
}

tPXAsset* tPCModel::tType::Create(const char* name) { return new tPCModel(name); }

tPCModel::tType* tPCModel::Type()
{
    static tType* type = new tType;
    return type;
}

void PCModel_RegisterType()
{
    static bool registered = false;
    if (registered)
        return;
    registered = true;
    PXAssetPool_RegisterType(tPCModel::Type());
}

tPCModel::tPCModel(const char* name) : tPXModel(name), MSD3DResource("Undefined") {}

tPCModel::~tPCModel() = default;

bool tPCModel::OnDeviceReset(int32_t) { return true; }

bool tPCModel::OnDeviceLost(int32_t) { return true; }

bool tPCModel::AddMorphData(tData* data)
{
    if (!data || HasMorphData(data) || m_morphDataCount >= kMaxMorphData)
        return false;
    m_morphData[m_morphDataCount++] = data;
    return true;
}

bool tPCModel::RemoveMorphData(tData* data)
{
    for (int32_t i = 0; i < m_morphDataCount; ++i) {
        if (m_morphData[i] != data)
            continue;
        for (int32_t j = i + 1; j < m_morphDataCount; ++j)
            m_morphData[j - 1] = m_morphData[j];
        m_morphData[--m_morphDataCount] = nullptr;
        return true;
    }
    return false;
}

bool tPCModel::HasMorphData(const tData* data) const
{
    for (int32_t i = 0; i < m_morphDataCount; ++i)
        if (m_morphData[i] == data)
            return true;
    return false;
}

// Chunk types of the platform chunks.
tPXAsset::tChunk::tType* tPCModel::tData::GetType() { return g_dataType; }
tPXAsset::tChunk::tType* tPCModel::tMesh::GetType() { return g_meshType; }
tPXAsset::tChunk::tType* tPCModel::tPCWedge::GetType() { return g_wedgeType; }
