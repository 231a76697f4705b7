#pragma once
// Tests that load animation lists written by the test builder into a group
// of their own.

#include <string>

#include "PXAnimList.h"
#include "PXLib/PXAnim/AnimListBuilder.h"
#include "PXLib/PXAsset/AssetFileFixture.h"

namespace anim_test {

class tAnimListFixture : public asset_test::tAssetFileFixture {
protected:
    tAnimListFixture() : tAssetFileFixture("//anims") {}
    void Startup() override { PXAnim_Init(); }
    using tAssetFileFixture::Load;
    // Loads the list as `name`; null when the entry did not load at all.
    tPXAnimList* LoadList(const ListFile& file, const std::string& name = "anims", bool big = false)
    {
        Load([&](ast::FileBuilder& f) { file.WriteEntry(f, name); }, big, name + ".ast");
        return Find<tPXAnimList>(name, kPXAnimList_Code);
    }
    // The list of one record and its animations; null (and a failure) when
    // it was refused.
    tPXAnimList* LoadSingle(ListFile f, const Record& r, std::vector<Anim> anims = {{1, 0x40000, -1, -1, 0}})
    {
        f.records = {r};
        f.anims = std::move(anims);
        tPXAnimList* list = LoadList(f);
        if (list && *list->GetLoadError()) {
            ADD_FAILURE() << list->GetLoadError();
            return nullptr;
        }
        return list;
    }
};

}  // namespace anim_test
