#pragma once
// Menu documents held in memory under their data names ("Screens/a.xml"),
// reached through the file layer's name replacement, and a fresh asset
// group per test.

#include "MenuLib/MLMeasure.h"
#include "MenuLib/MLXML.h"
#include "PXAsset.h"
#include "PXFile.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace menu_test {

class tMenuDocs : public ::testing::Test {
protected:
    void SetUp() override
    {
        static const bool files = [] {
            PXFile_SetupFileSystems();
            return true;
        }();
        (void)files;
        MLXML_Reset();
        MenuLib_SetScaleFactors(1.0f, 1.0f);
        static int serial = 0;
        m_group = "//mltest" + std::to_string(++serial) + "/";
        m_saved = PXAssetPool_GetCurrentGroup();
        PXAssetPool_CreateGroup(m_group.c_str(), true);
    }
    void TearDown() override
    {
        PXFile_SetReplacements(nullptr, false);
        for (auto& d : m_docs)
            PXFile_ForgetMemory(d.second.memoryName);
        MLXML_Reset();
        MLXML_SetProgressCallback(nullptr, nullptr);
        MLXML_SetPlaceHolderReport(nullptr, nullptr);
        MenuLib_SetScaleFactors(1.0f, 1.0f);
        if (m_saved)
            PXAssetPool_SetCurrentGroup(m_saved);
    }
    // Adds (or replaces) a document and refreshes the replacement table.
    void Doc(const std::string& name, const std::string& text)
    {
        tDoc& d = m_docs[name];
        if (d.memoryName[0])
            PXFile_ForgetMemory(d.memoryName);
        d.name = name;
        d.text = text;
        PXFile_MemoryName(d.text.data(), d.text.size(), d.memoryName, sizeof d.memoryName);
        m_table.clear();
        for (auto& e : m_docs) {
            m_table.push_back(e.second.name.c_str());
            m_table.push_back(e.second.memoryName);
        }
        m_table.push_back(nullptr);
        PXFile_SetReplacements(m_table.data(), false);
    }

    struct tDoc {
        std::string name, text;
        char memoryName[32] = {};
    };
    std::map<std::string, tDoc> m_docs;
    std::vector<const char*> m_table;
    std::string m_group;
    tPXAssetGroup* m_saved = nullptr;
};

}  // namespace menu_test
