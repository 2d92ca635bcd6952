/*
 * Copies the stored user id into the caller's string, saving a new UUID first when there is none.
 */
#include "analytics/storage/UserIdStore.h"

#include "analytics/storage/AnalyticsUserIdHelper.h"
#include "platform/Uuid.h"

namespace tether {

std::string UserIdStore::GetUserId() {
    std::string id;
    CopyUserId(id);
    return id;
}

void UserIdStore::CopyUserId(std::string& into) {
    if (_prefs.CopyString(AnalyticsUserIdHelper::USER_ID_KEY, into)) return;
    _prefs.SetString(AnalyticsUserIdHelper::USER_ID_KEY, NewUuid());
    // Read back from the store, so the first call's id comes from the same place as later ones.
    _prefs.CopyString(AnalyticsUserIdHelper::USER_ID_KEY, into);
}

}  // namespace tether
