// Load setup: the VQ subsystem, the device template from the .xif, and the
// temporary devices of a run.
#include <QFile>

#include "LoadFixture.h"
#include "ovx/errors.h"

namespace loadtest {
namespace {

// Indexes the collection from 1 through Count(), as the loop bounds require, and keeps the names
// in the order Item returns them.
QStringList DeviceNames(const ovx::Ptr<ovx::Subsystem>& s) {
    QStringList names;
    auto devices = s->GetAppDevices();
    for (int k = 1; k <= devices->Count(); ++k) names << QString::fromStdString(devices->Item(k)->Name());
    return names;
}

// Same walk as DeviceNames, over the device templates of the load system's library.
QStringList TemplateNames(CSetupContext& c) {
    QStringList names;
    auto t = c.m_loadSystem->GetTemplateLibrary()->GetDeviceTemplates();
    for (int k = 1; k <= t->Count(); ++k) names << QString::fromStdString(t->Item(k)->Name());
    return names;
}

// The VQ subsystem's devices, with a hook after each add.
class HookedDevices : public ovx::AppDevices {
public:
    // Wraps a device collection and passes every call to the inner one. Add also reports a running
    // count to the hook, and Remove can be made to throw.
    HookedDevices(ovx::Ptr<ovx::AppDevices> inner, std::function<void(int)> hook)
        : m(std::move(inner)), onAdded(std::move(hook)) {}
    int Count() override { return m->Count(); }
    ovx::Ptr<ovx::AppDevice> Item(int index) override { return m->Item(index); }
    ovx::Ptr<ovx::AppDevice> Item(const std::string& name) override { return m->Item(name); }
    ovx::Ptr<ovx::AppDevice> Add(const std::string& name, ovx::Ptr<ovx::DeviceTemplate> t,
                                 ovx::Ptr<ovx::Channel> ch) override {
        auto d = m->Add(name, std::move(t), std::move(ch));
        // The count goes up only after the inner add returned, so an add that throws never reaches
        // the hook.
        onAdded(++added);
        return d;
    }
    void Remove(int index) override {
        // Thrown before the inner Remove, so the device stays in the database; the text is what
        // the removal box is expected to show.
        if (refuseRemove) throw ovx::Error(ovx::kErrIo, "The database is locked.");
        m->Remove(index);
    }
    ovx::Ptr<ovx::AppDevices> m;
    bool refuseRemove = false;
    std::function<void(int)> onAdded;
    // Counts adds through this wrapper only. Each GetAppDevices call on HookedSubsystem builds a
    // new wrapper, so the count starts from zero for each fetched collection.
    int added = 0;
};

class HookedSubsystem : public ovx::Subsystem {
public:
    HookedSubsystem(ovx::Ptr<ovx::Subsystem> inner, std::function<void(int)> hook)
        : m(std::move(inner)), onAdded(std::move(hook)) {}
    std::string Name() const override { return m->Name(); }
    std::int32_t Handle() const override { return m->Handle(); }
    ovx::Ptr<ovx::AppDevices> GetAppDevices() override {
        // refuseRemove is copied when the wrapper is built, so it must be set on the subsystem
        // before the devices are fetched.
        auto d = std::make_shared<HookedDevices>(m->GetAppDevices(), onAdded);
        d->refuseRemove = refuseRemove;
        return d;
    }
    ovx::Ptr<ovx::Routers> GetRouters() override { return m->GetRouters(); }
    ovx::Ptr<ovx::Subsystems> GetSubsystems() override { return m->GetSubsystems(); }
    ovx::Ptr<ovx::Subsystem> m;
    std::function<void(int)> onAdded;
    bool refuseRemove = false;
};

// Two devices are added, then the system is closed and reopened. The reopen must find one
// subsystem of that name, no device and no box.
TEST_F(LoadTest, OpeningTheLoadSystemPreparesItOnce) {
    OpenLoadSide(1);
    EXPECT_EQ(Ctx().m_loadSubsystem->Name(), "VQSubsystem");
    EXPECT_EQ(Ctx().m_loadSystem->HostId(), "3E5A0D71C2B8");
    ASSERT_EQ(Ctx().AddTemporaryDevices(2), kLoadOk);
    Ctx().m_loadSystem = Counted().m;  // as the context holds it after a reopen
    Ctx().CloseAllDatabases();

    // Opened again: the same subsystem, and no device of the earlier run.
    ASSERT_EQ(Ctx().OpenNetworkDatabase(kTempDbName, 1), kDbOk);
    ASSERT_EQ(Ctx().OpenSystem("VQNET1", 1), kDbOk);
    auto subsystems = Ctx().m_loadSystem->GetSubsystems();
    int named = 0;
    // Each comparison adds 1 or 0, so a count of 1 means the reopen did not create a second VQ
    // subsystem.
    for (int k = 1; k <= subsystems->Count(); ++k) named += subsystems->Item(k)->Name() == "VQSubsystem";
    EXPECT_EQ(named, 1);
    EXPECT_TRUE(DeviceNames(Ctx().m_loadSubsystem).isEmpty());
    EXPECT_EQ(Ctx().m_loadDeviceCount, 0);
    EXPECT_TRUE(prompter.boxes.empty()) << BoxTexts().join("; ").toStdString();
}

// Names are "vq70" plus the index with no padding, so index 10 gives "vq7010". Each call runs in
// one transaction, so two calls give two starts and two commits. The 11 names after the second
// call are the whole list, with nothing left over from the first call.
TEST_F(LoadTest, TemporaryDevicesAreNamedByIndexInOneTransaction) {
    OpenLoadSide(0);
    ASSERT_EQ(Ctx().AddTemporaryDevices(1), kLoadOk);
    EXPECT_EQ(DeviceNames(Ctx().m_loadSubsystem), QStringList{"vq700"});

    ASSERT_EQ(Ctx().AddTemporaryDevices(11), kLoadOk);
    QStringList expected;
    for (int k = 0; k <= 10; ++k) expected << QString("vq70%1").arg(k);
    EXPECT_EQ(DeviceNames(Ctx().m_loadSubsystem), expected);  // vq709, then vq7010
    EXPECT_EQ(Ctx().m_loadDeviceCount, 11);
    EXPECT_EQ(Counted().starts, 2);
    EXPECT_EQ(Counted().commits, 2);
    EXPECT_EQ(Ctx().m_loadDevices.at(10)->Name(), "vq7010");
}

TEST_F(LoadTest, CancelWhileAddingKeepsTheDevicesAddedSoFar) {
    OpenLoadSide(0);
    Ctx().m_cancelRequested = true;  // an old cancel does not count
    // The hook fires on the second add, and the cancel it requests is seen before the third add.
    Ctx().m_loadSubsystem = std::make_shared<HookedSubsystem>(Ctx().m_loadSubsystem, [this](int added) {
        if (added == 2) Ctx().RequestCancel();
    });
    EXPECT_EQ(Ctx().AddTemporaryDevices(4), kCancelled);
    // The table keeps its requested size of 4 even when cancelled, with only the first two entries
    // set.
    ASSERT_EQ(Ctx().m_loadDevices.size(), 4u);
    EXPECT_EQ(Ctx().m_loadDevices[1]->Name(), "vq701");
    EXPECT_FALSE(Ctx().m_loadDevices[2]);
    EXPECT_EQ(Counted().cancels, 1);
    EXPECT_EQ(Counted().openTransactions, 0);
    // The cancelled transaction took the devices out of the database again.
    EXPECT_TRUE(DeviceNames(Ctx().m_loadSubsystem).isEmpty());

    // The run stops before the first VQ.
    Ctx().m_loadSubsystem = std::static_pointer_cast<HookedSubsystem>(Ctx().m_loadSubsystem)->m;
    // A cancel is requested right after each transaction starts, so the run's own device add is
    // cancelled and the run ends before any VQ.
    Counted().afterStartTransaction = [this] { Ctx().RequestCancel(); };
    LoadRequest request = Request();
    request.vqCount = 2;
    request.sarvikIds = {"0102030405A1", "0102030405A2"};
    const LoadRunResult result = Run(request);
    EXPECT_EQ(result.end, LoadRunEnd::DevicesNotAdded);
    EXPECT_EQ(view.lines.last(), "Cannot proceed because failed to add temporary VQ devices.");
}

// Another subsystem already holds vq701, so adding three fails at index 1. Index 0 is set, index 1
// stays empty, one exclamation box is shown and the transaction is closed.
TEST_F(LoadTest, DeviceNameInUseFailsTheAddWithItsBox) {
    OpenLoadSide(0);
    // A device of that name elsewhere in the database.
    auto other = Ctx().m_loadSystem->GetSubsystems()->Add("Other");
    other->GetAppDevices()->Add("vq701", Ctx().m_deviceTemplate, Ctx().m_loadNetwork->GetChannels()->Item(1));
    EXPECT_EQ(Ctx().AddTemporaryDevices(3), kAddDevicesFailed);
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(prompter.boxes[0].text, "Error adding VQ device:\nThe VQ device already exists");
    EXPECT_EQ(prompter.boxes[0].caption, "Error");
    EXPECT_EQ(prompter.boxes[0].icon, MsgIcon::Exclamation);
    ASSERT_EQ(Ctx().m_loadDevices.size(), 3u);
    EXPECT_TRUE(Ctx().m_loadDevices[0]);
    EXPECT_FALSE(Ctx().m_loadDevices[1]);
    EXPECT_EQ(Counted().openTransactions, 0);
}

// Removal throws through the hooked collection. The context still shows a stop box with the thrown
// text, puts the system back on the wire with OffNet 0 and forgets its devices, while the inner
// collection shows both devices remain.
TEST_F(LoadTest, DevicesThatCannotBeRemovedAreReportedAndTheSystemGoesOnTheWire) {
    OpenLoadSide(0);
    ASSERT_EQ(Ctx().AddTemporaryDevices(2), kLoadOk);
    Ctx().m_loadSystem->SetOffNet(1);
    auto hooked = std::make_shared<HookedSubsystem>(Ctx().m_loadSubsystem, [](int) {});
    hooked->refuseRemove = true;
    Ctx().m_loadSubsystem = hooked;
    Ctx().RemoveTemporaryDevices();
    ASSERT_EQ(prompter.boxes.size(), 1u);
    EXPECT_EQ(prompter.boxes[0].text,
              "Error removing devices from temporary database\nThe database is locked.");
    EXPECT_EQ(prompter.boxes[0].caption, "Error");
    EXPECT_EQ(prompter.boxes[0].icon, MsgIcon::Stop);
    EXPECT_EQ(Ctx().m_loadSystem->OffNet(), 0);
    EXPECT_EQ(Ctx().m_loadDeviceCount, 0);
    EXPECT_TRUE(Ctx().m_loadDevices.empty());
    EXPECT_EQ(DeviceNames(hooked->m), (QStringList{"vq700", "vq701"}));  // still in the database
}

// Each case imports a .xif and checks the return code, the one box if any, and the template names
// afterwards. It also checks that each call opens exactly one long-operation bracket and that
// m_xifPath records the path even when the import fails.
TEST_F(LoadTest, TemplateCases) {
    OpenLoadSide(0);
    const QString files = dir.path() + "/files/";
    // Copies the fixture's vq70.xif under a new base name, with its .xfb when asked, and returns
    // the new .xif path. A copy keeps vq70's program ID, which the twin case relies on.
    auto copyPair = [&](const QString& base, bool withXfb) {
        QFile::copy(files + "vq70.xif", files + base + ".xif");
        if (withXfb) QFile::copy(files + "vq70.xfb", files + base + ".xfb");
        return files + base + ".xif";
    };
    QDir().mkpath(files + "upper");
    // Same name as the loaded template but in upper case, kept in its own directory beside its own
    // .xfb.
    const QString upper = files + "upper/VQ70.xif";
    QFile::copy(files + "vq70.xif", upper);
    QFile::copy(files + "vq70.xfb", files + "upper/VQ70.xfb");
    // A .xif broken on its third line, with its old .xfb beside it: the box
    // names the line and the fault, not a missing .xfb.
    const QString malformed = copyPair("malformed", true);
    {
        QFile f(malformed);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // The third line gives nv only one token, which the expected box reports as a missing name
        // and type.
        f.write("ovx-xif 1\nprogram_id 900001013C8A0407\nnv outX\n");
    }

    struct Case {
        const char* name;
        QString xif;
        int result;
        QString box;  // empty: none
        MsgIcon icon;
        QStringList templates;  // afterwards
    } cases[] = {
        {"other letter case reuses the template", upper, kDbOk, "", MsgIcon::None, {"vq70"}},
        {"missing .xfb",
         copyPair("nopair", false),
         kTemplateImportFailed,
         "Both the xif file and the xfb file are required\nYou may need to run xifpack on the xif file.",
         MsgIcon::Exclamation,
         {"vq70"}},
        {"duplicate program ID",
         copyPair("twin", true),
         kTemplateImportFailed,
         "A device template already exists with the specified program ID\nEvery device template must have a "
         "unique program ID",
         MsgIcon::Exclamation,
         {"vq70"}},
        {"malformed .xif",
         malformed,
         kTemplateImportFailed,
         "Cannot read the external interface file " + malformed + ", line 3: nv needs a name and a type",
         MsgIcon::Stop,
         {"vq70"}},
        {"missing file",
         files + "none.xif",
         kXifInvalid,
         "The xif file you entered is invalid",
         MsgIcon::Exclamation,
         {"vq70"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        prompter.boxes.clear();
        // Read per case so the check below counts only this call's bracket.
        const int begins = Counted().begins;
        EXPECT_EQ(Ctx().AddDeviceTemplate(c.xif, 1), c.result);
        if (c.box.isEmpty()) {
            EXPECT_TRUE(prompter.boxes.empty()) << BoxTexts().join("; ").toStdString();
        } else {
            ASSERT_EQ(prompter.boxes.size(), 1u);
            EXPECT_EQ(prompter.boxes[0].text, c.box);
            EXPECT_EQ(prompter.boxes[0].caption, "Error");
            EXPECT_EQ(prompter.boxes[0].icon, c.icon);
        }
        EXPECT_EQ(TemplateNames(Ctx()), c.templates);
        EXPECT_EQ(Counted().begins, begins + 1);
        EXPECT_EQ(Counted().ends, Counted().begins);
        EXPECT_EQ(Ctx().m_xifPath, c.xif);
    }

    // A failed import removes the template of that name, also one that was
    // there before the call.
    QDir().mkpath(files + "broken");
    // A template named vq70 is already in the library. Importing this copy without its .xfb fails
    // and removes that template too.
    QFile::copy(files + "vq70.xif", files + "broken/vq70.xif");  // without its .xfb
    prompter.boxes.clear();
    EXPECT_EQ(Ctx().AddDeviceTemplate(files + "broken/vq70.xif", 1), kTemplateImportFailed);
    EXPECT_TRUE(TemplateNames(Ctx()).isEmpty());
    EXPECT_FALSE(Ctx().m_deviceTemplate);
}

}  // namespace
}  // namespace loadtest
