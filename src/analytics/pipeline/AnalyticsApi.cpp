#include "analytics/pipeline/AnalyticsApi.h"

#include "analytics/storage/AnalyticsContext.h"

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
    return "Tech";
}

}  // namespace

std::string AnalyticsApi::GatewayUrl(const std::string& urlTemplate) {
    std::string url = urlTemplate;
    if (auto at = url.find("{0}"); at != std::string::npos) {
        url.replace(at, 3, EnvironmentName(ServerEnvironment::Tech));
    }
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url + PATH;
}

void AnalyticsApi::SendEvents(const std::vector<std::string>& texts,
                              std::function<void(bool)> complete) {
    AnalyticsContext& context = AnalyticsContext::Current();
    std::string count = std::to_string(texts.size());
    // 1.
    context.Logger().Write(LOG_TAG, "Send " + count + " event(s)");

    // 2.
    HttpRequest request;
    request.method = "POST";
    request.url = GatewayUrl(context.GatewayUrlTemplate());
    request.headers.emplace_back("Content-Type", "application/json");
    std::size_t size = 2 + texts.size();
    for (const auto& text : texts) size += text.size();
    request.body.reserve(size);
    request.body += '[';
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (i > 0) request.body += ',';
        request.body += texts[i];
    }
    request.body += ']';

    IHttpClient* http = context.Http();
    if (!http) {
        // A host that uploads nothing (tether run --gateway off): the files wait for a later run.
        context.Loop().Post([complete = std::move(complete)] {
            if (!AnalyticsContext::Exists()) return;
            if (complete) complete(false);
            AnalyticsContext::Current().Logger().Write(
                LOG_TAG, "Error when sending events: no gateway is set");
        });
        return;
    }
    // 3. The completion runs on the main loop, where the context is still the current one.
    http->Send(std::move(request),
               [count, complete = std::move(complete)](const HttpResponse& response) {
                   if (!AnalyticsContext::Exists()) return;
                   const AnalyticsLogger& logger = AnalyticsContext::Current().Logger();
                   if (!response.ok) {
                       if (complete) complete(false);
                       logger.Write(LOG_TAG, "Error when sending events: " + response.error);
                   } else {
                       logger.Write(LOG_TAG, "Successfully pushed " + count + " events");
                       if (complete) complete(true);
                   }
               });
}

}  // namespace tether
