/*
 * Loads an XML spreadsheet into a libxml2 tree and turns its rows into lines of
 * semicolon-separated fields that follow gattdb::kTitle. Loading keeps a document and an XPath
 * context; both conversions need the two, and Release drops them. A conversion opens its output
 * first, selects rows by XPath, builds the whole text in one string and hands it to CommitOutput
 * as the last step. The row logic gets cell content through DataOf and NormalisedText, and treats
 * a cell without ss:Data differently from one whose text is empty. A bool passed by pointer
 * carries search failures up to the conversion, which checks it before committing.
 */
#include "gattdb/xml_database_converter.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>

#include "gattdb/db_format.h"
#include "gattdb/db_log.h"
#include "platform/os/files.h"
#include "platform/os/replacing_file.h"

using gattdb::LogDb;
namespace xml = gattdb::xml;

namespace {

constexpr const char* kIssueText =
    "Issue in database file. Please verify the pixit value TSPX_tester_database_file is pointed to correct location.";

constexpr const char* kAllRows = "//ss:Worksheet//ss:Row";
constexpr const char* kWorksheets = "//ss:Worksheet";
// Absolute: from a worksheet it still gives every row of the workbook.
constexpr const char* kWorkbookRows = "//ss:Row";
// A relative path, so it matches a direct child of the context cell; an ss:Data nested deeper, for
// example inside a cell comment, is not picked up.
constexpr const char* kCellData = "ss:Data";

// Sought in the joined text of a row, so the header is found even when its words are spread over
// several cells.
constexpr const char* kHeaderRowText = "# Handle UUID (16 or 128bit)";
// Indexed by the database number, so the order of the names matters.
constexpr std::array<const char*, 4> kWorksheetNames = {"Small Database", "Large Database 1", "Large Database 2",
                                                        "Large Database 3"};
// Cell texts of the kind column that add two fields before the kind.
constexpr std::array<const char*, 6> kKindTexts = {"Value",           "Characteristic", "Descriptor",
                                                   "Long descriptor", "Aggregate",      "Service Changed"};
constexpr const char* kFormulaText = "#NAME?";
constexpr const char* kIncludeText = "Include";
constexpr const char* kHandleKey = "handle=";
constexpr const char* kUuidKey = "UUID=";
constexpr const char* kPropertiesKey = "{properties=";

// Large-form cell positions.
constexpr std::size_t kTypeCell = 2;
constexpr std::size_t kUuid128Cell = 3;
constexpr std::size_t kKindCell = 4;
constexpr std::size_t kIncludeCell = 5;
constexpr std::size_t kIncludeValueCell = 10;
constexpr std::size_t kCharacteristicValueCell = 11;
// The fields a large-form line is padded to.
constexpr std::size_t kLargeFormFields = 12;

// A cell text of six no-break spaces, or what they became after a lossy
// conversion, counts as empty.
bool IsBlankText(const std::string& text) { return text == std::string(6, '\xA0') || text == "??????"; }

// Looks at the first character alone: "12a" passes and " 1" would not, which is why callers hand
// in text whose ends are already trimmed.
bool StartsWithDigit(const std::string& text) { return !text.empty() && text[0] >= '0' && text[0] <= '9'; }

// The text without the part from its first "handle=" up to its first "UUID=";
// unchanged when either is missing or they are out of order.
std::string WithoutHandle(const std::string& text) {
    // For example "{properties=02,handle=0003,UUID=2A00}" becomes "{properties=02,UUID=2A00}": the
    // cut starts at the 'h' and ends just before "UUID=", so the comma between the two goes as
    // well.
    const std::size_t handle = text.find(kHandleKey);
    const std::size_t uuid = text.find(kUuidKey);
    if (handle == std::string::npos || uuid == std::string::npos || uuid < handle) return text;
    return text.substr(0, handle) + text.substr(uuid);
}

// Reads the whole file (at most the cap); false with errno set.
bool ReadWhole(const std::string& name, std::string* bytes) {
    // Only a regular file, opened without blocking on a FIFO or a device.
    const int fd = os::OpenRegularFile(name, O_RDONLY);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = ::fstat(fd, &info) == 0;
    // A file of exactly kMaxFileBytes is still accepted. EFBIG is set by hand because no system
    // call failed here, yet the caller reports errno as the reason.
    if (ok && static_cast<uint64_t>(info.st_size) > XmlDatabaseConverter::kMaxFileBytes) {
        errno = EFBIG;
        ok = false;
    }
    if (ok) {
        bytes->clear();
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::read(fd, chunk, sizeof chunk);
            if (n < 0) {
                // An interrupted read delivered nothing, so it is repeated instead of being taken
                // for a failure.
                if (errno == EINTR) continue;
                ok = false;
                break;
            }
            if (n == 0) break;
            // The size from fstat is a snapshot, so the cap is tested again before each append and
            // bytes cannot grow past it.
            if (bytes->size() + static_cast<std::size_t>(n) > XmlDatabaseConverter::kMaxFileBytes) {
                errno = EFBIG;  // grew while being read
                ok = false;
                break;
            }
            bytes->append(chunk, static_cast<std::size_t>(n));
        }
    }
    // close may overwrite errno, and LoadXmlFile logs errno after this function returns, so the
    // value is carried across the call.
    const int error = errno;
    ::close(fd);
    errno = error;
    return ok;
}

