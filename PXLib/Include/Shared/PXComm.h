#pragma once
// Pending responses of the engine command layer: a request waits in a global
// list, newest first, until its answer is delivered to its callback or kept
// for the requester to collect.

#include "PXDLList.h"

#include <cstdint>

class tPXComm {
public:
    class tResponse;
    using tCallback = void (*)(void* command, void* userData);

    // The response with that request id, or null.
    static tResponse* FindResponseById(int32_t id);
    // From start (the newest response when null), the first response of the
    // connection, or null.
    static tResponse* FindResponseByConnection(int32_t connection, tResponse* start);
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
