#pragma once
// User-interface graphics: what a control draws, and the material modifiers that may replace
// the material it draws with. The drawing code reads them; the game only sets them.

#include <memory>
#include <string>

#include "platform/Material.h"
#include "platform/Render.h"
#include "platform/Scene.h"

namespace tether {

class IMaterialModifier {
  public:
    virtual ~IMaterialModifier() = default;
    // Given the material the graphic would draw with (maybe null), returns the one to use.
    virtual std::shared_ptr<Material> GetModifiedMaterial(
        std::shared_ptr<Material> baseMaterial) = 0;
};

class Graphic : public Behaviour {
  public:
    Color color;
    std::shared_ptr<Material> material;  // null: the drawing code's default

    // The material after every modifier on this object has had its say, in component order.
    // Modifiers that are disabled behaviours are passed over.
    std::shared_ptr<Material> MaterialForRendering() const;
};

class Image : public Graphic {};

class Text : public Graphic {
  public:
    std::string text;
    int fontSize = 14;
};

}  // namespace tether
