// The material asset's shared part and the run-time material writer.

#include "PXMaterial.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "PXBitmap.h"
#include "PXDebug.h"
#include "PXFile.h"
#include "PXStream.h"

namespace {

// The definition being built on this thread (BeginCreate to EndCreate).
thread_local std::unique_ptr<tPXMaterialWriter> t_writer;

}  // namespace

// Exchanges bits 0-7 with bits 16-23 and keeps the rest: 0x11223344 becomes 0x11443322. Applying
// it twice gives the first value back.
uint32_t PXMaterial_SwapRedBlue(uint32_t c)
{
    return (c & 0xFF00FF00u) | ((c >> 16) & 0xFFu) | ((c & 0xFFu) << 16);
}

// ---------------------------------------------------------------------------
// Effects.

tPXBitmap* tPXMaterial::tEffect::GetTexture(int stage) const
{
    return stage >= 0 && stage < kPXMaterial_MaxTextures ? m_textures[stage] : nullptr;
}

// Swaps only a stage that already has a texture; null means nothing changed. Reference counts are
// left to the caller, as in tPXMaterial::SetTexture.
tPXBitmap* tPXMaterial::tEffect::ReplaceTexture(tPXMaterial*, int stage, tPXBitmap* bitmap)
{
    if (stage < 0 || stage >= kPXMaterial_MaxTextures || !m_textures[stage])
        return nullptr;
    tPXBitmap* old = m_textures[stage];
    m_textures[stage] = bitmap;
    return old;
}

// Returns how many stages changed, so that the caller can move one reference for each. A null old
// matches nothing, so empty stages are not filled.
int tPXMaterial::tEffect::ReplaceTextureEverywhere(tPXMaterial*, tPXBitmap* old, tPXBitmap* replacement)
{
    int n = 0;
    for (tPXBitmap*& t : m_textures)
        if (old && t == old) {
            t = replacement;
            ++n;
        }
    return n;
}

// ---------------------------------------------------------------------------
// The material.

tPXMaterial::tPXMaterial(const char* name) : tPXAssetReferenceable(name) {}

tPXMaterial::~tPXMaterial()
{
    FreeParameters();
}

void tPXMaterial::FreeData()
{
    m_effectCount = 0;
    m_instances.clear();
    m_flags &= uint16_t(~kInstances);
}

// Reads a run of 32-bit words whose length and order depend on the low 16 bits of versionWord.
// Nothing is stored in the material until the version, the size and the read have all passed. Only
// the number of effects comes from here, not the effects.
bool tPXMaterial::Load(tPXFileReader& reader, uint32_t size, uint32_t versionWord)
{
    const uint32_t version = versionWord & 0xFFFF;
    uint32_t words = 0;
    switch (version) {
    case 1:
    case 2:
    case 3:
        words = 10;
        break;
    case 4:
        words = 7;
        break;
    case 5:
        words = 8;
        break;
    default:
        PXDebug_Printf("Material %s: data version %u refused\n", GetName(), version);
        return false;
    }
    if (size < words * 4) {
        PXDebug_Printf("Material %s: %u bytes of data for version %u\n", GetName(), size, version);
        return false;
    }
    uint32_t all[10] = {};
    if (!reader.ReadU32Array(all, words))
        return false;
    // Copies the bits, as the word already holds a float's pattern; a cast would convert the
    // integer's value.
    auto f = [](uint32_t v) {
        float x;
        std::memcpy(&x, &v, 4);
        return x;
    };
    m_ambient = all[0];
    m_diffuse = all[1];
    m_specular = all[2];
    m_shininess = f(all[3]);
    switch (version) {
    case 1:
        m_effectCount = all[9];
        break;
    case 2:
    case 3:
        m_cullMode = all[8];
        m_effectCount = all[9];
        break;
    case 4:
        m_specularPower = f(all[4]);
        m_cullMode = all[5];
        m_effectCount = all[6];
        break;
    default:
        m_specularPower = f(all[4]);
        m_cullMode = all[5];
        m_indexOfRefraction = f(all[6]);
        m_effectCount = all[7];
        break;
    }
    return true;
}

