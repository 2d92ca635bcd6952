#pragma once
// The installation's user id, made once and kept in the preference store. GetUserId forwards to
// the current analytics runtime's UserIdStore (front/Forwards.cpp). Main thread.

#include <string>

namespace tether {

class AnalyticsUserIdHelper {
  public:
    static constexpr const char* USER_ID_KEY = "QUORVANE_ANALYTICS_USER_IDENTIFIER";
    static std::string GetUserId();
};

}  // namespace tether
