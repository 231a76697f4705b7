/*
 * Assembles a playable golf course from its files and answers questions about it. The constructor
 * reads settings, course description, asset groups and hole data, then places trees, ground and
 * loft models, objects and water boxes from them, so each load has to precede the placement that
 * uses it. Work bound to the main thread is handed to the loading manager and finishes in a
 * deferred step. Afterwards a control function drives the per-frame update, while the queries
 * combine the course description, the hole file's splines and the collision mesh. The object grid,
 * the crowd and the current-course pointer are shared with the rest of the program, so the
 * destructor releases only what this course took.
 */
#include "Shared/Entities/SHCourseEntity.h"

#include "CoreGame/Code/CGNamedIds.h"
#include "CoreGame/Code/Components/CGComponentAssetHolder.h"
#include "CoreGame/Code/Components/CGComponentCamera.h"
#include "CoreGame/Code/Components/CGComponentLight.h"
#include "CoreGame/Code/Control/CGComponentControl.h"
#include "Core/CollisionGrid.h"
#include "Core/Surface.h"
#include "LoadingManager.h"
#include "MS3DCull.h"
#include "PCModel.h"
#include "PXAsset.h"
#include "PXAssetGroup.h"
#include "PXDebug.h"
#include "PXFile.h"
#include "PXLight.h"
#include "PXModel.h"
#include "Shared/Components/SHArborComponent.h"
#include "Shared/Components/SHComponentRender.h"
#include "Shared/Components/SHCourseCollisionComponent.h"
#include "Shared/Components/SHCourseInfoComponent.h"
#include "Shared/Components/SHCourseLofts.h"
#include "Shared/Components/SHCourseMaterials.h"
#include "Shared/Components/SHCourseObjects.h"
#include "Shared/Components/SHParticleComponent.h"
#include "Shared/Components/SHGrassComponent.h"
#include "Shared/Components/SHCourseSettingsComponent.h"
#include "Shared/Components/SHCrowdComponent.h"
#include "Shared/Components/SHFlagComponent.h"
#include "Shared/Components/SHGroundDetail.h"
#include "Shared/Components/SHLighting.h"
#include "Shared/Entities/SHSky.h"
#include "Shared/Utilities/SHModelHolder.h"
#include "Shared/SHMain.h"
#include "Shared/Utilities/SHUtilities.h"

#include <atomic>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace {

// Does not own the course. It is set at the end of the constructor, and the destructor clears it.
std::atomic<tSHCourseEntity*> g_course{nullptr};
std::atomic<void (*)()> g_courseReleaseHook{nullptr};

constexpr float kCourseGridSize = 204800.0f;
// Compared with a squared distance to save the square root: 3000 * 3000 = 9000000.
constexpr float kHideReachSq = 9000000.0f;  // 30 m
// Length of the look-ahead line from the eye, 10 m in centimetres.
constexpr float kHideAhead = 1000.0f;
constexpr uint8_t kHiddenAlpha = 128;

// The cast yields null for a null model or one of another class, and such a model keeps its alpha.
void CourseSetAlpha(tPXModel* model, uint8_t alpha)
{
    if (auto* pc = dynamic_cast<tPCModel*>(model))
        pc->SetAlpha(alpha);
}

// A point under the inverse of a row-vector placement (rotation rows 0-2,
// translation row 3) without scale.
pvector CourseToModelSpace(const msmatrix& m, const pvector& p)
{
    // Without scale the rotation's inverse is its transpose, so each model coordinate is the
    // offset's dot product with one row. With the origin at (100, 0, 0), row 0 (0, 1, 0) and row 1
    // (-1, 0, 0), the point (100, 50, 0) has offset (0, 50, 0) and becomes (50, 0, 0). A scale s
    // would come out squared.
    const float dx = p.x - m.m[3][0], dy = p.y - m.m[3][1], dz = p.z - m.m[3][2];
    return pvector(dx * m.m[0][0] + dy * m.m[0][1] + dz * m.m[0][2], dx * m.m[1][0] + dy * m.m[1][1] + dz * m.m[1][2],
                   dx * m.m[2][0] + dy * m.m[2][1] + dz * m.m[2][2]);
}

// Ignores case, so "Hole1" matches the prefix "hole".
bool CourseStartsWith(const char* name, const char* prefix)
{
    return strncasecmp(name, prefix, std::strlen(prefix)) == 0;
}

// The name's last part after '/'.
const char* CourseBaseName(const char* path)
{
    // The result points into the argument and lives no longer than it. A path without a slash
    // comes back whole.
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

}  // namespace

// A number outside 0 to 2 falls back to "Clear". The constructor selects the light record by this
// name.
const char* tSHCourseEntity::WeatherName(int32_t weather)
{
    static const char* const kNames[3] = {"Clear", "Cloudy", "Overcast"};
    return weather >= 0 && weather <= 2 ? kNames[weather] : kNames[0];
}

