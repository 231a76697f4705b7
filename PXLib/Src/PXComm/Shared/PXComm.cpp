/*
 * Drives the communication module and holds its byte stream helpers. Update first lets the hook
 * receive, then closes connections that have been silent for longer than their timeout. The stream
 * helpers read or write at the caller's cursor and move it on; they check no bounds, so the caller
 * must provide enough bytes.
 */
#include "PXComm.h"

#include <cstdio>
#include <cstring>

#include "PXSysServices.h"

namespace {
tPXComm::tUpdateHook g_commUpdateHook = nullptr;
}  // namespace

// The connection and transport lists live with the connections.
tPXComm::tConnection*& PXComm_ConnectionHead();
tPXComm::tTransport*& PXComm_TransportHead();

tPXComm::~tPXComm()
{
    CloseAllExcept(nullptr);
}

void tPXComm::SetUpdateHook(tUpdateHook hook)
{
    g_commUpdateHook = hook;
}

tPXComm::tUpdateHook tPXComm::GetUpdateHook()
{
    return g_commUpdateHook;
}

tPXComm::tConnection* tPXComm::GetConnections()
{
    return PXComm_ConnectionHead();
}

tPXComm::tTransport* tPXComm::GetTransports()
{
    return PXComm_TransportHead();
}

void tPXComm::Update()
{
    Get();  // exists before the first connection, so it outlives them all
    if (g_commUpdateHook)
        g_commUpdateHook();
    // Read after the hook, so activity stamped while receiving is not later than this time.
    const uint32_t now = PXSys_GetLiveTime();
    for (tConnection* c = PXComm_ConnectionHead(); c;) {
        tConnection* next = c->Next();
        // A timeoutMs of 0 turns the limit off. The comparison is strict: with 5000, a silence of
        // 5000 is kept and 5001 is closed.
        if (c->state == tConnection::kConnected && c->timeoutMs != 0 &&
            c->timeoutMs < PXSys_TimeDiff(c->lastActivity, now))
            c->Close();
        c = next;
    }
}

// A matching kind counts before preference, and within that kind a preferred transport beats one
// that is not. Without a match the result is the first preferred transport, else the head, so
// callers may get another kind than they asked for; null comes back only when none is registered.
// Asked for 3 with kinds 1, 3 and a preferred 3 listed, the choice moves to the second and the
// third is returned.
tPXComm::tTransport* tPXComm::FindTransport(int32_t kind)
{
    tTransport* choice = PXComm_TransportHead();
    if (!choice || (choice->kind == kind && choice->preferred))
        return choice;
    for (tTransport* t = choice->Next(); t; t = t->Next()) {
        const bool choiceWanted = choice->kind == kind;
        if (t->kind == kind) {
            if (!choiceWanted)
                choice = t;
            else if (t->preferred)
                return t;
        } else if (!choiceWanted && !choice->preferred && t->preferred) {
            choice = t;
        }
    }
    return choice;
}

void tPXComm::CloseAllExcept(tConnection* keep)
{
    for (tConnection* c = PXComm_ConnectionHead(); c;) {
        // Fetched before the delete, after which c can no longer be asked for its neighbour.
        tConnection* next = c->Next();
        if (c != keep)
            delete c;
        c = next;
    }
}

char* tPXComm::FormatAddress(char* buffer, uint32_t address)
{
    // The buffer must hold 16 bytes: 15 for the longest address and one for the terminator. The
    // top byte comes first, so 0x7F000001 gives 127.0.0.1.
    std::snprintf(buffer, 16, "%d.%d.%d.%d", int(address >> 24), int((address >> 16) & 255),
                  int((address >> 8) & 255), int(address & 255));
    return buffer;
}

bool tPXComm::IsPrivateAddress(uint32_t address)
{
    // Covers 10.x.x.x, 172.16.x.x to 172.31.x.x and 192.168.x.x. The middle test compares the top
    // 12 bits, 172 followed by the nibble 1, which is why it spans 16 to 31.
    return (address >> 24) == 10 || (address >> 20) == ((172u << 4) | 1u) || (address >> 16) == ((192u << 8) | 168u);
}

// ---- Byte streams -------------------------------------------------------------

bool tPXComm::ReadBool(const uint8_t** cursor)
{
    return Read8(cursor) != 0;
}

void tPXComm::Write64(uint8_t** cursor, uint64_t value)
{
    // Lowest byte first on any host: 0x0102 is written as 02 01 and six zero bytes.
    for (int i = 0; i < 8; ++i)
        Write8(cursor, uint8_t(value >> (8 * i)));
}

uint64_t tPXComm::Read64(const uint8_t** cursor)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v |= uint64_t(Read8(cursor)) << (8 * i);
    return v;
}

void tPXComm::WriteFloat(uint8_t** cursor, float value)
{
    // Copies the float as it lies in memory, so unlike Write64 the byte order is the host's.
    WriteBytes(cursor, &value, 4);
}

float tPXComm::ReadFloat(const uint8_t** cursor)
{
    float v;
    ReadBytes(cursor, &v, 4);
    return v;
}

void tPXComm::WriteVector(uint8_t** cursor, const float (&value)[3])
{
    WriteBytes(cursor, value, 12);
}

void tPXComm::ReadVector(const uint8_t** cursor, float (&value)[3])
{
    ReadBytes(cursor, value, 12);
}

void tPXComm::WriteString(uint8_t** cursor, const char* text, size_t n)
{
    if (n == 0)
        return;
    // The field takes n bytes whatever the text's length, and one is kept for the terminator:
    // "abcdef" with n = 4 is stored as a, b, c, 0.
    const size_t len = text ? strnlen(text, n - 1) : 0;
    std::memset(*cursor, 0, n);
    std::memcpy(*cursor, text, len);
    *cursor += n;
}

void tPXComm::ReadString(const uint8_t** cursor, char* text, size_t n)
{
    if (n == 0)
        return;
    const size_t len = strnlen(reinterpret_cast<const char*>(*cursor), n - 1);
    std::memcpy(text, *cursor, len);
    // At least one zero is written, as len is at most n - 1, so the text is terminated even if the
    // field on the wire was not.
    std::memset(text + len, 0, n - len);
    *cursor += n;
}

void tPXComm::WriteBytes(uint8_t** cursor, const void* data, size_t n)
{
    std::memcpy(*cursor, data, n);
    *cursor += n;
}

void tPXComm::ReadBytes(const uint8_t** cursor, void* data, size_t n)
{
    std::memcpy(data, *cursor, n);
    *cursor += n;
}
