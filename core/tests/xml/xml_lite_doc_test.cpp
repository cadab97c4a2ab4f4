/*
 * Saves documents to streams and files, loads them back and compares text, values, types and
 * result codes. A typed save adds the <?XLDT?> instruction and a DT attribute per typed node, and
 * a load turns DT back into a type only when that instruction is present. Results are 0 for
 * success, 1 for failure and 2 for a document with nothing to save. Further tests cover blanks,
 * malformed input, entity expansion, very large trees, and what a save does to the old file and to
 * leftover temporary files.
 */
#include "core/xml/xml_lite_doc.h"

#include <chrono>
#include <iterator>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "os/process_tag.h"
#include "os/save_temp.h"
#include "os/text.h"
#include "os_testing/ended_pid.h"
#include "xml_test_util.h"

// POSIX leaves this declaration to the program; it hands the test's own environment to the spawned
// xmllint.
extern char** environ;

namespace {

// Root "A" with a child "B" of type Int and value 5.
void BuildSmall(XmlLiteDoc& doc) {
    XmlLiteNode* a = doc.AddChild(u"A");
    a->AddChild(u"B", u"5")->SetDataType(XmlDataType::Int);
}

// Returns the saved text without its byte-order mark; a save that writes nothing yields "<no
// mark>". The result code is optional, so callers that compare only the text can leave it out.
std::u16string SaveText(XmlLiteDoc& doc, bool typed, int* result = nullptr) {
    MemoryStream stream(0, nullptr);
    const int r = doc.SaveToStream(&stream, typed);
    if (result) *result = r;
    return Utf16Text(stream);
}

int LoadText(XmlLiteDoc& doc, std::u16string_view text) {
    // The length is in bytes, two for each UTF-16 unit, and the text carries no byte-order mark.
    return doc.LoadFromMemory(text.data(), static_cast<int32_t>(text.size() * 2));
}

}  // namespace

TEST(XmlLiteDoc, SavesTheTypedAndUntypedForms) {
    XmlLiteDoc doc;
    BuildSmall(doc);
    int result = -1;
    EXPECT_EQ(SaveText(doc, true, &result),
              u"<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<?XLDT?>\r\n<A>\r\n  <B DT=\"Int\">5</B>\r\n</A>");
    EXPECT_EQ(result, 0);
    // Saving also sets the document's own typed flag to the argument, so it changes with each kind
    // of save.
    EXPECT_TRUE(doc.IsTyped());
    EXPECT_EQ(SaveText(doc, false), u"<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<A>\r\n  <B>5</B>\r\n</A>");
    EXPECT_FALSE(doc.IsTyped());

    // A node with neither value nor children is written as <E />, or as <E></E> once full end
    // elements are on.
    doc.FindChild(u"A")->AddChild(u"E");
    EXPECT_EQ(SaveText(doc, false), u"<?xml version=\"1.0\" encoding=\"utf-16\"?>\r\n<A>\r\n  <B>5</B>\r\n  <E />\r\n</A>");
    doc.SetFullEndElements(true);
    doc.SetIndent(false);
    EXPECT_EQ(SaveText(doc, false), u"<?xml version=\"1.0\" encoding=\"utf-16\"?><A><B>5</B><E></E></A>");
}

TEST(XmlLiteDoc, ReloadTakesTypesOnlyFromTypedDocuments) {
    const struct {
        const char16_t* text;
        XmlDataType type;
        // Attributes left on B after loading. In a typed document DT is taken away even when its
        // name is unknown or empty, while DT2 stays an ordinary attribute. Without <?XLDT?> DT
        // stays as well, so the second case counts 1.
        size_t attributes;
    } cases[] = {
        {u"<?xml version=\"1.0\"?><?XLDT?><A><B DT=\"Int\">5</B></A>", XmlDataType::Int, 0},
        {u"<?xml version=\"1.0\"?><A><B DT=\"Int\">5</B></A>", XmlDataType::Plain, 1},
        {u"<?XLDT?><A><B DT=\"Unknown\">5</B></A>", XmlDataType::Plain, 0},
        {u"<?XLDT?><A><B DT=\"Bool\" DT2=\"x\">5</B></A>", XmlDataType::Bool, 1},
        {u"<?XLDT?><A><B DT=\"\">5</B></A>", XmlDataType::Plain, 0},
    };
    for (const auto& c : cases) {
        XmlLiteDoc doc;
        ASSERT_EQ(LoadText(doc, c.text), 0) << os::ToUtf8(c.text);
        const XmlLiteNode* b = doc.FindChild(u"A")->FindChild(u"B");
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->GetDataType(), c.type) << os::ToUtf8(c.text);
        EXPECT_EQ(b->GetAttributes().size(), c.attributes) << os::ToUtf8(c.text);
        EXPECT_EQ(b->GetValue(), u"5");
    }
    XmlLiteDoc untyped;
    ASSERT_EQ(LoadText(untyped, cases[1].text), 0);
    std::u16string name, value;
    ASSERT_TRUE(untyped.FindChild(u"A")->FindChild(u"B")->GetFirstAttribute(name, value));
    EXPECT_EQ(name + u"=" + value, u"DT=Int");
}

