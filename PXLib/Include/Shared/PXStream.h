#pragma once
// Streams and binary readers over engine files and memory, with optional
// byte swapping for files written in the other byte order. Records of several
// fields are swapped by a layout: pairs of (count, bit width) ended by a 0
// count.

#include "PXFile.h"
#include "pvector.h"

#include <cstddef>
#include <cstdint>
#include <memory>

// Record size of a layout; 0 for a width of 0 or not a multiple of 8.
uint32_t PXStream_LayoutSize(const uint8_t* layout);
// Swaps `count` records in place by the layout.
void PXStream_SwapRecords(void* records, const uint8_t* layout, uint32_t count);

extern const uint8_t kPXLayoutU16[];
extern const uint8_t kPXLayoutU32[];
extern const uint8_t kPXLayoutU64[];

class tHXStream {
public:
    virtual ~tHXStream() = default;
    virtual bool IsOpen() = 0;
    virtual bool IsReadable() = 0;
    virtual bool IsInMemory() = 0;
    virtual uint32_t Read(void* buffer, uint32_t count) = 0;
    virtual uint32_t Seek(uint32_t position) = 0;
    virtual uint32_t Tell() = 0;
    virtual uint32_t GetSize() = 0;
    virtual void Close() = 0;

    // The value read; *ok (when given) reports whether all bytes arrived.
    uint32_t ReadU32(bool* ok = nullptr);
    uint64_t ReadU64(bool* ok = nullptr);
    // Reads a NUL-ended string, cut to size - 1 characters (the rest is
    // skipped); returns the length stored.
    uint32_t ReadString(char* buffer, uint32_t size);
    // Reads a string of at most 1023 characters (the rest is skipped) into a
    // copy of exactly its length on the engine heap (free with VRMem_Free);
    // null when no memory is left.
    char* ReadStringCopy();

    uint8_t m_swap = 0;
};

class tHXFileStream : public tHXStream {
public:
    explicit tHXFileStream(const char* name = nullptr);
    ~tHXFileStream() override;
    // Opens through the mount list (a confined data name).
    bool Open(const char* name);
    // Engine-only: opens an absolute native path.
    bool OpenAbsolute(const char* path);

    bool IsOpen() override { return m_file != nullptr; }
    bool IsReadable() override { return IsOpen(); }
    bool IsInMemory() override { return false; }
    uint32_t Read(void* buffer, uint32_t count) override;
    uint32_t Seek(uint32_t position) override;
    uint32_t Tell() override;
    uint32_t GetSize() override { return m_size; }
    void Close() override;

private:
    tPXFile* m_file = nullptr;
    uint32_t m_size = 0xFFFFFFFFu;
};

class tPXFileReader {
public:
    tPXFileReader() = default;
    ~tPXFileReader() { Close(); }
    tPXFileReader(const tPXFileReader&) = delete;
    tPXFileReader& operator=(const tPXFileReader&) = delete;

    bool Open(const char* name);
    // Reads through a handle opened elsewhere; Close closes it as its own.
    void Adopt(tPXFile* file)
    {
        Close();
        m_file = file;
    }
    void Close();
    bool IsOpen() const { return m_file != nullptr; }
    tPXFile* File() const { return m_file; }

    // Each read answers false unless every byte arrived.
    bool ReadU16(uint16_t* out);
    bool ReadU32(uint32_t* out);
    bool ReadFloat(float* out);
    bool ReadBool32(uint8_t* out);
    bool ReadU16Array(uint16_t* dest, uint32_t n);
    bool ReadU32Array(uint32_t* dest, uint32_t n);
    bool ReadRecords(void* dest, const uint8_t* layout, uint32_t recordSize, uint32_t count);
    // A string field: text, NUL, padding to a multiple of 4 bytes.
    bool ReadString(char* buffer, uint32_t size);

    // The open file is `length` bytes held whole at `bytes` (a memory file
    // over that block): Hold can then hand out parts of it. Open, Adopt and
    // Close forget it.
    void HoldWhole(std::shared_ptr<const uint8_t> bytes, uint64_t length);
    // The next `count` bytes of a held file, as a pointer that keeps the
    // whole block alive while it is kept, with the position moved past them.
    // Null, and nothing moved, where the file is not held or has fewer bytes
    // left: the caller then reads (copies) them.
    std::shared_ptr<const uint8_t> Hold(uint64_t count);

    uint8_t m_swap = 0;

private:
    bool ReadExact(void* dest, uint64_t bytes);
    tPXFile* m_file = nullptr;
    std::shared_ptr<const uint8_t> m_held;
    uint64_t m_heldLength = 0;
};

class tPXMemoryReader {
public:
    // bound -1: unbounded.
    void Init(const void* pointer, int32_t bound);
    // Frees the owned block and detaches: bound 0 (every read refused until
    // Init), position 0, no data, no swap.
    tPXMemoryReader& Reset();
    bool Read(void* dest, int32_t n, bool swap, bool advance);
    bool ReadInt32(int32_t* out);
    // x, y, z as one record of three 32-bit floats (w becomes 0).
    bool ReadVector3(pvector* out);
    bool ReadByte(uint8_t* out);
    // Refuses moves past the bound and before the start.
    bool Skip(int32_t n);
    bool ReadRecords(void* dest, const uint8_t* layout, uint32_t count);
    // Takes ownership of a block allocated with new uint8_t[].
    void Own(uint8_t* buffer) { m_owned = buffer; }
    void Release();
    ~tPXMemoryReader() { Release(); }

    int32_t Position() const { return m_position; }
    const uint8_t* Current() const { return m_current; }

    uint8_t m_swap = 0;

private:
    int32_t m_bound = 0;
    int32_t m_position = 0;
    const uint8_t* m_current = nullptr;
    uint8_t* m_owned = nullptr;
};
