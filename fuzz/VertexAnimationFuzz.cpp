// Vertex data with animation sections: the input is a load-hook setting and
// a vertex data payload, loaded in a model; every stored vertex is read back,
// and copies of all tracked vertices are made, blended (weights and frames),
// written and removed.
//
// Input: byte 0 bit 0 installs the hook; bytes 1-4 its channel offset
// (little-endian); byte 5 its channel count n (at most 4); n channel bytes,
// n weight bytes (w / 64); then the payload.

#include "fuzz/AssetFileFuzz.h"
#include "PCModelData.h"
#include "PXModelChunks.h"
#include "tools/asttool/AstModel.h"
#include "tools/asttool/AstWriter.h"

#include <cstring>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzAssetStartup([] { PXAssetPool_RegisterType(tPCModel::Type()); });
    if (size < 6)
        return 0;
    tPXModelLoadHook hook;
    int32_t channels[4] = {};
    float weights[4] = {};
    int32_t offset;
    std::memcpy(&offset, data + 1, 4);
    const size_t n = data[5] % 5;
    if (size < 6 + 2 * n)
        return 0;
    for (size_t i = 0; i < n; ++i) {
        channels[i] = data[6 + i];
        weights[i] = float(data[6 + n + i]) / 64.0f;
    }
    hook.count = int32_t(n), hook.channels = channels, hook.weights = weights, hook.offset = offset;
    const size_t at = 6 + 2 * n;

    const std::vector<uint8_t> file = ast::VertexDataModelFile([&](ast::Out& o) {
        for (size_t i = at; i < size; ++i)
            o.U8(data[i]);
    });

    PXModel_SetLoadHook((data[0] & 1) ? &hook : nullptr);
    FuzzAssetFile(file.data(), file.size(), [](tPXAssetBlock& block) {
        PXModel_SetLoadHook(nullptr);
        for (int32_t i = 0; i < block.Used(); ++i) {
            auto* m = dynamic_cast<tPCModel*>(block.GetAsset(i));
            auto* d = m ? static_cast<tPCModel::tData*>(m->FindChunk(1, kPXModel_DataCode, false)) : nullptr;
            if (!d || !d->IsLoaded())
                continue;
            // Every stored vertex reads its base elements.
            const int32_t total = d->GetVertexTotal();
            uint32_t sum = 0;
            for (int32_t v = 0; v < total && v < 4096; ++v)
                for (int32_t s = 0; s < kPXModel_MaxChunkInputs; ++s)
                    if (const uint8_t* e = d->GetElement(s, 0, v))
                        sum += e[0];
            // One copy of every stored vertex, in one block of 16-byte slots.
            const int32_t copies = total < 4096 ? total : 4096;
            std::vector<uint8_t> memory(size_t(copies) * 16 * 16 + 16);
            std::vector<uint16_t> indices(static_cast<size_t>(copies));
            std::vector<std::vector<uint8_t*>> lists(16, std::vector<uint8_t*>(size_t(copies)));
            uint8_t* const* slots[16] = {};
            for (int32_t s = 0; s < 16; ++s) {
                for (int32_t c = 0; c < copies; ++c)
                    lists[size_t(s)][size_t(c)] = memory.data() + (size_t(c) * 16 + size_t(s)) * 16;
                slots[s] = lists[size_t(s)].data();
            }
            for (int32_t c = 0; c < copies; ++c)
                indices[size_t(c)] = uint16_t(c);
            std::vector<uint32_t> row(1 + size_t(d->GetAnimationCount()));
            row[0] = uint32_t(d->pointCount);
            for (int32_t a = 0; a < d->GetAnimationCount(); ++a)
                row[1 + size_t(a)] = uint32_t(d->GetAnimation(a)->vertexCount);
            tPXModel::tLOD lod(1, nullptr, nullptr);
            tPXModel::tLOD::tMorphRow entry{d, row.data()};
            lod.rows = &entry;
            lod.rowCount = 1;
            lod.rowWidth = int32_t(row.size());
            d->AddMeshCopies(copies, indices.data(), slots, &lod);
            std::vector<float> w(33, 1.0f);
            d->ApplyMorphWeights(w.data(), 0xFFFFFFFFu, &lod);
            d->ApplyVertexFrames(1, 2, 0.25f, &lod);
            d->ApplyVertexFrames(3, 0, 0.75f, &lod);
            const float value[3] = {1, 2, 3};
            d->SetVertexElement(0, 0, value);
            sum += d->GetVertexElementAddress(copies - 1, 1) != nullptr;
            d->RemoveCopies(memory.data(), memory.data() + memory.size() / 2);
            d->SetVertexElement(copies - 1, 0, value);
            lod.rows = nullptr;
            lod.rowCount = 0;
            (void)sum;
        }
    });
    PXModel_SetLoadHook(nullptr);
    return 0;
}
