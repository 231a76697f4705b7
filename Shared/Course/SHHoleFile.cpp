/*
 * Converts between the chunked bytes of a hole file and tSHHoleFile, and checks each hole's set of
 * surfaces. Reading walks the holes, then the spline list, then objects and foliage, as far as the
 * root version allows; an error sticks in the chunk reader, and the whole result is then thrown
 * away. A successful read ends with SHHoleFile_Index, whose lists SHHoleFile_CheckHole relies on.
 * The writer emits the same fields in the same order under the same version tests, so a change to
 * one side needs the same change to the other.
 */
#include "Shared/Course/SHHoleFile.h"

#include "Core/Surface.h"
#include "PXDebug.h"
#include "PXFile.h"

#include <cstring>

namespace {

const char* HoleFileName(const char* name)
{
    return name ? name : "(memory)";
}

// Writes chunks in one byte order; each header's third word becomes the
// chunk's payload size when the chunk is closed.
class tHoleFileChunkWriter {
public:
    explicit tHoleFileChunkWriter(bool bigEndian) : m_big(bigEndian) {}

    void Begin(const char* tag, int32_t version, int32_t count)
    {
        // Offsets rather than pointers are kept, since m_bytes moves as it grows. The stack lets
        // chunks nest: End closes the one opened last.
        m_open.push_back(m_bytes.size());
        Word(uint32_t(SHChunk_Tag(tag)));
        Word(uint32_t(version));
        // Placeholder for the payload size, which is not known until End patches it.
        Word(0);
        Word(uint32_t(count));
    }
    void End()
    {
        const size_t at = m_open.back();
        m_open.pop_back();
        // The size word is the third of the header, 8 bytes in. Nested chunks count with their
        // headers; a PNTS chunk of 2 points holds 4 + 2 * 8 = 20 bytes.
        Patch(at + 8, uint32_t(m_bytes.size() - at - kSHChunkHeaderBytes));
    }
    void Int(int32_t v) { Word(uint32_t(v)); }
    void Float(float v)
    {
        // The bit pattern is copied into an integer so that floats go through the same byte
        // ordering as the other words.
        uint32_t w;
        std::memcpy(&w, &v, 4);
        Word(w);
    }
    void Vec3(const pvector& v)
    {
        Float(v.x);
        Float(v.y);
        Float(v.z);
    }
    // Appends bytes as they are, with no reordering, which is what text needs in either byte
    // order.
    void Bytes(const void* p, size_t n)
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        m_bytes.insert(m_bytes.end(), b, b + n);
    }
    // Moves the buffer out, so it has to be the last call, after each Begin has met its End; a
    // chunk still open would keep a size of 0.
    std::vector<uint8_t> Take() { return std::move(m_bytes); }

private:
    void Word(uint32_t w)
    {
        m_bytes.resize(m_bytes.size() + 4);
        Patch(m_bytes.size() - 4, w);
    }
    void Patch(size_t at, uint32_t w)
    {
        // For 0x01020304 the shifts 24, 16, 8, 0 store 01 02 03 04 in big-endian order, and 0, 8,
        // 16, 24 store 04 03 02 01.
        for (int i = 0; i < 4; ++i)
            m_bytes[at + size_t(i)] = uint8_t(w >> (m_big ? 24 - 8 * i : 8 * i));
    }

    bool m_big;
    std::vector<uint8_t> m_bytes;
    std::vector<size_t> m_open;
};

void WriteSpline(tHoleFileChunkWriter& w, const tSHSplineRecord& s)
{
    // The count of 3 stands for the INFO, BNDS and PNTS children; SHSplineRecord_Read ignores a
    // spline with any other count.
    w.Begin("SPLN", 1, 3);
    w.Begin("INFO", s.infoVersion, 0);
    w.Int(s.surface);
    if (s.infoVersion >= 2) {
        w.Int(s.kind);
        w.Int(s.holes);
    }
    if (s.infoVersion >= 3)
        w.Int(s.type);
    w.End();
    w.Begin("BNDS", s.boundsVersion, 0);
    // The size along the second axis goes before the size along the first, the order in which the
    // reader takes them.
    for (float v : {s.centre[0], s.centre[1], s.axis1[0], s.axis1[1], s.axis2[0], s.axis2[1], s.sizeAlongSecond,
                    s.sizeAlongFirst})
        w.Float(v);
    if (s.boundsVersion >= 2) {
        w.Float(s.ceiling);
        w.Float(s.height2);
        w.Float(s.level);
    }
    w.End();
    w.Begin("PNTS", 1, 0);
    // The number of points is the first word of the payload; the header's count stays 0.
    w.Int(int32_t(s.points.size()));
    for (const pvector2& p : s.points) {
        w.Float(p.x);
        w.Float(p.y);
    }
    w.End();
    w.End();
}

