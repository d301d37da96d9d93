// The entry points on real network databases, made from small site files:
// the details come from the database by handle, the verdicts name the
// objects, the output reads back as the database has it, and the database is
// left untouched.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <random>

#include "Site.h"
#include "ns2vq/ns2vq.h"
#include "ns2vq/q70.h"
#include "ovx/ovx.h"

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Flag word passed to every AddVqDevice and AddDevice call in these tests; the router call ORs bit
// 0 into it.
constexpr std::uint32_t kFlags = 0x101;
// Program ID shared by every device made from the Io template.
const char* kIoPid = "9000010A01020304";

// Two NVs marked as node objects; the Bare template has no such NVs, and the no-node-object
// verdict case depends on that.
json NodeNvs() {
    return json::array({{{"name", "inRequest"}, {"type", "obj_request"}, {"node_object", true}},
                        {{"name", "outStatus"}, {"type", "obj_status"}, {"node_object", true}}});
}

// Templates every site has: a VQ and an input/output device.
json BaseSite(json subsystems,
              json channels = json::array({{{"id", 1}, {"name", "Near"}}, {{"id", 2}, {"name", "Far"}}})) {
    // The network is named "Plant" because SiteDb looks it up by that name. VQ and Io carry
    // node-object NVs and a CP with a default. Bare has one plain NV and no CPs. Unset has a CP
    // with no default, which the CP-unavailable case needs.
    return {
        {"network", "Plant"},
        {"channels", std::move(channels)},
        {"templates", json::array({{{"name", "VQ"},
                                    {"program_id", "900001013C8A0400"},
                                    {"nvs", NodeNvs()},
                                    {"cps", json::array({{{"name", "cpMaxSendTime"}, {"default", 60}}})}},
                                   {{"name", "Io"},
                                    {"program_id", kIoPid},
                                    {"nvs", NodeNvs()},
                                    {"cps", json::array({{{"name", "cpDelay"}, {"default", 5}}})}},
                                   {{"name", "Bare"},
                                    {"program_id", "9000010A0102BBBB"},
                                    {"nvs", json::array({{{"name", "outValue"}, {"type", "count"}}})}},
                                   {{"name", "Unset"},
                                    {"program_id", "9000010A0102CCCC"},
                                    {"nvs", NodeNvs()},
                                    {"cps", json::array({{{"name", "cpSiteCode"}}})}}})},
        {"subsystems", std::move(subsystems)}};
}

// An empty location is written as "" rather than left out, and the uniqueness-conflict case relies
// on that.
json Dev(const std::string& name, const std::string& tmpl, int channel, const std::string& location) {
    return {{"name", name}, {"template", tmpl}, {"channel", channel}, {"location", location}};
}

