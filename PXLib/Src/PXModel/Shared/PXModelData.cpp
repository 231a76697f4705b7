// The header of a vertex data payload and the vocabulary of stream kinds.
#include "PXChunkPayload.h"
#include "PXDebug.h"
#include "PXFont.h"
#include "PXModel.h"

namespace {

// Sizes in bytes of one stream element, in the file and at run time. They differ only for
// DATA_BUMPMATRIX, which takes 36 bytes stored and 16 at run time.
struct tKindInfo {
    int32_t stored;
    int32_t runtime;
    const char* name;
};

// Indexed directly by the stream kind, so the order of the rows is part of the file format.
constexpr tKindInfo kKinds[kPXModel_InputKinds] = {
    {0, 0, "DATA_NONE"},     {12, 12, "DATA_POSXYZ"},     {12, 12, "DATA_NORMXYZ"},    {4, 4, "DATA_RGBA"},
    {8, 8, "DATA_UV"},       {36, 16, "DATA_BUMPMATRIX"}, {16, 16, "DATA_TANXYZFLIP"},
};

}  // namespace

// Returns -1 for a kind outside the table, which GetSwapLayout uses to refuse a bad list.
int32_t tPXModel::tData::StoredSize(int32_t kind)
{
    return kind >= 0 && kind < kPXModel_InputKinds ? kKinds[kind].stored : -1;
}

int32_t tPXModel::tData::RuntimeSize(int32_t kind)
{
    return kind >= 0 && kind < kPXModel_InputKinds ? kKinds[kind].runtime : -1;
}

const char* tPXModel::tData::KindName(int32_t kind)
{
    if (kind == kPXModel_CodeEnd)
        return "DATA_END";
    return kind >= 0 && kind < kPXModel_InputKinds ? kKinds[kind].name : "Unknown data";
}

// Adds up the stored sizes up to the first end code and returns the record size in 32-bit words,
// or -1 for an unknown kind, leaving layout untouched. Kinds 1, 2, 4 and then the end code give 12
// + 12 + 8 = 32 bytes, so 8 words.
int32_t tPXModel::tData::GetSwapLayout(const int8_t* kinds, uint32_t layout[3])
{
    int32_t bytes = 0;
    for (int32_t s = 0; s < kPXModel_MaxChunkInputs && kinds[s] != kPXModel_CodeEnd; ++s) {
        const int32_t size = StoredSize(kinds[s]);
        if (size < 0)
            return -1;
        bytes += size;
    }
    layout[0] = uint32_t(bytes / 4);
    layout[1] = 32;
    layout[2] = 0;
    return bytes / 4;
}

// A list that fills every slot needs no end code; the bound stops the count there.
int32_t tPXModel::tData::SlotCount() const
{
    int32_t n = 0;
    while (n < kPXModel_MaxChunkInputs && inputs[n] != kPXModel_CodeEnd)
        ++n;
    return n;
}

bool tPXModel::tData::LoadHeader(tPXChunkPayload& in)
{
    uint32_t words[4] = {};
    int8_t kinds[kPXModel_MaxChunkInputs] = {};
    for (uint32_t& w : words)
        if (!in.U32(&w))
            return false;
    for (int8_t& k : kinds) {
        uint8_t b = 0;
        if (!in.U8(&b))
            return false;
        // The signed cast turns a stored byte of 0x80 into the end code, -128.
        k = int8_t(b);
    }
    uint32_t layout[3];
    const int32_t recordWords = GetSwapLayout(kinds, layout);
    if (recordWords < 0) {
        PXDebug_Printf("Vertex data %u: a stream kind is not -128 or 0 to 6\n", m_key);
        return false;
    }
    if (words[2] != uint32_t(recordWords) * 4) {
        PXDebug_Printf("Vertex data %u: stride %u is not the %d bytes of its kinds\n", m_key, words[2],
                       recordWords * 4);
        return false;
    }
    // The points follow the header in the chunk: in the payload, or still
    // in the file when only the header was read.
    const size_t rest = in.Left() + in.Unread();
    // Dividing the remaining bytes by the stride avoids the overflow that multiplying count by
    // stride could cause. With 100 bytes left and a stride of 32, 3 points pass and 4 are refused.
    // A zero stride skips the division.
    if (words[3] > uint32_t(INT32_MAX) || (words[2] && words[3] > rest / words[2])) {
        PXDebug_Printf("Vertex data %u: %u points run past the chunk\n", m_key, words[3]);
        return false;
    }
    // Members are written only after every check has passed, so a refused header leaves the
    // previous values in place.
    flags = words[0];
    reserved = words[1];
    stride = int32_t(words[2]);
    pointCount = int32_t(words[3]);
    for (int32_t s = 0; s < kPXModel_MaxChunkInputs; ++s)
        inputs[s] = kinds[s];
    return true;
}

bool tPXModel::tData::Load(tPXFileReader& reader, uint32_t size, uint32_t version)
{
    tPXChunkPayload in;
    // The version is tested first, so an unsupported one reads nothing from the file.
    return version <= 1 && in.Read(reader, size) && LoadHeader(in);
}

void tPXModel::tData::DrawDebugLines(float x, float y) const
{
    y = PXFont_Printf(x, y, "Num points:\t%d", pointCount);
    y = PXFont_Printf(x, y, "Num streams:\t%d", streamCount);
    for (int32_t s = 0; s < kPXModel_MaxChunkInputs && inputs[s] != kPXModel_CodeEnd; ++s)
        y = PXFont_Printf(x, y, "Stream %d:\t%s", s, KindName(inputs[s]));
}