bool OpenOutput(os::ReplacingFile& file, const std::string& output) {
    if (file.Open(output)) return true;
    LogDb(kvlog::kError, "Failed to open/create output file %s! Please make sure file is writable.", output);
    return false;
}

// The finished text is written and committed in one go; if either step fails, the new file is
// abandoned and the conversion reports false.
bool CommitOutput(os::ReplacingFile& file, const std::string& output, const std::string& text) {
    if (file.Write(text) && file.Commit()) return true;
    LogDb(kvlog::kError, "Failed to open/create output file %s! Please make sure file is writable.", output);
    file.Abandon();
    return false;
}

}  // namespace

// The result of the load is dropped here. A caller learns of a failure from IsLoaded, or from a
// conversion that returns false.
XmlDatabaseConverter::XmlDatabaseConverter(const std::string& fileName) { LoadXmlFile(fileName); }

XmlDatabaseConverter::~XmlDatabaseConverter() { Release(); }

bool XmlDatabaseConverter::LoadXmlFile(const std::string& fileName) {
    if (fileName.empty()) {
        LogDb(kvlog::kError, "Xml file name cannot be empty");
        return false;
    }
    // A held document wins over the new name: loading a second spreadsheet into the same object
    // needs Release first.
    if (loaded_) return true;
    std::string bytes;
    if (!ReadWhole(fileName, &bytes)) {
        LogDb(kvlog::kError, "Failed to load xml data. Error: %d", errno);
        return false;
    }
    int code = 0;
    xml::Document document = xml::Document::Parse(bytes, &code);
    if (!document) {
        if (document.failure() == xml::Document::Failure::kDocumentType) {
            LogDb(kvlog::kError, "Xml file %s declares a document type, which database spreadsheets never do; it is not read.",
                  fileName);
        }
        LogDb(kvlog::kError, "Failed to load xml data. Error: %d", code);
        return false;
    }
    // The context refers to the tree, not to the Document object, so it stays valid when the
    // Document is moved into the member below. The members are assigned only after both steps
    // succeeded, so a failed load leaves the object unloaded.
    auto xpath = std::make_unique<xml::XPathContext>(document);
    if (!*xpath) {
        LogDb(kvlog::kError, "Failed to load xml data. Error: %d", static_cast<int>(XML_ERR_NO_MEMORY));
        return false;
    }
    document_ = std::move(document);
    xpath_ = std::move(xpath);
    loaded_ = true;
    return true;
}

void XmlDatabaseConverter::Release() {
    // The context points into the tree, so it has to go before the document is replaced.
    xpath_.reset();
    document_ = xml::Document();
    loaded_ = false;
}

bool XmlDatabaseConverter::NoDocument() {
    // Shown to the operator without waiting for an answer: nothing may block
    // the test-case thread.
    LogDb(kvlog::kError, "%s", kIssueText);
    gattdb::DbLog()->RTI_SendLogToOutputWindow("%s", kIssueText);
    return false;
}

// Select sets its flag to true on success, so it gets a local one; *ok is only ever cleared here,
// which lets one flag gather failures over many cells. A null result with *ok untouched just means
// the cell has no ss:Data.
xmlNodePtr XmlDatabaseConverter::DataOf(xmlNodePtr cell, bool* ok) const {
    bool selected = false;
    xmlNodePtr data = xpath_->SelectFirst(kCellData, cell, &selected);
    if (!selected) *ok = false;
    return data;
}

void XmlDatabaseConverter::WriteFormulaCell(const std::vector<xmlNodePtr>& cells, std::size_t j, std::string& out,
                                            bool* ok) const {
    // The formula cell's own text is not written; the cell after it decides. Nothing is added when
    // there is no next cell or it has no ss:Data. A next cell with plain empty text does not count
    // as blank here and still gives ";;".
    if (j + 1 >= cells.size()) return;
    xmlNodePtr next = DataOf(cells[j + 1], ok);
    if (next == nullptr) return;
    const std::string text = xml::NormalisedText(next);
    if (text != "Primary Service" && text != "Secondary Service" && !IsBlankText(text)) out += ";;";
}

