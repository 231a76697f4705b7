// The loopback transport between two endpoints in this process, the peers it
// refuses, and remote record and playback against a scripted host on it.

#include "PXCommTcp.h"
#include "PXConfig.h"
#include "PXDebugRemote.h"
#include "PXSysServices.h"
#include "PXThread.h"
#include "Platform/Net/PlatNet.h"
#include "tests/PXLib/PXDebug/KeyTable.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// A host on 127.0.0.1 whose side of the connection runs in this process: its
// accept and receive run in tPXComm::Update like the client's receive.
class CommHost : public ::testing::Test {
protected:
    // Port 0 lets the system pick a free port, which is read back after the listen and handed out
    // by Address(). s_host is set before the hook goes in, because Hook dereferences it without a
    // check.
    void SetUp() override
    {
        PXThread_RecordMainThread();
        s_host = this;
        plat::NetAddress any;
        ASSERT_TRUE(plat::NetParseLoopback("127.0.0.1", 0, &any));
        m_listener = plat::NetListen(any);
        ASSERT_GE(m_listener, 0);
        m_port = plat::NetLocalPort(m_listener);
        PXCommTcp_Register();
        tPXComm::SetUpdateHook(&CommHost::Hook);
    }
    // The hook comes out before s_host is cleared, so no update can run Hook on a null host. The
    // config table and the clock source go back to null because a test may have replaced them for
    // the whole process.
    void TearDown() override
    {
        PXDebugRemote_Reset();
        tPXComm::CloseAllExcept(nullptr);
        plat::NetClose(m_listener);
        PXConfig_SetTable(nullptr, 0);
        PXSys_SetClockSource(nullptr, nullptr);
        tPXComm::SetUpdateHook(nullptr);
        s_host = nullptr;
    }

    static void Hook()
    {
        // One peer is held at a time: nothing is accepted while hostSide is set. A test that wants
        // another connection has to set hostSide back to null first.
        if (!s_host->hostSide) {
            const int s = plat::NetAccept(s_host->m_listener, 0);
            if (s >= 0)
                s_host->hostSide = PXCommTcp_Adopt(s);
        }
        // Runs on each update, so one call to tPXComm::Update moves data for the client's end and
        // the host's end alike.
        PXCommTcp_Receive();
    }

    // Updates until done holds (at most two seconds).
    bool UpdateUntil(const std::function<bool()>& done)
    {
        // done is tested before the first update and up to twice a round, so it must have no side
        // effects. If it already holds, no update runs at all.
        for (int i = 0; i < 2000 && !done(); ++i) {
            tPXComm::Update();
            if (!done())
                PXThread_Sleep(1);
        }
        return done();
    }

    std::string Address() const { return "127.0.0.1:" + std::to_string(m_port); }

    static CommHost* s_host;
    int m_listener = -1;
    uint16_t m_port = 0;
    tPXComm::tConnection* hostSide = nullptr;
};
CommHost* CommHost::s_host = nullptr;

// Gives the command a heap copy of the data, so the caller's buffer may change afterwards. A size
// of 0 still allocates one byte, which keeps the payload pointer non-null while the size stays 0.
void CommSetPayload(tPXComm::tCommand* command, const void* data, size_t size)
{
    auto* copy = new uint8_t[size ? size : 1];
    std::memcpy(copy, data, size);
    command->SetPayload(copy, int32_t(size), true);
}

// ---- The transport ----------------------------------------------------------------

std::vector<uint8_t> g_tcpGot;
// Counted apart from the bytes, so a test can wait for a number of deliveries or show that none
// took place.
int g_tcpCalls = 0;
void TcpKeep(tPXComm::tCommand* command, void*)
{
    ++g_tcpCalls;
    // The payload is copied out before AnswerText, since the same command object is used to send
    // the answer.
    g_tcpGot.assign(command->payload, command->payload + command->header.payloadSize);
    command->AnswerText("done");
}

std::string g_tcpAnswer;
void TcpAnswer(tPXComm::tCommand* answer, void*)
{
    // Read as a C string, so this relies on the answer's payload carrying its terminating zero.
    g_tcpAnswer = reinterpret_cast<const char*>(answer->payload);
}

