#pragma once

#include "platform/ComponentRegistry.h"

namespace tether {

// The analytics front's components and the public operations that scene data may call:
// "Lumafex.OnGameStarted" ([level]), "Lumafex.OnGameFinished" ([completed,] score [, level])
// and "Lumafex.TrackCustomEvent" (name [, type [, provider names]]).
void RegisterAnalyticsFrontComponents(ComponentRegistry& registry);

}  // namespace tether