// Null settings are allowed: every value taken from them has a default here, with grass and crowd
// switched on.
tSHCourseEntity::tSHCourseEntity(tCGHash name, const tSHCourseSettingsComponent* settings) : tISHCourseEntity(name)
{
    // snprintf cuts a name that is too long and still terminates it, so both buffers hold valid
    // strings.
    std::snprintf(m_environment, sizeof m_environment, "%s", settings ? settings->GetEnvironmentName() : "SouthAmerica02");
    std::snprintf(m_course, sizeof m_course, "%s", settings ? settings->GetCourseName() : "CourseA");
    m_pinIndex = settings ? settings->m_pinIndex : 0;
    m_teeIndex = settings ? settings->m_teeIndex : 0;
    m_weather = settings ? settings->m_weather : 0;
    m_eventId = settings ? settings->m_eventId : -1;

    // The collision mesh is read meanwhile: nothing below reads it before
    // its component is made.
    tSHCourseCollisionLoad collision(m_course);

    auto* holder = new tCGComponentAssetHolder(this);
    AddComponent(holder);
    m_render = new tSHComponentRender(this);
    AddComponent(m_render);
    m_info = new tSHCourseInfoComponent(this, m_course);
    AddComponent(m_info);
    // Must come before the first GetCurrentLight call: the chosen record decides the texture
    // file's number, the trees' light bits and the lighting applied in the deferred step.
    m_info->GetCourseInfo().SelectLight(WeatherName(m_weather));

    // Reuses a control component that is already attached and adds one only when there is none.
    auto* control = GetComponent<tCGComponentControl>();
    if (!control) {
        control = new tCGComponentControl(this);
        AddComponent(control);
    }
    control->AddFunction(tCGHash("CON_COURSE_UPDATE"), this, &tSHCourseEntity::Update);

    AddComponent(new tSHArborComponent(this, m_environment));

    // The ground's materials, the course objects and the loft templates;
    // then the course's own maps, the materials made from them, and the
    // drawn ground and lofts that name them. A file that is missing adds
    // nothing.
    m_materials = new tSHCourseMaterials(this, m_environment);
    AddComponent(m_materials);
    AddComponent(new tSHCourseObjects(this, m_environment));
    m_lofts = new tSHCourseLofts(this, m_environment);
    AddComponent(m_lofts);
    if ((settings ? settings->m_grass : 1) == 1 && SH_IsGrassAvailable()) {
        m_grass = new tSHGrassComponent(this);
        AddComponent(m_grass);
    }
    char path[tSHCourseCollisionComponent::kFileNameSize + 64];
    // The course's own maps for its light record.
    const tCourseInfo::tLight* light = m_info->GetCourseInfo().GetCurrentLight();
    char suffix[32];
    // The light's index picks the map file: index 2 gives "_2_textures.ast", and a course without
    // a light record uses 0.
    std::snprintf(suffix, sizeof suffix, "_%d_textures.ast", int(light ? light->index : 0));
    if (tSHCourseCollisionComponent::MakeCourseFileName(path, sizeof path, m_course, suffix) && PXFile_Exists(path))
        holder->LoadAssetFile("//Environment", path);
    m_materials->CreateSurfaceMaterials("//Environment/BlendTexture", "//Environment/PaintTexture",
                                        "//Environment/LodTexture");
    // The ground's meshes also prepare the grass mask's pass (kind 6).
    if (tSHCourseCollisionComponent::MakeCourseFileName(path, sizeof path, m_course, "_models.ast") && PXFile_Exists(path)) {
        // The pass mask is global state. Bit 6 (0x40) is added only while the ground models load,
        // and the old mask is put back so that the loft models loaded next are not prepared for
        // that pass.
        const uint32_t passes = PXModel_GetPassMask();
        PXModel_SetPassMask(passes | 0x40);
        holder->LoadAssetFile("//Environment", path);
        PXModel_SetPassMask(passes);
    }
    if (tSHCourseCollisionComponent::MakeCourseFileName(path, sizeof path, m_course, "_loft_models.ast") &&
        PXFile_Exists(path))
        holder->LoadAssetFile("//Lofts", path);
    PXAsset_FlushReadyQueue();

    m_collision = new tSHCourseCollisionComponent(this, m_course, collision);
    AddComponent(m_collision);
    // The chosen pin's cup plug is open: its triangles are out of play.
    const int pin = m_pinIndex >= 0 && m_pinIndex <= 3 ? m_pinIndex : 0;
    // Pins 0 to 3 map to the flags 16, 32, 64 and 128, the upper four bits of the byte. A pin of 4
    // would shift to 256 and be cut to 0, ignoring no plug, which is why the index is brought into
    // range first.
    CollisionData_SetIgnoreFlags(uint8_t(16 << pin));

    // Holes count from 1, so the arrays are indexed by hole number and entry 0 is not set here.
    for (int h = 1; h <= 18; ++h) {
        m_holePin[size_t(h)] = m_pinIndex;
        m_holeTee[size_t(h)] = m_teeIndex;
    }

    // The foliage, objects and water splines placed further down come from this file, so it has to
    // be read before them.
    if (tSHCourseCollisionComponent::MakeCourseFileName(path, sizeof path, m_course, "_holes.dat"))
        m_holes.Load(path);
    // The crowd's groups clone models the main thread readies: they are
    // added in the deferred step.
    m_crowdWanted = !settings || settings->m_crowd;

    // The ground effects' slots; their emitters are made when an effect
    // first plays, on the main thread.
    m_particles = new tSHParticleComponent(this);
    AddComponent(m_particles);

    PlaceFoliage();
    AddEnvironmentModels();
    AddLoftModels();
    PlaceObjects();
    BuildWaterBoxes();

    // The light reaches the device, the flags and divots build their meshes
    // there and the crowd clones its models: all belong to the main thread,
    // and the course is made on the loading thread.
    if (tLoadingManager* loader = tLoadingManager::Get())
        loader->CallOnMainThread([](void* self) { static_cast<tSHCourseEntity*>(self)->CreateDeferredComponents(); },
                                 this);
    else
        CreateDeferredComponents();
    m_farDistance = kFarDistance;
    m_currentFarDistance = m_farDistance;
    // Registered as the last step, so Find does not return a course that is still being placed. A
    // course under another name works but is not found.
    if (name == tCGHash("COURSE_ENTITY"))
        g_course.store(this);
}