// A full round trip: the client sends, the host's handler keeps the payload and answers, and the
// answer reaches TcpAnswer. 40,000 bytes is a large payload that is still under the 64 KiB limit
// of a header.
TEST_F(CommHost, AHeaderAndPayloadArriveWholeAndTheAnswerComesBack)
{
    g_tcpGot.clear();
    g_tcpAnswer.clear();
    tPXComm::tCommandHandler handler("!TcpKeep", &TcpKeep, nullptr);
    tPXComm::tConnection* client = PXCommTcp_GetTransport()->Connect(Address().c_str(), nullptr, nullptr, 9011);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->state, tPXComm::tConnection::kConnected);
    std::vector<uint8_t> payload(40000);
    // i * 7 alone repeats every 256 bytes; adding i / 256 shifts each block by one, so a lost or
    // swapped block shows. Byte 0 is 0, while byte 256 is 1792 + 1, which is 1 after the cast.
    for (size_t i = 0; i < payload.size(); ++i)
        payload[i] = uint8_t(i * 7 + i / 256);
    tPXComm::tCommand command("!TcpKeep", payload.data(), int32_t(payload.size()), false, true, true);
    ASSERT_TRUE(client->SendWithResponse(command, &TcpAnswer, nullptr, true, true, 0));
    // This one loop drives the accept, the host's receive, the handler and the client's receive of
    // the answer.
    ASSERT_TRUE(UpdateUntil([] { return !g_tcpAnswer.empty(); }));
    EXPECT_EQ(g_tcpGot, payload);
    EXPECT_EQ(g_tcpAnswer, "done");
}

// Each case spoils one valid command and writes it to a plain socket, past the client's own
// sending code. The host must close the connection without calling the handler, and the unspoiled
// command at the end shows that the handler could have been reached.
TEST_F(CommHost, PeersSendingBadHeadersAreClosed)
{
    tPXComm::tCommandHandler handler("!TcpKeep", &TcpKeep, nullptr);
    tPXComm::tCommand good("!TcpKeep", const_cast<char*>("abc"), 3, false, true, true);
    uint8_t wire[tPXCommHeader::kSize];
    good.header.Encode(wire);
    struct tCase {
        const char* what;
        // Edits the encoded header in place. The payload size sits at byte 4 and the name in bytes
        // 20 to 51, so filling those 32 bytes with 'x' leaves no terminating zero.
        std::function<void(std::vector<uint8_t>&)> change;
    } const cases[] = {
        {"wrong magic", [](std::vector<uint8_t>& b) { b[0] = 0; }},
        {"payload over 64 KiB",
         [](std::vector<uint8_t>& b) {
             uint8_t* at = b.data() + 4;
             // 65,537 is one byte over the limit, the smallest size that has to be refused for its
             // length.
             tPXComm::Write32(&at, 64 * 1024 + 1);
         }},
        {"payload of 2 GiB",
         [](std::vector<uint8_t>& b) {
             uint8_t* at = b.data() + 4;
             // The largest positive int32_t, so it is refused as too big and not taken for a
             // negative size.
             tPXComm::Write32(&at, 0x7FFFFFFF);
         }},
        {"unterminated name", [](std::vector<uint8_t>& b) { std::memset(b.data() + 20, 'x', 32); }},
        {"checksum that does not match", [](std::vector<uint8_t>& b) { b[52] = 1, b[60] ^= 1; }},
    };
    for (const tCase& c : cases) {
        g_tcpCalls = 0;
        // Each case starts again from the valid header, so one case's damage does not carry over
        // to the next.
        std::vector<uint8_t> bytes(wire, wire + sizeof wire);
        bytes.insert(bytes.end(), {'a', 'b', 'c'});
        c.change(bytes);
        plat::NetAddress where;
        ASSERT_TRUE(plat::NetParseLoopback(Address().c_str(), 0, &where));
        const int raw = plat::NetConnect(where);
        ASSERT_GE(raw, 0);
        ASSERT_TRUE(plat::NetSendAll(raw, bytes.data(), bytes.size()));
        // The connection has to be accepted before its state can be looked at; the next wait then
        // covers reading the bad header and closing.
        ASSERT_TRUE(UpdateUntil([this] { return hostSide != nullptr; })) << c.what;
        EXPECT_TRUE(UpdateUntil([this] { return hostSide->state == tPXComm::tConnection::kClosed; })) << c.what;
        EXPECT_EQ(g_tcpCalls, 0) << c.what;
        // Clearing hostSide lets Hook accept the next case's peer. Left set, the next wait would
        // pass at once on the old, closed connection.
        delete hostSide;
        hostSide = nullptr;
        plat::NetClose(raw);
    }
    // The same bytes unchanged are delivered.
    g_tcpCalls = 0;
    // hostSide is null again after the loop, so this client is accepted like the peers before it.
    tPXComm::tConnection* client = PXCommTcp_GetTransport()->Connect(Address().c_str(), nullptr, nullptr, 9011);
    ASSERT_NE(client, nullptr);
    ASSERT_TRUE(tPXComm::tConnection::Send(client, good, true, true, 0));
    EXPECT_TRUE(UpdateUntil([] { return g_tcpCalls == 1; }));
}

