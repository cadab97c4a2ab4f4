#include "rescomp/rc_compiler.h"

#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <unordered_map>

#include "kit/res_templates.h"
#include "kit/res_writer.h"
#include "os/format.h"
#include "os/text.h"

namespace rescomp {
namespace {

namespace fs = std::filesystem;

// --- tokens -------------------------------------------------------------------------------

struct Token {
    enum class Kind { Number, String, Ident, Punct, End } kind = Kind::End;
    int64_t number = 0;
    std::u16string text;  // String
    std::string ident;    // Ident (upper-cased for keywords only when compared)
    char punct = 0;
    std::string where;    // "file:line"
};

const std::unordered_map<std::string, int64_t>& Predefined() {
    static const std::unordered_map<std::string, int64_t> table = {
        {"WS_OVERLAPPED", 0}, {"WS_POPUP", 0x80000000}, {"WS_CHILD", 0x40000000}, {"WS_MINIMIZE", 0x20000000},
        {"WS_VISIBLE", 0x10000000}, {"WS_DISABLED", 0x08000000}, {"WS_CLIPSIBLINGS", 0x04000000},
        {"WS_CLIPCHILDREN", 0x02000000}, {"WS_MAXIMIZE", 0x01000000}, {"WS_CAPTION", 0x00C00000},
        {"WS_BORDER", 0x00800000}, {"WS_DLGFRAME", 0x00400000}, {"WS_VSCROLL", 0x00200000},
        {"WS_HSCROLL", 0x00100000}, {"WS_SYSMENU", 0x00080000}, {"WS_THICKFRAME", 0x00040000},
        {"WS_GROUP", 0x00020000}, {"WS_TABSTOP", 0x00010000}, {"WS_MINIMIZEBOX", 0x00020000},
        {"WS_MAXIMIZEBOX", 0x00010000}, {"WS_EX_DLGMODALFRAME", 0x1}, {"WS_EX_NOPARENTNOTIFY", 0x4},
        {"WS_EX_TOPMOST", 0x8}, {"WS_EX_ACCEPTFILES", 0x10}, {"WS_EX_TRANSPARENT", 0x20},
        {"WS_EX_TOOLWINDOW", 0x80}, {"WS_EX_WINDOWEDGE", 0x100}, {"WS_EX_CLIENTEDGE", 0x200},
        {"WS_EX_CONTROLPARENT", 0x10000}, {"WS_EX_STATICEDGE", 0x20000}, {"WS_EX_APPWINDOW", 0x40000},
        {"DS_ABSALIGN", 0x1}, {"DS_SYSMODAL", 0x2}, {"DS_3DLOOK", 0x4}, {"DS_FIXEDSYS", 0x8},
        {"DS_NOFAILCREATE", 0x10}, {"DS_LOCALEDIT", 0x20}, {"DS_SETFONT", 0x40}, {"DS_MODALFRAME", 0x80},
        {"DS_NOIDLEMSG", 0x100}, {"DS_SETFOREGROUND", 0x200}, {"DS_CONTROL", 0x400}, {"DS_CENTER", 0x800},
        {"DS_CENTERMOUSE", 0x1000}, {"DS_CONTEXTHELP", 0x2000}, {"DS_SHELLFONT", 0x48},
        {"SS_LEFT", 0x0}, {"SS_CENTER", 0x1}, {"SS_RIGHT", 0x2}, {"SS_ICON", 0x3}, {"SS_BLACKRECT", 0x4},
        {"SS_GRAYRECT", 0x5}, {"SS_WHITERECT", 0x6}, {"SS_BLACKFRAME", 0x7}, {"SS_GRAYFRAME", 0x8},
        {"SS_WHITEFRAME", 0x9}, {"SS_SIMPLE", 0xB}, {"SS_LEFTNOWORDWRAP", 0xC}, {"SS_OWNERDRAW", 0xD},
        {"SS_BITMAP", 0xE}, {"SS_ETCHEDHORZ", 0x10}, {"SS_ETCHEDVERT", 0x11}, {"SS_ETCHEDFRAME", 0x12},
        {"SS_NOPREFIX", 0x80}, {"SS_NOTIFY", 0x100}, {"SS_CENTERIMAGE", 0x200}, {"SS_SUNKEN", 0x1000},
        {"SS_ENDELLIPSIS", 0x4000}, {"SS_PATHELLIPSIS", 0x8000},
        {"BS_PUSHBUTTON", 0x0}, {"BS_DEFPUSHBUTTON", 0x1}, {"BS_CHECKBOX", 0x2}, {"BS_AUTOCHECKBOX", 0x3},
        {"BS_RADIOBUTTON", 0x4}, {"BS_3STATE", 0x5}, {"BS_AUTO3STATE", 0x6}, {"BS_GROUPBOX", 0x7},
        {"BS_AUTORADIOBUTTON", 0x9}, {"BS_OWNERDRAW", 0xB}, {"BS_LEFTTEXT", 0x20}, {"BS_ICON", 0x40},
        {"BS_BITMAP", 0x80}, {"BS_LEFT", 0x100}, {"BS_RIGHT", 0x200}, {"BS_CENTER", 0x300}, {"BS_TOP", 0x400},
        {"BS_BOTTOM", 0x800}, {"BS_VCENTER", 0xC00}, {"BS_PUSHLIKE", 0x1000}, {"BS_MULTILINE", 0x2000},
        {"BS_NOTIFY", 0x4000}, {"BS_FLAT", 0x8000},
        {"ES_LEFT", 0x0}, {"ES_CENTER", 0x1}, {"ES_RIGHT", 0x2}, {"ES_MULTILINE", 0x4}, {"ES_UPPERCASE", 0x8},
        {"ES_LOWERCASE", 0x10}, {"ES_PASSWORD", 0x20}, {"ES_AUTOVSCROLL", 0x40}, {"ES_AUTOHSCROLL", 0x80},
        {"ES_NOHIDESEL", 0x100}, {"ES_READONLY", 0x800}, {"ES_WANTRETURN", 0x1000}, {"ES_NUMBER", 0x2000},
        {"CBS_SIMPLE", 0x1}, {"CBS_DROPDOWN", 0x2}, {"CBS_DROPDOWNLIST", 0x3}, {"CBS_OWNERDRAWFIXED", 0x10},
        {"CBS_OWNERDRAWVARIABLE", 0x20}, {"CBS_AUTOHSCROLL", 0x40}, {"CBS_SORT", 0x100},
        {"CBS_HASSTRINGS", 0x200}, {"CBS_NOINTEGRALHEIGHT", 0x400}, {"CBS_DISABLENOSCROLL", 0x800},
        {"LBS_NOTIFY", 0x1}, {"LBS_SORT", 0x2}, {"LBS_NOREDRAW", 0x4}, {"LBS_MULTIPLESEL", 0x8},
        {"LBS_OWNERDRAWFIXED", 0x10}, {"LBS_OWNERDRAWVARIABLE", 0x20}, {"LBS_HASSTRINGS", 0x40},
        {"LBS_USETABSTOPS", 0x80}, {"LBS_NOINTEGRALHEIGHT", 0x100}, {"LBS_MULTICOLUMN", 0x200},
        {"LBS_WANTKEYBOARDINPUT", 0x400}, {"LBS_EXTENDEDSEL", 0x800}, {"LBS_DISABLENOSCROLL", 0x1000},
        {"LBS_NOSEL", 0x4000}, {"SBS_HORZ", 0x0}, {"SBS_VERT", 0x1},
        {"IDOK", 1}, {"IDCANCEL", 2}, {"IDABORT", 3}, {"IDRETRY", 4}, {"IDIGNORE", 5}, {"IDYES", 6},
        {"IDNO", 7}, {"IDCLOSE", 8}, {"IDHELP", 9}, {"IDC_STATIC", -1},
        {"MFT_STRING", 0x0}, {"MFT_RADIOCHECK", 0x200}, {"MFT_SEPARATOR", 0x800}, {"MFT_RIGHTJUSTIFY", 0x4000},
        {"MFS_ENABLED", 0x0}, {"MFS_GRAYED", 0x3}, {"MFS_DISABLED", 0x3}, {"MFS_CHECKED", 0x8},
        {"MFS_DEFAULT", 0x1000},
        {"CB_ADDSTRING", 0x0143}, {"LB_ADDSTRING", 0x0180}, {"WIN16_LB_ADDSTRING", 0x0401},
        {"WIN16_CB_ADDSTRING", 0x0403},
    };
    return table;
}

std::string ReadFileText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw RcError("cannot open " + path.string());
    std::ostringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::vector<uint8_t> ReadFileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) throw RcError("cannot open " + path.string());
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class Lexer {
public:
    std::vector<fs::path> inputs;

    void Run(std::string_view text, const fs::path& baseDir, const std::string& name, int depth) {
        if (depth > 16) throw RcError(name + ": includes nested too deeply");
        size_t i = 0;
        int line = 1;
        bool lineStart = true;
        auto where = [&] { return name + ":" + std::to_string(line); };
        auto fail = [&](const std::string& msg) { throw RcError(where() + ": " + msg); };
        if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;
        while (i < text.size()) {
            const char c = text[i];
            if (c == '\n') {
                ++line, ++i, lineStart = true;
                continue;
            }
            if (c == ' ' || c == '\t' || c == '\r') {
                ++i;
                continue;
            }
            if (text.substr(i, 2) == "//") {
                while (i < text.size() && text[i] != '\n') ++i;
                continue;
            }
            if (text.substr(i, 2) == "/*") {
                const size_t end = text.find("*/", i + 2);
                if (end == std::string_view::npos) fail("unterminated comment");
                for (size_t k = i; k < end; ++k) line += text[k] == '\n';
                i = end + 2;
                continue;
            }
            if (c == '#' && lineStart) {
                size_t end = text.find('\n', i);
                if (end == std::string_view::npos) end = text.size();
                Directive(std::string(text.substr(i + 1, end - i - 1)), baseDir, where(), depth);
                i = end;
                continue;
            }
            lineStart = false;
            Token t;
            t.where = where();
            if (c == '"' || ((c == 'L' || c == 'l') && i + 1 < text.size() && text[i + 1] == '"')) {
                if (c != '"') ++i;
                ++i;
                std::string raw;
                for (;;) {
                    if (i >= text.size() || text[i] == '\n') fail("unterminated string");
                    char d = text[i++];
                    if (d == '"') {
                        if (i < text.size() && text[i] == '"') {
                            raw.push_back('"');
                            ++i;
                            continue;
                        }
                        break;
                    }
                    if (d == '\\' && i < text.size()) {
                        char e = text[i++];
                        switch (e) {
                            case 'n': raw.push_back('\n'); break;
                            case 't': raw.push_back('\t'); break;
                            case 'r': raw.push_back('\r'); break;
                            case '\\': raw.push_back('\\'); break;
                            case '"': raw.push_back('"'); break;
                            case '0': raw.push_back('\0'); break;
                            default: fail(std::string("unknown escape \\") + e);
                        }
                        continue;
                    }
                    raw.push_back(d);
                }
                t.kind = Token::Kind::String;
                if (!os::FromUtf8Strict(raw, t.text)) fail("string is not valid UTF-8");
                Push(std::move(t), depth);
                continue;
            }
            if (std::isdigit(static_cast<unsigned char>(c))) {
                size_t j = i;
                int base = 10;
                if (text.substr(i, 2) == "0x" || text.substr(i, 2) == "0X") base = 16, j += 2;
                const size_t digits = j;
                int64_t v = 0;
                while (j < text.size() && std::isxdigit(static_cast<unsigned char>(text[j]))) {
                    const int dgt = std::isdigit(static_cast<unsigned char>(text[j])) ? text[j] - '0'
                                                                                     : (std::tolower(text[j]) - 'a' + 10);
                    if (dgt >= base) fail("bad number");
                    v = v * base + dgt;
                    if (v > 0xFFFFFFFFll) fail("number too large");
                    ++j;
                }
                if (j == digits) fail("bad number");
                while (j < text.size() && (text[j] == 'L' || text[j] == 'l' || text[j] == 'U' || text[j] == 'u')) ++j;
                t.kind = Token::Kind::Number;
                t.number = v;
                i = j;
                Push(std::move(t), depth);
                continue;
            }
            if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                size_t j = i;
                while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_')) ++j;
                t.kind = Token::Kind::Ident;
                t.ident = std::string(text.substr(i, j - i));
                i = j;
                Push(std::move(t), depth);
                continue;
            }
            if (std::string_view(",|+-&~(){}").find(c) != std::string_view::npos) {
                t.kind = Token::Kind::Punct;
                t.punct = c;
                ++i;
                Push(std::move(t), depth);
                continue;
            }
            fail(std::string("unexpected character '") + c + "'");
        }
    }

