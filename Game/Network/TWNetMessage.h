#pragma once
// tTWNetMessage: a named message that carries one fixed record. It knows its
// name, the entity whose handlers receive it and whether the session host
// re-sends it to everybody (mode 2). The comms component owns it once
// registered. tTWNetMessageGeneric<T> carries one T and moves it as T's
// little-endian image of T::kSize bytes.

#include "CoreGame/Code/CGHash.h"
#include "Game/Network/TWNetBuffer.h"

#include <cstdint>

class tCGEntity;

class tTWNetMessage {
public:
    // The transport's handler of this message's commands; the message owns it.
    class tCommandHandler {
    public:
        virtual ~tCommandHandler() = default;
    };

    // The name text is kept, not copied.
    tTWNetMessage(const char* name, const tCGEntity* owner, int32_t mode);
    tTWNetMessage(const tTWNetMessage&) = delete;
    tTWNetMessage& operator=(const tTWNetMessage&) = delete;
    virtual ~tTWNetMessage();

    virtual void* GetPayload() = 0;
    virtual uint32_t GetPayloadSize() const = 0;
    // Appends the record at source (not the message's own payload); returns
    // the payload size.
    virtual uint32_t Write(tTWNetBuffer& buffer, const void* source) = 0;
    // Copies a record from the read position into the payload; returns the
    // payload size.
    virtual uint32_t Read(tTWNetBuffer& buffer) = 0;

    tCGHash GetNameId() const { return m_nameId; }
    const char* GetNameText() const { return m_name; }
    tCGHash GetOwnerId() const { return m_ownerId; }
    // The first live entity with the owner's name now; null when none.
    tCGEntity* GetOwnerEntity() const;
    int32_t GetMode() const { return m_mode; }
    void SetCommandHandler(tCommandHandler* handler);
    tCommandHandler* GetCommandHandler() const { return m_commandHandler; }

    // 0, payload untouched, when fewer than a payload's bytes remain.
    uint32_t ReadFrom(tTWNetBuffer& buffer);
    // 0, nothing written, without room for a payload.
    uint32_t WriteTo(tTWNetBuffer& buffer, const void* source);

private:
    const char* m_name;
    tCGHash m_nameId;
    tCGHash m_ownerId;
    tCommandHandler* m_commandHandler = nullptr;
    int32_t m_mode;
};

template <class T>
class tTWNetMessageGeneric : public tTWNetMessage {
public:
    tTWNetMessageGeneric(const char* name, const tCGEntity* owner, int32_t mode) : tTWNetMessage(name, owner, mode) {}

    void* GetPayload() override { return &m_payload; }
    uint32_t GetPayloadSize() const override { return uint32_t(T::kSize); }
    // The record goes straight into (comes straight out of) the buffer's
    // bytes once their room is checked.
    uint32_t Write(tTWNetBuffer& buffer, const void* source) override
    {
        if (buffer.FreeSpace() < T::kSize)
            return 0;
        static_cast<const T*>(source)->Write(buffer.m_end);
        buffer.m_end += T::kSize;
        return uint32_t(T::kSize);
    }
    uint32_t Read(tTWNetBuffer& buffer) override
    {
        if (buffer.Remaining() < T::kSize)
            return 0;
        m_payload.Read(buffer.m_read, T::kSize);
        buffer.m_read += T::kSize;
        return uint32_t(T::kSize);
    }

    T& Payload() { return m_payload; }

private:
    T m_payload;
};
