// The model holder: placing the held model through its first node matrix,
// its bounds box, and nothing at all while no model is held.
#include "Shared/Utilities/SHModelHolder.h"

#include "PCModel.h"
#include "PXModel.h"
#include "PXModelCreate.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// A model with one node matrix of its own, of a type the pool does not know.
class tPlacedModel : public tPXModel {
public:
    class tType : public tPXModel::tType {
    public:
        tPXAsset* Create(const char*) override { return nullptr; }
    };

    tPlacedModel() : tPXModel("placed")
    {
        m_node = *PXMatrix_GetIdentity();
        m_palette = &m_node;
        m_paletteCount = 1;
    }
    ~tPlacedModel() override
    {
        m_palette = nullptr;
        m_paletteCount = 0;
    }
    tPXAsset::tType* GetType() override
    {
        static tType type;
        return &type;
    }

private:
    msmatrix m_node;
};

void ExpectRow(const msmatrix& m, int row, float x, float y, float z, float w)
{
    EXPECT_NEAR(m.m[row][0], x, 1e-5f) << row;
    EXPECT_NEAR(m.m[row][1], y, 1e-5f) << row;
    EXPECT_NEAR(m.m[row][2], z, 1e-5f) << row;
    EXPECT_NEAR(m.m[row][3], w, 1e-5f) << row;
}

TEST(SHModel, PlacesTheHeldModelThroughItsFirstNodeMatrix)
{
    tPlacedModel model;
    tSHModel holder;
    holder.SetModel(&model);
    const msmatrix& node = model.GetNodeMatrices()[0];

    // A quarter turn about z with a scale of (2, 3, 4): x goes to 2y, y to -3x.
    pquat quarter;
    pvector z(0.0f, 0.0f, 1.0f);
    PXQuat_FromAxisAngle(&quarter, &z, float(M_PI / 2));
    holder.SetTransform(pvector(10.0f, 20.0f, 30.0f), quarter, pvector(2.0f, 3.0f, 4.0f));
    ExpectRow(node, 0, 0.0f, 2.0f, 0.0f, 0.0f);
    ExpectRow(node, 1, -3.0f, 0.0f, 0.0f, 0.0f);
    ExpectRow(node, 2, 0.0f, 0.0f, 4.0f, 0.0f);
    ExpectRow(node, 3, 10.0f, 20.0f, 30.0f, 1.0f);

    // RotateZ turns first, about the model's own z: its x axis takes the
    // place of its y axis. The position stays.
    holder.RotateZ(float(M_PI / 2));
    ExpectRow(node, 0, -3.0f, 0.0f, 0.0f, 0.0f);
    ExpectRow(node, 1, 0.0f, -2.0f, 0.0f, 0.0f);
    ExpectRow(node, 3, 10.0f, 20.0f, 30.0f, 1.0f);

    holder.SetPosition(pvector(-1.0f, -2.0f, -3.0f));
    pvector at;
    holder.GetPosition(&at);
    EXPECT_EQ(at.x, -1.0f);
    EXPECT_EQ(at.y, -2.0f);
    EXPECT_EQ(at.z, -3.0f);

    // Without a bounds record the box goes nowhere.
    holder.SetBounds(pvector(-1.0f, -2.0f, 0.0f), pvector(1.0f, 2.0f, 4.0f));
    EXPECT_EQ(model.GetBounds(), nullptr);
}

TEST(SHModel, DoesNothingWithoutAModel)
{
    tSHModel holder;
    EXPECT_EQ(holder.GetModel(), nullptr);
    EXPECT_EQ(holder.GetRenderItem(), nullptr);
    holder.SetPosition(pvector(1.0f, 2.0f, 3.0f));
    holder.RotateZ(1.0f);
    holder.SetMatrix(*PXMatrix_GetIdentity());
    holder.SetBounds(pvector(0, 0, 0), pvector(1, 1, 1));
    pvector at(5.0f, 5.0f, 5.0f);
    holder.GetPosition(&at);
    EXPECT_EQ(at.x, 0.0f);
    EXPECT_EQ(at.y, 0.0f);
    EXPECT_EQ(at.z, 0.0f);
}

TEST(PXModelBounds, ABoxGivesItsSphereAndTheBoxTest)
{
    tPXModel::tBounds bounds(1, nullptr, nullptr);
    bounds.SetBox(pvector(-1.0f, -2.0f, 0.0f), pvector(1.0f, 2.0f, 4.0f));
    EXPECT_EQ(bounds.box.min.y, -2.0f);
    EXPECT_EQ(bounds.box.max.z, 4.0f);
    EXPECT_EQ(bounds.sphere.centre.x, 0.0f);
    EXPECT_EQ(bounds.sphere.centre.z, 2.0f);
    EXPECT_NEAR(bounds.sphere.radius, 3.0f, 1e-5f);
    EXPECT_EQ(bounds.flags & 1u, 1u);
}

TEST(PXModelCreate, MakesOrFindsARunTimeModel)
{
    PCModel_RegisterType();
    tPXModel* a = PXModel_Create("//SHHolder/flagpole");
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->GetFlags() & 0x8000u, 0x8000u);
    tPXModel* b = PXModel_Create("//SHHolder/flagpole");
    EXPECT_EQ(a, b);
    b->DropRef();
    a->DropRef();
}

}  // namespace
