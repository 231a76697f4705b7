#pragma once
// Effect files (".sha"): texts in the style of an effect file, read by the
// engine's own line parser. They declare variables (textures, samplers,
// matrices, numbers, strings) and techniques made of passes; each pass keeps
// what it requested of the render-state machine as a state block, plus the
// shader entry points and profiles the shader generator compiles from the
// same text. Every material effect works on its own instance of a parsed
// file: the variables and fix-ups are copied, techniques and passes shared.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "MS3DState.h"
#include "MSInterface.h"
#include "Platform/D3D9/D3D9Types.h"
#include "PXAsset.h"
#include "pmatrix.h"

class tPXBitmap;

constexpr uint32_t kPCMaterial_TextureKind = PXAsset_Code("TEXT");
constexpr uint32_t kPCMaterial_SamplerKind = PXAsset_Code("SAMP");
constexpr uint32_t kPCMaterial_DWordKind = PXAsset_Code("DWRD");
constexpr uint32_t kPCMaterial_StringKind = PXAsset_Code("STRG");
constexpr uint32_t kPCMaterial_MatrixKind = (uint32_t('M') << 24) | (uint32_t('T') << 16) | (uint32_t('X') << 8);

constexpr size_t kPCMaterial_LineMax = 511;     // characters of one ".sha" line
constexpr size_t kPCMaterial_VariableName = 32;  // characters of a variable's name
constexpr size_t kPCMaterial_ProfileMax = 7;    // characters of a profile ("vs_3_0")
constexpr size_t kPCMaterial_EntryMax = 31;     // characters of an entry point

class tPCMaterial_Variable {
public:
    tPCMaterial_Variable(uint32_t kind, const char* name);
    virtual ~tPCMaterial_Variable() = default;
    virtual tPCMaterial_Variable* Clone() const = 0;
    virtual void* ValueAddress() = 0;

    uint32_t kind;
    char name[kPCMaterial_VariableName + 1] = {};
    tPCMaterial_Variable* linked = nullptr;  // a texture's sampler
};

class tPCMaterial_Texture : public tPCMaterial_Variable {
public:
    explicit tPCMaterial_Texture(const char* name) : tPCMaterial_Variable(kPCMaterial_TextureKind, name) {}
    ~tPCMaterial_Texture() override { SetBitmap(nullptr); }
    tPCMaterial_Variable* Clone() const override;
    void* ValueAddress() override { return &bitmap; }
    // Holds one reference on the bitmap.
    void SetBitmap(tPXBitmap* b);
    tPXBitmap* bitmap = nullptr;
};

class tPCMaterial_Sampler : public tPCMaterial_Variable {
public:
    explicit tPCMaterial_Sampler(const char* name) : tPCMaterial_Variable(kPCMaterial_SamplerKind, name) {}
    tPCMaterial_Variable* Clone() const override;
    void* ValueAddress() override { return &states; }
    char textureName[kPCMaterial_VariableName + 1] = {};
    tMS3DStateBlock states;  // recorded for sampler 0
};

class tPCMaterial_DWord : public tPCMaterial_Variable {
public:
    explicit tPCMaterial_DWord(const char* name, uint32_t v = 0)
        : tPCMaterial_Variable(kPCMaterial_DWordKind, name), value(v) {}
    tPCMaterial_Variable* Clone() const override { return new tPCMaterial_DWord(name, value); }
    void* ValueAddress() override { return &value; }
    uint32_t value;
};

class tPCMaterial_String : public tPCMaterial_Variable {
public:
    tPCMaterial_String(const char* name, std::string v)
        : tPCMaterial_Variable(kPCMaterial_StringKind, name), value(std::move(v)) {}
    tPCMaterial_Variable* Clone() const override { return new tPCMaterial_String(name, value); }
    void* ValueAddress() override { return &value; }
    std::string value;
};

class tPCMaterial_Matrix : public tPCMaterial_Variable {
public:
    explicit tPCMaterial_Matrix(const char* name);
    tPCMaterial_Variable* Clone() const override;
    void* ValueAddress() override { return &value; }
    msmatrix storage;
    const msmatrix* value;  // the variable's own identity until set
};

class tPCMaterial_EffectFile;

