/*
 * Tells the component registry which fields of the engine's components can be set by name, and how
 * each value reaches its object. Some fields write a member directly, while others go through a
 * setter or a small function that converts the value first. Limits such as Positive, NotNegative
 * and Names are chained right after the field they are meant for, so moving a field means moving
 * its limits with it. Lists of flag names become bit masks through the two helpers at the top, and
 * MassFault checks two fields against each other.
 */
#include <functional>

#include "engine/SceneLoader.h"
#include "platform/Audio.h"
#include "platform/Physics.h"
#include "platform/Render.h"

namespace tether {

namespace {
// Turns one constraint name into its bits. FreezePosition and FreezeRotation give three each, and
// FreezeAll calls back into this function to join the two. An unknown name gives FREEZE_NONE, so a
// new name has to be added both here and to the Names list below.
std::uint32_t ConstraintBit(const std::string& name) {
    if (name == "FreezePositionX") return FREEZE_POSITION_X;
    if (name == "FreezePositionY") return FREEZE_POSITION_Y;
    if (name == "FreezePositionZ") return FREEZE_POSITION_Z;
    if (name == "FreezeRotationX") return FREEZE_ROTATION_X;
    if (name == "FreezeRotationY") return FREEZE_ROTATION_Y;
    if (name == "FreezeRotationZ") return FREEZE_ROTATION_Z;
    if (name == "FreezePosition") return FREEZE_POSITION_X | FREEZE_POSITION_Y | FREEZE_POSITION_Z;
    if (name == "FreezeRotation") return FREEZE_ROTATION_X | FREEZE_ROTATION_Y | FREEZE_ROTATION_Z;
    if (name == "FreezeAll")
        return ConstraintBit("FreezePosition") | ConstraintBit("FreezeRotation");
    return FREEZE_NONE;
}

// Matches the names allowed for the camera's depthTextureMode; any other gives DEPTH_TEXTURE_NONE.
unsigned DepthFlag(const std::string& name) {
    if (name == "Depth") return DEPTH_TEXTURE_DEPTH;
    if (name == "DepthNormals") return DEPTH_TEXTURE_DEPTH_NORMALS;
    if (name == "MotionVectors") return DEPTH_TEXTURE_MOTION_VECTORS;
    return DEPTH_TEXTURE_NONE;
}

// A body that forces move needs a mass to move: 0 or less sends it off at absurd speeds. A
// kinematic body's mass plays no part, so it may be 0.
FieldFault MassFault(const SceneFields& given) {
    auto mass = given.find("mass");
    // Only a mass that was given is checked; the empty result means no fault.
    if (mass == given.end()) return {};
    auto kinematic = given.find("isKinematic");
    // A body that does not mention isKinematic counts as dynamic.
    bool dynamic = kinematic == given.end() || !std::get<bool>(kinematic->second);
    // std::get throws if the value holds another type, so both fields must already have been
    // converted to a bool and a double.
    double value = std::get<double>(mass->second);
    // A mass of 0 is a fault here but passes for a kinematic body, and -1 fails for both. The
    // negated test also catches NaN, which "value <= 0.0" would miss.
    if (dynamic && !(value > 0.0)) {
        return {"mass", "expected a number above 0 for a body that is not kinematic"};
    }
    if (!dynamic && value < 0.0) return {"mass", "expected a number of 0 or more"};
    return {};
}
}  // namespace

// The strings are the names that lookups go by. They are separate from the C++ member names, so
// renaming a member does not rename its field.
void RegisterEngineComponents(ComponentRegistry& registry) {
    // Through the setters, so that the physics world hears of every change.
    registry.Register<Rigidbody>("Rigidbody")
        .Setter<float>("mass", &Rigidbody::SetMass)
        .Setter<float>("drag", &Rigidbody::SetDrag)
        .NotNegative()
        .Setter<float>("angularDrag", &Rigidbody::SetAngularDrag)
        .NotNegative()
        .Setter<bool>("useGravity", &Rigidbody::SetUseGravity)
        .Setter<bool>("isKinematic", &Rigidbody::SetIsKinematic)
        .Setter<std::vector<std::string>>("constraints",
                                          [](Rigidbody& body, std::vector<std::string> names) {
                                              // Builds the whole mask before one call to
                                              // SetConstraints. FreezePositionX with
                                              // FreezeRotation gives four bits, a bit named twice
                                              // counts once, and an empty list passes FREEZE_NONE.
                                              std::uint32_t bits = FREEZE_NONE;
                                              for (const auto& name : names)
                                                  bits |= ConstraintBit(name);
                                              body.SetConstraints(bits);
                                          })
        .Names({"FreezePositionX", "FreezePositionY", "FreezePositionZ", "FreezeRotationX",
                "FreezeRotationY", "FreezeRotationZ", "FreezePosition", "FreezeRotation",
                "FreezeAll"})
        .Check(MassFault);
    // The size is held to positive values, but the centre is an offset and may be negative.
    registry.Register<BoxCollider>("BoxCollider")
        .Setter<Vector3>("size", &BoxCollider::SetSize)
        .Positive()
        .Setter<Vector3>("center", &BoxCollider::SetCenter)
        .Setter<bool>("isTrigger", &BoxCollider::SetIsTrigger);
    registry.Register<SphereCollider>("SphereCollider")
        .Setter<float>("radius", &SphereCollider::SetRadius)
        .Positive()
        .Setter<Vector3>("center", &SphereCollider::SetCenter)
        .Setter<bool>("isTrigger", &SphereCollider::SetIsTrigger);
    registry.Register<AudioSource>("AudioSource")
        .Field("clip", &AudioSource::clip)
        .Field("volume", &AudioSource::volume);
    // A width of 0 is accepted, unlike a box's size or a sphere's radius.
    registry.Register<LineRenderer>("LineRenderer")
        .Field("enabled", &LineRenderer::enabled)
        .Field("width", &LineRenderer::width)
        .NotNegative()
        .Setter<Color>("color", [](LineRenderer& line, Color color) { line.color = color; });
    registry.Register<Camera>("Camera")
        .Field("orthographicSize", &Camera::orthographicSize)
        .Positive()
        .Field("fieldOfView", &Camera::fieldOfView)
        .Setter<std::vector<std::string>>("depthTextureMode",
                                          [](Camera& camera, std::vector<std::string> names) {
                                              // Cleared first, so the list replaces the camera's
                                              // earlier mode instead of adding to it. Depth with
                                              // MotionVectors sets both flags, and an empty list
                                              // sets none.
                                              camera.depthTextureMode = DEPTH_TEXTURE_NONE;
                                              for (const auto& name : names)
                                                  camera.depthTextureMode |= DepthFlag(name);
                                          })
        .Names({"Depth", "DepthNormals", "MotionVectors"});
    // The shape is checked against these two names, so a further shape has to be listed here as
    // well.
    registry.Register<Renderer>("Renderer")
        .Field("shape", &Renderer::shape)
        .Names({"box", "sphere"})
        .Field("size", &Renderer::size)
        .Positive()
        .Setter<Color>("color", [](Renderer& renderer, Color color) { renderer.color = color; });
}

}  // namespace tether
