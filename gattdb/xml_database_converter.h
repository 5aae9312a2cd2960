// XmlDatabaseConverter: turns a database spreadsheet (the XML spreadsheet
// format, namespace "urn:schemas-microsoft-com:office:spreadsheet") into a
// database text file beside it. One object per load: made on the spreadsheet
// name (which it loads), one conversion, released.
//
// The small form numbers the attribute lines from a start handle; the large
// form of the "GATT" suite takes database 0-3 of a workbook and its handles
// from the sheet.
//
// This build reads no spreadsheet yet: loading fails ("Failed to load xml
// data. Error: %d"), and every conversion then fails as one without a
// document does (a logged, non-blocking error; false), which the loader
// reports as a failed conversion.
//
// THREAD-SAFETY: one object is used on one thread.
#pragma once

#include <string>

class XmlDatabaseConverter {
public:
    explicit XmlDatabaseConverter(const std::string& fileName);
    ~XmlDatabaseConverter();

    XmlDatabaseConverter(const XmlDatabaseConverter&) = delete;
    XmlDatabaseConverter& operator=(const XmlDatabaseConverter&) = delete;

    bool LoadXmlFile(const std::string& fileName);
    bool ConvertSmallDatabase(const std::string& outputFileName, int startHandle);
    bool ConvertLargeDatabase(const std::string& outputFileName, int databaseNumber);
    void Release();
    bool IsLoaded() const { return loaded_; }

private:
    // The failure of a conversion without a document.
    bool NoDocument();
    bool loaded_ = false;
};
