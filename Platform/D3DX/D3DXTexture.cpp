#include "D3DXTexture.h"

#include <atomic>
#include <cstring>

namespace {
std::atomic<D3DXImageDecoder> g_pngDecoder{nullptr};
const uint8_t kPngSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
}  // namespace

void D3DXSetPngDecoder(D3DXImageDecoder decoder)
{
    g_pngDecoder = decoder;
}

bool D3DXDecodeImageInMemory(const void* data, size_t size, int32_t* width, int32_t* height,
                             std::vector<uint32_t>* texels)
{
    if (!data || size < sizeof kPngSignature || std::memcmp(data, kPngSignature, sizeof kPngSignature) != 0)
        return false;
    const D3DXImageDecoder decoder = g_pngDecoder;
    if (!decoder)
        return false;
    int32_t w = 0, h = 0;
    std::vector<uint32_t> out;
    if (!decoder(data, size, &w, &h, &out) || w <= 0 || h <= 0 || out.size() != size_t(w) * size_t(h))
        return false;
    *width = w;
    *height = h;
    texels->swap(out);
    return true;
}
