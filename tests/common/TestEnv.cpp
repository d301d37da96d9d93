// Linked into every test program: the environment the tests expect, set
// before main runs. Widget tests run offscreen; tests that start the
// project's tools find them in the bin folder; tests that read sample files
// find the source tree. The profile (QSettings) goes to a private folder, so
// that no test reads or changes the user's own settings; the system-wide
// settings are read from an empty folder of their own, so that a machine
// with the program installed (its "Tessarin Path" set) tests the same. So do
// the runtime and cache folders, where the temporary load database and its
// lock live, so that test programs running side by side never meet on one
// lock.
#include <stdlib.h>

#include <filesystem>
#include <string>

namespace {
struct TestEnv {
    std::string configDir;
    std::string userDir;
    TestEnv() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        setenv("VQ_TEST_BIN_DIR", VQ_TEST_BIN_DIR_DEFAULT, 0);
        setenv("VQ_SOURCE_DIR", VQ_SOURCE_DIR_DEFAULT, 0);
        char pattern[] = "/tmp/vqtest-config-XXXXXX";
        if (mkdtemp(pattern)) {
            configDir = pattern;
            setenv("XDG_CONFIG_HOME", pattern, 1);
            const std::string system = configDir + "/system";
            std::filesystem::create_directory(system);
            setenv("XDG_CONFIG_DIRS", system.c_str(), 1);
        }
        char user[] = "/tmp/vqtest-user-XXXXXX";
        if (mkdtemp(user)) {
            userDir = user;
            std::error_code ec;
            std::filesystem::create_directories(userDir + "/runtime", ec);
            std::filesystem::permissions(userDir + "/runtime", std::filesystem::perms::owner_all, ec);
            setenv("XDG_RUNTIME_DIR", (userDir + "/runtime").c_str(), 1);
            setenv("XDG_CACHE_HOME", (userDir + "/cache").c_str(), 1);
        }
    }
    ~TestEnv() {
        std::error_code ec;
        if (!configDir.empty()) std::filesystem::remove_all(configDir, ec);
        if (!userDir.empty()) std::filesystem::remove_all(userDir, ec);
    }
};
const TestEnv g_testEnv;
}  // namespace
