#pragma once
// The small quad the device benchmarks draw: four vertices of position and
// one texture coordinate pair (20 bytes) in managed buffers, two indexed
// triangles, and the vertex declaration that reads them.

#include <cstdint>
#include <cstring>

#include "Platform/D3D9/D3D9Interfaces.h"

inline bool CreateBenchQuad(plat::d3d::Device* d, plat::d3d::VertexBuffer** vb, plat::d3d::IndexBuffer** ib,
                            plat::d3d::VertexDeclaration** decl)
{
    using namespace plat::d3d;
    const float quad[4][5] = {{0, 0, 0, 0, 0}, {0.01f, 0, 0, 1, 0}, {0, 0.01f, 0, 0, 1}, {0.01f, 0.01f, 0, 1, 1}};
    const uint16_t indices[6] = {0, 1, 2, 2, 1, 3};
    void* data = nullptr;
    if (Failed(d->CreateVertexBuffer(sizeof quad, D3DUSAGE_WRITEONLY, 0, D3DPOOL_MANAGED, vb, nullptr)) ||
        Failed(d->CreateIndexBuffer(sizeof indices, D3DUSAGE_WRITEONLY, D3DFMT_INDEX16, D3DPOOL_MANAGED, ib, nullptr)))
        return false;
    (*vb)->Lock(0, 0, &data, 0);
    std::memcpy(data, quad, sizeof quad);
    (*vb)->Unlock();
    (*ib)->Lock(0, 0, &data, 0);
    std::memcpy(data, indices, sizeof indices);
    (*ib)->Unlock();
    const VertexElement elements[] = {{0, 0, D3DDECLTYPE_FLOAT3, 0, D3DDECLUSAGE_POSITION, 0},
                                      {0, 12, D3DDECLTYPE_FLOAT2, 0, D3DDECLUSAGE_TEXCOORD, 0}, D3DDECL_END()};
    return Succeeded(d->CreateVertexDeclaration(elements, decl));
}
