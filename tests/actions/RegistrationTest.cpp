/*
 * Checks what the text actions' registration records about two actions: their category,
 * description and fields. The test fills a fresh registry, looks up each action by name and passes
 * it to ExpectFields with a table of expected rows. Rows and fields are compared by position, so
 * reordering the fields in the registration fails the test even when their contents are unchanged.
 */
#include <gtest/gtest.h>

#include "actions/Registration.h"

namespace tether {
namespace {

struct FieldRow {
    const char* name;
    FsmFieldKind kind;
    bool required;
    bool variableOnly;
    const char* section;
    const char* tooltip;
};

void ExpectFields(const FsmActionTypeInfo& info, const std::vector<FieldRow>& rows) {
    // This check is fatal because the loop indexes the fields by row number: with eight rows and
    // seven fields, the last pass would read past the end. It returns from this helper only; the
    // calling test goes on.
    ASSERT_EQ(info.fields.size(), rows.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const FsmFieldInfo& field = info.fields[i];
        // Adds the row's name to each failure message of this pass. The checks below are not
        // fatal, so one run reports all the mismatches of a field.
        SCOPED_TRACE(rows[i].name);
        EXPECT_EQ(field.name, rows[i].name);
        EXPECT_EQ(field.kind, rows[i].kind);
        EXPECT_EQ(field.metadata.required, rows[i].required);
        EXPECT_EQ(field.metadata.variableOnly, rows[i].variableOnly);
        EXPECT_EQ(field.metadata.section, rows[i].section);
        EXPECT_EQ(field.metadata.tooltip, rows[i].tooltip);
    }
}

TEST(TextActionRegistrationTest, EditorMetadataInDeclarationOrder) {
    FsmActionRegistry registry;
    RegisterTextActions(registry);

    const FsmActionTypeInfo* compare = registry.Find("StringCompareAdvanced");
    // The pointer is dereferenced next, so an action that was not found has to end the test here.
    ASSERT_NE(compare, nullptr);
    EXPECT_EQ(compare->category, "Logic");
    EXPECT_EQ(compare->description,
              "Compares 2 Strings and sends Events based on the result. This version has a few "
              "extra options.");
    // The two flags are independent: stringVariable is both required and limited to variables,
    // while storeResult is limited to variables without being required. Tooltips are compared in
    // full, so the space that ends the ignoreAccents text belongs to the expected value.
    ExpectFields(
        *compare,
        {{"stringVariable", FsmFieldKind::String, true, true, "", ""},
         {"compareTo", FsmFieldKind::String, false, false, "", ""},
         {"equalEvent", FsmFieldKind::Event, false, false, "", ""},
         {"notEqualEvent", FsmFieldKind::Event, false, false, "", ""},
         {"storeResult", FsmFieldKind::Bool, false, true, "",
          "Store the true/false result in a bool variable."},
         {"everyFrame", FsmFieldKind::PlainBool, false, false, "",
          "Repeat every frame. Useful if any of the strings are changing over time."},
         {"ignoreAccents", FsmFieldKind::PlainBool, false, false, "OPTIONAL",
          "Ignore accents in current culture, e.g. ø, å etc. "},
         {"ignoreCase", FsmFieldKind::PlainBool, false, false, "", "Ignore case sensitivity"}});

    const FsmActionTypeInfo* strip = registry.Find("RemoveAccentsOnString");
    ASSERT_NE(strip, nullptr);
    EXPECT_EQ(strip->category, "String");
    EXPECT_EQ(strip->description, "");
    ExpectFields(*strip,
                 {{"AccentedStr", FsmFieldKind::String, false, false, "Input", "String to rip"},
                  {"RipAccents", FsmFieldKind::PlainBool, false, false, "Options", ""},
                  {"RipPunctuation", FsmFieldKind::PlainBool, false, false, "", ""},
                  {"IgnoreCase", FsmFieldKind::PlainBool, false, false, "", ""},
                  {"Result", FsmFieldKind::String, false, false, "Result", "Finished string"}});
}

}  // namespace
}  // namespace tether
