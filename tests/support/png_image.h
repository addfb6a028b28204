// Reading a PNG file (a browser's screenshot) into 8-bit RGBA pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quarnex::test {

struct Rgb {
    std::uint8_t r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

struct PngImage {
    unsigned width = 0;
    unsigned height = 0;
    std::vector<std::uint8_t> rgba;  // rows top to bottom, 4 bytes a pixel
    Rgb at(unsigned x, unsigned y) const;
};

// "#rrggbb"; nullopt when the text is not one.
std::optional<Rgb> parse_rgb(const std::string& text);
std::string rgb_text(Rgb colour);

// Nothing, with the reason in `error`, when the file is not a readable PNG.
std::optional<PngImage> read_png(const std::string& path, std::string& error);

}  // namespace quarnex::test
