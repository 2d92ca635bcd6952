/*
 * Gives a graphic its own blur material: OnEnable builds it from a shader looked up by name,
 * Update copies blurSize into it each frame, and GetModifiedMaterial hands it out in place of the
 * base material.
 */
#include "ui/UIBlur.h"

#include <string>

#include "platform/Ui.h"
#include "platform/World.h"

namespace tether {

void UIBlur::OnEnable() {
    auto* ui = GetWorld().GetServices().Find<UiSystem>();
    const Shader* shader = ui ? ui->Shaders().Find(UI_BLUR_SHADER_NAME) : nullptr;
    if (!shader) {
        // Drops the material of an earlier enabling, so that Update and GetModifiedMaterial both
        // act as if there were no blur.
        myMaterial = nullptr;
        GetWorld().GetLog().Warning("UIBlur \"" + GetGameObject().Path() + "\": no shader \"" +
                                    UI_BLUR_SHADER_NAME + "\"; the graphic draws unblurred");
        return;
    }
    myMaterial = std::make_shared<Material>(*shader);
}

void UIBlur::Update() {
    if (myMaterial) myMaterial->SetFloat(UI_BLUR_SIZE_PROPERTY, blurSize);
}

std::shared_ptr<Material> UIBlur::GetModifiedMaterial(std::shared_ptr<Material> baseMaterial) {
    return myMaterial ? myMaterial : baseMaterial;
}

}  // namespace tether
