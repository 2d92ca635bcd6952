#include "platform/Services.h"

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace tether {

std::string Services::NameOf(std::type_index type) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> demangled(
        abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
    std::string name = status == 0 && demangled ? demangled.get() : type.name();
    // The engine's own namespace says nothing to the reader of a message.
    for (const std::string prefix : {"tether::", "(anonymous namespace)::"}) {
        if (name.starts_with(prefix)) name.erase(0, prefix.size());
    }
    return name;
}

void Services::Missing(const std::type_info& type) {
    // Reached only by code that skipped the check where the world is wired.
    std::fprintf(stderr,
                 "tether: no %s service is wired into this world; the host adds it with "
                 "GetServices().Add before it makes what needs it\n",
                 NameOf(type).c_str());
    std::abort();
}

}  // namespace tether
