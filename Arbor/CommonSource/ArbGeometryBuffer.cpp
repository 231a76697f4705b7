/*
 * Builds device vertex and index buffers for the forest and draws ranges of them. Vertices arrive
 * in one of two ways: staged attribute by attribute and interleaved when finished, or already
 * interleaved after stride and layout are declared. Indices are staged one at a time and copied to
 * the device when finished. Both ways end in a vertex format code and a stride that the bind step
 * gives to the device, so layout comes first, then filling, binding and drawing. Devices and the
 * effects and index-width switches are shared by all buffers.
 */
#include "Arbor/CommonSource/ArbGeometryBuffer.h"

#include "Arbor/CommonSource/ArbReport.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

using namespace plat::d3d;

namespace {

// Buffers and draws use the first device, the render-state helpers the second. Each is null until
// set, and the work that needs it is then skipped.
Device* g_pArbBufferDevice = nullptr;
Device* g_pArbStateDevice = nullptr;
bool g_bArbEffects = true;
// Chooses the list Index appends to. FinishIndices chooses by its own `kind` argument, so the two
// must agree or the staged indices are dropped.
bool g_bArbShortIndices = false;

}  // namespace

void CArbGeometryBuffer::SetDevice(plat::d3d::Device* device)
{
    g_pArbBufferDevice = device;
}
void CArbGeometryBuffer::SetStateDevice(plat::d3d::Device* device)
{
    g_pArbStateDevice = device;
}
void CArbGeometryBuffer::SetEffectsEnabled(bool on)
{
    g_bArbEffects = on;
}
bool CArbGeometryBuffer::GetEffectsEnabled()
{
    return g_bArbEffects;
}
void CArbGeometryBuffer::SetShortIndices(bool on)
{
    g_bArbShortIndices = on;
}
bool CArbGeometryBuffer::GetShortIndices()
{
    return g_bArbShortIndices;
}
plat::d3d::Device* CArbGeometryBuffer::Device()
{
    return g_pArbBufferDevice;
}

bool CArbGeometryBuffer::Check(int32_t r)
{
    if (Succeeded(r))
        return true;
    std::fprintf(stderr, "DirectX 9.0 call failed in file %s, line %d\n", "Arbor/CommonSource/ArbGeometryBuffer.h", 68);
    return false;
}

CArbGeometryBuffer::~CArbGeometryBuffer()
{
    ReleaseBuffers();
}

void CArbGeometryBuffer::ReleaseBuffers()
{
    // Size, stride and layers are cleared too, so the layout must be declared again before
    // refilling. The stride of -1 keeps SetNumVertices from creating a buffer until then. Staged
    // indices and the declared vertex count are kept.
    if (m_pVertexBuffer)
        m_pVertexBuffer->Release();
    if (m_pIndexBuffer)
        m_pIndexBuffer->Release();
    m_pVertexBuffer = nullptr;
    m_pIndexBuffer = nullptr;
    m_uiFormat = 0;
    m_nMaxCoordSize = 0;
    m_nIndexCount = 0;
    m_nStride = -1;
    std::fill(std::begin(m_anTexLayerSizes), std::end(m_anTexLayerSizes), 0);
}

uint32_t CArbGeometryBuffer::SizeBits(int layer, int size)
{
    // The format code holds two bits of size per layer from bit 16 up, with two floats coded as
    // zero. Layer 1 with three floats gives 1 << 18, or 0x40000; layer 7 ends at bit 31.
    const uint32_t shift = uint32_t(16 + 2 * layer);
    switch (size) {
    case 1: return 3u << shift;
    case 2: return 0;
    case 3: return 1u << shift;
    case 4: return 2u << shift;
    default: return 0;
    }
}

void CArbGeometryBuffer::SetMaxCoordSize(int n)
{
    m_nMaxCoordSize = n;
    // Bits are only added, so changing the size of a declared layout needs ReleaseBuffers first.
    // Any size but 3 counts as four floats.
    m_uiFormat |= n == 3 ? D3DFVF_XYZ : D3DFVF_XYZW;
}

void CArbGeometryBuffer::SetTexCoordOffset(int layer, int size, int /*offset*/)
{
    // The offset is not used because a vertex format code has no room for one: the data must hold
    // its layers tightly packed in rising order.
    if (layer < 0 || layer >= 8)
        return;
    m_anTexLayerSizes[layer] = size;
    if (size < 1 || size > 4) {
        ArbInternalError("Invalid else clause in CArbGeometryBuffer::SetTexCoordOffset()");
        return;
    }
    m_uiFormat |= SizeBits(layer, size);
}

