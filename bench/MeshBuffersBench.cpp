// CPU per mesh draw on the null device: a skinned mesh of 24 groups (strips
// of 6 to 9 indices, 4 bones each from a 24-bone palette) bound and drawn
// through its device form, against replaying the device calls that draw
// makes (declaration, stream, indices, palette constants, indexed draws);
// and the same draw with the palette as dual quaternions against it.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "BenchRatio.h"
#include "MS3DDevice.h"
#include "MS3DState.h"
#include "PCMeshBuffers.h"
#include "PXThread.h"
#include "Platform/D3D9/D3D9Recording.h"

using namespace plat::d3d;
using tDirectX = tPCModel::tMesh::tDirectX;

namespace {

// Builds one mesh form on a null device and times its draw path next to a bare loop of the same
// kinds of device calls. The tBench constructor makes the device, the state machines, the source
// description and the form in that order, and its destructor takes them down from the form back to
// the system. The benchmarks share the one g_bench, which main creates before the run and deletes
// after it. The replay takes its buffers, stride and batch ranges from that same form, so both
// sides draw the same geometry.
constexpr int kGroups = 24;

// Source holds raw pointers into groups, pointers and positions, and pointers refers to the bytes
// in records, so these vectors must not change while source is in use.
struct tBench {
    System* system = nullptr;
    Device* device = nullptr;
    std::vector<tDirectX::tGroup> groups;
    std::vector<std::vector<uint8_t>> records;
    std::vector<const uint8_t*> pointers;
    std::vector<float> positions;
    tDirectX::tSource source;
    tDirectX* form = nullptr;
    std::vector<msmatrix> palette;

    tBench()
    {
        PXThread_RecordMainThread();
        system = CreateNullSystem(Script());
        PresentParameters params;
        params.BackBufferWidth = 64;
        params.BackBufferHeight = 64;
        params.BackBufferFormat = D3DFMT_A8R8G8B8;
        system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device);
        MS3DDevice_Create(device);
        MS3DState_CreateMachines(device)->SetDeviceDefaults();
        // Runs on across the groups, so no two strips share a vertex: the lengths 6, 7, 8 and 9
        // repeat six times, which gives 180 indices and as many vertices.
        uint32_t next = 0;
        for (int g = 0; g < kGroups; ++g) {
            tDirectX::tGroup group;
            group.type = D3DPT_TRIANGLESTRIP;
            group.indexCount = 6 + uint32_t(g % 4);
            group.boneCount = 4;
            // Spreads the four bones over the palette: group 0 takes 0, 6, 12 and 18, and group 23
            // takes 23, 5, 11 and 17.
            for (uint32_t k = 0; k < 4; ++k)
                group.bones[k] = (uint32_t(g) + k * 6) % 24;
            groups.push_back(group);
            std::vector<uint8_t> bytes;
            // Each record is just a 16-bit index, low byte first, which is why recordSize and
            // indexSize[0] are both 2.
            for (uint32_t i = 0; i < group.indexCount; ++i, ++next)
                bytes.insert(bytes.end(), {uint8_t(next & 0xFF), uint8_t(next >> 8)});
            records.push_back(bytes);
        }
        for (const auto& r : records)
            pointers.push_back(r.data());
        positions.assign(size_t(next) * 3, 1.0f);
        source.groupCount = kGroups;
        source.groups = groups.data();
        source.records = pointers.data();
        source.recordSize = 2;
        source.indexSize[0] = 2;
        source.kinds[0] = tDirectX::kPosition;
        source.vertexCount = next;
        source.context = this;
        // Ignores the kind because positions are the one kind set up above; the lambda captures
        // nothing and reaches the vectors through context.
        source.element = [](void* context, int32_t, uint32_t index) -> const uint8_t* {
            return reinterpret_cast<const uint8_t*>(&static_cast<tBench*>(context)->positions[size_t(index) * 3]);
        };
        tDirectX::BuildVertexRanges(source);
        form = new tDirectX;
        form->BuildBatches(source);
        form->BuildDeclaration(source, nullptr, nullptr);
        form->RestoreDeviceObjects(&source, true);
        palette.assign(24, *PXMatrix_GetIdentity());
    }
    // The form goes first because its vertex and index buffers belong to the device, and the
    // device is released before the system that created it.
    ~tBench()
    {
        delete form;
        MS3D_ClearStateRecords();
        MS3DState_DestroyMachines();
        MS3DDevice_Destroy();
        device->Release();
        system->Release();
    }
};

