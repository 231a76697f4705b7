#pragma once
// Skeleton assets ("SKEL"): the bind pose of a skinned model. Every bone has
// a name, a parent (-1 for a root, otherwise an earlier bone), its bind
// matrix in model space with the inverse beside it, and a length. A copy of a
// skeleton shares its source's names and owns its own matrices, parents and
// lengths.

#include <cstdint>
#include <memory>

#include "PXAsset.h"
#include "pmatrix.h"

constexpr uint32_t kPXSkeleton_Code = PXAsset_Code("SKEL");
// Data versions a skeleton entry may hold.
constexpr uint32_t kPXSkeleton_LastVersion = 1;
// Bone indices must fit a byte.
constexpr uint32_t kPXSkeleton_MaxBones = 255;
// Characters of a bone name that are kept.
constexpr uint32_t kPXSkeleton_MaxNameLength = 255;

class tPXSkeleton : public tPXAssetReferenceable {
public:
    class tType : public tPXAsset::tType {
    public:
        tType() : tPXAsset::tType(kPXSkeleton_Code, "Skeleton") {}
        tPXAsset* Create(const char* name) override { return new tPXSkeleton(name); }
    };

    explicit tPXSkeleton(const char* name) : tPXAssetReferenceable(name) {}
    ~tPXSkeleton() override;

    void FreeData() override;
    uint32_t GetObjectSize() override;
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    bool PostLoad(bool) override { return true; }
    tPXAsset::tType* GetType() override;
    bool CanReference(tPXAssetReferenceable* source, uint32_t) override;
    bool CopyFrom(tPXAssetReferenceable* source, uint32_t parameter, bool failed) override;

    // The skeleton of that path with a reference added, without creating
    // one; null when absent.
    static tPXSkeleton* Find(const char* path);
    static uint32_t TypeCode() { return kPXSkeleton_Code; }

    int32_t GetBoneCount() const { return m_boneCount; }
    // The fields of bone i (0 <= i < bone count).
    const char* GetBoneName(int32_t i) const { return m_names->pointers[i]; }
    float GetBoneLength(int32_t i) const { return m_lengths[i]; }
    int32_t GetParent(int32_t i) const { return m_parents[i]; }
    const msmatrix& GetBindMatrix(int32_t i) const { return m_matrices[i]; }
    const msmatrix& GetInverseBindMatrix(int32_t i) const { return m_matrices[m_boneCount + i]; }
    // The index of the bone with that name (compared without regard to
    // case), or -1.
    int32_t FindBone(const char* name) const;
    // The largest of the three spans of the bone positions.
    float GetExtent() const;
    bool IsCopy() const { return m_isCopy; }
    // Bytes of the name pool (padded names in bone order).
    uint32_t GetNamePoolSize() const { return m_names ? m_names->poolSize : 0; }
    const char* GetNamePool() const { return m_names ? m_names->pool.get() : nullptr; }

private:
    // The names: the pool and a pointer per bone into it. Held by the
    // skeleton that read them and by its copies, so that reloading the
    // source leaves a copy's names intact.
    struct tNames {
        std::unique_ptr<char[]> pool;
        std::unique_ptr<const char*[]> pointers;
        uint32_t poolSize = 0;
    };

    int32_t m_boneCount = 0;
    int32_t* m_parents = nullptr;
    // Bind matrices, then the inverse bind matrices.
    msmatrix* m_matrices = nullptr;
    float* m_lengths = nullptr;
    std::shared_ptr<const tNames> m_names;
    bool m_isCopy = false;
};

// The type record (registered by PXSkeleton_Startup).
tPXAsset::tType* PXSkeleton_GetType();
// Registers the skeleton type once.
void PXSkeleton_Startup();