void CArbGeometryBuffer::SetNumVertices(int n)
{
    m_nDeclaredVertices = n;
    // The buffer is created once, from the stride and layers declared so far; a later call changes
    // only the vertex count. The layout therefore has to be declared before this call.
    if (m_pVertexBuffer || !Device())
        return;
    const int layers = int(std::count_if(std::begin(m_anTexLayerSizes), std::end(m_anTexLayerSizes), [](int s) { return s >= 1; }));
    // The number of layers sits from bit 8 up, so two layers add 0x200. It is a count and not a
    // highest index, so layers should be filled from 0 without gaps.
    m_uiFormat |= uint32_t(layers) << 8;
    // Computed in 64 bits so that the range test sees the true product; an undeclared stride makes
    // it negative.
    const int64_t bytes = int64_t(GetNumVertices()) * m_nStride;
    if (bytes <= 0 || bytes > 0x7FFFFFFF)
        return;
    VertexBuffer* vb = nullptr;
    if (Check(Device()->CreateVertexBuffer(uint32_t(bytes), D3DUSAGE_WRITEONLY, m_uiFormat, D3DPOOL_DEFAULT, &vb, nullptr)))
        m_pVertexBuffer = vb;
}

void CArbGeometryBuffer::SetVertices(const void* data, int count, int byteOffset)
{
    if (!m_pVertexBuffer || !data || count < 1 || byteOffset < 0 || m_nStride < 1)
        return;
    BufferDesc desc{};
    m_pVertexBuffer->GetDesc(&desc);
    // `count` is in vertices but `byteOffset` in bytes. In a buffer of 100 vertices of 32 bytes
    // (3200), ten vertices fit at offset 2880 and are refused at 2881.
    const uint64_t bytes = uint64_t(count) * uint32_t(m_nStride);
    // Sound form: nothing is written past the buffer's end.
    if (uint64_t(byteOffset) + bytes > desc.Size)
        return;
    void* p = nullptr;
    if (!Check(m_pVertexBuffer->Lock(uint32_t(byteOffset), 0, &p, 0)) || !p)
        return;
    std::memcpy(p, data, size_t(bytes));
    Check(m_pVertexBuffer->Unlock());
}

void CArbGeometryBuffer::Index(uint32_t i)
{
    // The short list keeps the low 16 bits, so 65536 would be stored as 0; larger meshes need the
    // 32-bit list.
    if (g_bArbShortIndices)
        m_aIndices16.push_back(uint16_t(i));
    else
        m_aIndices32.push_back(i);
}

int CArbGeometryBuffer::GetNumIndices() const
{
    // While indices are staged the list gives the count; once FinishIndices has emptied it, the
    // stored count does.
    if (g_bArbShortIndices)
        return m_aIndices16.empty() ? m_nIndexCount : int(m_aIndices16.size());
    return m_aIndices32.empty() ? m_nIndexCount : int(m_aIndices32.size());
}

void CArbGeometryBuffer::FinishIndices(int kind)
{
    // Kind 1 means 16-bit indices, any other value 32-bit.
    const bool shortIndices = kind == 1;
    const size_t count = shortIndices ? m_aIndices16.size() : m_aIndices32.size();
    const size_t size = shortIndices ? 2 : 4;
    m_nIndexCount = int(count);
    m_nIndexFormat = kind;
    IndexBuffer* ib = nullptr;
    if (count > 0 && Device() &&
        Check(Device()->CreateIndexBuffer(uint32_t(count * size), D3DUSAGE_WRITEONLY, shortIndices ? D3DFMT_INDEX16 : D3DFMT_INDEX32,
                                          D3DPOOL_DEFAULT, &ib, nullptr))) {
        if (m_pIndexBuffer)
            m_pIndexBuffer->Release();
        m_pIndexBuffer = ib;
        // This clears the device's index binding, so the buffer must be bound again before an
        // indexed draw.
        Device()->SetIndices(nullptr);
        void* p = nullptr;
        if (Check(ib->Lock(0, 0, &p, 0)) && p) {
            std::memcpy(p, shortIndices ? static_cast<const void*>(m_aIndices16.data()) : m_aIndices32.data(), count * size);
            Check(ib->Unlock());
        }
    }
    // Both lists are emptied even when no buffer could be made, so a retry has to stage the
    // indices again.
    m_aIndices16.clear();
    m_aIndices32.clear();
}

