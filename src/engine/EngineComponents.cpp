#include <functional>

#include "engine/SceneLoader.h"
#include "platform/Audio.h"
#include "platform/Physics.h"
#include "platform/Render.h"

namespace tether {

namespace {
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

unsigned DepthFlag(const std::string& name) {
    if (name == "Depth") return DEPTH_TEXTURE_DEPTH;
    if (name == "DepthNormals") return DEPTH_TEXTURE_DEPTH_NORMALS;
    if (name == "MotionVectors") return DEPTH_TEXTURE_MOTION_VECTORS;
    return DEPTH_TEXTURE_NONE;
}
}  // namespace

void RegisterEngineComponents(ComponentRegistry& registry) {
    // Through the setters, so that the physics world hears of every change.
    registry.Register<Rigidbody>("Rigidbody")
        .Setter<float>("mass", &Rigidbody::SetMass)
        .Setter<float>("drag", &Rigidbody::SetDrag)
        .Setter<float>("angularDrag", &Rigidbody::SetAngularDrag)
        .Setter<bool>("useGravity", &Rigidbody::SetUseGravity)
        .Setter<bool>("isKinematic", &Rigidbody::SetIsKinematic)
        .Setter<std::vector<std::string>>("constraints",
                                          [](Rigidbody& body, std::vector<std::string> names) {
                                              std::uint32_t bits = FREEZE_NONE;
                                              for (const auto& name : names)
                                                  bits |= ConstraintBit(name);
                                              body.SetConstraints(bits);
                                          })
        .Names({"FreezePositionX", "FreezePositionY", "FreezePositionZ", "FreezeRotationX",
                "FreezeRotationY", "FreezeRotationZ", "FreezePosition", "FreezeRotation",
                "FreezeAll"});
    registry.Register<BoxCollider>("BoxCollider")
        .Setter<Vector3>("size", &BoxCollider::SetSize)
        .Setter<Vector3>("center", &BoxCollider::SetCenter)
        .Setter<bool>("isTrigger", &BoxCollider::SetIsTrigger);
    registry.Register<SphereCollider>("SphereCollider")
        .Setter<float>("radius", &SphereCollider::SetRadius)
        .Setter<Vector3>("center", &SphereCollider::SetCenter)
        .Setter<bool>("isTrigger", &SphereCollider::SetIsTrigger);
    registry.Register<AudioSource>("AudioSource")
        .Field("clip", &AudioSource::clip)
        .Field("volume", &AudioSource::volume);
    registry.Register<LineRenderer>("LineRenderer")
        .Field("enabled", &LineRenderer::enabled)
        .Field("width", &LineRenderer::width)
        .Setter<Color>("color", [](LineRenderer& line, Color color) { line.color = color; });
    registry.Register<Camera>("Camera")
        .Field("orthographicSize", &Camera::orthographicSize)
        .Field("fieldOfView", &Camera::fieldOfView)
        .Setter<std::vector<std::string>>("depthTextureMode",
                                          [](Camera& camera, std::vector<std::string> names) {
                                              camera.depthTextureMode = DEPTH_TEXTURE_NONE;
                                              for (const auto& name : names)
                                                  camera.depthTextureMode |= DepthFlag(name);
                                          })
        .Names({"Depth", "DepthNormals", "MotionVectors"});
    registry.Register<Renderer>("Renderer")
        .Field("shape", &Renderer::shape)
        .Names({"box", "sphere"})
        .Field("size", &Renderer::size)
        .Setter<Color>("color", [](Renderer& renderer, Color color) { renderer.color = color; });
}

}  // namespace tether
