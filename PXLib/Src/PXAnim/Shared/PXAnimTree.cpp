// Animation trees: the 'ATRE' asset, its TREE payload and the groups'
// lookups by blank-joined names.

#include "PXAnimTree.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "PXAnimBytes.h"
#include "PXAnimList.h"
#include "PXAssetGroup.h"
#include "PXChunkPayload.h"
#include "PXDebug.h"
#include "PXRandom.h"
#include "PXStream.h"

using namespace pxanim;

namespace {

// Loads an animation tree from its packed payload and finds groups and their animations by index,
// at random or by name. The TREE chunk reads the bytes, Parse checks them and links the groups,
// and BuildNameIndexes files each group under its path; PostLoad then ties the groups to the
// animation list of the same name. The tree is itself the root group and owns the groups, the
// variant array and the list reference, while groups only point into them. Its animation queries
// go to m_current, which MakeCurrent sets. A refused payload leaves the tree empty.
constexpr uint32_t kHeaderBytes = 256;
constexpr uint32_t kRecordBytes = 44;
constexpr uint16_t kChildOfRoot = 0xFFFF;
// Keys are names joined by blanks; a path longer than this is refused.
constexpr size_t kMaxKey = 255;

// The blank-joined names from `from` (exclusive) down to `g`.
std::string PathBelow(const tPXAnimGroup* g, const tPXAnimGroup* from)
{
    std::string key;
    // Walks up from g and puts each name in front, so Fast under Run under Move gives "Move Run
    // Fast". With from null the top group's name comes along too.
    for (; g && g != from; g = g->GetParent())
        key = key.empty() ? std::string(g->GetName()) : std::string(g->GetName()) + " " + key;
    return key;
}

}  // namespace

// ---------------------------------------------------------------------------
// Groups.

tPXAnimGroup::~tPXAnimGroup()
{
    tPXIndexTable::Destroy(m_nameIndex);
}

int32_t tPXAnimGroup::GetCount()
{
    return m_variantCount;
}

int32_t tPXAnimGroup::GetAnimIndex(int32_t i)
{
    return i >= 0 && i < m_variantCount ? m_variants[i] : -1;
}

// Takes a variant number, or -1 for a random variant. Numbers out of range, an empty group and a
// group not yet tied to a list give null.
const tPXAnim* tPXAnimGroup::GetAnimation(int32_t i)
{
    const int32_t c = m_variantCount;
    if (i == -1) {
        if (c == 0)
            return nullptr;
        if (c == 1) {
            i = 0;
        } else {
            // Every variant can come up: the draw covers [0, 100), and the
            // truncation is kept below the count.
            const double x = double(PXRandom_Float(100.0f));
            // With 3 variants a draw of 70 gives 2.1, so variant 2.
            i = std::min(int32_t(double(c) * x / 100.0), c - 1);
        }
    }
    if (i < 0 || i >= c || !m_list)
        return nullptr;
    return m_list->GetAnim(GetAnimIndex(i));
}

// Searches this group and its later siblings, each one's children before its own variants, and
// returns the place within the group that matched first. name, if given, needs room for 256 bytes.
int32_t tPXAnimGroup::FindIndexOfAnim(const tPXAnim* anim, char* name, tPXAnimGroup** group)
{
    for (tPXAnimGroup* g = this; g; g = g->m_next) {
        if (g->m_firstChild) {
            const int32_t r = g->m_firstChild->FindIndexOfAnim(anim, name, group);
            if (r != -1)
                return r;
        }
        for (int32_t i = 0; g->m_list && i < g->m_variantCount; ++i) {
            if (g->m_list->GetAnim(g->m_variants[i]) != anim)
                continue;
            if (name)
                g->GetFullName(name, 256, true);
            if (group)
                *group = g;
            return i;
        }
    }
    return -1;
}

// Frees only the name index, which the group owns; the other pointers are just forgotten. The tree
// must therefore drop its list reference before it resets itself.
void tPXAnimGroup::Reset()
{
    tPXIndexTable::Destroy(m_nameIndex);
    m_nameIndex = nullptr;
    m_next = m_prev = m_firstChild = m_parent = nullptr;
    m_list = nullptr;
    m_variants = nullptr;
    m_variantCount = 0;
    m_depth = 0;
    m_expanded = m_drawn = m_selected = m_visible = 0;
    m_selectedVariant = 0;
    m_x = m_y = 0.0f;
}

