// The object server's data folder by default: each user's own, whatever of
// OVX_HOME, XDG_DATA_HOME and HOME the environment holds.
#include <gtest/gtest.h>
#include <pwd.h>
#include <stdlib.h>
#include <unistd.h>

#include <optional>
#include <string>

#include "ovx/site.h"

namespace {

struct FolderCase {
    const char* name;
    const char* ovxHome;  // null: unset
    const char* xdgDataHome;
    const char* home;
    std::optional<std::string> expected;  // nothing: the account's home, from the password database
};

class DataFolder : public ::testing::TestWithParam<FolderCase> {};

// A null value unsets the variable instead of setting it empty, which is how the table tells the
// "xdg" row from "emptyNameIsNone".
void Set(const char* name, const char* value) {
    if (value)
        setenv(name, value, 1);
    else
        unsetenv(name);
}

TEST_P(DataFolder, IsTheUsersOwn) {
    const FolderCase& c = GetParam();
    // A pointer from getenv may not survive the setenv calls below, so the values are copied into
    // keep, while saved only records which variables were set.
    const char* saved[3] = {getenv("OVX_HOME"), getenv("XDG_DATA_HOME"), getenv("HOME")};
    const std::string keep[3] = {saved[0] ? saved[0] : "", saved[1] ? saved[1] : "",
                                 saved[2] ? saved[2] : ""};
    Set("OVX_HOME", c.ovxHome);
    Set("XDG_DATA_HOME", c.xdgDataHome);
    Set("HOME", c.home);

    const std::string folder = ovxsite::DefaultDataFolder();

    // The environment is put back before any check, because the ASSERT_NE below returns early on
    // failure and would otherwise leave these variables changed for later tests.
    Set("OVX_HOME", saved[0] ? keep[0].c_str() : nullptr);
    Set("XDG_DATA_HOME", saved[1] ? keep[1].c_str() : nullptr);
    Set("HOME", saved[2] ? keep[2].c_str() : nullptr);
    if (c.expected) {
        EXPECT_EQ(folder, *c.expected);
    } else {
        const passwd* pw = getpwuid(getuid());
        ASSERT_NE(pw, nullptr);
        EXPECT_EQ(folder, std::string(pw->pw_dir) + "/.local/share/ovx");
    }
}

// An empty OVX_HOME counts as unset, so that row falls through to XDG_DATA_HOME and gives
// "/x/ovx"; with only HOME set the folder is "/h/.local/share/ovx".
INSTANTIATE_TEST_SUITE_P(
    Table, DataFolder,
    ::testing::Values(FolderCase{"named", "/srv/ovx", "/x", "/h", std::string("/srv/ovx")},
                      FolderCase{"emptyNameIsNone", "", "/x", "/h", std::string("/x/ovx")},
                      FolderCase{"xdg", nullptr, "/x", "/h", std::string("/x/ovx")},
                      FolderCase{"home", nullptr, nullptr, "/h", std::string("/h/.local/share/ovx")},
                      FolderCase{"noHome", nullptr, nullptr, nullptr, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