tSHCourseEntity::~tSHCourseEntity()
{
    // The crowd's groups draw through this course's render component.
    if (tSHCrowdComponent* crowd = tSHCrowdComponent::Get(); crowd && m_crowd) {
        // Done only when this course filled the crowd. The groups go first, then the render
        // pointer, so nothing is left drawing through a component of a dead entity.
        crowd->ReleaseAllGroups();
        crowd->SetRenderComponent(nullptr);
        crowd->ResetCurrentHole();
    }
    // The exchange needs a variable it may overwrite, hence the copy of this. It clears the
    // pointer only while it still names this course, so a successor that has already registered
    // stays current.
    tSHCourseEntity* self = this;
    g_course.compare_exchange_strong(self, nullptr);
    if (void (*hook)() = g_courseReleaseHook.load())
        hook();
    // The object grid is a single shared instance, so it is freed only by a course that set it up
    // in PlaceObjects.
    if (m_objectsFilled)
        ObjectCollision_Get().FreeAll();
}

// There is one slot: a new hook replaces the old one and null removes it. The hook runs inside the
// course's destructor, after the current-course pointer has been given up.
void SHCourseEntity_SetReleaseHook(void (*hook)())
{
    g_courseReleaseHook.store(hook);
}

tSHCourseEntity* tSHCourseEntity::Find()
{
    // The pointer is read once, so the null test, the dead test and the result all concern the
    // same course. A course already marked dead counts as none.
    tSHCourseEntity* c = g_course.load();
    return c && !c->IsDead() ? c : nullptr;
}

// ---- Building ---------------------------------------------------------------

// The crowd groups of the hole file join the crowd, while the course's crowd
// switch is on; the crowd's groups draw through this course's render component.
void tSHCourseEntity::AddCrowdGroups()
{
    tSHCrowdComponent* crowd = tSHCrowdComponent::Get();
    if (!crowd || !m_crowdWanted || m_crowd)
        return;
    // Serves as the guard against adding the groups twice, and tells Update and the destructor
    // that the crowd is in use by this course.
    m_crowd = true;
    // Groups left from an earlier course are dropped before the new ones join, and the render
    // component is set before the first group is added.
    crowd->ReleaseAllGroups();
    crowd->ResetCurrentHole();
    crowd->SetRenderComponent(m_render);
    for (int h = 1; h <= tSHCrowdComponent::kHoles; ++h) {
        const tSHHoleData::tHole* hole = m_holes.GetHole(h);
        if (!hole)
            continue;
        for (const std::vector<pvector>& group : hole->crowdGroups)
            crowd->AddGroup(int32_t(group.size()), group.data(), h);
    }
}

