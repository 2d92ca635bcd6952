#pragma once
// The engine's way in to the parts a world is made of: its scene graph, its frame driver and
// the slots behind every Ref to its objects. Engine code only; main thread only.

#include "engine/FrameDriver.h"
#include "engine/SceneGraph.h"
#include "platform/World.h"

namespace tether {

class WorldParts {
  public:
    static SceneGraph& Scene(World& world) { return *world._scene; }
    static FrameDriver& Driver(World& world) { return *world._driver; }
    static HandleTable& Handles(World& world) { return world._handles; }
};

}  // namespace tether
