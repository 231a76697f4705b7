#pragma once
// The constant table of a compiled shader (the ID3DXConstantTable role):
// every global constant with its register set, register and size, and
// setters that turn values into register writes through a sink the device
// provides (SetVertexShaderConstantF / SetPixelShaderConstantF).
//
// All numeric constants live in the stage's float register file: int and
// bool constants are folded into it, one register each (the value in .x as
// a 32-bit int, or 0/1 for bool), and report register set Float4.

#include "Platform/Shader/PlatShaderCode.h"

#include <cstdint>
#include <string>
#include <vector>

namespace plat {

// Numbering as the D3DX constant descriptions use it.
enum class RegisterSet : uint32_t { Bool = 0, Int4 = 1, Float4 = 2, Sampler = 3 };
enum class ParameterClass : uint32_t {
    Scalar = 0,
    Vector = 1,
    MatrixRows = 2,
    MatrixColumns = 3,
    Object = 4,
    Struct = 5
};
enum class ParameterType : uint32_t {
    Void = 0,
    Bool = 1,
    Int = 2,
    Float = 3,
    String = 4,
    Texture = 5,
    Texture1D = 6,
    Texture2D = 7,
    Texture3D = 8,
    TextureCube = 9,
    Sampler = 10,
    Sampler1D = 11,
    Sampler2D = 12,
    Sampler3D = 13,
    SamplerCube = 14
};

struct ConstantDesc {
    std::string name;
    RegisterSet registerSet = RegisterSet::Float4;
    uint32_t registerIndex = 0;
    uint32_t registerCount = 0;
    ParameterClass parameterClass = ParameterClass::Scalar;
    ParameterType type = ParameterType::Float;
    uint32_t rows = 1;
    uint32_t columns = 1;
    uint32_t elements = 1;
    uint32_t structMembers = 0;
    uint32_t bytes = 0;
};

// What the table writes into: the device's register file of one stage.
class ConstantSink {
public:
    virtual ~ConstantSink() = default;
    // `data` holds vec4Count * 4 floats (raw 32-bit words for int/bool).
    virtual bool SetFloatRegisters(ShaderStage stage, uint32_t start, const float* data, uint32_t vec4Count) = 0;
    // Int registers (4 ints each) and bool registers (one each) of constants
    // declared with register(iN) / register(bN).
    virtual bool SetIntRegisters(ShaderStage, uint32_t /*start*/, const int32_t* /*data*/, uint32_t /*vec4Count*/) { return false; }
    virtual bool SetBoolRegisters(ShaderStage, uint32_t /*start*/, const int32_t* /*data*/, uint32_t /*count*/) { return false; }
};

// Opaque per table; null for "not found".
using ConstantHandle = const ConstantDesc*;

class ConstantTable {
public:
    ConstantTable() = default;
    ConstantTable(ShaderStage stage, std::vector<ConstantDesc> constants);

    ShaderStage Stage() const { return stage_; }
    uint32_t ConstantCount() const { return uint32_t(constants_.size()); }
    ConstantHandle GetConstant(uint32_t index) const;
    // Top-level constants only (the parent handle of the D3DX call is null).
    ConstantHandle GetConstantByName(const char* name) const;
    bool GetConstantDesc(ConstantHandle h, ConstantDesc* desc) const;
    // Sampler register of a sampler constant; 0 for anything else, as D3DX.
    uint32_t GetSamplerIndex(ConstantHandle h) const;
    const std::vector<ConstantDesc>& Constants() const { return constants_; }

    bool SetFloat(ConstantSink* sink, ConstantHandle h, float v) const;
    bool SetFloatArray(ConstantSink* sink, ConstantHandle h, const float* v, uint32_t count) const;
    bool SetInt(ConstantSink* sink, ConstantHandle h, int32_t v) const;
    bool SetBool(ConstantSink* sink, ConstantHandle h, bool v) const;
    // float4 vectors; a float3 constant takes the first three components.
    bool SetVector(ConstantSink* sink, ConstantHandle h, const float v[4]) const;
    bool SetVectorArray(ConstantSink* sink, ConstantHandle h, const float* v, uint32_t count) const;
    // Row-major 4x4 matrices (m[row * 4 + column]), as the engine keeps them.
    bool SetMatrix(ConstantSink* sink, ConstantHandle h, const float m[16]) const;
    bool SetMatrixArray(ConstantSink* sink, ConstantHandle h, const float* m, uint32_t count) const;
    bool SetMatrixTranspose(ConstantSink* sink, ConstantHandle h, const float m[16]) const;

private:
    bool Owns(ConstantHandle h) const;
    bool WriteScalars(ConstantSink* sink, const ConstantDesc& d, const float* v, uint32_t count) const;
    bool WriteMatrices(ConstantSink* sink, const ConstantDesc& d, const float* m, uint32_t count, bool transpose) const;

    ShaderStage stage_ = ShaderStage::Vertex;
    std::vector<ConstantDesc> constants_;
};

}  // namespace plat
