#include "actions/RemoveAccentsOnString.h"

#include <exception>

namespace tether {

void RemoveAccentsOnString::Reset() {
    AccentedStr = {};
    RipAccents = false;
    RipPunctuation = false;
    IgnoreCase = false;
    Result = {};
}

void RemoveAccentsOnString::OnEnter() {
    DoRipping();
    Finish();
}

void RemoveAccentsOnString::DoRipping() {
    // A failing step (an absent handle, a null text a step cannot take) leaves Result as it was
    // and goes to the error report with its own message.
    try {
        NullableText text = AccentedStr.Value();
        if (RipAccents) text = RemoveDiacritics(text);
        if (RipPunctuation) {
            TextServices& services = Fsm().Text();
            text =
                FilterCodeUnits(text, [&](char16_t unit) { return !services.IsPunctuation(unit); });
        }
        if (IgnoreCase) text = Fsm().Text().ToLower(text);
        Result.SetValue(std::move(text));
    } catch (const std::exception& failure) {
        ReportError(failure.what());
    }
}

NullableText RemoveAccentsOnString::RemoveDiacritics(const NullableText& text) {
    if (!text || text->empty()) return text;
    TextServices& services = Fsm().Text();
    std::u16string decomposed = services.NormalizeNfd(*text);
    std::u16string kept = FilterCodeUnits(std::u16string_view(decomposed), [&](char16_t unit) {
        return services.CategoryOf(unit) != GeneralCategory::Mn;
    });
    return services.NormalizeNfc(kept);
}

}  // namespace tether
