/*
 * Draws on an SDL renderer that it borrows and does not destroy, so the renderer must outlive the
 * canvas. Sizes are asked of the renderer on each call, so they follow a resize.
 */
#include "engine/window/SdlCanvas.h"

#include <SDL.h>

#include <cmath>

namespace tether {

int SdlCanvas::Width() const {
    int width = 0;
    SDL_GetRendererOutputSize(_renderer, &width, nullptr);
    return width;
}

int SdlCanvas::Height() const {
    int height = 0;
    SDL_GetRendererOutputSize(_renderer, nullptr, &height);
    return height;
}

void SdlCanvas::Clear(Color color) {
    // The colour's own alpha is ignored; the background is opaque.
    SDL_SetRenderDrawColor(_renderer, ChannelByte(color.r), ChannelByte(color.g),
                           ChannelByte(color.b), 255);
    SDL_RenderClear(_renderer);
}

void SdlCanvas::FillConvexPolygon(const std::vector<Point2>& points, Color color) {
    if (points.size() < 3 || color.a <= 0.0f) return;
    SDL_Color tint{ChannelByte(color.r), ChannelByte(color.g), ChannelByte(color.b),
                   ChannelByte(color.a)};
    std::vector<SDL_Vertex> vertices;
    vertices.reserve(points.size());
    for (const Point2& p : points) {
        // One infinite or NaN coordinate drops the whole polygon before anything is drawn.
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) return;
        vertices.push_back({{p.x, p.y}, tint, {0.0f, 0.0f}});
    }
    std::vector<int> indices;
    indices.reserve((points.size() - 2) * 3);
    // Every triangle shares point 0, which is right only for convex outlines: five points give
    // 0-1-2, 0-2-3 and 0-3-4, the nine indices reserved above.
    for (std::size_t i = 1; i + 1 < points.size(); ++i) {
        indices.push_back(0);
        indices.push_back(static_cast<int>(i));
        indices.push_back(static_cast<int>(i + 1));
    }
    SDL_SetRenderDrawBlendMode(_renderer, SDL_BLENDMODE_BLEND);
    SDL_RenderGeometry(_renderer, nullptr, vertices.data(), static_cast<int>(vertices.size()),
                       indices.data(), static_cast<int>(indices.size()));
}

}  // namespace tether
