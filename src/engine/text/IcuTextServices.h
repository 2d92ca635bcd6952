#pragma once
// Text services on ICU. Collators are made once per locale and option set and kept; the current
// locale is looked up at every comparison, so changing it takes effect at the next one.
// The services may be called from any thread; calls are serialised because ICU collators must
// not be shared between threads.

#include <unicode/uversion.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "platform/Text.h"

U_NAMESPACE_BEGIN
class Collator;
class Normalizer2;
U_NAMESPACE_END

namespace tether {

class IcuTextServices : public TextServices {
  public:
    // The current locale starts as the process environment's (LC_ALL, LC_MESSAGES, LANG).
    IcuTextServices();
    explicit IcuTextServices(const std::string& localeId);
    ~IcuTextServices() override;

    std::string CurrentLocale() const override;
    void SetCurrentLocale(const std::string& localeId) override;

    int Compare(const NullableText& a, const NullableText& b, CompareOptions options) override;
    std::u16string NormalizeNfd(std::u16string_view text) override;
    std::u16string NormalizeNfc(std::u16string_view text) override;
    GeneralCategory CategoryOf(char16_t unit) const override;
    std::u16string ToLower(const NullableText& text) override;

    // The locale whose collation rules a locale id gets: the C/POSIX locale collates by the
    // root rules, since its own are plain code-point order.
    static std::string CollationLocaleFor(const std::string& localeId);
    // The locale whose data ICU uses for a locale id, found through ICU's fallback chain, as
    // ICU finds it when it collates or lower-cases: "zh_CN" gives "zh_Hans_CN", "de_XX" gives
    // "de", "tr_TR" itself. Empty for an id that would fall back to the root locale, whose
    // rules ICU would otherwise use without a word. The C and POSIX locales give en_US_POSIX.
    static std::string ResolveLocale(const std::string& localeId);
    // Collators made so far (for tests of the cache).
    std::size_t CollatorCount() const;

  private:
    icu::Collator* CollatorFor(const std::string& localeId, CompareOptions options);

    mutable std::mutex _mutex;
    std::string _currentLocale;
    bool _turkicCasing = false;
    std::map<std::pair<std::string, CompareOptions>, std::unique_ptr<icu::Collator>> _collators;
    // The current locale's collators by option, so that a comparison skips the map.
    icu::Collator* _current[3] = {nullptr, nullptr, nullptr};
    const icu::Normalizer2* _nfd = nullptr;
    const icu::Normalizer2* _nfc = nullptr;
};

}  // namespace tether