    std::vector<Token> tokens;

private:
    void Push(Token t, int depth) {
        if (t.kind == Token::Kind::Ident) {
            auto it = defines_.find(t.ident);
            if (it != defines_.end()) {
                if (depth > 32) throw RcError(t.where + ": macro expands into itself");
                for (Token d : it->second) {
                    d.where = t.where;
                    Push(std::move(d), depth + 1);
                }
                return;
            }
        }
        tokens.push_back(std::move(t));
    }

    void Directive(const std::string& body, const fs::path& baseDir, const std::string& where, int depth) {
        std::istringstream in(body);
        std::string word;
        in >> word;
        if (word == "define") {
            std::string nameTok;
            in >> nameTok;
            if (nameTok.empty()) throw RcError(where + ": #define without a name");
            std::string rest;
            std::getline(in, rest);
            Lexer sub;
            sub.defines_ = defines_;
            sub.Run(rest, baseDir, where, depth + 1);
            defines_[nameTok] = std::move(sub.tokens);
        } else if (word == "undef") {
            std::string nameTok;
            in >> nameTok;
            defines_.erase(nameTok);
        } else if (word == "include") {
            std::string rest;
            std::getline(in, rest);
            const size_t a = rest.find('"'), b = rest.rfind('"');
            if (a == std::string::npos || b <= a) throw RcError(where + ": #include needs a quoted file name");
            const fs::path file = baseDir / rest.substr(a + 1, b - a - 1);
            inputs.push_back(file);
            Run(ReadFileText(file), file.parent_path(), file.string(), depth + 1);
        } else if (word != "pragma") {
            throw RcError(where + ": unsupported directive #" + word);
        }
    }