void WriteFlyBy(tHoleFileChunkWriter& w, const tSHFlyByRecord& f)
{
    w.Begin("INTR", 1, 0);
    w.Begin("INFO", 1, 0);
    // The key count is stored here because the IKEY chunks follow INFO as siblings, and no header
    // carries their number.
    w.Int(int32_t(f.keys.size()));
    w.Int(f.duration);
    w.Int(f.extra);
    w.Vec3(f.target);
    w.Float(f.baseHeight);
    w.End();
    for (const tSHFlyByKeyRecord& k : f.keys) {
        w.Begin("IKEY", 1, 0);
        for (float v : {k.orientation.x, k.orientation.y, k.orientation.z, k.orientation.w, k.heightOffset, k.fov})
            w.Float(v);
        w.Int(k.time);
        w.Int(k.extra);
        w.End();
    }
    WriteSpline(w, f.track);
    w.End();
}

// Reads `n` positions, keeping the first kSHCrowdGroupMaxMembers.
bool ReadCrowdGroup(tSHChunkReader& reader, std::vector<pvector>* members, const char* name)
{
    int32_t n = 0;
    // The count is checked at 12 bytes a position before the loop trusts it.
    if (!reader.ReadInt32(&n) || !reader.CheckCount(n, 12, "crowd member"))
        return false;
    if (n > kSHCrowdGroupMaxMembers)
        PXDebug_Printf("hole file \"%s\": a crowd group of %d members keeps the first %d\n", HoleFileName(name),
                       int(n), kSHCrowdGroupMaxMembers);
    // All n positions are read even when some are dropped, so data that ends early still fails.
    // With n = 130 the last 30 are read and forgotten.
    for (int32_t i = 0; i < n; ++i) {
        pvector p;
        if (!reader.ReadVector3(&p))
            return false;
        if (i < kSHCrowdGroupMaxMembers)
            members->push_back(p);
    }
    return true;
}

// Reads one HOLE chunk with its fly-by and crowd. A chunk with another tag leaves the record at
// its defaults and still counts as success; false means that the reader has failed and the caller
// should stop. LeaveChunk follows each EnterChunk, matched or not, so that the nesting stays
// balanced.
bool ReadHole(tSHChunkReader& reader, tSHHoleRecord* hole, const char* name)
{
    tSHChunkHeader header;
    if (!reader.EnterChunk(&header, "HOLE")) {
        reader.LeaveChunk();
        return !reader.Failed();
    }
    hole->version = header.version;
    tSHChunkHeader intr;
    if (reader.EnterChunk(&intr, "INTR"))
        SHFlyByRecord_Read(reader, &hole->flyBy);
    reader.LeaveChunk();
    // Exactly version 2, as in SHHoleFile_Write: any other version leaves crowdGroups empty.
    if (hole->version == 2) {
        tSHChunkHeader crowd;
        if (reader.EnterChunk(&crowd, "CRWD") && reader.CheckCount(crowd.count, kSHChunkHeaderBytes, "crowd group")) {
            for (int32_t g = 0; g < crowd.count && !reader.Failed(); ++g) {
                tSHChunkHeader group;
                std::vector<pvector> members;
                // A group with a different tag is skipped without an empty entry, so the list can
                // be shorter than crowd.count.
                if (reader.EnterChunk(&group, "CGRP") && ReadCrowdGroup(reader, &members, name))
                    hole->crowdGroups.push_back(std::move(members));
                reader.LeaveChunk();
            }
        }
        reader.LeaveChunk();
    }
    reader.LeaveChunk();
    return !reader.Failed();
}