// Data held by reference belongs to the caller and must not be deleted here.
void tPXMaterial::FreeSlot(tPXMaterialParameter& slot)
{
    if (slot.data && !slot.byReference)
        delete[] slot.data;
    slot = tPXMaterialParameter();
}

void tPXMaterial::FreeParameters()
{
    for (tPXMaterialParameter& s : m_parameters)
        if (s.inUse)
            FreeSlot(s);
}

// Returns true without copying for a null source or the material itself. Owned parameter blocks
// are duplicated, while by-reference slots go on pointing at the same outside data, which must
// outlive its use by both materials.
bool tPXMaterial::CopyFrom(tPXAssetReferenceable* sourceAsset, uint32_t, bool failed)
{
    if (failed)
        return false;
    auto* source = static_cast<tPXMaterial*>(sourceAsset);
    if (!source || source == this)
        return true;
    m_ambient = source->m_ambient;
    m_diffuse = source->m_diffuse;
    m_specular = source->m_specular;
    m_shininess = source->m_shininess;
    m_specularPower = source->m_specularPower;
    m_indexOfRefraction = source->m_indexOfRefraction;
    m_cullMode = source->m_cullMode;
    m_effectCount = source->m_effectCount;
    m_sortIndex = source->m_sortIndex;
    m_flags = source->m_flags;
    m_flags2 = source->m_flags2;
    FreeParameters();
    for (int i = 0; i < kPXMaterial_ParameterSlots; ++i) {
        const tPXMaterialParameter& s = source->m_parameters[i];
        m_parameters[i] = s;
        // The slot copy has just made both materials point at one block; without a copy of its
        // own, each would delete it.
        if (s.inUse && s.data && !s.byReference) {
            m_parameters[i].data = new uint32_t[s.words];
            std::memcpy(m_parameters[i].data, s.data, s.words * 4u);
        }
    }
    std::memcpy(m_textureOverrides, source->m_textureOverrides, sizeof m_textureOverrides);
    m_textureTransform = source->m_textureTransform;
    std::copy(source->m_textureRatio, source->m_textureRatio + 2, m_textureRatio);
    std::copy(source->m_layerOffset, source->m_layerOffset + 2, m_layerOffset);
    std::copy(source->m_layerScale, source->m_layerScale + 2, m_layerScale);
    return true;
}

// Finds a slot by id, key2 and key3 together, then adds, updates or removes it; present false or
// zero words means remove. Used slots lie without gaps at the front, so the first free one proves
// that the key is absent. If other keys take all the slots, nothing is stored.
void tPXMaterial::SetParameter(uint8_t id, uint16_t key2, const uint32_t* data, bool present, uint8_t words,
                               bool byReference, uint16_t key3)
{
    for (tPXMaterialParameter& s : m_parameters) {
        if (!s.inUse) {
            if (!present || !words)
                return;
            s.id = id;
            s.key2 = key2;
            s.key3 = key3;
            s.inUse = 1;
            s.words = words;
            s.byReference = byReference;
            if (byReference) {
                s.data = const_cast<uint32_t*>(data);
            } else {
                s.data = new uint32_t[words]();
                if (data)
                    std::memcpy(s.data, data, words * 4u);
            }
            return;
        }
        if (s.id != id || s.key2 != key2 || s.key3 != key3)
            continue;
        // The old block can be reused only if size and ownership stay the same; otherwise it is
        // released before the flag that tells who owns it is overwritten.
        if (s.byReference != uint8_t(byReference) || s.words != words || !present) {
            if (s.data && !s.byReference)
                delete[] s.data;
            s.data = nullptr;
            s.words = words;
            s.byReference = byReference;
            if (!words || !present) {
                s = tPXMaterialParameter();
                // Keep the used slots together: the free one moves to the end.
                tPXMaterialParameter* p = &s;
                // Removing A from A, B, C gives free, B, C, then B, free, C, then B, C, free: the
                // order of the others is kept.
                for (tPXMaterialParameter* q = p + 1; q < m_parameters + kPXMaterial_ParameterSlots && q->inUse; ++q) {
                    std::swap(*p, *q);
                    p = q;
                }
                return;
            }
            if (!byReference)
                s.data = new uint32_t[words]();
        }
        if (byReference)
            s.data = const_cast<uint32_t*>(data);
        else if (data)
            std::memcpy(s.data, data, words * 4u);
        return;
    }
}

