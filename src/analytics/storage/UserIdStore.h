#pragma once
// The installation's user id, kept in the preference store it is handed: made once, then read
// from the store at every call. AnalyticsUserIdHelper forwards to the current runtime's one.
// Main thread.

#include <cstdint>
#include <string>

#include "platform/Prefs.h"

namespace tether {

class UserIdStore {
  public:
    explicit UserIdStore(IPreferenceStore& prefs) : _prefs(prefs) {}

    std::string GetUserId();
    // The same, into a buffer the caller keeps: for a read on every event.
    void CopyUserId(std::string& into);
    // The store's revision: read before a copy, and while it stays the same, so does the id.
    std::uint64_t Revision() const { return _prefs.Revision(); }

  private:
    IPreferenceStore& _prefs;
};

}  // namespace tether
