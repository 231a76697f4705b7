// The command layer: names and handlers, sends by state, answers and their
// responses, time-outs, addresses, checksums, headers from the wire and the
// choice of a transport.

#include "PXComm.h"
#include "PXSysServices.h"
#include "tests/PXLib/PXComm/PXCommFakes.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

// The head of the transports' registry (kept by the connections' module).
tPXComm::tTransport*& PXComm_TransportHead();

namespace {

using comm_test::tKeptConnection;

std::vector<std::string> g_commCalls;

// Logs the handler's label and the command's name as one string, so a test can check which handler
// ran and in what order.
void CommRecordCall(tPXComm::tCommand* command, void* userData)
{
    g_commCalls.push_back(static_cast<const char*>(userData) + std::string(":") + command->header.name.text);
}

// Builds a command as if it had come in over the connection. It is made with new: the tests leave
// it alone once it is dispatched, and delete it themselves when it is not.
tPXComm::tCommand* Received(const char* name, int32_t responseId, int32_t requestId, tPXComm::tConnection* from)
{
    tPXCommHeader h;
    if (name)
        h.name.Set(name);
    h.responseId = responseId;
    h.requestId = requestId;
    return new tPXComm::tCommand(h, from, true, true);
}

TEST(PXComm, NamesReachTheNewestHandlerOfTheirName)
{
    g_commCalls.clear();
    tKeptConnection connection;
    // Without a name the hash is 0 and the text empty, but the header still carries the magic.
    tPXComm::tCommand unnamed(nullptr, nullptr, 0, false, false, false);
    EXPECT_EQ(unnamed.header.name.hash, 0u);
    EXPECT_EQ(unnamed.header.name.text[0], 0);
    EXPECT_EQ(unnamed.header.magic, tPXCommHeader::kMagic);

    tPXComm::tCommandHandler older("!CommTwice", &CommRecordCall, const_cast<char*>("older"));
    {
        // While it exists, this handler hides the older one of the same name. Its destructor
        // unregisters it, so the last dispatch below reaches the older one again.
        tPXComm::tCommandHandler newer("!CommTwice", &CommRecordCall, const_cast<char*>("newer"));
        // Sent in capitals to show that case does not matter: the name is kept in lower case, as
        // the expected log shows.
        Received("!COMMTWICE", 0, 0, &connection)->Dispatch(&connection);
        // A command without a name reaches no handler and adds nothing to the log.
        Received(nullptr, 0, 0, &connection)->Dispatch(&connection);
    }
    Received("!CommTwice", 0, 0, &connection)->Dispatch(&connection);
    EXPECT_EQ(g_commCalls, (std::vector<std::string>{"newer:!commtwice", "older:!commtwice"}));
}

TEST(PXComm, SendsByStateAndIds)
{
    // One row is the connection's state and what its transmit returns, followed by the expected
    // result of Send and the expected number of transmits and closes.
    struct tCase {
        int32_t state;
        bool transmitResult;
        bool sent;
        int transmits;
        int closes;
    };
    const tCase cases[] = {
        {tPXComm::tConnection::kConnected, true, true, 1, 0},
        {tPXComm::tConnection::kConnected, false, false, 1, 1},  // a failed transmit closes
        {tPXComm::tConnection::kClosing, true, false, 0, 0},
        {tPXComm::tConnection::kClosed, true, false, 0, 0},
    };
    for (const tCase& c : cases) {
        tKeptConnection connection;
        connection.state = c.state;
        connection.transmitResult = c.transmitResult;
        tPXComm::tCommand command("!CommSend", nullptr, 0, false, true, true);
        // Leftover ids must be cleared by a plain Send, even when the connection's state keeps it
        // from transmitting. Otherwise the peer could take the command for an answer or for a
        // question.
        command.header.responseId = 5;
        command.header.requestId = 6;
        EXPECT_EQ(tPXComm::tConnection::Send(&connection, command, true, false, 0), c.sent) << c.state;
        EXPECT_EQ(int(connection.sent.size()), c.transmits) << c.state;
        EXPECT_EQ(connection.closes, c.closes) << c.state;
        EXPECT_EQ(command.header.responseId, 0) << c.state;
        EXPECT_EQ(command.header.requestId, 0) << c.state;
    }
    tPXComm::tCommand command("!CommSend", nullptr, 0, false, true, true);
    // A null connection is a plain failure, not a crash.
    EXPECT_FALSE(tPXComm::tConnection::Send(nullptr, command, true, true, 0));
}

int g_commAnswers = 0;
void CommCountAnswer(tPXComm::tCommand* answer, void* userData)
{
    (void)answer;
    ++*static_cast<int*>(userData);
}

TEST(PXComm, AnswersFindTheirResponse)
{
    g_commCalls.clear();
    g_commAnswers = 0;
    // Has the same name as the answers below, so its empty log at the end shows that answers are
    // matched by id and never by name.
    tPXComm::tCommandHandler byName("!CommAnswer", &CommRecordCall, const_cast<char*>("handler"));
    tKeptConnection connection;
    tPXComm::tCommand ask("!CommAnswer", nullptr, 0, false, true, true);
    ASSERT_TRUE(connection.SendWithResponse(ask, &CommCountAnswer, &g_commAnswers, true, true, 0));
    // SendWithResponse writes the id of the new response into the caller's command, which is where
    // the test gets it from.
    const int32_t id = ask.header.responseId;
    ASSERT_NE(id, 0);
    EXPECT_EQ(connection.sent.at(0).header.responseId, id);
    EXPECT_NE(tPXComm::tResponse::Find(id), nullptr);

    // The peer's handler answers in place: the answer carries the id back.
    tPXComm::tCommand* request = Received("!CommAnswer", id, 0, &connection);
    tKeptConnection peer;
    // Redirected so that the answer is kept by peer and does not mix with what connection has
    // sent.
    request->connection = &peer;
    request->AnswerText("yes");
    ASSERT_EQ(peer.sent.size(), 1u);
    // The id moves from responseId in the question to requestId in the answer. The answer's own
    // responseId is 0, so it does not ask for an answer in turn.
    EXPECT_EQ(peer.sent[0].header.requestId, id);
    EXPECT_EQ(peer.sent[0].header.responseId, 0);
    EXPECT_EQ(request->header.responseId, 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(peer.sent[0].payload.data())), "yes");
    // This command was never dispatched, so the test has to free it.
    delete request;