std::string XmlDatabaseConverter::RowText(xmlNodePtr row) const {
    std::string text;
    for (xmlNodePtr cell : xml::Cells(row)) {
        // Takes the content of the whole cell, not just its ss:Data. Empty cells leave doubled
        // spaces, which the final collapse removes, so "#", "Handle", "", "UUID (16 or 128bit)"
        // still reads as the header text.
        if (!text.empty()) text += ' ';
        text += xml::NormalisedText(cell);
    }
    return xml::CollapseWhitespace(text);
}

bool XmlDatabaseConverter::ConvertSmallDatabase(const std::string& outputFileName, int startHandle) {
    if (!loaded_ || !xpath_) return NoDocument();
    os::ReplacingFile file;
    if (!OpenOutput(file, outputFileName)) return false;

    bool ok = true;
    const std::vector<xmlNodePtr> rows = xpath_->Select(kAllRows, nullptr, &ok);
    if (!ok) return NoDocument();
    std::string out(gattdb::kTitle);
    bool started = false;
    // Wider than a handle on purpose: counting past 0xFFFF gives 0x10000 instead of wrapping, and
    // the range check below can see it.
    int64_t handle = startHandle;
    for (xmlNodePtr row : rows) {
        const std::vector<xmlNodePtr> cells = xml::Cells(row);
        const std::size_t n = cells.size();
        for (std::size_t j = 0; j < n; ++j) {
            xmlNodePtr data = DataOf(cells[j], &ok);
            if (data == nullptr) {
                // Before the first "1" cell, missing cells are passed over, so sheet headings add
                // no fields and do not move the handle.
                if (!started) continue;
                // A row whose first cell has no data separates groups. With the next handle at
                // 0x0015, 0x15 + 32 = 0x35 is rounded down to 0x30. This comes before the width
                // test, so a separator row of one cell also jumps; a row with no cells at all does
                // not enter the loop and leaves the handle alone.
                if (j == 0) {
                    // The only jump: the next multiple of 16 that lies 17 to 32 above.
                    handle = (handle + 32) & ~int64_t{0xF};
                    break;
                }
                // A missing third cell stands for two empty fields, any other for one.
                out += j == 2 ? ";;" : ";";
                continue;
            }
            const std::string text = xml::NormalisedText(data);
            // Rows of fewer than four cells are not attribute rows; they contribute nothing but
            // the line end below.
            if (n < 4) break;
            if (j == 0 && text.empty()) break;
            // The numbering column starts at 1, so this text marks the first attribute row. The
            // flag stays set for all later rows, including those of further worksheets.
            if (text == "1") started = true;
            if (text == kFormulaText) {
                WriteFormulaCell(cells, j, out, &ok);
                continue;
            }
            if (!started) continue;
            if (j == 0 && StartsWithDigit(text)) {
                // Checked when a handle is about to be used, not when it is advanced: a last row
                // at 0xFFFF is fine although handle then becomes 0x10000, and only another
                // numbered row fails.
                if (handle < 1 || handle > 0xFFFF) {
                    LogDb(kvlog::kError,
                          "Spreadsheet rows numbered from 0x%X run out of the handle range at 0x%llX; nothing is written.",
                          startHandle, static_cast<long long>(handle));
                    return false;
                }
                // The sheet's row number is replaced by the running handle in four lowercase hex
                // digits: 31 is written as "001f;".
                out += fmt::sprintf("%.4x;", handle);
                ++handle;
            } else {
                out += (IsBlankText(text) ? std::string() : text) + ";";
            }
        }
        // Reached for skipped rows too, so the output has one line end per spreadsheet row.
        out += gattdb::kLineEnd;
    }
    // Catches a cell search that failed inside the loops, where it looked like a cell without
    // data.
    if (!ok) return NoDocument();
    return CommitOutput(file, outputFileName, out);
}

