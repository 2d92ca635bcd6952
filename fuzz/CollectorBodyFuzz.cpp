// Any bytes as an upload body to the development collector, up to its real body limit: it answers
// 200, 400 or 413 and keeps serving; it never fails on what a client sends.

#include <httplib.h>

#include <memory>
#include <string>

#include "FuzzTargets.h"
#include "collector/Collector.h"

namespace tether::fuzz {

int CollectorBodyOneInput(const std::uint8_t* data, std::size_t size) {
    static std::unique_ptr<Collector> collector = [] {
        auto started = std::make_unique<Collector>();
        std::string error;
        if (!started->Start(error)) __builtin_trap();
        return started;
    }();
    static httplib::Client client("127.0.0.1", collector->Port());
    auto result =
        client.Post("/push-analytics", std::string(reinterpret_cast<const char*>(data), size),
                    "application/json");
    if (!result) __builtin_trap();
    if (result->status != 200 && result->status != 400 && result->status != 413) __builtin_trap();
    return 0;
}

}  // namespace tether::fuzz

#ifdef TETHER_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    return tether::fuzz::CollectorBodyOneInput(data, size);
}
#endif