    Received("!CommAnswer", 0, id, &connection)->Dispatch(&connection);
    EXPECT_EQ(g_commAnswers, 1);
    EXPECT_EQ(tPXComm::tResponse::Find(id), nullptr);  // it went with its answer
    // An answer nobody waits for is dropped: no handler sees it by name.
    Received("!CommAnswer", 0, id, &connection)->Dispatch(&connection);
    EXPECT_EQ(g_commAnswers, 1);
    EXPECT_TRUE(g_commCalls.empty());

    // A response without callback keeps its answer.
    auto* kept = new tPXComm::tResponse(&connection, nullptr, nullptr);
    tPXComm::tCommand* answer = Received("!CommAnswer", 0, kept->id, &connection);
    answer->Dispatch(&connection);
    // The response holds the very command that was dispatched, so the test deletes just the
    // response.
    EXPECT_EQ(kept->answer, answer);
    delete kept;

    // A closed connection sends nothing, and its response waits on.
    connection.state = tPXComm::tConnection::kClosed;
    EXPECT_FALSE(connection.SendWithResponse(ask, &CommCountAnswer, &g_commAnswers, true, true, 0));
    EXPECT_EQ(connection.sent.size(), 1u);
    // The response is made before the send and is not undone when the send fails, so its id can
    // still be found.
    EXPECT_NE(tPXComm::tResponse::Find(ask.header.responseId), nullptr);
    // Left registered, it would outlast the local connection it was made for.
    delete tPXComm::tResponse::Find(ask.header.responseId);
}

uint32_t g_commNow = 0;
uint32_t CommClock()
{
    return g_commNow;
}

TEST(PXComm, IdleConnectionsCloseStrictlyAfterTheirTimeOut)
{
    PXSys_SetClockSource(&CommClock, nullptr);
    g_commNow = 50000;
    // Read through PXSys_GetTime and not taken from g_commNow, so that lastActivity is on the same
    // scale the time-out check uses.
    const uint32_t base = PXSys_GetTime();
    // never keeps its default timeoutMs and must stay open however long it has been idle.
    tKeptConnection idle, never;
    idle.timeoutMs = 1000;
    idle.lastActivity = base;
    never.lastActivity = base;
    g_commNow += 1000;
    tPXComm::Update();
    // Exactly 1,000 ms have passed, which equals the time-out and is not yet enough; the one
    // millisecond added next closes it.
    EXPECT_EQ(idle.closes, 0);
    g_commNow += 1;
    tPXComm::Update();
    EXPECT_EQ(idle.closes, 1);
    EXPECT_EQ(never.closes, 0);
    // The clock source is shared by the whole process, so it is put back for the tests that
    // follow.
    PXSys_SetClockSource(nullptr, nullptr);
}

