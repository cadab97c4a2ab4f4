/*
 * Reads a classic dialog template from raw bytes into the kit's template structure.
 * ParseClassicDialogTemplate walks header, optional font and items in stored order through one
 * bounds-checked reader, and the helpers decode its variable-length fields. A short read ends the
 * parse with false, and the caller's template is assigned only at the end, so a failure leaves it
 * unchanged.
 */
#include "classic_dialog_template.h"

#include "os/bytes.h"

namespace shell::plugin {

namespace {

// Strings of a template are NUL-terminated UTF-16; a missing NUL is damage.
bool ReadString(os::ByteReader& r, std::u16string& out) {
    out.clear();
    for (;;) {
        uint16_t c = 0;
        if (!r.U16(c)) return false;
        if (c == 0) return true;
        out.push_back(static_cast<char16_t>(c));
    }
}

bool ReadSzOrOrd(os::ByteReader& r, kit::SzOrOrd& out) {
    uint16_t first = 0;
    if (!r.U16(first)) return false;
    if (first == 0) {
        out = kit::SzOrOrd::None();
        return true;
    }
    // FFFF 0080 is ordinal 0x80. For other nonzero values the word just read is already the first
    // character, so it is put back in front of the rest.
    if (first == 0xFFFF) {
        uint16_t ord = 0;
        if (!r.U16(ord)) return false;
        out = kit::SzOrOrd::Of(kit::ResName(ord));
        return true;
    }
    std::u16string text(1, static_cast<char16_t>(first));
    std::u16string rest;
    if (!ReadString(r, rest)) return false;
    out = kit::SzOrOrd::Of(kit::ResName(text + rest));
    return true;
}

bool Align4(os::ByteReader& r) {
    // Counts from the start of the template: position 50 skips 2 bytes, position 52 none.
    const size_t pad = (4 - r.Position() % 4) % 4;
    return pad == 0 || r.Skip(pad);
}

}  // namespace

bool IsExtendedTemplate(std::span<const uint8_t> data) {
    // In a classic template these bytes are the high half of the style, so the signature has to be
    // ruled out before parsing.
    return data.size() >= 4 && os::LoadU16(data.data() + 2) == kit::kDlgExSignature;
}

bool ParseClassicDialogTemplate(std::span<const uint8_t> data, kit::DialogTemplate& out) {
    if (IsExtendedTemplate(data)) return false;
    os::ByteReader r(data);
    kit::DialogTemplate t;
    uint16_t count = 0;
    if (!r.U32(t.style) || !r.U32(t.exStyle) || !r.U16(count) || !r.I16(t.x) || !r.I16(t.y) || !r.I16(t.cx) ||
        !r.I16(t.cy))
        return false;
    if (!ReadSzOrOrd(r, t.menu) || !ReadSzOrOrd(r, t.windowClass) || !ReadString(r, t.title)) return false;
    if (t.HasFont()) {
        if (!r.U16(t.pointSize) || !ReadString(r, t.typeface)) return false;
        // The classic font block stores only size and typeface, so the normal weight is filled in.
        t.weight = 400;
    }
    // Each item takes at least 18 bytes: a count beyond what is there is damage.
    if (count > r.Remaining() / 18) return false;
    t.items.resize(count);
    for (auto& it : t.items) {
        uint16_t id = 0, extra = 0;
        // Items start on 4-byte boundaries, and the variable-length strings before them can end
        // off one.
        if (!Align4(r) || !r.U32(it.style) || !r.U32(it.exStyle) || !r.I16(it.x) || !r.I16(it.y) || !r.I16(it.cx) ||
            !r.I16(it.cy) || !r.U16(id) || !ReadSzOrOrd(r, it.windowClass) || !ReadSzOrOrd(r, it.title) ||
            !r.U16(extra))
            return false;
        it.id = id;
        if (extra > r.Remaining()) return false;
        it.extra.resize(extra);
        if (extra && !r.Bytes(it.extra.data(), extra)) return false;
    }
    out = std::move(t);
    return true;
}

}  // namespace shell::plugin