bool CArbGeometryBuffer::DrawArrays(int primitive, int firstVertex, int count, bool bind)
{
    // True means only that the range was empty; an attempted draw returns false whether or not it
    // succeeded.
    if (count < 1)
        return true;
    if (primitive != ARB_TRIANGLE_LIST) {
        // Sound form: reported and not drawn (count triangles would read past the range).
        ArbInternalError("Invalid switch/case in CArbGeometryBuffer::DrawArrays()");
        return false;
    }
    if (bind)
        BindVertexBuffer();
    // `count` is in vertices: 7 draw two triangles and the seventh is ignored.
    if (Device() && count >= 3)
        Check(Device()->DrawPrimitive(D3DPT_TRIANGLELIST, uint32_t(firstVertex), uint32_t(count / 3)));
    return false;
}

bool CArbGeometryBuffer::DrawIndexed(int primitive, int firstIndex, int count, bool bind)
{
    if (count < 1)
        return true;
    if (bind)
        BindVertexBuffer();
    // The index buffer is not bound here, so the caller does that first. Ten indices make eight
    // triangles as a strip, each index after the second adding one, but three as a list.
    if (m_pIndexBuffer && count > 2 && Device()) {
        if (primitive == ARB_TRIANGLE_STRIP)
            Check(Device()->DrawIndexedPrimitive(D3DPT_TRIANGLESTRIP, 0, 0, uint32_t(GetNumVertices()), uint32_t(firstIndex),
                                                 uint32_t(count - 2)));
        else if (primitive == ARB_TRIANGLE_LIST)
            Check(Device()->DrawIndexedPrimitive(D3DPT_TRIANGLELIST, 0, 0, uint32_t(GetNumVertices()), uint32_t(firstIndex),
                                                 uint32_t(count / 3)));
        else
            ArbInternalError("Invalid switch/case in CArbGeometryBuffer::DrawIndexed()");
    }
    // Undoes only the binding made by this call. DrawArrays, in contrast, leaves its stream bound.
    if (bind)
        UnbindVertexBuffer();
    return false;
}

void CArbGeometryBuffer::UnbindVertexBuffer()
{
    if (Device())
        Device()->SetStreamSource(0, nullptr, 0, 0);
}

void CArbGeometryBuffer::UnbindIndexBuffer()
{
    if (Device())
        Device()->SetIndices(nullptr);
}

void CArbGeometryBuffer::UnbindShaders()
{
    // Null shaders select the fixed-function pipeline. With effects on, the shaders belong to the
    // open effect pass and must survive a buffer bind.
    if (!g_bArbEffects && Device()) {
        Device()->SetVertexShader(nullptr);
        Device()->SetPixelShader(nullptr);
    }
}

void CArbGeometryBuffer::SetAlphaTest(bool on)
{
    if (g_pArbStateDevice)
        g_pArbStateDevice->SetRenderState(D3DRS_ALPHATESTENABLE, on ? 1 : 0);
}

void CArbGeometryBuffer::SetAlphaFunction(int function, float reference)
{
    if (!g_pArbStateDevice)
        return;
    // The reference is on the device's 0 to 255 scale and its fraction is cut off: 84.9 becomes
    // 84, and 0.5 becomes 0.
    g_pArbStateDevice->SetRenderState(D3DRS_ALPHAREF, uint32_t(int32_t(reference)));
    g_pArbStateDevice->SetRenderState(D3DRS_ALPHAFUNC, function == 1 ? D3DCMP_GREATER : D3DCMP_LESS);
}

void CArbGeometryBuffer::SetFaceCulling(int mode)
{
    // The state names the winding that is thrown away: mode 2 drops clockwise faces, mode 1
    // counter-clockwise ones, and any other mode draws both.
    if (g_pArbStateDevice)
        g_pArbStateDevice->SetRenderState(D3DRS_CULLMODE, mode == 2 ? D3DCULL_CW : mode == 1 ? D3DCULL_CCW : D3DCULL_NONE);
}

// ---- immediate mode ----------------------------------------------------------

