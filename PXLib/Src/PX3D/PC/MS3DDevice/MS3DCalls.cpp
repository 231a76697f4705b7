#include "MS3DDevice.h"

using namespace plat::d3d;

namespace {
// The object last given to the device for one state, with a reference of its
// own so that no other object can take its address while it is kept. A
// cleared record knows nothing: the next set always reaches the device.
template <class T>
class tKept {
public:
    // False when `object` (null included) is the one kept already.
    bool Replace(T* object)
    {
        if (m_known && object == m_object)
            return false;
        Hold(object);
        m_known = true;
        return true;
    }
    void Clear()
    {
        Hold(nullptr);
        m_known = false;
    }

private:
    void Hold(T* object)
    {
        if (object)
            object->AddRef();
        T* old = m_object;
        m_object = object;
        if (old)
            old->Release();
    }
    T* m_object = nullptr;
    bool m_known = false;
};

tKept<VertexDeclaration> g_declaration;
tKept<VertexShader> g_vertexShader;
tKept<PixelShader> g_pixelShader;
uint64_t g_recordSerial = 1;  // main thread, as the device calls

Device* D3D(tMS3DDevice* device)
{
    return device ? device->GetD3DDevice() : nullptr;
}
}  // namespace

Result MS3D_SetStreamSource(tMS3DDevice* device, uint32_t stream, VertexBuffer* buffer, uint32_t stride)
{
    Device* d = D3D(device);
    return d ? d->SetStreamSource(stream, buffer, 0, stride) : D3DERR_INVALIDCALL;
}

Result MS3D_SetIndices(tMS3DDevice* device, IndexBuffer* buffer)
{
    Device* d = D3D(device);
    return d ? d->SetIndices(buffer) : D3DERR_INVALIDCALL;
}

void MS3D_SetVertexDeclaration(tMS3DDevice* device, VertexDeclaration* declaration)
{
    Device* d = D3D(device);
    if (d && g_declaration.Replace(declaration))
        d->SetVertexDeclaration(declaration);
}

void MS3D_SetVertexShader(tMS3DDevice* device, VertexShader* shader)
{
    Device* d = D3D(device);
    if (d && g_vertexShader.Replace(shader))
        d->SetVertexShader(shader);
}

void MS3D_SetPixelShader(tMS3DDevice* device, PixelShader* shader)
{
    Device* d = D3D(device);
    if (d && g_pixelShader.Replace(shader))
        d->SetPixelShader(shader);
}

Result MS3D_SetFVF(tMS3DDevice* device, uint32_t fvf)
{
    Device* d = D3D(device);
    if (!d)
        return D3DERR_INVALIDCALL;
    g_declaration.Clear();
    return d->SetFVF(fvf);
}

uint64_t MS3D_StateRecordSerial() { return g_recordSerial; }

void MS3D_ClearStateRecords()
{
    ++g_recordSerial;
    g_declaration.Clear();
    g_vertexShader.Clear();
    g_pixelShader.Clear();
}