// Commands as a peer's writes cut them: several in one write, and one whose
// header and payload arrive in pieces across updates.
TEST_F(CommHost, CommandsArriveWholeHoweverTheWritesCutThem)
{
    tPXComm::tCommandHandler handler("!TcpKeep", &TcpKeep, nullptr);
    // Builds the bytes of one command as they travel: the encoded header, then the payload without
    // its terminating zero. Nothing separates one command from the next, so the receiver must find
    // the end from the header's payload size.
    auto wire = [](const char* payload) {
        tPXComm::tCommand c("!TcpKeep", const_cast<char*>(payload), int32_t(std::strlen(payload)), false, true, true);
        uint8_t header[tPXCommHeader::kSize];
        c.header.Encode(header);
        const size_t size = std::strlen(payload);
        std::vector<uint8_t> bytes(sizeof header + size);
        std::memcpy(bytes.data(), header, sizeof header);
        std::memcpy(bytes.data() + sizeof header, payload, size);
        return bytes;
    };
    plat::NetAddress where;
    ASSERT_TRUE(plat::NetParseLoopback(Address().c_str(), 0, &where));
    const int raw = plat::NetConnect(where);
    ASSERT_GE(raw, 0);
    g_tcpCalls = 0;
    std::vector<uint8_t> three;
    for (const char* p : {"abc", "defg", "hi"}) {
        const std::vector<uint8_t> one = wire(p);
        three.insert(three.end(), one.begin(), one.end());
    }
    // One write carries three commands with payloads of 3, 4 and 2 bytes. The receiver has to go
    // on after the first and find each following header in what it has already read.
    ASSERT_TRUE(plat::NetSendAll(raw, three.data(), three.size()));
    ASSERT_TRUE(UpdateUntil([] { return g_tcpCalls == 3; })) << g_tcpCalls;
    // TcpKeep overwrites g_tcpGot on each call, so finding "hi" here shows that the last command
    // sent was also delivered last.
    EXPECT_EQ(g_tcpGot, (std::vector<uint8_t>{'h', 'i'}));

    const std::vector<uint8_t> cut = wire("pieces");
    // The first cut, at 5, falls inside the payload size field at bytes 4 to 7, and the second, at
    // 40, inside the name. Each piece must start where the one before it ended.
    for (const auto& [from, to] : {std::pair<size_t, size_t>{0, 5}, {5, 40}, {40, 74}, {74, cut.size()}}) {
        ASSERT_TRUE(plat::NetSendAll(raw, cut.data() + from, to - from));
        // Several updates between the pieces make the receiver meet the unfinished command more
        // than once, and it has to keep what it has so far.
        for (int i = 0; i < 5; ++i)
            tPXComm::Update();
        if (to < cut.size()) {
            EXPECT_EQ(g_tcpCalls, 3) << "nothing is delivered before the command is whole (" << to << " bytes)";
        }
    }
    ASSERT_TRUE(UpdateUntil([] { return g_tcpCalls == 4; }));
    EXPECT_EQ(std::string(g_tcpGot.begin(), g_tcpGot.end()), "pieces");
    // A command that is merely unfinished must not be treated like a bad header, which closes the
    // connection.
    EXPECT_EQ(hostSide->state, tPXComm::tConnection::kConnected);
    plat::NetClose(raw);
}