    std::map<std::string, std::vector<Token>> defines_;
};

// --- parser -------------------------------------------------------------------------------

struct ControlKind {
    uint16_t windowClass;
    uint32_t style;
    bool hasText;
};

const std::map<std::string, ControlKind>& ControlKinds() {
    constexpr uint32_t kGroup = 0x00020000, kTab = 0x00010000, kBorder = 0x00800000;
    static const std::map<std::string, ControlKind> kinds = {
        {"LTEXT", {kit::kClassStatic, 0x0 | kGroup, true}},
        {"RTEXT", {kit::kClassStatic, 0x2 | kGroup, true}},
        {"CTEXT", {kit::kClassStatic, 0x1 | kGroup, true}},
        {"PUSHBUTTON", {kit::kClassButton, 0x0 | kTab, true}},
        {"DEFPUSHBUTTON", {kit::kClassButton, 0x1 | kTab, true}},
        {"CHECKBOX", {kit::kClassButton, 0x2 | kTab, true}},
        {"AUTOCHECKBOX", {kit::kClassButton, 0x3 | kTab, true}},
        {"RADIOBUTTON", {kit::kClassButton, 0x4 | kTab, true}},
        {"AUTORADIOBUTTON", {kit::kClassButton, 0x9 | kTab, true}},
        {"GROUPBOX", {kit::kClassButton, 0x7, true}},
        {"EDITTEXT", {kit::kClassEdit, 0x0 | kBorder | kTab, false}},
        {"COMBOBOX", {kit::kClassComboBox, 0x1 | kTab, false}},
        {"LISTBOX", {kit::kClassListBox, 0x1 | kBorder, false}},
        {"SCROLLBAR", {kit::kClassScrollBar, 0x0, false}},
    };
    return kinds;
}

