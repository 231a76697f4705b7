#include "Shared/Utilities/SHModelHolder.h"
#include "Shared/Utilities/SHUtilities.h"

#include "PXModel.h"

#include <cmath>

msmatrix* tSHModel::Placement() const
{
    if (!m_model || !m_model->GetNodeMatrices() || m_model->GetPaletteCount() < 1)
        return nullptr;
    return m_model->GetNodeMatrices();
}

void tSHModel::SetBounds(const pvector& min, const pvector& max)
{
    if (m_model && m_model->GetBounds())
        m_model->GetBounds()->SetBox(min, max);
}

void tSHModel::SetTransform(const pvector& position, const pquat& rotation, const pvector& scale)
{
    msmatrix* node = Placement();
    if (!node)
        return;
    msmatrix scaling, turn;
    PXMatrix_Scaling(&scaling, scale.x, scale.y, scale.z);
    PXQuat_ToMatrix(&rotation, &turn);
    PXMatrix_Multiply(node, &turn, &scaling);  // the scale applies first
    SetPosition(position);
}

void tSHModel::SetMatrix(const msmatrix& matrix)
{
    if (msmatrix* node = Placement())
        *node = matrix;
}

void tSHModel::SetPosition(const pvector& position)
{
    msmatrix* node = Placement();
    if (!node)
        return;
    node->m[3][0] = position.x;
    node->m[3][1] = position.y;
    node->m[3][2] = position.z;
    node->m[3][3] = 1.0f;
}

void tSHModel::RotateZ(float angle)
{
    msmatrix* node = Placement();
    if (!node)
        return;
    const msmatrix turn = SH_TurnAboutZ(angle);
    const msmatrix before = *node;
    PXMatrix_Multiply(node, &before, &turn);  // the turn applies first
}

void tSHModel::GetPosition(pvector* out) const
{
    const msmatrix* node = Placement();
    *out = node ? pvector(node->m[3][0], node->m[3][1], node->m[3][2]) : pvector(0.0f, 0.0f, 0.0f);
}