// The five reads take the kSHObjectBytes that ReadCountedList checks for each entry; a field added
// here must be added to that constant and to the writer.
void ReadObject(tSHChunkReader& reader, tSHObjectRecord* o)
{
    reader.ReadBytes(o->name, kSHObjectNameBytes);
    reader.ReadVector3(&o->position);
    reader.ReadFloat(&o->heading);
    reader.ReadFloat(&o->extra[0]);
    reader.ReadFloat(&o->extra[1]);
}

void ReadFoliage(tSHChunkReader& reader, tSHFoliageRecord* f)
{
    reader.ReadInt32(&f->treeType);
    reader.ReadVector3(&f->position);
    reader.ReadFloat(&f->rotation);
    reader.ReadFloat(&f->size);
    reader.ReadInt32(&f->lightMask);
    reader.ReadFloat(&f->distance);
}

// Reads a counted list chunk ("OBJS", "FOLG") of fixed-size entries.
template <typename T, typename F>
void ReadCountedList(tSHChunkReader& reader, const char* tag, size_t entryBytes, std::vector<T>* out, F readEntry)
{
    tSHChunkHeader header;
    // The chunk is entered whatever its tag and compared afterwards. On a mismatch the list stays
    // empty, and LeaveChunk still closes the chunk.
    reader.EnterChunk(&header, nullptr);
    int32_t count = 0;
    if (!reader.Failed() && tSHChunkReader::MatchesTag(header, tag) && reader.ReadInt32(&count) &&
        reader.CheckCount(count, entryBytes, tag)) {
        // The count has been checked against the entry size by now, so a damaged count cannot ask
        // for a huge allocation.
        out->resize(size_t(count));
        for (T& entry : *out)
            readEntry(reader, &entry);
    }
    reader.LeaveChunk();
}

}  // namespace

bool SHSplineRecord_Read(tSHChunkReader& reader, tSHSplineRecord* out)
{
    *out = tSHSplineRecord();
    tSHChunkHeader spln;
    if (!reader.EnterChunk(&spln, "SPLN") || spln.count != 3) {
        reader.LeaveChunk();
        return !reader.Failed();
    }
    tSHChunkHeader header;
    if (reader.EnterChunk(&header, "INFO")) {
        // The version is kept for writing back and decides which fields exist. Absent ones keep
        // their defaults: version 1 leaves holes at 0, so the spline belongs to no hole, and
        // version 2 leaves type at 0, so it is neither boundary nor area.
        out->infoVersion = header.version;
        reader.ReadInt32(&out->surface);
        if (header.version >= 2) {
            reader.ReadInt32(&out->kind);
            reader.ReadInt32(&out->holes);
        }
        if (header.version >= 3)
            reader.ReadInt32(&out->type);
    }
    reader.LeaveChunk();
    if (reader.EnterChunk(&header, "BNDS")) {
        out->boundsVersion = header.version;
        for (float* v : {&out->centre[0], &out->centre[1], &out->axis1[0], &out->axis1[1], &out->axis2[0],
                         &out->axis2[1], &out->sizeAlongSecond, &out->sizeAlongFirst})
            reader.ReadFloat(v);
        if (header.version >= 2) {
            reader.ReadFloat(&out->ceiling);
            reader.ReadFloat(&out->height2);
            reader.ReadFloat(&out->level);
        }
    }
    reader.LeaveChunk();
    int32_t count = 0;
    if (reader.EnterChunk(&header, "PNTS") && reader.ReadInt32(&count) && reader.CheckCount(count, 8, "spline point")) {
        // As with the other lists, sizing waits until the count has passed its check, here 8 bytes
        // for each point.
        out->points.resize(size_t(count));
        for (pvector2& p : out->points) {
            reader.ReadFloat(&p.x);
            reader.ReadFloat(&p.y);
        }
    }
    reader.LeaveChunk();
    reader.LeaveChunk();
    return !reader.Failed();
}

