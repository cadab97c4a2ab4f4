/*
 * Checks the writer against exact output and against calls it has to refuse. Each case uses a
 * fresh writer on a StringStream; the stream receives bytes only at Flush, so tests that look just
 * at return codes do not flush. The tests cover indentation, namespace declarations, calls that
 * would spoil the document, and which names are allowed.
 */
#include "xml/writer.h"

#include <gtest/gtest.h>

#include "os/text.h"
#include "test_stream.h"

namespace {

// Drops the three bytes EF BB BF. The stream must have been flushed first, since substr throws
// when there are fewer than three bytes.
std::string Utf8Body(const StringStream& s) { return s.Bytes().substr(3); }  // after the mark

}  // namespace

TEST(XmlWriter, MixedContentIsNotIndentedAndPrefixesAreDeclared) {
    StringStream out;
    xml::XmlWriter w;
    ASSERT_EQ(w.SetOutput(out, u"UTF-8"), xml::kOk);
    ASSERT_EQ(w.WriteStartDocument(), xml::kOk);
    ASSERT_EQ(w.WriteStartElement(u"", u"r", u""), xml::kOk);
    // Written by hand, this still registers the prefix, so the next attribute brings no second
    // declaration of a.
    ASSERT_EQ(w.WriteAttributeString(u"xmlns", u"a", u"", u"urn:a"), xml::kOk);
    ASSERT_EQ(w.WriteAttributeString(u"a", u"x", u"urn:a", u"1"), xml::kOk);  // bound already
    ASSERT_EQ(w.WriteAttributeString(u"b", u"y", u"urn:b", u"2"), xml::kOk);  // declared here
    ASSERT_EQ(w.WriteStartElement(u"", u"m", u""), xml::kOk);
    ASSERT_EQ(w.WriteString(u"t"), xml::kOk);
    // The text before it makes m mixed content, so c follows "t" directly, without a line break.
    ASSERT_EQ(w.WriteStartElement(u"", u"c", u""), xml::kOk);
    // Closes c, m and r. c has no content and becomes "<c />"; r holds only an element, so its end
    // tag gets a line of its own.
    ASSERT_EQ(w.WriteEndDocument(), xml::kOk);
    ASSERT_EQ(w.Flush(), xml::kOk);
    EXPECT_EQ(out.Bytes().substr(0, 3), "\xEF\xBB\xBF");
    // The declaration repeats the encoding in the caller's spelling, and xmlns:b comes after the
    // attribute that needed it.
    EXPECT_EQ(Utf8Body(out),
              "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
              "<r xmlns:a=\"urn:a\" a:x=\"1\" b:y=\"2\" xmlns:b=\"urn:b\">\r\n  <m>t<c /></m>\r\n</r>");
}

TEST(XmlWriter, CallsThatWouldBreakWellFormednessFail) {
    using Call = xml::HResult (*)(xml::XmlWriter&);
    // Only the last call of each case is expected to fail; the results of the calls leading up to
    // it are not checked.
    const struct {
        const char* what;
        Call call;
    } cases[] = {
        {"text outside the root", [](xml::XmlWriter& w) { return w.WriteString(u"x"); }},
        {"second root",
         [](xml::XmlWriter& w) {
             w.WriteStartElement(u"", u"a", u"");
             w.WriteEndElement();
             return w.WriteStartElement(u"", u"b", u"");
         }},
        {"end document without root", [](xml::XmlWriter& w) { return w.WriteEndDocument(); }},
        {"attribute after content",
         [](xml::XmlWriter& w) {
             w.WriteStartElement(u"", u"a", u"");
             w.WriteString(u"x");
             return w.WriteAttributeString(u"", u"n", u"", u"v");
         }},
        {"prefix without namespace",
         [](xml::XmlWriter& w) {
             w.WriteStartElement(u"", u"a", u"");
             return w.WriteAttributeString(u"p", u"n", u"", u"v");
         }},
        {"instruction closing early", [](xml::XmlWriter& w) { return w.WriteProcessingInstruction(u"pi", u"a?>b"); }},
        {"instruction named xml", [](xml::XmlWriter& w) { return w.WriteProcessingInstruction(u"XML", u""); }},
        {"name with a colon", [](xml::XmlWriter& w) { return w.WriteStartElement(u"", u"a:b", u""); }},
        {"repeated attribute",
         [](xml::XmlWriter& w) {
             w.WriteStartElement(u"", u"a", u"");
             w.WriteAttributeString(u"", u"n", u"", u"1");
             // Another attribute in between shows that a repeat is found among all the names of
             // the tag, not just the previous one.
             w.WriteAttributeString(u"", u"m", u"", u"2");
             return w.WriteAttributeString(u"", u"n", u"", u"3");
         }},
        {"unpaired surrogate in text",
         [](xml::XmlWriter& w) {
             w.WriteStartElement(u"", u"a", u"");
             // A low surrogate with no high one before it is not a character, so the text is
             // refused as a whole.
             return w.WriteString(u"\xDC00");
         }},
    };
    for (const auto& c : cases) {
        StringStream out;
        xml::XmlWriter w;
        ASSERT_EQ(w.SetOutput(out, u"utf-16"), xml::kOk);
        EXPECT_EQ(c.call(w), xml::kXmlWriteError) << c.what;
        // Even cases with an element open, which WriteEndDocument could otherwise close, have to
        // fail here.
        EXPECT_EQ(w.WriteEndDocument(), xml::kXmlWriteError) << c.what << ": the writer stays failed";
    }
    StringStream out;
    xml::XmlWriter w;
    // An unknown encoding is a bad argument and not a write error.
    EXPECT_EQ(w.SetOutput(out, u"gb2312"), xml::kInvalidArg);
}

