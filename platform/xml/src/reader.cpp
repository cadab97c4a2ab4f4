/*
 * Turns a byte stream into a list of XML nodes and hands them out one at a time. SetInput does all
 * the parsing: it feeds the stream in chunks to expat through a Collector, whose callbacks append
 * to nodes_. Read then only moves next_ along that list, and the accessors look at the node it
 * last passed. The whole document is therefore in memory before the first Read. A parse error does
 * not make SetInput fail; Read reports it after the nodes that came before it.
 */
#include "xml/reader.h"

#include <expat.h>

#include <string_view>
#include <utility>

#include "os/format.h"
#include "os/text.h"

namespace xml {

// One reported event. The type decides which fields are filled; the others stay empty, which the
// accessors rely on.
struct XmlReader::Node {
    NodeType type = NodeType::None;
    std::u16string prefix;
    std::u16string localName;
    std::u16string namespaceUri;
    std::u16string value;
    // True for <a/> but not for <a></a>, which gives an Element and an EndElement.
    bool empty = false;
    std::vector<Attribute> attributes;
};

namespace {

constexpr char16_t kXmlNamespace[] = u"http://www.w3.org/XML/1998/namespace";
constexpr char16_t kXmlnsNamespace[] = u"http://www.w3.org/2000/xmlns/";
constexpr size_t kChunk = 64 * 1024;

// "p:a" gives "p" and "a"; a name without a colon gets an empty prefix. Both outputs are
// overwritten in either case.
void SplitName(std::u16string_view name, std::u16string& prefix, std::u16string& local) {
    const size_t colon = name.find(u':');
    if (colon == std::u16string_view::npos) {
        prefix.clear();
        local.assign(name);
    } else {
        prefix.assign(name.substr(0, colon));
        local.assign(name.substr(colon + 1));
    }
}

bool IsBlank(std::string_view text) {
    for (const char c : text)
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
    return true;
}

// Collects the nodes of one parse; expat pushes, the reader hands them out one by one.
class Collector {
public:
    Collector(std::vector<XmlReader::Node>& nodes) : nodes_(nodes) {
        // The parser is created without namespace processing, so names arrive as written ("p:a")
        // and xmlns attributes are reported like others; OnStart and Resolve do the namespace
        // work. The null encoding lets expat take it from the byte order mark or the declaration.
        parser_ = XML_ParserCreate(nullptr);
        if (!parser_) return;
        // The callbacks get this address back through Self, so the object must not be copied or
        // moved while the parser lives.
        XML_SetUserData(parser_, this);
        XML_SetParamEntityParsing(parser_, XML_PARAM_ENTITY_PARSING_NEVER);
        XML_SetElementHandler(parser_, &Collector::OnStart, &Collector::OnEnd);
        XML_SetCharacterDataHandler(parser_, &Collector::OnText);
        XML_SetProcessingInstructionHandler(parser_, &Collector::OnPi);
        XML_SetCommentHandler(parser_, &Collector::OnComment);
        XML_SetCdataSectionHandler(parser_, &Collector::OnCdataStart, &Collector::OnCdataEnd);
        XML_SetStartDoctypeDeclHandler(parser_, &Collector::OnDoctype);
        XML_SetEntityDeclHandler(parser_, &Collector::OnEntityDecl);
    }
    ~Collector() {
        if (parser_) XML_ParserFree(parser_);
    }
    Collector(const Collector&) = delete;
    Collector& operator=(const Collector&) = delete;

    bool Ok() const { return parser_ != nullptr; }

    // Needs Ok() to be true. The last call may carry zero bytes; it tells expat that the document
    // is over. After a false result the parser must not be fed again.
    bool Feed(const char* bytes, int count, bool last) {
        if (XML_Parse(parser_, bytes, count, last ? XML_TRUE : XML_FALSE) == XML_STATUS_OK) {
            if (last) FlushText();
            return true;
        }
        // Input that simply stops inside open elements ends the document there; the
        // caller sees the elements still open. Anything else malformed is an error.
        if (last && !stopped_ && !open_.empty() && XML_GetErrorCode(parser_) == XML_ERROR_NO_ELEMENTS) {
            FlushText();
            return true;
        }
        // A reason given by Refuse goes first, since expat itself would only report that parsing
        // was aborted.
        if (refusal_.empty()) refusal_ = XML_ErrorString(XML_GetErrorCode(parser_));
        error_ = os::FormatA("line %u, column %u: %s",
                             static_cast<unsigned>(XML_GetCurrentLineNumber(parser_)),
                             static_cast<unsigned>(XML_GetCurrentColumnNumber(parser_)), refusal_);
        return false;
    }

    const std::string& Error() const { return error_; }

private:
    // After a refusal expat may still finish the current token's callbacks; they are ignored.
    static Collector& Self(void* data) { return *static_cast<Collector*>(data); }

