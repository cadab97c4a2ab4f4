// The file association is written into a temporary data folder named by XDG_DATA_HOME.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>

#include "support/morlin.h"

namespace fs = std::filesystem;

namespace {

// Sets an environment variable, or unsets it for a null value, for the guard's lifetime and then
// puts the earlier state back. The optional tells a variable that was unset from one that held
// empty text, so each is restored as it was. Nested guards on one variable unwind in reverse
// order.
class ScopedEnv {
public:
    ScopedEnv(const char* name, const char* value) : name_(name) {
        // The old value is copied because setenv or unsetenv may invalidate the pointer getenv
        // returned.
        if (const char* old = std::getenv(name)) old_ = old;
        if (value != nullptr)
            setenv(name, value, 1);
        else
            unsetenv(name);
    }
    ~ScopedEnv() {
        if (old_)
            setenv(name_, old_->c_str(), 1);
        else
            unsetenv(name_);
    }

private:
    // Only the pointer is kept, so the name must outlive the guard; the tests pass string
    // literals.
    const char* name_;
    std::optional<std::string> old_;
};

// A file that cannot be opened reads as empty text: an expectation to find something then fails,
// but one to find nothing passes.
std::string Read(const fs::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class FileAssociationTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern = (fs::path(::testing::TempDir()) / "assocXXXXXX").string();
        // mkdtemp overwrites the six X characters in place, so the pattern afterwards holds the
        // folder's real path.
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        root_ = pattern;
        data_ = root_ / "data";
        // Built in place: a temporary guard copied into the optional would restore the variable as
        // soon as it was destroyed.
        xdg_.emplace("XDG_DATA_HOME", data_.c_str());
    }
    void TearDown() override {
        xdg_.reset();
        fs::remove_all(root_);
    }
    fs::path Entry() const { return data_ / "applications/cardovex-records.desktop"; }
    fs::path Package() const { return data_ / "mime/packages/cardovex-records.xml"; }
    std::string ExecLine() const {
        std::string text = Read(Entry());
        // The leading line break ties the match to the start of a line, so a key such as TryExec
        // is not taken. With this break at 10 and the next at 40, substr starts at 11 and takes 29
        // characters, leaving out both breaks.
        size_t at = text.find("\nExec=");
        if (at == std::string::npos) return {};
        return text.substr(at + 1, text.find('\n', at + 1) - at - 1);
    }

    fs::path root_;
    fs::path data_;
    std::optional<ScopedEnv> xdg_;
};

TEST_F(FileAssociationTest, RegistersRecordArchivesAndRemovesThem) {
    ASSERT_TRUE(morlin::RegisterFileAssociation(287, u"/opt/holter/bin/Cardovex"));
    std::string entry = Read(Entry());
    EXPECT_EQ(entry.rfind("[Desktop Entry]\n", 0), 0u);
    EXPECT_NE(entry.find("\nType=Application\n"), std::string::npos);
    EXPECT_NE(entry.find("\nMimeType=application/x-cardovex-archive;\n"), std::string::npos);
    EXPECT_EQ(ExecLine(), "Exec=\"/opt/holter/bin/Quillet\" -Embedding %F");
    // The visible entry in the menus starts the launcher beside the program.
    const fs::path visible = data_ / "applications/cardovex.desktop";
    EXPECT_NE(Read(visible).find("\nExec=\"/opt/holter/bin/Brantel\"\n"), std::string::npos);
    std::string package = Read(Package());
    EXPECT_NE(package.find("<mime-type type=\"application/x-cardovex-archive\">"),
              std::string::npos);
    EXPECT_NE(package.find("<glob pattern=\"*.rqz\"/>"), std::string::npos);

    // The system's MIME tool, when installed, accepts the package and learns the glob.
    const fs::path globs = data_ / "mime/globs2";
    // Decided once and used again after the removal, when the list must no longer mention the
    // type.
    bool tool = access("/usr/bin/update-mime-database", X_OK) == 0;
    if (tool) {
        EXPECT_NE(Read(globs).find("application/x-cardovex-archive:*.rqz"), std::string::npos);
    }

    // Registering again, for a program that moved, replaces the entry.
    ASSERT_TRUE(morlin::RegisterFileAssociation(287, u"/srv/new/Cardovex"));
    EXPECT_EQ(ExecLine(), "Exec=\"/srv/new/Quillet\" -Embedding %F");

    ASSERT_TRUE(morlin::RemoveFileAssociation());
    EXPECT_FALSE(fs::exists(Entry()));
    EXPECT_FALSE(fs::exists(Package()));
    EXPECT_FALSE(fs::exists(visible));
    if (tool) {
        EXPECT_EQ(Read(globs).find("cardovex"), std::string::npos);
    }
    EXPECT_TRUE(morlin::RemoveFileAssociation());  // nothing left to remove is no failure
}

