// An XML writer over a byte stream. It only produces well-formed documents: a call that
// would break that (a name that breaks the XML 1.0 rules, a character XML cannot carry, a second root element, a
// repeated attribute, text outside the root) fails with kXmlWriteError and writes nothing.
// Output: a byte-order mark, the declaration without "standalone", CR LF line breaks and
// two-space indentation when indenting, empty elements as "<name />".
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "xml/stream.h"

namespace xml {

class XmlWriter {
public:
    // `encoding` is "utf-16" (little-endian) or "utf-8", in any case; it is also the name
    // written in the declaration. The stream is borrowed until the writer is done with it.
    HResult SetOutput(IStream& stream, std::u16string_view encoding);
    void SetIndent(bool indent) { indent_ = indent; }

    HResult WriteStartDocument();
    HResult WriteProcessingInstruction(std::u16string_view name, std::u16string_view text);
    // An empty prefix writes no prefix; a namespace not yet bound to the prefix is declared.
    HResult WriteStartElement(std::u16string_view prefix, std::u16string_view localName,
                              std::u16string_view namespaceUri);
    HResult WriteAttributeString(std::u16string_view prefix, std::u16string_view localName,
                                 std::u16string_view namespaceUri, std::u16string_view value);
    HResult WriteString(std::u16string_view text);
    // "<name />" when the element has no content, else its end tag.
    HResult WriteEndElement();
    // Always "<name></name>".
    HResult WriteFullEndElement();
    // Closes every open element; fails when no root element was written.
    HResult WriteEndDocument();
    // Encodes what was written since the last flush and writes it to the stream.
    HResult Flush();

private:
    struct Frame {
        std::u16string qname;
        bool startOpen = true;    // "<name attrs" written, ">" not yet
        bool hasContent = false;  // text or child nodes written
        bool hasText = false;     // mixed content: no indentation inside
        std::unordered_set<std::u16string> attributeNames;
        size_t bindingsMark = 0;
    };

    bool Ready() const { return stream_ != nullptr && !failed_; }
    HResult Fail();
    // Runs one call of the interface; an exception (memory running out on a huge
    // document) is a failure like any other and never leaves the writer.
    template <typename Call>
    HResult Guard(Call&& call) noexcept {
        try {
            return call();
        } catch (...) {
            return Fail();
        }
    }
    void CloseStartTag();
    void NewLine(size_t depth);
    bool NeedsDeclaration(std::u16string_view prefix, std::u16string_view uri) const;
    bool Bound(std::u16string_view prefix) const;
    void Declare(std::u16string_view prefix, std::u16string_view uri);
    HResult EndElement(bool full);

    IStream* stream_ = nullptr;
    bool utf16_ = true;
    std::u16string encoding_;
    bool indent_ = true;
    bool failed_ = false;
    bool bomWritten_ = false;
    bool started_ = false;
    bool rootDone_ = false;
    std::vector<Frame> open_;
    std::vector<std::pair<std::u16string, std::u16string>> bindings_;  // prefix -> namespace
    std::u16string pending_;
};

}  // namespace xml
