#pragma once
// Shaders looked up by name and materials made from them, with float properties. The drawing
// code reads them; the game only sets them. Main thread only.

#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace tether {

struct Shader {
    std::string name;
    // Float properties with their default values.
    std::vector<std::pair<std::string, float>> floatProperties;
};

// A material keeps its own copy of the shader description, so it stays valid after the
// registry that made it is gone. Shared by whoever draws with it.
class Material {
  public:
    explicit Material(const Shader& shader);

    const Shader& GetShader() const { return _shader; }
    bool HasProperty(const std::string& name) const { return _floats.count(name) != 0; }
    // Unknown names are stored too, as the drawing code may still read them.
    void SetFloat(const std::string& name, float value) { _floats[name] = value; }
    // 0 for a property that was never set and that the shader does not declare.
    float GetFloat(const std::string& name) const;

  private:
    Shader _shader;
    std::map<std::string, float> _floats;
};

class ShaderRegistry {
  public:
    // Replaces a shader of the same name.
    void Register(Shader shader);
    // Null when no shader has that name.
    const Shader* Find(const std::string& name) const;

  private:
    std::map<std::string, std::unique_ptr<Shader>> _shaders;
};

}  // namespace tether
