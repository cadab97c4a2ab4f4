/*
 * Converts dialog, menu, dialog-init, bitmap and icon resources between their binary layouts and
 * in-memory structures or standalone files. Parsers with an out parameter fill a local object and
 * assign it at the very end, so a failed parse leaves the caller's object alone. Writers repeat
 * the field order of their parser, and a change on one side needs the same change on the other.
 * Icons span several resources: a group directory names images that are stored separately.
 */
#include "kit/res_templates.h"

#include "os/bytes.h"

namespace kit {
namespace {

void Align(os::ByteReader& r) {
    const size_t to = AlignUp(r.Position());
    if (to <= r.Size()) r.Seek(to);
    else r.Skip(to - r.Position());  // fails the reader
}
void Pad(os::ByteWriter& w) { w.Zeros(AlignUp(w.Size()) - w.Size()); }

bool ReadSz(os::ByteReader& r, std::u16string& out) {
    out.clear();
    uint16_t c = 0;
    for (;;) {
        if (!r.U16(c)) return false;
        if (c == 0) return true;
        out.push_back(static_cast<char16_t>(c));
    }
}
void WriteSz(os::ByteWriter& w, std::u16string_view s) {
    w.U16String(s);
    w.U16(0);
}

// The first word selects the form: zero means absent, the marker announces an ordinal, and
// anything else is already the first character of the text. For "OK", first holds the O and ReadSz
// returns the K, so the two are joined.
bool ReadSzOrOrd(os::ByteReader& r, SzOrOrd& out) {
    uint16_t first = 0;
    if (!r.U16(first)) return false;
    out = {};
    if (first == 0) return true;
    out.present = true;
    if (first == kOrdinalMarker) return r.U16(out.value.ordinal);
    std::u16string rest;
    if (!ReadSz(r, rest)) return false;
    out.value.text = static_cast<char16_t>(first) + rest;
    return true;
}
// Absent is written as a lone zero word. Present but empty text gives the same word and so reads
// back as absent.
void WriteSzOrOrd(os::ByteWriter& w, const SzOrOrd& s) {
    if (!s.present) {
        w.U16(0);
    } else if (s.value.IsOrdinal()) {
        w.U16(kOrdinalMarker);
        w.U16(s.value.ordinal);
    } else {
        WriteSz(w, s.value.text);
    }
}

bool ReadRect(os::ByteReader& r, int16_t& x, int16_t& y, int16_t& cx, int16_t& cy) {
    return r.I16(x) && r.I16(y) && r.I16(cx) && r.I16(cy);
}

}  // namespace

bool ParseDialogTemplate(std::span<const uint8_t> data, DialogTemplate& out) {
    os::ByteReader r(data);
    DialogTemplate d;
    uint16_t version = 0, signature = 0, count = 0;
    if (!r.U16(version) || !r.U16(signature) || version != 1 || signature != kDlgExSignature) return false;
    if (!r.U32(d.helpId) || !r.U32(d.exStyle) || !r.U32(d.style) || !r.U16(count) ||
        !ReadRect(r, d.x, d.y, d.cx, d.cy))
        return false;
    if (!ReadSzOrOrd(r, d.menu) || !ReadSzOrOrd(r, d.windowClass) || !ReadSz(r, d.title)) return false;
    // The font fields exist only when HasFont holds. WriteDialogTemplate tests the same condition,
    // which keeps both sides in step.
    if (d.HasFont()) {
        if (!r.U16(d.pointSize) || !r.U16(d.weight) || !r.U8(d.italic) || !r.U8(d.charset) ||
            !ReadSz(r, d.typeface))
            return false;
    }
    // Each item needs at least 24 bytes; bound the count before reserving.
    if (count > r.Remaining() / 24 + 1) return false;
    // With 48 bytes left, a count above 48 / 24 + 1 = 3 has already been refused, so a corrupt
    // count cannot reserve far more than the data could hold.
    d.items.reserve(count);
    for (uint16_t i = 0; i < count; ++i) {
        Align(r);
        DialogItem it;
        uint16_t extra = 0;
        if (!r.U32(it.helpId) || !r.U32(it.exStyle) || !r.U32(it.style) || !ReadRect(r, it.x, it.y, it.cx, it.cy) ||
            !r.U32(it.id) || !ReadSzOrOrd(r, it.windowClass) || !ReadSzOrOrd(r, it.title) || !r.U16(extra))
            return false;
        auto bytes = r.Span(extra);
        if (!r.Ok()) return false;
        it.extra.assign(bytes.begin(), bytes.end());
        d.items.push_back(std::move(it));
    }
    out = std::move(d);
    return true;
}

std::vector<uint8_t> WriteDialogTemplate(const DialogTemplate& d) {
    os::ByteWriter w;
    w.U16(1);
    w.U16(kDlgExSignature);
    w.U32(d.helpId);
    w.U32(d.exStyle);
    w.U32(d.style);
    w.U16(static_cast<uint16_t>(d.items.size()));
    for (int16_t v : {d.x, d.y, d.cx, d.cy}) w.I16(v);
    WriteSzOrOrd(w, d.menu);
    WriteSzOrOrd(w, d.windowClass);
    WriteSz(w, d.title);
    if (d.HasFont()) {
        w.U16(d.pointSize);
        w.U16(d.weight);
        w.U8(d.italic);
        w.U8(d.charset);
        WriteSz(w, d.typeface);
    }
    for (const auto& it : d.items) {
        Pad(w);
        w.U32(it.helpId);
        w.U32(it.exStyle);
        w.U32(it.style);
        for (int16_t v : {it.x, it.y, it.cx, it.cy}) w.I16(v);
        w.U32(it.id);
        WriteSzOrOrd(w, it.windowClass);
        WriteSzOrOrd(w, it.title);
        w.U16(static_cast<uint16_t>(it.extra.size()));
        w.Bytes(it.extra.data(), it.extra.size());
    }
    return std::move(w.Buffer());
}

// --- menus --------------------------------------------------------------------------------

namespace {

// Bounds the stack that nested popups can use, as ReadMenuItems recurses once per level. The root
// list is depth 0; depth 16 is still read and 17 is rejected.
constexpr int kMaxMenuDepth = 16;

// Reads sibling items up to the one flagged kMenuResLast, as the list carries no count. A popup's
// children follow its help id as a nested list with its own last flag, after which the siblings
// continue.
bool ReadMenuItems(os::ByteReader& r, std::vector<MenuItem>& out, int depth) {
    if (depth > kMaxMenuDepth) return false;
    for (;;) {
        Align(r);
        MenuItem it;
        uint16_t resInfo = 0;
        if (!r.U32(it.type) || !r.U32(it.state) || !r.U32(it.id) || !r.U16(resInfo) || !ReadSz(r, it.text))
            return false;
        Align(r);
        if (resInfo & kMenuResPopup) {
            it.popup = true;
            if (!r.U32(it.helpId) || !ReadMenuItems(r, it.children, depth + 1)) return false;
        }
        out.push_back(std::move(it));
        // Align may have failed the reader after the last text was read, so the result is the
        // reader's state and not simply true.
        if (resInfo & kMenuResLast) return r.Ok();
    }
}

void WriteMenuItems(os::ByteWriter& w, const std::vector<MenuItem>& items) {
    for (size_t i = 0; i < items.size(); ++i) {
        const auto& it = items[i];
        Pad(w);
        w.U32(it.type);
        w.U32(it.state);
        w.U32(it.id);
        uint16_t resInfo = (it.popup ? kMenuResPopup : 0) | (i + 1 == items.size() ? kMenuResLast : 0);
        w.U16(resInfo);
        WriteSz(w, it.text);
        Pad(w);
        if (it.popup) {
            w.U32(it.helpId);
            // Such a popup does not survive a round trip unchanged: it reads back with one
            // separator child.
            if (it.children.empty()) {
                // A popup needs at least one item to end its list: an empty separator.
                WriteMenuItems(w, {MenuItem{kMftSeparator, 0, 0, 0, u"", false, {}}});
            } else {
                WriteMenuItems(w, it.children);
            }
        }
    }
}

}  // namespace

bool ParseMenuTemplate(std::span<const uint8_t> data, MenuTemplate& out) {
    os::ByteReader r(data);
    uint16_t version = 0, offset = 0;
    MenuTemplate m;
    // The help id fills the 4 bytes after the offset field, so a smaller offset would point into
    // it. With offset 4 the items begin at byte 4 + 4 = 8.
    if (!r.U16(version) || !r.U16(offset) || version != 1 || offset < 4 || !r.U32(m.helpId)) return false;
    // The items start `offset` bytes after the offset field.
    if (!r.Seek(size_t{4} + offset)) return false;
    // No data after the header means an empty menu, which is what WriteMenuTemplate emits for no
    // items. ReadMenuItems would fail here, since it needs at least one item.
    if (r.AtEnd()) {
        out = std::move(m);
        return true;
    }
    if (!ReadMenuItems(r, m.items, 0)) return false;
    out = std::move(m);
    return true;
}

std::vector<uint8_t> WriteMenuTemplate(const MenuTemplate& m) {
    os::ByteWriter w;
    w.U16(1);
    w.U16(4);  // items start 4 bytes after this field: right after the help id
    w.U32(m.helpId);
    WriteMenuItems(w, m.items);
    return std::move(w.Buffer());
}

// --- dialog-init data ---------------------------------------------------------------------

bool ParseDlgInit(std::span<const uint8_t> data, std::vector<DlgInitEntry>& out) {
    // A zero control id ends the list, and bytes after it are ignored. Entries are packed without
    // padding, unlike dialog and menu items.
    os::ByteReader r(data);
    std::vector<DlgInitEntry> entries;
    for (;;) {
        DlgInitEntry e;
        if (!r.U16(e.controlId)) return false;
        if (e.controlId == 0) break;
        uint32_t len = 0;
        if (!r.U16(e.message) || !r.U32(len)) return false;
        auto bytes = r.Span(len);
        if (!r.Ok()) return false;
        e.data.assign(bytes.begin(), bytes.end());
        entries.push_back(std::move(e));
    }
    out = std::move(entries);
    return true;
}

// No entry may use control id 0, since ParseDlgInit would stop there and drop the rest.
std::vector<uint8_t> WriteDlgInit(const std::vector<DlgInitEntry>& entries) {
    os::ByteWriter w;
    for (const auto& e : entries) {
        w.U16(e.controlId);
        w.U16(e.message);
        w.U32(static_cast<uint32_t>(e.data.size()));
        w.Bytes(e.data.data(), e.data.size());
    }
    w.U16(0);
    return std::move(w.Buffer());
}

// --- bitmaps and icons ------------------------------------------------------------------------

std::optional<std::vector<uint8_t>> BitmapResourceFromFile(std::span<const uint8_t> bmp) {
    // Strips the file header, leaving the DIB that a bitmap resource holds. The 4 extra bytes
    // ensure that the header size can be loaded.
    if (bmp.size() < kBmpFileHeader + 4 || bmp[0] != 'B' || bmp[1] != 'M') return std::nullopt;
    const uint32_t headerSize = os::LoadU32(bmp.data() + kBmpFileHeader);
    if (headerSize < 12 || headerSize > bmp.size() - kBmpFileHeader) return std::nullopt;
    return std::vector<uint8_t>(bmp.begin() + kBmpFileHeader, bmp.end());
}

// Rebuilds the file header, for which it must work out where the pixels start. An 8-bit image with
// a 40-byte header and a colour count of 0 has 1 << 8 = 256 palette entries, so its pixels begin
// at 14 + 40 + 256 * 4 = 1078.
std::optional<std::vector<uint8_t>> BitmapFileFromResource(std::span<const uint8_t> dib) {
    if (dib.size() < 40) return std::nullopt;
    const uint32_t headerSize = os::LoadU32(dib.data());
    if (headerSize < 40 || headerSize > dib.size()) return std::nullopt;
    const uint16_t bitCount = os::LoadU16(dib.data() + 14);
    const uint32_t compression = os::LoadU32(dib.data() + 16);
    uint32_t colors = os::LoadU32(dib.data() + 32);
    if (colors == 0 && bitCount <= 8) colors = 1u << bitCount;
    uint64_t offBits = kBmpFileHeader + uint64_t{headerSize} + uint64_t{colors} * 4;
    if (compression == 3 && headerSize == 40) offBits += 12;  // BI_BITFIELDS masks
    if (offBits > kBmpFileHeader + dib.size()) return std::nullopt;
    os::ByteWriter w;
    w.U8('B');
    w.U8('M');
    w.U32(static_cast<uint32_t>(kBmpFileHeader + dib.size()));
    w.U32(0);
    w.U32(static_cast<uint32_t>(offBits));
    w.Bytes(dib.data(), dib.size());
    return std::move(w.Buffer());
}

std::optional<std::vector<IconImage>> ParseIcoFile(std::span<const uint8_t> ico) {
    os::ByteReader r(ico);
    uint16_t reserved = 0, type = 0, count = 0;
    if (!r.U16(reserved) || !r.U16(type) || !r.U16(count) || reserved != 0 || type != 1 || count == 0) return std::nullopt;
    if (count > r.Remaining() / kIcoDirEntry) return std::nullopt;
    std::vector<IconImage> images(count);
    for (auto& im : images) {
        uint8_t reserved8 = 0;
        uint32_t size = 0, offset = 0;
        if (!r.U8(im.width) || !r.U8(im.height) || !r.U8(im.colorCount) || !r.U8(reserved8) || !r.U16(im.planes) ||
            !r.U16(im.bitCount) || !r.U32(size) || !r.U32(offset))
            return std::nullopt;
        // Comparing size with what remains after offset avoids an overflowing sum. In a 100-byte
        // file, offset 90 with size 20 fails because only 10 bytes remain.
        if (offset > ico.size() || size > ico.size() - offset || size == 0) return std::nullopt;
        im.data.assign(ico.begin() + offset, ico.begin() + offset + size);
    }
    return images;
}

// Images get consecutive ids from firstId in vector order. The caller has to store each image as a
// kRtIcon resource under the matching id, or IcoFileFromModule will not find it.
std::vector<uint8_t> WriteGroupIcon(const std::vector<IconImage>& images, uint16_t firstId) {
    os::ByteWriter w;
    w.U16(0);
    w.U16(1);
    w.U16(static_cast<uint16_t>(images.size()));
    uint16_t id = firstId;
    for (const auto& im : images) {
        w.U8(im.width);
        w.U8(im.height);
        w.U8(im.colorCount);
        w.U8(0);
        w.U16(im.planes);
        w.U16(im.bitCount);
        w.U32(static_cast<uint32_t>(im.data.size()));
        w.U16(id++);
    }
    return std::move(w.Buffer());
}

// Joins a group directory with the image resources it names. A single missing or empty image fails
// the whole icon.
std::optional<std::vector<uint8_t>> IcoFileFromModule(const ResModule& module, const ResName& name) {
    os::ByteReader r(module.FindData(kRtGroupIcon, name));
    uint16_t reserved = 0, type = 0, count = 0;
    if (!r.U16(reserved) || !r.U16(type) || !r.U16(count) || type != 1 || count == 0 ||
        count > r.Remaining() / kGroupIconDirEntry)
        return std::nullopt;
    std::vector<IconImage> images(count);
    for (auto& im : images) {
        uint8_t reserved8 = 0;
        uint32_t size = 0;
        uint16_t id = 0;
        // The stored size is read only to step over it; the new directory uses the length of the
        // data actually found.
        if (!r.U8(im.width) || !r.U8(im.height) || !r.U8(im.colorCount) || !r.U8(reserved8) || !r.U16(im.planes) ||
            !r.U16(im.bitCount) || !r.U32(size) || !r.U16(id))
            return std::nullopt;
        auto data = module.FindData(kRtIcon, id);
        if (data.empty()) return std::nullopt;
        im.data.assign(data.begin(), data.end());
    }
    os::ByteWriter w;
    w.U16(0);
    w.U16(1);
    w.U16(count);
    // Images lie back to back after the directory. With two entries the first starts at 6 + 16 * 2
    // = 38 and the second follows at 38 plus the first one's length, so the data loop below must
    // keep the same order.
    uint32_t offset = static_cast<uint32_t>(kIcoHeader + kIcoDirEntry * count);
    for (const auto& im : images) {
        w.U8(im.width);
        w.U8(im.height);
        w.U8(im.colorCount);
        w.U8(0);
        w.U16(im.planes);
        w.U16(im.bitCount);
        w.U32(static_cast<uint32_t>(im.data.size()));
        w.U32(offset);
        offset += static_cast<uint32_t>(im.data.size());
    }
    for (const auto& im : images) w.Bytes(im.data.data(), im.data.size());
    return std::move(w.Buffer());
}

}  // namespace kit
