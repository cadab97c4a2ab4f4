/*
 * Checks the reader by turning its nodes into short strings and comparing them with expected
 * lists. TraceOf runs a whole document from a string through SetInput and Read, while Trace works
 * on a reader that is already loaded. The tests cover input encodings, namespace lookup, malformed
 * and cut-off documents, and refused document types. Most also check the code that ended the
 * reading, since kFalse and kXmlParseError can follow the same nodes.
 */
#include "xml/reader.h"

#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "os/text.h"
#include "test_stream.h"

namespace {

// One line per node: type letter, name, value and attributes, for compact comparisons.
std::vector<std::string> Trace(xml::XmlReader& reader, xml::HResult* last = nullptr) {
    // An Element <p:a x="1"> with p bound to urn:p becomes "E p:a [|x||1]": the four fields in
    // brackets are prefix, local name, namespace and value.
    std::vector<std::string> out;
    xml::NodeType type;
    xml::HResult hr;
    // Stops at the first result other than kOk, which is what the caller gets through last: kFalse
    // for a normal end, kXmlParseError for a bad document.
    while ((hr = reader.Read(type)) == xml::kOk) {
        std::string line;
        switch (type) {
            case xml::NodeType::Element: line = reader.IsEmptyElement() ? "E/" : "E"; break;
            case xml::NodeType::EndElement: line = "/"; break;
            case xml::NodeType::Text: line = "T"; break;
            case xml::NodeType::Whitespace: line = "W"; break;
            case xml::NodeType::CData: line = "C"; break;
            case xml::NodeType::ProcessingInstruction: line = "P"; break;
            case xml::NodeType::Comment: line = "#"; break;
            case xml::NodeType::None: line = "?"; break;
        }
        // The space is added even for nodes without a name, which is why text reads "T =5".
        line += " " + os::ToUtf8(reader.Prefix()) + (reader.Prefix().empty() ? "" : ":") +
                os::ToUtf8(reader.LocalName());
        if (!reader.Value().empty()) line += "=" + os::ToUtf8(reader.Value());
        for (const auto& a : reader.Attributes())
            line += " [" + os::ToUtf8(a.prefix) + "|" + os::ToUtf8(a.localName) + "|" + os::ToUtf8(a.namespaceUri) +
                    "|" + os::ToUtf8(a.value) + "]";
        out.push_back(line);
    }
    if (last) *last = hr;
    return out;
}

std::vector<std::string> TraceOf(const std::string& bytes, xml::HResult* last = nullptr, size_t chunk = SIZE_MAX) {
    StringStream stream(bytes);
    // The default SIZE_MAX sets no limit, so each read fills the buffer as far as the input goes.
    stream.chunk = chunk;
    xml::XmlReader reader;
    // Holds for malformed documents too, as parse errors surface only through Read.
    EXPECT_EQ(reader.SetInput(stream), xml::kOk);
    return Trace(reader, last);
}

// Has one of each node type, and text directly followed by a CDATA section, which must stay two
// nodes. The XML declaration and the line breaks outside the root give no nodes, so the trace
// starts at XLDT.
const char kDoc[] =
    "<?xml version=\"1.0\"?>\n<?XLDT?>\n<A x=\"1&amp;2\">\n  <B DT=\"Int\">5</B>\n  <C/>\n"
    "  <D>a&lt;b<![CDATA[<raw>]]></D><!--note-->\n</A>\n";

const std::vector<std::string> kDocTrace = {
    "P XLDT", "E A [|x||1&2]", "W =\n  ", "E B [|DT||Int]", "T =5", "/ B", "W =\n  ",
    "E/ C", "W =\n  ", "E D", "T =a<b", "C =<raw>", "/ D", "# =note", "W =\n", "/ A"};

}  // namespace

TEST(XmlReader, ReportsNodesOfUtf8AndUtf16InputAlike) {
    const std::vector<std::string>& expected = kDocTrace;
    const std::u16string text = os::FromUtf8(kDoc);
    std::string declared16 = kDoc;
    // Puts the encoding in front of the first "?>", the one that ends the XML declaration.
    declared16.replace(declared16.find("?>"), 0, " encoding=\"utf-16\"");
    const struct {
        const char* what;
        std::string bytes;
    } inputs[] = {
        {"utf-8", kDoc},
        {"utf-8 with mark", "\xEF\xBB\xBF" + std::string(kDoc)},
        {"utf-16le with mark", "\xFF\xFE" + Utf16Le(os::FromUtf8(declared16))},
        {"utf-16le without mark", Utf16Le(text)},
    };
    for (const auto& input : inputs) {
        xml::HResult last = 0;
        // Seven bytes a read is odd on purpose for the UTF-16 inputs: chunks end in the middle of
        // a two-byte unit, and tags and text are split as well.
        EXPECT_EQ(TraceOf(input.bytes, &last, 7), expected) << input.what;
        EXPECT_EQ(last, xml::kFalse) << input.what;
    }
}

