#pragma once
// Effects: an effect text (parameters, samplers, techniques of passes with
// shaders and device states) compiled from memory into an object that sets
// its parameters through each pass's constant tables. The text is run
// through the preprocessor first (macros, includes), so macros may size
// arrays and decide which techniques exist; every pass's shaders are then
// compiled by plat::CompileShader.

#include <cstdint>

#include "Platform/D3D9/D3D9Interfaces.h"
#include "Platform/D3DX/D3DXMath.h"

// Opaque handle of a parameter, an array element, a technique or a pass;
// null for "not found".
using D3DXHANDLE = const void*;

// One macro; a list ends with an entry whose name and definition are null.
struct D3DXMACRO {
    const char* Name;
    const char* Definition;
};

enum D3DXINCLUDE_TYPE : uint32_t { D3DXINC_LOCAL = 0, D3DXINC_SYSTEM = 1 };

// The include opener: Open hands back the text of `fileName` (as written in
// the #include line), which stays valid until Close.
class ID3DXInclude {
public:
    virtual plat::d3d::Result Open(D3DXINCLUDE_TYPE type, const char* fileName, const void* parentData,
                                   const void** data, uint32_t* bytes) = 0;
    virtual plat::d3d::Result Close(const void* data) = 0;

protected:
    ~ID3DXInclude() = default;
};

// A block of bytes (compiler messages: text with a terminating zero).
class ID3DXBuffer : public plat::d3d::Unknown {
public:
    virtual void* GetBufferPointer() = 0;
    virtual uint32_t GetBufferSize() const = 0;
};

// Begin flags.
constexpr uint32_t D3DXFX_DONOTSAVESTATE = 1;

class ID3DXEffect : public plat::d3d::Unknown {
public:
    // Top-level parameters by name (a non-null parent finds nothing).
    virtual D3DXHANDLE GetParameterByName(D3DXHANDLE parent, const char* name) = 0;
    // Element `index` of an array parameter; null past the end or for a
    // parameter that is no array.
    virtual D3DXHANDLE GetParameterElement(D3DXHANDLE parameter, uint32_t index) = 0;
    virtual D3DXHANDLE GetTechniqueByName(const char* name) = 0;
    virtual plat::d3d::Result SetTechnique(D3DXHANDLE technique) = 0;

    // Starts the current technique; `passes` receives its pass count. With
    // flags 0 every device state a pass sets is given back at End.
    virtual plat::d3d::Result Begin(uint32_t* passes, uint32_t flags) = 0;
    // Sets the pass's shaders, states, samplers and every parameter.
    virtual plat::d3d::Result BeginPass(uint32_t pass) = 0;
    // Inside a pass: writes the parameters changed since the pass began or
    // the last commit, and nothing else.
    virtual plat::d3d::Result CommitChanges() = 0;
    virtual plat::d3d::Result EndPass() = 0;
    virtual plat::d3d::Result End() = 0;

    // Setters fail (D3DERR_INVALIDCALL) on a parameter of another kind.
    virtual plat::d3d::Result SetFloat(D3DXHANDLE parameter, float value) = 0;
    virtual plat::d3d::Result SetVector(D3DXHANDLE parameter, const D3DXVECTOR4* value) = 0;
    virtual plat::d3d::Result SetVectorArray(D3DXHANDLE parameter, const D3DXVECTOR4* values, uint32_t count) = 0;
    // M[r][c] of the effect's matrix = m[r][c], so mul(v, M) transforms row vectors.
    virtual plat::d3d::Result SetMatrix(D3DXHANDLE parameter, const D3DXMATRIX* value) = 0;
    virtual plat::d3d::Result SetTexture(D3DXHANDLE parameter, plat::d3d::BaseTexture* texture) = 0;
    // Reads a numeric parameter back (its default until set).
    virtual plat::d3d::Result GetVector(D3DXHANDLE parameter, D3DXVECTOR4* value) = 0;
};

// Compiles an effect text. `defines` may be null; `include` resolves the
// #include lines (null: they fail). Flags must be 0 and `pool` null. On
// failure `errors` (when given) receives the compiler's "file(line): error"
// text.
plat::d3d::Result D3DXCreateEffect(plat::d3d::Device* device, const void* data, uint32_t size,
                                   const D3DXMACRO* defines, ID3DXInclude* include, uint32_t flags, void* pool,
                                   ID3DXEffect** effect, ID3DXBuffer** errors);