constexpr uint32_t kWsChildVisible = 0x50000000;

class Parser {
public:
    Parser(std::vector<Token> tokens, fs::path baseDir, std::vector<fs::path>& inputs)
        : t_(std::move(tokens)), baseDir_(std::move(baseDir)), inputs_(inputs) {
        Token end;
        end.where = t_.empty() ? "<end>" : t_.back().where;
        t_.push_back(end);
    }

    std::vector<uint8_t> Run() {
        while (Peek().kind != Token::Kind::End) Statement();
        for (const auto& [lang, strings] : strings_) kit::AddStringTable(writer_, lang, strings);
        return writer_.Bytes();
    }

private:
    const Token& Peek(size_t k = 0) const { return t_[std::min(pos_ + k, t_.size() - 1)]; }
    const Token& Next() {
        const Token& t = Peek();
        if (pos_ < t_.size() - 1) ++pos_;
        return t;
    }
    [[noreturn]] void Fail(const std::string& msg) const { throw RcError(Peek().where + ": " + msg); }
    bool IsWord(const Token& t, std::string_view w) const {
        return t.kind == Token::Kind::Ident && os::ToLowerAscii(t.ident) == os::ToLowerAscii(w);
    }
    bool IsPunct(char c) const { return Peek().kind == Token::Kind::Punct && Peek().punct == c; }
    bool Accept(char c) {
        if (!IsPunct(c)) return false;
        Next();
        return true;
    }
    void Expect(char c) {
        if (!Accept(c)) Fail(std::string("expected '") + c + "'");
    }
    bool AcceptWord(std::string_view w) {
        if (!IsWord(Peek(), w)) return false;
        Next();
        return true;
    }
    void Begin() {
        if (!Accept('{') && !AcceptWord("BEGIN")) Fail("expected BEGIN");
    }
    bool AtEnd() {
        if (Accept('}') || AcceptWord("END")) return true;
        if (Peek().kind == Token::Kind::End) Fail("missing END");
        return false;
    }
    bool StartsValue() const {
        const Token& t = Peek();
        if (t.kind == Token::Kind::Number) return true;
        if (t.kind == Token::Kind::Punct) return t.punct == '(' || t.punct == '-' || t.punct == '~';
        return t.kind == Token::Kind::Ident && (Predefined().count(t.ident) || IsWord(t, "NOT"));
    }

