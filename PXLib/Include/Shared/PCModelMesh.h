#pragma once
// The platform mesh ('MESH') and its device buffers.

#include <cstdint>

#include "PCModel.h"

class tPCModel::tMesh : public tPXModel::tMesh {
public:
    tMesh(uint32_t key, tPXAsset* owner) : tPXModel::tMesh(key, owner) {}
    tPXAsset::tChunk::tType* GetType() override;
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
};