TEST(XmlLiteDoc, TypedAndUntypedDocumentsRoundTripThroughFiles) {
    TempFolder dir;
    for (const bool typed : {false, true}) {
        for (const char16_t* encoding : {u"utf-16", u"utf-8"}) {
            XmlLiteDoc doc;
            doc.SetEncoding(encoding);
            XmlLiteNode* root = doc.AddChild(u"RQConfig");
            // A parser turns raw tabs and line ends in an attribute into spaces, and a raw CR LF
            // in text into LF. These strings come back unchanged only if the writer uses character
            // references for them.
            root->SetAttribute(u"ver", u"1 & <2> \"q\"\t\r\n");
            // Each V holds its own type code as its value, so reading back checks order, value and
            // type together: values[0] must be 1 and values[15] must be 16.
            for (int code = 1; code < kXmlDataTypeCount; ++code)
                root->AddChildInt(u"V", code)->SetDataType(static_cast<XmlDataType>(code));
            root->AddChild(u"Name", u"张三 <a&b> \"x\"\r\nline\t\U0001F600");
            root->AddChild(u"Empty");
            XmlLiteNode* deep = root->AddChild(u"L1")->AddChild(u"L2");
            deep->AddChild(u"L3", u"x");
            const auto path = dir / "doc.xml";
            ASSERT_EQ(doc.Save(path, typed), 0);
            const std::string bytes = ReadFile(path);
            // The character at index 4 tells the names apart: '1' in utf-16, '8' in utf-8. Two
            // bytes are enough to tell the marks apart, though the UTF-8 one has three.
            EXPECT_EQ(bytes.substr(0, 2), encoding[4] == u'1' ? "\xFF\xFE" : "\xEF\xBB");

            XmlLiteDoc back;
            ASSERT_EQ(back.Load(path), 0);
            EXPECT_EQ(back.IsTyped(), typed);
            const XmlLiteNode* r = back.FindChild(u"RQConfig");
            ASSERT_NE(r, nullptr);
            std::u16string ver;
            EXPECT_TRUE(r->GetAttribute(u"ver", ver));
            EXPECT_EQ(ver, u"1 & <2> \"q\"\t\r\n");
            std::vector<XmlLiteNode*> values;
            r->FindChildren(u"V", values);
            ASSERT_EQ(values.size(), 16u);
            for (int code = 1; code < kXmlDataTypeCount; ++code) {
                int32_t v = 0;
                EXPECT_TRUE(values[code - 1]->GetValueInt(v));
                EXPECT_EQ(v, code);
                EXPECT_EQ(values[code - 1]->GetDataType(), typed ? static_cast<XmlDataType>(code) : XmlDataType::Plain);
                // DT must not stay behind as an attribute: a typed load consumes it, and an
                // untyped save does not write it.
                EXPECT_TRUE(values[code - 1]->GetAttributes().empty());
            }
            std::u16string name;
            EXPECT_TRUE(r->GetChildText(u"Name", name));
            EXPECT_EQ(name, u"张三 <a&b> \"x\"\r\nline\t\U0001F600");
            ASSERT_NE(r->FindChild(u"Empty"), nullptr);
            EXPECT_EQ(r->FindChild(u"L1")->FindChild(u"L2")->FindChild(u"L3")->GetValue(), u"x");
        }
    }
}

