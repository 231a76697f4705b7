#pragma once
// The database tests' files: a fresh folder of the test's own mounted in
// front of the demo data folder, and small files written into it.

#include "PXFileSystems.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

class tDBTestFolder {
public:
    // False when the folder cannot be made.
    bool Open()
    {
        char pattern[] = "/tmp/wf_gamedb_XXXXXX";
        if (!::mkdtemp(pattern))
            return false;
        m_dir = pattern;
        m_files = std::make_unique<tPCNativeFileSystem>(m_dir.c_str());
        m_data = std::make_unique<tPCNativeFileSystem>((std::string(WF_TEST_BINARY_DIR) + "/data").c_str());
        return true;
    }
    void Close()
    {
        m_data.reset();
        m_files.reset();
        if (!m_dir.empty())
            std::filesystem::remove_all(m_dir);
        m_dir.clear();
    }
    const std::string& Dir() const { return m_dir; }
    // A file of the folder, by a name no data file has.
    std::string File(const char* name, const std::string& text)
    {
        std::ofstream(m_dir + "/" + name) << text;
        return name;
    }

private:
    std::string m_dir;
    std::unique_ptr<tPCNativeFileSystem> m_files;
    std::unique_ptr<tPCNativeFileSystem> m_data;
};