bool XmlDatabaseConverter::ConvertLargeDatabase(const std::string& outputFileName, int databaseNumber) {
    if (!loaded_ || !xpath_) return NoDocument();
    os::ReplacingFile file;
    if (!OpenOutput(file, outputFileName)) return false;
    // Keeps the index into the four worksheet names below in range.
    if (databaseNumber < 0 || databaseNumber > 3) {
        LogDb(kvlog::kExit, "Error! Support up to 4 Databases. index=%d", databaseNumber);
        return false;
    }
    bool ok = true;
    const std::vector<xmlNodePtr> worksheets = xpath_->Select(kWorksheets, nullptr, &ok);
    if (!ok) return NoDocument();
    // The closing quote makes the name match in full. The comparison is on serialised text, so it
    // depends on the prefix "ss" being spelled out in the file, unlike the XPath searches, which
    // go by namespace.
    const std::string nameText =
        std::string("ss:Name=\"") + kWorksheetNames[static_cast<std::size_t>(databaseNumber)] + "\"";

    std::string out(gattdb::kTitle);
    for (xmlNodePtr worksheet : worksheets) {
        if (xml::Serialised(document_.get(), worksheet).find(nameText) == std::string::npos) continue;
        const std::vector<xmlNodePtr> rows = xpath_->Select(kWorkbookRows, worksheet, &ok);
        if (!ok) return NoDocument();
        // Counts header rows from the top of the workbook, since the selected rows are not limited
        // to this worksheet. For database 1, the second header makes it 2 and rows are written
        // until the third makes it 3. Headers of the other databases are counted as well and each
        // leaves a line end.
        int found = 0;
        for (std::size_t k = 0; k < rows.size(); ++k) {
            const std::string text = RowText(rows[k]);
            if (text.find(kHeaderRowText) != std::string::npos) {
                LogDb(kvlog::kEntry, "Found start Row[%d]=%s, db=%d", static_cast<int>(k), text, found);
                ++found;
                out += gattdb::kLineEnd;
            } else if (found == databaseNumber + 1) {
                LogDb(kvlog::kEntry, "Write2QELFromRowNote() - Row[%d]=%s", static_cast<int>(k), text);
                Write2QELFromRowNote(rows[k], out, &ok);
                out += gattdb::kLineEnd;
            }
        }
    }
    if (!ok) return NoDocument();
    return CommitOutput(file, outputFileName, out);
}

// Maps cells to fields by position. Cell 0 decides whether the row is a data row, so dataRow must
// be set before the later cells are looked at; the kind and include flags likewise steer cells
// further right.
void XmlDatabaseConverter::Write2QELFromRowNote(xmlNodePtr row, std::string& out, bool* ok) {
    const std::vector<xmlNodePtr> cells = xml::Cells(row);
    const std::size_t n = cells.size();
    bool dataRow = false;
    bool kindSeen = false;
    bool includeRow = false;
    for (std::size_t i = 0; i < n; ++i) {
        xmlNodePtr data = DataOf(cells[i], ok);
        if (data == nullptr) {
            if (dataRow) {
                LogDb(kvlog::kEntry, "Write2QELFromRowNote() - empty(%d)", static_cast<int>(i));
                // An absent 128-bit type cell adds no field, because the type field has been
                // written from cell 2 already.
                if (i != kUuid128Cell) out += ";";
            }
            continue;
        }
        const std::string text = xml::NormalisedText(data);
        if (i == 0 && StartsWithDigit(text)) dataRow = true;
        if (text == kFormulaText) {
            WriteFormulaCell(cells, i, out, ok);
            continue;
        }
        if (!dataRow) continue;
        LogDb(kvlog::kEntry, "Write2QELFromRowNote() - j=%d, text=%s", static_cast<int>(i), text);
        const std::string cellText = IsBlankText(text) ? std::string() : text;
        if (i == 0) continue;  // the row number; the handle is cell 1
        if (i == kTypeCell) {
            // The sheet holds the type without a prefix: "2803" becomes "0x2803;".
            out += "0x" + cellText + ";";
        } else if (i == kUuid128Cell && text.size() == 32 && StartsWithDigit(text)) {
            // a 128-bit type written in cell 2 already
        } else if (i == kKindCell && [&] {
                       for (const char* kind : kKindTexts)
                           if (text.find(kind) != std::string::npos) return true;
                       return false;
                   }()) {
            kindSeen = true;
            // The two empty fields come first, so "Descriptor" gives ";;Descriptor;". The kinds
            // are matched as substrings; a text such as "Primary Service" matches none and ends up
            // as a single plain field.
            out += ";;" + text + ";";
        } else if (i == kIncludeCell && text == kIncludeText) {
            // Remembered for cell 10, whose handle part is cut on include rows alone.
            includeRow = true;
            out += std::string(kIncludeText) + ";;";
        } else if (i == kIncludeValueCell && includeRow) {
            out += WithoutHandle(cellText) + ";";
        } else if (i == kCharacteristicValueCell && text.find(kPropertiesKey) != std::string::npos &&
                   text.find(kHandleKey) != std::string::npos) {
            out += WithoutHandle(cellText) + ";";
        } else {
            out += cellText + ";";
        }
    }
    if (dataRow) {
        out += ";";
        // Fills short rows up with empty fields. A row of 5 cells gets 7 more separators without a
        // kind (5 to 11), but 3 with one (5, 8, 11), as the step is then 3. A row of 12 or more
        // cells gets just the separator above.
        for (std::size_t counter = n; counter < kLargeFormFields; counter += kindSeen ? 3 : 1) out += ";";
    }
}