TEST(XmlReader, ResolvesPrefixesOfElementsAndAttributes) {
    // The root uses p:a and declares p in the same tag, and the child inherits p from it.
    const std::string doc = "<r xmlns:p=\"urn:p\" xmlns=\"urn:d\" p:a=\"1\" b=\"2\" xml:lang=\"zh\"><p:e/></r>";
    StringStream stream(doc);
    xml::XmlReader reader;
    ASSERT_EQ(reader.SetInput(stream), xml::kOk);
    xml::NodeType type;
    ASSERT_EQ(reader.Read(type), xml::kOk);
    EXPECT_EQ(reader.NamespaceUri(), u"urn:d");
    const auto& a = reader.Attributes();
    // The two xmlns declarations are counted among the attributes, in document order.
    ASSERT_EQ(a.size(), 5u);
    EXPECT_EQ(a[0].prefix + u"|" + a[0].localName + u"|" + a[0].namespaceUri, u"xmlns|p|http://www.w3.org/2000/xmlns/");
    EXPECT_EQ(a[1].prefix + u"|" + a[1].localName + u"|" + a[1].namespaceUri, u"|xmlns|http://www.w3.org/2000/xmlns/");
    EXPECT_EQ(a[2].prefix + u"|" + a[2].localName + u"|" + a[2].namespaceUri, u"p|a|urn:p");
    EXPECT_EQ(a[3].namespaceUri, u"") << "an unprefixed attribute has no namespace";
    EXPECT_EQ(a[4].namespaceUri, u"http://www.w3.org/XML/1998/namespace");
    ASSERT_EQ(reader.Read(type), xml::kOk);
    EXPECT_EQ(reader.Prefix() + u":" + reader.LocalName() + u"=" + reader.NamespaceUri(), u"p:e=urn:p");
    EXPECT_TRUE(reader.IsEmptyElement());
}

TEST(XmlReader, MalformedInputFailsAfterTheNodesBeforeIt) {
    const struct {
        const char* doc;
        // Nodes that must still come out before the error. For "<A><B></A>" these are A and B; for
        // "<A><B" only A, as the second tag is incomplete.
        size_t nodesBefore;
    } cases[] = {
        {"<A><B></A>", 2}, {"<A><B", 1}, {"", 0}, {"<A/><B/>", 1}, {"<A>&undefined;</A>", 1}, {"<q:A/>", 0},
        {"<A>\x01</A>", 1},
    };
    for (const auto& c : cases) {
        xml::HResult last = 0;
        StringStream stream(c.doc);
        xml::XmlReader reader;
        ASSERT_EQ(reader.SetInput(stream), xml::kOk);
        EXPECT_EQ(Trace(reader, &last).size(), c.nodesBefore) << c.doc;
        EXPECT_EQ(last, xml::kXmlParseError) << c.doc;
        EXPECT_NE(reader.ErrorText(), "") << c.doc;
    }
    StringStream broken("<A/>");
    // A stream failure is returned by SetInput itself, in contrast to the malformed documents
    // above.
    broken.failReads = true;
    xml::XmlReader reader;
    EXPECT_EQ(reader.SetInput(broken), xml::kFail);
}

TEST(XmlReader, InputEndingInsideOpenElementsEndsTheNodes) {
    xml::HResult last = 0;
    // The input stops between tokens with A and C open: the pending "te" is still delivered, no
    // end nodes are made up, and the result is a normal end. Stopping inside a tag is an error
    // instead.
    EXPECT_EQ(TraceOf("<A><B>x</B><C>te", &last), (std::vector<std::string>{"E A", "E B", "T =x", "/ B", "E C", "T =te"}));
    EXPECT_EQ(last, xml::kFalse);
}

TEST(XmlReader, RefusesDocumentTypesEntitiesAndExpansionBombsQuickly) {
    // Each entity refers ten times to the one before it, so expanding lol9 would give 10^9 copies
    // of "lol". The document type is refused before that can begin.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int i = 1; i <= 9; ++i)
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"" +
                  [&] {
                      std::string s;
                      for (int k = 0; k < 10; ++k) s += "&lol" + (i == 1 ? std::string() : std::to_string(i - 1)) + ";";
                      return s;
                  }() +
                  "\">";
    laughs += "]><lolz>&lol9;</lolz>";
    const std::string cases[] = {
        laughs,
        "<!DOCTYPE A SYSTEM \"file:///etc/passwd\"><A>&x;</A>",
        "<!DOCTYPE A [<!ENTITY x SYSTEM \"file:///etc/passwd\">]><A>&x;</A>",
        "<!DOCTYPE A><A/>",
    };
    for (const auto& doc : cases) {
        const auto start = std::chrono::steady_clock::now();
        xml::HResult last = 0;
        const auto nodes = TraceOf(doc, &last);
        // The document type stands ahead of the root element, so stopping there leaves no nodes.
        EXPECT_TRUE(nodes.empty());
        EXPECT_EQ(last, xml::kXmlParseError);
        // A generous limit: it is meant to catch expansion taking place, not to measure speed.
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    }
}
