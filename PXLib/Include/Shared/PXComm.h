#pragma once
// The command layer: named commands between this program and a peer over
// connections. A command is a 72-byte header (name, payload size, ids,
// checksum, two flags) and an optional payload. A received command goes to
// the newest handler registered for its name, or, when it answers an
// earlier request, to the response record waiting for it. Connections come
// from transports, kept in a registry by kind. Main thread only, except that
// handlers and responses may be made and deleted on any thread.

#include <cstddef>
#include <cstdint>

#include "PXAsset.h"
#include "PXDLList.h"

class tPXComm {
public:
    class tCommand;
    class tCommandHandler;
    class tResponse;
    class tConnection;
    class tTransport;
    using tHandlerFn = void (*)(tCommand* command, void* userData);
    using tAnswerFn = void (*)(tCommand* answer, void* userData);
    using tConnectFn = void (*)(tConnection* connection, void* userData);
    using tUpdateHook = void (*)();

    tPXComm() = default;
    // Deletes every connection still open.
    virtual ~tPXComm();
    tPXComm(const tPXComm&) = delete;
    tPXComm& operator=(const tPXComm&) = delete;
    // Wire order of 16- and 32-bit values (little-endian: unchanged here).
    virtual uint32_t ByteOrder(uint32_t value) const { return value; }

    // Made at its first use, before any connection.
    static tPXComm& Get()
    {
        static tPXComm comm;
        return comm;
    }
    // Runs the transports' hook (they receive and dispatch there), then
    // closes connected connections idle for longer than their time-out.
    static void Update();
    // The transport to use for a kind (see the registry's rules); null when
    // none is registered.
    static tTransport* FindTransport(int32_t kind);
    static tTransport* GetTransports();
    static tConnection* GetConnections();
    static void CloseAllExcept(tConnection* keep);
    static void SetUpdateHook(tUpdateHook hook);
    static tUpdateHook GetUpdateHook();

    // IPv4 addresses, first octet in the high byte. The buffer holds 16.
    static char* FormatAddress(char* buffer, uint32_t address);
    static bool IsPrivateAddress(uint32_t address);

    // Byte streams: each writes or reads at *cursor and advances it,
    // least significant byte first. The small ones are inline: every header
    // that goes out or comes in passes through them.
    static void Write8(uint8_t** cursor, uint8_t value) { *(*cursor)++ = value; }
    static uint8_t Read8(const uint8_t** cursor) { return *(*cursor)++; }
    static bool ReadBool(const uint8_t** cursor);
    static void Write16(uint8_t** cursor, uint16_t value)
    {
        value = uint16_t(Get().ByteOrder(value));
        Write8(cursor, uint8_t(value));
        Write8(cursor, uint8_t(value >> 8));
    }
    static uint16_t Read16(const uint8_t** cursor)
    {
        uint16_t v = Read8(cursor);
        v = uint16_t(v | (Read8(cursor) << 8));
        return uint16_t(Get().ByteOrder(v));
    }
    static void Write32(uint8_t** cursor, uint32_t value)
    {
        value = Get().ByteOrder(value);
        uint8_t* at = *cursor;
        for (int i = 0; i < 4; ++i)
            at[i] = uint8_t(value >> (8 * i));
        *cursor = at + 4;
    }
    static uint32_t Read32(const uint8_t** cursor)
    {
        const uint8_t* at = *cursor;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v |= uint32_t(at[i]) << (8 * i);
        *cursor = at + 4;
        return Get().ByteOrder(v);
    }
    static void Write64(uint8_t** cursor, uint64_t value);
    static uint64_t Read64(const uint8_t** cursor);
    static void WriteFloat(uint8_t** cursor, float value);
    static float ReadFloat(const uint8_t** cursor);
    static void WriteVector(uint8_t** cursor, const float (&value)[3]);
    static void ReadVector(const uint8_t** cursor, float (&value)[3]);
    // n bytes: at most n - 1 characters and always a zero in the last byte.
    static void WriteString(uint8_t** cursor, const char* text, size_t n);
    static void ReadString(const uint8_t** cursor, char* text, size_t n);
    static void WriteBytes(uint8_t** cursor, const void* data, size_t n);
    static void ReadBytes(const uint8_t** cursor, void* data, size_t n);
};

// The header a transport carries, field by field (little-endian on the wire).
struct tPXCommHeader {
    static constexpr uint32_t kMagic = 0xAEDBDBAE;
    static constexpr size_t kSize = 72;
    // The largest payload a received header may announce.
    static constexpr int32_t kMaxPayload = 64 * 1024;

