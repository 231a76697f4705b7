#pragma once
// The forest's vertex and index buffers: staged attribute by attribute in
// the manner of an immediate-mode drawing interface (positions, normals, up
// to eight texture layers), interleaved into one device vertex buffer in the
// fixed vertex-format order, and drawn by vertex or index ranges. Also the
// three render-state helpers of the forest renderer.

#include <cstdint>

#include "Arbor/Include/ArborMemory.h"
#include "Platform/D3D9/D3D9Interfaces.h"

enum EArbPrimitive { ARB_TRIANGLE_STRIP = 4, ARB_TRIANGLE_LIST = 6 };

class CArbGeometryBuffer {
public:
    CArbGeometryBuffer() = default;
    virtual ~CArbGeometryBuffer();
    CArbGeometryBuffer(const CArbGeometryBuffer&) = delete;
    CArbGeometryBuffer& operator=(const CArbGeometryBuffer&) = delete;

    // Shared state of the layer: the device, the render-state helpers'
    // device, and the renderer's effects and 16-bit index switches.
    static void SetDevice(plat::d3d::Device* device);
    static void SetStateDevice(plat::d3d::Device* device);
    static void SetEffectsEnabled(bool on);
    static bool GetEffectsEnabled();
    static void SetShortIndices(bool on);
    static bool GetShortIndices();

    virtual void FinishVertices() = 0;
    virtual int GetNumVertices() = 0;
    virtual void BindFormat() {}
    virtual bool BindVertexBuffer() = 0;

    // Interleaved format declaration.
    void SetStride(int bytes) { m_nStride = bytes; }
    void SetMaxCoordSize(int n);
    void SetTexCoordOffset(int layer, int size, int offset);
    void SetNumVertices(int n);
    void SetVertices(const void* data, int count, int byteOffset);

    void Index(uint32_t i);
    int GetNumIndices() const;
    void FinishIndices(int kind);

    bool DrawArrays(int primitive, int firstVertex, int count, bool bind);
    bool DrawIndexed(int primitive, int firstIndex, int count, bool bind);
    void UnbindVertexBuffer();
    void UnbindIndexBuffer();
    void UnbindFormat() {}
    void ReleaseBuffers();

    uint32_t GetFormat() const { return m_uiFormat; }
    int GetStride() const { return m_nStride; }
    int GetMaxCoordSize() const { return m_nMaxCoordSize; }
    int GetTexLayerSize(int layer) const { return layer >= 0 && layer < 8 ? m_anTexLayerSizes[layer] : 0; }
    int GetIndexFormat() const { return m_nIndexFormat; }
    int GetIndexCount() const { return m_nIndexCount; }
    plat::d3d::VertexBuffer* GetVertexBuffer() const { return m_pVertexBuffer; }
    plat::d3d::IndexBuffer* GetIndexBuffer() const { return m_pIndexBuffer; }

    // Render-state helpers.
    static void SetAlphaTest(bool on);
    static void SetAlphaFunction(int function, float reference);
    static void SetFaceCulling(int mode);

protected:
    static plat::d3d::Device* Device();
    static void UnbindShaders();
    // Reports a failed device call; true when `r` succeeded.
    static bool Check(int32_t r);
    static uint32_t SizeBits(int layer, int size);

    uint32_t m_uiFormat = 0;
    plat::d3d::VertexBuffer* m_pVertexBuffer = nullptr;
    plat::d3d::IndexBuffer* m_pIndexBuffer = nullptr;
    int m_nStride = -1;
    int m_nMaxCoordSize = 0;
    int m_anTexLayerSizes[8] = {};
    arbor::ArbVector<uint32_t> m_aIndices32;
    arbor::ArbVector<uint16_t> m_aIndices16;
    int m_nIndexFormat = 0;
    int m_nIndexCount = 0;
    int m_nDeclaredVertices = 0;  // SetNumVertices
};

class CArbImmediateModeBuffer : public CArbGeometryBuffer {
public:
    explicit CArbImmediateModeBuffer(int capacity = 0);

    void FinishVertices() override;
    int GetNumVertices() override;
    bool BindVertexBuffer() override;
    bool BindIndexBuffer();

    void Vertex3f(float x, float y, float z);
    void Vertex4f(float x, float y, float z, float w);
    void TexCoord2f(int layer, float s, float t);
    void TexCoord3f(int layer, float s, float t, float r);
    void TexCoord4f(int layer, float s, float t, float r, float q);
    void Normal3f(float x, float y, float z);
    void Normal3fv(const float* n) { Normal3f(n[0], n[1], n[2]); }
    void AddTexCoords(int count, int layer, int size, const float* data);

protected:
    arbor::ArbVector<float> m_aPositions;
    arbor::ArbVector<float> m_aNormals;
    arbor::ArbVector<float> m_aTexCoords[8];
    int m_nNumVertices = 0;
};

class CArbTightlyPackedBuffer : public CArbImmediateModeBuffer {
public:
    CArbTightlyPackedBuffer() : CArbImmediateModeBuffer(200) {}
};

class CArbInterleavedBuffer : public CArbGeometryBuffer {
public:
    void FinishVertices() override {}
    int GetNumVertices() override { return m_nDeclaredVertices; }
    void BindFormat() override;
    bool BindVertexBuffer() override;
};
