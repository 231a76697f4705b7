#pragma once
// tools/debughost run as its own process (its path in WF_DEBUGHOST) on a free
// port, and the remote client of this process pointed at it.

#include "PXCommTcp.h"
#include "PXConfig.h"
#include "PXDebugRemote.h"
#include "PXThread.h"
#include "tests/PXLib/PXDebug/KeyTable.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

extern char** environ;

// One debughost run on a free port; the port is read from its port file.
class tDebugHostProcess {
public:
    explicit tDebugHostProcess(std::vector<std::string> args, const std::filesystem::path& dir)
    {
        m_portFile = dir / "port";
        std::filesystem::remove(m_portFile);
        args.insert(args.begin(), WF_DEBUGHOST);
        for (const char* extra : {"--port", "0", "--wait", "20"})
            args.emplace_back(extra);
        args.emplace_back("--port-file");
        args.emplace_back(m_portFile.string());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_pid, WF_DEBUGHOST, nullptr, nullptr, argv.data(), environ) != 0)
            m_pid = -1;
    }
    ~tDebugHostProcess()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGKILL);
            waitpid(m_pid, nullptr, 0);
        }
    }

    // The port once the host listens, 0 after ten seconds without.
    uint16_t Port() const
    {
        for (int i = 0; i < 1000 && m_pid > 0; ++i) {
            std::ifstream in(m_portFile);
            unsigned port = 0;
            if (in >> port)
                return uint16_t(port);
            PXThread_Sleep(10);
        }
        return 0;
    }

    // The exit status, -1 when it has not ended within ten seconds.
    int Wait()
    {
        for (int i = 0; i < 1000 && m_pid > 0; ++i) {
            int status = 0;
            if (waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            PXThread_Sleep(10);
        }
        return -1;
    }

    bool Started() const { return m_pid > 0; }

private:
    pid_t m_pid = -1;
    std::filesystem::path m_portFile;
};

// Points the client at the host on the port and connects.
inline bool DebugHost_Connect(uint16_t port)
{
    if (port == 0)
        return false;
    SetKeys("\"remoteclient\"=\"127.0.0.1:" + std::to_string(port) + "\"\r\n");
    return PXDebugRemote_Init();
}

// Around a test that talks to the host: the main thread noted, the TCP
// transport with its receive hook, and a fresh folder for the host's files.
inline std::filesystem::path DebugHost_StartClient(const std::string& folder)
{
    PXThread_RecordMainThread();
    PXCommTcp_Register();
    tPXComm::SetUpdateHook(&PXCommTcp_Receive);
    const std::filesystem::path dir = std::filesystem::temp_directory_path() / (folder + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    return dir;
}

// Drops the connection, every event and the keys, and the folder.
inline void DebugHost_StopClient(const std::filesystem::path& dir)
{
    PXDebugRemote_Reset();
    tPXComm::CloseAllExcept(nullptr);
    PXConfig_SetTable(nullptr, 0);
    tPXComm::SetUpdateHook(nullptr);
    std::filesystem::remove_all(dir);
}