// A pass state bound to a variable, applied before the pass's block.
class tPCMaterial_FixUp {
public:
    virtual ~tPCMaterial_FixUp() = default;
    virtual void Undo(tMS3DStateMachine& machine) = 0;
    // A copy bound to the instance's variable of the same name and kind
    // (null when the instance has none).
    virtual tPCMaterial_FixUp* Clone(tPCMaterial_EffectFile& instance) const = 0;
    virtual void Apply(tMS3DStateMachine& machine) = 0;

    char name[64] = {};
    uint32_t target = 0;  // sampler, stage or transform number
    uint32_t state = 0;   // texture-stage state of a stage fix-up
    tPCMaterial_Variable* variable = nullptr;
    tPCMaterial_FixUp* next = nullptr;
};

class tPCMaterial_MatrixFixUp : public tPCMaterial_FixUp {
public:
    void Undo(tMS3DStateMachine& machine) override;
    tPCMaterial_FixUp* Clone(tPCMaterial_EffectFile& instance) const override;
    void Apply(tMS3DStateMachine& machine) override;
};

class tPCMaterial_TextureFixUp : public tPCMaterial_FixUp {
public:
    void Undo(tMS3DStateMachine& machine) override;
    tPCMaterial_FixUp* Clone(tPCMaterial_EffectFile& instance) const override;
    void Apply(tMS3DStateMachine& machine) override;
    const tMS3DStateBlock* samplerStates = nullptr;  // the linked sampler's block
};

class tPCMaterial_TextureStageStateFixUp : public tPCMaterial_FixUp {
public:
    void Undo(tMS3DStateMachine& machine) override;
    tPCMaterial_FixUp* Clone(tPCMaterial_EffectFile& instance) const override;
    void Apply(tMS3DStateMachine& machine) override;
};

class tPCMaterial_RenderStateFixUp : public tPCMaterial_FixUp {
public:
    void Undo(tMS3DStateMachine& machine) override;
    tPCMaterial_FixUp* Clone(tPCMaterial_EffectFile& instance) const override;
    void Apply(tMS3DStateMachine& machine) override;
};

struct tPCMaterial_Pass : tMS3DStateBlock {
    int32_t refCount = 1;
    char name[64] = {};
    uint32_t texCoordIndex[kMS3DState_StageCount] = {};
    uint32_t texCoordCount = 0;  // stages whose index was set
    uint8_t texCoordSet = 0;     // bit per stage
    char vsProfile[kPCMaterial_ProfileMax + 1] = {};
    char vsEntry[kPCMaterial_EntryMax + 1] = {};
    char psProfile[kPCMaterial_ProfileMax + 1] = {};
    char psEntry[kPCMaterial_EntryMax + 1] = {};
    tPCMaterial_Pass* next = nullptr;
    std::vector<uint32_t> fixUps;  // indexes into the file's fix-up array
};

struct tPCMaterial_Technique {
    int32_t refCount = 1;
    char name[64] = {};
    uint32_t interfaceFlags = 0;
    uint32_t colorRegister = 0;
    uint32_t texCoordRegister = 0;
    uint32_t normalMapTexCoord = 0;  // 4 characters, the first in the high byte
    float worldSpace = 0.0f;
    char userTexture[64] = {};
    bool multiTarget = false;
    bool enabled = true;
    bool valid = false;
    uint32_t passCount = 0;
    tPCMaterial_Pass* passes = nullptr;

    tPCMaterial_Pass* GetPass(uint32_t index) const;
};

class tPXAssetReferenceable;

// The textures of a material effect, by stage (the material's side).
struct tPCMaterial_EffectTextures {
    tPXBitmap* stages[kMS3DState_StageCount] = {};
};

class tPCMaterial_EffectFile {
public:
    tPCMaterial_EffectFile() = default;
    ~tPCMaterial_EffectFile();
    tPCMaterial_EffectFile(const tPCMaterial_EffectFile&) = delete;
    tPCMaterial_EffectFile& operator=(const tPCMaterial_EffectFile&) = delete;

    // A copy sharing techniques and passes, with its own variables and
    // fix-ups, and the effect's textures bound.
    void Instantiate(tPCMaterial_EffectFile** instance, const tPCMaterial_EffectTextures* effect) const;
    void BindTextures(const tPCMaterial_EffectTextures& effect);
    void RebindTextures(const tPCMaterial_EffectTextures& effect);

