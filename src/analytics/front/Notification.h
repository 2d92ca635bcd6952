#pragma once
// A notification that handlers subscribe to: raised synchronously, handlers called in the order
// they subscribed. A handler may subscribe or unsubscribe others while it runs; the change takes
// effect from the next raise. Main thread only.

#include <cstdint>
#include <functional>
#include <utility>
#include <vector>

namespace tether {

using SubscriptionId = std::uint64_t;

template <class... Args>
class Notification {
  public:
    using Handler = std::function<void(Args...)>;

    SubscriptionId Subscribe(Handler handler) {
        SubscriptionId id = _nextId++;
        _handlers.push_back({id, std::move(handler)});
        return id;
    }
    void Unsubscribe(SubscriptionId id) {
        std::erase_if(_handlers, [id](const Entry& entry) { return entry.id == id; });
    }
    bool HasSubscribers() const { return !_handlers.empty(); }
    std::size_t SubscriberCount() const { return _handlers.size(); }

    void Raise(Args... args) const {
        // A copy, so that handlers changing the list do not disturb this raise.
        std::vector<Entry> handlers = _handlers;
        for (const Entry& entry : handlers) entry.handler(args...);
    }

  private:
    struct Entry {
        SubscriptionId id;
        Handler handler;
    };
    std::vector<Entry> _handlers;
    SubscriptionId _nextId = 1;
};

}  // namespace tether
