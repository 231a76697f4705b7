#pragma once
// This platform's online service: no service at all. The four local players
// exist from the first PCLive_Get to the end of the program, start signed
// out, have empty names and id 0, and are never signed in online.

#include "PXLive.h"

class tPCGamer : public tPXGamer {
public:
    explicit tPCGamer(int32_t index) : m_index(index) {}
    const char* GetName() const override { return m_name; }
    int32_t GetIndex() const { return m_index; }

private:
    int32_t m_index;
    char m_name[1] = {'\0'};
};

class tPCLive : public tPXLive {
public:
    tPCLive();
    ~tPCLive() override;
    int32_t CreateSession(const int32_t (&)[10]) override { return 0; }
    int32_t FindSessions(const int32_t (&)[6]) override { return 0; }
    int32_t JoinSession(int32_t) override { return 0; }
    bool IsConnected() const override { return false; }
    int32_t GetSessionCount() const override { return 0; }
};

// The single service object, made on first use.
tPCLive* PCLive_Get();
