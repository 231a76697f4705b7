#pragma once
// modeltool spline <knots.txt> <out.ast> [--name NAME]: a spline model asset
// file from a knot list, written through the model's own writer.
//
// Knot list lines (words split on blanks; '#' starts a comment):
//   spline                        starts the next spline (the first starts by itself)
//   knot X Y Z IX IY IZ OX OY OZ [VALUE]   position, in-handle, out-handle, value word
//   value V | vectora X Y Z | vectorb X Y Z   the model's kept fields
// The boxes are computed from the knots. NAME defaults to the output's stem.

#include <cstdint>
#include <string>
#include <vector>

namespace modeltool {

// The asset file's bytes, or an empty vector with *error set.
std::vector<uint8_t> BuildSplineFile(const std::string& knotText, const std::string& name, std::string* error);
int SplineCommand(int argc, char** argv);

}  // namespace modeltool
