// ovxctl run as a program, the way an integrator uses it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <vector>

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Outcome of one tool run: rc is the exit status, or -1 when the process did not end by exiting
// (for example when a signal killed it); out and err hold everything the tool wrote to standard
// output and standard error.
struct ToolRun {
    int rc = -1;
    std::string out, err;
};

// Each test works in its own folder under the system temporary directory and points OVX_HOME at
// root/data, so the networks one test registers are never seen by another test.
class Ovxctl : public ::testing::Test {
protected:
    void SetUp() override {
        // The folder name joins the process ID and the test name, so two test processes or two
        // tests never share a folder; the remove_all below clears what an earlier run with the
        // same process ID left behind.
        root = fs::temp_directory_path() / ("ovxctl-" + std::to_string(::getpid()) + "-" +
                                            ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root);
        fs::create_directories(root);
    }
    void TearDown() override { fs::remove_all(root); }

    // Runs ovxctl through the shell with args pasted in as given, so callers wrap paths and names
    // in single quotes themselves; input becomes standard input, and both output streams go to
    // files that are read back once the tool ends.
    ToolRun Tool(const std::string& args, const std::string& input = "") {
        // Standard input comes from a file, so a question such as remove's confirmation reads the
        // given answer, and empty input reads as an immediate end of file.
        std::ofstream(root / "in") << input;
        const std::string cmd = "OVX_HOME='" + (root / "data").string() + "' '" +
                                std::string(OVX_TEST_BIN_DIR) + "/ovxctl' " + args + " <'" +
                                (root / "in").string() + "' >'" + (root / "out").string() + "' 2>'" +
                                (root / "err").string() + "'";
        // std::system returns a wait status, not an exit code; the macros on the next line unpack
        // it.
        const int status = std::system(cmd.c_str());
        return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, Read(root / "out"), Read(root / "err")};
    }
    // Reads the whole file as text; the tests use it for the tool's captured streams.
    static std::string Read(const fs::path& p) {
        std::ifstream in(p);
        std::ostringstream ss;
        ss << in.rdbuf();
        return ss.str();
    }
    // Overwrites root/name with the site indented by two spaces and returns the path for a command
    // line.
    fs::path Write(const std::string& name, const json& j) {
        const fs::path p = root / name;
        std::ofstream(p) << j.dump(2);
        return p;
    }
    // A valid site that each test changes in one place; the bad-site cases index its devices as 0
    // = VQ, 1 = A (template Io, home H1.Sub, cpA overridden), 2 = B (empty nvs), and Sub names A
    // and R only by ref.
    static json Site() {
        return json::parse(R"({
          "network": "Site A",
          "channels": [{"id": 1, "name": "One"}, {"id": 2, "name": "Two"}],
          "templates": [{"name": "Io", "program_id": "9000010a01020304",
                         "nvs": [{"name": "inRequest", "type": "obj_request", "node_object": true}],
                         "cps": [{"name": "cpA", "default": 5}, {"name": "cpB", "default": "x"}, {"name": "cpC"}]}],
          "host": {"name": "PC", "channel": 1, "subsystem": "H1"},
          "subsystems": [
            {"name": "H1", "devices": [
                {"name": "VQ", "program_id": "900001013C8A0400", "channel": 1, "location": "VQ1"},
                {"name": "A", "template": "Io", "channel": 2, "home": "H1.Sub", "cps": {"cpA": 7},
                 "extensions": {"Tag": "left", "Count": 3}},
                {"name": "B", "template": "Io", "channel": 1, "sarvik_id": "00aa00bb00cc", "nvs": []}],
             "routers": [{"name": "R", "near": 1, "far": 2}],
             "subsystems": [{"name": "Sub", "devices": [{"ref": "A"}], "routers": [{"ref": "R"}]}]}]
        })");
    }
    fs::path root;
};

