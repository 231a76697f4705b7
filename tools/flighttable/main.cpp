// flighttable: reads "ball_speed_mph launch_deg backspin_rpm" lines on
// standard input and prints "carry_yd apex_yd land_deg" for each, flown by
// the game's ball over the drag tables of a data folder.
// Usage: flighttable <data folder>   (the folder that holds Data/Drag.dat)

#include "tools/flighttable/FlightTable.h"

#include "Core/Ball.h"

#include "PXFileSystems.h"

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: flighttable <data folder> < launches\n");
        return 2;
    }
    tPCNativeFileSystem data(argv[1]);
    if (!Ball_LoadDragFile()) {
        std::fprintf(stderr, "flighttable: no drag tables under %s\n", argv[1]);
        return 1;
    }
    char line[256];
    while (std::fgets(line, sizeof line, stdin)) {
        float mph, deg, rpm;
        if (line[0] == '#' || std::strspn(line, " \t\r\n") == std::strlen(line))
            continue;
        if (std::sscanf(line, "%f %f %f", &mph, &deg, &rpm) != 3) {
            std::fprintf(stderr, "flighttable: cannot read \"%.60s\"\n", line);
            continue;
        }
        const flighttable::tFlight f = flighttable::Fly(mph, deg, rpm);
        std::printf("%.1f %.1f %.1f\n", double(f.carryYd), double(f.apexYd), double(f.landDeg));
    }
    return 0;
}
