/*
 * Keeps shaders by name; registering a name again destroys the earlier shader, so pointers that
 * Find gave for it dangle.
 */
#include "platform/Material.h"

namespace tether {

void ShaderRegistry::Register(Shader shader) {
    // The name is copied out first because the shader is moved from on the next line.
    std::string name = shader.name;
    _shaders[name] = std::make_unique<Shader>(std::move(shader));
}

const Shader* ShaderRegistry::Find(const std::string& name) const {
    auto it = _shaders.find(name);
    return it == _shaders.end() ? nullptr : it->second.get();
}

}  // namespace tether
