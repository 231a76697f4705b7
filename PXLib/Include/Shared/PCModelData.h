#pragma once
// Vertex data ('DATA') and wedge tables ('WDGE') of the platform model.

#include <cstdint>

#include "PCModel.h"

class tPCModel::tData : public tPXModel::tData {
public:
    tData(uint32_t key, tPXAsset* owner) : tPXModel::tData(key, owner) {}
    tPXAsset::tChunk::tType* GetType() override;
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
};

class tPCModel::tPCWedge : public tPXAsset::tChunk {
public:
    tPCWedge(uint32_t key, tPXAsset* owner) : tChunk(key, owner) {}
    tPXAsset::tChunk::tType* GetType() override;
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
};