// Appends at the end, so siblings keep the order they were added in. The depth comes from this
// group, which must therefore be linked before its children are.
void tPXAnimGroup::AddChild(tPXAnimGroup* child)
{
    tPXAnimGroup* last = m_firstChild;
    while (last && last->m_next)
        last = last->m_next;
    if (last)
        last->m_next = child;
    else
        m_firstChild = child;
    child->m_prev = last;
    child->m_next = nullptr;
    child->m_parent = this;
    child->m_depth = m_depth + 1;
}

void tPXAnimGroup::MakeCurrent()
{
    tPXAnimGroup* root = this;
    while (root->m_parent)
        root = root->m_parent;
    if (auto* tree = dynamic_cast<tPXAnimTree*>(root))
        tree->m_current = this;
}

void tPXAnimGroup::GetFullName(char* out, int32_t size, bool withRoot) const
{
    if (!out || size <= 0)
        return;
    const tPXAnimGroup* top = this;
    while (top->m_parent)
        top = top->m_parent;
    std::string name = PathBelow(this, withRoot || top == this ? nullptr : top);
    const size_t n = std::min(name.size(), size_t(size - 1));
    std::memcpy(out, name.data(), n);
    out[n] = 0;
}

// Finds a descendant by its path below this group. With an index of its own the group asks that
// and stops; otherwise it puts its name in front and asks its ancestors in turn. For "Fast" on Run
// below Move it tries "Run Fast" in Move's index, then "Move Run Fast" in the root's.
tPXAnimGroup* tPXAnimGroup::FindAnimation(const char* name) const
{
    if (!name)
        return nullptr;
    if (m_nameIndex)
        return static_cast<tPXAnimGroup*>(m_nameIndex->Find(name));
    std::string key = std::string(m_name) + " " + name;
    for (const tPXAnimGroup* a = m_parent; a; a = a->m_parent) {
        if (a->m_nameIndex)
            if (void* found = a->m_nameIndex->Find(key.c_str()))
                return static_cast<tPXAnimGroup*>(found);
        key = std::string(a->m_name) + " " + key;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------
// The tree asset.

tPXAnimTree::tType::tType() : tPXAsset::tType(kPXAnimTree_Code, "AnimTree")
{
    AddChunkType(new tPXChunkTypeOf<tDATA>(kPXAnimTree_DataCode, "Animation Data"));
    AddChunkType(new tPXChunkTypeOf<tTREE>(kPXAnimTree_TreeCode, "Tree"));
}

tPXAsset* tPXAnimTree::tType::Create(const char* name)
{
    return new tPXAnimTree(name && *name ? name : "UnNamedAnimTree");
}

tPXAsset::tType* PXAnimTree_GetType()
{
    static tPXAnimTree::tType* type = new tPXAnimTree::tType;
    return type;
}

tPXAsset::tChunk::tType* tPXAnimTree::tTREE::GetType()
{
    return PXAnimTree_GetType()->FindChunkType(kPXAnimTree_TreeCode);
}

tPXAsset::tChunk::tType* tPXAnimTree::tDATA::GetType()
{
    return PXAnimTree_GetType()->FindChunkType(kPXAnimTree_DataCode);
}

bool tPXAnimTree::tTREE::Load(tPXFileReader& reader, uint32_t size, uint32_t)
{
    auto* tree = dynamic_cast<tPXAnimTree*>(m_owner);
    std::unique_ptr<uint8_t[]> payload(new uint8_t[size ? size : 1]);
    if (!tree || (size && (!reader.File() || PXFile_Read(reader.File(), payload.get(), size) != size)))
        return tree && tree->Refuse("the payload runs past the file");
    return tree->Parse(payload.get(), size);
}

tPXAnimTree::tPXAnimTree(const char* name) : tPXAsset(name)
{
    ResetRoot();
}

tPXAnimTree::~tPXAnimTree()
{
    FreeData();
}

tPXAsset::tType* tPXAnimTree::GetType()
{
    return PXAnimTree_GetType();
}

tPXAnimTree* tPXAnimTree::Find(const char* path)
{
    return static_cast<tPXAnimTree*>(PXAssetPool_GetAsset(path, kPXAnimTree_Code, false));
}

// A selected group answers for the tree. The tree's own variants, used while it is current itself,
// are the whole variant array, so -1 then draws from all of them.
const tPXAnim* tPXAnimTree::GetAnimation(int32_t i)
{
    return m_current != this ? m_current->GetAnimation(i) : tPXAnimGroup::GetAnimation(i);
}

int32_t tPXAnimTree::GetAnimIndex(int32_t i)
{
    return m_current != this ? m_current->GetAnimIndex(i) : tPXAnimGroup::GetAnimIndex(i);
}

int32_t tPXAnimTree::GetCount()
{
    return m_current != this ? m_current->GetCount() : tPXAnimGroup::GetCount();
}

int32_t tPXAnimTree::FindIndexOfAnim(const tPXAnim* anim, char* name, tPXAnimGroup** group)
{
    // Group 0 can only be the root's first child, so starting there reaches all groups through
    // siblings and children; the root's own variant list is not searched.
    return m_groupCount ? m_groups[0].FindIndexOfAnim(anim, name, group) : -1;
}

void tPXAnimTree::ResetRoot()
{
    tPXAnimGroup::Reset();
    std::snprintf(tPXAnimGroup::m_name, sizeof tPXAnimGroup::m_name, "Root");
    m_index = -1;
    m_value1 = -1;
    m_expanded = 1;
    m_current = this;
}

void tPXAnimTree::FreeData()
{
    for (int32_t i = 0; i < m_groupCount; ++i)
        m_groups[size_t(i)].Reset();
    m_groups.reset();
    m_groupCount = 0;
    m_variantArray.reset();
    m_variantTotal = 0;
    if (m_list)
        m_list->DropRef();
    // Also points m_current back at the tree, as it may have named a group that was just freed.
    ResetRoot();
}

uint32_t tPXAnimTree::GetObjectSize()
{
    uint64_t size = sizeof(*this) + uint64_t(m_groupCount) * sizeof(tPXAnimGroup) +
                    uint64_t(m_variantTotal) * sizeof(int16_t);
    auto indexSize = [](const tPXIndexTable* t) {
        return t ? sizeof(tPXIndexTable) + uint64_t(t->Count()) * (sizeof(void*) + 24 + 32) : 0;
    };
    size += indexSize(m_nameIndex);
    for (int32_t i = 0; i < m_groupCount; ++i)
        size += indexSize(m_groups[size_t(i)].m_nameIndex);
    return uint32_t(std::min<uint64_t>(size, UINT32_MAX));
}

bool tPXAnimTree::Load(tPXFileReader& reader, uint32_t, uint32_t)
{
    FreeData();
    m_error[0] = 0;
    if (reader.m_swap)
        return Refuse("the file needs byte swapping and the payload is a raw block");
    return true;
}

bool tPXAnimTree::PostLoad(bool failed)
{
    // Covers a failure that did not come through Refuse, so that a broken chunk still empties the
    // tree and leaves a reason.
    if (failed && !m_error[0])
        Refuse("a chunk runs past its entry");
    if (m_list) {
        m_list->DropRef();
        m_list = nullptr;
    }
    // The list is looked up by the tree's own name and may be null, in which case GetAnimation
    // returns null. Groups share the pointer without a reference of their own.
    tPXAnimList* list = tPXAnimList::Find(tPXAsset::GetName());
    m_list = list;
    for (int32_t i = 0; i < m_groupCount; ++i)
        m_groups[size_t(i)].m_list = list;
    return true;
}

// Keeps and prints only the first reason, empties the tree and returns false so that callers can
// return its result directly. The next Load clears the reason.
bool tPXAnimTree::Refuse(const char* why)
{
    if (!m_error[0]) {
        std::snprintf(m_error, sizeof m_error, "%s", why);
        PXDebug_Printf("Animation tree %s refused: %s\n", tPXAsset::GetName(), m_error);
    }
    FreeData();
    return false;
}

bool tPXAnimTree::Parse(const uint8_t* p, uint32_t size)
{
    FreeData();
    if (size < kHeaderBytes)
        return Refuse("the payload is shorter than its header");
    const int32_t groups = int32_t(U32At(p + 244)), variants = int32_t(U32At(p + 248));
    const uint32_t offset = U32At(p + 252);
    // Summed in 64 bits so that a huge count cannot wrap round the check: 3 groups need 256 + 132
    // = 388 bytes.
    if (groups < 0 || uint64_t(kHeaderBytes) + uint64_t(groups) * kRecordBytes > size)
        return Refuse("the group records run past the payload");
    if (variants < 0 || uint64_t(offset) + 2 * uint64_t(variants) > size)
        return Refuse("the variant indices run past the payload");
    m_variantArray.reset(new int16_t[size_t(variants) + 1]);
    for (int32_t i = 0; i < variants; ++i)
        m_variantArray[size_t(i)] = int16_t(U16At(p + offset + 2 * uint32_t(i)));
    m_variantTotal = variants;
    m_variants = m_variantArray.get();
    m_variantCount = variants;

    m_groups.reset(new tPXAnimGroup[size_t(groups) + 1]);
    m_groupCount = groups;
    for (int32_t j = 0; j < groups; ++j) {
        const uint8_t* r = p + kHeaderBytes + uint32_t(j) * kRecordBytes;
        tPXAnimGroup& g = m_groups[size_t(j)];
        const uint16_t parent = U16At(r + 34);
        const int32_t count = int16_t(U16At(r + 38)), start = int16_t(U16At(r + 40));
        if (!std::memchr(r, 0, sizeof g.m_name))
            return Refuse("a group name is not ended within 32 bytes");
        // A parent must come earlier, so it is already linked with its depth known, and no cycle
        // can form.
        if (parent != kChildOfRoot && parent >= uint32_t(j))
            return Refuse("a group's parent is not an earlier group");
        if (count < 0 || start < 0 || start + count > variants)
            return Refuse("a group's variants lie outside the variant indices");
        g.m_value1 = int16_t(U16At(r + 36));
        g.m_value2 = int16_t(U16At(r + 42));
        g.m_variantCount = count;
        g.m_variants = m_variantArray.get() + start;
        g.m_index = j;
        std::memcpy(g.m_name, r, sizeof g.m_name);
        (parent == kChildOfRoot ? static_cast<tPXAnimGroup*>(this) : &m_groups[parent])->AddChild(&g);
        // Checked after AddChild, because the path is read through the parent links.
        if (PathBelow(&g, this).size() > kMaxKey)
            return Refuse("a group's path is longer than 255 characters");
    }
    BuildNameIndexes();
    return true;
}

void tPXAnimTree::BuildNameIndexes()
{
    // Groups of depth 0 and 1 with children index every descendant under
    // its path below them.
    auto indexed = [](const tPXAnimGroup* g) { return g->m_firstChild && g->m_depth < 2; };
    // Descendant counts, the root's last.
    std::vector<int32_t> below(size_t(m_groupCount) + 1, 0);
    // Each group adds one to every ancestor, which gives the size to create each index with: for
    // Move, Run and Fast in a chain the root counts 3 and Move 2.
    for (int32_t j = 0; j < m_groupCount; ++j)
        for (const tPXAnimGroup* a = m_groups[size_t(j)].m_parent; a; a = a->m_parent)
            ++below[a == this ? size_t(m_groupCount) : size_t(a->m_index)];
    tPXIndexTable::Destroy(m_nameIndex);
    m_nameIndex = indexed(this) ? tPXIndexTable::Create(below[size_t(m_groupCount)]) : nullptr;
    for (int32_t j = 0; j < m_groupCount; ++j) {
        tPXAnimGroup& g = m_groups[size_t(j)];
        tPXIndexTable::Destroy(g.m_nameIndex);
        g.m_nameIndex = indexed(&g) ? tPXIndexTable::Create(below[size_t(j)]) : nullptr;
    }
    // Each group is filed in every indexed ancestor under its path below that one. Fast goes into
    // the root's index as "Move Run Fast" and into Move's as "Run Fast"; Run, at depth 2, has no
    // index. FindAnimation builds the same keys.
    for (int32_t j = 0; j < m_groupCount; ++j) {
        tPXAnimGroup& g = m_groups[size_t(j)];
        for (tPXAnimGroup* a = g.m_parent; a; a = a->m_parent)
            if (a->m_nameIndex)
                a->m_nameIndex->Add(PathBelow(&g, a).c_str(), &g);
    }
}
