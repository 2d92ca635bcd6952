// Any bytes as a scene file: the loader must answer with a scene or an error, never a crash.

#include <string>

#include "FuzzTargets.h"
#include "engine/Clocks.h"
#include "engine/SceneLoader.h"
#include "platform/Audio.h"
#include "platform/World.h"

namespace tether::fuzz {

namespace {
// One field of every kind the loader converts.
struct EveryField : Behaviour {
    bool flag = false;
    int count = 0;
    float amount = 0.0f;
    std::string text;
    Vector3 vector;
    Color color;
    Transform* target = nullptr;
    AudioSource* sound = nullptr;
    std::vector<std::string> names;
    std::vector<GameObject*> objects;
    RawJson raw;
};

const ComponentRegistry& Registry() {
    static const ComponentRegistry registry = [] {
        ComponentRegistry r;
        RegisterEngineComponents(r);
        r.Register<EveryField>("EveryField")
            .Field("flag", &EveryField::flag)
            .Field("count", &EveryField::count)
            .Field("amount", &EveryField::amount)
            .Field("text", &EveryField::text)
            .Field("vector", &EveryField::vector)
            .Field("color", &EveryField::color)
            .Field("target", &EveryField::target)
            .Field("sound", &EveryField::sound)
            .Field("names", &EveryField::names)
            .Field("objects", &EveryField::objects)
            .Field("raw", &EveryField::raw);
        return r;
    }();
    return registry;
}
}  // namespace

int SceneLoaderOneInput(const std::uint8_t* data, std::size_t size) {
    ManualClock clock;
    Log log;
    World world(clock, log);
    SceneLoader loader(Registry());
    std::string text(reinterpret_cast<const char*>(data), size);
    // Includes resolve against a folder that holds nothing, so they fail cleanly.
    SceneLoadResult result = loader.LoadText(world, text, "fuzz.json", "/nonexistent-tether-fuzz");
    if (result.Ok()) {
        world.Frame(0.02);
    } else if (!world.AllObjects().empty()) {
        __builtin_trap();  // a failed load must leave the world empty
    }
    return 0;
}

}  // namespace tether::fuzz

#ifdef TETHER_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tether::fuzz::SceneLoaderOneInput(data, size);
}
#endif
