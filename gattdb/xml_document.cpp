/*
 * Wraps libxml2 so that the converter can parse bytes into a tree, search it by XPath and read
 * nodes as plain 8-bit text. Parse produces the Document, an XPathContext is built on it, and the
 * node pointers it selects are then passed to Cells, NormalisedText and Serialised. Parsing,
 * searching and serialising each hold an ErrorRedirect for their duration, which sends libxml2's
 * messages to the database log and afterwards puts the earlier handlers back. Failures come back
 * as empty results, with a flag or code where the caller must tell them from an empty match.
 */
#include "gattdb/xml_document.h"

#include <libxml/parser.h>
#include <libxml/xmlerror.h>
#include <libxml/xpathInternals.h>

#include <climits>
#include <cstdarg>
#include <cstdio>
#include <mutex>

#include <fmt/printf.h>

#include "gattdb/db_log.h"

namespace gattdb::xml {

namespace {

// The text without the line ends libxml2 puts at the end of its messages.
std::string Trimmed(std::string text) {
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    return text;
}

void LogMessage(const std::string& message) {
    const std::string text = Trimmed(message);
    // The message is passed as an argument, not as the format, so a percent sign quoted from the
    // file is printed as it is. Messages of line ends alone are dropped.
    if (!text.empty()) LogDb(kvlog::kError, "XML: %s", text);
}

void GenericMessage(void*, const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    // Longer messages are cut to 511 characters plus the terminator.
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    LogMessage(text);
}

void StructuredMessage(void*, xmlErrorPtr error) {
    if (error == nullptr || error->message == nullptr) return;
    LogMessage(fmt::sprintf("%s (line %d)", Trimmed(error->message), error->line));
}

// Set for the parse running on this thread: the document declared a type.
thread_local bool* documentTypeSeen = nullptr;

// Called when "<!DOCTYPE ..." has been read, before any internal subset.
void RefuseDocumentType(void* context, const xmlChar*, const xmlChar*, const xmlChar*) {
    // The callback receives nothing but the parser context, so the finding leaves through the
    // thread's pointer to a local of Parse.
    if (documentTypeSeen != nullptr) *documentTypeSeen = true;
    xmlStopParser(static_cast<xmlParserCtxtPtr>(context));
}

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

}  // namespace

void EnsureParser() {
    static std::once_flag once;
    std::call_once(once, [] { xmlInitParser(); });
}

ErrorRedirect::ErrorRedirect()
    : previousGenericContext_(xmlGenericErrorContext),
      previousGeneric_(xmlGenericError),
      previousStructuredContext_(xmlStructuredErrorContext),
      previousStructured_(xmlStructuredError) {
    // The initialisers above have already saved the current handlers, so these calls can replace
    // them without losing anything.
    xmlSetGenericErrorFunc(nullptr, &GenericMessage);
    xmlSetStructuredErrorFunc(nullptr, &StructuredMessage);
}

ErrorRedirect::~ErrorRedirect() {
    // Context and function are restored as pairs. With nested redirects the inner one brings back
    // the outer one's handlers, so they must end in reverse order, which scoped objects do.
    xmlSetGenericErrorFunc(previousGenericContext_, previousGeneric_);
    xmlSetStructuredErrorFunc(previousStructuredContext_, previousStructured_);
}

Document Document::Parse(std::string_view bytes, int* errorCode) {
    EnsureParser();
    ErrorRedirect redirect;
    Document result;
    if (errorCode != nullptr) *errorCode = 0;
    // xmlCtxtReadMemory takes the length as an int, so a larger size would not survive the cast
    // below.
    if (bytes.size() > static_cast<std::size_t>(INT_MAX)) {
        result.failure_ = Failure::kNotWellFormed;
        if (errorCode != nullptr) *errorCode = XML_ERR_INTERNAL_ERROR;
        return result;
    }
    std::unique_ptr<xmlParserCtxt, void (*)(xmlParserCtxtPtr)> context(xmlNewParserCtxt(), &xmlFreeParserCtxt);
    if (!context || context->sax == nullptr) {
        result.failure_ = Failure::kNotWellFormed;
        if (errorCode != nullptr) *errorCode = XML_ERR_NO_MEMORY;
        return result;
    }
    // Must be set before the read starts. It takes the place of the default handler that would
    // create the document's DTD node, so the flag is the main sign that a type was declared.
    context->sax->internalSubset = &RefuseDocumentType;
    context->sax->serror = &StructuredMessage;
    bool typeSeen = false;
    documentTypeSeen = &typeSeen;
    xmlDocPtr doc = xmlCtxtReadMemory(context.get(), bytes.data(), static_cast<int>(bytes.size()), nullptr, nullptr,
                                      XML_PARSE_NONET);
    // Cleared straight after the read, so the pointer does not outlive the local it refers to.
    documentTypeSeen = nullptr;
    // A tree may come back although a type was declared. It is freed here, and typeSeen is set so
    // that a subset found without the callback is also reported as kDocumentType.
    if (doc != nullptr && (typeSeen || doc->intSubset != nullptr || doc->extSubset != nullptr)) {
        xmlFreeDoc(doc);
        doc = nullptr;
        typeSeen = true;
    }
    if (doc == nullptr) {
        result.failure_ = typeSeen ? Failure::kDocumentType : Failure::kNotWellFormed;
        // If the parser left no error number, a non-zero code is still given, so a failed parse
        // does not report 0.
        if (errorCode != nullptr) *errorCode = context->errNo != 0 ? context->errNo : XML_ERR_DOCUMENT_EMPTY;
        return result;
    }
    result.doc_.reset(doc);
    return result;
}

XPathContext::XPathContext(const Document& document) {
    // An empty document leaves context_ null, which the bool operator reports and Select answers
    // with ok false.
    if (!document) return;
    EnsureParser();
    ErrorRedirect redirect;
    context_.reset(xmlXPathNewContext(document.get()));
    // XPath does not take prefixes from the document; they must be bound on the context. After
    // that "ss:Row" matches by namespace, even in a file that uses it as the default namespace.
    // Without the binding the converter's expressions would fail, so the context is given up.
    if (context_ &&
        xmlXPathRegisterNs(context_.get(), reinterpret_cast<const xmlChar*>(kSpreadsheetPrefix),
                           reinterpret_cast<const xmlChar*>(kSpreadsheetNamespace)) != 0) {
        context_.reset();
    }
}

std::vector<xmlNodePtr> XPathContext::Select(const char* expression, xmlNodePtr contextNode, bool* ok) const {
    std::vector<xmlNodePtr> nodes;
    *ok = false;
    if (!context_) return nodes;
    ErrorRedirect redirect;
    // The context is reused between calls, so its node is set each time; otherwise a relative
    // expression would start from the node of the previous search.
    context_->node = contextNode != nullptr ? contextNode : reinterpret_cast<xmlNodePtr>(context_->doc);
    xmlXPathObjectPtr result = xmlXPathEvalExpression(reinterpret_cast<const xmlChar*>(expression), context_.get());
    if (result == nullptr) return nodes;
    // An expression that yields a number, string or boolean counts as failed. A node set without
    // entries is a success with an empty list.
    if (result->type == XPATH_NODESET) {
        *ok = true;
        if (result->nodesetval != nullptr) {
            nodes.assign(result->nodesetval->nodeTab, result->nodesetval->nodeTab + result->nodesetval->nodeNr);
        }
    }
    // Frees the result and its pointer table; the nodes belong to the document, so the copied
    // pointers remain usable.
    xmlXPathFreeObject(result);
    return nodes;
}

xmlNodePtr XPathContext::SelectFirst(const char* expression, xmlNodePtr contextNode, bool* ok) const {
    const std::vector<xmlNodePtr> nodes = Select(expression, contextNode, ok);
    return nodes.empty() ? nullptr : nodes.front();
}

// Decodes one sequence at a time. C3 A9 gives (0x03 << 6) | 0x29 = 0xE9, one Latin-1 byte; E2 82
// AC gives 0x20AC, which is above 0xFF and becomes a single '?'.
std::string Utf8ToLatin1(std::string_view utf8) {
    std::string out;
    out.reserve(utf8.size());
    std::size_t i = 0;
    while (i < utf8.size()) {
        const unsigned char lead = static_cast<unsigned char>(utf8[i]);
        if (lead < 0x80) {
            out.push_back(static_cast<char>(lead));
            ++i;
            continue;
        }
        std::size_t length = 0;
        uint32_t code = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2;
            code = lead & 0x1F;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3;
            code = lead & 0x0F;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4;
            code = lead & 0x07;
        }
        // The length is compared with the remaining input first, so the loop does not read past
        // the end. A stray continuation byte matches no lead pattern and keeps length 0.
        bool valid = length != 0 && i + length <= utf8.size();
        for (std::size_t k = 1; valid && k < length; ++k) {
            const unsigned char next = static_cast<unsigned char>(utf8[i + k]);
            if ((next & 0xC0) != 0x80) valid = false;
            code = (code << 6) | (next & 0x3F);
        }
        if (!valid) {
            out.push_back('?');
            // Moves on by one byte so that decoding can pick up again at the next lead byte. A
            // cut-off E2 82 at the end therefore gives two '?'.
            ++i;
            continue;
        }
        out.push_back(code <= 0xFF ? static_cast<char>(code) : '?');
        i += length;
    }
    return out;
}

