#include "analytics/storage/UserIdStore.h"

#include "analytics/storage/AnalyticsUserIdHelper.h"
#include "platform/Uuid.h"

namespace tether {

std::string UserIdStore::GetUserId() {
    // An absent key reads as "", so one look-up answers the common case.
    std::string id = _prefs.GetString(AnalyticsUserIdHelper::USER_ID_KEY);
    if (!id.empty() || _prefs.HasKey(AnalyticsUserIdHelper::USER_ID_KEY)) return id;
    _prefs.SetString(AnalyticsUserIdHelper::USER_ID_KEY, NewUuid());
    return _prefs.GetString(AnalyticsUserIdHelper::USER_ID_KEY);
}

}  // namespace tether
