/*
 * Joins event texts into one JSON array, posts it to the gateway and reports the outcome through
 * the completion. The URL is worked out once, in the constructor. The texts are inserted as they
 * are, so they must already be valid JSON.
 */
#include "analytics/pipeline/AnalyticsApi.h"

namespace tether {

namespace {

const char* EnvironmentName(ServerEnvironment environment) {
    switch (environment) {
        case ServerEnvironment::Tech:
            return "Tech";
        case ServerEnvironment::Staging:
            return "Staging";
        case ServerEnvironment::Dev:
            return "Dev";
    }
    // Reached only by a value outside the enum.
    return "Tech";
}

constexpr const char* NO_GATEWAY = "no gateway is set";

}  // namespace

AnalyticsApi::AnalyticsApi(IHttpClient* http, MainLoop& mainLoop, const AnalyticsLogger& logger,
                           const std::string& gatewayUrlTemplate)
    : _http(http), _mainLoop(mainLoop), _logger(logger), _url(GatewayUrl(gatewayUrlTemplate)) {}

AnalyticsApi::~AnalyticsApi() {
    *_alive = false;
}

// Fills only the first "{0}" and drops trailing slashes so that PATH, which begins with one, is
// not doubled: "host-{0}//" becomes "host-Tech/push-analytics".
std::string AnalyticsApi::GatewayUrl(const std::string& urlTemplate) {
    std::string url = urlTemplate;
    if (auto at = url.find("{0}"); at != std::string::npos) {
        url.replace(at, 3, EnvironmentName(ServerEnvironment::Tech));
    }
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url + PATH;
}

void AnalyticsApi::SendEvents(std::span<const std::string> texts, Completion complete) {
    std::string count = std::to_string(texts.size());
    _logger.Write(LOG_TAG, "Send " + count + " event(s)");

    HttpRequest request;
    request.method = "POST";
    request.url = _url;
    request.headers.emplace_back("Content-Type", "application/json");
    // Two brackets plus one comma per text, which is one more than needed: texts of 10 and 20
    // characters reserve 34 and use 33. No texts gives "[]".
    std::size_t size = 2 + texts.size();
    for (const auto& text : texts) size += text.size();
    request.body.reserve(size);
    request.body += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) request.body += ',';
        request.body += texts[i];
    }
    request.body += ']';

    // The callbacks hold this flag and the logger instead of this, so a completion may destroy the
    // sender. They check the flag first, since an answer can come after the sender is gone; the
    // logger must outlive the sender.
    std::weak_ptr<bool> alive = _alive;
    const AnalyticsLogger* logger = &_logger;
    if (!_http) {
        // A host that uploads nothing (tether run --gateway off): the files wait for a later run.
        _mainLoop.Post([alive, logger, complete = std::move(complete)] {
            // Posted rather than called directly, so the caller gets its failure on the main loop,
            // as with a real upload.
            if (auto live = alive.lock(); !live || !*live) return;
            if (complete) complete(false, 0, NO_GATEWAY);
            logger->Write(LOG_TAG, std::string("Error when sending events: ") + NO_GATEWAY);
        });
        return;
    }
    // The completion runs on the main loop.
    _http->Send(std::move(request), [alive, logger, count,
                                     complete = std::move(complete)](const HttpResponse& response) {
        if (auto live = alive.lock(); !live || !*live) return;
        if (!response.ok) {
            if (complete) complete(false, response.status, response.error);
            logger->Write(LOG_TAG, "Error when sending events: " + response.error);
        } else {
            logger->Write(LOG_TAG, "Successfully pushed " + count + " events");
            if (complete) complete(true, response.status, {});
        }
    });
}

}  // namespace tether
