#pragma once
// The live view's page, script and style, built into the collector so that it works offline.
// The texts are made from the files in live/ at configure time.

#include <span>
#include <string_view>

namespace tether {

struct LiveViewAsset {
    const char* path;  // as served
    const char* contentType;
    std::string_view body;
};

std::span<const LiveViewAsset> LiveViewAssets();

}  // namespace tether