TEST(XmlLiteDoc, AnElementOfBlanksKeepsThemAndTheLayoutIsNoText) {
    // Saved and loaded again, indented and not: each text as it was set.
    for (const bool indent : {true, false}) {
        XmlLiteDoc doc;
        doc.SetIndent(indent);
        XmlLiteNode* root = doc.AddChild(u"A");
        const char16_t* texts[] = {u" ", u"  \t ", u"\n", u"\r\n ", u" x ", u""};
        for (const char16_t* text : texts) root->AddChild(u"T", text);
        // P has no text of its own, just a child of one blank, so the layout around C must not
        // become the value of P while the blank inside C must be kept.
        root->AddChild(u"P")->AddChild(u"C", u" ");
        MemoryStream stream(0, nullptr);
        ASSERT_EQ(doc.SaveToStream(&stream, false), 0);
        XmlLiteDoc back;
        ASSERT_EQ(back.LoadFromMemory(stream.Data(), static_cast<int32_t>(stream.Size())), 0);
        std::vector<XmlLiteNode*> read;
        back.FindChild(u"A")->FindChildren(u"T", read);
        ASSERT_EQ(read.size(), std::size(texts));
        for (size_t i = 0; i < read.size(); ++i) EXPECT_EQ(read[i]->GetValue(), texts[i]) << "text " << i << ", indent " << indent;
        // With indentation on, A holds line breaks and spaces between its children; none of them
        // may end up in its value.
        EXPECT_EQ(back.FindChild(u"A")->GetValue(), u"") << indent;
        EXPECT_EQ(back.FindChild(u"A")->FindChild(u"P")->GetValue(), u"") << indent;
        EXPECT_EQ(back.FindChild(u"A")->FindChild(u"P")->FindChild(u"C")->GetValue(), u" ") << indent;
    }
    // Written elsewhere: blanks around and between child elements are no element's text,
    // nor are blanks after its text.
    const struct {
        const char16_t* text;
        const char16_t* value;
    } cases[] = {
        {u"<A>\n  <B/>\n</A>", u""},
        {u"<A>  <!-- c -->  <B/>  </A>", u""},
        {u"<A>x<!-- c --> </A>", u"x"},
    };
    for (const auto& c : cases) {
        XmlLiteDoc doc;
        ASSERT_EQ(LoadText(doc, c.text), 0) << os::ToUtf8(c.text);
        EXPECT_EQ(doc.FindChild(u"A")->GetValue(), c.value) << os::ToUtf8(c.text);
    }
}

TEST(XmlLiteDoc, WrittenFilesAreWellFormedForAStandardParser) {
    const char* xmllint = "/usr/bin/xmllint";
    // The outside parser is optional on a machine, so its absence skips the test instead of
    // failing it.
    if (::access(xmllint, X_OK) != 0) GTEST_SKIP() << "xmllint is not installed";
    TempFolder dir;
    XmlLiteDoc doc;
    BuildSmall(doc);
    XmlLiteNode* a = doc.FindChild(u"A");
    a->SetAttribute(u"q", u"\"'<&>");
    a->AddChild(u"T", u"中文 & <b>");
    a->AddChild(u"");  // a nameless node writes nothing of its own
    a->GetAttributes().push_back(XmlAttribute{u"n", u"1", u"p", u"urn:x"});
    for (const bool typed : {false, true}) {
        const auto path = dir / "lint.xml";
        ASSERT_EQ(doc.Save(path, typed), 0);
        pid_t pid;
        // argv needs a writable char pointer that stays valid through the spawn, so the path is
        // kept in a named string.
        std::string file = path.string();
        char* argv[] = {const_cast<char*>("xmllint"), const_cast<char*>("--noout"), file.data(), nullptr};
        // posix_spawn returns the error number itself, not -1 with errno, so 0 is the one good
        // result.
        ASSERT_EQ(::posix_spawn(&pid, xmllint, nullptr, nullptr, argv, environ), 0);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // WEXITSTATUS has a meaning only after a normal exit, so WIFEXITED is tested first; an
        // xmllint ended by a signal counts as a failure too.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << os::ToUtf8(SaveText(doc, typed));
    }
}

TEST(XmlLiteDoc, ReadsUtf8AndUtf16FilesWrittenElsewhere) {
    TempFolder dir;
    const std::string utf8 = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<LangInfo><Lang Abbr=\"CHS\">简体中文</Lang></LangInfo>";
    std::string utf16 = "\xFF\xFE";
    // The first 30 characters end just after encoding=" and the five of UTF-8 end at 35, so this
    // swaps the declared name to match the bytes. Each unit is then stored low byte first, as the
    // FF FE mark announces.
    for (const char16_t c : os::FromUtf8(utf8.substr(0, 30) + "UTF-16" + utf8.substr(35))) {
        utf16 += static_cast<char>(c & 0xFF);
        utf16 += static_cast<char>(c >> 8);
    }
    // The same document as UTF-8 without a mark, as UTF-8 with one, and as UTF-16 with one.
    for (const std::string& bytes : {utf8, "\xEF\xBB\xBF" + utf8, utf16}) {
        WriteFile(dir / "in.xml", bytes);
        XmlLiteDoc doc;
        ASSERT_EQ(doc.Load(dir / "in.xml"), 0);
        const XmlLiteNode* lang = doc.FindChild(u"LangInfo")->FindChild(u"Lang");
        ASSERT_NE(lang, nullptr);
        EXPECT_EQ(lang->GetValue(), u"简体中文");
        std::u16string abbr;
        EXPECT_TRUE(lang->GetAttribute(u"Abbr", abbr));
        EXPECT_EQ(abbr, u"CHS");
    }
    // a wide string in memory, without a byte-order mark
    XmlLiteDoc doc;
    EXPECT_EQ(LoadText(doc, u"<A><B>值</B></A>"), 0);
    EXPECT_EQ(doc.FindChild(u"A")->FindChild(u"B")->GetValue(), u"值");
}