// Compares the number of open sockets before and after each attempt, so an address that is refused
// only after a socket was opened and left open would also fail the test.
TEST_F(CommHost, OnlyLoopbackAddressesOpenSockets)
{
    // Taken after SetUp, so the fixture's own listener is part of the baseline.
    const int before = plat::NetOpenSocketCount();
    // The list mixes addresses outside the loopback range, names, and malformed loopback text:
    // port 0, a port above 65,535, a trailing letter and a bracket that is not closed. Even
    // "localhost" is refused, because names are not accepted.
    for (const char* refused : {"10.0.0.1", "192.168.0.1:9011", "localhost", "example.org:80", "0.0.0.0", "::2",
                                "127.0.0.1:0", "127.0.0.1:70000", "127.0.0.1:9011x", "", "[::1"}) {
        EXPECT_EQ(PXCommTcp_GetTransport()->Connect(refused, nullptr, nullptr, 9011), nullptr) << refused;
        EXPECT_EQ(plat::NetOpenSocketCount(), before) << refused;
    }
    plat::NetAddress a;
    // The whole 127.x.x.x range counts as loopback, not just 127.0.0.1. An IPv6 address needs
    // brackets when a port follows it.
    for (const char* loopback : {"127.0.0.1", "127.255.0.9:8000", "::1", "[::1]:9011"})
        EXPECT_TRUE(plat::NetParseLoopback(loopback, 9011, &a)) << loopback;
    EXPECT_TRUE(plat::NetParseLoopback("127.0.0.1", 9011, &a));
    // The text named no port, so the one passed as the second argument is used.
    EXPECT_EQ(a.port, 9011);

    // The remote client: no key, a key naming another machine or a name.
    for (const char* key : {"", "\"remoteclient\"=\"10.0.0.1\"\r\n", "\"remoteclient\"=\"localhost\"\r\n"}) {
        SetKeys(key);
        EXPECT_FALSE(PXDebugRemote_Init()) << key;
        EXPECT_EQ(plat::NetOpenSocketCount(), before) << key;
    }
}

// ---- Remote record and playback against a scripted host ---------------------------

struct tScript {
    std::vector<uint8_t> mode;  // the answer to the state query
    // Each silent flag makes one host handler return without answering, which leaves the client to
    // run out its wait.
    bool silentQuery = false;
    bool silentAck = false;
    bool silentPlayback = false;
    std::vector<std::vector<uint8_t>> received;  // record buffers
    bool ended = false;
    std::vector<tPXRemoteEvent> events;  // to play back
    // 200 events of 8 bytes make 1,600 bytes, exactly what the client's buffer holds. A test
    // raises this to overfill it.
    size_t chunk = 200;                  // events per answer
    // Index of the next event to hand out. It moves by what was sent, not by what the client kept.
    size_t at = 0;
    int requests = 0;
    // The first four bytes of each playback request, in order of arrival.
    std::vector<uint32_t> wanted;
};
// The handlers are registered without user data, so they share this global. It is replaced whole
// before each test, and again before each case of the silent host test, so counters and flags
// start fresh.
tScript g_script;

void HostQueryState(tPXComm::tCommand* command, void*)
{
    if (g_script.silentQuery)
        return;
    // The query's own command is given the new payload and sent back as the answer. An empty mode
    // gives an answer with no bytes.
    CommSetPayload(command, g_script.mode.data(), g_script.mode.size());
    command->Answer();
}