    // Keeps the first reason only. The stop is not resumable, so the running XML_Parse returns an
    // error and Feed takes its error path.
    void Refuse(const char* why) {
        if (refusal_.empty()) refusal_ = why;
        stopped_ = true;
        XML_StopParser(parser_, XML_FALSE);
    }

    // Each callback that adds a node or starts a CDATA section calls this first, so that text
    // lands in nodes_ ahead of what follows it.
    void FlushText() {
        if (!textPending_) return;
        XmlReader::Node node;
        // CDATA is tested first, so a section holding only blanks is still CData and not
        // Whitespace.
        node.type = inCdata_ ? NodeType::CData : IsBlank(text_) ? NodeType::Whitespace : NodeType::Text;
        node.value = os::FromUtf8(text_);
        nodes_.push_back(std::move(node));
        text_.clear();
        textPending_ = false;
    }

    // The namespace bound to a prefix in the open elements, or false when it is unbound.
    bool Resolve(const std::u16string& prefix, std::u16string& uri) const {
        if (prefix == u"xml") {
            uri = kXmlNamespace;
            return true;
        }
        // Searched from the back so that the innermost declaration of a prefix hides outer ones.
        for (auto it = bindings_.rbegin(); it != bindings_.rend(); ++it) {
            if (it->first == prefix) {
                uri = it->second;
                return true;
            }
        }
        // No default namespace is in force: an unprefixed name is valid with an empty namespace, a
        // prefixed one is not.
        uri.clear();
        return prefix.empty();
    }

    static void XMLCALL OnStart(void* data, const XML_Char* name, const XML_Char** atts) {
        Collector& c = Self(data);
        if (c.stopped_) return;
        c.FlushText();
        XmlReader::Node node;
        node.type = NodeType::Element;
        // Marks where this element's own declarations begin, so that OnEnd can drop them.
        c.scopes_.push_back(c.bindings_.size());
        // All attributes are read before any name is resolved, because a declaration holds for its
        // whole tag: in <p:a xmlns:p="urn:p"> the prefix is used before it is declared.
        for (const XML_Char** a = atts; a[0] != nullptr; a += 2) {
            Attribute attribute;
            SplitName(os::FromUtf8(a[0]), attribute.prefix, attribute.localName);
            attribute.value = os::FromUtf8(a[1]);
            if (attribute.prefix == u"xmlns")
                c.bindings_.emplace_back(attribute.localName, attribute.value);
            else if (attribute.prefix.empty() && attribute.localName == u"xmlns")
                c.bindings_.emplace_back(std::u16string(), attribute.value);
            node.attributes.push_back(std::move(attribute));
        }
        SplitName(os::FromUtf8(name), node.prefix, node.localName);
        // Refusing before the node is stored means that <q:A/> with an unbound q leaves no node
        // behind.
        if (!c.Resolve(node.prefix, node.namespaceUri)) return c.Refuse("undeclared namespace prefix");
        // An unprefixed attribute keeps an empty namespace; the default one applies to elements
        // only.
        for (Attribute& attribute : node.attributes) {
            if (attribute.prefix == u"xmlns" || (attribute.prefix.empty() && attribute.localName == u"xmlns"))
                attribute.namespaceUri = kXmlnsNamespace;
            else if (!attribute.prefix.empty() && !c.Resolve(attribute.prefix, attribute.namespaceUri))
                return c.Refuse("undeclared namespace prefix");
        }
        // An index, not a pointer, since nodes_ reallocates as it grows.
        c.open_.push_back(c.nodes_.size());
        c.nodes_.push_back(std::move(node));
    }

    static void XMLCALL OnEnd(void* data, const XML_Char*) {
        Collector& c = Self(data);
        // Needed for more than speed: a start tag refused in OnStart was not added to open_, so
        // popping for its end could hit an empty vector.
        if (c.stopped_) return;
        c.FlushText();
        const size_t start = c.open_.back();
        c.open_.pop_back();
        c.bindings_.resize(c.scopes_.back());
        c.scopes_.pop_back();
        // The end of an empty-element tag is part of the start tag's bytes.
        if (XML_GetCurrentByteCount(c.parser_) == 0) {
            c.nodes_[start].empty = true;
            return;
        }
        XmlReader::Node node;
        node.type = NodeType::EndElement;
        node.prefix = c.nodes_[start].prefix;
        node.localName = c.nodes_[start].localName;
        node.namespaceUri = c.nodes_[start].namespaceUri;
        c.nodes_.push_back(std::move(node));
    }

    // Expat may deliver one run of text in several calls: "a&lt;b" comes in pieces. They are
    // joined here and become the single node "a<b" at the next flush.
    static void XMLCALL OnText(void* data, const XML_Char* text, int length) {
        Collector& c = Self(data);
        if (c.stopped_) return;
        c.text_.append(text, static_cast<size_t>(length));
        c.textPending_ = true;
    }