TEST_F(Ovxctl, ImportListShowAndExportBackToTheSameDatabase) {
    // Round trip: import, export, import the export under a new name and export again, which must
    // give the same JSON apart from the network name.
    const auto site = Write("a.json", Site());
    auto r = Tool("import '" + site.string() + "'");
    ASSERT_EQ(r.rc, 0) << r.err;
    r = Tool("list");
    // list prints the name, a tab, and the folder that import chose under the data folder's
    // networks folder.
    EXPECT_EQ(r.out, "Site A\t" + (root / "data" / "networks" / "Site A").string() + "\n");
    // The lower-case name finds "Site A", so show matches names without regard to ASCII case.
    r = Tool("show 'site a'");
    ASSERT_EQ(r.rc, 0) << r.err;
    for (const char* line :
         {"Host: PC [4]", "H1 [4]", "  Sub [5]", "    device A [2] 9000010A01020304 channel 2",
          "  router R [1] channels 1 > 2", "Channels: 1 \"One\" 2 \"Two\""})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << "\n" << r.out;

    const std::string first = Tool("export 'Site A'").out;
    // With -o the export goes to a file instead of standard output.
    ASSERT_EQ(Tool("export 'Site A' -o '" + (root / "b.json").string() + "'").rc, 0);
    ASSERT_EQ(Tool("import '" + (root / "b.json").string() + "' --name 'Site B'").rc, 0);
    json again = json::parse(Tool("export 'Site B'").out);
    again["network"] = "Site A";
    EXPECT_EQ(again, json::parse(first));
    // Same handles, same tree.
    std::string showA = Tool("show 'Site A'").out, showB = Tool("show 'Site B'").out;
    // The first line carries the network name, the one thing the two networks differ in, so both
    // outputs are compared from the first newline on.
    showA = showA.substr(showA.find('\n'));
    showB = showB.substr(showB.find('\n'));
    EXPECT_EQ(showA, showB);
    const json exported = json::parse(first);
    EXPECT_EQ(exported["subsystems"][0]["devices"][1]["home"], "H1.Sub");
    // nlohmann objects compare by key and value, so the key order of the extensions does not
    // matter here.
    EXPECT_EQ(exported["subsystems"][0]["devices"][1]["extensions"], json({{"Count", 3}, {"Tag", "left"}}));
    // An empty nvs list given in the site stays an empty list in the export.
    EXPECT_EQ(exported["subsystems"][0]["devices"][2]["nvs"], json::array());
}

