/*
 * Checks that a blur behaviour puts its own material in front of the image on the same object,
 * passes its strength on every frame and makes a new material when enabled again. The last test
 * repeats the set-up in a world without shaders, where the image must go on drawing with its own
 * material.
 */
#include "UiFixture.h"
#include "platform/UiGraphics.h"
#include "ui/UIBlur.h"

namespace tether {
namespace {

struct UIBlurTest : UiFixture {
    GameObject& panel = MakeRect("PausePanel", nullptr, {800, 600});
    Image& image = panel.AddComponent<Image>();
    UIBlur& blur = panel.AddComponent<UIBlur>();
};

TEST_F(UIBlurTest, GraphicDrawsWithTheBlurMaterialAtTheSetStrength) {
    ASSERT_NE(blur.myMaterial, nullptr);
    EXPECT_EQ(blur.myMaterial->GetShader().name, "Pelmora/UIGaussianBlur");
    EXPECT_EQ(image.MaterialForRendering(), blur.myMaterial);
    Frame();
    EXPECT_EQ(blur.myMaterial->GetFloat("_blurSizeXY"), 5.0f);

    blur.blurSize = 12;  // beyond the editor's slider: not clamped
    Frame();
    EXPECT_EQ(blur.myMaterial->GetFloat("_blurSizeXY"), 12.0f);
}

TEST_F(UIBlurTest, EachEnablingMakesAFreshMaterial) {
    // Holding the first material keeps its address in use, so the comparison below cannot be
    // fooled by a new material in the same place.
    std::shared_ptr<Material> first = blur.myMaterial;
    blur.SetEnabled(false);
    blur.SetEnabled(true);
    ASSERT_NE(blur.myMaterial, nullptr);
    EXPECT_NE(blur.myMaterial, first);
    EXPECT_EQ(image.MaterialForRendering(), blur.myMaterial);
}

TEST_F(UIBlurTest, WithoutTheShaderTheGraphicKeepsItsMaterialAndAWarningSaysWhy) {
    World bare(clock, log);  // no user-interface service, so no shaders
    GameObject& other = bare.CreateGameObject("Panel");
    auto& otherImage = other.AddComponent<Image>();
    otherImage.material = std::make_shared<Material>(Shader{"UI/Default", {}});
    auto& otherBlur = other.AddComponent<UIBlur>();
    // Called directly, to show that an update without a material is harmless.
    otherBlur.Update();

    EXPECT_EQ(otherBlur.myMaterial, nullptr);
    EXPECT_EQ(otherImage.MaterialForRendering(), otherImage.material);
    EXPECT_TRUE(logLines->Contains("no shader \"Pelmora/UIGaussianBlur\""));
}

}  // namespace
}  // namespace tether