TEST(PXComm, AddressesFormatAndPrivateRanges)
{
    char text[16];
    EXPECT_STREQ(tPXComm::FormatAddress(text, 0xC0A80001u), "192.168.0.1");
    EXPECT_STREQ(tPXComm::FormatAddress(text, 0xFFFFFFFFu), "255.255.255.255");
    const struct {
        uint32_t address;
        bool isPrivate;
    } cases[] = {
        {0xC0A80001u, true},  {0xAC1FFFFFu, true},  {0xAC200001u, false}, {0xAC100000u, true},
        {0xAC0FFFFFu, false}, {0x0AFFFFFFu, true},  {0x0B000000u, false}, {0xC0A90000u, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(tPXComm::IsPrivateAddress(c.address), c.isPrivate) << tPXComm::FormatAddress(text, c.address);
}

TEST(PXComm, ChecksumsAndHeadersFromTheWire)
{
    uint8_t bytes[5] = {1, 2, 3, 4, 5};
    // The command refers to this array and does not copy it, which is why changing bytes[2] below
    // makes the checksum fail.
    tPXComm::tCommand command("!CommSum", bytes, 5, false, true, false);
    command.SetChecksum();
    EXPECT_TRUE(command.CheckChecksum());
    bytes[2] ^= 0x40;
    EXPECT_FALSE(command.CheckChecksum());

    uint8_t wire[tPXCommHeader::kSize];
    command.header.Encode(wire);
    tPXCommHeader back;
    ASSERT_TRUE(tPXCommHeader::Decode(wire, sizeof wire, &back));
    EXPECT_EQ(std::memcmp(&back, &command.header, sizeof back), 0);
    // These offsets pin the wire layout: the magic starts at byte 0 with its lowest byte first,
    // the payload size at 4, the name at 20 and flag A at 64.
    EXPECT_EQ(wire[0], 0xAE);
    EXPECT_EQ(wire[4], 5);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(wire + 20)), "!commsum");
    EXPECT_EQ(wire[64], 1);

    // Each row overwrites one byte of a valid header. Setting byte 6 to 1 adds 65,536 to the size
    // of 5, giving 65,541.
    struct tBad {
        const char* what;
        size_t at;
        uint8_t value;
    } const bad[] = {
        {"magic", 3, 0xAF},
        {"payload over 64 KiB", 6, 0x01},  // 65541
        {"negative payload wraps to huge", 7, 0x80},
        {"flag A of 2", 64, 2},
        {"flag B of 2", 68, 2},
    };
    for (const tBad& b : bad) {
        uint8_t changed[tPXCommHeader::kSize];
        std::memcpy(changed, wire, sizeof wire);
        changed[b.at] = b.value;
        // 0x80 in byte 7 makes the size 0x80000005, which is negative as an int32_t. It passes the
        // upper limit and counts as no payload, so this row alone is expected to decode.
        if (b.at == 7)
            EXPECT_TRUE(tPXCommHeader::Decode(changed, sizeof changed, &back)) << "a size of 0 or less carries none";
        else
            EXPECT_FALSE(tPXCommHeader::Decode(changed, sizeof changed, &back)) << b.what;
    }
    uint8_t unterminated[tPXCommHeader::kSize];
    std::memcpy(unterminated, wire, sizeof wire);
    // Fills the whole name field, bytes 20 to 51, so that no terminating zero is left in it.
    std::memset(unterminated + 20, 'a', 32);
    EXPECT_FALSE(tPXCommHeader::Decode(unterminated, sizeof unterminated, &back));
    // A buffer one byte short of a full header is refused.
    EXPECT_FALSE(tPXCommHeader::Decode(wire, sizeof wire - 1, &back));
    // 64 KiB itself is allowed.
    uint8_t* at = wire + 4;
    tPXComm::Write32(&at, 64 * 1024);
    EXPECT_TRUE(tPXCommHeader::Decode(wire, sizeof wire, &back));
}

// Connect is never used here; the choice looks at the kind and the preferred flag alone.
class tCommTransport : public tPXComm::tTransport {
public:
    using tTransport::tTransport;
    tPXComm::tConnection* Connect(const char*, tPXComm::tConnectFn, void*, uint16_t) override { return nullptr; }
};

