#pragma once
// tTWCharacter: one player's golfer model. Until the character builder
// exists it carries only the appearance it would be built from.

#include "Game/DB/TWAppearanceDB.h"

class tTWCharacter {
public:
    tTWAppearance& GetAppearance() { return m_appearance; }
    const tTWAppearance& GetAppearance() const { return m_appearance; }

private:
    tTWAppearance m_appearance;
};