// The index is handed out once: with the counter at 5, the first call takes 5 and leaves 6, and
// later calls return 5 again. -1 marks a material without one.
void tPXMaterial::AssignSortIndex(int32_t* counter, int32_t* index, int32_t* flag)
{
    if (m_sortIndex == -1 && counter)
        m_sortIndex = int16_t((*counter)++);
    if (index)
        *index = m_sortIndex;
    if (flag)
        *flag = 0;
}

// True means that records changed or, on disabling, that instances had been on. A list is accepted
// only if at least one of its assets has the index of a texture in one of the effects; otherwise
// everything stays as it was. A null list asks for a record without an asset.
bool tPXMaterial::SetInstances(bool enable, tPXAsset* const* assets, uint32_t count)
{
    if (!enable) {
        const bool was = (m_flags & kInstances) != 0;
        m_instances.clear();
        m_flags &= uint16_t(~kInstances);
        return was;
    }
    bool changed = false;
    if (assets) {
        bool named = false;
        for (uint32_t e = 0; e < m_effectCount && !named; ++e) {
            tEffect* effect = GetEffect(e);
            for (int t = 0; effect && t < kPXMaterial_MaxTextures && !named; ++t) {
                const tPXBitmap* b = effect->GetTexture(t);
                for (uint32_t i = 0; b && i < count && !named; ++i)
                    named = assets[i] && assets[i]->GetIndex() == b->GetIndex();
            }
        }
        if (!named)
            return false;
        // A new count resets all records, including their parameters; with the same count only the
        // asset pointers change and the values from SetInstanceParameters survive.
        if (m_instances.size() != count || m_instances.empty()) {
            m_instances.assign(count, tPXMaterialInstance());
            changed = true;
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (m_instances[i].asset != assets[i])
                changed = true;
            m_instances[i].asset = assets[i];
        }
    } else {
        if (m_instances.empty()) {
            m_instances.assign(1, tPXMaterialInstance());
            changed = true;
        } else if (m_instances[0].asset) {
            m_instances[0].asset = nullptr;
            changed = true;
        }
    }
    m_flags |= kInstances;
    return changed;
}

// Key 0 reaches every record, and a record with key 0 accepts any key: key 7 updates records keyed
// 0 and 7 but skips 9.
void tPXMaterial::SetInstanceParameters(int16_t value, float a, float b, float c, float d, uint32_t key)
{
    for (tPXMaterialInstance& r : m_instances) {
        if (key != 0 && r.key != 0 && r.key != key)
            continue;
        r.value = value;
        r.parameters[0] = a;
        r.parameters[1] = b;
        r.parameters[2] = c;
        r.parameters[3] = d;
        r.flag = 0;
    }
}

tPXBitmap* tPXMaterial::SetTexture(uint32_t effectIndex, int stage, tPXBitmap* bitmap)
{
    tEffect* effect = GetEffect(effectIndex);
    if (!effect)
        return nullptr;
    tPXBitmap* old = effect->ReplaceTexture(this, stage, bitmap);
    if (!old)
        return nullptr;
    // The new reference is taken before the old one is dropped, so setting the same bitmap again
    // cannot bring its count to zero in between.
    if (bitmap)
        bitmap->AddRef();
    old->DropRef();
    return old;
}

