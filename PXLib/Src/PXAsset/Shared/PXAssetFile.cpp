// The asset-file reader: blocks of entries, each an asset's own data and its
// chunks, in either byte order. Every size is checked against the file before
// it is trusted; a read that stops early reports failure and keeps what it
// has read.

#include "PXAssetPool_Internal.h"

#include "LoadingManager.h"
#include "PXAssetGroup.h"
#include "PXDebug.h"
#include "PXFile.h"
#include "PXStream.h"
#include "VRMem.h"

#include <algorithm>
#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>

namespace {

// The first letter sits in the highest byte, as the assertion on kMagic further down shows.
constexpr uint32_t kMagic = PXAsset_Code("PXAS");
constexpr uint32_t kSetF = PXAsset_Code("SETF");
constexpr uint32_t kAppend = PXAsset_Code("APP@");
constexpr uint32_t kReference = PXAsset_Code("REF@");
// Tag, three words and the smallest name field.
constexpr uint64_t kMinEntryBytes = 20;
constexpr uint32_t kMaxString = 256;

std::atomic<int> g_preload{0};
// One buffer per thread, so a load on one thread does not overwrite another's message, and a
// message can only be read on the thread that failed.
thread_local char t_error[200];

bool Fail(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Always returns false, so callers can record the message and fail in one statement. Longer
// messages are cut to fit the buffer.
bool Fail(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vsnprintf(t_error, sizeof t_error, format, args);
    va_end(args);
    return false;
}

// Moves by a relative skip, backwards when the target lies behind; being there already counts as
// success.
bool SeekTo(tPXFile* f, uint64_t target)
{
    const uint64_t at = PXFile_GetPosition(f);
    return at == target || PXFile_Skip(f, int64_t(target) - int64_t(at)) != 0;
}

// "name" or "name.ast"; false when it does not fit.
bool FormFileName(const char* name, char* out, size_t size)
{
    // "rock" becomes "rock.ast", while a name with a dot or a leading '*' is used as it stands.
    const bool plain = name[0] == '*' || std::strchr(name, '.') != nullptr;
    const int n = std::snprintf(out, size, plain ? "%s" : "%s.ast", name);
    // snprintf returns the length it needed, so a value of size or more means the name was cut.
    return n >= 0 && size_t(n) < size;
}

// Settles the reference the reader holds on an asset: the block gets the asset, or the reference
// is dropped. DropRef rather than Release, so an asset nobody has released stays in its group for
// later lookups.
void Keep(tPXAssetBlock* block, tPXAsset* asset)
{
    if (block)
        block->Add(asset);
    else
        asset->DropRef();
}

bool ReadBlocks(tPXFileReader& reader, const char* file, tPXAssetBlock* block);

}  // namespace

void PXAssetPool_SetPreload(int on)
{
    g_preload.store(on);
}

// The text belongs to the calling thread and is overwritten by its next load, so copy it if it
// must last.
const char* PXAssetPool_GetLastError()
{
    return t_error;
}

bool PXAssetPool_LoadFile(const char* name, tPXAssetBlock* block, int flag)
{
    (void)flag;
    if (!name)
        return Fail("no file name");
    if (g_preload.load() && name[0] != '*') {
        // The whole file is read first, in one piece, into a block the
        // loaders may keep parts of (tPXFileReader::Hold) instead of copying
        // them; the block goes when the last of those parts is let go.
        char file[kPXFileMaxPath];
        if (!FormFileName(name, file, sizeof file))
            return Fail("file name too long");
        void* data = nullptr;
        const uint64_t size = PXFile_Load(file, VRMEM_TYPE_NORMAL, &data, 0);
        // An empty or unreadable file falls through to PXAssetPool_ReadFile, which then reports
        // the error.
        if (size > 0) {
            // The deleter hands the memory back to PXFile_Free, whichever holder lets go last.
            const std::shared_ptr<const uint8_t> whole(static_cast<const uint8_t*>(data),
                                                       [](const uint8_t* p) { PXFile_Free(const_cast<uint8_t*>(p)); });
            char memName[48];
            PXFile_MemoryName(data, size, memName, sizeof memName);
            // This path does not go through PXAssetPool_ReadFile, which clears the message for the
            // other one.
            t_error[0] = 0;
            tPXFileReader reader;
            bool ok = reader.Open(memName);
            if (ok) {
                reader.HoldWhole(whole, size);
                ok = ReadBlocks(reader, file, block);
            } else {
                Fail("cannot open %s", file);
            }
            // Only the name is dropped here; parts still held by loaders keep the memory itself.
            PXFile_ForgetMemory(memName);
            return ok;
        }
        if (data)
            PXFile_Free(data);
    }
    return PXAssetPool_ReadFile(name, block);
}

bool PXAssetPool_ReadFile(const char* name, tPXAssetBlock* block)
{
    t_error[0] = 0;
    char file[kPXFileMaxPath];
    if (!name || !FormFileName(name, file, sizeof file))
        return Fail("file name too long");

    tPXFileReader reader;
    if (!reader.Open(file))
        return Fail("cannot open %s", file);
    return ReadBlocks(reader, file, block);
}

namespace {

// Returns false when the structure of the file is broken. An entry that merely fails to load is
// skipped, and the result can still be true.
bool ReadBlocks(tPXFileReader& reader, const char* file, tPXAssetBlock* block)
{
    tPXFile* f = reader.File();
    const uint64_t length = PXFile_GetLength(f);
    // Sixteen bytes are a block header alone, so a file of exactly that size is refused as well.
    if (length <= 16)
        return Fail("%s: %llu bytes is too short", file, (unsigned long long)length);

    // The old contents stay held while the file is read again, so that
    // assets listed again survive.
    tPXAssetBlock old;
    if (block) {
        if (block->Capacity() != 0 && !block->AppendTo(old))
            return Fail("%s: no memory to hold the old assets", file);
        PoolLock lock;
        block->Reset(0, PXAsset_CurrentOrRoot(), file, 0);
    }

    bool ok = true;
    // Kept in 64 bits because the counts of several blocks add up; the block is resized only while
    // the sum fits in 32.
    int64_t total = 0;
    char entryName[kMaxString];
    char refPath[kMaxString];
    while (ok && PXFile_GetPosition(f) < length) {
        if (length - PXFile_GetPosition(f) < 16) {
            ok = Fail("%s: truncated block header", file);
            break;
        }
        // Read as raw bytes, since the byte order is not known until they have been compared.
        uint8_t magic[4];
        if (PXFile_Read(f, magic, 4) != 4) {
            ok = Fail("%s: truncated block header", file);
            break;
        }
        // Each block sets its own byte order. "SAXP" is kMagic as a little-endian machine stores
        // it and needs no swap; "PXAS" is the opposite order.
        if (magic[0] == 'S' && magic[1] == 'A' && magic[2] == 'X' && magic[3] == 'P')
            reader.m_swap = 0;
        else if (magic[0] == 'P' && magic[1] == 'X' && magic[2] == 'A' && magic[3] == 'S')
            reader.m_swap = 1;
        else {
            ok = Fail("%s: bad block magic", file);
            break;
        }
        static_assert(kMagic == 0x50584153u);
        // The header words are read together: one read instead of one per word.
        uint32_t words[3] = {};
        if (!reader.ReadU32Array(words, 3)) {
            ok = Fail("%s: truncated block header", file);
            break;
        }
        const uint32_t setf = words[0], version = words[1], count = words[2];
        if (setf != kSetF) {
            ok = Fail("%s: block is not a SETF block", file);
            break;
        }
        // No more entries than the rest of the file can hold.
        const uint64_t room = (length - PXFile_GetPosition(f)) / kMinEntryBytes;
        // The count comes from the file and may be far too large. With 100 bytes left there is
        // room for at most 100 / 20 = 5 entries, so a count of a million still reserves only 5.
        total += int64_t(count < room ? count : room);
        if (block && total <= INT32_MAX)
            block->Resize(int32_t(total));

        for (uint32_t i = 0; i < count && ok; ++i) {
            if (PXFile_GetPosition(f) >= length) {
                ok = Fail("%s: file ends before entry %u of %u", file, i + 1, count);
                break;
            }
            // Tag, then the type of an append entry, version, data size and
            // chunk bytes.
            uint32_t tag = 0;
            uint32_t header[4] = {};
            bool got = reader.ReadU32(&tag);
            // An append entry has one more word, the real type, ahead of the others. Its header is
            // type, version, data size, chunk bytes; otherwise the tag is the type and the version
            // comes first.
            const uint32_t extra = got && tag == kAppend ? 1 : 0;
            got = got && reader.ReadU32Array(header, 3 + extra) && reader.ReadString(entryName, sizeof entryName);
            const uint32_t type = extra ? header[0] : tag;
            // These words are zero if the read failed, so picking them apart before the check on
            // got is harmless.
            uint32_t versionWord = header[extra];
            const uint32_t dataSize = header[extra + 1], chunkBytes = header[extra + 2];
            if (!got) {
                ok = Fail("%s: truncated header of entry %u", file, i + 1);
                break;
            }
            versionWord &= 0xFFFF;

            // A reference entry is followed by a type, a path and a parameter, and its size words
            // are not used: the next entry starts where ReadReference stops.
            if (tag == kReference) {
                uint32_t refType = 0, parameter = 0;
                if (!reader.ReadU32(&refType) || !reader.ReadString(refPath, sizeof refPath) ||
                    !reader.ReadU32(&parameter)) {
                    ok = Fail("%s: truncated reference entry %s", file, entryName);
                    break;
                }
                tPXAsset* source = PXAssetPool_GetAsset(refPath, refType, false);
                if (!source) {
                    ok = Fail("%s: referenced asset %s is missing", file, refPath);
                    break;
                }
                // Cloning first: the clone holds the source once it refers to it.
                tPXAsset* clone = PXAssetPool_CloneAsset(entryName, refType, source, parameter);
                source->DropRef();
                if (!clone) {
                    ok = Fail("%s: cannot make %s a reference of %s", file, entryName, refPath);
                    break;
                }
                tPXAssetReferenceable* ref = clone->GetReferenceable();
                // Done before Keep, which may give up the only reference held on the clone.
                const bool read = ref && ref->ReadReference(reader, version);
                Keep(block, clone);
                if (!read)
                    ok = Fail("%s: reference data of %s is malformed", file, entryName);
                continue;
            }

            const uint64_t dataStart = PXFile_GetPosition(f);
            const uint64_t left = length - dataStart;
            // Subtracting instead of adding avoids overflow, and the first test keeps left -
            // dataSize from wrapping. With 100 bytes left and 60 of data, 50 chunk bytes fail
            // because 50 > 40.
            if (uint64_t(dataSize) > left || uint64_t(chunkBytes) > left - dataSize) {
                ok = Fail("%s: entry %s runs past the end of the file", file, entryName);
                break;
            }
            const uint64_t dataEnd = dataStart + dataSize;
            const uint64_t entryEnd = dataEnd + chunkBytes;
            const bool append = tag == kAppend;

            // Finds an existing asset of that name and type or makes one; a null result is handled
            // below as an entry that did not load.
            tPXAsset* asset = PXAssetPool_GetAsset(entryName, type, true);
            // Its contents are not read again, but the block still receives it.
            if (asset && (asset->GetFlags() & tPXAsset::kKeptLoaded)) {
                SeekTo(f, entryEnd);
                Keep(block, asset);
                continue;
            }
            // An append entry adds to what the asset already has, so only a full entry clears it
            // first.
            if (asset && !append)
                asset->Unload();

            bool loaded = asset && asset->Load(reader, dataSize, versionWord);
            // Reading less than dataSize is accepted, as the seek to dataEnd skips the rest;
            // reading more is not.
            if (loaded && PXFile_GetPosition(f) > dataEnd)
                loaded = false;  // its reads ran into the chunks
            // Only this entry is lost. The file goes on unless the reader cannot get past it.
            if (!loaded) {
                if (asset)
                    asset->DropRef();  // stays in its group, not ready
                if (!SeekTo(f, entryEnd))
                    ok = Fail("%s: cannot skip entry %s", file, entryName);
                continue;
            }
            // Chunks the file lists again lose the mark when they are reset, and the purge after
            // the loop removes the others.
            if (!append)
                asset->MarkChunksStale();
            SeekTo(f, dataEnd);

            bool failed = false;
            bool refused = false;
            uint32_t refusedCode = 0;  // the first chunk that refused its payload
            uint64_t chunkLeft = chunkBytes;
            // A remainder too small for a chunk header ends the loop and is skipped. With 40 chunk
            // bytes, a header and 10 bytes of payload leave 14, so no second chunk is read.
            while (chunkLeft >= 16) {
                uint32_t chunkHeader[4];
                if (!reader.ReadU32Array(chunkHeader, 4))
                    break;
                const uint32_t code = chunkHeader[0], chunkVersion = chunkHeader[1], key = chunkHeader[2],
                               size = chunkHeader[3];
                chunkLeft -= 16;
                if (size > chunkLeft) {
                    failed = true;  // a chunk larger than its entry
                    break;
                }
                const uint64_t chunkStart = PXFile_GetPosition(f);
                const uint64_t chunkEnd = chunkStart + size;
                // Once a chunk has read past its end, the later ones are stepped over without
                // being loaded.
                if (!failed) {
                    // An existing chunk is emptied and refilled rather than replaced, so the
                    // chunks that share it keep a valid source pointer.
                    tPXAsset::tChunk* chunk = asset->FindChunk(key, code, false);
                    if (chunk)
                        chunk->Reset();
                    else
                        chunk = asset->CreateChunk(code, key);
                    // A code the asset's type does not know gives no chunk, and its payload is
                    // simply skipped.
                    if (chunk) {
                        // Only the first refusal is remembered for the message; the chunks after
                        // it are still read.
                        if (!chunk->Load(reader, size, chunkVersion) && !refused) {
                            refused = true;
                            refusedCode = code;
                        }
                        if (PXFile_GetPosition(f) > chunkEnd)
                            failed = true;
                    }
                }
                if (!SeekTo(f, chunkEnd)) {
                    failed = true;
                    break;
                }
                chunkLeft -= size;
            }
            SeekTo(f, entryEnd);
            if (refused) {
                // A chunk that refuses its payload fails its entry: the asset
                // is not made and keeps nothing of it.
                char text[5] = {};
                for (int i = 0; i < 4; ++i) {
                    // Takes the letters from the highest byte down, and shows unprintable ones as
                    // dots so the log line stays readable.
                    const char ch = char(refusedCode >> (24 - 8 * i));
                    text[i] = ch >= 32 && ch < 127 ? ch : '.';
                }
                PXDebug_Printf("%s: entry %s: its '%s' chunk refused its data\n", file, entryName, text);
                if (!append) {
                    // Marks the chunks just loaded as well, so the purge removes everything except
                    // chunks that others still share.
                    asset->MarkChunksStale();
                    asset->PurgeStaleChunks();
                    asset->Unload();
                }
                asset->DropRef();  // stays in its group, not ready
                continue;
            }
            // An append entry never marked the older chunks, so there is nothing to sweep.
            if (!append) {
                // Marking again after a failure makes the purge drop the freshly read chunks along
                // with the old ones.
                if (failed)
                    asset->MarkChunksStale();
                asset->PurgeStaleChunks();
            }
            // True makes the asset ready at once on this thread; false leaves it to
            // PXAsset_FlushReadyQueue on the main thread. Queueing comes before Keep, while the
            // reference is still held.
            if (asset->PostLoad(failed))
                asset->SetReady();
            else
                PXAsset_QueueReady(asset);
            Keep(block, asset);
        }
        if (!ok)
            break;
        // Reached between blocks only, when no entry is half read.
        tLoadingManager::PauseGate(0);
    }

    // Assets listed again have gained a new reference by now and survive this; the others lose the
    // one the old block held.
    old.ReleaseAll();
    reader.Close();
    return ok;
}

}  // namespace
