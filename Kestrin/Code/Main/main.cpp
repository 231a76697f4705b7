// The executable's entry: the command line is rebuilt from argv (arguments
// with blanks quoted) and handed to the process entry.
#include "CoreGame/Code/CGStartup.h"
#include "Kestrin/Code/Main/KSWinMain.h"

#include <string>

int main(int argc, char** argv)
{
    std::string commandLine;
    for (int i = 1; i < argc; ++i) {
        if (i > 1)
            commandLine.push_back(' ');
        const std::string arg = argv[i];
        if (arg.find_first_of(" \t") != std::string::npos)
            commandLine += '"' + arg + '"';
        else
            commandLine += arg;
    }
    // Module-level objects are built before the entry point and cleaned up
    // after its exit callbacks.
    CGFramework_AddStartupSteps();
    CGStartup_Run();
    const int result = WinMain(nullptr, nullptr, commandLine.c_str(), 1);
    CGStartup_RunCleanup();
    return result;
}