std::string CollapseWhitespace(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    bool pendingSpace = false;
    for (char c : text) {
        if (IsXmlSpace(c)) {
            // A space is noted here and written when another character follows. Leading whitespace
            // is not noted because out is still empty, and trailing whitespace is left unwritten:
            // "  a \n b " becomes "a b".
            pendingSpace = !out.empty();
            continue;
        }
        if (pendingSpace) out.push_back(' ');
        pendingSpace = false;
        out.push_back(c);
    }
    return out;
}

std::string NormalisedText(xmlNodePtr node) {
    if (node == nullptr) return std::string();
    // Gives a newly allocated copy of the text of the node and its descendants, so text split over
    // formatting elements is joined. It must be released with xmlFree.
    xmlChar* content = xmlNodeGetContent(node);
    if (content == nullptr) return std::string();
    // Collapsing before the conversion works on UTF-8 because the four whitespace characters are
    // single ASCII bytes. No-break spaces are not among them and reach the caller as 0xA0.
    const std::string text = CollapseWhitespace(reinterpret_cast<const char*>(content));
    xmlFree(content);
    return Utf8ToLatin1(text);
}

std::vector<xmlNodePtr> Cells(xmlNodePtr row) {
    std::vector<xmlNodePtr> cells;
    if (row == nullptr) return cells;
    for (xmlNodePtr child = row->children; child != nullptr; child = child->next) {
        // The positions in this list are the column numbers the conversions switch on, so
        // indentation between cell elements must not count.
        if (child->type == XML_TEXT_NODE && xmlIsBlankNode(child)) continue;
        cells.push_back(child);
    }
    return cells;
}

std::string Serialised(xmlDocPtr doc, xmlNodePtr node) {
    std::unique_ptr<xmlBuffer, void (*)(xmlBufferPtr)> buffer(xmlBufferCreate(), &xmlBufferFree);
    if (!buffer || node == nullptr) return std::string();
    ErrorRedirect redirect;
    // Level 0 and format 0 add no indentation. A failure gives an empty string, in which the
    // converter finds no worksheet name, so that sheet is skipped.
    if (xmlNodeDump(buffer.get(), doc, node, 0, 0) < 0) return std::string();
    return std::string(reinterpret_cast<const char*>(xmlBufferContent(buffer.get())),
                       static_cast<std::size_t>(xmlBufferLength(buffer.get())));
}

}  // namespace gattdb::xml
