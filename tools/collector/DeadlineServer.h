#pragma once
// The collector's HTTP server: cpp-httplib's, guarded against clients that send slowly. Each
// request must arrive whole within a deadline from its first byte (a client that trickles a byte
// a second is cut off with a 408, however short its pauses), and the serving threads grow with
// the connections up to a cap, so connections that are held open leave the others answered.
// Configure it before it listens; afterwards it is as thread-safe as httplib::Server.

#include <httplib.h>

#include <chrono>
#include <cstddef>

namespace tether {

struct ServingSettings {
    std::chrono::milliseconds requestDeadline{10'000};  // from a request's first byte to its last
    std::size_t maxThreads = 128;  // connections served at once; later ones wait for a thread
};

class DeadlineServer : public httplib::Server {
  public:
    explicit DeadlineServer(ServingSettings settings = {});
    // Once bound: lets connections that arrive together queue for accept() instead of being
    // refused and retried by their clients a second later.
    void WidenBacklog();

  private:
    bool process_and_close_socket(socket_t socket) override;
    bool Stopping() const { return svr_sock_ == INVALID_SOCKET; }

    ServingSettings _settings;
};

}  // namespace tether