void HostRecordReceive(tPXComm::tCommand* command, void*)
{
    // Kept before the silentAck check, so a buffer counts as received even when it is not
    // acknowledged.
    g_script.received.emplace_back(command->payload, command->payload + command->header.payloadSize);
    if (g_script.silentAck)
        return;
    // The acknowledgement is an empty answer; without this the recorded events would still be the
    // command's payload when it is answered.
    command->SetPayload(nullptr, 0, false);
    command->Answer();
}

void HostRecordEnd(tPXComm::tCommand*, void*)
{
    g_script.ended = true;
}

void HostPlaybackReceive(tPXComm::tCommand* command, void*)
{
    ++g_script.requests;
    uint32_t wanted = 0;
    // Copies at most four bytes, so a shorter request leaves the remaining bytes of wanted at
    // zero.
    std::memcpy(&wanted, command->payload, std::min<size_t>(4, size_t(command->header.payloadSize)));
    g_script.wanted.push_back(wanted);
    // The first request is answered even by a silent host, so that playback can start; the wait is
    // then tested on the second.
    if (g_script.silentPlayback && g_script.requests > 1)
        return;
    // Limited to the events that are left. Once they have run out, n is 0 and the client gets an
    // empty answer.
    const size_t n = std::min(g_script.chunk, g_script.events.size() - g_script.at);
    CommSetPayload(command, g_script.events.data() + g_script.at, n * 8);
    g_script.at += n;
    command->Answer();
}

std::atomic<uint32_t> g_remoteClock{0};
// Time moves with each read and not with real time, so a wait that polls this clock ends after a
// fixed number of reads.
uint32_t RemoteFastClock()
{
    return g_remoteClock += 10;  // a silent host's five seconds pass in 500 reads
}

// Adds the commands a remote client sends to its host, served from g_script. Client and host share
// the process, so handlers registered here receive what the client sends over the socket.
class RemoteHost : public CommHost {
protected:
    void SetUp() override
    {
        // The base class goes first: Address() needs the port that its SetUp found.
        CommHost::SetUp();
        g_script = tScript{};
        SetKeys("\"remoteclient\"=\"" + Address() + "\"\r\n");
        for (auto [name, fn] : {std::pair{"!PClientQueryState", &HostQueryState},
                                {"!PClientRecordReceive", &HostRecordReceive},
                                {"!PClientRecordEnd", &HostRecordEnd},
                                {"!PClientPlaybackReceive", &HostPlaybackReceive}})
            m_handlers.push_back(std::make_unique<tPXComm::tCommandHandler>(name, fn, nullptr));
    }
    void TearDown() override
    {
        // The handlers are removed first, so a command that arrives during the base class's
        // teardown no longer reaches the script.
        m_handlers.clear();
        CommHost::TearDown();
    }
    // Stores the mode as four raw bytes. In these tests 0 makes the client record and 1 makes it
    // play back.
    void Mode(uint32_t mode) { g_script.mode.assign(reinterpret_cast<uint8_t*>(&mode), reinterpret_cast<uint8_t*>(&mode) + 4); }
    static tPXRemoteEvent Event(uint8_t kind, uint32_t value) { return tPXRemoteEvent{kind, 0, {0, 0}, value}; }
    // Like UpdateUntil, but drives the remote client's own pump, which has to carry out the end of
    // a recording.
    bool PumpUntil(const std::function<bool()>& done)
    {
        for (int i = 0; i < 2000 && !done(); ++i) {
            PXDebugRemote_Pump(nullptr, reinterpret_cast<void*>(1));
            if (!done())
                PXThread_Sleep(1);
        }
        return done();
    }

    std::vector<std::unique_ptr<tPXComm::tCommandHandler>> m_handlers;
};

