// The movie texture a video control copies its stream's frames into.

#include "PCBitmap.h"
#include "PXBitmap.h"

#include <cstdint>

tPXBitmap* MLVideo_CreateMovieTexture(const char* name, int32_t width, int32_t height)
{
    // A8R8G8B8, no initial pixels, one level.
    return MSBitmap_Create(name, width, height, PXBITMAP_MOVIE, 2, nullptr, 0, 0);
}
