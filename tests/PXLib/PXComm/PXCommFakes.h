/*
 * Gives the command tests a connection without a socket: each transmit is stored as a header and a
 * copied payload, then answered with a result the test sets.
 */
#pragma once
// A connection that keeps what it is asked to transmit.

#include <cstdint>
#include <vector>

#include "PXComm.h"

namespace comm_test {

class tKeptConnection : public tPXComm::tConnection {
public:
    struct tSent {
        tPXCommHeader header;
        std::vector<uint8_t> payload;
        bool flagA, flagB;
    };
    tKeptConnection() { state = kConnected; }
    bool Transmit(const tPXComm::tCommand& command, bool flagA, bool flagB, uint32_t extra) override
    {
        (void)extra;
        const uint8_t* p = command.payload;
        // A null payload becomes the range from null to null, an empty vector, whatever
        // payloadSize says.
        sent.push_back({command.header, std::vector<uint8_t>(p, p ? p + command.header.payloadSize : p), flagA, flagB});
        return transmitResult;
    }
    void Close() override
    {
        ++closes;
        state = kClosed;
    }

    std::vector<tSent> sent;
    bool transmitResult = true;
    int closes = 0;
};

}  // namespace comm_test
