#pragma once
// Animation trees ('ATRE'): the animations of an animation list sorted into
// a tree of named groups. A group is found by the blank-joined names on its
// path ("world_node idle") and holds variants, indices into the list, of
// which one is picked by number or at random. The tree binds itself after
// loading to the animation list of its own name.

#include <cstdint>
#include <memory>

#include "PXAsset.h"

class tPXAnim;
class tPXAnimList;
class tPXIndexTable;

constexpr uint32_t kPXAnimTree_Code = PXAsset_Code("ATRE");
constexpr uint32_t kPXAnimTree_TreeCode = PXAsset_Code("TREE");
constexpr uint32_t kPXAnimTree_DataCode = PXAsset_Code("DATA");

class tPXAnimGroup {
public:
    tPXAnimGroup() = default;
    tPXAnimGroup(const tPXAnimGroup&) = delete;
    tPXAnimGroup& operator=(const tPXAnimGroup&) = delete;

    // Animation i of the group, a random one for i = -1; null when there is
    // none (or the group has no list).
    virtual const tPXAnim* GetAnimation(int32_t i);
    // The list index of variant i, -1 when there is no variant i.
    virtual int32_t GetAnimIndex(int32_t i);
    virtual int32_t GetCount();
    // The variant that plays `anim`, searched depth-first through the
    // group's children, then its own variants, then its next siblings; -1
    // when none does. `name` (256 characters) receives the full name with
    // the root, `group` the group found.
    virtual int32_t FindIndexOfAnim(const tPXAnim* anim, char* name, tPXAnimGroup** group);
    // Unlinks the group and clears its state.
    virtual void Reset();
    virtual ~tPXAnimGroup();

    // The group at a blank-joined path relative to this one (without regard
    // to case), or null.
    tPXAnimGroup* FindAnimation(const char* name) const;
    tPXAnimList* GetAnimList() const { return m_list; }
    void AddChild(tPXAnimGroup* child);
    // Makes this group the current group of its tree.
    void MakeCurrent();
    // The names from the outermost ancestor down, joined by single blanks
    // ("Root" only when asked), cut to fit `size` with its zero.
    void GetFullName(char* out, int32_t size, bool withRoot) const;
    const char* GetName() const { return m_name; }
    tPXAnimGroup* GetParent() const { return m_parent; }
    tPXAnimGroup* GetFirstChild() const { return m_firstChild; }
    tPXAnimGroup* GetNextSibling() const { return m_next; }
    int32_t GetDepth() const { return m_depth; }
    int32_t GetGroupIndex() const { return m_index; }
    // The group's name index (groups of depth 0 and 1 with children).
    const tPXIndexTable* GetNameIndex() const { return m_nameIndex; }
    tPXAnimGroup* GetPreviousSibling() const { return m_prev; }

    // The outline of the debug views (PXAnimDebug.h). Layout gives the group
    // the line y and, when it is open, lays its children out below it, one
    // line each; the y after its last line. Draw opens the group, makes it
    // visible, draws its line at (x, y) and its children below it, indented;
    // the y after its last line. Close sets the visible flag to `state` and
    // clears it on every descendant.
    float Layout(float y);
    float Draw(float x, float y);
    void Close(uint8_t state);
    uint8_t IsVisible() const { return m_visible; }

    // Debug-view state.
    uint8_t m_expanded = 0;
    float m_x = 0.0f, m_y = 0.0f;
    uint8_t m_drawn = 0, m_selected = 0;
    int32_t m_selectedVariant = 0;

protected:
    friend class tPXAnimTree;
    int32_t m_index = -1;
    uint8_t m_visible = 0;
    int32_t m_depth = 0;
    char m_name[32] = {};
    tPXIndexTable* m_nameIndex = nullptr;
    tPXAnimList* m_list = nullptr;
    tPXAnimGroup* m_next = nullptr;
    tPXAnimGroup* m_prev = nullptr;
    tPXAnimGroup* m_firstChild = nullptr;
    tPXAnimGroup* m_parent = nullptr;
    int32_t m_value1 = 0, m_value2 = 0;  // kept from the file, unread
    const int16_t* m_variants = nullptr;
    int32_t m_variantCount = 0;
};

class tPXAnimTree : public tPXAsset, public tPXAnimGroup {
public:
    class tType : public tPXAsset::tType {
    public:
        tType();
        tPXAsset* Create(const char* name) override;
    };
    // The payload chunk: read whole and parsed.
    class tTREE : public tPXAsset::tChunk {
    public:
        using tPXAsset::tChunk::tChunk;
        tPXAsset::tChunk::tType* GetType() override;
        bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    };
    // Animation data never belongs to a tree: its load always fails.
    class tDATA : public tPXAsset::tChunk {
    public:
        using tPXAsset::tChunk::tChunk;
        tPXAsset::tChunk::tType* GetType() override;
        bool Load(tPXFileReader&, uint32_t, uint32_t) override { return false; }
    };

    explicit tPXAnimTree(const char* name);
    ~tPXAnimTree() override;

    // The tree at that path with a reference added (not created), or null.
    static tPXAnimTree* Find(const char* path);

    // The current group answers these.
    const tPXAnim* GetAnimation(int32_t i) override;
    int32_t GetAnimIndex(int32_t i) override;
    int32_t GetCount() override;
    // Searches from the first group record.
    int32_t FindIndexOfAnim(const tPXAnim* anim, char* name, tPXAnimGroup** group) override;

    // Refuses a file read with byte swapping: the payload is a raw block.
    bool Load(tPXFileReader& reader, uint32_t size, uint32_t version) override;
    // Binds the animation list of the tree's name.
    bool PostLoad(bool failed) override;
    void FreeData() override;
    uint32_t GetObjectSize() override;
    tPXAsset::tType* GetType() override;
    // The outline of the groups below the caption, scrolled to keep the
    // current group in view.
    void DebugDump(int32_t x, int32_t y) override;
    // Adds "Display Tree", which runs the browser.
    void DebugMenu(void* menu) override;

    // Builds the tree from a TREE payload; false, with the tree left empty
    // and the reason kept, for a payload that does not hold together.
    bool Parse(const uint8_t* payload, uint32_t size);
    const char* GetLoadError() const { return m_error; }
    tPXAnimGroup* GetCurrent() const { return m_current; }
    int32_t GetGroupCount() const { return m_groupCount; }
    tPXAnimGroup* GetGroup(int32_t i) const { return i >= 0 && i < m_groupCount ? &m_groups[size_t(i)] : nullptr; }
    tPXAnimGroup* Root() { return this; }

    char m_caption[256] = {};

private:
    friend class tPXAnimGroup;
    bool Refuse(const char* why);
    void ResetRoot();
    void BuildNameIndexes();

    std::unique_ptr<tPXAnimGroup[]> m_groups;
    int32_t m_groupCount = 0;
    std::unique_ptr<int16_t[]> m_variantArray;
    int32_t m_variantTotal = 0;
    tPXAnimGroup* m_current = this;
    char m_error[128] = {};
};

tPXAsset::tType* PXAnimTree_GetType();
