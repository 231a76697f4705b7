#pragma once
// The engine command layer: named commands delivered to the handlers
// registered for their names, answered on their connection, and pending
// responses: a request waits in a global list, newest first, until its answer
// is delivered to its callback or kept for the requester to collect.

#include "PXDLList.h"

#include <cstdint>
#include <vector>

class tPXComm {
public:
    class tResponse;
    class tCommand;
    class tConnection;
    class tLocalConnection;
    class tCommandHandler;
    using tCallback = void (*)(void* command, void* userData);

    // The response with that request id, or null.
    static tResponse* FindResponseById(int32_t id);
    // From start (the newest response when null), the first response of the
    // connection, or null.
    static tResponse* FindResponseByConnection(int32_t connection, tResponse* start);
    // Runs the handler registered for the name on the command; false when
    // there is none.
    static bool Dispatch(const char* name, tCommand* command);
};

// A command and its payload (text or bytes) as it arrived on a connection.
class tPXComm::tCommand {
public:
    tCommand(tConnection* connection, const void* payload, uint32_t size, uint8_t flagA = 0, uint8_t flagB = 0);
    ~tCommand();
    tCommand(const tCommand&) = delete;
    tCommand& operator=(const tCommand&) = delete;

    // Replaces the payload; with owns the command frees it (delete[] of
    // uint8_t) when it is replaced or the command goes.
    void SetPayload(uint8_t* payload, uint32_t size, bool owns);
    const uint8_t* GetPayload() const { return m_payload; }
    uint32_t GetPayloadSize() const { return m_size; }
    tConnection* GetConnection() const { return m_connection; }
    uint8_t GetFlagA() const { return m_flagA; }
    uint8_t GetFlagB() const { return m_flagB; }

private:
    void FreePayload();
    uint8_t* m_payload = nullptr;
    uint32_t m_size = 0;
    uint8_t m_flagA;
    uint8_t m_flagB;
    bool m_owns = false;
    tConnection* m_connection;
};

// Where commands come from and answers go.
class tPXComm::tConnection {
public:
    virtual ~tConnection() = default;
    // Sends the command's payload with the two flag bytes; false when the
    // connection is closed or closing.
    virtual bool Send(const tCommand& command, uint8_t flagA, uint8_t flagB, uint32_t reserved) = 0;
};

// A connection inside the process: keeps what was sent until collected.
class tPXComm::tLocalConnection : public tPXComm::tConnection {
public:
    struct tMessage {
        std::vector<uint8_t> payload;
        uint8_t flagA, flagB;
    };
    bool Send(const tCommand& command, uint8_t flagA, uint8_t flagB, uint32_t reserved) override;
    void Close() { m_closed = true; }
    // Hands over what was sent so far.
    std::vector<tMessage> TakeSent();

private:
    std::vector<tMessage> m_sent;
    bool m_closed = false;
};

// Registers a handler for a command name for its lifetime.
class tPXComm::tCommandHandler {
public:
    using tFunction = void (*)(tCommand* command, void* userData);
    tCommandHandler(const char* name, tFunction function, void* userData);
    ~tCommandHandler();
    tCommandHandler(const tCommandHandler&) = delete;
    tCommandHandler& operator=(const tCommandHandler&) = delete;

private:
    friend class tPXComm;
    const char* m_name;
    tFunction m_function;
    void* m_userData;
    tCommandHandler* m_next = nullptr;
};

class tPXComm::tResponse : public tPXTypedPrevNext<tPXComm::tResponse> {
public:
    // Linked at the head of the list with the next request id.
    tResponse(tCallback callback, int32_t connection, void* userData);
    // Unlinks; the next response becomes the head when this was it.
    ~tResponse() override;

    // With a callback: calls it with (command, user data), deletes this
    // response and returns true. Without: keeps the command and returns false.
    bool Deliver(void* command);

    void* GetCommand() const { return m_command; }
    int32_t GetRequestId() const { return m_requestId; }
    int32_t GetConnection() const { return m_connection; }

private:
    tCallback m_callback;
    void* m_command = nullptr;  // kept until collected
    int32_t m_requestId;
    int32_t m_connection;
    void* m_userData;
};
