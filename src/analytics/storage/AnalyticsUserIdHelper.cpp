/*
 * Gives the stored user id, first saving a new UUID when the store lacks the key, so later calls
 * read the same one.
 */
#include "analytics/storage/AnalyticsUserIdHelper.h"

#include "analytics/storage/AnalyticsContext.h"
#include "platform/Uuid.h"

namespace tether {

std::string AnalyticsUserIdHelper::GetUserId() {
    IPreferenceStore& store = AnalyticsContext::Current().Prefs();
    if (!store.HasKey(USER_ID_KEY)) store.SetString(USER_ID_KEY, NewUuid());
    return store.GetString(USER_ID_KEY);
}

}  // namespace tether
