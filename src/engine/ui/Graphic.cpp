/*
 * Finds the material a graphic is drawn with by passing its own through the enabled modifiers on
 * its object.
 */
#include "platform/UiGraphics.h"

namespace tether {

std::shared_ptr<Material> Graphic::MaterialForRendering() const {
    std::shared_ptr<Material> current = material;
    for (const auto& component : GetGameObject().Components()) {
        auto* modifier = dynamic_cast<IMaterialModifier*>(component.get());
        if (!modifier) continue;
        if (auto* behaviour = dynamic_cast<Behaviour*>(component.get());
            behaviour && !behaviour->IsEnabled()) {
            continue;
        }
        // Each modifier receives the previous one's result, so component order matters.
        current = modifier->GetModifiedMaterial(current);
    }
    return current;
}

}  // namespace tether
