/*
 * Saves a canvas as an RGBA PNG and loads one back, using libpng's simplified png_image interface.
 * Each call has its own png_image, and on failure copies the message libpng left there into the
 * caller's error text.
 */
#include "engine/render/Png.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace tether {

bool WritePng(const std::string& path, const ImageCanvas& image, std::string& error) {
    png_image info;
    // libpng needs the structure zeroed and its version set before the first call.
    std::memset(&info, 0, sizeof info);
    info.version = PNG_IMAGE_VERSION;
    info.width = static_cast<png_uint_32>(image.Width());
    info.height = static_cast<png_uint_32>(image.Height());
    info.format = PNG_FORMAT_RGBA;
    auto stride = static_cast<png_int_32>(image.Width() * 4);
    // For standard output the flush must succeed too, because buffered bytes may fail to be
    // written only at that point.
    bool written = path == "-"
                       ? png_image_write_to_stdio(&info, stdout, 0, image.Pixels().data(), stride,
                                                  nullptr) != 0 &&
                             std::fflush(stdout) == 0
                       : png_image_write_to_file(&info, path.c_str(), 0, image.Pixels().data(),
                                                 stride, nullptr) != 0;
    if (!written) {
        error = path + ": cannot write the picture (" + info.message + ")";
        png_image_free(&info);
        return false;
    }
    return true;
}

std::optional<ImageCanvas> ReadPng(const std::string& path, std::string& error) {
    png_image info;
    std::memset(&info, 0, sizeof info);
    info.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&info, path.c_str())) {
        error = path + ": not a readable PNG file (" + info.message + ")";
        png_image_free(&info);
        return std::nullopt;
    }
    // Must come after the header is read, which fills in the file's own format, and before the
    // buffer is sized. It makes libpng convert greyscale or palette files to four bytes a pixel.
    info.format = PNG_FORMAT_RGBA;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(info));
    // A row stride of 0 means rows packed without gaps, the layout ImageCanvas indexes.
    if (!png_image_finish_read(&info, nullptr, pixels.data(), 0, nullptr)) {
        error = path + ": cannot decode the picture (" + info.message + ")";
        png_image_free(&info);
        return std::nullopt;
    }
    return ImageCanvas(static_cast<int>(info.width), static_cast<int>(info.height),
                       std::move(pixels));
}

}  // namespace tether