    int64_t Primary() {
        const Token& t = Next();
        if (t.kind == Token::Kind::Number) return t.number;
        if (t.kind == Token::Kind::Punct && t.punct == '(') {
            int64_t v = Expr();
            Expect(')');
            return v;
        }
        if (t.kind == Token::Kind::Punct && t.punct == '-') return -Primary();
        if (t.kind == Token::Kind::Punct && t.punct == '~') return ~Primary();
        if (t.kind == Token::Kind::Ident) {
            auto it = Predefined().find(t.ident);
            if (it != Predefined().end()) return it->second;
            pos_--;
            Fail("unknown name " + t.ident);
        }
        pos_--;
        Fail("expected a number");
    }
    int64_t Expr() {
        int64_t v = Primary();
        for (;;) {
            if (Accept('|')) {
                if (AcceptWord("NOT")) v &= ~Primary();
                else v |= Primary();
            } else if (Accept('+')) {
                v += Primary();
            } else if (Accept('-')) {
                v -= Primary();
            } else if (Accept('&')) {
                v &= Primary();
            } else {
                return v;
            }
        }
    }
    // A style: starts from `initial`; terms are OR-ed in, NOT terms cleared.
    uint32_t Style(uint32_t initial) {
        int64_t v = initial;
        do {
            if (AcceptWord("NOT")) v &= ~Primary();
            else v |= Primary();
        } while (Accept('|'));
        return static_cast<uint32_t>(v);
    }
    template <typename T>
    T Num() {
        const std::string where = Peek().where;
        const int64_t v = Expr();
        const int64_t lo = std::is_signed_v<T> ? INT64_C(-1) << (8 * sizeof(T) - 1) : INT64_C(-1) << (8 * sizeof(T) - 1);
        const int64_t hi = std::is_signed_v<T> ? (INT64_C(1) << (8 * sizeof(T) - 1)) - 1 : (INT64_C(1) << (8 * sizeof(T))) - 1;
        if (v < lo || v > hi) throw RcError(where + ": value out of range");
        return static_cast<T>(v);
    }
    std::u16string String() {
        if (Peek().kind != Token::Kind::String) Fail("expected a string");
        return Next().text;
    }
    kit::ResName Name() {
        const Token& t = Peek();
        if (t.kind == Token::Kind::Ident && !Predefined().count(t.ident)) {
            Next();
            return kit::ResName(os::ToUpper(os::FromUtf8(t.ident)));
        }
        if (t.kind == Token::Kind::String) return kit::ResName(os::ToUpper(Next().text));
        return kit::ResName(Num<uint16_t>());
    }
    fs::path FileArg() {
        const auto name = String();
        fs::path p = baseDir_ / os::ToUtf8(name);
        inputs_.push_back(p);
        return p;
    }