// Owns a throwaway database for one test. The constructor imports the site JSON into a fresh
// temporary folder, opens it through the object server and attaches its system to ns2vq. The
// destructor undoes these steps and deletes the folder.
class SiteDb {
public:
    explicit SiteDb(const json& site) {
        // A random suffix keeps the folders apart when a test builds several SiteDb objects, as
        // the verdict loop does once per case.
        std::random_device rd;
        dir_ = fs::temp_directory_path() / ("ns2vq-site-" + std::to_string(rd()));
        // "ovx" becomes the object server's data folder, and "out" receives the q70 file and its
        // side files.
        fs::create_directories(dir_ / "ovx");
        fs::create_directories(dir_ / "out");
        std::ofstream(dir_ / "site.json") << site.dump();
        ovxsite::ImportOptions options;
        options.dataFolder = (dir_ / "ovx").string();
        // The import runs before the server is created, so the server finds the imported network
        // in its data folder.
        ovxsite::ImportSite((dir_ / "site.json").string(), options);
        ovx::ServerOptions so;
        so.dataFolder = options.dataFolder;
        server_ = ovx::CreateObjectServer(so);
        // The server must not open some other network on its own or show dialogs during a test
        // run.
        server_->SetAutoOpenLastNetwork(false);
        server_->SetShowServerDialogs(false);
        server_->Open();
        network_ = server_->GetNetworks()->Item(std::string("Plant"));
        network_->Open();
        // The first system of the network is the one ns2vq works against.
        system_ = network_->GetSystems()->Item(1);
        // Open mode 2 and off-net 1 are the same settings DatabaseAccessTest expects of an opened
        // user system.
        system_->SetOpenMode(2);
        system_->Open();
        // Off the wire, a download cannot reach a unit, so the download test expects
        // ovx::kErrOffNet.
        system_->SetOffNet(1);
        // From here on, ns2vq resolves every handle given to the Add calls against this system.
        ns2vq::AttachDatabase(system_);
    }
    ~SiteDb() {
        // Closes any compressed file a failed assertion left open. The nonzero status matches the
        // failure cases, which show that such a close leaves older output in place.
        ns2vq::CloseCompressedFile(12345);
        // ns2vq is detached before the system and network it points at are closed.
        ns2vq::AttachDatabase(nullptr);
        system_->Close();
        network_->Close();
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    // The "ALL" subsystem also finds devices in nested subsystems; Fan 2 lives in North/Cell and
    // is found through it.
    std::uint32_t Device(const std::string& name) {
        return system_->GetSubsystems()->Item(std::string("ALL"))->GetAppDevices()->Item(name)->Handle();
    }
    // Returns the handle of the first router in the subsystem at this path, narrowed to 16 bits.
    std::uint16_t Router(const std::string& path) {
        return static_cast<std::uint16_t>(
            system_->GetSubsystems()->Item(path)->GetRouters()->Item(1)->Handle());
    }
    // The side files are this path plus ".lst", ".err" and ".log".
    std::string Output() const { return (dir_ / "out" / "site.q70").string(); }
    // This folder is snapshotted to show that the library writes nothing into the database.
    std::string NetworkFolder() const { return network_->Path(); }
    ovx::System& System() { return *system_; }

private:
    fs::path dir_;
    std::unique_ptr<ovx::ObjectServer> server_;
    ovx::Ptr<ovx::Network> network_;
    ovx::Ptr<ovx::System> system_;
};

// Reads the whole file as bytes; if the file cannot be opened, the result is an empty string.
std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Maps every regular file under the folder to its content, so comparing two maps catches added,
// removed or changed files.
std::map<std::string, std::string> FolderContents(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) files[e.path().string()] = Read(e.path().string());
    return files;
}

