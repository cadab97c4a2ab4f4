// The user's entry-rule text on arbitrary bytes: parsing, applying to a page and the checks
// on Next, whose patterns come from the same text and must never throw.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "card/entry_rules.h"
#include "os/text.h"

namespace {

class Fields : public card::IEntryFields {
public:
    explicit Fields(std::u16string text) : text_(std::move(text)) {}
    bool IsVisible(int c) const override { return c % 3 != 0; }
    std::u16string Text(int c) const override {
        auto it = texts_.find(c);
        return it != texts_.end() ? it->second : text_;
    }
    void SetText(int c, std::u16string_view t) override { texts_[c] = std::u16string(t); }
    int Selection(int c) const override { return c % 3; }
    void SetSelection(int, int index) override {
        if (index < 0 || index > 2) std::abort();
    }
    OleDate Date(int) const override { return OleDate::FromParts(2026, 1, 1); }
    std::u16string LabelText(int l) const override { return labels_.count(l) ? labels_.at(l) : u"L"; }
    void SetLabelText(int l, std::u16string_view t) override { labels_[l] = std::u16string(t); }

private:
    std::u16string text_;
    std::map<int, std::u16string> texts_, labels_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 || size > 2048) return 0;
    card::EntryRuleOptions options;
    options.twoBoxNames = data[0] & 1;
    options.birthDateMode = data[0] & 2;
    if (data[0] & 4) options.customFieldNames[1] = u"B";
    const std::u16string all = os::FromUtf8(std::string_view(reinterpret_cast<const char*>(data) + 1, size - 1));
    // The part after the first NUL is the fields' text, so patterns meet matching input.
    const size_t nul = all.find(u'\0');
    const std::u16string rulesText = all.substr(0, nul);
    const std::u16string fieldText = nul == std::u16string::npos ? u"" : all.substr(nul + 1);

    const card::EntryRules rules = card::ParseEntryRules(rulesText, options);
    if (rules.weightField < -1 || rules.weightField > 9 || rules.heightField < -1 || rules.heightField > 9) std::abort();
    for (int c : rules.required)
        if (c == 0) std::abort();
    Fields fields(fieldText);
    card::ApplyEntryRules(rules, options, fields);
    const auto result = card::CheckEntryRules(rules, options, fields, {false, OleDate::FromParts(2026, 1, 1)});
    if (!result.Passed() && result.control == 0) std::abort();
    return 0;
}
