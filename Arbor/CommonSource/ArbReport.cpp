#include "Arbor/CommonSource/ArbReport.h"

#include "Platform/Kernel/PlatMessageBox.h"

#include <atomic>
#include <cstdarg>
#include <cstdio>

namespace {

std::atomic<ArbReportHook> g_arbReportHook{nullptr};

std::string ArbReportCompose(const char* format, va_list args)
{
    char text[4096];
    std::vsnprintf(text, sizeof text, format ? format : "", args);
    return text;
}

void ArbReportSend(EArbReport kind, const std::string& text)
{
    if (const ArbReportHook hook = g_arbReportHook.load()) {
        hook(kind, text.c_str());
        return;
    }
    if (kind == EArbReport::Warning) {
        std::fprintf(stderr, "Arbor WARNING: %s\n", text.c_str());
        return;
    }
    plat::MessageBox(text.c_str(), kind == EArbReport::Error ? "Arbor ERROR" : "Arbor INTERNAL ERROR");
}

}  // namespace

std::string ArbFormatString(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::string text = ArbReportCompose(format, args);
    va_end(args);
    return text;
}

#define ARB_REPORT_BODY(kind)                                \
    va_list args;                                            \
    va_start(args, format);                                  \
    const std::string text = ArbReportCompose(format, args); \
    va_end(args);                                            \
    ArbReportSend(kind, text)

void ArbWarning(const char* format, ...)
{
    ARB_REPORT_BODY(EArbReport::Warning);
}

void ArbError(const char* format, ...)
{
    ARB_REPORT_BODY(EArbReport::Error);
}

void ArbInternalError(const char* format, ...)
{
    ARB_REPORT_BODY(EArbReport::InternalError);
}

ArbReportHook ArbSetReportHook(ArbReportHook hook)
{
    return g_arbReportHook.exchange(hook);
}
