#include "core/xml/xml_lite_doc.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/xml/file_stream.h"
#include "core/xml/memory_stream.h"
#include "os/file_modes.h"
#include "os/file_step.h"
#include "os/save_temp.h"
#include "xml/reader.h"
#include "xml/writer.h"

namespace {

constexpr char16_t kTypedInstruction[] = u"XLDT";
constexpr char16_t kTypeAttribute[] = u"DT";

// Text the reader calls white space: blanks, tabs and line breaks only.
bool IsBlank(const std::u16string& text) {
    return !text.empty() && text.find_first_not_of(u" \t\r\n") == std::u16string::npos;
}

}  // namespace

void XmlLiteDoc::Clear() {
    DeleteChildren();
    ClearOwnFields();
}

int XmlLiteDoc::LoadFromFile(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 1;
    FileStream stream(fd);
    return LoadFromStream(&stream);
}

int XmlLiteDoc::LoadFromMemory(const void* bytes, int32_t count) {
    if (bytes == nullptr || count <= 0) return 1;
    std::unique_ptr<MemoryStream> stream;
    if (CreateMemoryStream(static_cast<uint32_t>(count), bytes, stream) != 0) return 1;
    return LoadFromStream(stream.get());
}

// Memory running out on a huge document is a failed load or save like any other: no
// exception leaves the document layer.
int XmlLiteDoc::LoadFromStream(xml::IStream* stream) {
    if (stream == nullptr) return 1;
    try {
        return Load(*stream);
    } catch (...) {
        DeleteChildren();
        return 1;
    }
}

int XmlLiteDoc::SaveToStream(xml::IStream* stream, bool typed) {
    if (stream == nullptr) return 1;
    try {
        return Save(*stream, typed);
    } catch (...) {
        return 1;
    }
}

int XmlLiteDoc::Load(xml::IStream& stream) {
    Clear();
    typed_ = false;

    xml::XmlReader reader;
    if (xml::Failed(reader.SetInput(stream))) return 1;

    std::vector<const std::u16string*> names;  // names of the open elements
    std::vector<XmlLiteNode*> nodes{this};      // the open elements, the document at the bottom
    for (;;) {
        xml::NodeType type;
        const xml::HResult hr = reader.Read(type);
        if (hr == xml::kFalse) break;
        if (hr != xml::kOk) {
            DeleteChildren();
            return 1;
        }
        switch (type) {
            case xml::NodeType::Element: {
                // Blanks taken as an element's text were the layout before its first child.
                if (nodes.size() > 1 && !nodes.back()->GetFirstChild() && IsBlank(nodes.back()->GetValue()))
                    nodes.back()->SetValue(u"");
                auto owned = std::make_unique<XmlLiteNode>(reader.LocalName());
                XmlLiteNode* node = owned.get();
                nodes.back()->AppendChildNode(std::move(owned));
                bool typeTaken = false;
                for (const xml::Attribute& a : reader.Attributes()) {
                    // In a typed document the first "DT" names the element's type; an
                    // unknown name leaves it plain.
                    if (typed_ && !typeTaken && a.localName == kTypeAttribute) {
                        typeTaken = true;
                        node->SetDataTypeByName(a.value);
                        continue;
                    }
                    node->GetAttributes().push_back(XmlAttribute{a.localName, a.value, a.prefix, a.namespaceUri});
                }
                if (!reader.IsEmptyElement()) {
                    names.push_back(&node->GetName());
                    nodes.push_back(node);
                }
                break;
            }
            case xml::NodeType::Text:
                if (nodes.size() > 1) nodes.back()->SetValue(reader.Value());
                break;
            case xml::NodeType::Whitespace:
                // Blanks that are all an element holds are its text as it was saved (a name
                // of blanks); blanks beside its child elements are only the layout.
                if (nodes.size() > 1 && !nodes.back()->GetFirstChild() && nodes.back()->GetValue().empty())
                    nodes.back()->SetValue(reader.Value());
                break;
            case xml::NodeType::ProcessingInstruction:
                if (reader.LocalName() == kTypedInstruction) typed_ = true;
                break;
            case xml::NodeType::EndElement:
                if (names.empty() || *names.back() != reader.LocalName()) {
                    DeleteChildren();
                    return 3;
                }
                names.pop_back();
                nodes.pop_back();
                break;
            default:
                break;
        }
    }
    return names.empty() ? 0 : 1;
}

int XmlLiteDoc::Save(xml::IStream& stream, bool typed) {
    if (GetFirstChild() == nullptr) return 2;
    typed_ = typed;

    xml::XmlWriter writer;
    if (xml::Failed(writer.SetOutput(stream, encoding_))) return 1;
    writer.SetIndent(indent_);
    if (xml::Failed(writer.WriteStartDocument())) return 1;
    if (typed_ && xml::Failed(writer.WriteProcessingInstruction(kTypedInstruction, u""))) return 1;

    // Depth-first over the chain of top-level elements, without recursion: a node is
    // visited once to open it and once more, after its children, to close it. A node with
    // an empty name writes nothing of its own; its children stand in its place.
    struct Step {
        const XmlLiteNode* node;
        bool closing;
    };
    std::vector<Step> steps;
    auto pushChain = [&steps](const XmlLiteNode* first) {
        const size_t mark = steps.size();
        for (const XmlLiteNode* n = first; n; n = n->GetNextSibling()) steps.push_back({n, false});
        std::reverse(steps.begin() + static_cast<std::ptrdiff_t>(mark), steps.end());
    };
    pushChain(GetFirstChild());
    while (!steps.empty()) {
        const Step step = steps.back();
        steps.pop_back();
        const XmlLiteNode& node = *step.node;
        const bool named = !node.GetName().empty();
        if (step.closing) {
            const xml::HResult hr = fullEndElements_ ? writer.WriteFullEndElement() : writer.WriteEndElement();
            if (xml::Failed(hr)) return 1;
            continue;
        }
        if (named) {
            if (xml::Failed(writer.WriteStartElement(u"", node.GetName(), u""))) return 1;
            for (const XmlAttribute& a : node.GetAttributes())
                if (xml::Failed(writer.WriteAttributeString(a.prefix, a.name, a.namespaceUri, a.value))) return 1;
            const auto code = static_cast<int32_t>(node.GetDataType());
            if (typed_ && node.GetDataType() != XmlDataType::Plain && code >= 0 && code < kXmlDataTypeCount &&
                xml::Failed(writer.WriteAttributeString(u"", kTypeAttribute, u"", XmlTypeNameTable[code])))
                return 1;
            if (!node.GetValue().empty() && xml::Failed(writer.WriteString(node.GetValue()))) return 1;
            steps.push_back({&node, true});
        }
        pushChain(node.GetFirstChild());
    }
    if (xml::Failed(writer.WriteEndDocument()) || xml::Failed(writer.Flush())) return 1;
    return 0;
}

int XmlLiteDoc::SaveToFile(const std::filesystem::path& path, bool typed) {
    if (GetFirstChild() == nullptr) return 2;
    os::RemoveStaleSaveTemps(path);
    const std::string temporary = os::SaveTempPath(path).string();
    os::FileStep();
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return 1;
    int result = 1;
    {
        FileStream stream(fd);
        if (os::TakeAccessOf(path, fd)) {
            result = SaveToStream(&stream, typed);
            if (result == 0 && ::fsync(fd) != 0) result = 1;
        }
    }
    if (result != 0) ::unlink(temporary.c_str());
    else if (!os::CommitSave(temporary, path)) result = 1;
    return result;
}
