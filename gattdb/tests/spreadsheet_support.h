// SpreadsheetML texts for the converter tests: worksheets of rows of cells,
// a cell with a text (in ss:Data) or without data (a styled empty cell),
// written indented or all on one line.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace dbtest {

using XCell = std::optional<std::string>;  // nullopt: a cell without ss:Data
using XRow = std::vector<XCell>;

struct XSheet {
    std::string name;
    std::vector<XRow> rows;
};

inline std::string XmlEscaped(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else out += c;
    }
    return out;
}

inline std::string Workbook(const std::vector<XSheet>& sheets, bool indented = true) {
    const std::string nl = indented ? "\n" : "";
    auto pad = [&](int depth) { return indented ? std::string(static_cast<std::size_t>(depth) * 2, ' ') : ""; };
    std::string out = "<?xml version=\"1.0\"?>" + nl +
                      "<Workbook xmlns=\"urn:schemas-microsoft-com:office:spreadsheet\""
                      " xmlns:ss=\"urn:schemas-microsoft-com:office:spreadsheet\">" + nl;
    for (const XSheet& sheet : sheets) {
        out += pad(1) + "<Worksheet ss:Name=\"" + XmlEscaped(sheet.name) + "\">" + nl + pad(2) + "<Table>" + nl;
        for (const XRow& row : sheet.rows) {
            out += pad(3) + "<Row>" + nl;
            for (const XCell& cell : row) {
                if (cell) {
                    out += pad(4) + "<Cell><Data ss:Type=\"String\">" + XmlEscaped(*cell) + "</Data></Cell>" + nl;
                } else {
                    out += pad(4) + "<Cell ss:StyleID=\"s21\"/>" + nl;
                }
            }
            out += pad(3) + "</Row>" + nl;
        }
        out += pad(2) + "</Table>" + nl + pad(1) + "</Worksheet>" + nl;
    }
    return out + "</Workbook>" + nl;
}

// A small-form data row: number, UUID, two texts, type, RD, WR, IND, NOT, value.
inline XRow SmallRow(const std::string& number, const std::string& uuid, const std::string& value,
                     const std::string& rd = "R", const std::string& wr = "N") {
    return {number, uuid, "name", "text", "Value", rd, wr, "N", "N", value};
}

inline XRow SmallHeader() { return {"#", "UUID", "Name", "Description", "Type", "RD", "WR", "IND", "NOT", "Value"}; }

}  // namespace dbtest
