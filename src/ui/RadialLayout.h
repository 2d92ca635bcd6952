#pragma once
// A layout group that places its panel's children evenly on a circular arc around the panel's
// own origin. Angles are degrees counter-clockwise from the panel's +x axis.

#include "platform/Ui.h"

namespace tether {

class RadialLayout : public LayoutGroup {
  public:
    float fDistance = 0.0f;  // radius of the arc, panel units
    float MinAngle = 0.0f;   // with MaxAngle, the angular spread
    float MaxAngle = 0.0f;
    float StartAngle = 0.0f;  // angle of the first child

    void OnEnable() override;
    void CalculateLayoutInputHorizontal() override { CalculateRadial(); }
    void CalculateLayoutInputVertical() override { CalculateRadial(); }
    void SetLayoutHorizontal() override {}
    void SetLayoutVertical() override {}

    void CalculateRadial();
};

}  // namespace tether