CArbImmediateModeBuffer::CArbImmediateModeBuffer(int capacity)
{
    // Reserves for the widest case, four floats per position and texture coordinate; a capacity of
    // 200 reserves 800 each. It is no limit, as the lists still grow.
    if (capacity > 0) {
        m_aPositions.reserve(size_t(capacity) * 4);
        m_aNormals.reserve(size_t(capacity) * 3);
        for (auto& layer : m_aTexCoords)
            layer.reserve(size_t(capacity) * 4);
    }
}

int CArbImmediateModeBuffer::GetNumVertices()
{
    // Twelve floats of size 3 are four vertices. The result is stored because FinishVertices
    // empties the list, and later draws still need the count.
    if (m_nMaxCoordSize > 0 && !m_aPositions.empty())
        m_nNumVertices = int(m_aPositions.size() / size_t(m_nMaxCoordSize));
    return m_nNumVertices;
}

void CArbImmediateModeBuffer::Vertex3f(float x, float y, float z)
{
    // The size only grows, so the two vertex calls must not be mixed: one of each stages 7 floats
    // at size 4, which FinishVertices refuses.
    m_nMaxCoordSize = std::max(m_nMaxCoordSize, 3);
    m_aPositions.push_back(x);
    m_aPositions.push_back(y);
    m_aPositions.push_back(z);
}

void CArbImmediateModeBuffer::Vertex4f(float x, float y, float z, float w)
{
    m_nMaxCoordSize = std::max(m_nMaxCoordSize, 4);
    m_aPositions.push_back(x);
    m_aPositions.push_back(y);
    m_aPositions.push_back(z);
    m_aPositions.push_back(w);
}

void CArbImmediateModeBuffer::TexCoord2f(int layer, float s, float t)
{
    if (layer < 0 || layer >= 8)
        return;
    m_anTexLayerSizes[layer] = std::max(m_anTexLayerSizes[layer], 2);
    m_aTexCoords[layer].push_back(s);
    m_aTexCoords[layer].push_back(t);
}

void CArbImmediateModeBuffer::TexCoord3f(int layer, float s, float t, float r)
{
    if (layer < 0 || layer >= 8)
        return;
    m_anTexLayerSizes[layer] = std::max(m_anTexLayerSizes[layer], 3);
    m_aTexCoords[layer].push_back(s);
    m_aTexCoords[layer].push_back(t);
    m_aTexCoords[layer].push_back(r);
}

void CArbImmediateModeBuffer::TexCoord4f(int layer, float s, float t, float r, float q)
{
    if (layer < 0 || layer >= 8)
        return;
    m_anTexLayerSizes[layer] = std::max(m_anTexLayerSizes[layer], 4);
    m_aTexCoords[layer].push_back(s);
    m_aTexCoords[layer].push_back(t);
    m_aTexCoords[layer].push_back(r);
    m_aTexCoords[layer].push_back(q);
}

void CArbImmediateModeBuffer::Normal3f(float x, float y, float z)
{
    m_aNormals.push_back(x);
    m_aNormals.push_back(y);
    m_aNormals.push_back(z);
}

void CArbImmediateModeBuffer::AddTexCoords(int count, int layer, int size, const float* data)
{
    if (count <= 0 || size <= 0 || layer < 0 || layer >= 8 || !data)
        return;
    // Replaces the layer's size where the TexCoord calls keep the larger one, so everything staged
    // in one layer must use the same size. `data` must hold count * size floats.
    m_anTexLayerSizes[layer] = size;
    m_aTexCoords[layer].insert(m_aTexCoords[layer].end(), data, data + size_t(count) * size_t(size));
}