TEST(LibraryOnADatabase, MixedSiteIsWrittenAsTheDatabaseHasIt) {
    json north = {
        {"name", "North"},
        {"devices", json::array({Dev("N-VQ", "VQ", 1, "NVQ"), Dev("Fan 1", "Io", 1, "F1"),
                                 Dev("Pump 1", "Io", 2, "P1")})},
        {"routers", json::array({{{"name", "N-R"}, {"near", 1}, {"far", 2}}})},
        {"subsystems",
         json::array({{{"name", "Cell"}, {"devices", json::array({Dev("Fan 2", "Io", 1, "F2")})}}})}};
    north["devices"][2]["cps"] = {{"cpDelay", 9}};
    json south = {{"name", "South"},
                  {"devices", json::array({Dev("S-VQ", "VQ", 3, "SVQ"), Dev("Valve", "Io", 3, "V1")})}};
    // Channels 1 and 2 are North's near and far sides, and channel 3 is South's only channel.
    SiteDb db(BaseSite(
        {north, south},
        json::array({{{"id", 1}, {"name", "N"}}, {{"id", 2}, {"name", "NF"}}, {{"id", 3}, {"name", "S"}}})));
    // The snapshot is taken before any library call touches the database.
    const auto before = FolderContents(db.NetworkFolder());

    // The walk's order: per hierarchy the VQ, near devices, the router, far devices.
    ASSERT_EQ(ns2vq::OpenCompressedFile(db.Output().c_str(), "br2vq70_b", 1, 4), 0);
    // Fan 2 comes from the nested Cell subsystem but is still added among North's near devices,
    // before the router.
    EXPECT_EQ(ns2vq::AddVqDevice("N-VQ", db.Device("N-VQ"), kFlags), 0);
    EXPECT_EQ(ns2vq::AddDevice("Fan 1", db.Device("Fan 1"), kFlags), 0);
    EXPECT_EQ(ns2vq::AddDevice("Fan 2", db.Device("Fan 2"), kFlags), 0);
    // The router handle is found through the subsystem path "North".
    EXPECT_EQ(ns2vq::AddRouter("N-R", db.Router("North"), kFlags | 1), 0);
    EXPECT_EQ(ns2vq::AddDevice("Pump 1", db.Device("Pump 1"), kFlags), 0);
    EXPECT_EQ(ns2vq::AddVqDevice("S-VQ", db.Device("S-VQ"), kFlags), 0);
    EXPECT_EQ(ns2vq::AddDevice("Valve", db.Device("Valve"), kFlags), 0);
    // If the close fails, the .err file is printed so the reason shows in the test output.
    ASSERT_EQ(ns2vq::CloseCompressedFile(0), 0) << Read(db.Output() + ".err");

    // The listing has one CRLF-ended line per object, in call order, each tagged with the role it
    // was added in.
    EXPECT_EQ(Read(db.Output() + ".lst"),
              "VQ: N-VQ (handle " + std::to_string(db.Device("N-VQ")) + ")\r\n" +
                  "near device: Fan 1 (handle " + std::to_string(db.Device("Fan 1")) + ")\r\n" +
                  "near device: Fan 2 (handle " + std::to_string(db.Device("Fan 2")) + ")\r\n" +
                  "router: N-R (handle " + std::to_string(db.Router("North")) + ")\r\n" +
                  "far device: Pump 1 (handle " + std::to_string(db.Device("Pump 1")) + ")\r\n" +
                  "VQ: S-VQ (handle " + std::to_string(db.Device("S-VQ")) + ")\r\n" +
                  "near device: Valve (handle " + std::to_string(db.Device("Valve")) + ")\r\n");
    // A successful close leaves no .err file behind.
    EXPECT_FALSE(fs::exists(db.Output() + ".err"));

    ns2vq::Q70File file;
    // The written file is read back and parsed into sections.
    const ns2vq::ReadResult r = ns2vq::VerifyFile(db.Output(), &file);
    ASSERT_EQ(r.status, 0) << r.reason;
    // Minor version 4 comes from the last argument given to OpenCompressedFile.
    EXPECT_EQ(file.minor, 4u);
    // There is one section per AddVqDevice call: North's, then South's.
    ASSERT_EQ(file.sections.size(), 2u);
    const ns2vq::Q70Section& n = file.sections[0];
    EXPECT_EQ(n.vq.name, "N-VQ");
    EXPECT_EQ(n.vq.location, "NVQ");
    ASSERT_EQ(n.nearDevices.size(), 2u);
    EXPECT_EQ(n.nearDevices[1].name, "Fan 2");
    ASSERT_TRUE(n.router.has_value());
    // Far channel 2 is the router's "far" value in the site.
    EXPECT_EQ(n.router->farChannelId, 2);
    ASSERT_EQ(n.farDevices.size(), 1u);
    // Expected values come from the database's own details for Pump 1, not from the site JSON.
    const ovx::DeviceDetails pump = db.System().DeviceByHandle(db.Device("Pump 1"));
    EXPECT_EQ(n.farDevices[0].programId, pump.programId);
    EXPECT_EQ(n.farDevices[0].channelId, 2);
    ASSERT_EQ(n.farDevices[0].nvs.size(), pump.nvs.size());
    // The one CP is the Io template's cpDelay, holding both its set value and its template
    // default.
    ASSERT_EQ(n.farDevices[0].cps.size(), 1u);
    EXPECT_EQ(n.farDevices[0].cps[0].value, ovx::Value(std::int32_t{9}));
    EXPECT_EQ(n.farDevices[0].cps[0].defaultValue, ovx::Value(std::int32_t{5}));
    EXPECT_EQ(file.sections[1].vq.name, "S-VQ");

    // After the whole run the network folder is unchanged, byte for byte.
    EXPECT_EQ(FolderContents(db.NetworkFolder()), before) << "the library only reads the database";
}

