/*
 * Converts effect files and demo materials into plain records that outlive the parser, the asset
 * pool and the device they were read with. LoadShaFiles parses each file and copies its techniques
 * before freeing the parse. LoadDemoEffects brings up a recording device, then the state machines,
 * then the asset types, loads the materials, and takes the device side down again on success and
 * failure alike.
 */
#include "MSShaderGenTable.h"

#include "MS3DDevice.h"
#include "MS3DState.h"
#include "PCBitmap.h"
#include "PCMaterial.h"
#include "PCMaterial_EffectFile.h"
#include "PCShader.h"
#include "PXFile.h"
#include "PXFileSystems.h"
#include "Platform/D3D9/D3D9Recording.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace wftest {

std::vector<tShaFile> LoadShaFiles(const std::string& folder)
{
    std::vector<tShaFile> files;
    std::error_code ec;
    // With the error code, a folder that can't be opened yields an empty list instead of an
    // exception.
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        if (entry.path().extension() != ".sha")
            continue;
        tShaFile f;
        f.name = entry.path().filename().string();
        std::ifstream in(entry.path(), std::ios::binary);
        f.text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        // Stays null if the parser yields nothing; the file is then still listed, with its text
        // but no techniques.
        tPCMaterial_EffectFile* parsed = nullptr;
        MSMaterial_ParseEffectFile(f.name.c_str(), f.text.c_str(), uint32_t(f.text.size()), &parsed);
        for (uint32_t t = 0; parsed && t < parsed->TechniqueCount(); ++t) {
            const tPCMaterial_Technique* pt = parsed->GetTechnique(t);
            tShaTechnique st;
            st.name = pt->name;
            st.msInterface = pt->interfaceFlags;
            st.colour = pt->colorRegister;
            st.texCoord = pt->texCoordRegister;
            st.normalMapTexC = pt->normalMapTexCoord;
            for (uint32_t p = 0; p < pt->passCount; ++p) {
                const tPCMaterial_Pass* pp = pt->GetPass(p);
                st.passes.push_back({pp->name, pp->vsProfile, pp->vsEntry, pp->psProfile, pp->psEntry});
            }
            f.techniques.push_back(std::move(st));
        }
        delete parsed;
        files.push_back(std::move(f));
    }
    // Directory order is unspecified, so sorting keeps results the same between machines.
    std::sort(files.begin(), files.end(), [](const tShaFile& a, const tShaFile& b) { return a.name < b.name; });
    return files;
}

bool LoadDemoEffects(const std::string& dataDir, const std::string& names, std::vector<tDemoEffect>* out,
                     std::string* error)
{
    using namespace plat::d3d;
    // A static initialiser runs once per process, so repeated calls don't set up the file systems
    // again.
    static bool setUp = [] {
        PXFile_SetupFileSystems();
        return true;
    }();
    (void)setUp;
    Script script;
    script.caps = ShaderModel3Caps();
    CallLog log;
    System* system = CreateRecordingSystem(std::move(script), &log);
    PresentParameters params;
    params.BackBufferWidth = 64;
    params.BackBufferHeight = 64;
    params.BackBufferFormat = D3DFMT_A8R8G8B8;
    Device* device = nullptr;
    if (system->CreateDevice(0, D3DDEVTYPE_HAL, nullptr, D3DCREATE_HARDWARE_VERTEXPROCESSING, &params, &device) !=
        D3D_OK) {
        system->Release();
        *error = "no recording device";
        return false;
    }
    MS3DDevice_Create(device);
    MS3DState_CreateMachines(device)->SetDeviceDefaults();
    bool ok = true;
    {
        // The enclosing block destroys this file system before the device is torn down.
        tPCNativeFileSystem built(dataDir.c_str());
        PCShader_RegisterType();
        PCMaterial_RegisterType();
        // Skips registration when the code already maps to this type, as on a second call.
        if (tPXAsset::tType::Find(kPXBitmap_Code) != PCBitmap_GetType())
            PXAssetPool_RegisterType(PCBitmap_GetType());
        PXAssetPool_CreateGroup("//shadergentable", true);
        // Failures from here on clear ok instead of returning, so the teardown below still runs.
        if (!PXAssetPool_LoadFile("Orvane/Materials.ast", nullptr, 0)) {
            *error = std::string("Orvane/Materials.ast: ") + PXAssetPool_GetLastError();
            ok = false;
        }
        std::istringstream lines(names);
        std::string line;
        while (ok && std::getline(lines, line)) {
            std::istringstream words(line);
            std::string word, name;
            // Takes the first two words of a line: "material stone" gives the name stone, and
            // other lines are skipped.
            if (!(words >> word >> name) || word != "material")
                continue;
            auto* m = static_cast<tPCMaterial*>(PXAssetPool_GetAsset(name.c_str(), kPXMaterial_Code, false));
            if (!m) {
                *error = "no material " + name;
                ok = false;
                break;
            }
            for (uint32_t e = 0; e < m->m_effectCount; ++e) {
                auto* effect = static_cast<tPCMaterial::tEffect*>(m->GetEffect(e));
                if (!effect)
                    continue;
                tDemoEffect d;
                d.material = name;
                // Prefers the name of the resolved shader asset and falls back to the name stored
                // in the effect.
                d.shader = effect->m_shader ? effect->m_shader->GetName() : effect->m_shaderName;
                d.flags = m->m_flags;
                d.flags2 = m->m_flags2;
                for (int i = 0; i < 8; ++i)
                    d.layers[i] = {int32_t(effect->m_blends[i].mode), effect->m_blends[i].value};
                for (int i = 0; i < 16; ++i)
                    d.streams[i] = {effect->m_streams[i].kind, effect->m_streams[i].id};
                // Effects added before a later material fails stay in the list, so callers must
                // check the result first.
                out->push_back(d);
            }
        }
        PXAssetPool_EnterGroup("//");
    }
    // The state machines were created from the device, so they go before it, and the system that
    // made the device goes last.
    MS3DState_DestroyMachines();
    MS3DDevice_Destroy();
    device->Release();
    system->Release();
    return ok;
}

uint32_t ShaInterfaceBit(const char* word)
{
    static const struct {
        const char* word;
        uint32_t bit;
    } kWords[] = {{"PPL", kMSInterface_PPL},     {"PSIZE", kMSInterface_PSIZE},     {"NOLIGHTING", kMSInterface_NOLIGHTING},
                  {"NOFOG", kMSInterface_NOFOG}, {"AUTORGB", kMSInterface_AUTORGB}, {"AUTOUV", kMSInterface_AUTOUV}};
    // The match is exact and case-sensitive; an unknown word gives 0, which adds no bit when
    // combined with others.
    for (const auto& w : kWords)
        if (std::strcmp(w.word, word) == 0)
            return w.bit;
    return 0;
}

}  // namespace wftest
