// Commands, their header on the wire, handlers and responses.

#include <cstring>
#include <mutex>

#include "PXComm.h"
#include "PXCrc.h"

// ---- Header -------------------------------------------------------------------

void tPXCommHeader::Encode(uint8_t (&out)[kSize]) const
{
    // Fields are written one by one, so padding inside the struct never reaches the wire. Decode
    // reads them in this same order; the two must change together.
    uint8_t* at = out;
    tPXComm::Write32(&at, magic);
    tPXComm::Write32(&at, uint32_t(payloadSize));
    tPXComm::Write32(&at, uint32_t(responseId));
    tPXComm::Write32(&at, uint32_t(requestId));
    tPXComm::Write32(&at, name.hash);
    tPXComm::WriteBytes(&at, name.text, sizeof name.text);
    tPXComm::WriteBytes(&at, reserved, sizeof reserved);
    tPXComm::Write32(&at, checksum);
    tPXComm::Write32(&at, flagA);
    tPXComm::Write32(&at, flagB);
}

// On failure *out is left as it was, since the fields are gathered in a local first.
bool tPXCommHeader::Decode(const uint8_t* bytes, size_t size, tPXCommHeader* out)
{
    if (!bytes || size < kSize)
        return false;
    tPXCommHeader h;
    const uint8_t* at = bytes;
    h.magic = tPXComm::Read32(&at);
    h.payloadSize = int32_t(tPXComm::Read32(&at));
    h.responseId = int32_t(tPXComm::Read32(&at));
    h.requestId = int32_t(tPXComm::Read32(&at));
    h.name.hash = tPXComm::Read32(&at);
    tPXComm::ReadBytes(&at, h.name.text, sizeof h.name.text);
    tPXComm::ReadBytes(&at, h.reserved, sizeof h.reserved);
    h.checksum = tPXComm::Read32(&at);
    h.flagA = tPXComm::Read32(&at);
    h.flagB = tPXComm::Read32(&at);
    // The name must contain a zero byte so that it can be read as a string. A negative payloadSize
    // passes here and is turned into 0 by the tCommand constructor for received headers.
    if (h.magic != kMagic || h.payloadSize > kMaxPayload || h.flagA > 1 || h.flagB > 1 ||
        std::memchr(h.name.text, 0, sizeof h.name.text) == nullptr)
        return false;
    *out = h;
    return true;
}

// ---- Commands -----------------------------------------------------------------

tPXComm::tCommand::tCommand(const char* name, void* payloadIn, int32_t size, bool owns, bool flagA, bool flagB)
{
    if (name)
        header.name.Set(name);
    header.flagA = flagA ? 1 : 0;
    header.flagB = flagB ? 1 : 0;
    SetPayload(payloadIn, size, owns);
}

tPXComm::tCommand::tCommand(const tPXCommHeader& received, tConnection* from, bool flagA, bool flagB)
    : header(received), connection(from)
{
    header.flagA = flagA ? 1 : 0;
    header.flagB = flagB ? 1 : 0;
    // Only reserves room for the announced bytes; the connection fills them in before dispatching.
    if (header.payloadSize > 0) {
        payload = new uint8_t[size_t(header.payloadSize)];
        ownsPayload = true;
    } else {
        header.payloadSize = 0;
    }
}

tPXComm::tCommand::~tCommand()
{
    FreePayload();
}

void tPXComm::tCommand::FreePayload()
{
    if (ownsPayload)
        delete[] payload;
    // The payload pointer itself is not reset, so a caller that keeps the command must set it
    // next, as SetPayload does.
    ownsPayload = false;
}

void tPXComm::tCommand::SetPayload(void* payloadIn, int32_t size, bool owns)
{
    // Passing the current buffer again, for example with another size, must not free it. A buffer
    // handed over with owns set has to come from new uint8_t[], as it is released with delete[].
    if (payloadIn != payload)
        FreePayload();
    payload = static_cast<uint8_t*>(payloadIn);
    header.payloadSize = payload && size > 0 ? size : 0;
    ownsPayload = owns && payload;
}

void tPXComm::tCommand::SetChecksum()
{
    header.checksum = PXCrc32_Compute(payload, payload ? size_t(header.payloadSize) : 0);
}

bool tPXComm::tCommand::CheckChecksum() const
{
    return header.checksum == PXCrc32_Compute(payload, payload ? size_t(header.payloadSize) : 0);
}