TEST(LibraryOnADatabase, VerdictsComeFromTheDatabaseDetails) {
    struct Case {
        const char* what;
        json devices;  // after the VQ "VQ" on channel 1, all in one subsystem
        // The device that must be rejected; the first nonzero status has to come from this device.
        std::string offender;
        std::uint16_t status;
        // Text that must appear in the .err file, beside the status name and the quoted offender.
        std::string errShows;
    };
    // Odd is an Io device with its own three NVs, one more than the Io template's two, hence "has
    // 3 network variables".
    json ownNvs = Dev("Odd", "Io", 1, "O");
    ownNvs["nvs"] = NodeNvs();
    ownNvs["nvs"].push_back({{"name", "outExtra"}, {"type", "count"}});
    // For example, Fan A and Fan B share the Io program ID and location "F" in one subsystem, so
    // Fan B is refused and the error names Fan A. Channel 7 is absent from the default channels 1
    // and 2.
    const std::vector<Case> cases = {
        {"same program ID and location in one hierarchy",
         json::array({Dev("Fan A", "Io", 1, "F"), Dev("Fan B", "Io", 2, "F")}), "Fan B",
         ns2vq::N2VSTS_DUPLICATE_IN_HIERARCHY, "Fan A"},
        {"same program ID, one without location",
         json::array({Dev("Fan A", "Io", 1, ""), Dev("Fan B", "Io", 1, "F")}), "Fan B",
         ns2vq::N2VSTS_UNIQUENESS_CONFLICT, "Fan A"},
        {"channel the network does not have", json::array({Dev("Lost", "Io", 7, "L")}), "Lost",
         ns2vq::N2VSTS_UNKNOWN_CHANNEL_ID, "channel 7"},
        {"NV count differs from the template", json::array({ownNvs}), "Odd", ns2vq::N2VSTS_NV_COUNT_MISMATCH,
         "has 3 network variables"},
        {"no node-object NVs", json::array({Dev("Plain", "Bare", 1, "B")}), "Plain",
         ns2vq::N2VSTS_NO_NODE_OBJECT_NVS, "node object"},
        {"CP neither set nor defaulted", json::array({Dev("Blank", "Unset", 1, "U")}), "Blank",
         ns2vq::N2VSTS_CP_VALUE_UNAVAILABLE, "cpSiteCode"},
        {"second VQ on the channel", json::array({Dev("VQ 2", "VQ", 1, "V2")}), "VQ 2",
         ns2vq::N2VSTS_SEVERAL_VQS_ON_CHANNEL, "\"VQ\""},
    };
    for (const Case& c : cases) {
        // Every case starts with the VQ named "VQ" on channel 1, so there is a section to add
        // devices to.
        json devices = json::array({Dev("VQ", "VQ", 1, "V")});
        for (const auto& d : c.devices) devices.push_back(d);
        // Each case gets a fresh database with the default channels 1 and 2.
        SiteDb db(BaseSite({{{"name", "Area"}, {"devices", devices}}}));
        const std::string older = "older file";
        // An existing output file shows that a failed run leaves earlier output as it was.
        std::ofstream(db.Output(), std::ios::binary) << older;
        ASSERT_EQ(ns2vq::OpenCompressedFile(db.Output().c_str(), "br2vq70_b", 1, 0), 0) << c.what;
        ASSERT_EQ(ns2vq::AddVqDevice("VQ", db.Device("VQ"), kFlags), 0)
            << c.what << Read(db.Output() + ".log");
        std::uint16_t status = 0;
        for (const auto& d : c.devices) {
            const std::string name = d["name"];
            status = static_cast<std::uint16_t>(ns2vq::AddDevice(name.c_str(), db.Device(name), kFlags));
            if (status) {
                EXPECT_EQ(name, c.offender) << c.what;
                break;
            }
        }
        EXPECT_EQ(status, c.status) << c.what;
        // Closing with the failing status must return that same status.
        EXPECT_EQ(ns2vq::CloseCompressedFile(status), status) << c.what;
        EXPECT_EQ(Read(db.Output()), older) << c.what;
        const std::string err = Read(db.Output() + ".err");
        // The .err file must name the status through StatusName, quote the offender and show the
        // case's detail.
        EXPECT_NE(err.find(ns2vq::StatusName(c.status)), std::string::npos) << c.what << "\n" << err;
        EXPECT_NE(err.find("\"" + c.offender + "\""), std::string::npos) << c.what << "\n" << err;
        EXPECT_NE(err.find(c.errShows), std::string::npos) << c.what << "\n" << err;
    }
}

