/*
 * Describes the two text actions to the action registry, so that a graph can name them and fill
 * their fields. Each field name is tied to a member pointer, which is how a value in the graph
 * reaches the action object. It has to run before a graph that uses these actions is loaded.
 */
#include "actions/Registration.h"

#include "actions/RemoveAccentsOnString.h"
#include "actions/StringCompareAdvanced.h"

namespace tether {

void RegisterTextActions(FsmActionRegistry& registry) {
    // The calls form one chain in which Required, VariableOnly, Section and Tooltip follow the
    // Field they describe, so a new field must not be put between a field and its modifiers.
    registry.Register<StringCompareAdvanced>("StringCompareAdvanced")
        .Category("Logic")
        .Description(
            "Compares 2 Strings and sends Events based on the result. This version has a few extra "
            "options.")
        .Field("stringVariable", &StringCompareAdvanced::stringVariable)
        .Required()
        .VariableOnly()
        .Field("compareTo", &StringCompareAdvanced::compareTo)
        .Field("equalEvent", &StringCompareAdvanced::equalEvent)
        .Field("notEqualEvent", &StringCompareAdvanced::notEqualEvent)
        .Field("storeResult", &StringCompareAdvanced::storeResult)
        .VariableOnly()
        .Tooltip("Store the true/false result in a bool variable.")
        .Field("everyFrame", &StringCompareAdvanced::everyFrame)
        .Tooltip("Repeat every frame. Useful if any of the strings are changing over time.")
        .Field("ignoreAccents", &StringCompareAdvanced::ignoreAccents)
        .Section("OPTIONAL")
        .Tooltip("Ignore accents in current culture, e.g. ø, å etc. ")
        .Field("ignoreCase", &StringCompareAdvanced::ignoreCase)
        .Tooltip("Ignore case sensitivity");

    // The strings are the keys that graphs use, such as "AccentedStr" and "Result"; renaming one
    // breaks the graphs that contain it.
    registry.Register<RemoveAccentsOnString>("RemoveAccentsOnString")
        .Category("String")
        .Field("AccentedStr", &RemoveAccentsOnString::AccentedStr)
        .Section("Input")
        .Tooltip("String to rip")
        .Field("RipAccents", &RemoveAccentsOnString::RipAccents)
        .Section("Options")
        .Field("RipPunctuation", &RemoveAccentsOnString::RipPunctuation)
        .Field("IgnoreCase", &RemoveAccentsOnString::IgnoreCase)
        .Field("Result", &RemoveAccentsOnString::Result)
        .Section("Result")
        .Tooltip("Finished string");
}

}  // namespace tether
