#pragma once
// A handle that stands for a file another file system opened: reads and
// positions pass through to that inner file, which is let go on Close.

#include "PXFile.h"

class tPXFileInnerHandle : public tFileSystem::tFileHandle {
public:
    explicit tPXFileInnerHandle(tFileSystem* owner) : tFileHandle(owner) {}

    void Close() override
    {
        if (m_inner)
            m_inner->CloseAndRelease();
        m_inner = nullptr;
    }

    uint64_t GetLength() override { return m_inner ? m_inner->GetLength() : 0; }
    uint64_t GetPosition() override { return m_inner ? m_inner->GetPosition() : 0; }
    bool Skip(int64_t offset) override { return m_inner && m_inner->Skip(offset); }
    bool IsOpen() override { return m_inner && m_inner->IsOpen(); }
    uint64_t Read(void* buffer, uint64_t count) override { return m_inner ? m_inner->Read(buffer, count) : 0; }
    bool CanReadAt() override { return m_inner && m_inner->CanReadAt(); }
    uint64_t ReadAt(void* buffer, uint64_t count, uint64_t position) override
    {
        return m_inner ? m_inner->ReadAt(buffer, count, position) : 0;
    }

protected:
    tPXFile* m_inner = nullptr;
};
