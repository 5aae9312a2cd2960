// XmlDatabaseConverter: turns a database spreadsheet (the XML spreadsheet
// format, namespace "urn:schemas-microsoft-com:office:spreadsheet") into a
// database text file beside it. One object per load: made on the spreadsheet
// name (which it loads), one conversion, released.
//
// The small form numbers the attribute lines from a start handle; the large
// form of the "GATT" suite takes database 0-3 of a workbook (the rows after
// its (n+1)-th "# Handle UUID (16 or 128bit)" header row, up to the next) and
// its handles from the sheet.
//
// Reading: the file is read whole (at most 64 MiB) and parsed as an untrusted
// document (gattdb/xml_document.h: no network, no entities, no document type).
// A row's cells are its child nodes other than whitespace-only text; a cell's
// text is the content of its ss:Data with whitespace runs made one space and
// the ends trimmed, in 8-bit Latin-1 ('?' for what does not map); a row's text
// is its cells' texts joined by one space.
//
// Writing: the output is written as a new file in the output's folder and
// renamed over the output only when the conversion completed, so a failed
// conversion leaves an earlier output as it was (and never a partial one).
//
// Failures are logged (category 68); one without a document (or whose
// document cannot be searched) also shows the "Issue in database file..."
// text as a level-4 line and an output-window line, without waiting for
// anyone. Every conversion then returns false.
//
// THREAD-SAFETY: one object is used on one thread.
#pragma once

#include <libxml/tree.h>

#include <memory>
#include <string>
#include <vector>

#include "gattdb/xml_document.h"

class XmlDatabaseConverter {
public:
    // The file read at most by a load.
    static constexpr std::size_t kMaxFileBytes = 64u * 1024 * 1024;

    explicit XmlDatabaseConverter(const std::string& fileName);
    ~XmlDatabaseConverter();

    XmlDatabaseConverter(const XmlDatabaseConverter&) = delete;
    XmlDatabaseConverter& operator=(const XmlDatabaseConverter&) = delete;

    // Reads and parses the spreadsheet; true when a document is held.
    bool LoadXmlFile(const std::string& fileName);
    // Every row of every worksheet, numbered from startHandle (in 32 bits: a
    // handle above 0xFFFF fails the conversion).
    bool ConvertSmallDatabase(const std::string& outputFileName, int startHandle);
    // Database databaseNumber (0-3) of the workbook.
    bool ConvertLargeDatabase(const std::string& outputFileName, int databaseNumber);
    // Drops the document.
    void Release();
    bool IsLoaded() const { return loaded_; }

private:
    // Writes one large-form row to out.
    void Write2QELFromRowNote(xmlNodePtr row, std::string& out, bool* ok);
    // The ss:Data child of a cell, or null.
    xmlNodePtr DataOf(xmlNodePtr cell, bool* ok) const;
    // The ";;" of a "#NAME?" cell: unless the next cell is a service kind or blank.
    void WriteFormulaCell(const std::vector<xmlNodePtr>& cells, std::size_t j, std::string& out, bool* ok) const;
    // The text of a row: its cells' texts joined by one space.
    std::string RowText(xmlNodePtr row) const;
    // The failure of a conversion without a (searchable) document.
    bool NoDocument();

    gattdb::xml::Document document_;
    std::unique_ptr<gattdb::xml::XPathContext> xpath_;
    bool loaded_ = false;
};