struct tDriver : tDirectX::tPassDriver {
    uint32_t Begin() override { return 1; }
    tDirectX::tPassShaders BeginPass(uint32_t) override { return {}; }
    void EndPass() override {}
    void End() override {}
};

tBench* g_bench = nullptr;

void BM_MeshDraw(benchmark::State& state)
{
    tDriver driver;
    for (auto _ : state) {
        // Repeated in every iteration so that state kept from the previous draw cannot shorten
        // this one, since the replay also repeats all its calls.
        g_bench->form->SetDirty();
        tDirectX::InvalidateBoneCache();
        g_bench->form->SetStreams();
        g_bench->form->DrawPasses(false, driver, g_bench->palette.data(), false);
    }
}
BENCHMARK(BM_MeshDraw);

// The same draw with the palette sent as dual quaternions.
void BM_MeshDrawDualQuaternion(benchmark::State& state)
{
    tDriver driver;
    g_bench->form->SetDualQuaternion(true);
    for (auto _ : state) {
        g_bench->form->SetDirty();
        tDirectX::InvalidateBoneCache();
        g_bench->form->SetStreams();
        g_bench->form->DrawPasses(false, driver, g_bench->palette.data(), false);
    }
    // The form is shared, so the mode must be put back or later runs of the other benchmarks would
    // draw with dual quaternions too.
    g_bench->form->SetDualQuaternion(false);
}
BENCHMARK(BM_MeshDrawDualQuaternion);

void BM_ReplayCalls(benchmark::State& state)
{
    // The same calls, prepared once: what the draw cannot do without.
    tDirectX* form = g_bench->form;
    Device* device = g_bench->device;
    std::vector<std::vector<float>> constants;
    // Twelve floats per bone are three registers of four: a batch with 4 bones holds 48 floats and
    // sends 12 registers.
    for (int32_t b = 0; b < form->GetBatchCount(); ++b)
        constants.emplace_back(form->GetBatch(b)->boneCount * 12, 0.5f);
    VertexDeclaration* declaration = nullptr;
    // Takes the declaration current on the device, so a mesh draw has to come first, as the
    // registration order arranges. The call adds a reference, which is released after the loop.
    device->GetVertexDeclaration(&declaration);
    for (auto _ : state) {
        device->SetVertexDeclaration(declaration);
        device->SetStreamSource(0, form->GetVertexBuffer(0), 0, form->GetStreamStride(0));
        device->SetIndices(form->GetIndexBuffer());
        for (int32_t b = 0; b < form->GetBatchCount(); ++b) {
            const tDirectX::tBatch* batch = form->GetBatch(b);
            device->SetVertexShaderConstantF(0, constants[size_t(b)].data(), batch->boneCount * 3);
            // A strip of n indices makes n - 2 triangles, so 9 indices give 7; this count holds
            // for strips alone.
            device->DrawIndexedPrimitive(PrimitiveType(batch->type), 0, batch->minVertex, batch->vertexCount,
                                         batch->startIndex, batch->indexCount - 2);
        }
    }
    if (declaration)
        declaration->Release();
}
BENCHMARK(BM_ReplayCalls);

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    g_bench = new tBench;
    tRatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    std::printf("mesh draws in %d batches\n", g_bench->form->GetBatchCount());
    PrintRatio(reporter, "mesh draw", "CPU against replaying its device calls", "BM_MeshDraw", "BM_ReplayCalls", "2");
    PrintRatio(reporter, "mesh draw, dual quaternions", "CPU against the matrix palette", "BM_MeshDrawDualQuaternion",
               "BM_MeshDraw", nullptr);
    delete g_bench;
    benchmark::Shutdown();
    return 0;
}
