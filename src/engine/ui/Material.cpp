/*
 * Keeps a material's float values, starting from its shader's defaults; an unknown name reads as
 * 0.
 */
#include "platform/Material.h"

namespace tether {

Material::Material(const Shader& shader) : _shader(shader) {
    for (const auto& [name, value] : _shader.floatProperties) _floats[name] = value;
}

float Material::GetFloat(const std::string& name) const {
    auto it = _floats.find(name);
    return it == _floats.end() ? 0.0f : it->second;
}

}  // namespace tether
