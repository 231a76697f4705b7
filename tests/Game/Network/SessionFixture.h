#pragma once
// Entities a session test makes are killed and deleted after it, so no
// "TWSessionEntity" outlives its test.

#include "CoreGame/Code/CGEntity.h"

#include <gtest/gtest.h>

#include <vector>

class SessionTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        for (tCGEntity* e : m_entities)
            e->Kill();
        CGEntity_DeleteDeadEntities(0xFFFFFFFFu, 100);
        m_entities.clear();
    }
    template <class T>
    T* Track(T* entity)
    {
        m_entities.push_back(entity);
        return entity;
    }

    std::vector<tCGEntity*> m_entities;
};
