// Golden texts of the HID family's descriptor, and its own entry line.
#include "valuetext/tests/value_text_support.h"

namespace {

using namespace valuetext_test;

// Adds no state to the shared fixture. One test compares texts, the other also pins the log lines
// from dispatch to exit.
class HidTextsTest : public ValueTextTest {};

TEST_F(HidTextsTest, ReportReference) {
    // The first octet is the id and the second the type; the third octet, 0x44, leaves no trace in
    // the text.
    ExpectGoldens(formatter, {
        {"report reference", 0x2908, {0x05, 0x01}, "Report ID = 0x05 Report Type = 0x01"},
        {"report reference from a longer value", 0x2908, {0xFF, 0x03, 0x44}, "Report ID = 0xFF Report Type = 0x03"},
    });
}

TEST_F(HidTextsTest, ReportReferenceEntryLineNamesTheFields) {
    EXPECT_EQ(TextOf(0x2908, {0x0A, 0x02}), "Report ID = 0x0A Report Type = 0x02");
    // The entry line already carries both fields, in two-digit hex like the text.
    EXPECT_EQ(TextLines(), (std::vector<std::string>{
                               "1 AttValueToText format = 1 type = 2908",
                               "8 ATT_REPORT_REFERENCE",
                               "1 GetReportReferenceText(id=0x0A, type=0x02)",
                               "2 GetReportReferenceText result = Report ID = 0x0A Report Type = 0x02",
                           }));
}

}  // namespace