TEST_F(Ovxctl, BadSitesAreRefusedWithFilePathAndFaultAndRegisterNothing) {
    struct Case {
        const char* what;
        std::function<void(json&)> spoil;
        const char* message;  // expected in the error text
    };
    // Each case breaks one field of the valid site; the message gives the place as a JSON path
    // from the root, so a wrong path fails the case as surely as a wrong fault.
    const Case cases[] = {
        {"missing network", [](json& s) { s.erase("network"); }, "at /: \"network\" is missing"},
        {"bad program ID", [](json& s) { s["subsystems"][0]["devices"][0]["program_id"] = "90000101"; },
         "at /subsystems/0/devices/0/program_id: expected 16 hexadecimal digits"},
        {"long location", [](json& s) { s["subsystems"][0]["devices"][0]["location"] = "ABCDEFG"; },
         "at /subsystems/0/devices/0/location: a location has at most 6 bytes"},
        {"unknown template", [](json& s) { s["subsystems"][0]["devices"][1]["template"] = "Nope"; },
         "at /subsystems/0/devices/1/template: no template named \"Nope\""},
        {"dangling ref", [](json& s) { s["subsystems"][0]["subsystems"][0]["devices"][0]["ref"] = "Z"; },
         "at /subsystems/0/subsystems/0/devices/0: no device named \"Z\" is defined"},
        {"device twice",
         [](json& s) {
             // Copying VQ's full definition into Sub defines VQ a second time instead of naming it
             // by ref.
             s["subsystems"][0]["subsystems"][0]["devices"][0] = s["subsystems"][0]["devices"][0];
         },
         "device \"VQ\" is defined twice"},
        {"bad home", [](json& s) { s["subsystems"][0]["devices"][1]["home"] = "H1.Nowhere"; },
         "at /subsystems/0/devices/1/home: no subsystem \"H1.Nowhere\""},
        {"bad sarvik id", [](json& s) { s["subsystems"][0]["devices"][2]["sarvik_id"] = "xyz"; },
         "expected 12 hexadecimal digits"},
        {"bad cp value", [](json& s) { s["subsystems"][0]["devices"][1]["cps"]["cpA"] = 1.5; },
         "at /subsystems/0/devices/1/cps/cpA: expected an integer or a text"},
        {"same program ID twice",
         [](json& s) {
             // This program ID differs from Io's only in letter case, and the tool still treats it
             // as the same ID.
             s["templates"].push_back({{"name", "Io2"}, {"program_id", "9000010A01020304"}});
         },
         "at /templates/1/program_id: another template already has the program ID"},
        {"missing xif",
         [](json& s) {
             // No file named none.xif is created, so reading the interface file fails.
             s["templates"].push_back({{"name", "X"}, {"xif", "none.xif"}});
         },
         "at /templates/1/xif: Cannot read the external interface file"},
        {"router without far", [](json& s) { s["subsystems"][0]["routers"][0].erase("far"); },
         "at /subsystems/0/routers/0: \"far\" is missing"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        json site = Site();
        c.spoil(site);
        // Every case overwrites the same bad.json, so the path in the expected message is the same
        // each time.
        const auto path = Write("bad.json", site);
        const ToolRun r = Tool("import '" + path.string() + "'");
        EXPECT_EQ(r.rc, 1);
        // Every error must begin with the site file's path followed by a colon and a space.
        EXPECT_NE(r.err.find(path.string() + ": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
    // Text cut off in the middle cannot be parsed as JSON at all.
    std::ofstream(root / "broken.json") << "{\"network\": ";
    const ToolRun r = Tool("import '" + (root / "broken.json").string() + "'");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("not valid JSON"), std::string::npos);
    // After every refused import, including this one, no network is registered and no network
    // folder exists.
    EXPECT_EQ(Tool("list").out, "");
    EXPECT_FALSE(fs::exists(root / "data" / "networks" / "Site A"));
}

TEST_F(Ovxctl, TheDemoSiteImportsWithOneVqPerHierarchyButTheTestBay) {
    const std::string demo = std::string(OVX_SOURCE_DIR) + "/demo/sites/demo-plant.json";
    // The demo site from the source tree must import without errors.
    ASSERT_EQ(Tool("import '" + demo + "'").rc, 0);
    const json site = json::parse(Tool("export 'Demo Plant'").out);
    std::map<std::string, int> vqs;
    // Counts, for each hierarchy, the devices in a subsystem and in all its descendants whose
    // program ID starts like the VQ device's in Site(), recursing through nested subsystems under
    // the same top-level label.
    std::function<void(const json&, const std::string&)> count = [&](const json& sub,
                                                                     const std::string& top) {
        for (const auto& d : sub["devices"])
            if (d.contains("program_id") &&
                d["program_id"].get<std::string>().rfind("900001013C8A04", 0) == 0)
                ++vqs[top];
        for (const auto& c : sub["subsystems"]) count(c, top);
    };
    // The plant's children are the hierarchies; the test bay is one of its own.
    for (const auto& h : site["subsystems"]) {
        // Plant's child subsystems are counted one by one as "Plant.<name>"; every other top-level
        // subsystem is counted as a whole.
        if (h["name"] != "Plant") count(h, h["name"]);
        else
            for (const auto& c : h["subsystems"]) count(c, "Plant." + c["name"].get<std::string>());
    }
    EXPECT_EQ(vqs, (std::map<std::string, int>{{"Plant.Boiler House", 1},
                                               {"Plant.Chiller Plant", 1},
                                               {"Plant.Packing Line", 1},
                                               {"Test Bay", 2}}));
    // Importing the same site a second time is refused with exit status 1 because its name is
    // already registered.
    EXPECT_EQ(Tool("import '" + demo + "'").rc, 1);  // already registered
}

// Every file the data folder holds, for checking that a failed import left
// nothing behind (no database, no temporary, no SQLite side file, no folder).
std::vector<std::string> FilesUnder(const fs::path& dir) {
    // Stops quietly on any error, so a data folder that was never created yields an empty list,
    // which the tests also accept as leaving nothing behind.
    std::vector<std::string> out;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        out.push_back(fs::relative(it->path(), dir).string());
    return out;
}

TEST_F(Ovxctl, HostileSitesAreRefusedAndLeaveNothingBehind) {
    struct Case {
        const char* what;
        std::string text;     // the site file's text
        std::string message;  // expected after "FILE: "
    };
    json good = Site();
    // Copies the valid site, applies one change and dumps it compactly, so each case starts from
    // the same good text.
    auto with = [&](const std::function<void(json&)>& spoil) {
        json s = good;
        spoil(s);
        return s.dump();
    };
    // Cases given as raw text can express what nlohmann would never produce: a number outside the
    // range of a double, an integer of 30 digits, a top level that is an array.
    const Case cases[] = {
        {"empty name", with([](json& s) { s["network"] = ""; }), "at /network: the network name is empty"},
        {"dot", with([](json& s) { s["network"] = "."; }), "at /network: \".\" cannot name a network"},
        {"dot dot", with([](json& s) { s["network"] = ".."; }), "at /network: \"..\" cannot name a network"},
        {"path", with([](json& s) { s["network"] = "../../outside"; }),
         "at /network: a network name cannot hold a path separator"},
        {"backslash", with([](json& s) { s["network"] = "a\\b"; }),
         "at /network: a network name cannot hold a path separator"},
        {"NUL", with([](json& s) { s["network"] = std::string("a\0b", 3); }),
         "at /network: a network name cannot hold a NUL"},
        {"control character", with([](json& s) { s["network"] = "bell\a"; }),
         "at /network: a network name cannot hold a control character"},
        {"too long", with([](json& s) { s["network"] = std::string(256, 'n'); }),
         "at /network: a network name has at most 255 bytes"},
        {"host home nowhere", with([](json& s) { s["host"]["home"] = "Nowhere"; }),
         "at /host/home: no subsystem \"Nowhere\""},
        {"huge number", R"({"network": "N", "channels": [{"id": 1e400}]})", "not valid JSON"},
        {"30-digit integer", R"({"network": "N", "channels": [{"id": 123456789012345678901234567890}]})",
         "at /channels/0/id: expected an integer"},
        {"channel beyond 32 bits", R"({"network": "N", "channels": [{"id": 4294967296}]})",
         "at /channels/0/id: does not fit in 32 bits"},
        {"location of 4 letters in 8 bytes",
         with([](json& s) { s["subsystems"][0]["devices"][0]["location"] = "\u00c4\u00d6\u00dc\u00e4"; }),
         "at /subsystems/0/devices/0/location: a location has at most 6 bytes"},
        {"site not an object", "[]", "at /: the site must be a JSON object"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path path = root / "bad.json";
        // Raw text is written unchanged, because dumping JSON would alter or reject these inputs.
        std::ofstream(path) << c.text;
        const ToolRun r = Tool("import '" + path.string() + "'");
        EXPECT_EQ(r.rc, 1);
        // The message must follow the file path directly, with nothing in between.
        EXPECT_NE(r.err.find(path.string() + ": " + c.message), std::string::npos) << r.err;
        // Nothing may be left under the data folder after a refused import: no database, no
        // temporary file, no folder.
        EXPECT_EQ(FilesUnder(root / "data"), std::vector<std::string>{});
    }
    // "../../outside" taken relative to the networks folder would end at root/outside; that folder
    // must not exist.
    EXPECT_FALSE(fs::exists(root / "outside"));
}

TEST_F(Ovxctl, HostileOptionsAndFilesAreRefused) {
    // The options are checked against the same rules as a site's network name, and the errors end
    // with "(--name)".
    const auto site = Write("a.json", Site());
    struct Case {
        const char* what;
        std::string args;
        std::string message;
    } cases[] = {
        {"empty --name", "import '" + site.string() + "' --name ''",
         site.string() + ": at /network: the network name is empty (--name)"},
        {"--name with a path", "import '" + site.string() + "' --name ../up",
         site.string() + ": at /network: a network name cannot hold a path separator (--name)"},
        {"--name with a line break", "import '" + site.string() + "' --name 'two\nlines'",
         site.string() + ": at /network: a network name cannot hold a control character (--name)"},
        {"a folder as the site file", "import '" + root.string() + "'",
         root.string() + ": this is a folder, not a site file"},
        {"no such file", "import '" + (root / "none.json").string() + "'",
         (root / "none.json").string() + ": cannot open the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const ToolRun r = Tool(c.args);
        EXPECT_EQ(r.rc, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(FilesUnder(root / "data"), std::vector<std::string>{});
    }
}

// Files that are not files: a folder, a FIFO, an empty or an unreadable file
// given to ovxctl (the site file, a template's .xif), ns2vq or xifpack end
// the tool with its failure code and a message naming the file and the
// fault; a FIFO is never opened, so nothing waits for a writer.
TEST_F(Ovxctl, InputsThatAreNotReadableFilesAreNamedWithTheirFault) {
    // make returns false when the fault cannot be produced; for example, a user who reads past
    // file permissions still passes the access check.
    struct Fault {
        const char* what;
        std::function<bool(const fs::path&)> make;  // false: this user cannot make it
        std::string says;
    } faults[] = {
        {"a folder", [](const fs::path& p) { return fs::create_directory(p); }, "folder"},
        {"a FIFO", [](const fs::path& p) { return ::mkfifo(p.c_str(), 0600) == 0; }, "not a regular file"},
        {"an empty file",
         [](const fs::path& p) {
             std::ofstream{p};
             return true;
         },
         ""},
        {"an unreadable file",
         [](const fs::path& p) {
             std::ofstream{p} << "x";
             fs::permissions(p, fs::perms::none);
             return ::access(p.c_str(), R_OK) != 0;
         },
         "ermission denied"},
    };
    // Each tool, the file it reads, and what it says after the file's name for an empty one.
    struct Reader {
        const char* tool;
        std::function<std::string(const fs::path&)> args;
        std::string emptySays;
    } readers[] = {
        {"ovxctl import", [](const fs::path& p) { return "import '" + p.string() + "'"; }, "not valid JSON"},
        {"ovxctl import of a site naming the .xif",
         [this](const fs::path& p) {
             const json site = {{"network", "X"},
                                {"channels", {{{"id", 1}, {"name", "One"}}}},
                                {"templates", {{{"name", "T"}, {"xif", p.string()}}}}};
             return "import '" + Write("x.json", site).string() + "'";
         },
         "the file is empty"},
        {"ns2vq verify", [](const fs::path& p) { return "@ns2vq verify '" + p.string() + "'"; }, "FAILED 0x"},
        {"xifpack", [](const fs::path& p) { return "@xifpack '" + p.string() + "'"; }, "the file is empty"},
    };
    // A new path for every fault and reader pair, because a folder or FIFO that is already there
    // cannot be made a second time at the same path.
    int n = 0;
    for (const Fault& f : faults) {
        for (const Reader& r : readers) {
            SCOPED_TRACE(std::string(f.what) + " to " + r.tool);
            const fs::path path = root / ("input" + std::to_string(++n));
            if (!f.make(path)) {
                std::printf("skipped: %s cannot be made by this user\n", f.what);
                // Leaves the inner loop, skipping every remaining reader for this fault.
                break;
            }
            std::string args = r.args(path);
            std::string tool = "ovxctl";
            // Splits "@tool rest" into the tool's name and its arguments.
            if (args[0] == '@') {  // another tool of the same folder
                tool = args.substr(1, args.find(' ') - 1);
                args = args.substr(args.find(' ') + 1);
            }
            // Runs in root so the relative out and err land there; timeout ends a tool that blocks
            // opening the FIFO with status 124, and /dev/null as standard input means nothing can
            // wait for typed input.
            const std::string cmd = "cd '" + root.string() + "' && OVX_HOME='" + (root / "data").string() +
                                    "' timeout 60 '" + std::string(OVX_TEST_BIN_DIR) + "/" + tool + "' " + args +
                                    " </dev/null >out 2>err";
            const int status = std::system(cmd.c_str());
            ASSERT_TRUE(WIFEXITED(status));
            EXPECT_EQ(WEXITSTATUS(status), 1) << "124 would be the time-out";
            // Both streams are searched because ns2vq and xifpack may report on either one.
            const std::string said = Read(root / "out") + Read(root / "err");
            EXPECT_NE(said.find(path.string()), std::string::npos) << said;
            // An empty file's message differs by tool, so the reader gives it; every other fault
            // has one message for all tools.
            const std::string fault = f.says.empty() ? r.emptySays : f.says;
            EXPECT_NE(said.find(fault), std::string::npos) << said;
            EXPECT_EQ(FilesUnder(root / "data"), std::vector<std::string>{});
        }
    }
}

// The database is written, then registering it fails: neither the database
// nor its folder stays, so a second try does not find "already holds a
// network database".
TEST_F(Ovxctl, AnImportThatCannotRegisterTakesItsDatabaseAway) {
    const auto site = Write("a.json", Site());
    // A plain file at the data folder's path makes registering fail after the database has already
    // been written to the chosen folder.
    std::ofstream(root / "data") << "a file where the data folder should be";
    const std::string folder = (root / "net").string();
    ToolRun r = Tool("import '" + site.string() + "' --folder '" + folder + "'");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find(site.string() + ": Cannot write"), std::string::npos) << r.err;
    // The database written before the failure is removed along with its folder.
    EXPECT_FALSE(fs::exists(folder));
    fs::remove(root / "data");
    // With the blocking file gone the same import succeeds, so the failed attempt left nothing
    // that makes it collide.
    r = Tool("import '" + site.string() + "' --folder '" + folder + "'");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(FilesUnder(folder), std::vector<std::string>{"network.ovxdb"});
}

// Names come out with control characters escaped, one line per object.
TEST_F(Ovxctl, ShowAndListEscapeControlCharacters) {
    json site = Site();
    // U+009B takes two bytes in UTF-8; list escapes it as those two bytes.
    site["network"] = "Csi\u009b2J";
    site["subsystems"][0]["devices"][1]["name"] = "Evil\u001b[2J\nDevice";
    // The ref must follow the renamed device, or the import would fail with a dangling ref.
    site["subsystems"][0]["subsystems"][0]["devices"][0]["ref"] = "Evil\u001b[2J\nDevice";
    site["channels"][0]["name"] = "Tab\there";
    ASSERT_EQ(Tool("import '" + Write("a.json", site).string() + "'").rc, 0);
    const ToolRun list = Tool("list");
    EXPECT_EQ(list.out.substr(0, list.out.find('\t')), "Csi\\xc2\\x9b2J");
    // The lower-case "j" still matches, because case folding applies to ASCII letters.
    const ToolRun show = Tool("show 'csi\u009b2j'");
    ASSERT_EQ(show.rc, 0) << show.err;
    EXPECT_NE(show.out.find("  device Evil\\x1b[2J\\nDevice [2] "), std::string::npos) << show.out;
    EXPECT_NE(show.out.find("Channels: 1 \"Tab\\there\""), std::string::npos) << show.out;
    // No raw escape byte or tab may reach the terminal; the only ones in the output are spelled as
    // escapes.
    EXPECT_EQ(show.out.find('\x1b'), std::string::npos);
    EXPECT_EQ(show.out.find('\t'), std::string::npos);
}

// Names compare without case for ASCII letters only; a location counts bytes.
TEST_F(Ovxctl, CaseFoldingIsAsciiOnly) {
    struct Case {
        std::string first, second;
        bool same;
    } cases[] = {
        {"Boiler", "BOILER", true},
        {"\u00c4rea", "\u00e4rea", false},  // Ä and ä are two names
        {"Stra\u00dfe", "STRASSE", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first + " / " + c.second);
        // The data folder is cleared each time, so the first import of every case finds nothing
        // registered.
        fs::remove_all(root / "data");
        json site = Site();
        site["network"] = c.first;
        ASSERT_EQ(Tool("import '" + Write("a.json", site).string() + "'").rc, 0);
        site["network"] = c.second;
        const ToolRun r = Tool("import '" + Write("b.json", site).string() + "'");
        EXPECT_EQ(r.rc, c.same ? 1 : 0) << r.err;
        const std::string list = Tool("list").out;
        EXPECT_EQ(std::count(list.begin(), list.end(), '\n'), c.same ? 1 : 2) << list;
    }
    json site = Site();
    // Three two-byte letters make exactly 6 bytes, the most a location may hold, so this import
    // succeeds.
    site["subsystems"][0]["devices"][0]["location"] = "\u00c4\u00d6\u00dc";  // 3 letters, 6 bytes
    site["network"] = "Umlauts";
    EXPECT_EQ(Tool("import '" + Write("c.json", site).string() + "'").rc, 0);
}

TEST_F(Ovxctl, RemoveAsksThenUnregistersAndDeletesTheFolder) {
    const auto site = Write("a.json", Site());
    ASSERT_EQ(Tool("import '" + site.string() + "'").rc, 0);
    const fs::path folder = root / "data" / "networks" / "Site A";
    ASSERT_TRUE(fs::exists(folder / "network.ovxdb"));

    // The question goes to standard error and the answer "n" cancels with status 1; the question
    // repeats the name as typed, and the folder it names is the chosen one.
    ToolRun r = Tool("remove 'site a'", "n\n");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("Remove the network \"site a\" and delete its folder " + folder.string() + "?"),
              std::string::npos)
        << r.err;
    EXPECT_NE(Tool("list").out, "");
    // Empty input ends the file before any answer, which counts as no.
    EXPECT_EQ(Tool("remove 'Site A'", "").rc, 1);  // no answer is no
    r = Tool("remove 'Site A'", "y\n");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_EQ(Tool("list").out, "");
    EXPECT_FALSE(fs::exists(folder));

    // A folder the user chose keeps the user's other files.
    const fs::path own = root / "mine";
    ASSERT_EQ(Tool("import '" + site.string() + "' --folder '" + own.string() + "'").rc, 0);
    std::ofstream(own / "notes.txt") << "keep";
    // --yes removes without asking; a folder that --folder chose keeps files the tool did not
    // write, and standard error says it was kept.
    r = Tool("remove 'Site A' --yes");
    EXPECT_EQ(r.rc, 0) << r.err;
    EXPECT_NE(r.err.find("was kept"), std::string::npos) << r.err;
    EXPECT_EQ(FilesUnder(own), std::vector<std::string>{"notes.txt"});
    EXPECT_EQ(Tool("list").out, "");
    // An unknown name fails with status 1 and names what was asked for.
    r = Tool("remove Nothing --yes");
    EXPECT_EQ(r.rc, 1);
    EXPECT_NE(r.err.find("no network named \"Nothing\""), std::string::npos) << r.err;
}

}  // namespace