TEST(LibraryOnADatabase, HandlesAndNamesMustMatchTheDatabase) {
    // One database serves all cases, and each case opens and closes its own output.
    SiteDb db(BaseSite(
        {{{"name", "Area"}, {"devices", json::array({Dev("VQ", "VQ", 1, "V"), Dev("Fan", "Io", 1, "F")})}}}));
    struct Case {
        const char* what;
        const char* name;
        std::uint32_t handle;
        std::string errShows;
    };
    // The three cases: 999999 is not a handle in the database; the second passes Fan's handle
    // under the name VQ; the third is Fan's real handle, but Fan's Io program ID lacks the prefix
    // the VQ template's ID starts with.
    const std::vector<Case> cases = {
        {"no such handle", "VQ", 999999, "not found in the database"},
        {"another device's handle", "VQ", db.Device("Fan"), "names this handle \"Fan\""},
        {"a device that is no VQ", "Fan", db.Device("Fan"), "does not begin with 900001013C8A04"},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(ns2vq::OpenCompressedFile(db.Output().c_str(), "br2vq70_b", 1, 0), 0);
        // Each wrong pairing is refused as bad parameters.
        EXPECT_EQ(ns2vq::AddVqDevice(c.name, c.handle, kFlags), ns2vq::N2VSTS_BAD_PARMS) << c.what;
        // The output is closed with the failing status before the next case opens the same path
        // again.
        ns2vq::CloseCompressedFile(ns2vq::N2VSTS_BAD_PARMS);
        const std::string err = Read(db.Output() + ".err");
        EXPECT_NE(err.find(c.errShows), std::string::npos) << c.what << "\n" << err;
    }
}

TEST(LibraryOnADatabase, DownloadSendsOnlySoundFilesAndReportsTransferErrors) {
    SiteDb db(BaseSite({{{"name", "Area"}, {"devices", json::array({Dev("VQ", "VQ", 1, "V")})}}}));
    ASSERT_EQ(ns2vq::OpenCompressedFile(db.Output().c_str(), "br2vq70_b", 1, 0), 0);
    ASSERT_EQ(ns2vq::AddVqDevice("VQ", db.Device("VQ"), kFlags), 0);
    // A valid file is written first; the damaged copy is derived from it.
    ASSERT_EQ(ns2vq::CloseCompressedFile(0), 0);

    std::string damaged = Read(db.Output());
    // Flipping the lowest bit of the last byte must be caught by the checksum check, before any
    // transfer is tried.
    damaged[damaged.size() - 1] ^= 0x01;
    const std::string damagedPath = db.Output() + ".bad";
    std::ofstream(damagedPath, std::ios::binary) << damaged;
    // Kind 5 is the kind the reason test's error message calls a compressed database.
    EXPECT_EQ(ns2vq::DownloadCompressedFile(damagedPath.c_str(), 5, db.Device("VQ")),
              ns2vq::N2VSTS_FILE_CHECKSUM);
    // The database is open off the wire, so no unit can receive it: the
    // object server's error comes back as a transfer error number.
    EXPECT_EQ(ns2vq::DownloadCompressedFile(db.Output().c_str(), 5, db.Device("VQ")),
              ovx::kErrOffNet & 0xFFFF);
}

