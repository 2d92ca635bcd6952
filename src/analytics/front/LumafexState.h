#pragma once
// What the public reporting operations keep: the settings the start-up object loaded and the
// stored attribution token. Owned by the AnalyticsFront; Lumafex's static operations forward to
// the current runtime's one. Main thread only.

#include <optional>
#include <string>

#include "analytics/front/LumafexSettings.h"

namespace tether {

class LumafexState {
  public:
    // The attribution SDK's Android application token with every space removed. Empty until
    // the settings are loaded.
    std::string GetToken() const;
    // Keeps the Android attribution token in Token() and gives it back.
    std::string GetAndStoreToken();
    const std::string& Token() const { return _token; }

    // The settings that the start-up object loaded, or null before that.
    const LumafexSettings* Settings() const { return _settings ? &*_settings : nullptr; }
    void SetSettings(const LumafexSettings& settings) { _settings = settings; }

  private:
    std::string _token;
    std::optional<LumafexSettings> _settings;
};

}  // namespace tether
