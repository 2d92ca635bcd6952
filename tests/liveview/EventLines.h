/*
 * Builds one complete event line as text, with its members in the order the checker expects, so
 * that tests can search and replace exact pieces of it.
 */
#pragma once
// Event lines as the analytics client writes them, for the live view's tests.

#include <string>

#include "platform/Uuid.h"

namespace tether::test {

// The arguments are pasted in unescaped, so a quote or backslash in them would break the JSON. The
// name also steers other members: a "game_" prefix gives type "app", anything else "custom", and
// "game_finish" carries status and score in data instead of best_score. "level_up" thus gets
// "custom" with best_score.
inline std::string GoodLine(const std::string& name = "game_start",
                            const std::string& id = "1b4e28ba-2fa1-41d2-883f-0016d3cca427",
                            const std::string& userId = "6fa459ea-ee8a-4ca4-894e-db77e160355e",
                            const std::string& sessionId = "16fd2706-8baf-433b-82eb-8c7fada847da") {
    return R"({"db_version":"5.0.3_LX","id":")" + id + R"(","user_id":")" + userId +
           R"(","name":")" + name + R"(","type":")" +
           (name.rfind("game_", 0) == 0 ? "app" : "custom") +
           R"(","created_at":"2026-12-24T03:10:59.123Z","bundle_id":"com.pelmora.tether",)"
           R"("app_version":"1.2.3","locale":"FR","connectivity":"Wifi","session_id":")" +
           sessionId +
           R"(","session_length":42,"session_count":7,"platform":"android","device":"TestPhone 7",)"
           R"("os_version":"Android OS 13 / API-33","developer_device_id":"",)"
           R"("segment_uuid":"seg-1","advertising_id":"38400000-8cf0-11bd-b23e-10b96e40000d",)"
           R"("limit_ad_tracking":false,"idfa_authorization_status":"Authorized",)"
           R"("data":)" +
           (name == "game_finish"
                ? R"({"level":"level_1","game_count":3,"status":true,"score":12.5})"
                : R"({"level":"level_1","game_count":3,"best_score":0})") +
           R"(,"cvars":{"c0_key":"mode","c0_val":"hard"}})";
}

}  // namespace tether::test
