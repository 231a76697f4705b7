// Built with 512-bit vectors (see Core/CMakeLists.txt); called only on
// processors that have them.
#include "Core/BallLanesKernel.h"

void BallLanes_FlyWide(tBallLaneFlight* flight)
{
#if defined(__AVX512F__)
    balllanes::Fly<16, 2>(flight);
#else
    balllanes::Fly<4, 8>(flight);
#endif
}
