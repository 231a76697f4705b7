/*
 * Sends formatted text to a linked list of sinks and runs callbacks registered for exit. The list
 * runs through the sinks' own next fields, so a sink must stay alive until it is removed and must
 * not be added twice. One lock covers printing and sink changes; the exit list has none.
 */
#include "PXSys.h"

#include <cstdio>
#include <mutex>
#include <new>

namespace {

std::mutex& OutputLock()
{
    // Never deleted, so the mutex outlives static destructors that may still print.
    static std::mutex* lock = new std::mutex;
    return *lock;
}
tPXSysOutput* g_outputs = nullptr;

struct tExitNode {
    tExitNode* next;
    tPXSysExitCallback callback;
};
// Registered during static initialisation: a plain pointer, constant-initialised.
tExitNode* g_exitHead = nullptr;

}  // namespace

void PXSys_PrintLevel(int level, const char* format, va_list args)
{
    std::lock_guard<std::mutex> lock(OutputLock());
    if (!g_outputs)
        return;
    char text[2048];
    std::vsnprintf(text, sizeof text, format, args);
    // The lock is held here, so Write() must not print or change the sink list itself.
    for (tPXSysOutput* sink = g_outputs; sink; sink = sink->next)
        sink->Write(level, text);
}

void PXSys_Print(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    PXSys_PrintLevel(3, format, args);
    va_end(args);
}

void PXSys_AddOutput(tPXSysOutput* sink)
{
    if (!sink)
        return;
    std::lock_guard<std::mutex> lock(OutputLock());
    if (!g_outputs) {
        sink->next = nullptr;
        g_outputs = sink;
    } else {
        // Later sinks go right behind the first: adding A, B, C gives A, C, B.
        sink->next = g_outputs->next;
        g_outputs->next = sink;
    }
}

void PXSys_RemoveOutput(tPXSysOutput* sink)
{
    std::lock_guard<std::mutex> lock(OutputLock());
    for (tPXSysOutput** p = &g_outputs; *p; p = &(*p)->next) {
        if (*p == sink) {
            *p = sink->next;
            sink->next = nullptr;
            return;
        }
    }
}

void PXSys_AddExitCallback(tPXSysExitCallback callback)
{
    tExitNode* node = new (std::nothrow) tExitNode{nullptr, callback};
    if (!node)
        return;
    if (!g_exitHead) {
        g_exitHead = node;
        return;
    }
    // Appending at the tail makes callbacks run in the order of registration.
    tExitNode* last = g_exitHead;
    while (last->next)
        last = last->next;
    last->next = node;
}

void PXSys_RunExitCallbacks()
{
    for (tExitNode* node = g_exitHead; node; node = node->next)
        if (node->callback)
            node->callback();
}
