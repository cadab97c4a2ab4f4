// A pull reader of XML documents over a byte stream, parsed with expat: UTF-8 or UTF-16
// input with or without a byte-order mark, namespace prefixes resolved, adjacent character
// data joined into one node. Document type declarations (and with them entity declarations
// and external DTDs) are refused, so outside files cannot expand entities or load anything.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "xml/stream.h"

namespace xml {

enum class NodeType {
    None,
    Element,
    Text,
    CData,
    ProcessingInstruction,
    Comment,
    Whitespace,  // character data made only of blanks, tabs and line breaks
    EndElement,
};

struct Attribute {
    std::u16string prefix;
    std::u16string localName;
    std::u16string namespaceUri;
    std::u16string value;
};

class XmlReader {
public:
    XmlReader();
    ~XmlReader();
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

    // Takes the whole input from the stream, which is only used during the call. A read
    // error of the stream is returned; a parse error is kept and reported by Read after the
    // nodes that came before it. Input that ends while elements are open is not an error:
    // the nodes end there without the missing end elements.
    HResult SetInput(IStream& stream);

    // The next node: kOk with its type, kFalse at the end of the document (type None), or
    // kXmlParseError where the input stops being acceptable.
    HResult Read(NodeType& type);

    // Of the current node. For an element and an end element: the name split at the colon
    // and the element's namespace; for a processing instruction: the target as local name
    // and the data as value; for character data and comments: the value.
    const std::u16string& LocalName() const;
    const std::u16string& Prefix() const;
    const std::u16string& NamespaceUri() const;
    const std::u16string& Value() const;
    // An element written as <name/> (no end element follows).
    bool IsEmptyElement() const;
    // The element's attributes in document order, namespace declarations included.
    const std::vector<Attribute>& Attributes() const;

    // What went wrong, with line and column, after kXmlParseError.
    const std::string& ErrorText() const { return error_; }

    struct Node;

private:
    const Node& Current() const;

    std::vector<Node> nodes_;
    size_t next_ = 0;
    bool failed_ = false;
    std::string error_;
};

}  // namespace xml