// The expected strings show two layers of escaping: quoting puts a backslash before a double
// quote, backquote, dollar sign or backslash, then the key file's string escaping doubles each
// backslash. So a quote gets two backslashes before it and a single backslash becomes four. A
// percent sign is doubled because field codes such as %F start with it.
TEST_F(FileAssociationTest, ProgramPathIsQuotedForTheExecKey) {
    struct Case {
        std::u16string path;
        const char* exec;
    };
    const Case cases[] = {
        {u"/opt/My Holter/Cardovex", R"(Exec="/opt/My Holter/Quillet" -Embedding %F)"},
        {u"/opt/a\"b`c$d/Cardovex", R"(Exec="/opt/a\\"b\\`c\\$d/Quillet" -Embedding %F)"},
        {u"/opt/back\\slash/Cardovex", R"(Exec="/opt/back\\\\slash/Quillet" -Embedding %F)"},
        {u"/opt/100%/Cardovex", R"(Exec="/opt/100%%/Quillet" -Embedding %F)"},
        {u"/opt/心电/Cardovex", "Exec=\"/opt/\xE5\xBF\x83\xE7\x94\xB5/Quillet\" -Embedding %F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.exec);
        ASSERT_TRUE(morlin::RegisterFileAssociation(287, c.path));
        EXPECT_EQ(ExecLine(), c.exec);
    }
}

TEST_F(FileAssociationTest, RefusesPathsThatCannotBeRegisteredSafely) {
    const std::u16string cases[] = {
        u"Cardovex",                          // relative
        u"/opt/x\n[Desktop Entry]/Cardovex",  // a line break would start new keys
        u"/opt/x\tCardovex",
        std::u16string(u"/opt/") + char16_t(0xD800) + u"/Cardovex",  // lone surrogate
        u"",
    };
    // The data folder is new for each test, so a file found here can only come from a call that
    // should have been refused.
    for (const std::u16string& path : cases) {
        EXPECT_FALSE(morlin::RegisterFileAssociation(287, path));
        EXPECT_FALSE(fs::exists(Entry()));
        EXPECT_FALSE(fs::exists(Package()));
    }
}

TEST_F(FileAssociationTest, UsesHomeWhenDataHomeIsUnsetOrRelative) {
    const fs::path home = root_ / "home";
    ScopedEnv homeEnv("HOME", home.c_str());
    // The null needs the cast because the elements of the braced list must all deduce to one type.
    for (const char* xdg : {static_cast<const char*>(nullptr), "relative/data"}) {
        // Hides the fixture's setting for one pass. Its destructor brings back the fixture's
        // folder, which the check after the loop expects to hold no entry.
        ScopedEnv xdgEnv("XDG_DATA_HOME", xdg);
        ASSERT_TRUE(morlin::RegisterFileAssociation(287, u"/opt/holter/Cardovex"));
        EXPECT_TRUE(fs::exists(home / ".local/share/applications/cardovex-records.desktop"));
        ASSERT_TRUE(morlin::RemoveFileAssociation());
        EXPECT_FALSE(fs::exists(home / ".local/share/applications/cardovex-records.desktop"));
    }
    EXPECT_FALSE(fs::exists(Entry()));
}

}  // namespace