TEST(XmlLiteDoc, FailedLoadsLeaveNoElements) {
    const struct {
        const char16_t* text;
        int result;
    } cases[] = {
        {u"<A><B></A></B>", 1},
        {u"<A><B", 1},
        {u"<A/><A/>", 1},
        {u"<!DOCTYPE A [<!ENTITY e \"x\">]><A>&e;</A>", 1},
    };
    for (const auto& c : cases) {
        XmlLiteDoc doc;
        // The document starts with content, so a null first child shows that the failed load also
        // dropped what was there before.
        BuildSmall(doc);
        EXPECT_EQ(LoadText(doc, c.text), c.result) << os::ToUtf8(c.text);
        EXPECT_EQ(doc.GetFirstChild(), nullptr) << os::ToUtf8(c.text);
    }
    // input that ends inside open elements fails but keeps what was read
    XmlLiteDoc truncated;
    EXPECT_EQ(LoadText(truncated, u"<A><B>1</B><C>2"), 1);
    ASSERT_NE(truncated.FindChild(u"A"), nullptr);
    EXPECT_EQ(truncated.FindChild(u"A")->FindChild(u"B")->GetValue(), u"1");

    XmlLiteDoc doc;
    EXPECT_EQ(doc.LoadFromMemory(nullptr, 4), 1);
    EXPECT_EQ(doc.LoadFromMemory("<A/>", 0), 1);
    EXPECT_EQ(doc.LoadFromStream(nullptr), 1);
    TempFolder dir;
    EXPECT_EQ(doc.Load(dir / "missing.xml"), 1);
}

TEST(XmlLiteDoc, RefusesAnExpansionBombQuickly) {
    std::u16string bomb = u"<?xml version=\"1.0\"?><!DOCTYPE z [<!ENTITY a \"aaaaaaaaaaaaaaaa\">";
    // Each of the ten entities b to k refers sixteen times to the one before it. With sixteen
    // characters in a, &k; would expand to 16^11, about 17.6 trillion characters.
    for (char16_t c = u'b'; c <= u'k'; ++c) {
        bomb += u"<!ENTITY ";
        bomb += c;
        bomb += u" \"";
        // The inner assignment returns bomb itself, so the ampersand and the previous letter are
        // appended in one expression, followed by the semicolon: &a; sixteen times inside b.
        for (int i = 0; i < 16; ++i) (bomb += u'&') += static_cast<char16_t>(c - 1), bomb += u';';
        bomb += u"\">";
    }
    bomb += u"]><z>&k;</z>";
    // A steady clock is not moved by changes to the system time, so the two-second limit measures
    // real elapsed time.
    const auto start = std::chrono::steady_clock::now();
    XmlLiteDoc doc;
    EXPECT_EQ(LoadText(doc, bomb), 1);
    EXPECT_EQ(doc.GetFirstChild(), nullptr);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
}

