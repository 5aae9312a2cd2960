#include "gattdb/xml_database_converter.h"

#include <cerrno>

#include "gattdb/db_log.h"

namespace {
constexpr const char* kIssueText =
    "Issue in database file. Please verify the pixit value TSPX_tester_database_file is pointed to correct location.";
}

XmlDatabaseConverter::XmlDatabaseConverter(const std::string& fileName) { LoadXmlFile(fileName); }

XmlDatabaseConverter::~XmlDatabaseConverter() { Release(); }

bool XmlDatabaseConverter::LoadXmlFile(const std::string& fileName) {
    if (fileName.empty()) {
        gattdb::LogDb(kvlog::kError, "Xml file name cannot be empty");
        return false;
    }
    if (loaded_) return true;
    gattdb::LogDb(kvlog::kError, "Failed to load xml data. Error: %d", 0);
    return false;
}

bool XmlDatabaseConverter::ConvertSmallDatabase(const std::string&, int) { return loaded_ ? false : NoDocument(); }

bool XmlDatabaseConverter::ConvertLargeDatabase(const std::string&, int) { return loaded_ ? false : NoDocument(); }

void XmlDatabaseConverter::Release() { loaded_ = false; }

bool XmlDatabaseConverter::NoDocument() {
    // Shown to the operator without waiting for an answer: nothing may block
    // the test-case thread.
    gattdb::LogDb(kvlog::kError, "%s", kIssueText);
    gattdb::DbLog()->RTI_SendLogToOutputWindow("%s", kIssueText);
    return false;
}
