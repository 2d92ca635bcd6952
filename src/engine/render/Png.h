#pragma once
// PNG files of canvases (libpng).

#include <optional>
#include <string>

#include "engine/render/ImageCanvas.h"

namespace tether {

// False with error set ("FILE: why") when the file cannot be written. "-" is standard output.
bool WritePng(const std::string& path, const ImageCanvas& image, std::string& error);
// The picture as RGBA, or nullopt with error set.
std::optional<ImageCanvas> ReadPng(const std::string& path, std::string& error);

}  // namespace tether