void tSHCourseEntity::PlaceFoliage()
{
    tSHArborComponent* forest = GetForest();
    if (!forest || !m_render)
        return;
    // The forest is drawn through one process item registered for the normal, shadow and
    // reflection passes, rather than one item per tree.
    const uint32_t passes = CGComponentRender_GetPassMask(PASS_NORMAL) | CGComponentRender_GetPassMask(PASS_SHADOWS) |
                            CGComponentRender_GetPassMask(PASS_REFLECTION);
    m_render->AddItem(new tSHRenderItemProcessAPI(forest, passes));
    const std::vector<tSHHoleData::tFoliage>& foliage = m_holes.GetFoliage();
    // Entries beyond kMaxFoliage are left out.
    const size_t count = foliage.size() < size_t(kMaxFoliage) ? foliage.size() : size_t(kMaxFoliage);
    const tCourseInfo::tLight* light = m_info->GetCourseInfo().GetCurrentLight();
    const int32_t n = light ? light->index : 0;
    // Sized before the first tree is added, at four instances per plant plus one: 100 plants give
    // 401.
    forest->SetInstancePoolSize(int32_t(4 * count + 1));
    for (size_t i = 0; i < count; ++i) {
        const tSHHoleData::tFoliage& f = foliage[i];
        tSHTreePlacement placement;
        placement.tree = f.treeType;
        placement.position[0] = f.position.x;
        placement.position[1] = f.position.y;
        placement.position[2] = f.position.z;
        placement.scale = f.size;
        placement.rotation = f.rotation;
        // Bit 0 is set for each plant, bit 1 for a distance under 3500, bits 2 and 3 when the
        // plant's light mask names the current light. A distance of 2000 with light 1 and mask 2
        // gives 1 + 2 + 12 = 15; a distance of 5000 without the light gives 1. The range test on n
        // keeps the shift below 32, beyond which it is undefined.
        placement.viewMask = 1 | (f.distance < 3500.0f ? 2 : 0) |
                             (n >= 0 && n < 32 && (uint32_t(f.lightMask) & (1u << n)) ? 12 : 0);
        if (f.treeType < 0 || size_t(f.treeType) >= forest->GetTreeCount())
            PXDebug_Printf("Course: foliage %zu names tree %d, which the tree list lacks\n", i, int(f.treeType));
        forest->AddTreeInstance(placement, const_cast<tSHHoleData::tFoliage*>(&f), 0, nullptr, int32_t(i));
    }
    // Both steps work on the whole set of trees, so they run once after the loop.
    forest->ExportInstanceCollision();
    forest->RebuildCullCells();
}

// Chooses what to draw by the model name's prefix; a name matching none of the three stays
// undrawn. Without the group or the render component nothing is added.
void tSHCourseEntity::AddEnvironmentModels()
{
    tPXAssetGroup* group = PXAssetPool_FindGroup("//Environment");
    if (!group || !m_render)
        return;
    const uint32_t normal = CGComponentRender_GetPassMask(tCGHash("PASS_NORMAL"));
    // Holds the pin number as text, because its first character is compared with the last
    // character of the plug models' names.
    char pin[4];
    std::snprintf(pin, sizeof pin, "%d", int(m_pinIndex));
    // Takes a reference for the render item before AddModel and gives it back when no item was
    // made, so the count stays balanced either way.
    const auto add = [this, normal](tPXModel* model) {
        model->AddRef();
        tCGRenderItem* item = m_render->AddModel(model, normal, tCGHash(), 0);
        if (item)
            m_groundItems.push_back(item);
        else
            model->DropRef();
        return item;
    };
    tPXAssetIterator models(group, tPXModel::TypeCode(), false);
    while (tPXModel* model = static_cast<tPXModel*>(models.Next())) {
        if (model->GetFlags() & 0x2)
            continue;
        // Culled by its box.
        if (tPXModel::tBounds* bounds = model->GetBounds())
            bounds->flags |= 0x1;
        const char* name = CourseBaseName(model->GetName());
        if (CourseStartsWith(name, "square")) {
            tCGRenderItem* item = add(model);
            // Squares are listed twice, among the ground items and here. The limit applies only to
            // this second list; squares beyond it are still drawn.
            if (item && m_squareItems.size() < size_t(kMaxSquareItems))
                m_squareItems.push_back(item);
        } else if (CourseStartsWith(name, "bunker")) {
            add(model);
        } else if (CourseStartsWith(name, "hole")) {
            // With pin 2 chosen, a name ending in 2 is skipped and the other plugs are drawn. The
            // collision flag set in the constructor opens the same cup for the ball.
            const size_t len = std::strlen(name);
            // The open cup's plug is not drawn.
            if (len > 0 && name[len - 1] != pin[0] && add(model))
                model->SetSortOrder(0);
        }
    }
}

