#pragma once
// The attribution SDK as the game reaches it, one of the world's services (Services.h). It asks
// the game for its application token when it starts. Main thread only.

#include <functional>
#include <string>

namespace tether {

class IAttributionSdk {
  public:
    using TokenSource = std::function<std::string()>;

    virtual ~IAttributionSdk() = default;

    // Starts the SDK with the token that tokenSource gives at that moment.
    virtual void Start(TokenSource tokenSource) = 0;
    virtual bool IsStarted() const = 0;
    virtual std::string SdkVersion() const = 0;
};

}  // namespace tether
