/*
 * Turns a course's placement list into the contents of two shared collision grids, one for objects
 * and one for trees. Load reads the list from the course's file and hands it to Fill, which copies
 * it, fills the grids from the copy and gathers a message for each refusal. The trees point back
 * into that copy, so its foliage must stay in place until Release has emptied the grids.
 */
#include "Shared/Utilities/SHCourseObstacles.h"

#include "Core/CollisionGrid.h"
#include "Core/TreeCollision.h"
#include "Shared/Components/SHCourseCollisionComponent.h"


bool tSHCourseObstacles::Fill(const tSHPlacements& list, const tPlaceModel& placeModel)
{
    Release();
    m_list = list;
    m_errors = list.errors;
    // Set before the grids are touched, so Release frees them even after a fill with refusals.
    m_filled = true;
    // Errors that came with the list are kept but not counted against the fill: with two of them
    // and one refusal, 3 differs from 2 and the result is false.
    const size_t refusedBefore = m_errors.size();

    tObjectCollision& objects = ObjectCollision_Get();
    objects.Init(kGridSize, kGridSize, kGridCells, kGridCells, kObjectEntries, kObjectBuckets);
    objects.AllocInstances(kObjectCapacity);
    for (const tSHPlacements::tObject& o : m_list.objects) {
        tPXModel* model = placeModel ? placeModel(o) : nullptr;
        if (!model)
            m_errors.push_back("object \"" + o.name + "\": no model to place");
        else if (!objects.AddModelInstance(model, nullptr))
            m_errors.push_back("object \"" + o.name + "\": not listed in the object grid");
    }

    tTreeCollision& trees = TreeCollision_Get();
    trees.AllocTreeTypes(int32_t(m_list.treeTypes.size()));
    trees.InitGrid(kGridSize, kGridSize, kGridCells, kGridCells, kTreeBuckets);
    for (size_t t = 0; t < m_list.treeTypes.size(); ++t) {
        const tSHPlacements::tTreeType& source = m_list.treeTypes[t];
        tTreeCollision::tTreeType* type = trees.GetTreeType(int32_t(t));
        type->AllocShapes(int32_t(source.shapes.size()));
        for (size_t s = 0; s < source.shapes.size(); ++s) {
            const tSHPlacements::tShape& shape = source.shapes[s];
            const pvector at(shape.position[0], shape.position[1], shape.position[2]);
            const pvector angles(shape.angles[0], shape.angles[1], shape.angles[2]);
            if (!type->SetShape(int32_t(s), shape.kind, at, shape.dimensions[0], shape.dimensions[1], angles))
                m_errors.push_back("tree type \"" + source.name + "\" shape " + std::to_string(s) + ": refused");
        }
    }
    trees.AllocInstances(int32_t(m_list.foliage.size()));
    for (size_t i = 0; i < m_list.foliage.size(); ++i) {
        tSHPlacements::tFoliage& f = m_list.foliage[i];
        tTreeCollision::tTreeInstance* tree = trees.GetInstance(int32_t(i));
        tree->Set(trees.GetTreeType(f.treeType), f.position, f.size, f.rotation);
        tree->owner = &f;
        if (!trees.AddInstance(tree))
            m_errors.push_back("tree " + std::to_string(i) + ": not listed in every cell of the tree grid");
    }
    return m_errors.size() == refusedBefore;
}

bool tSHCourseObstacles::Load(const char* course, const tPlaceModel& placeModel)
{
    // The previous fill is dropped before the new file is tried, so a failed load does not keep
    // it.
    Release();
    char path[tSHCourseCollisionComponent::kFileNameSize + 8];
    if (!tSHCourseCollisionComponent::MakeCourseFileName(path, sizeof path, course, "_placements.dat")) {
        m_errors.push_back("placement list: the course name is too long");
        return false;
    }
    tSHPlacements list;
    if (!SHPlacements_Load(path, &list)) {
        m_errors = list.errors;
        return false;
    }
    // Fill does not count errors already in the list, so they are tested here; such a load returns
    // false with the grids filled.
    return Fill(list, placeModel) && list.errors.empty();
}

void tSHCourseObstacles::Release()
{
    // The grids are shared, so an object that has not filled them leaves them alone.
    if (m_filled) {
        ObjectCollision_Get().FreeAll();
        TreeCollision_Get().FreeAll();
        m_filled = false;
    }
    m_list = tSHPlacements();
    m_errors.clear();
}