    static void XMLCALL OnPi(void* data, const XML_Char* target, const XML_Char* text) {
        Collector& c = Self(data);
        if (c.stopped_) return;
        c.FlushText();
        XmlReader::Node node;
        node.type = NodeType::ProcessingInstruction;
        node.localName = os::FromUtf8(target);
        node.value = os::FromUtf8(text ? text : "");
        c.nodes_.push_back(std::move(node));
    }

    static void XMLCALL OnComment(void* data, const XML_Char* text) {
        Collector& c = Self(data);
        if (c.stopped_) return;
        c.FlushText();
        XmlReader::Node node;
        node.type = NodeType::Comment;
        node.value = os::FromUtf8(text);
        c.nodes_.push_back(std::move(node));
    }

    static void XMLCALL OnCdataStart(void* data) {
        Collector& c = Self(data);
        if (c.stopped_) return;
        // Flushed before the flag is set, or the text in front of the section would be labelled
        // CData. OnCdataEnd does it the other way round for the same reason.
        c.FlushText();
        c.inCdata_ = true;
    }

    static void XMLCALL OnCdataEnd(void* data) {
        Collector& c = Self(data);
        if (c.stopped_) return;
        if (!c.textPending_) {  // <![CDATA[]]> is still a node
            c.textPending_ = true;
        }
        c.FlushText();
        c.inCdata_ = false;
    }

    static void XMLCALL OnDoctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int) {
        Self(data).Refuse("document type declarations are not accepted");
    }

    static void XMLCALL OnEntityDecl(void* data, const XML_Char*, int, const XML_Char*, int, const XML_Char*,
                                     const XML_Char*, const XML_Char*, const XML_Char*) {
        Self(data).Refuse("entity declarations are not accepted");
    }

    XML_Parser parser_ = nullptr;
    std::vector<XmlReader::Node>& nodes_;
    std::vector<size_t> open_;    // indexes of the open elements' nodes
    std::vector<size_t> scopes_;  // size of bindings_ when each open element started
    std::vector<std::pair<std::u16string, std::u16string>> bindings_;  // prefix -> namespace
    std::string text_;
    // Kept apart from text_.empty() because an empty CDATA section has to be flushed as a node
    // too.
    bool textPending_ = false;
    bool inCdata_ = false;
    // Set by Refuse; from then on the node callbacks do nothing.
    bool stopped_ = false;
    std::string refusal_;
    std::string error_;
};

}  // namespace

XmlReader::XmlReader() = default;
XmlReader::~XmlReader() = default;

HResult XmlReader::SetInput(IStream& stream) {
    nodes_.clear();
    next_ = 0;
    failed_ = false;
    error_.clear();
    // Refers to nodes_ and lives only for this call; the stream is not kept either.
    Collector collector(nodes_);
    if (!collector.Ok()) return kOutOfMemory;
    std::vector<char> chunk(kChunk);
    for (;;) {
        uint32_t got = 0;
        const HResult hr = stream.Read(chunk.data(), static_cast<uint32_t>(chunk.size()), &got);
        // A failing stream discards the nodes already collected, unlike a parse error, which keeps
        // them.
        if (Failed(hr)) {
            nodes_.clear();
            return hr;
        }
        // Only a read of zero bytes means the end; a short read just gives a smaller chunk.
        const bool last = got == 0;
        if (!collector.Feed(chunk.data(), static_cast<int>(got), last)) {
            failed_ = true;
            error_ = collector.Error();
            break;
        }
        if (last) break;
    }
    return kOk;
}

HResult XmlReader::Read(NodeType& type) {
    if (next_ < nodes_.size()) {
        type = nodes_[next_++].type;
        return kOk;
    }
    // With 2 nodes next_ becomes 3, which Current() treats as out of range. Further calls give the
    // same result.
    next_ = nodes_.size() + 1;  // no current node any more
    type = NodeType::None;
    return failed_ ? kXmlParseError : kFalse;
}

const XmlReader::Node& XmlReader::Current() const {
    // Stands in before the first Read and after the end, so the accessors return empty values
    // there.
    static const Node none;
    return next_ >= 1 && next_ <= nodes_.size() ? nodes_[next_ - 1] : none;
}

const std::u16string& XmlReader::LocalName() const { return Current().localName; }
const std::u16string& XmlReader::Prefix() const { return Current().prefix; }
const std::u16string& XmlReader::NamespaceUri() const { return Current().namespaceUri; }
const std::u16string& XmlReader::Value() const { return Current().value; }
bool XmlReader::IsEmptyElement() const { return Current().empty; }
const std::vector<Attribute>& XmlReader::Attributes() const { return Current().attributes; }

}  // namespace xml