    void Add(const kit::ResName& type, const kit::ResName& name, uint16_t lang, std::span<const uint8_t> data,
             const std::string& where) {
        auto key = std::make_tuple(type.ordinal, type.text, name.ordinal, name.text, lang);
        if (!seen_.insert(key).second) throw RcError(where + ": duplicate resource");
        writer_.Add(type, name, lang, data);
    }

    void Statement() {
        const std::string where = Peek().where;
        if (AcceptWord("LANGUAGE")) {
            const auto primary = Num<uint16_t>();
            language_ = Accept(',') ? static_cast<uint16_t>((Num<uint16_t>() << 10) | primary) : primary;
            return;
        }
        if (AcceptWord("STRINGTABLE")) {
            StringTable();
            return;
        }
        const kit::ResName name = Name();
        const Token& kw = Peek();
        if (kw.kind != Token::Kind::Ident) Fail("expected a resource type");
        const std::string type = kw.ident;
        Next();
        if (IsWord(kw, "DIALOGEX")) {
            auto dlg = Dialog();
            Add(kit::kRtDialog, name, language_, kit::WriteDialogTemplate(dlg), where);
        } else if (IsWord(kw, "MENUEX")) {
            kit::MenuTemplate menu;
            Begin();
            MenuItems(menu.items, 0);
            Add(kit::kRtMenu, name, language_, kit::WriteMenuTemplate(menu), where);
        } else if (IsWord(kw, "DLGINIT")) {
            Add(kit::kRtDlgInit, name, language_, kit::WriteDlgInit(DlgInit()), where);
        } else if (IsWord(kw, "BITMAP")) {
            auto data = kit::BitmapResourceFromFile(ReadFileBytes(FileArg()));
            if (!data) throw RcError(where + ": not a bitmap file");
            Add(kit::kRtBitmap, name, language_, *data, where);
        } else if (IsWord(kw, "ICON")) {
            auto images = kit::ParseIcoFile(ReadFileBytes(FileArg()));
            if (!images) throw RcError(where + ": not an icon file");
            const uint16_t first = nextIconId_;
            for (const auto& im : *images) Add(kit::kRtIcon, nextIconId_++, language_, im.data, where);
            Add(kit::kRtGroupIcon, name, language_, kit::WriteGroupIcon(*images, first), where);
        } else if (IsWord(kw, "DIALOG") || IsWord(kw, "MENU")) {
            Fail("use DIALOGEX and MENUEX");
        } else {
            const auto data = ReadFileBytes(FileArg());
            Add(kit::ResName(os::ToUpper(os::FromUtf8(type))), name, language_, data, where);
        }
    }

    void StringTable() {
        while (!IsPunct('{') && !IsWord(Peek(), "BEGIN")) Next();  // options (CHARACTERISTICS ...)
        Begin();
        auto& table = strings_[language_];
        while (!AtEnd()) {
            const std::string where = Peek().where;
            const auto id = Num<uint16_t>();
            Accept(',');
            auto text = String();
            if (!table.emplace(id, std::move(text)).second)
                throw RcError(where + ": string " + std::to_string(id) + " defined twice");
        }
    }