// A transfer error number says nothing to a user; the reason of the last
// failed download does, in words.
TEST(LibraryOnADatabase, ADownloadThatFailedLeavesItsReasonInWords) {
    SiteDb db(BaseSite({{{"name", "Area"}, {"devices", json::array({Dev("VQ", "VQ", 1, "V")})}}}));
    ASSERT_EQ(ns2vq::OpenCompressedFile(db.Output().c_str(), "br2vq70_b", 1, 0), 0);
    ASSERT_EQ(ns2vq::AddVqDevice("VQ", db.Device("VQ"), kFlags), 0);
    ASSERT_EQ(ns2vq::CloseCompressedFile(0), 0);
    const std::string whole = Read(db.Output());
    const std::string cutPath = db.Output() + ".cut";
    // The last 7 bytes are dropped, so the file is cut short.
    std::ofstream(cutPath, std::ios::binary) << whole.substr(0, whole.size() - 7);

    // First asks for the length with a null buffer. Then it passes a buffer one byte longer,
    // filled with 'x', and expects the same length back. A missing terminator would show up as
    // trailing 'x' characters in the returned string.
    const auto reason = [] {
        std::string text(ns2vq::GetLastDownloadReason(nullptr, 0), '\0');
        std::vector<char> buffer(text.size() + 1, 'x');
        EXPECT_EQ(ns2vq::GetLastDownloadReason(buffer.data(), std::uint32_t(buffer.size())), text.size());
        return std::string(buffer.data());
    };
    // Each case is one failing download and the reason it must leave behind.
    struct Case {
        const char* what;
        std::string path;
        std::uint32_t kind;
        std::string reason;  // empty: any words, as the object server gives them
    } cases[] = {
        {"a file cut short", cutPath, 5, ns2vq::VerifyFile(cutPath).reason},
        {"a missing file", db.Output() + ".none", 5, ns2vq::VerifyFile(db.Output() + ".none").reason},
        {"a wrong kind", db.Output(), 4, "kind 4 is not 5, a compressed database"},
        {"a unit off the wire", db.Output(), 5, ""},
    };
    // Each failing download replaces the last reason, so every case reads its own.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Any nonzero status counts as a failure here.
        ASSERT_NE(ns2vq::DownloadCompressedFile(c.path.c_str(), c.kind, db.Device("VQ")), 0u);
        const std::string said = reason();
        EXPECT_FALSE(said.empty());
        if (!c.reason.empty()) {
            EXPECT_EQ(said, c.reason);
        }
    }
    // A buffer too small keeps the start of the reason and its end mark.
    const std::uint32_t length = ns2vq::GetLastDownloadReason(nullptr, 0);
    // The buffer is 'x'-filled so an unwritten terminator would show.
    char small[5] = {'x', 'x', 'x', 'x', 'x'};
    // The full length is returned even when the text is cut to fit.
    EXPECT_EQ(ns2vq::GetLastDownloadReason(small, 5), length);
    // Four characters fit before the terminator in five bytes; this is the start of the
    // off-the-wire case's reason.
    EXPECT_EQ(std::string(small), reason().substr(0, 4));
}

}  // namespace