TEST(PXComm, TheTransportChoiceFollowsKindAndPreference)
{
    struct tNode {
        int32_t kind;
        bool preferred;
    };
    struct tCase {
        std::vector<tNode> registry;  // head first
        int chosen;                   // index, -1 for none
    };
    // Each case asks for kind 3. In the row {2, true}, {3, false}, {4, true} the answer is index
    // 1: the matching kind wins although both others are preferred.
    const tCase cases[] = {
        {{}, -1},
        {{{3, true}, {3, true}}, 0},                  // a preferred head of the kind at once
        {{{1, false}, {3, false}, {3, true}}, 2},     // then a preferred one of the kind
        {{{3, false}, {3, false}}, 0},                // the first of the kind otherwise
        {{{1, false}, {2, true}, {5, true}}, 1},      // none of the kind: the first preferred
        {{{1, true}, {2, true}}, 0},                  // a preferred head stays
        {{{1, false}, {2, false}}, 0},                // the head when none is preferred
        {{{2, true}, {3, false}, {4, true}}, 1},      // the kind beats a preferred other
        {{{3, false}, {4, true}, {3, false}}, 0},     // once of the kind, only a preferred one replaces it
    };
    // Transports registered for the whole process (the TCP one, once a
    // host has run) step aside while each case makes a registry of its own.
    tPXComm::tTransport*& head = PXComm_TransportHead();
    tPXComm::tTransport* const before = head;
    head = nullptr;
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::vector<tCommTransport*> made;
        // Each joins at the head: make them tail first.
        for (auto n = cases[i].registry.rbegin(); n != cases[i].registry.rend(); ++n)
            made.insert(made.begin(), new tCommTransport(n->kind, n->preferred));
        tPXComm::tTransport* chosen = tPXComm::FindTransport(3);
        // made is in the same order as the case's list, so the expected index can be used on it
        // directly.
        EXPECT_EQ(chosen, cases[i].chosen < 0 ? nullptr : made[size_t(cases[i].chosen)]) << "case " << i;
        // The head is not reset between cases, so each delete has to take its transport out of the
        // registry or the next case would find it.
        for (tCommTransport* t : made)
            delete t;
    }
    // The loop uses EXPECT and not ASSERT, so this line is reached even after a failed case and
    // the process keeps its own transports.
    head = before;
}

TEST(PXComm, ByteStreamsRoundTripLeastSignificantFirst)
{
    uint8_t buffer[64] = {};
    uint8_t* w = buffer;
    const float v3[3] = {1.0f, -2.5f, 3.25f};
    // Each call moves the cursor past what it wrote, so the reads below must follow the same order
    // and sizes.
    tPXComm::Write8(&w, 0x81);
    tPXComm::Write16(&w, 0x1234);
    tPXComm::Write32(&w, 0xA1B2C3D4u);
    tPXComm::Write64(&w, 0x0102030405060708ull);
    tPXComm::WriteFloat(&w, 0.5f);
    tPXComm::WriteVector(&w, v3);
    // Writes a field of exactly 6 bytes, whatever the length of the text. Read back into 6 bytes
    // it gives "longe", because the last byte is the terminating zero.
    tPXComm::WriteString(&w, "longer than six", 6);
    tPXComm::WriteBytes(&w, "xy", 2);
    EXPECT_EQ(w - buffer, 1 + 2 + 4 + 8 + 4 + 12 + 6 + 2);
    // The low byte comes first: 0x34 of 0x1234 lands at offset 1, right after the single byte, and
    // 0xD4 of the 32-bit value at offset 3.
    EXPECT_EQ(buffer[1], 0x34);
    EXPECT_EQ(buffer[3], 0xD4);

    const uint8_t* r = buffer;
    // The byte written was 0x81, so a value other than 1 also reads as true.
    EXPECT_TRUE(tPXComm::ReadBool(&r));
    EXPECT_EQ(tPXComm::Read16(&r), 0x1234);
    EXPECT_EQ(tPXComm::Read32(&r), 0xA1B2C3D4u);
    EXPECT_EQ(tPXComm::Read64(&r), 0x0102030405060708ull);
    EXPECT_EQ(tPXComm::ReadFloat(&r), 0.5f);
    float back[3];
    tPXComm::ReadVector(&r, back);
    EXPECT_EQ(std::memcmp(back, v3, sizeof v3), 0);
    char text[6];
    tPXComm::ReadString(&r, text, sizeof text);
    EXPECT_STREQ(text, "longe");
    char two[2];
    tPXComm::ReadBytes(&r, two, 2);
    EXPECT_EQ(std::string(two, 2), "xy");
}

}  // namespace
