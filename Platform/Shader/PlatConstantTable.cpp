/*
 * Turns typed values for a shader's named constants into register writes on a ConstantSink. A
 * handle is the address of an entry in the table's own vector, so a lookup comes first, and the
 * setters check the handle with Owns before using it. Single values and float arrays go through
 * WriteScalars, matrices through WriteMatrices, and SetVectorArray packs its registers itself.
 * Each path builds a temporary register image and hands it to the sink in one call; the table
 * keeps no values.
 */
#include "Platform/Shader/PlatConstantTable.h"

#include <algorithm>
#include <cstring>

namespace plat {

ConstantTable::ConstantTable(ShaderStage stage, std::vector<ConstantDesc> constants)
    : stage_(stage), constants_(std::move(constants))
{
}

// The address range test refuses null and handles of other tables, including a copy of this one,
// whose entries lie elsewhere in memory.
bool ConstantTable::Owns(ConstantHandle h) const
{
    return h && !constants_.empty() && h >= constants_.data() && h < constants_.data() + constants_.size();
}

ConstantHandle ConstantTable::GetConstant(uint32_t index) const
{
    return index < constants_.size() ? &constants_[index] : nullptr;
}

ConstantHandle ConstantTable::GetConstantByName(const char* name) const
{
    if (!name)
        return nullptr;
    for (const ConstantDesc& d : constants_)
        if (d.name == name)
            return &d;
    return nullptr;
}

bool ConstantTable::GetConstantDesc(ConstantHandle h, ConstantDesc* desc) const
{
    if (!Owns(h) || !desc)
        return false;
    *desc = *h;
    return true;
}

// 0 is also a real register, so the result alone does not tell a sampler in register 0 from a
// refused handle.
uint32_t ConstantTable::GetSamplerIndex(ConstantHandle h) const
{
    return Owns(h) && h->registerSet == RegisterSet::Sampler ? h->registerIndex : 0;
}

namespace {
// Keeps the bit pattern instead of converting the value, so that an integer can travel in a float
// array: 1 becomes the float whose bits are 0x00000001.
float FromBits(uint32_t u)
{
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}
}  // namespace

// Scalars and vectors: each element owns whole registers; `count` floats
// fill the elements' components in order, as D3DX's SetFloatArray does.
bool ConstantTable::WriteScalars(ConstantSink* sink, const ConstantDesc& d, const float* v, uint32_t count) const
{
    if (!sink || d.registerSet == RegisterSet::Sampler || d.registerCount == 0)
        return false;
    const uint32_t perElement = d.columns * d.rows;
    const uint32_t regsPerElement = d.registerCount / (d.elements ? d.elements : 1);
    if (perElement == 0 || regsPerElement == 0)
        return false;
    // Zero filled, so components that no value reaches are written as 0: a float constant set to
    // 2.5 goes out as 2.5, 0, 0, 0.
    std::vector<float> regs(size_t(d.registerCount) * 4, 0.0f);
    uint32_t written = 0;
    // e walks the elements, k the values inside one, and written runs through v. For a float3[2]
    // given six floats, v[3] comes at e 1, k 0 and lands in .x of the second register, while .w of
    // the first stays 0.
    for (uint32_t e = 0; e < d.elements && written < count; ++e)
        for (uint32_t k = 0; k < perElement && written < count && k < regsPerElement * 4; ++k, ++written) {
            float value = v[written];
            // Int values are cut toward zero and stored as raw bits, so 2.7 becomes the word 2; a
            // nonzero bool value becomes the word 1.
            if (d.type == ParameterType::Int)
                value = FromBits(uint32_t(int32_t(value)));
            else if (d.type == ParameterType::Bool)
                value = FromBits(value != 0.0f ? 1u : 0u);
            // A vector fills one register; a scalar element takes .x of its own.
            const uint32_t reg = e * regsPerElement + (d.parameterClass == ParameterClass::Scalar ? 0 : k / 4);
            regs[size_t(reg) * 4 + (d.parameterClass == ParameterClass::Scalar ? 0 : k % 4)] = value;
        }
    if (written == 0)
        return false;
    const uint32_t used = (d.parameterClass == ParameterClass::Scalar)
                              ? (written + perElement - 1) / perElement * regsPerElement
                              : std::min(d.registerCount, (written + 3) / 4);
    const uint32_t n = std::max(1u, used);
    if (d.registerSet == RegisterSet::Float4)
        return sink->SetFloatRegisters(stage_, d.registerIndex, regs.data(), n);
    std::vector<int32_t> words(regs.size());
    // The image already holds integer bits for int and bool types, so it is copied byte for byte;
    // a numeric conversion would destroy them.
    std::memcpy(words.data(), regs.data(), regs.size() * sizeof(float));
    if (d.registerSet == RegisterSet::Int4)
        return sink->SetIntRegisters(stage_, d.registerIndex, words.data(), n);
    // A bool register holds one value, so just the .x word of each group of four is passed on.
    std::vector<int32_t> bools(n);
    for (uint32_t r = 0; r < n; ++r)
        bools[r] = words[size_t(r) * 4];
    return sink->SetBoolRegisters(stage_, d.registerIndex, bools.data(), n);
}

bool ConstantTable::WriteMatrices(ConstantSink* sink, const ConstantDesc& d, const float* m, uint32_t count,
                                  bool transpose) const
{
    if (!sink || (d.parameterClass != ParameterClass::MatrixRows && d.parameterClass != ParameterClass::MatrixColumns))
        return false;
    // Matrices beyond the constant's element count are left out rather than refused.
    const uint32_t elements = std::min(count, d.elements ? d.elements : 1);
    const uint32_t regsPerElement = d.registerCount / (d.elements ? d.elements : 1);
    if (elements == 0 || regsPerElement == 0)
        return false;
    std::vector<float> regs(size_t(elements) * regsPerElement * 4, 0.0f);
    for (uint32_t e = 0; e < elements; ++e) {
        const float* src = m + size_t(e) * 16;
        auto at = [&](uint32_t row, uint32_t col) { return transpose ? src[col * 4 + row] : src[row * 4 + col]; };
        for (uint32_t r = 0; r < regsPerElement; ++r)
            for (uint32_t c = 0; c < 4; ++c) {
                // Column-major constants hold one column of the matrix per
                // register; row-major ones one row.
                const bool columns = d.parameterClass == ParameterClass::MatrixColumns;
                // A float4x3 stored by columns takes three registers. There r 1, c 2 reads row 2,
                // column 1 of the source, which is src[9], or src[6] with transpose.
                const uint32_t row = columns ? c : r;
                const uint32_t col = columns ? r : c;
                // Components outside the declared size keep the 0 from the fill, although the
                // source is always a full 4x4.
                if (row < d.rows && col < d.columns)
                    regs[(size_t(e) * regsPerElement + r) * 4 + c] = at(row, col);
            }
    }
    return sink->SetFloatRegisters(stage_, d.registerIndex, regs.data(), elements * regsPerElement);
}

bool ConstantTable::SetFloat(ConstantSink* sink, ConstantHandle h, float v) const
{
    return Owns(h) && WriteScalars(sink, *h, &v, 1);
}

bool ConstantTable::SetFloatArray(ConstantSink* sink, ConstantHandle h, const float* v, uint32_t count) const
{
    return Owns(h) && v && WriteScalars(sink, *h, v, count);
}

bool ConstantTable::SetInt(ConstantSink* sink, ConstantHandle h, int32_t v) const
{
    // WriteScalars takes floats, and turns the value back into an integer when the constant's type
    // is Int.
    const float f = float(v);
    return Owns(h) && WriteScalars(sink, *h, &f, 1);
}

bool ConstantTable::SetBool(ConstantSink* sink, ConstantHandle h, bool v) const
{
    const float f = v ? 1.0f : 0.0f;
    return Owns(h) && WriteScalars(sink, *h, &f, 1);
}

bool ConstantTable::SetVector(ConstantSink* sink, ConstantHandle h, const float v[4]) const
{
    return SetVectorArray(sink, h, v, 1);
}

bool ConstantTable::SetVectorArray(ConstantSink* sink, ConstantHandle h, const float* v, uint32_t count) const
{
    if (!Owns(h) || !v || count == 0)
        return false;
    if (h->parameterClass == ParameterClass::MatrixRows || h->parameterClass == ParameterClass::MatrixColumns)
        return false;
    // Each vector is one register whatever the constant's width.
    const uint32_t n = std::min(count, h->registerCount);
    std::vector<float> regs(size_t(n) * 4);
    std::memcpy(regs.data(), v, regs.size() * sizeof(float));
    if (h->type == ParameterType::Int || h->type == ParameterType::Bool)
        for (float& f : regs)
            f = FromBits(h->type == ParameterType::Int ? uint32_t(int32_t(f)) : (f != 0.0f ? 1u : 0u));
    return sink && sink->SetFloatRegisters(stage_, h->registerIndex, regs.data(), n);
}

bool ConstantTable::SetMatrix(ConstantSink* sink, ConstantHandle h, const float m[16]) const
{
    return Owns(h) && m && WriteMatrices(sink, *h, m, 1, false);
}

bool ConstantTable::SetMatrixArray(ConstantSink* sink, ConstantHandle h, const float* m, uint32_t count) const
{
    return Owns(h) && m && WriteMatrices(sink, *h, m, count, false);
}

bool ConstantTable::SetMatrixTranspose(ConstantSink* sink, ConstantHandle h, const float m[16]) const
{
    return Owns(h) && m && WriteMatrices(sink, *h, m, 1, true);
}

}  // namespace plat
