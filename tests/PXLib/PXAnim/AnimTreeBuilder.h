#pragma once
// 'ATRE' tree entries for the tests: group records, variant indices and the
// counts and offset of the header, which can be set to bad values; and a
// list of animations for a tree to bind to; the fixture that loads both.

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

#include "PXAnimTree.h"
#include "PXLib/PXAnim/AnimListBuilder.h"
#include "PXLib/PXAnim/AnimListFixture.h"

namespace anim_test {

struct GroupRec {
    std::string name;
    uint16_t parent = 0xFFFF;
    int16_t count = 0, start = 0;
};

struct TreeFile {
    std::vector<GroupRec> groups;
    std::vector<int16_t> variants;
    int32_t groupCount = INT32_MIN, variantCount = INT32_MIN;  // INT32_MIN: the real counts
    int64_t offset = -1;
    bool unterminated = false;

    std::vector<uint8_t> Payload() const
    {
        Bytes out;
        out.b.resize(244);
        out.U32(uint32_t(groupCount != INT32_MIN ? groupCount : int32_t(groups.size())));
        out.U32(uint32_t(variantCount != INT32_MIN ? variantCount : int32_t(variants.size())));
        out.U32(uint32_t(offset >= 0 ? offset : int64_t(256 + 44 * groups.size())));
        for (const GroupRec& g : groups) {
            std::vector<uint8_t> name(34, 0);
            std::copy(g.name.begin(), g.name.end(), name.begin());
            if (unterminated)
                std::fill(name.begin(), name.end(), uint8_t('x'));
            out.b.insert(out.b.end(), name.begin(), name.end());
            out.U16(g.parent);
            out.U16(0);
            out.U16(uint16_t(g.count));
            out.U16(uint16_t(g.start));
            out.U16(0);
        }
        for (int16_t v : variants)
            out.U16(uint16_t(v));
        out.Pad4();
        return out.b;
    }
    void WriteEntry(ast::FileBuilder& f, const std::string& name) const
    {
        f.BeginEntry(ast::Code("ATRE"), name, 1);
        f.BeginChunk(ast::Code("TREE"), 1, 1);
        const std::vector<uint8_t> p = Payload();
        f.Data().Raw(p.data(), p.size());
        f.EndChunk();
        f.EndEntry();
    }
};

// A list of n animations (one data record) with ids 100 + i.
inline ListFile Animations(int n)
{
    ListFile f;
    f.skeletons.push_back(Chain(2));
    Record r;
    r.frames = 1;
    r.tracks = {Rest(), Rest()};
    f.records = {r};
    for (int i = 0; i < n; ++i)
        f.anims.push_back({uint32_t(100 + i), 0x40000, -1, -1, 0});
    return f;
}

// A (child of the root) holding B holding C; D beside A. Variants: A 0-1,
// B 2, C 3-5, D none.
inline TreeFile Chain3()
{
    TreeFile t;
    t.groups = {{"A", 0xFFFF, 2, 0}, {"B", 0, 1, 2}, {"C", 1, 3, 3}, {"D", 0xFFFF, 0, 6}};
    t.variants = {0, 1, 2, 3, 4, 5};
    return t;
}

class tAnimTreeFixture : public tAnimListFixture {
protected:
    // The tree as `name` in a file of its own, after a list of `anims`
    // animations of the same name (none for 0).
    tPXAnimTree* LoadTree(const TreeFile& t, int anims = 6, const std::string& name = "anims")
    {
        Load(
            [&](ast::FileBuilder& f) {
                if (anims > 0)
                    Animations(anims).WriteEntry(f, name);
                t.WriteEntry(f, name);
            },
            false, name + ".ast");
        return Find<tPXAnimTree>(name, kPXAnimTree_Code);
    }
};

}  // namespace anim_test