// A name is judged by its first character and by the rest separately: U+0301 is allowed after "a"
// but not at the start.
TEST(XmlWriter, NamesFollowTheXmlNameRulesBeyondLatin1) {
    const struct {
        // Held as UTF-16, so U+1D49C takes two units, D835 DC9C. The last case has D835 alone and
        // must fail.
        std::u16string name;
        bool valid;
    } cases[] = {
        {u"\u75C5\u4EBA", true},           // CJK letters
        {u"a\u0301", true},                 // a combining mark after the first character
        {u"\U0001D49C", true},              // outside the basic plane, as a surrogate pair
        {u"\u00B7a", false},                // a name character that cannot start a name
        {u"a\u3000b", false},               // ideographic space
        {u"\u0301a", false},                // a combining mark first
        {u"a\u037E", false},                // Greek question mark
        {u"a\u00D7", false},                // multiplication sign
        {u"a\uFFFE", false},                // no character at all
        {std::u16string(u"a") + u'\xD835', false},  // a lone surrogate
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(os::ToUtf8(c.name));
        StringStream out;
        xml::XmlWriter w;
        ASSERT_EQ(w.SetOutput(out, u"utf-8"), xml::kOk);
        ASSERT_EQ(w.WriteStartElement(u"", u"r", u""), xml::kOk);
        // Each name is tried as an attribute and then as an element, as both calls have to apply
        // the same rules.
        EXPECT_EQ(w.WriteAttributeString(u"", c.name, u"", u"v") == xml::kOk, c.valid);
        // A second writer is needed because a refused attribute leaves the first one failed.
        // Sharing the stream does no harm, as neither is flushed.
        xml::XmlWriter e;
        ASSERT_EQ(e.SetOutput(out, u"utf-8"), xml::kOk);
        EXPECT_EQ(e.WriteStartElement(u"", c.name, u"") == xml::kOk, c.valid);
    }
}

TEST(XmlWriter, IndentationStopsGrowingPastAFixedDepth) {
    StringStream out;
    xml::XmlWriter w;
    ASSERT_EQ(w.SetOutput(out, u"utf-8"), xml::kOk);
    // The elements sit at depths 0 to 99, well past the level where indentation stops growing.
    for (int i = 0; i < 100; ++i) ASSERT_EQ(w.WriteStartElement(u"", u"n", u""), xml::kOk);
    ASSERT_EQ(w.WriteEndDocument(), xml::kOk);
    ASSERT_EQ(w.Flush(), xml::kOk);
    const std::string body = Utf8Body(out);
    // Level 32 and deeper start after 32 * 2 = 64 spaces. Level 33 would need 66 without the
    // limit, so a run of 66 must not occur.
    EXPECT_NE(body.find("\r\n" + std::string(64, ' ') + "<n>"), std::string::npos);
    EXPECT_EQ(body.find(std::string(66, ' ')), std::string::npos);
}
