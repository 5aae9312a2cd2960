// A small RAII layer over libxml2 for reading database spreadsheets: a parsed
// document, an XPath context with the prefix "ss" bound to the spreadsheet
// namespace, node lists, and the text rules the converter reads cells with.
//
// Parsing is for untrusted files: the bytes are parsed from memory with
// XML_PARSE_NONET only (no entity substitution, no DTD loading, no XInclude),
// and a document that declares a document type is refused before its internal
// subset is read, since reading a node's content would expand its internal
// entities. libxml2's own messages go to the database log (category 68,
// level 4), never to stderr.
//
// OWNERSHIP: Document owns the libxml2 tree; node pointers from it (and the
// lists of Select) stay valid while the Document lives. XPathContext must not
// outlive its Document.
//
// THREAD-SAFETY: the parser is initialised once per process; each object is
// used on one thread (libxml2's error hooks are set per thread).
#pragma once

#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace gattdb::xml {

inline constexpr const char* kSpreadsheetNamespace = "urn:schemas-microsoft-com:office:spreadsheet";
inline constexpr const char* kSpreadsheetPrefix = "ss";

// libxml2's initialisation, once per process.
void EnsureParser();

// While alive, libxml2's messages on this thread go to the database log.
class ErrorRedirect {
public:
    ErrorRedirect();
    ~ErrorRedirect();
    ErrorRedirect(const ErrorRedirect&) = delete;
    ErrorRedirect& operator=(const ErrorRedirect&) = delete;

private:
    void* previousGenericContext_;
    xmlGenericErrorFunc previousGeneric_;
    void* previousStructuredContext_;
    xmlStructuredErrorFunc previousStructured_;
};

class Document {
public:
    // Why a parse gave no document.
    enum class Failure { kNone, kNotWellFormed, kDocumentType };

    Document() = default;
    // Parses the bytes; an empty document and failure() tell why when it fails.
    // errorCode is libxml2's error number of a parse that failed.
    static Document Parse(std::string_view bytes, int* errorCode);

    explicit operator bool() const { return doc_ != nullptr; }
    xmlDocPtr get() const { return doc_.get(); }
    Failure failure() const { return failure_; }

private:
    struct Free {
        void operator()(xmlDocPtr doc) const { xmlFreeDoc(doc); }
    };
    std::unique_ptr<xmlDoc, Free> doc_;
    Failure failure_ = Failure::kNone;
};

class XPathContext {
public:
    // A context over the document with "ss" bound; empty when libxml2 cannot make one.
    explicit XPathContext(const Document& document);
    explicit operator bool() const { return context_ != nullptr; }
    // The nodes the expression selects from contextNode (the document when
    // null), in document order. ok is false when the expression failed.
    std::vector<xmlNodePtr> Select(const char* expression, xmlNodePtr contextNode, bool* ok) const;
    // The first node selected, or null.
    xmlNodePtr SelectFirst(const char* expression, xmlNodePtr contextNode, bool* ok) const;

private:
    struct Free {
        void operator()(xmlXPathContextPtr context) const { xmlXPathFreeContext(context); }
    };
    std::unique_ptr<xmlXPathContext, Free> context_;
};

// The node's text content with every run of XML whitespace made one space and
// the ends trimmed, as 8-bit Latin-1 ('?' for characters outside it).
std::string NormalisedText(xmlNodePtr node);
// The children of a row that count as its cells: every child node except
// text nodes of whitespace only.
std::vector<xmlNodePtr> Cells(xmlNodePtr row);
// The node serialised as XML text (UTF-8).
std::string Serialised(xmlDocPtr doc, xmlNodePtr node);

// UTF-8 to 8-bit Latin-1; what does not map (or is not valid UTF-8) becomes '?'.
std::string Utf8ToLatin1(std::string_view utf8);
// Runs of space, tab, CR and LF made one space, the ends trimmed.
std::string CollapseWhitespace(std::string_view text);

}  // namespace gattdb::xml