bool tPXMaterial::ReplaceTexture(tPXBitmap* old, tPXBitmap* replacement)
{
    bool any = false;
    for (uint32_t e = 0; e < m_effectCount; ++e) {
        tEffect* effect = GetEffect(e);
        if (!effect)
            continue;
        // If two stages of the effect held old, n is 2 and two references move from old to the
        // replacement.
        const int n = effect->ReplaceTextureEverywhere(this, old, replacement);
        for (int i = 0; i < n; ++i) {
            if (replacement)
                replacement->AddRef();
            old->DropRef();
        }
        any = any || n > 0;
    }
    return any;
}

// ---------------------------------------------------------------------------
// Run-time definitions.

void tPXMaterialWriter::U32(uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        m_bytes.push_back(uint8_t(v >> (8 * i)));
}

void tPXMaterialWriter::F32(float f)
{
    uint32_t v;
    std::memcpy(&v, &f, 4);
    U32(v);
}

// Writes the text, its zero and padding to a multiple of four: "abc" takes 4 bytes, "abcd" 8, and
// null counts as empty and takes 4.
void tPXMaterialWriter::String(const char* s)
{
    const size_t n = s ? std::strlen(s) : 0;
    m_bytes.insert(m_bytes.end(), s, s + n);
    m_bytes.push_back(0);
    for (size_t pad = (4 - (n + 1) % 4) % 4; pad; --pad)
        m_bytes.push_back(0);
}

void tPXMaterialWriter::PatchU32(size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        m_bytes[at + i] = uint8_t(v >> (8 * i));
}

// Lays down the header, the name and 28 zero bytes for the seven words that End fills in.
// Positions are kept as offsets because the vector may move its storage as it grows.
void tPXMaterialWriter::Begin(const char* materialName, uint32_t effectCount)
{
    m_bytes.clear();
    m_bytes.reserve(512u * effectCount + 168u);
    U32(PXAsset_Code("PXAS"));
    U32(PXAsset_Code("SETF"));
    U32(1);
    U32(1);
    U32(kPXMaterial_Code);
    U32(4);
    U32(28);
    m_chunkBytesAt = m_bytes.size();
    U32(0);
    String(materialName);
    m_dataAt = m_bytes.size();
    m_bytes.resize(m_bytes.size() + 28, 0);
    m_effectIndex = 0;
}

// Appends one effect record; Begin must have run first. The parameter and stream tables have a
// fixed number of rows, so short lists are filled up, and the length is patched in last because
// the strings vary in size.
void tPXMaterialWriter::AddEffect(const char* effect, uint32_t textureCount, const char* const* textureNames,
                                  const int32_t* inputs, const tPXMaterialCreateParameter* parameters)
{
    if (textureCount > kPXMaterial_MaxTextures)
        textureCount = kPXMaterial_MaxTextures;
    U32(kPXMaterial_EffectCode);
    U32(kPXMaterial_EffectVersion);
    U32(++m_effectIndex);
    const size_t sizeAt = m_bytes.size();
    U32(0);
    String(effect);
    U32(textureCount);
    for (uint32_t i = 0; i < textureCount; ++i)
        String(textureNames ? textureNames[i] : "");
    bool ended = parameters == nullptr;
    for (int i = 0; i < 8; ++i) {
        // An entry with id 0 and value 0 ends the list, so an array of fewer than eight needs one.
        if (!ended && parameters[i].id == 0 && parameters[i].value == 0)
            ended = true;
        if (ended) {
            U32(0);
            U32(0);
        } else {
            U32(uint32_t(parameters[i].id));
            // The value is in 256ths: 384 is written as 1.5.
            F32(float(parameters[i].value) / 256.0f);
        }
    }
    int perKind[7] = {};
    ended = inputs == nullptr;
    bool wroteEnd = false;
    for (int i = 0; i < kPXMaterial_MaxStreams; ++i) {
        // Any kind outside 0 to 6 ends the list, which also keeps the perKind index in range.
        if (!ended && (inputs[i] < 0 || inputs[i] > 6))
            ended = true;
        if (ended) {
            U32(wroteEnd ? 0 : uint32_t(kPXMaterial_StreamEnd));
            U32(0);
            wroteEnd = true;
        } else {
            U32(uint32_t(inputs[i]));
            // Numbers repeated kinds: inputs 0, 2, 2 give the pairs (0,0), (2,0), (2,1).
            U32(uint32_t(perKind[inputs[i]]++));
        }
    }
    for (int i = 0; i < 8; ++i)
        U32(0);
    PatchU32(sizeAt, uint32_t(m_bytes.size() - sizeAt - 4));
}

