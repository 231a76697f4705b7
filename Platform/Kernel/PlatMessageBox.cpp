#include "Platform/Kernel/PlatMessageBox.h"

#include <atomic>
#include <cstdio>

namespace plat {

namespace {
std::atomic<MessageBoxPresenter> g_presenter{nullptr};
}

void MessageBox(const char* text, const char* caption)
{
    std::fprintf(stderr, "%s: %s\n", caption ? caption : "", text ? text : "");
    std::fflush(stderr);
    if (MessageBoxPresenter p = g_presenter.load())
        p(text ? text : "", caption ? caption : "");
}

MessageBoxPresenter SetMessageBoxPresenter(MessageBoxPresenter presenter)
{
    return g_presenter.exchange(presenter);
}

}  // namespace plat
