#pragma once
// The services a host wires into a world by type (resources, SDKs, the UI layer, the screen...).
// A host adds each one before it loads a scene; a component type that cannot work without one
// says so when it is registered (ComponentTypeBuilder::Needs), and the scene loader refuses a
// file whose components need a service the world lacks, naming it. Services are not owned and
// must outlive their use. Main thread only.

#include <any>
#include <map>
#include <string>
#include <typeindex>
#include <typeinfo>
#include <vector>

namespace tether {

class Services {
  public:
    // Wires service as the world's T. A T already wired is replaced.
    template <class T>
    void Add(T& service) {
        _services[std::type_index(typeid(T))] = &service;
    }
    // Unwires service if it is the world's T.
    template <class T>
    void Remove(const T& service) {
        auto it = _services.find(std::type_index(typeid(T)));
        if (it != _services.end() && std::any_cast<T*>(it->second) == &service) _services.erase(it);
    }
    // A service the caller can do without: null when none is wired.
    template <class T>
    T* Find() const {
        auto it = _services.find(std::type_index(typeid(T)));
        return it == _services.end() ? nullptr : std::any_cast<T*>(it->second);
    }
    // A service the caller's type declared it needs, so the wiring was checked before it ran;
    // one missing here is a programmer error that stops the program with the service's name.
    template <class T>
    T& Get() const {
        T* service = Find<T>();
        if (!service) Missing(typeid(T));
        return *service;
    }
    bool Has(std::type_index type) const { return _services.count(type) != 0; }

    // The readable name of a service type ("ISocialSdk").
    static std::string NameOf(std::type_index type);

  private:
    [[noreturn]] static void Missing(const std::type_info& type);

    std::map<std::type_index, std::any> _services;  // each holds a T* of its key's type
};

}  // namespace tether
