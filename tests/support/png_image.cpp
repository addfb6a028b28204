/*
 * Decodes a PNG through libpng's simplified API into one RGBA buffer, looks pixels up in it, and
 * converts colours to and from hex text.
 */
#include "tests/support/png_image.h"

#include <png.h>

#include <cstdio>

namespace quarnex::test {

Rgb PngImage::at(unsigned x, unsigned y) const {
    // In an image 10 wide, pixel (1, 2) starts at byte (2 * 10 + 1) * 4 = 84; its alpha at 87 is
    // dropped.
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {rgba[i], rgba[i + 1], rgba[i + 2]};
}

std::optional<Rgb> parse_rgb(const std::string& text) {
    unsigned r = 0, g = 0, b = 0;
    // The length test refuses trailing text, which sscanf would ignore.
    if (text.size() != 7 || std::sscanf(text.c_str(), "#%2x%2x%2x", &r, &g, &b) != 3) return std::nullopt;
    return Rgb{static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g), static_cast<std::uint8_t>(b)};
}

std::string rgb_text(Rgb c) {
    char text[8];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", c.r, c.g, c.b);
    return text;
}

std::optional<PngImage> read_png(const std::string& path, std::string& error) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) {
        error = path + ": " + image.message;
        return std::nullopt;
    }
    // Set before the resize, because PNG_IMAGE_SIZE depends on the format.
    image.format = PNG_FORMAT_RGBA;
    PngImage out;
    out.width = image.width;
    out.height = image.height;
    out.rgba.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, out.rgba.data(), 0, nullptr)) {
        error = path + ": " + image.message;
        png_image_free(&image);
        return std::nullopt;
    }
    return out;
}

}  // namespace quarnex::test