    uint32_t magic = kMagic;
    int32_t payloadSize = 0;
    int32_t responseId = 0;  // the sender's response waiting for an answer
    int32_t requestId = 0;   // on an answer: the response id it answers
    tPXIndex name;
    uint8_t reserved[8] = {};
    uint32_t checksum = 0;
    uint32_t flagA = 0;
    uint32_t flagB = 0;

    void Encode(uint8_t (&out)[kSize]) const;
    // Checks the header whole: the magic, a payload size of at most
    // kMaxPayload, a name text ended by a zero, flags of 0 or 1. False
    // leaves out as it was.
    static bool Decode(const uint8_t* bytes, size_t size, tPXCommHeader* out);
};
static_assert(sizeof(tPXCommHeader) == tPXCommHeader::kSize);

class tPXComm::tCommand {
public:
    // A command to send: name (null: hash 0, empty text), payload.
    tCommand(const char* name, void* payload, int32_t size, bool owns, bool flagA, bool flagB);
    // A received command: the header, then a payload buffer of its size.
    tCommand(const tPXCommHeader& header, tConnection* connection, bool flagA, bool flagB);
    ~tCommand();
    tCommand(const tCommand&) = delete;
    tCommand& operator=(const tCommand&) = delete;

    void SetPayload(void* payload, int32_t size, bool owns);
    // Frees an owned payload; the pointer and the flag stay as they are.
    void FreePayload();
    void SetChecksum();
    bool CheckChecksum() const;
    // Delivers a received command (to its response or to the handler of its
    // name) and deletes it unless a response or the connection keeps it.
    void Dispatch(tConnection* connection);
    // Answers in place with the text (its zero included, not owned).
    void AnswerText(const char* text);
    // Sends this command back on its connection: as the answer of its
    // request when the sender awaits one, else by name.
    bool Answer();

    tPXCommHeader header;
    uint8_t* payload = nullptr;
    bool ownsPayload = false;
    tConnection* connection = nullptr;
};

class tPXComm::tCommandHandler : public tPXTypedPrevNext<tPXComm::tCommandHandler> {
public:
    // Registered at the head of the handlers (the newest gets the commands).
    tCommandHandler(const char* name, tHandlerFn callback, void* userData);
    ~tCommandHandler() override;
    static tCommandHandler* Find(const tPXIndex& name);
    void Call(tCommand* command);

    tPXIndex name;
    void* userData;
    tHandlerFn callback;
};

class tPXComm::tResponse : public tPXTypedPrevNext<tPXComm::tResponse> {
public:
    // Takes the next id (never reused) and joins the head of the list.
    tResponse(tConnection* connection, tAnswerFn callback, void* userData);
    ~tResponse() override;
    static tResponse* Find(int32_t id);
    // With a callback: calls it, deletes this response and returns true.
    // Without: keeps the answer (it then owns it) and returns false.
    bool Receive(tCommand* answer);

    tAnswerFn callback;
    tCommand* answer = nullptr;
    int32_t id;
    tConnection* connection;
    void* userData;
};

class tPXComm::tConnection : public tPXTypedPrevNext<tPXComm::tConnection> {
public:
    enum : int32_t { kClosed = 0, kConnected = 2, kClosing = 4 };

    // Joins the list of connections.
    tConnection();
    // Closed, and out of the list.
    ~tConnection() override;
    static void Release(tConnection* connection) { delete connection; }

    virtual void Close() {}
    // Puts the header and the payload on the wire; false when it cannot.
    virtual bool Transmit(const tCommand& command, bool flagA, bool flagB, uint32_t extra) = 0;

    // False for a null connection or one closed or closing; both ids of the
    // command are cleared. A failed transmit closes the connection.
    static bool Send(tConnection* connection, tCommand& command, bool flagA, bool flagB, uint32_t extra);
    // Sends with a new response waiting for the answer.
    bool SendWithResponse(tCommand& command, tAnswerFn callback, void* userData, bool flagA, bool flagB,
                          uint32_t extra);
    // Sends answer as the answer of request (may be the same command).
    bool SendAnswer(tCommand& answer, tCommand& request, bool flagA, bool flagB, uint32_t extra);

    uint32_t timeoutMs = 0;  // 0: never
    bool keepReceived = false;
    int32_t state = kClosed;
    uint32_t lastActivity = 0;
};

class tPXComm::tTransport : public tPXTypedPrevNext<tPXComm::tTransport> {
public:
    // Joins the head of the registry.
    tTransport(int32_t kind, bool preferred);
    ~tTransport() override;
    // A connection to the address (the port when the text names none), or
    // null; callback runs with it once it is connected.
    virtual tConnection* Connect(const char* address, tConnectFn callback, void* userData, uint16_t port) = 0;

    int32_t kind;
    bool preferred;
};