TEST_F(RemoteHost, ARecordingGoesOutInBuffersAndEndsOnRequest)
{
    Mode(0);
    // Recording is active as soon as this returns, so the connection, the query and its answer all
    // take place inside the call. That is also why hostSide can be used below.
    ASSERT_TRUE(PXDebugRemote_Init());
    tPXDebugRemote& remote = PXDebugRemote_GetState();
    ASSERT_TRUE(remote.record.active);
    // 449 events are added here, and the recorder puts a start event before them. The 450 events
    // of 8 bytes make 3,600 bytes: two buffers of 1,600 and a remainder of 400.
    for (uint32_t i = 1; i < 450; ++i)
        remote.record.Add(9, i);
    tPXComm::tCommand end("!RemoteRecordEnd", nullptr, 0, false, true, true);
    // Sent from the host's end, so the request reaches the client. The 50 events still waiting
    // must go out before the recording ends.
    ASSERT_TRUE(tPXComm::tConnection::Send(hostSide, end, true, true, 0));
    ASSERT_TRUE(PumpUntil([&] { return !remote.record.active && g_script.ended; }));
    ASSERT_EQ(g_script.received.size(), 3u);
    EXPECT_EQ(g_script.received[0].size(), 1600u);
    EXPECT_EQ(g_script.received[1].size(), 1600u);
    EXPECT_EQ(g_script.received[2].size(), 400u);
    std::vector<tPXRemoteEvent> all;
    for (const auto& b : g_script.received)
        for (size_t i = 0; i < b.size(); i += 8) {
            tPXRemoteEvent e;
            std::memcpy(&e, b.data() + i, 8);
            all.push_back(e);
        }
    ASSERT_EQ(all.size(), 450u);
    EXPECT_EQ(all[0].kind, kPXRemoteStart);
    EXPECT_EQ(all[0].value, 0u);
    for (uint32_t i = 1; i < 450; ++i)
        ASSERT_TRUE(all[i].kind == 9 && all[i].value == i && all[i].random < 255) << i;
}

// GetNext takes the wanted kind and hands out the next event only if it matches; otherwise the
// event stays for a later query. The steps below walk through the list in order, mixing direct
// queries with the system calls that use playback themselves.
TEST_F(RemoteHost, PlaybackHandsOutEventsOnlyToTheirOwnQuery)
{
    Mode(1);
    g_script.events = {Event(0, 0), Event(3, 0), Event(9, 5), Event(44, 7), Event(45, 1), Event(2, 1234), Event(47, 0),
                       Event(2, 99)};
    ASSERT_TRUE(PXDebugRemote_Init());
    tPXDebugRemote::tPlayback& play = PXDebugRemote_GetState().playback;
    ASSERT_TRUE(play.active);
    // Init has already made one request, for 200 events, and has used up the start event: the next
    // one in line is kind 3.
    EXPECT_EQ(g_script.wanted, std::vector<uint32_t>{200});
    uint8_t kind = 2;
    uint32_t value = 0;
    EXPECT_FALSE(play.GetNext(&kind, &value));  // the input update's event stays
    EXPECT_NE(PXSys_GetTime(), 1234u) << "a clock read before the update's events reads live";
    kind = 3;
    EXPECT_TRUE(play.GetNext(&kind, &value));
    // Matches an input event of whatever kind and writes the real kind back through the pointer,
    // so kind has to be set again before each such query.
    kind = kPXRemoteAnyInput;
    ASSERT_TRUE(play.GetNext(&kind, &value));
    EXPECT_EQ(kind, 9);
    EXPECT_EQ(value, 5u);
    kind = kPXRemoteAnyInput;
    EXPECT_FALSE(play.GetNext(&kind, &value)) << "kind 44 is no input";
    kind = 44;
    EXPECT_TRUE(play.GetNext(&kind, &value));
    kind = kPXRemoteAnyInput;
    EXPECT_FALSE(play.GetNext(&kind, &value)) << "kind 45 stays for its query";
    // The argument is false but the recorded value is 1, and the recorded value is what comes
    // back.
    EXPECT_TRUE(PXDebugRemote_FilterAllDevices(false));
    // The next event is of kind 2, which a clock read takes, so the time is the recorded 1234 and
    // not the live clock.
    EXPECT_EQ(PXSys_GetTime(), 1234u);
    EXPECT_TRUE(play.active);
    EXPECT_NE(PXSys_GetTime(), 99u);  // kind 47 ends playback
    EXPECT_FALSE(play.active);
    kind = 2;
    // The event with value 99 lies behind the end marker and is never handed out, though its kind
    // matches.
    EXPECT_FALSE(play.GetNext(&kind, &value));
}