    // The name is taken up to the first blank, tab or '>'; exact match.
    tPCMaterial_Variable* FindVariable(const char* name, uint32_t kind) const;
    bool SetTexture(const char* name, tPXBitmap* bitmap);
    bool SetDWord(const char* name, uint32_t value);
    bool GetDWord(const char* name, uint32_t* value) const;
    bool SetMatrix(const char* name, const msmatrix* matrix);
    tPCMaterial_Variable* FindOrAddSampler(const char* samplerName, const char* textureName);

    uint32_t Begin() const;
    void BeginPass(uint32_t index);
    void EndPass(uint32_t index);
    void End() {}
    int ValidateTechnique(tPCMaterial_Technique* technique = nullptr);
    void SelectTechnique();

    const char* Name() const { return m_name; }
    uint32_t TechniqueCount() const { return uint32_t(m_techniques.size()); }
    tPCMaterial_Technique* GetTechnique(uint32_t index) const
    {
        return index < m_techniques.size() ? m_techniques[index] : nullptr;
    }
    tPCMaterial_Technique* CurrentTechnique() const { return m_current; }
    void SetCurrentTechnique(tPCMaterial_Technique* t) { m_current = t; }
    uint32_t VariableCount() const { return uint32_t(m_variables.size()); }
    tPCMaterial_Variable* GetVariable(uint32_t index) const { return m_variables[index].get(); }
    uint32_t FixUpCount() const { return uint32_t(m_fixUps.size()); }
    tPCMaterial_FixUp* GetFixUp(uint32_t index) const { return index < m_fixUps.size() ? m_fixUps[index] : nullptr; }
    tPCMaterial_Variable* StageVariable(uint32_t stage) const { return stage < 8 ? m_stageVariables[stage] : nullptr; }

private:
    friend class tMSEffectParser;
    friend int MSMaterial_ParseEffectFile(const char*, const char*, uint32_t, tPCMaterial_EffectFile**);
    tPCMaterial_Variable* AddVariable(tPCMaterial_Variable* v);
    void RebuildFixUpArray();

    char m_name[64] = {};
    std::vector<tPCMaterial_Technique*> m_techniques;
    tPCMaterial_Technique* m_current = nullptr;
    std::vector<std::unique_ptr<tPCMaterial_Variable>> m_variables;
    std::vector<std::unique_ptr<tPCMaterial_FixUp>> m_fixUpList;  // file order
    std::vector<tPCMaterial_FixUp*> m_fixUps;                     // the array the passes index
    tPCMaterial_Variable* m_stageVariables[kMS3DState_StageCount] = {};
};

// Parses an effect file's text into a new file object named after `name` up
// to its first '.'. Always 0; a text with nothing usable gives a file with no
// techniques.
int MSMaterial_ParseEffectFile(const char* name, const char* text, uint32_t length, tPCMaterial_EffectFile** file);

// Pass validation against the device's capabilities (see MSEffectValidate.cpp).
int MSMaterial_ValidateTechnique(tPCMaterial_Technique* technique);
int MSMaterial_ValidatePass(tPCMaterial_Pass* pass);
bool MSMaterial_CheckFixedFunction(tMS3DStateMachine& machine);
// The checks by value kind: true when the device supports the value; a
// refusal writes its "STATE ERROR - " line.
bool MSMaterial_CheckTextureOp(const plat::d3d::Caps& caps, uint32_t op);
bool MSMaterial_CheckCompare(const plat::d3d::Caps& caps, uint32_t func);
bool MSMaterial_CheckCull(const plat::d3d::Caps& caps, uint32_t mode);
bool MSMaterial_CheckStencilOp(const plat::d3d::Caps& caps, uint32_t op);
bool MSMaterial_CheckBlendOp(const plat::d3d::Caps& caps, uint32_t op);
bool MSMaterial_CheckSrcBlend(const plat::d3d::Caps& caps, uint32_t factor);
bool MSMaterial_CheckDestBlend(const plat::d3d::Caps& caps, uint32_t factor);

// Debug output of the effect code ("STATE ERROR - ..." lines, parse
// warnings). Tests may catch it; null restores the default sink.
using tMSEffectDebugSink = void (*)(const char* text, void* user);
void MSEffect_SetDebugSink(tMSEffectDebugSink sink, void* user);
void MSEffect_Debug(const char* format, ...) __attribute__((format(printf, 1, 2)));
