#pragma once
// Cleans up one text for its machine when its state becomes active: removes diacritics and
// punctuation and lowers the case on request, and writes the outcome into a text variable.

#include "platform/Fsm.h"

namespace tether {

class RemoveAccentsOnString : public FsmAction {
  public:
    FsmString AccentedStr;
    bool RipAccents = false;
    bool RipPunctuation = false;
    bool IgnoreCase = false;
    FsmString Result;

    void Reset() override;
    void OnEnter() override;

  private:
    void DoRipping();
    NullableText RemoveDiacritics(const NullableText& text);
};

}  // namespace tether