void tSHCourseEntity::AddLoftModels()
{
    tPXAssetGroup* group = PXAssetPool_FindGroup("//Lofts");
    if (!group || !m_render)
        return;
    const uint32_t normal = CGComponentRender_GetPassMask(tCGHash("PASS_NORMAL"));
    // Both combined masks contain the normal pass; they differ only in the extra pass.
    const uint32_t withShadows = normal | CGComponentRender_GetPassMask(tCGHash("PASS_SHADOWS"));
    const uint32_t withReflection = normal | CGComponentRender_GetPassMask(tCGHash("PASS_REFLECTION"));
    const auto add = [this](tPXModel* model, uint32_t mask) {
        model->AddRef();
        if (tCGRenderItem* item = m_render->AddModel(model, mask, tCGHash(), 0))
            m_loftItems.push_back(item);
        else
            model->DropRef();
    };
    tPXAssetIterator models(group, tPXModel::TypeCode(), false);
    while (tPXModel* model = static_cast<tPXModel*>(models.Next())) {
        // Templates share the group with the finished loft models but are not drawn themselves.
        if ((m_lofts && m_lofts->IsLoftTemplate(model)) || (model->GetFlags() & 0x2))
            continue;
        if (tPXModel::tBounds* bounds = model->GetBounds())
            bounds->flags |= 0x1;
        const char* name = CourseBaseName(model->GetName());
        // A bunker's lip also casts shadows, and goes on to the rule below.
        if (CourseStartsWith(name, "sandlip")) {
            model->SetSortOrder(0);
            add(model, withShadows);
        }
        if (CourseStartsWith(name, "sandedge")) {
            model->SetSortOrder(-100);
            add(model, normal);
        } else if (CourseStartsWith(name, "wateredge") || CourseStartsWith(name, "waterbank")) {
            // The water names get the same passes as the rule for other names below; what differs
            // is the fixed sort order.
            model->SetSortOrder(0);
            add(model, withReflection);
        } else {
            add(model, withReflection);
        }
    }
}

void tSHCourseEntity::PlaceObjects()
{
    if (!m_render)
        return;
    tObjectCollision& grid = ObjectCollision_Get();
    grid.Init(kCourseGridSize, kCourseGridSize, 32, 32, 1000, 512);
    grid.AllocInstances(1000);
    // Tells the destructor that the shared grid has to be freed.
    m_objectsFilled = true;
    const uint32_t mask = CGComponentRender_GetPassMask(tCGHash("PASS_NORMAL")) |
                          CGComponentRender_GetPassMask(tCGHash("PASS_SHADOWS"));
    const std::vector<tSHHoleData::tObject>& objects = m_holes.GetObjects();
    for (size_t i = 0; i < objects.size(); ++i) {
        const tSHHoleData::tObject& o = objects[i];
        char path[64], id[16];
        std::snprintf(path, sizeof path, "//CourseObjects/%s", o.name);
        // The id uses the position in the hole file, so it stays the same when an earlier object
        // has no model: the third object is "Object002".
        std::snprintf(id, sizeof id, "Object%03d", int(i));
        tCGRenderItem* item = m_render->AddModelByName(path, mask, tCGHash(id), 0);
        tPXModel* model = item ? item->GetModel() : nullptr;
        if (!model) {
            PXDebug_Printf("Course: object %zu \"%s\" has no model\n", i, o.name);
            continue;
        }
        // A temporary handle that writes the position and heading to the item and its model. It
        // comes before the grid insertion so that the model already stands in its final place when
        // the grid takes it.
        tSHModel holder;
        holder.SetRenderItem(item);
        holder.SetModel(model);
        holder.SetPosition(o.position);
        holder.RotateZ(o.heading);
        if (!grid.AddModelInstance(model, item))
            PXDebug_Printf("Course: object %zu \"%s\" is not in the object grid\n", i, o.name);
        m_objectItems.push_back(item);
    }
}

// Makes a flat box for each water spline that is not murky, from the spline's oriented bounding
// box. Update culls these boxes and GetNearestWaterLevel measures to their edges; clearing first
// lets the list be rebuilt.
void tSHCourseEntity::BuildWaterBoxes()
{
    m_waterBoxes.clear();
    for (int32_t i = 0; i < m_holes.GetSplineCount(); ++i) {
        const tSHSpline& s = m_holes.GetSpline(i);
        if (!Surface_HasFlags(s.surface, kSurfaceWater) || Surface_HasFlags(s.surface, kSurfaceMurkyWater))
            continue;
        tWaterBox box;
        box.level = s.level;
        const pvector c(s.centre.x, s.centre.y, s.level), a1(s.axis1.x, s.axis1.y, 0.0f), a2(s.axis2.x, s.axis2.y, 0.0f);
        // The corners run round the rectangle, which GetNearestWaterLevel relies on. With centre
        // (0, 0), axes (1, 0) and (0, 1), size1 400 and size2 200 they are (-200, 100), (200,
        // 100), (200, -100) and (-200, -100). The axes must have unit length for the sizes to
        // hold.
        box.corners[0] = c - a1 * (s.size1 * 0.5f) + a2 * (s.size2 * 0.5f);
        box.corners[0].z = s.level;
        box.corners[1] = box.corners[0] + a1 * s.size1;
        box.corners[2] = box.corners[1] - a2 * s.size2;
        box.corners[3] = box.corners[0] - a2 * s.size2;
        // The cull test takes eight corners. Repeating the first four gives a box of no height at
        // the water level.
        for (int k = 0; k < 4; ++k)
            box.corners[k + 4] = box.corners[k];
        m_waterBoxes.push_back(box);
    }
}