    kit::DialogTemplate Dialog() {
        kit::DialogTemplate d;
        d.x = Num<int16_t>();
        Expect(',');
        d.y = Num<int16_t>();
        Expect(',');
        d.cx = Num<int16_t>();
        Expect(',');
        d.cy = Num<int16_t>();
        if (Accept(',')) d.helpId = Num<uint32_t>();
        uint32_t style = 0x80880000;  // WS_POPUP | WS_BORDER | WS_SYSMENU
        bool caption = false, font = false;
        while (!IsPunct('{') && !IsWord(Peek(), "BEGIN")) {
            if (AcceptWord("STYLE")) {
                style = Style(0);
            } else if (AcceptWord("EXSTYLE")) {
                d.exStyle = Style(0);
            } else if (AcceptWord("CAPTION")) {
                d.title = String();
                caption = true;
            } else if (AcceptWord("FONT")) {
                d.pointSize = Num<uint16_t>();
                Expect(',');
                d.typeface = String();
                if (Accept(',')) d.weight = Num<uint16_t>();
                if (Accept(',')) d.italic = Num<uint8_t>();
                if (Accept(',')) d.charset = Num<uint8_t>();
                font = true;
            } else if (AcceptWord("MENU")) {
                d.menu = kit::SzOrOrd::Of(Name());
            } else if (AcceptWord("CLASS")) {
                d.windowClass = kit::SzOrOrd::Of(kit::ResName(String()));
            } else {
                Fail("unknown dialog option");
            }
        }
        if (caption) style |= 0x00C00000;
        if (font) style |= kit::kDsSetFont;
        d.style = style;
        Begin();
        while (!AtEnd()) d.items.push_back(Control());
        if (d.items.size() > 0xFFFF) Fail("too many controls");
        return d;
    }

    kit::SzOrOrd TextOrId() {
        if (Peek().kind == Token::Kind::String) return kit::SzOrOrd::Of(kit::ResName(String()));
        return kit::SzOrOrd::Of(kit::ResName(Num<uint16_t>()));
    }

    void Rect(kit::DialogItem& it) {
        it.x = Num<int16_t>();
        Expect(',');
        it.y = Num<int16_t>();
        Expect(',');
        it.cx = Num<int16_t>();
        Expect(',');
        it.cy = Num<int16_t>();
    }

    kit::DialogItem Control() {
        kit::DialogItem it;
        const Token& kw = Next();
        if (kw.kind != Token::Kind::Ident) Fail("expected a control");
        const std::string word = os::ToLowerAscii(kw.ident);
        if (word == "control") {
            it.title = TextOrId();
            Expect(',');
            it.id = static_cast<uint32_t>(Num<int32_t>());
            Expect(',');
            std::u16string cls = String();
            static const std::map<std::u16string, uint16_t> atoms = {
                {u"BUTTON", kit::kClassButton}, {u"EDIT", kit::kClassEdit}, {u"STATIC", kit::kClassStatic},
                {u"LISTBOX", kit::kClassListBox}, {u"SCROLLBAR", kit::kClassScrollBar},
                {u"COMBOBOX", kit::kClassComboBox}};
            auto atom = atoms.find(os::ToUpper(cls));
            it.windowClass = atom != atoms.end() ? kit::SzOrOrd::Of(atom->second) : kit::SzOrOrd::Of(kit::ResName(cls));
            Expect(',');
            it.style = Style(kWsChildVisible);
            Expect(',');
            Rect(it);
        } else {
            std::string upper = kw.ident;
            for (auto& ch : upper) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
            auto kind = ControlKinds().find(upper);
            if (kind == ControlKinds().end()) {
                pos_--;
                Fail("unknown control " + kw.ident);
            }
            if (kind->second.hasText) {
                it.title = TextOrId();
                Expect(',');
            }
            it.id = static_cast<uint32_t>(Num<int32_t>());
            Expect(',');
            Rect(it);
            it.windowClass = kit::SzOrOrd::Of(kind->second.windowClass);
            it.style = kWsChildVisible | kind->second.style;
            if (Accept(',')) {
                // A combo box's type is a two-bit field, not a flag: a given type replaces
                // the default CBS_SIMPLE instead of being merged with it.
                constexpr uint32_t kComboTypeMask = 0x3;
                const size_t at = pos_;
                const uint32_t given = Style(0);
                pos_ = at;
                if (kind->second.windowClass == kit::kClassComboBox && (given & kComboTypeMask))
                    it.style &= ~kComboTypeMask;
                it.style = Style(it.style);
            }
        }
        if (Accept(',')) it.exStyle = Style(0);
        if (Accept(',')) it.helpId = Num<uint32_t>();
        return it;
    }

