#pragma once
// The hole data file's text form: one value line per record, every number
// written so that it reads back to the same bits. holedata turns it into
// "_holes.dat" in either byte order and dumps a file back to it.
//
//   version <root version>
//   hole <1-18> <hole version>
//   flyby <duration ms> <extra> <target x y z> <base height>
//   key <time ms> <fov> <height offset> <qx qy qz qw> <extra> [absent]
//   track <spline fields> : <x y ...>
//   crowd <x y z ...>
//   spline <spline fields> : <x y ...>
//   object <name> <x y z> <heading> <extra extra>
//   foliage <tree type> <x y z> <rotation> <size> <light mask> <distance>
//
// Spline fields: surface kind holes type infoVersion boundsVersion centre.x
// centre.y axis1.x axis1.y axis2.x axis2.y sizeAlongSecond sizeAlongFirst
// ceiling height2 level. flyby, key, track and crowd belong to the last hole
// line. Object names are bytes [A-Za-z0-9_.-] as they stand, others as \xNN,
// trailing zero bytes left out. '#' starts a comment.

#include "Shared/Course/SHHoleFile.h"

#include <string>

std::string HoleDataText_Print(const tSHHoleFile& file);
// False with a message naming the line in *error on anything unreadable.
bool HoleDataText_Parse(const std::string& text, tSHHoleFile* out, std::string* error);
