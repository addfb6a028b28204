// The surface as a picture: an SVG with cylinders across and heads down, one
// cell per track coloured by its state, a legend with the count of each state,
// the drive's geometry in the title and each cell's cylinder, head and state
// in its tooltip.
//
// The grid is the group with id "tracks": its transform places cylinder 0,
// head 0 at the top left, and its data-cell-width and data-cell-height give
// the size of a cell, so cylinder c, head h is the cell at (c × width,
// h × height) inside it. Cells are drawn edge to edge without anti-aliasing,
// so every pixel of a cell has its state's colour.
#pragma once

#include <string>
#include <vector>

#include "sim/drive/drive.h"
#include "tools/track_state.h"

namespace quarnex::tools {

struct SurfacePicture {
    std::string name;  // of the image, for the title
    sim::Geometry geometry;
    std::vector<TrackState> states;  // track cylinder × heads + head
};

// The fill colour of a state's cells, "#rrggbb".
const char* state_colour(TrackState state);

std::string render_svg_map(const SurfacePicture& picture);

}  // namespace quarnex::tools
