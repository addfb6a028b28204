// The surface as a picture: an SVG with cylinders across and heads down, one
// cell per track coloured by its state, a legend with the count of each state,
// the drive's geometry in the title and each cell's cylinder, head and state
// in its tooltip.
//
// The grid is the group with id "tracks": its transform places cylinder 0,
// head 0 at the top left, and its data-cell-width and data-cell-height give
// the size of a cell. The picture is at most 1,600 pixels wide: a drive
// with more cylinders than fit in a row of cells 2 pixels wide is drawn in
// bands of data-band-cylinders cylinders, each data-band-pitch below the
// last (a drive that fits has one band). So cylinder c, head h is the cell
// at ((c mod band) × width, (c div band) × pitch + h × height) inside it.
// Cells are drawn edge to edge without anti-aliasing, so every pixel of a
// cell has its state's colour.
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