    void MenuItems(std::vector<kit::MenuItem>& out, int depth) {
        if (depth > 8) Fail("menus nested too deeply");
        while (!AtEnd()) {
            kit::MenuItem it;
            if (AcceptWord("MENUITEM")) {
                if (AcceptWord("SEPARATOR")) {
                    it.type = kit::kMftSeparator;
                } else {
                    it.text = String();
                    if (Accept(',') && StartsValue()) it.id = static_cast<uint32_t>(Num<int32_t>());
                    if (Accept(',')) it.type = Style(0);
                    if (Accept(',')) it.state = Style(0);
                }
            } else if (AcceptWord("POPUP")) {
                it.popup = true;
                it.text = String();
                if (Accept(',')) it.id = static_cast<uint32_t>(Num<int32_t>());
                if (Accept(',')) it.type = Style(0);
                if (Accept(',')) it.state = Style(0);
                if (Accept(',')) it.helpId = Num<uint32_t>();
                Begin();
                MenuItems(it.children, depth + 1);
            } else {
                Fail("expected MENUITEM or POPUP");
            }
            out.push_back(std::move(it));
        }
    }

    std::vector<kit::DlgInitEntry> DlgInit() {
        std::vector<kit::DlgInitEntry> out;
        Begin();
        while (!AtEnd()) {
            kit::DlgInitEntry e;
            e.controlId = Num<uint16_t>();
            if (e.controlId == 0) Fail("control id 0 ends dialog-init data; use another id");
            Expect(',');
            e.message = Num<uint16_t>();
            Expect(',');
            const std::string text = os::ToUtf8(String());
            e.data.assign(text.begin(), text.end());
            e.data.push_back(0);
            Accept(',');
            out.push_back(std::move(e));
        }
        return out;
    }

    std::vector<Token> t_;
    size_t pos_ = 0;
    fs::path baseDir_;
    std::vector<fs::path>& inputs_;
    uint16_t language_ = 0;
    uint16_t nextIconId_ = 1;
    std::map<uint16_t, std::map<uint32_t, std::u16string>> strings_;
    std::set<std::tuple<uint16_t, std::u16string, uint16_t, std::u16string, uint16_t>> seen_;
    kit::ResWriter writer_;
};

}  // namespace

RcOutput CompileRcText(std::string_view text, const fs::path& baseDir, const std::string& displayName) {
    Lexer lexer;
    lexer.Run(text, baseDir, displayName, 0);
    RcOutput out;
    out.inputs = lexer.inputs;
    Parser parser(std::move(lexer.tokens), baseDir, out.inputs);
    out.module = parser.Run();
    return out;
}

RcOutput CompileRcFile(const fs::path& script) {
    auto out = CompileRcText(ReadFileText(script), script.parent_path(), script.string());
    out.inputs.insert(out.inputs.begin(), script);
    return out;
}

std::string BytesToCppSource(std::span<const uint8_t> bytes, std::string_view header, std::string_view nameSpace,
                             std::string_view function) {
    // Built by appending pieces: GCC 12 warns falsely on chains of string concatenation.
    std::string s = "// Generated by the resource compiler; do not edit.\n#include \"";
    s.append(header).append("\"\n\nnamespace ").append(nameSpace);
    s.append(" {\nnamespace {\nalignas(8) const uint8_t kBytes[] = {");
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i % 20 == 0) s.append("\n   ");
        s.push_back(' ');
        s.append(std::to_string(bytes[i]));
        s.push_back(',');
    }
    s.append("\n};\n}  // namespace\n\nstd::span<const uint8_t> ").append(function);
    s.append("() { return {kBytes, sizeof kBytes}; }\n\n}  // namespace ").append(nameSpace).append("\n");
    return s;
}

}  // namespace rescomp
