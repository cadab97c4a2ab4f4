// A whole XML document in memory: the document node, whose children are the top-level
// elements, with loading and saving. Result codes: 0 success, 1 failure, 2 nothing to save,
// 3 an end tag that does not close the open element.
#pragma once

#include <filesystem>
#include <string>

#include "core/xml/xml_lite_node.h"
#include "xml/stream.h"

class XmlLiteDoc : public XmlLiteNode {
public:
    XmlLiteDoc() = default;

    int Load(const std::filesystem::path& path) { return LoadFromFile(path); }
    int LoadFromFile(const std::filesystem::path& path);
    // XML text held in memory, e.g. the bytes of a UTF-16 string (count = characters * 2).
    int LoadFromMemory(const void* bytes, int32_t count);
    int LoadFromStream(xml::IStream* stream);

    // Written to a temporary file beside the target and renamed over it, so a failed save
    // (or an empty document, result 2) leaves the old file as it was.
    int Save(const std::filesystem::path& path, bool typed) { return SaveToFile(path, typed); }
    int SaveToFile(const std::filesystem::path& path, bool typed);
    int SaveToStream(xml::IStream* stream, bool typed);

    // Deletes the top-level elements and empties the document node's own fields.
    void Clear();

    // Typed mode: "XLDT" instruction and "DT" attributes. Set by loading and saving.
    bool IsTyped() const { return typed_; }
    bool GetIndent() const { return indent_; }
    void SetIndent(bool indent) { indent_ = indent; }
    // Elements without content written as <a></a> rather than <a />.
    bool GetFullEndElements() const { return fullEndElements_; }
    void SetFullEndElements(bool full) { fullEndElements_ = full; }
    // "utf-16" (the default) or "utf-8".
    const std::u16string& GetEncoding() const { return encoding_; }
    void SetEncoding(std::u16string encoding) { encoding_ = std::move(encoding); }

private:
    int Load(xml::IStream& stream);
    int Save(xml::IStream& stream, bool typed);

    bool typed_ = false;
    bool indent_ = true;
    bool fullEndElements_ = false;
    std::u16string encoding_ = u"utf-16";
};
