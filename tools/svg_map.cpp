/*
 * Builds a complete SVG document in one string from a list of track states. render_svg_map derives
 * all sizes from the geometry first, then appends the heading, the axis labels, one rectangle per
 * track and the legend. Cylinders that do not fit in one row wrap into bands: cell_x and cell_y
 * place the cells, while the label loop works out the top of each band itself, so both must change
 * together.
 */
#include "tools/svg_map.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace quarnex::tools {
namespace {

constexpr int kGridLeft = 70;   // room for the head numbers
constexpr int kGridTop = 64;    // the title and the caption above
constexpr int kMaxCellWidth = 24;
constexpr int kMinCellWidth = 2;
constexpr int kWidthForGrid = 1230;  // 615 cylinders two pixels wide
constexpr int kMinCellHeight = 12;
constexpr int kMaxCellHeight = 40;
constexpr int kHeightForGrid = 320;
constexpr int kLegendColumns = 3;
constexpr int kLegendColumnWidth = 230;
constexpr int kLegendRowHeight = 24;
// Leaves room for the legend under a narrow grid: 70 + 3 * 230 + 20 = 780 pixels.
constexpr int kMinWidth = kGridLeft + kLegendColumns * kLegendColumnWidth + 20;
// The picture fits a screen: at most this wide. A drive whose cylinders do
// not fit in one row of cells at least kMinCellWidth wide is drawn in bands
// of whole hundreds of cylinders, one below the other, so that every cell
// stays visible as it is shown; a browser zooms into the rest (the viewBox).
constexpr int kMaxWidth = 1600;
constexpr int kBandGap = 44;  // the cylinder numbers under each band

// Makes text fit for SVG content, since a file name may hold & or <. Each character is replaced
// once as it is read, so the & of an inserted entity is not escaped again, and the bytes of UTF-8
// sequences pass unchanged.
std::string escaped(const std::string& text) {
    std::string out;
    for (char ch : text) {
        switch (ch) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += ch;
        }
    }
    return out;
}

// The smallest round step whose labels along the cylinder axis stand at
// least 40 pixels apart.
int tick_step(int cell_width) {
    // Cells 2 pixels wide get a step of 20 (40 pixels), cells 24 wide a step of 2 (48 pixels).
    for (int step : {1, 2, 5, 10, 20, 50, 100, 200, 500, 1000})
        if (step * cell_width >= 40) return step;
    // Reached only with a cell width below 1, which kMinCellWidth rules out.
    return 1000;
}

// The result is cut at 511 bytes without notice, so it suits short pieces only; the picture's
// name, which can be of any length, is joined with + instead. The values must match the pattern in
// type, as with printf.
std::string format(const char* pattern, auto... values) {
    char buffer[512];
    std::snprintf(buffer, sizeof buffer, pattern, values...);
    return buffer;
}

}  // namespace

// Cells and legend both take their colours from here, and the help text of the map command spells
// them out, so a change belongs in both places. Black is left for a value outside the enumeration.
const char* state_colour(TrackState state) {
    switch (state) {
        case TrackState::Unformatted: return "#c8c8c8";
        case TrackState::Sound: return "#3a9d3a";
        case TrackState::NoSectors: return "#f0e68c";
        case TrackState::FlaggedBad: return "#2060c0";
        case TrackState::Intermittent: return "#f09020";
        case TrackState::Damaged: return "#d02020";
    }
    return "#000000";
}

