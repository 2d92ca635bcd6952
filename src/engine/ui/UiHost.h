#pragma once
// The engine's user-interface service. The host makes one per world, after the world and
// before any scene loads; it installs itself as the world's UiSystem, runs the layout pass
// after every frame and registers the built-in shaders. It must not outlive the world's
// frames; on destruction it removes itself from the world.

#include <map>
#include <memory>
#include <vector>

#include "platform/Ui.h"

namespace tether {

// Built-in shaders and their float properties.
inline constexpr const char* UI_DEFAULT_SHADER = "UI/Default";
inline constexpr const char* UI_BLUR_SHADER = "Pelmora/UIGaussianBlur";

class UiHost final : public UiSystem {
  public:
    explicit UiHost(World& world);
    ~UiHost() override;
    UiHost(const UiHost&) = delete;
    UiHost& operator=(const UiHost&) = delete;

    void MarkLayoutForRebuild(LayoutGroup& group) override;
    void ForgetLayout(LayoutGroup& group) override;
    void RebuildLayout() override;
    std::int64_t LayoutPasses() const override { return _layoutPasses; }

    ShaderRegistry& Shaders() override { return _shaders; }

    void AddEventSystem(EventSystem& system) override;
    void RemoveEventSystem(EventSystem& system) override;
    EventSystem* CurrentEventSystem() const override;
    void SetCurrentEventSystem(EventSystem& system) override;

  private:
    World& _world;
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    ShaderRegistry _shaders;
    // Groups seen by the layout pass, with the children they had, so that a changed child list
    // marks them dirty.
    std::map<LayoutGroup*, std::vector<Transform*>> _knownGroups;
    std::vector<LayoutGroup*> _dirty;
    std::vector<LayoutGroup*> _rebuilding;
    std::vector<EventSystem*> _eventSystems;
    std::int64_t _layoutPasses = 0;
};

}  // namespace tether
