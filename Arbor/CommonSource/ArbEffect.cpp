/*
 * Compiles an effect file with its macros and includes, then hands out small technique and
 * constant objects that act on the compiled effect. The device has to be set before Load, and Load
 * has to succeed before techniques or constants are of use. Those objects hold the raw effect
 * pointer without a reference, so they go stale when the effect is loaded again or destroyed. A
 * draw begins a technique's pass, sets constants, commits them and ends the pass. The device and
 * the modelview-projection matrix are shared by all effects.
 */
#include "Arbor/CommonSource/ArbEffect.h"

#include "Arbor/CommonSource/ArbGeometryBuffer.h"
#include "Arbor/CommonSource/ArbReport.h"
#include "Arbor/CommonSource/ArbTexture.h"
#include "PXLib/Include/Shared/PXFile.h"

#include <cstring>

using namespace plat::d3d;

namespace {

plat::d3d::Device* g_pArbEffectDevice = nullptr;
// Identity until SetModelviewProjection first runs; afterwards the transposed product.
float g_afArbModelviewProjection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// The folder part of a path: up to and including its last '/' or '\'.
std::string ArbEffectFolder(const std::string& path)
{
    const size_t slash = path.find_last_of("/\\");
    return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

// ---- include opener -----------------------------------------------------------

Result tIncludeAccessor::Open(D3DXINCLUDE_TYPE, const char* fileName, const void*, const void** data, uint32_t* bytes)
{
    if (!fileName || !data || !bytes)
        return E_FAIL;
    // The parent data is ignored, so an include inside an included file is also looked up from the
    // effect's folder. With effect "fx/tree.fx", the name "common.fxh" becomes "fx/common.fxh"; an
    // effect path without a slash leaves the name as it is.
    const std::string path = ArbEffectFolder(m_pEffectPath ? m_pEffectPath : "") + fileName;
    // Paths past 259 characters do not fit the engine's path buffers.
    if (path.size() > 259) {
        ArbWarning("Include path too long (%zu characters): [%.64s...]", path.size(), path.c_str());
        return E_FAIL;
    }
    void* buffer = nullptr;
    // On success the buffer passes to D3DX, which gives it back through Close. The size is
    // reported in 32 bits, so a larger file is freed and refused.
    const uint64_t size = PXFile_Load(path.c_str(), arbor::kTreeHeapFlags, &buffer, 0);
    if (!buffer || size > 0xFFFFFFFFu) {
        if (buffer)
            PXFile_Free(buffer);
        return E_FAIL;
    }
    *data = buffer;
    *bytes = uint32_t(size);
    return D3D_OK;
}

Result tIncludeAccessor::Close(const void* data)
{
    // Frees what Open loaded, with the same file layer that allocated it.
    if (data)
        PXFile_Free(const_cast<void*>(data));
    return D3D_OK;
}

// ---- effect ---------------------------------------------------------------------

CArbEffect::~CArbEffect()
{
    if (m_pEffect)
        m_pEffect->Release();
}

void CArbEffect::SetDevice(plat::d3d::Device* device)
{
    g_pArbEffectDevice = device;
}

void CArbEffect::SetModelviewProjection(const float* projection, const float* modelview)
{
    // Row vectors multiply from the left, so modelview comes first. The transpose then moves the
    // translation from elements 12, 13, 14 to 3, 7, 11: with an identity projection, a move by (5,
    // 6, 7) is stored there. The product is finished in a local array before the shared one is
    // written.
    float product[16] = {};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            for (int k = 0; k < 4; ++k)
                product[r * 4 + c] += modelview[r * 4 + k] * projection[k * 4 + c];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            g_afArbModelviewProjection[r * 4 + c] = product[c * 4 + r];
}

const float* CArbEffect::GetModelviewProjection()
{
    return g_afArbModelviewProjection;
}

std::string CArbEffect::Load(const char* path, const arbor::ArbVector<std::string>& macros)
{
    std::string result;
    m_path = path ? path : "";
    if (PXFile_GetSizeByName(m_path.c_str()) < 0)
        return ArbFormatString("Shader file [%s] does not exist", m_path.c_str());
    // Sound form: an odd list would pair its last name with a definition
    // read past the end.
    if (macros.size() % 2 != 0)
        return ArbFormatString("Odd macro list (%zu strings) for [%s]", macros.size(), m_path.c_str());
    // One entry more than there are pairs, for the null terminator at which D3DX stops reading:
    // four strings make two pairs and three entries.
    const size_t entries = macros.size() / 2 + 1;
    D3DXMACRO* table = arbor::TreeNewArray<D3DXMACRO>(entries, "CArbEffect::Load");
    // The table only borrows the strings' characters, so `macros` must stay unchanged until the
    // compile call returns.
    for (size_t k = 0; k + 1 < entries; ++k)
        table[k] = {macros[2 * k].c_str(), macros[2 * k + 1].c_str()};
    table[entries - 1] = {nullptr, nullptr};

    void* data = nullptr;
    const uint64_t size = PXFile_Load(m_path.c_str(), arbor::kTreeHeapFlags, &data, 0);
    tIncludeAccessor include(m_path.c_str());
    // The old effect goes before the compile, so a failed compile leaves this object with no
    // effect. The early returns above leave the old effect in place.
    if (m_pEffect) {
        m_pEffect->Release();
        m_pEffect = nullptr;
    }
    ID3DXBuffer* errors = nullptr;
    const Result r = D3DXCreateEffect(g_pArbEffectDevice, data, uint32_t(size), table, &include, 0, nullptr, &m_pEffect,
                                      &errors);
    if (Failed(r)) {
        // The text is copied into the result before the error buffer is released. On success a
        // buffer of warnings is dropped, since a non-empty result means failure.
        result = errors ? static_cast<const char*>(errors->GetBufferPointer())
                        : ArbFormatString("Failed to compile [%s]", m_path.c_str());
        if (m_pEffect)
            m_pEffect->Release();
        m_pEffect = nullptr;
    }
    if (errors)
        errors->Release();
    if (data)
        PXFile_Free(data);
    arbor::TreeDeleteArray(table, "CArbEffect::Load");
    return result;
}

CArbTechnique CArbEffect::GetTechnique(const char* name) const
{
    // Without an effect or a match the technique comes back invalid, and its Begin reports the
    // name kept here.
    return CArbTechnique(name ? name : "", m_pEffect, m_pEffect ? m_pEffect->GetTechniqueByName(name) : nullptr);
}

CArbEffectConstant CArbEffect::GetConstant(const char* name) const
{
    if (!m_pEffect)
        return CArbEffectConstant();
    const size_t slash = m_path.find_last_of("/\\");
    const std::string described = (slash == std::string::npos ? m_path : m_path.substr(slash + 1)) + "::" + (name ? name : "");
    const D3DXHANDLE handle = m_pEffect->GetParameterByName(nullptr, name);
    // A missing constant is not fatal: the caller gets an invalid object whose setters warn under
    // this name, such as "tree.fx::name", and return false.
    if (!handle)
        ArbWarning("Failed to find FX constant [%s]\n", described.c_str());
    return CArbEffectConstant(m_pEffect, handle, described);
}

bool CArbEffect::CommitChanges() const
{
    // Constants set while a pass is open reach the device only through this call, so it belongs
    // between the setters and the draw.
    return m_pEffect && Succeeded(m_pEffect->CommitChanges());
}

// ---- technique ------------------------------------------------------------------

bool CArbTechnique::Begin(int pass) const
{
    // True leaves both the effect and the pass open, and the caller must then call End. After
    // false nothing is left open, and End must not be called.
    bool ok = false;
    if (m_hTechnique && m_pEffect) {
        m_pEffect->SetTechnique(m_hTechnique);
        uint32_t passes = 0;
        if (Succeeded(m_pEffect->Begin(&passes, 0))) {
            // A technique with two passes takes 0 and 1; pass 2 or -1 is reported and refused.
            if (pass >= 0 && uint32_t(pass) < passes)
                ok = Succeeded(m_pEffect->BeginPass(uint32_t(pass)));
            else
                ArbError("CArbTechnique::Begin, only %d passes defined, cannot bind pass %d", int(passes), pass);
            // Sound form: a begun effect is ended again when its pass cannot begin.
            if (!ok)
                m_pEffect->End();
        }
    }
    if (!ok)
        ArbError("CArbTechnique::Begin() failed for [%s]", m_name.c_str());
    return ok;
}

bool CArbTechnique::End() const
{
    if (m_hTechnique && m_pEffect) {
        // Both calls run before either result is tested, so a failed EndPass does not leave the
        // effect begun.
        const bool pass = Succeeded(m_pEffect->EndPass());
        const bool effect = Succeeded(m_pEffect->End());
        if (pass && effect)
            return true;
    }
    ArbError("CArbTechnique::End() failed\n");
    return false;
}

// ---- constants ------------------------------------------------------------------

bool CArbEffectConstant::SetVector(const float* v, const char* setter) const
{
    if (!IsValid()) {
        ArbWarning("%s() failure for [%s]", setter, m_name.c_str());
        return false;
    }
    const D3DXVECTOR4 vector{v[0], v[1], v[2], v[3]};
    return Succeeded(m_pEffect->SetVector(m_hParameter, &vector));
}

bool CArbEffectConstant::Set1f(float x) const
{
    if (!IsValid()) {
        ArbWarning("Set1f() failure for [%s]", m_name.c_str());
        return false;
    }
    return Succeeded(m_pEffect->SetFloat(m_hParameter, x));
}

bool CArbEffectConstant::Set2f(float x, float y) const
{
    // Missing components are sent as zero: Set2f(1, 2) sends (1, 2, 0, 0).
    const float v[4] = {x, y, 0, 0};
    return SetVector(v, "Set2f");
}

bool CArbEffectConstant::Set3fv(const float* v) const
{
    const float w[4] = {v[0], v[1], v[2], 0};
    return SetVector(w, "Set3fv");
}

bool CArbEffectConstant::Set4f(float x, float y, float z, float w) const
{
    const float v[4] = {x, y, z, w};
    return SetVector(v, "Set4f");
}

bool CArbEffectConstant::Set4fv(const float* v) const
{
    return SetVector(v, "Set4fv");
}

bool CArbEffectConstant::Set4fvArray(const float* vectors, int count, int firstElement) const
{
    if (!IsValid()) {
        ArbWarning("Set4f() failure for [%s]", m_name.c_str());
        return false;
    }
    D3DXHANDLE handle = m_hParameter;
    // Element 0 uses the array's own handle; a later start needs the handle of that element.
    // `vectors` must hold count * 4 floats.
    if (firstElement > 0) {
        handle = m_pEffect->GetParameterElement(m_hParameter, uint32_t(firstElement));
        if (!handle)
            return false;
    }
    if (count < 1 || !vectors)
        return false;
    return Succeeded(m_pEffect->SetVectorArray(handle, reinterpret_cast<const D3DXVECTOR4*>(vectors), uint32_t(count)));
}

bool CArbEffectConstant::SetMatrix(const float* m) const
{
    if (!IsValid()) {
        ArbWarning("SetMatrix() failure for [%s]", m_name.c_str());
        return false;
    }
    return Succeeded(m_pEffect->SetMatrix(m_hParameter, reinterpret_cast<const D3DXMATRIX*>(m)));
}

bool CArbEffectConstant::SetMatrixIndex(const float* m, int element) const
{
    if (!IsValid()) {
        ArbWarning("SetMatrixIndex() failure for [%s]", m_name.c_str());
        return false;
    }
    // Only the one matrix at `element` is written, and `m` must hold 16 floats.
    const D3DXHANDLE handle = m_pEffect->GetParameterElement(m_hParameter, uint32_t(element));
    return Succeeded(m_pEffect->SetMatrix(handle, reinterpret_cast<const D3DXMATRIX*>(m)));
}

bool CArbEffectConstant::SetModelviewProjectionMatrix() const
{
    if (!IsValid()) {
        ArbWarning("SetModelviewProjectionMatrix() failure for [%s]", m_name.c_str());
        return false;
    }
    // Sends the matrix as last stored, so SetModelviewProjection has to run first for each new
    // view.
    return Succeeded(m_pEffect->SetMatrix(m_hParameter, reinterpret_cast<const D3DXMATRIX*>(g_afArbModelviewProjection)));
}

bool CArbEffectConstant::SetTexture(const CArbTexture& texture, int stage, float mipBias) const
{
    Device* device = CArbTexture::GetDevice();
    // With effects off the texture goes straight to the device stage: the constant need not be
    // valid, the mip bias is not used, and a null texture clears the stage. With effects on, a
    // null texture returns false and the effect keeps its former one.
    if (!CArbGeometryBuffer::GetEffectsEnabled())
        return device && Succeeded(device->SetTexture(uint32_t(stage), texture.GetTexture()));
    if (!IsValid()) {
        ArbWarning("SetTexture() failure for [%s]", m_name.c_str());
        return false;
    }
    if (device) {
        // The sampler state takes a 32-bit integer but expects the float's bit pattern, so the
        // bits are copied and not converted: -0.5 is passed as 0xBF000000.
        uint32_t bits = 0;
        std::memcpy(&bits, &mipBias, 4);
        device->SetSamplerState(uint32_t(stage), D3DSAMP_MIPMAPLODBIAS, bits);
    }
    if (!texture.GetTexture())
        return false;
    return Succeeded(m_pEffect->SetTexture(m_hParameter, texture.GetTexture()));
}