// Belongs on the main thread. The crowd, ground detail and flags are each made once even if this
// runs again, whereas the light is applied on each call.
void tSHCourseEntity::CreateDeferredComponents()
{
    ApplyCourseLight();
    AddCrowdGroups();
    if (!m_groundDetail) {
        m_groundDetail = new tSHGroundDetailHoleComponent(this);
        AddComponent(m_groundDetail);
    }
    if (!m_flags) {
        m_flags = new tSHFlagComponent(this);
        AddComponent(m_flags);
    }
}

void tSHCourseEntity::ApplyCourseLight()
{
    const tCourseInfo::tLight* record = m_info->GetCourseInfo().GetCurrentLight();
    // The sky's lighting lights every course; the standard key light only
    // serves where there is no sky.
    if (tSHLighting* lighting = tSHLighting::Find()) {
        // Without a record the lighting keeps its state, yet the sky below still gets its render
        // items.
        if (record)
            lighting->ApplyLightRecord(*record);
        if (tSHSky* sky = tSHSky::Find()) {
            // An empty cloud name leaves the sky's present texture set in place.
            if (record && record->clouds[0])
                sky->SetTextureSet(record->clouds);
            sky->CreateRenderItems(m_render);
        }
        return;
    }
    tPXLight* sun = tPXLight::Find("//Orvane/Lights/key");
    if (!sun || !record) {
        // Finding the light took a reference, which has to be given back when there is no record
        // to apply.
        if (sun)
            sun->DropRef();
        return;
    }
    tSHLighting::AimLightAtSun(sun, record->sunDirection);
    sun->SetAmbient(record->ambient[0], record->ambient[1], record->ambient[2]);
    sun->SetDiffuse(record->diffuse[0], record->diffuse[1], record->diffuse[2]);
    auto* lights = GetComponent<tCGComponentLight>();
    if (!lights) {
        lights = new tCGComponentLight(this);
        AddComponent(lights);
    }
    lights->Release();
    lights->AddLight(sun);
    lights->SetEnabled(true);
}

// ---- Queries ----------------------------------------------------------------

bool tSHCourseEntity::GetTeePosition(pvector* out, int hole, int teeIndex) const
{
    // Unlike the hole, the tee index is not checked here but passed on to GetTee. For an unknown
    // hole the output is set to the origin, so it is written in either case.
    const tCourseInfo::tHole* h = m_info->GetHole(hole);
    if (!h) {
        PXDebug_Printf("Course: no hole %d in the course description\n", hole);
        *out = pvector();
        return false;
    }
    *out = h->GetTee(teeIndex);
    return true;
}

bool tSHCourseEntity::GetPinPosition(pvector* out, int hole) const
{
    const tCourseInfo::tHole* h = m_info->GetHole(hole);
    if (!h) {
        PXDebug_Printf("Course: no hole %d in the course description\n", hole);
        *out = pvector();
        return false;
    }
    // Each hole has its own pin choice. One the hole lacks falls back to pin 0: with three pins, a
    // choice of 3 gives pin 0.
    const int chosen = GetHolePin(hole);
    *out = h->GetPin(chosen >= 0 && chosen < h->pinCount ? chosen : 0);
    return true;
}

bool tSHCourseEntity::GetShotPosition(pvector* out, int hole, int index) const
{
    const tCourseInfo::tHole* h = m_info->GetHole(hole);
    if (!h) {
        PXDebug_Printf("Course: no hole %d in the course description\n", hole);
        *out = pvector();
        return false;
    }
    *out = h->GetShot(index);
    return true;
}

float tSHCourseEntity::GetAngleToShotPoint(const pvector& point, int hole, int index) const
{
    // Rejected here, a bad hole number gives 0 without the log line of GetShotPosition.
    if (hole < 1 || hole > 18)
        return 0.0f;
    pvector shot;
    if (!GetShotPosition(&shot, hole, index))
        return 0.0f;
    // Radians counter-clockwise from the x axis: from (0, 0) to a shot point at (0, 500) gives
    // about 1.57. A result of 0 can also be a real direction, so it does not prove failure.
    return std::atan2(shot.y - point.y, shot.x - point.x);
}

int32_t tSHCourseEntity::GetPointZone(const pvector& point, bool skipSurface) const
{
    // Water in the collision mesh takes precedence over the zones of the hole file. With
    // skipSurface the mesh is not consulted and the splines alone decide.
    if (!skipSurface && Surface_HasFlags(m_collision->GetSurfaceAt(point), kSurfaceWater))
        return 3;
    return m_holes.GetZone(point.x, point.y);
}

