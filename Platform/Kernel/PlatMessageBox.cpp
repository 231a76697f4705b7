/*
 * Writes each message to stderr first, then passes it to the installed callback, with null texts
 * replaced by empty ones. The callbacks are atomic pointers, so they can be swapped from another
 * thread.
 */
#include "Platform/Kernel/PlatMessageBox.h"

#include <atomic>
#include <cstdio>

namespace plat {

namespace {
std::atomic<MessageBoxPresenter> g_presenter{nullptr};
std::atomic<MessageBoxAsker> g_asker{nullptr};
}

void MessageBox(const char* text, const char* caption)
{
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    // Loaded once into a local, so removing the presenter meanwhile cannot turn the call into a
    // null call.
    if (MessageBoxPresenter p = g_presenter.load())
        p(text ? text : "", caption ? caption : "");
}

bool MessageBoxYesNo(const char* text, const char* caption, MessageBoxIcon icon, bool answerWithoutBox)
{
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    if (MessageBoxAsker a = g_asker.load())
        return a(text ? text : "", caption ? caption : "", icon);
    return answerWithoutBox;
}

MessageBoxAsker SetMessageBoxAsker(MessageBoxAsker asker)
{
    return g_asker.exchange(asker);
}

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter)
{
    return g_presenter.exchange(presenter);
}

}  // namespace plat
