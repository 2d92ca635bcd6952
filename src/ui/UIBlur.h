#pragma once
// Makes the graphic on the same object draw with a blur material of its own, whose strength is
// a setting. Each enabling makes a fresh material.

#include <memory>

#include "platform/UiGraphics.h"

namespace tether {

inline constexpr const char* UI_BLUR_SHADER_NAME = "Pelmora/UIGaussianBlur";
inline constexpr const char* UI_BLUR_SIZE_PROPERTY = "_blurSizeXY";

class UIBlur : public Behaviour, public IMaterialModifier {
  public:
    float blurSize = 5.0f;  // edited from 0 to 10; not clamped here

    void OnEnable() override;
    void Update() override;
    // Without a blur material (no such shader) the graphic keeps the material it had.
    std::shared_ptr<Material> GetModifiedMaterial(std::shared_ptr<Material> baseMaterial) override;

    std::shared_ptr<Material> myMaterial;
};

}  // namespace tether