bool tSHCourseEntity::CheckBoundaries(const pvector& point, pvector* out) const
{
    *out = point;
    for (int32_t i = 0; i < m_holes.GetSplineCount(); ++i) {
        const tSHSpline& s = m_holes.GetSpline(i);
        // Stops at the first water area that had to move the point, so later areas are not tested
        // against the new position. The output then has height 0 and needs SnapToGround for a real
        // one; with a true result it equals the input, height included.
        if (Surface_HasFlags(s.surface, kSurfaceWater) && !s.PushOut(out, kBoundaryMargin, nullptr)) {
            out->z = 0.0f;
            return false;
        }
    }
    return true;
}

bool tSHCourseEntity::IsSlopePlayable(const pvector& point) const
{
    tCollisionResult ground;
    if (!m_collision->GetCollisionData().FindGround(point, &ground))
        return true;
    // Sand, green and fairway count as playable at any steepness, as does a point with no ground
    // under it.
    if (Surface_HasFlags(ground.surface, kSurfaceSand) || Surface_HasFlags(ground.surface, kSurfaceGreen) ||
        Surface_HasFlags(ground.surface, kSurfaceFairway))
        return true;
    // Rounding can push the normal's z slightly past 1, where acos gives no number, hence the
    // clamp. A z of 0.5 gives 60 degrees after the division by pi / 180; a slope exactly at the
    // limit still passes.
    const float c = std::fmax(-1.0f, std::fmin(1.0f, ground.normal.z));
    return !(std::acos(c) / 0.017453292f > kMaxSlopeDegrees);
}

// False only when the ground carries the flag, no such area of this hole contains the point and
// one of another hole does. The hole's own areas are tested first, so where areas overlap the
// point counts as its own.
bool tSHCourseEntity::IsOnOwnGreen(const pvector& point, int hole, uint32_t areaFlag) const
{
    tCollisionResult ground;
    if (!m_collision->GetCollisionData().FindGround(point, &ground) || !Surface_HasFlags(ground.surface, areaFlag))
        return true;
    if (const tSHHoleData::tHole* own = m_holes.GetHole(hole))
        for (const tSHSpline* s : own->splines)
            if (Surface_HasFlags(s->surface, areaFlag) && s->Contains(point.x, point.y))
                return true;
    // The mask 0x7FFFE keeps bits 1 to 18, one per hole. For hole 3 the bit is 8: an area with
    // holes = 8 leaves 0 and is passed over, one with holes = 32 belongs to hole 5 and is tested.
    // An invalid hole number gives 0, so the areas of all holes count as foreign.
    const uint32_t bit = hole >= 1 && hole <= 18 ? 1u << hole : 0u;
    for (int32_t i = 0; i < m_holes.GetSplineCount(); ++i) {
        const tSHSpline& s = m_holes.GetSpline(i);
        if ((uint32_t(s.holes) & ~bit & 0x7FFFEu) && Surface_HasFlags(s.surface, areaFlag) && s.Contains(point.x, point.y))
            return false;
    }
    return true;
}

int32_t tSHCourseEntity::SnapToGround(pvector* point) const
{
    tCollisionResult ground;
    // On failure the point stays as it was and -1 stands in for the surface; on success only its
    // height changes.
    if (!m_collision->GetCollisionData().FindGround(*point, &ground))
        return -1;
    point->z = ground.point.z;
    return ground.surface;
}

tSHArborComponent* tSHCourseEntity::GetForest()
{
    return GetComponent<tSHArborComponent>();
}

float tSHCourseEntity::GetNearestWaterLevel(const pvector& point) const
{
    float best = 0.0f, level = 0.0f;
    bool found = false;
    const pvector2 p(point.x, point.y);
    for (const tWaterBox& box : m_waterBoxes) {
        for (int k = 0; k < 4; ++k) {
            const pvector& a = box.corners[k];
            // The modulo joins corner 3 back to corner 0 and closes the outline.
            const pvector& b = box.corners[(k + 1) % 4];
            const float d = SH_DistanceToSegment2D(pvector2(a.x, a.y), pvector2(b.x, b.y), p);
            // The strict comparison keeps the earlier box on a tie. Without any water boxes the
            // result is 0, which can also be a genuine level.
            if (!found || d < best) {
                best = d;
                level = box.level;
                found = true;
            }
        }
    }
    return level;
}