void tPXMaterialWriter::End(uint32_t ambient, uint32_t diffuse, uint32_t specular, float shininess,
                            float specularPower, uint32_t cullMode, uint32_t effectCount)
{
    auto bits = [](float f) {
        uint32_t v;
        std::memcpy(&v, &f, 4);
        return v;
    };
    // The order matches the seven words that Load reads for version 4, so both must change
    // together.
    const uint32_t data[7] = {PXMaterial_SwapRedBlue(ambient),
                              PXMaterial_SwapRedBlue(diffuse),
                              PXMaterial_SwapRedBlue(specular),
                              bits(shininess),
                              bits(specularPower),
                              cullMode,
                              effectCount};
    for (int i = 0; i < 7; ++i)
        PatchU32(m_dataAt + 4 * i, data[i]);
    // Counts only what follows the 28 data bytes, the effects: with the data at 64 and 492 bytes
    // in all, 400.
    PatchU32(m_chunkBytesAt, uint32_t(m_bytes.size() - m_dataAt - 28));
}

// Starts a definition and discards an unfinished one. AddCreateEffect follows for each effect and
// EndCreate closes it, all on the same thread because the writer is thread-local. The count goes
// into the material because EndCreate writes it from there.
void tPXMaterial::BeginCreate(tPXMaterial* material, uint32_t effectCount)
{
    t_writer = std::make_unique<tPXMaterialWriter>();
    if (!material)
        return;
    material->m_effectCount = effectCount;
    t_writer->Begin(material->GetName(), effectCount);
}

void tPXMaterial::AddCreateEffect(const char* effect, uint32_t textureCount, const char* const* textureNames,
                                  const int32_t* inputs, const tPXMaterialCreateParameter* parameters)
{
    if (t_writer)
        t_writer->AddEffect(effect, textureCount, textureNames, inputs, parameters);
}

bool tPXMaterial::EndCreate(tPXMaterial* material)
{
    // Moving the writer out ends the definition on every return path, and the local keeps the
    // bytes alive until the load is done.
    std::unique_ptr<tPXMaterialWriter> writer = std::move(t_writer);
    if (!writer || !material)
        return false;
    writer->End(material->m_ambient, material->m_diffuse, material->m_specular, material->m_shininess,
                material->m_specularPower, material->m_cullMode, material->m_effectCount);
    material->m_effectCount = 0;
    material->m_constructing = 0;
    const std::vector<uint8_t>& bytes = writer->Bytes();
    char memName[48];
    PXFile_MemoryName(bytes.data(), bytes.size(), memName, sizeof memName);
    tPXAssetGroup* previous = PXAssetPool_GetCurrentGroup();
    // The load runs with the material's own group as current; the earlier group is put back
    // whether or not it succeeds.
    PXAssetPool_SetCurrentGroup(material->GetGroup());
    const bool ok = PXAssetPool_LoadFile(memName, nullptr, 0);
    PXAssetPool_SetCurrentGroup(previous);
    PXFile_ForgetMemory(memName);
    return ok;
}

tPXMaterial* PXMaterial_Get(const char* path)
{
    return static_cast<tPXMaterial*>(PXAssetPool_GetAsset(path, kPXMaterial_Code, true));
}