TEST(XmlLiteDoc, FailedOrEmptySavesKeepTheOldFile) {
    TempFolder dir;
    const auto path = dir / "keep.xml";
    WriteFile(path, "old");
    XmlLiteDoc empty;
    // An empty document gives 2 rather than 1, so callers can tell nothing to save from a failed
    // save. Neither touches the file.
    EXPECT_EQ(empty.Save(path, true), 2);
    MemoryStream stream(0, nullptr);
    EXPECT_EQ(empty.SaveToStream(&stream, false), 2);
    EXPECT_EQ(stream.Size(), 0u);

    const struct {
        const char16_t* name;
        const char16_t* value;
    } bad[] = {{u"a b", u""}, {u"1a", u""}, {u"a", u"\x01"}, {u"a", u"\xD800"}};
    for (const auto& b : bad) {
        XmlLiteDoc doc;
        doc.AddChild(u"R")->AddChild(b.name, b.value);
        EXPECT_EQ(doc.Save(path, false), 1) << os::ToUtf8(b.name);
    }
    XmlLiteDoc twoRoots;
    twoRoots.AddChild(u"R");
    twoRoots.AddChild(u"S");
    EXPECT_EQ(twoRoots.Save(path, false), 1);
    XmlLiteDoc duplicate;
    // The list is filled directly because SetAttribute would replace the value of an existing
    // name, and XML forbids two attributes of one name on an element.
    auto& attributes = duplicate.AddChild(u"R")->GetAttributes();
    attributes.push_back({u"a", u"1", u"", u""});
    attributes.push_back({u"a", u"2", u"", u""});
    EXPECT_EQ(duplicate.Save(path, false), 1);
    EXPECT_EQ(ReadFile(path), "old");
    // keep.xml must be the one entry in the folder; a temporary file left by a failed save would
    // make it two.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(path.parent_path()), {}), 1) << "no temporary left";

    XmlLiteDoc good;
    BuildSmall(good);
    EXPECT_EQ(good.Save(dir / "no-such-folder/x.xml", false), 1);
}

TEST(XmlLiteDoc, NamelessNodesWriteTheirChildrenInTheirPlace) {
    XmlLiteDoc doc;
    XmlLiteNode* group = doc.AddChild(u"R")->AddChild(u"");
    group->AddChild(u"X", u"1");
    group->AddChild(u"Y");
    // Without indentation the output shows that the nameless group leaves no trace: X and Y stand
    // directly in R.
    doc.SetIndent(false);
    EXPECT_EQ(SaveText(doc, false), u"<?xml version=\"1.0\" encoding=\"utf-16\"?><R><X>1</X><Y /></R>");
}

TEST(XmlLiteDoc, ClearEmptiesTheDocumentNode) {
    XmlLiteDoc doc;
    BuildSmall(doc);
    doc.SetValue(u"v");
    doc.SetAttribute(u"a", u"b");
    doc.Clear();
    EXPECT_EQ(doc.GetFirstChild(), nullptr);
    EXPECT_EQ(doc.GetValue(), u"");
    EXPECT_TRUE(doc.GetAttributes().empty());
    BuildSmall(doc);  // usable again: the last-child link was reset
    EXPECT_EQ(doc.GetFirstChild()->GetName(), u"A");
}

TEST(XmlLiteDoc, HugeSiblingListsAndDeepTreesDoNotExhaustTheStack) {
    {
        // The block's end matters here: freeing 200000 siblings by recursion along the sibling
        // links would take a stack frame for each.
        XmlLiteDoc doc;
        XmlLiteNode* root = doc.AddChild(u"R");
        for (int i = 0; i < 200000; ++i) root->AddChild(u"I");
    }
    std::u16string deep;
    const int depth = 30000;
    // Nesting tests the other direction: loading, saving and freeing must all cope with 30000
    // levels.
    for (int i = 0; i < depth; ++i) deep += u"<d>";
    for (int i = 0; i < depth; ++i) deep += u"</d>";
    XmlLiteDoc doc;
    ASSERT_EQ(LoadText(doc, deep), 0);
    doc.SetIndent(false);
    MemoryStream out(0, nullptr);
    EXPECT_EQ(doc.SaveToStream(&out, false), 0);
    // The declaration has 39 characters, each <d></d> pair 7, and the innermost <d /> is 2 shorter
    // than a pair. That is 2 + 2 * (39 + 210000 - 2) = 420076 bytes.
    EXPECT_EQ(out.Size(), 2u + 2u * (39 + depth * 7u - 2u));  // mark, declaration, <d>... <d />
}

TEST(XmlLiteDoc, ASaveRemovesWhatEndedSavesLeftButNotALiveWritersFile) {
    TempFolder dir;
    const auto path = dir / "doc.xml";
    const auto ended = os::SaveTempPath(path, os::ProcessTag(os_testing::EndedPid()));
    // The parent is a running process other than this one, so its temporary file counts as still
    // in use.
    const auto live = os::SaveTempPath(path, os::ProcessTag(::getppid()));
    WriteFile(ended, "<R");
    WriteFile(live, "<R");
    XmlLiteDoc doc;
    BuildSmall(doc);
    ASSERT_EQ(doc.Save(path, true), 0);
    EXPECT_FALSE(std::filesystem::exists(ended));
    EXPECT_TRUE(std::filesystem::exists(live));
}
