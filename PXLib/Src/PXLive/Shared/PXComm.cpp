#include "PXComm.h"

#include <mutex>

namespace {
// The list and the id counter may be reached from more than one thread.
std::mutex g_lock;
tPXComm::tResponse* g_head = nullptr;
int32_t g_nextId = 0;
}  // namespace

tPXComm::tResponse::tResponse(tCallback callback, int32_t connection, void* userData)
    : m_callback(callback), m_connection(connection), m_userData(userData)
{
    std::lock_guard<std::mutex> hold(g_lock);
    m_requestId = g_nextId++;
    if (g_head)
        Link(nullptr, g_head);
    g_head = this;
}

tPXComm::tResponse::~tResponse()
{
    std::lock_guard<std::mutex> hold(g_lock);
    if (g_head == this)
        g_head = Next();
    Unlink();
}

bool tPXComm::tResponse::Deliver(void* command)
{
    if (!m_callback) {
        m_command = command;
        return false;
    }
    m_callback(command, m_userData);
    delete this;
    return true;
}

tPXComm::tResponse* tPXComm::FindResponseById(int32_t id)
{
    std::lock_guard<std::mutex> hold(g_lock);
    for (tResponse* r = g_head; r; r = r->Next())
        if (r->GetRequestId() == id)
            return r;
    return nullptr;
}

tPXComm::tResponse* tPXComm::FindResponseByConnection(int32_t connection, tResponse* start)
{
    std::lock_guard<std::mutex> hold(g_lock);
    for (tResponse* r = start ? start : g_head; r; r = r->Next())
        if (r->GetConnection() == connection)
            return r;
    return nullptr;
}