std::string render_svg_map(const SurfacePicture& picture) {
    const sim::Geometry& g = picture.geometry;
    const int cylinders = g.cylinders;
    const int heads = g.heads;
    // In whole pixels: 615 cylinders give 2, 40 give 30 and are held to 24, 2000 give 0 and are
    // raised to 2. The inner max keeps an empty geometry from dividing by zero.
    const int cell_width = std::clamp(kWidthForGrid / std::max(cylinders, 1), kMinCellWidth, kMaxCellWidth);
    const int cell_height = std::clamp(kHeightForGrid / std::max(heads, 1), kMinCellHeight, kMaxCellHeight);
    int band_cylinders = std::max(1, (kMaxWidth - kGridLeft - 20) / cell_width);
    // A drive that fits gets one band of its own width. Otherwise the band is rounded down to
    // hundreds: 1000 cylinders at 2 pixels, where 755 fit, make bands of 700 and so two of them.
    if (band_cylinders >= cylinders) band_cylinders = std::max(cylinders, 1);
    else if (band_cylinders > 100) band_cylinders = band_cylinders / 100 * 100;
    // Rounded up, so a last, partly filled band counts; without cylinders there are no bands, yet
    // legend_top still leaves room for one.
    const int bands = (cylinders + band_cylinders - 1) / band_cylinders;
    const int grid_width = std::min(cylinders, band_cylinders) * cell_width;
    const int band_pitch = heads * cell_height + kBandGap;
    const int legend_top = kGridTop + std::max(bands, 1) * band_pitch;
    const int legend_rows = (static_cast<int>(kTrackStateCount) + kLegendColumns - 1) / kLegendColumns;
    const int width = std::max(kGridLeft + grid_width + 20, kMinWidth);
    const int height = legend_top + legend_rows * kLegendRowHeight + 10;
    // Where a cell lies inside the grid.
    const auto cell_x = [&](int c) { return (c % band_cylinders) * cell_width; };
    // With bands of 700 and cells 2 pixels wide, cylinder 750 is column 50 of the second band: x
    // is 100, and y starts one band_pitch down.
    const auto cell_y = [&](int c, int h) { return (c / band_cylinders) * band_pitch + h * cell_height; };

    // Counted from the states given, not from the cells drawn, so a track without a state is drawn
    // but not counted.
    std::array<std::size_t, kTrackStateCount> counts{};
    for (TrackState s : picture.states) ++counts[static_cast<std::size_t>(s)];

    const std::string geometry = format("%d cylinders \u00d7 %d heads, %u bytes per track", cylinders, heads,
                                        unsigned(g.bytes_per_track));
    // Only the name needs escaping. It is done once here, as the title is used twice below.
    const std::string title = "Surface of " + escaped(picture.name) + ": " + geometry;
    std::string svg;
    // An estimate that saves regrowing the string; a longer picture still fits.
    svg.reserve(picture.states.size() * 110 + 4096);
    svg += format("<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" height=\"%d\" viewBox=\"0 0 %d %d\" "
                  "font-family=\"sans-serif\" font-size=\"13\">\n",
                  width, height, width, height);
    svg += "<title>" + title + "</title>\n";
    svg += format("<rect width=\"%d\" height=\"%d\" fill=\"#ffffff\"/>\n", width, height);
    svg += "<text x=\"10\" y=\"24\" font-size=\"16\" font-weight=\"bold\">" + title + "</text>\n";
    if (bands > 1) {
        svg += format("<text x=\"10\" y=\"46\">Cylinders 0 to %d left to right in bands of %d, heads 0 to %d top "
                      "to bottom in each; one cell per track</text>\n",
                      cylinders - 1, band_cylinders, heads - 1);
    } else {
        svg += format("<text x=\"10\" y=\"46\">Cylinders 0 to %d left to right, heads 0 to %d top to bottom; "
                      "one cell per track</text>\n",
                      cylinders - 1, heads - 1);
    }

    const int step = tick_step(cell_width);
    for (int band = 0; band < bands; ++band) {
        const int first = band * band_cylinders;
        const int top = kGridTop + band * band_pitch;
        const int bottom = top + heads * cell_height;
        for (int h = 0; h < heads; ++h)
            svg += format("<text x=\"%d\" y=\"%d\" text-anchor=\"end\" dominant-baseline=\"middle\">head %d</text>\n",
                          kGridLeft - 8, top + h * cell_height + cell_height / 2, h);
        // Ticks restart at the first cylinder of each band: with bands of 700 and a step of 20,
        // the second reads 700, 720 and so on.
        for (int c = first; c < std::min(cylinders, first + band_cylinders); c += step) {
            // The labels lie outside the shifted group of cells, so the grid's left edge is added
            // here and not in cell_x.
            const int x = kGridLeft + cell_x(c) + cell_width / 2;
            svg += format("<line x1=\"%d\" y1=\"%d\" x2=\"%d\" y2=\"%d\" stroke=\"#000000\"/>"
                          "<text x=\"%d\" y=\"%d\" text-anchor=\"middle\">%d</text>\n",
                          x, bottom, x, bottom + 5, x, bottom + 20, c);
        }
    }

    // The group is shifted to the grid's corner, so cells count from 0. The data attributes carry
    // the layout, enough to work out a cell's place from its cylinder and head.
    svg += format("<g id=\"tracks\" transform=\"translate(%d %d)\" data-cell-width=\"%d\" data-cell-height=\"%d\" "
                  "data-band-cylinders=\"%d\" data-band-pitch=\"%d\" shape-rendering=\"crispEdges\">\n",
                  kGridLeft, kGridTop, cell_width, cell_height, band_cylinders, band_pitch);
    for (int c = 0; c < cylinders; ++c) {
        for (int h = 0; h < heads; ++h) {
            const std::size_t index = static_cast<std::size_t>(c) * heads + h;
            // A list shorter than the geometry draws its absent tracks as unformatted instead of
            // reading past the end.
            const TrackState s = index < picture.states.size() ? picture.states[index] : TrackState::Unformatted;
            svg += format("<rect x=\"%d\" y=\"%d\" width=\"%d\" height=\"%d\" fill=\"%s\">"
                          "<title>cylinder %d, head %d: %s</title></rect>\n",
                          cell_x(c), cell_y(c, h), cell_width, cell_height, state_colour(s), c, h,
                          state_name(s));
        }
    }
    svg += "</g>\n";

    svg += format("<g id=\"legend\" transform=\"translate(%d %d)\">\n", kGridLeft, legend_top);
    // Relies on the states being numbered from 0 without gaps, as the counts do. Entries fill a
    // row of three first: number 4 stands in the second column of the second row, at x 230, y 24.
    for (std::size_t i = 0; i < kTrackStateCount; ++i) {
        const auto s = static_cast<TrackState>(i);
        const int x = static_cast<int>(i % kLegendColumns) * kLegendColumnWidth;
        const int y = static_cast<int>(i / kLegendColumns) * kLegendRowHeight;
        svg += format("<rect x=\"%d\" y=\"%d\" width=\"16\" height=\"16\" fill=\"%s\" stroke=\"#000000\">"
                      "<title>%s</title></rect>"
                      "<text x=\"%d\" y=\"%d\">%s: %zu</text>\n",
                      x, y, state_colour(s), state_meaning(s), x + 22, y + 13, state_name(s), counts[i]);
    }
    svg += "</g>\n</svg>\n";
    return svg;
}

}  // namespace quarnex::tools