TEST_F(RemoteHost, APlaybackBufferLargerThanTheClientsIsClamped)
{
    Mode(1);
    g_script.events.push_back(Event(0, 0));
    // Each value is 1000 plus the event's index, so a value read back tells which event it was.
    for (uint32_t i = 1; i < 600; ++i)
        g_script.events.push_back(Event(2, 1000 + i));
    g_script.chunk = 250;  // 2,000 bytes to a buffer of 1,600
    ASSERT_TRUE(PXDebugRemote_Init());
    tPXDebugRemote::tPlayback& play = PXDebugRemote_GetState().playback;
    uint8_t kind = 2;
    uint32_t value = 0;
    // The client keeps 200 of the 250 events sent. The start event is already used, which leaves
    // 199 to read without a new request.
    for (uint32_t i = 1; i < 200; ++i) {
        ASSERT_TRUE(play.GetNext(&kind, &value)) << i;
        ASSERT_EQ(value, 1000 + i);
    }
    EXPECT_EQ(g_script.requests, 1);
    ASSERT_TRUE(play.GetNext(&kind, &value));
    EXPECT_EQ(g_script.requests, 2);
    // The host has moved on by 250, so its second answer starts at event 250. Events 200 to 249
    // were cut off and are skipped, not sent again.
    EXPECT_EQ(value, 1250u) << "the next buffer follows what the host sent";
}

TEST_F(RemoteHost, ShortModeAnswersAndSilentHostsEndTheWaits)
{
    PXSys_SetClockSource(&RemoteFastClock, nullptr);
    // Taken once and used after each reset below, so the state must stay at the same address for
    // the whole process.
    tPXDebugRemote& remote = PXDebugRemote_GetState();
    struct tCase {
        const char* what;
        std::function<void()> script;
        std::function<void()> run;
    } const cases[] = {
        {"a mode answer of two bytes", [] { g_script.mode = {0, 0}; }, [] {}},
        {"no mode answer", [] { g_script.silentQuery = true; }, [] {}},
        {"no acknowledgement",
         [this] {
             Mode(0);
             g_script.silentAck = true;
         },
         [&remote] {
             // With the start event this makes 401 events, one more than two full buffers of 200,
             // so the missing acknowledgement is met on the way.
             for (uint32_t i = 1; i < 401; ++i)
                 remote.record.Add(9, i);
         }},
        {"no playback data",
         [this] {
             Mode(1);
             // The first answer holds the start event and 199 clock events. The 200th query in run
             // needs a second buffer, which the host withholds.
             g_script.events.assign(200, Event(2, 5));
             g_script.events[0] = Event(0, 0);
             g_script.silentPlayback = true;
         },
         [&remote] {
             uint8_t kind = 2;
             uint32_t value;
             for (int i = 1; i < 201; ++i)
                 remote.playback.GetNext(&kind, &value);
         }},
    };
    for (const tCase& c : cases) {
        PXDebugRemote_Reset();
        tPXComm::CloseAllExcept(nullptr);
        // Lets Hook accept the connection that the next Init opens.
        hostSide = nullptr;
        g_script = tScript{};
        c.script();
        // Read after the reset, so just the waits of Init and run are measured. The clock is not
        // set back between cases; the difference is what counts.
        const uint32_t start = g_remoteClock.load();
        PXDebugRemote_Init();
        c.run();
        EXPECT_FALSE(remote.record.active) << c.what;
        EXPECT_FALSE(remote.playback.active) << c.what;
        // The wait has to run out in full, also after the two-byte answer, which is too short to
        // count as one.
        EXPECT_GE(g_remoteClock.load() - start, tPXDebugRemote::kWaitMs) << c.what;
        // The upper bound shows that waits do not pile up: after the first one fails, the
        // remaining Add or GetNext calls must not each wait again.
        EXPECT_LT(g_remoteClock.load() - start, 3 * tPXDebugRemote::kWaitMs) << c.what;
    }
}

}  // namespace
