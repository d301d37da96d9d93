/*
 * Tests device templates and networks in a database created on the spot rather than imported from
 * a site. The TempDatabase fixture registers a new network "~~~td" in a folder of its own, opens
 * its first system and keeps that system's template collection. Tests import .xif files written
 * with the fixture's helpers, add devices and build a new server on the same data folder to read
 * them back; the failure tests check each error code and description, matching malformed-file
 * messages against what xifpack prints, and the last test unregisters the network while its files
 * stay.
 */
#include <cstdio>

#include "OvxFixture.h"

namespace ovxtest {
namespace {

using ovx::Ptr;

// The load side's path: "~~~td" created in a temporary folder, the VQ
// subsystem, a template imported from a .xif, devices added on channel 1.
class TempDatabase : public OvxFixture {
protected:
    void SetUp() override {
        OvxFixture::SetUp();
        server = ovx::CreateObjectServer({dataFolder.string()});
        server->Open();
        // The database lives under root/tmp, apart from the server's data folder; the reopen test
        // checks that Path reports this folder.
        network = server->GetNetworks()->Add("~~~td", (root / "tmp" / "~~~td").string(), true);
        network->Open();
        system = network->GetSystems()->Item(1);
        system->Open();
        templates = system->GetTemplateLibrary()->GetDeviceTemplates();
    }
    Ptr<ovx::DeviceTemplates> templates;
};

TEST_F(TempDatabase, TemplateImportAndDevicesSurviveTheProgram) {
    // The folder name holds a space, which the quoted path in WriteXif's xifpack command has to
    // carry through.
    const fs::path xif = root / "import" / "Version 1.0" / "vq.xif";
    WriteXif(xif, "900001013C8A0400");
    auto tmpl = templates->Add("VQ70", 1);
    // A template added without an import has no program id yet.
    EXPECT_EQ(tmpl->ProgramId(), "");
    tmpl->Import(xif.string());
    EXPECT_EQ(tmpl->ProgramId(), "900001013C8A0400");

    auto sub = system->GetSubsystems()->Add("VQSubsystem");
    auto devices = sub->GetAppDevices();
    system->StartTransaction();
    for (int i = 0; i < 3; ++i)
        devices->Add("VQ #" + std::to_string(i + 1), tmpl, network->GetChannels()->Item(1));
    system->CommitTransaction();

    // Assigning a new server on the same data folder releases the old one, so what follows comes
    // from the stored database.
    server = ovx::CreateObjectServer({dataFolder.string()});
    server->Open();
    network = server->GetNetworks()->Item("~~~td");
    EXPECT_EQ(network->Path(), (root / "tmp" / "~~~td").string());
    network->Open();
    system = network->GetSystems()->Item(1);
    auto vqs = system->GetSubsystems()->Item("VQSubsystem")->GetAppDevices();
    ASSERT_EQ(vqs->Count(), 3);
    EXPECT_EQ(vqs->Item(3)->Name(), "VQ #3");
    EXPECT_EQ(vqs->Item(3)->ProgramId(), "900001013C8A0400");
    EXPECT_EQ(vqs->Item(3)->GetChannel()->Id(), 1);
    // The three cp lines WriteXif writes give cps of size 3, the second being cpName with default
    // "VQ", and its two nv lines give templateNvCount 2.
    const auto details = system->DeviceByHandle(vqs->Item(1)->Handle());
    ASSERT_EQ(details.cps.size(), 3u);
    EXPECT_EQ(std::get<std::string>(details.cps[1].defaultValue), "VQ");
    EXPECT_EQ(details.templateNvCount, 2);
}

TEST_F(TempDatabase, ImportFaultsCarryTheirCodes) {
    const fs::path dir = root / "import";
    WriteXif(dir / "good.xif", "900001013C8A0400");
    WriteXif(dir / "stale.xif", "900001013C8A0401");
    // Appending an nv after packing leaves stale.xfb describing the older text, which Import
    // reports as kErrXfbMismatch.
    WriteText(dir / "stale.xif", ReadBytes(dir / "stale.xif") + "nv outExtra count\n");
    // Without packing there is no nopack.xfb, which is also reported as kErrXfbMismatch naming
    // that file.
    WriteXif(dir / "nopack.xif", "900001013C8A0402", false);
    WriteText(dir / "bad.xif", "ovx-xif 1\nprogram_id 900001013C8A0403\nnv outX\n");
    WriteText(dir / "bad.xfb", "");
    WriteXif(dir / "same.xif", "900001013C8A0400");
    // same.xif carries good.xif's program id, so once "Taken" holds it, importing same.xif gives
    // kErrDuplicateProgramId naming "Taken".
    templates->Add("Taken", 1)->Import((dir / "good.xif").string());

    struct Case {
        const char* file;
        std::uint32_t code;
        const char* inText;  // the description names this
    };
    const Case cases[] = {
        {"missing.xif", ovx::kErrXifUnreadable, "missing.xif"},
        {"bad.xif", ovx::kErrXifMalformed, "line 3"},
        {"nopack.xif", ovx::kErrXfbMismatch, "nopack.xfb"},
        {"stale.xif", ovx::kErrXfbMismatch, "stale.xfb"},
        {"same.xif", ovx::kErrDuplicateProgramId, "Taken"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        auto t = templates->Add(std::string("T-") + c.file, 1);
        try {
            t->Import((dir / c.file).string());
            ADD_FAILURE() << "no error";
        } catch (const ovx::Error& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_NE(e.description().find(c.inText), std::string::npos) << e.description();
        }
        // A failed import leaves the template's program id empty.
        EXPECT_EQ(t->ProgramId(), "");
    }
    // Re-importing the same file into its own template is allowed.
    EXPECT_NO_THROW(templates->Item(1)->Import((dir / "good.xif").string()));
    // "Taken" plus five "T-" templates make 6, and removing by the lowercase "t-same.xif" leaves
    // 5, so the name matches "T-same.xif" regardless of case.
    templates->Remove("t-same.xif");
    EXPECT_EQ(templates->Count(), 5);
}

// What xifpack prints on its error stream for one file.
std::string XifpackComplaint(const fs::path& xif) {
    // Redirections apply left to right: stderr goes to the pipe and then stdout to /dev/null, so
    // only the error stream is read.
    const std::string cmd = BinDir() + "/xifpack \"" + xif.string() + "\" 2>&1 >/dev/null";
    std::string out;
    if (FILE* p = ::popen(cmd.c_str(), "r")) {
        char buf[512];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        ::pclose(p);
    }
    // One trailing newline is dropped so the text compares equal with the description.
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

// A .xif that cannot be parsed is its own fault, told apart from a missing
// file or .xfb: the code says so and the description names the line and the
// fault in the words xifpack uses.
TEST_F(TempDatabase, MalformedXifNamesLineAndFault) {
    const fs::path dir = root / "malformed";
    struct Case {
        const char* file;
        const char* text;
        const char* where;  // the description names this line ...
        const char* fault;  // ... and this fault
    };
    const Case cases[] = {
        {"empty.xif", "", "line 0", "the file is empty"},
        {"comments.xif", "# only a comment\n\n", "line 2", "the file is empty"},
        {"header.xif", "ovx-xif 2\nprogram_id 900001013C8A0400\n", "line 1", "\"ovx-xif 1\""},
        {"shortid.xif", "ovx-xif 1\nprogram_id 900001013C8A04\n", "line 2", "16 hexadecimal digits"},
        {"twoids.xif", "ovx-xif 1\nprogram_id 900001013C8A0400\n\nprogram_id 900001013C8A0401\n", "line 4",
         "a second program_id"},
        {"notype.xif", "ovx-xif 1\r\nprogram_id 900001013C8A0400\r\nnv outX\r\n", "line 3",
         "nv needs a name and a type"},
        {"nvword.xif", "ovx-xif 1\nprogram_id 900001013C8A0400\nnv outX count input\n", "line 3",
         "only the word \"node\""},
        {"quote.xif", "ovx-xif 1\nprogram_id 900001013C8A0400\ncp cpName \"VQ\n", "line 3",
         "unterminated text value"},
        {"wide.xif", "ovx-xif 1\nprogram_id 900001013C8A0400\ncp cpBig 4294967296\n", "line 3",
         "does not fit in 32 bits"},
        {"keyword.xif", "ovx-xif 1\nprogram_id 900001013C8A0400\n# fine\nfb node\n", "line 4",
         "unknown keyword \"fb\""},
        {"noid.xif", "ovx-xif 1\nnv outX count\n", "line 2", "no program_id line"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path xif = dir / c.file;
        WriteText(xif, c.text);
        // A companion beside it, so that only the .xif itself is at fault.
        WriteText(fs::path(xif).replace_extension(".xfb"), std::string(24, '\0'));
        auto t = templates->Add(std::string("M-") + c.file, 1);
        try {
            t->Import(xif.string());
            ADD_FAILURE() << "no error";
        } catch (const ovx::Error& e) {
            EXPECT_EQ(e.code(), ovx::kErrXifMalformed);
            // The description holds the full path of the .xif followed by ", line N: " and then
            // the fault.
            EXPECT_NE(e.description().find(xif.string() + ", " + c.where + ": "), std::string::npos)
                << e.description();
            EXPECT_NE(e.description().find(c.fault), std::string::npos) << e.description();
            // xifpack prints the same description after "xifpack: ", so the server and the tool
            // word each fault alike.
            EXPECT_EQ("xifpack: " + e.description(), XifpackComplaint(xif));
        }
        EXPECT_EQ(t->ProgramId(), "");
    }
}

TEST_F(TempDatabase, RemoveUnregistersAndLeavesTheFolder) {
    const std::string folder = network->Path();
    network->Close();
    // Remove(1) drops the one registered network by position, leaving Count at 0 while
    // network.ovxdb stays on disk.
    server->GetNetworks()->Remove(1);
    EXPECT_EQ(server->GetNetworks()->Count(), 0);
    EXPECT_TRUE(fs::exists(fs::path(folder) / "network.ovxdb"));
    // Registering the folder again finds the same database.
    network = server->GetNetworks()->Add("~~~td", folder, false);
    network->Open();
    EXPECT_EQ(network->GetChannels()->Count(), 1);
}

}  // namespace
}  // namespace ovxtest