bool SHFlyByRecord_Read(tSHChunkReader& reader, tSHFlyByRecord* out)
{
    *out = tSHFlyByRecord();
    tSHChunkHeader header;
    int32_t keyCount = 0;
    if (reader.EnterChunk(&header, "INFO")) {
        reader.ReadInt32(&keyCount);
        reader.ReadInt32(&out->duration);
        reader.ReadInt32(&out->extra);
        reader.ReadVector3(&out->target);
        reader.ReadFloat(&out->baseHeight);
    }
    reader.LeaveChunk();
    // Checked after leaving INFO because the keys lie beside it in the INTR chunk. Each key needs
    // at least a chunk header, which limits keyCount before the resize.
    if (!reader.CheckCount(keyCount, kSHChunkHeaderBytes, "fly-by key"))
        return false;
    out->keys.resize(size_t(keyCount));
    for (tSHFlyByKeyRecord& key : out->keys) {
        key.present = reader.EnterChunk(&header, "IKEY");
        if (key.present) {
            reader.ReadQuat(&key.orientation);
            reader.ReadFloat(&key.heightOffset);
            reader.ReadFloat(&key.fov);
            reader.ReadInt32(&key.time);
            reader.ReadInt32(&key.extra);
        } else {
            // The record's default orientation has w = 1, so it is zeroed to keep the promise that
            // an absent key holds only zeros.
            key.orientation = pquat(0.0f, 0.0f, 0.0f, 0.0f);
        }
        reader.LeaveChunk();
    }
    // The track is the last child of INTR, so it can be read only after all the keys.
    return SHSplineRecord_Read(reader, &out->track);
}

// Stores positions in file->splines, not pointers, so a copied tSHHoleFile keeps a valid index.
// The lists go stale when splines are added, removed or reordered, or change their holes or type;
// calling this again rebuilds them from scratch.
void SHHoleFile_Index(tSHHoleFile* file)
{
    file->boundary = -1;
    file->areas.clear();
    for (std::vector<int>& list : file->holeSplines)
        list.clear();
    for (size_t i = 0; i < file->splines.size(); ++i) {
        const tSHSplineRecord& s = file->splines[i];
        for (int h = 1; h <= kSHHoleCount; ++h)
            if (uint32_t(s.holes) & (1u << h))
                file->holeSplines[size_t(h - 1)].push_back(int(i));
        // A second type-1 spline fails both tests and is indexed only under its holes.
        if (file->boundary < 0 && s.type == kSHSplineTypeBoundary)
            file->boundary = int(i);
        else if (s.type == kSHSplineTypeArea2 && int(file->areas.size()) < kSHMaxTypeTwoAreas)
            file->areas.push_back(int(i));
    }
}

bool SHHoleFile_Read(const uint8_t* data, size_t size, tSHHoleFile* out, const char* name)
{
    *out = tSHHoleFile();
    bool ok;
    {
        tSHChunkReader reader(data, size, name);
        // The root version gates the later parts: version 1 has the holes alone, 2 adds SLST, and
        // 3 adds OBJS and FOLG.
        out->version = reader.Root().version;
        for (tSHHoleRecord& hole : out->holes)
            if (!ReadHole(reader, &hole, name))
                break;
        if (out->version >= 2 && !reader.Failed()) {
            tSHChunkHeader list;
            if (reader.EnterChunk(&list, "SLST") && reader.CheckCount(list.count, kSHChunkHeaderBytes, "spline")) {
                out->splines.resize(size_t(list.count));
                for (tSHSplineRecord& s : out->splines)
                    if (!SHSplineRecord_Read(reader, &s))
                        break;
            }
            reader.LeaveChunk();
        }
        if (out->version >= 3 && !reader.Failed()) {
            ReadCountedList(reader, "OBJS", kSHObjectBytes, &out->objects, ReadObject);
            ReadCountedList(reader, "FOLG", kSHFoliageBytes, &out->foliage, ReadFoliage);
        }
        // Taken while the reader is still in scope; the clean-up below needs only the answer.
        ok = !reader.Failed();
    }
    if (!ok) {
        *out = tSHHoleFile();
        // A fresh tSHHoleFile says version 3, so 0 is set to mark that nothing was read.
        out->version = 0;
        PXDebug_Printf("hole file \"%s\": not loaded\n", HoleFileName(name));
        return false;
    }
    SHHoleFile_Index(out);
    return true;
}