// Takes over the command, so the caller must not use it afterwards. A non-zero requestId marks an
// answer and goes to the response with that id; other commands go to the handler of their name.
// With no taker the command is simply dropped, unless the connection's keepReceived is set, in
// which case it is not deleted here.
void tPXComm::tCommand::Dispatch(tConnection* from)
{
    connection = from;
    if (header.requestId != 0) {
        tResponse* response = tResponse::Find(header.requestId);
        // Kept by a response without callback: it is the response's now.
        if (response && !response->Receive(this))
            return;
    } else if (tCommandHandler* handler = tCommandHandler::Find(header.name)) {
        handler->Call(this);
    }
    if (from && from->keepReceived)
        return;
    delete this;
}

bool tPXComm::tCommand::Answer()
{
    if (!connection)
        return false;
    // A non-zero responseId means the sender waits for an answer. This object serves as both
    // request and answer, with whatever payload it now holds. SendAnswer clears the id, so a
    // second Answer goes out as an ordinary command.
    if (header.responseId != 0)
        return connection->SendAnswer(*this, *this, header.flagA != 0, header.flagB != 0, 0);
    return tConnection::Send(connection, *this, header.flagA != 0, header.flagB != 0, 0);
}

void tPXComm::tCommand::AnswerText(const char* text)
{
    // The terminator is sent too: "ok" makes 3 bytes. The text is borrowed and not freed, and the
    // command still points at it after the call, so it must not be read through the command once
    // the text is gone.
    SetPayload(const_cast<char*>(text), text ? int32_t(std::strlen(text) + 1) : 0, false);
    Answer();
}

// ---- Handlers and responses -----------------------------------------------------

namespace {
// Handlers and responses may be made on a loading thread; the lists and the
// id counter take this lock. Callbacks run outside it.
std::mutex g_commListLock;
tPXComm::tCommandHandler* g_commHandlers = nullptr;
tPXComm::tResponse* g_commResponses = nullptr;
// Starts at 1 because 0 in a header means that no answer is expected or given.
int32_t g_commNextResponseId = 1;

// The caller must hold g_commListLock. New nodes go in front, so of two handlers with the same
// name Find returns the newer.
template <class T>
void PXCommLinkAtHead(T*& head, T* node)
{
    if (head)
        node->Link(nullptr, head);
    head = node;
}

template <class T>
void PXCommUnlinkFrom(T*& head, T* node)
{
    // The head moves on before Unlink, while the node still knows its successor.
    if (head == node)
        head = node->Next();
    node->Unlink();
}
}  // namespace

tPXComm::tCommandHandler::tCommandHandler(const char* nameIn, tHandlerFn callbackIn, void* userDataIn)
    : userData(userDataIn), callback(callbackIn)
{
    name.Set(nameIn);
    std::lock_guard<std::mutex> hold(g_commListLock);
    PXCommLinkAtHead(g_commHandlers, this);
}

tPXComm::tCommandHandler::~tCommandHandler()
{
    std::lock_guard<std::mutex> hold(g_commListLock);
    PXCommUnlinkFrom(g_commHandlers, this);
}

// The lock ends with the return, so the callback later run by Call can create or delete handlers;
// std::mutex is not recursive and would otherwise block.
tPXComm::tCommandHandler* tPXComm::tCommandHandler::Find(const tPXIndex& wanted)
{
    std::lock_guard<std::mutex> hold(g_commListLock);
    for (tCommandHandler* h = g_commHandlers; h; h = h->Next())
        if (h->name == wanted)
            return h;
    return nullptr;
}

void tPXComm::tCommandHandler::Call(tCommand* command)
{
    if (callback)
        callback(command, userData);
}

tPXComm::tResponse::tResponse(tConnection* connectionIn, tAnswerFn callbackIn, void* userDataIn)
    : callback(callbackIn), connection(connectionIn), userData(userDataIn)
{
    std::lock_guard<std::mutex> hold(g_commListLock);
    // Taken under the lock, so two threads making responses cannot get the same id.
    id = g_commNextResponseId++;
    PXCommLinkAtHead(g_commResponses, this);
}

tPXComm::tResponse::~tResponse()
{
    {
        std::lock_guard<std::mutex> hold(g_commListLock);
        PXCommUnlinkFrom(g_commResponses, this);
    }
    // Set only when a response without callback kept its answer; the response owns that command.
    delete answer;
}

tPXComm::tResponse* tPXComm::tResponse::Find(int32_t wanted)
{
    std::lock_guard<std::mutex> hold(g_commListLock);
    for (tResponse* r = g_commResponses; r; r = r->Next())
        if (r->id == wanted)
            return r;
    return nullptr;
}

// The result says who owns the command. False means this response has kept it and stays registered
// under its id. True means the callback has run, the command is still the caller's, and this
// response has deleted itself and must not be touched.
bool tPXComm::tResponse::Receive(tCommand* received)
{
    if (!callback) {
        delete answer;  // a second answer replaces the first
        answer = received;
        return false;
    }
    callback(received, userData);
    delete this;
    return true;
}
