/*
 * Holds the parts of a message that do not depend on its record type: identity, handler ownership,
 * and size checks made before the virtual Read and Write.
 */
#include "Game/Network/TWNetMessage.h"

#include "CoreGame/Code/CGEntity.h"

tTWNetMessage::tTWNetMessage(const char* name, const tCGEntity* owner, int32_t mode)
    : m_name(name), m_nameId(name), m_mode(mode)
{
    if (owner)
        m_ownerId = owner->GetName();
}

tTWNetMessage::~tTWNetMessage()
{
    delete m_commandHandler;
}

tCGEntity* tTWNetMessage::GetOwnerEntity() const
{
    // Looked up by name on each call, so no pointer to a destroyed entity is kept.
    return CGEntity_Find(m_ownerId);
}

void tTWNetMessage::SetCommandHandler(tCommandHandler* handler)
{
    // Setting the current handler again must not delete it.
    if (handler != m_commandHandler)
        delete m_commandHandler;
    m_commandHandler = handler;
}

uint32_t tTWNetMessage::ReadFrom(tTWNetBuffer& buffer)
{
    if (buffer.Remaining() < GetPayloadSize())
        return 0;
    return Read(buffer);
}

uint32_t tTWNetMessage::WriteTo(tTWNetBuffer& buffer, const void* source)
{
    if (buffer.FreeSpace() < GetPayloadSize())
        return 0;
    return Write(buffer, source);
}
