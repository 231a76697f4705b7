// Writes the demo start-up pictures: 24-bit .bmp files drawn from simple
// shapes, so no binary picture lives in the repository.
//   mklogo <out.bmp> <style 0|1>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "PXBmp.h"

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    const int style = std::atoi(argv[2]);
    const int w = style == 0 ? 320 : 400, h = style == 0 ? 240 : 160;
    // 0xAARRGGBB pixels, top row first, as the engine's .bmp writer takes them.
    std::vector<uint8_t> bgra(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &bgra[(size_t(y) * w + x) * 4];
            const float fx = float(x) / float(w), fy = float(y) / float(h);
            // Sky over a green with a flag on it.
            float r = 0.35f + 0.3f * fy, g = 0.6f + 0.2f * fy, b = 0.95f - 0.3f * fy;
            const float hill = 0.62f + 0.08f * std::sin(fx * 6.2831f * (style ? 2.0f : 1.0f));
            if (fy > hill) {
                r = 0.15f;
                g = 0.55f + 0.2f * (fy - hill);
                b = 0.2f;
            }
            const float dx = fx - 0.5f, dy = fy - (hill + 0.04f);
            if (dx * dx * 4.0f + dy * dy * 16.0f < 0.004f) {
                r = 0.9f;
                g = 0.95f;
                b = 0.9f;
            }
            if (std::fabs(fx - 0.55f) < 0.006f && fy > hill - 0.3f && fy < hill) {
                r = g = b = 0.95f;
            }
            if (fx > 0.556f && fx < 0.62f && fy > hill - 0.3f && fy < hill - 0.22f) {
                r = style ? 0.95f : 0.9f;
                g = style ? 0.8f : 0.1f;
                b = 0.1f;
            }
            p[0] = uint8_t(b * 255.0f);
            p[1] = uint8_t(g * 255.0f);
            p[2] = uint8_t(r * 255.0f);
            p[3] = 0xFF;
        }
    }
    return PXBitmap_WriteBmp(argv[1], w, h, bgra.data(), w * 4) ? 0 : 1;
}