bool tSHCourseEntity::HideObjectsInView(const pvector& eye, float radius, float heading)
{
    // Objects faded by the previous call are made opaque first, so the list holds just what this
    // call hides. Its entries point into the object grid and must not outlive the grid's
    // instances.
    for (const void* hidden : m_hidden)
        CourseSetAlpha(static_cast<const tObjectCollision::tInstance*>(hidden)->model, 255);
    m_hidden.clear();

    const pvector ahead = eye + pvector(std::cos(heading), std::sin(heading), 0.0f) * kHideAhead;
    const tObjectCollision& grid = ObjectCollision_Get();
    tCollisionCell cells[tCollisionGrid::kSweepCells];
    const int32_t n = grid.CellsInSquare(eye, radius, cells, tCollisionGrid::kSweepCells);
    // An object can turn up in the lists of several cells; this check keeps it from being stored
    // twice.
    const auto isHidden = [this](const void* o) {
        for (const void* h : m_hidden)
            if (h == o)
                return true;
        return false;
    };
    for (int32_t c = 0; c < n; ++c) {
        for (const tCollisionGrid::tEntry* e = grid.GetCellList(cells[c]); e; e = e->next) {
            // A cell's list can also hold entries of other cells, so the entry's own cell is
            // compared.
            if (!(e->cell == cells[c]) || !e->object || isHidden(e->object))
                continue;
            // Ends the search when the list is full; the objects found so far stay faded.
            if (m_hidden.size() >= size_t(kMaxHidden))
                return true;
            const auto* inst = static_cast<const tObjectCollision::tInstance*>(e->object);
            tPXModel* model = inst->model;
            const msmatrix* m = model ? model->GetNodeMatrices() : nullptr;
            const tPXModel::tBounds* bounds = model ? model->GetBounds() : nullptr;
            if (!m || !bounds)
                continue;
            const float dx = m->m[3][0] - eye.x, dy = m->m[3][1] - eye.y;
            // Measured on the ground plane from the eye to the model's origin, not to its box.
            if (!(dx * dx + dy * dy < kHideReachSq))
                continue;
            const pvector localEye = CourseToModelSpace(*m, eye);
            const tPXBox& box = bounds->box;
            // Hides an object when the eye is inside its box or within 1 m of it on the ground
            // plane. Working in model space keeps the box aligned with the axes however the object
            // is turned.
            bool hide = localEye.x >= box.min.x - 100.0f && localEye.x <= box.max.x + 100.0f &&
                        localEye.y >= box.min.y - 100.0f && localEye.y <= box.max.y + 100.0f;
            if (!hide) {
                const pvector localAhead = CourseToModelSpace(*m, ahead);
                // The margin is a fifth of the box's side, at most 66: a side of 200 gives 40, a
                // side of 1000 gives 66 instead of 200. Since it stays below the 100 used above,
                // an eye inside this larger box is already handled, and testing the look-ahead
                // line against the four edges is enough.
                const float gx = std::fmin(0.2f * (box.max.x - box.min.x), 66.0f);
                const float gy = std::fmin(0.2f * (box.max.y - box.min.y), 66.0f);
                const float x0 = box.min.x - gx, x1 = box.max.x + gx, y0 = box.min.y - gy, y1 = box.max.y + gy;
                const float edges[4][4] = {{x0, y0, x1, y0}, {x1, y0, x1, y1}, {x1, y1, x0, y1}, {x0, y1, x0, y0}};
                for (const auto& edge : edges)
                    hide = hide || SH_SegmentIntersect2D(localEye.x, localEye.y, localAhead.x, localAhead.y, edge[0],
                                                         edge[1], edge[2], edge[3], false, nullptr);
            }
            if (hide) {
                m_hidden.push_back(e->object);
                CourseSetAlpha(model, kHiddenAlpha);
            }
        }
    }
    return true;
}

// ---- Frame ------------------------------------------------------------------

void tSHCourseEntity::Update(float dt)
{
    // Level of detail follows the lens: a narrower view sees farther.
    const pxcamera* camera = tCGComponentCamera::ApplyCurrentCamera(nullptr);
    // Without a usable camera half of 45 degrees is assumed, which makes the zoom exactly 1. A
    // view of 22.5 degrees gives 0.414 / 0.199, about 2.1, and so roughly doubles the detail
    // distance.
    const float halfFov = camera && camera->fov > 0.0f ? camera->fov * 0.5f : 3.14159265f / 8.0f;
    const float zoom = std::tan(3.14159265f / 8.0f) / std::tan(halfFov);
    PXModel_SetLODScale(zoom * m_currentFarDistance);
    tSHArborComponent* forest = GetForest();
    if (forest) {
        forest->SetLodZoom(zoom);
    }
    // Becomes 1 as soon as one water box is not culled and stays 0 without a camera. The corners
    // are already in world space, hence the identity matrix.
    uint8_t waterVisible = 0;
    if (camera)
        for (const tWaterBox& box : m_waterBoxes)
            waterVisible |= MS3D_CullBox(PXMatrix_GetIdentity(), box.corners, true) != PXCULL_CULLED ? 1 : 0;
    SH_SetWaterVisible(waterVisible);
    if (m_flags)
        m_flags->Update(dt);
    if (m_grass)
        m_grass->Update();
    // The crowd is a shared component, so it is looked up again each frame instead of being kept
    // as a pointer.
    if (m_crowd)
        if (tSHCrowdComponent* crowd = tSHCrowdComponent::Get())
            crowd->Update(dt);
    if (m_particles)
        m_particles->Update(dt);
}