void CArbImmediateModeBuffer::FinishVertices()
{
    // Taken first, while the positions are still staged.
    const int n = GetNumVertices();
    if (m_nMaxCoordSize < 1)
        ArbWarning("CArbImmediateModeBuffer::FinishVertices, m_nMaxCoordSize < 1, cannot run sanity test\n");
    int stride = 0;
    uint32_t format = 0;
    if (m_nMaxCoordSize > 0) {
        // Sizes are in bytes, four per float: three-float positions, normals and one two-float
        // layer give 12 + 12 + 8 = 32.
        stride = 4 * m_nMaxCoordSize;
        format = m_nMaxCoordSize == 3 ? D3DFVF_XYZ : D3DFVF_XYZW;
    }
    const bool normals = !m_aNormals.empty();
    if (normals) {
        stride += 12;
        format |= D3DFVF_NORMAL;
    }
    int layers = 0;
    // Every stream in use must cover exactly n vertices. Four vertices with normals and a
    // two-float layer need 12, 12 and 8 floats; normals may also be left out altogether.
    bool complete = (size_t(n) * size_t(std::max(m_nMaxCoordSize, 0)) == m_aPositions.size()) &&
                    (!normals || m_aNormals.size() == size_t(n) * 3);
    for (int l = 0; l < 8; ++l) {
        const int size = m_anTexLayerSizes[l];
        if (size <= 0)
            continue;
        stride += 4 * size;
        if (size > 4)
            ArbInternalError("Invalid switch/case in CArbGeometryBuffer::FinishVertices()");
        format |= SizeBits(l, size);
        ++layers;
        complete = complete && m_aTexCoords[l].size() == size_t(n) * size_t(size);
    }
    if (layers > 0)
        format |= uint32_t(layers) << 8;
    m_nStride = stride;
    m_uiFormat = format;

    // Sound form: streams staged for fewer (or more) vertices than positions
    // would be read past their end; such a buffer is reported, not finished.
    if (!complete) {
        ArbWarning("CArbImmediateModeBuffer::FinishVertices, staged attributes do not cover %d vertices\n", n);
    } else if (n > 0 && stride > 0 && int64_t(n) * stride <= 0x7FFFFFFF && Device()) {
        VertexBuffer* vb = nullptr;
        if (Check(Device()->CreateVertexBuffer(uint32_t(n * stride), D3DUSAGE_WRITEONLY, format, D3DPOOL_DEFAULT, &vb, nullptr))) {
            // The old buffer is released only once the new one exists.
            if (m_pVertexBuffer)
                m_pVertexBuffer->Release();
            m_pVertexBuffer = vb;
            Device()->SetStreamSource(0, nullptr, 0, 0);
            // The vertices are interleaved straight into the locked buffer.
            void* p = nullptr;
            if (Check(vb->Lock(0, 0, &p, 0)) && p) {
                float* out = static_cast<float*>(p);
                // Position, normal, then layers in rising order is the order the format code
                // implies. copy_n returns the advanced pointer, so the attributes follow each
                // other without gaps.
                for (int v = 0; v < n; ++v) {
                    out = std::copy_n(&m_aPositions[size_t(v) * size_t(m_nMaxCoordSize)], m_nMaxCoordSize, out);
                    if (normals)
                        out = std::copy_n(&m_aNormals[size_t(v) * 3], 3, out);
                    for (int l = 0; l < 8; ++l)
                        if (m_anTexLayerSizes[l] > 0)
                            out = std::copy_n(&m_aTexCoords[l][size_t(v) * size_t(m_anTexLayerSizes[l])], m_anTexLayerSizes[l], out);
                }
                Check(vb->Unlock());
            }
        }
    }
    // Staging is emptied whether or not a buffer was built. Coordinate and layer sizes stay, so a
    // refill must stage the same layers again or it is refused as incomplete.
    m_aPositions.clear();
    m_aNormals.clear();
    for (auto& layer : m_aTexCoords)
        layer.clear();
}

bool CArbImmediateModeBuffer::BindVertexBuffer()
{
    UnbindShaders();
    if (Device()) {
        Device()->SetFVF(m_uiFormat);
        // The stride is raised to 0 because -1 would turn into a huge unsigned value. The function
        // returns false in every case, so its result says nothing about success.
        Device()->SetStreamSource(0, m_pVertexBuffer, 0, uint32_t(std::max(m_nStride, 0)));
    }
    return false;
}

bool CArbImmediateModeBuffer::BindIndexBuffer()
{
    // False means nothing was bound and the device keeps its earlier index buffer.
    if (!m_pIndexBuffer || !Device())
        return false;
    Device()->SetIndices(m_pIndexBuffer);
    return true;
}

// ---- interleaved ---------------------------------------------------------------

void CArbInterleavedBuffer::BindFormat()
{
    // Sets the format alone and leaves the stream source as it is.
    UnbindShaders();
    if (Device())
        Device()->SetFVF(m_uiFormat);
}

bool CArbInterleavedBuffer::BindVertexBuffer()
{
    // Needs the format built by the declaration calls; without a vertex buffer it sets a null
    // stream.
    UnbindShaders();
    if (Device()) {
        Device()->SetFVF(m_uiFormat);
        Device()->SetStreamSource(0, m_pVertexBuffer, 0, uint32_t(std::max(m_nStride, 0)));
    }
    return false;
}