bool SHHoleFile_Load(const char* path, tSHHoleFile* out)
{
    void* buffer = nullptr;
    const uint64_t size = PXFile_Load(path, 0x80100000u, &buffer, 0);
    // A buffer can come back even with a size of 0, and it is freed on this path too.
    if (!size || !buffer) {
        if (buffer)
            PXFile_Free(buffer);
        *out = tSHHoleFile();
        out->version = 0;
        PXDebug_Printf("hole file \"%s\": cannot read\n", path);
        return false;
    }
    const bool ok = SHHoleFile_Read(static_cast<const uint8_t*>(buffer), size_t(size), out, path);
    // The records hold their own copies of the values, so the buffer can go at once, whether or
    // not the parse succeeded.
    PXFile_Free(buffer);
    if (!ok)
        return false;
    const auto flagsOf = [](int32_t id) {
        const tSurface* s = Surface_Get(id);
        // A surface id without a table entry has no flags and so counts as neither tee, fairway
        // nor green.
        return s ? s->flags : 0u;
    };
    for (int h = 1; h <= kSHHoleCount; ++h) {
        // A hole that no spline names is left out of the report instead of being listed with
        // zeros.
        if (out->holeSplines[size_t(h - 1)].empty())
            continue;
        const tSHHoleCheck check = SHHoleFile_CheckHole(*out, h, flagsOf);
        if (!check.Complete())
            PXDebug_Printf("Course Error - %s, Tees %d, Fairways %d, Greens %d\n", path, check.tees, check.fairways,
                           check.greens);
    }
    return true;
}

std::vector<uint8_t> SHHoleFile_Write(const tSHHoleFile& file, bool bigEndian)
{
    tHoleFileChunkWriter w(bigEndian);
    w.Begin("ROOT", file.version, 0);
    for (const tSHHoleRecord& hole : file.holes) {
        w.Begin("HOLE", hole.version, 0);
        WriteFlyBy(w, hole.flyBy);
        if (hole.version == 2) {
            // Unlike points and members, the groups are counted in the chunk header, where
            // ReadHole looks for the number.
            w.Begin("CRWD", 1, int32_t(hole.crowdGroups.size()));
            for (const std::vector<pvector>& group : hole.crowdGroups) {
                w.Begin("CGRP", 1, 0);
                w.Int(int32_t(group.size()));
                for (const pvector& p : group)
                    w.Vec3(p);
                w.End();
            }
            w.End();
        }
        w.End();
    }
    if (file.version >= 2) {
        w.Begin("SLST", 1, int32_t(file.splines.size()));
        for (const tSHSplineRecord& s : file.splines)
            WriteSpline(w, s);
        w.End();
    }
    if (file.version >= 3) {
        w.Begin("OBJS", 1, 0);
        w.Int(int32_t(file.objects.size()));
        for (const tSHObjectRecord& o : file.objects) {
            w.Bytes(o.name, kSHObjectNameBytes);
            w.Vec3(o.position);
            w.Float(o.heading);
            w.Float(o.extra[0]);
            w.Float(o.extra[1]);
        }
        w.End();
        w.Begin("FOLG", 1, 0);
        w.Int(int32_t(file.foliage.size()));
        for (const tSHFoliageRecord& f : file.foliage) {
            w.Int(f.treeType);
            w.Vec3(f.position);
            w.Float(f.rotation);
            w.Float(f.size);
            w.Int(f.lightMask);
            w.Float(f.distance);
        }
        w.End();
    }
    w.End();
    return w.Take();
}

tSHHoleCheck SHHoleFile_CheckHole(const tSHHoleFile& file, int hole, const tSHSurfaceFlagLookup& flagsOf)
{
    tSHHoleCheck check;
    // An impossible hole number gives zero counts, which Complete() turns down.
    if (hole < 1 || hole > kSHHoleCount)
        return check;
    for (int index : file.holeSplines[size_t(hole - 1)]) {
        const uint32_t flags = flagsOf(file.splines[size_t(index)].surface);
        // One spline can raise more than one count: flags 0x14000 make it both tee and fairway.
        // Green gives way to tee, so 0x18000 counts as a tee alone.
        if (flags & kSHSurfaceTee)
            ++check.tees;
        if (flags & kSHSurfaceFairway)
            ++check.fairways;
        if ((flags & kSHSurfaceGreen) && !(flags & kSHSurfaceTee))
            ++check.greens;
    }
    return check;
}
