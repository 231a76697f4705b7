#pragma once
// The forest's effect: one effect file compiled through the engine's file
// systems with a list of macros, its #include lines resolved next to the
// effect file; techniques and named constants handed out from it, and
// constant setters with uniform failure reports.

#include <string>

#include "Arbor/Include/ArborMemory.h"
#include "Platform/D3DX/D3DXEffect.h"

class CArbTexture;

// The include opener: reads included files from the effect file's folder.
class tIncludeAccessor final : public ID3DXInclude {
public:
    explicit tIncludeAccessor(const char* effectPath) : m_pEffectPath(effectPath) {}
    plat::d3d::Result Open(D3DXINCLUDE_TYPE type, const char* fileName, const void* parentData, const void** data,
                           uint32_t* bytes) override;
    plat::d3d::Result Close(const void* data) override;

private:
    const char* m_pEffectPath;
};

class CArbTechnique {
public:
    CArbTechnique() = default;
    CArbTechnique(std::string name, ID3DXEffect* effect, D3DXHANDLE handle)
        : m_name(std::move(name)), m_pEffect(effect), m_hTechnique(handle)
    {
    }
    bool Begin(int pass) const;
    bool End() const;
    bool IsValid() const { return m_pEffect && m_hTechnique; }
    const std::string& GetName() const { return m_name; }

private:
    std::string m_name;
    ID3DXEffect* m_pEffect = nullptr;
    D3DXHANDLE m_hTechnique = nullptr;
};

class CArbEffectConstant {
public:
    CArbEffectConstant() = default;
    CArbEffectConstant(ID3DXEffect* effect, D3DXHANDLE handle, std::string name)
        : m_pEffect(effect), m_hParameter(handle), m_name(std::move(name))
    {
    }

    bool Set1f(float x) const;
    bool Set2f(float x, float y) const;
    bool Set3fv(const float* v) const;
    bool Set4f(float x, float y, float z, float w) const;
    bool Set4fv(const float* v) const;
    bool Set4fvArray(const float* vectors, int count, int firstElement) const;
    bool SetMatrix(const float* m) const;
    bool SetMatrixIndex(const float* m, int element) const;
    bool SetModelviewProjectionMatrix() const;
    bool SetTexture(const CArbTexture& texture, int stage, float mipBias) const;

    bool IsValid() const { return m_pEffect && m_hParameter; }
    const std::string& GetName() const { return m_name; }

private:
    bool SetVector(const float* v, const char* setter) const;

    ID3DXEffect* m_pEffect = nullptr;
    D3DXHANDLE m_hParameter = nullptr;
    std::string m_name;
};

class CArbEffect {
public:
    CArbEffect() = default;
    ~CArbEffect();
    CArbEffect(const CArbEffect&) = delete;
    CArbEffect& operator=(const CArbEffect&) = delete;

    // The device effects are compiled for.
    static void SetDevice(plat::d3d::Device* device);
    // Stores the transpose of modelview x projection (row vectors).
    static void SetModelviewProjection(const float* projection, const float* modelview);
    static const float* GetModelviewProjection();

    // Empty on success, else the error text. `macros` holds name,
    // definition pairs.
    std::string Load(const char* path, const arbor::ArbVector<std::string>& macros);
    CArbTechnique GetTechnique(const char* name) const;
    CArbEffectConstant GetConstant(const char* name) const;
    bool CommitChanges() const;
    ID3DXEffect* GetEffect() const { return m_pEffect; }

private:
    std::string m_path;
    ID3DXEffect* m_pEffect = nullptr;
};
