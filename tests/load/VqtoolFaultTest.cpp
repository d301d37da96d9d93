// `vqtool load` with its object server made to fail at each load-side call
// (the fault switch, armed through the environment): the tool ends with its
// documented code, says the error's description, and closes its log.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "VqtoolFiles.h"
#include "ns2vq/q70.h"
#include "ovx/faults.h"
#include "vqfield/apb.h"

namespace {

struct ToolFault {
    const char* name;
    const char* faults;     // the fault switch's list
    const char* operation;  // whose description is said
    bool discover;          // --discover instead of two Sarvik IDs
    int exit;
    const char* said;  // also said (empty: the description alone)
};

class VqtoolFaults : public ::testing::TestWithParam<ToolFault> {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        ASSERT_EQ(vqtooltest::LayOutLoadFiles(dir.path()), QString());
        QFile f(Path("ovx/interfaces.json"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(R"({"interfaces": [{"name": "VQNET1", "nsi": true, "endpoint": "field:vqtool",
            "field": {"answerTimeoutMs": 50,
                      "units": [{"sarvikId": "04A1B2C3D401"}, {"sarvikId": "04A1B2C3D402"}]}}]})");
    }
    QString Path(const QString& relative) const { return dir.path() + "/" + relative; }
    void Write(const QString& relative, const std::vector<std::uint8_t>& bytes) {
        QFile f(Path(relative));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
    }
    QString LogText() const {
        const QStringList logs = QDir(Path("install/Vq")).entryList({"*.vqlog"});
        if (logs.size() != 1) return {};
        QFile f(Path("install/Vq/") + logs[0]);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    QTemporaryDir dir;
};

TEST_P(VqtoolFaults, TheToolEndsWithItsCodeAndSaysTheError) {
    const ToolFault& c = GetParam();
    QStringList args = QStringList{"load", "--interface", "VQNET1"} + vqtooltest::LoadFileArgs(dir.path());
    if (c.discover)
        args << "--discover";
    else
        args << "--sarvik"
             << "04A1B2C3D401"
             << "04A1B2C3D402";
    QProcess p;
    QProcessEnvironment env = vqtooltest::VqtoolEnvironment(dir.path());
    env.insert(QString::fromLatin1(ovx::kFailCallsVariable), QString::fromLatin1(c.faults));
    ASSERT_TRUE(vqtooltest::StartVqtool(p, args, env));
    ASSERT_TRUE(p.waitForFinished(120000));
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    ASSERT_EQ(p.exitStatus(), QProcess::NormalExit) << err.toStdString();
    EXPECT_EQ(p.exitCode(), c.exit) << out.toStdString() << err.toStdString();
    if (c.operation) {
        const QString description = QString::fromLatin1(c.operation) + " failed (fault switch)";
        EXPECT_TRUE(out.contains(description) || err.contains(description))
            << out.toStdString() << err.toStdString();
    }
    EXPECT_TRUE(out.contains(c.said) || err.contains(c.said)) << out.toStdString() << err.toStdString();
    EXPECT_TRUE(LogText().contains("Ending program at")) << LogText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Table, VqtoolFaults,
    ::testing::Values(
        // The load options page's preparation: a set-up error.
        ToolFault{"listingNetworks", "Networks.Count=0x80044005", "Networks.Count", false, 2,
                  "the temporary database could not be opened"},
        ToolFault{"loadPreparation", "System.PrepareLoad=0x80044005", "System.PrepareLoad", false, 2,
                  "the temporary database could not be opened"},
        ToolFault{"templateLibrary", "TemplateLibrary.GetDeviceTemplates=0x80044005",
                  "TemplateLibrary.GetDeviceTemplates", false, 2, "the device template could not be made"},
        ToolFault{"templateBracket", "System.BeginLongOperation=0x80044005", "System.BeginLongOperation",
                  false, 2, "the device template could not be made"},
        // The run's devices: no VQ is tried.
        ToolFault{"devicesTransaction", "System.StartTransaction=0x80044005", "System.StartTransaction",
                  false, 2, "Cannot proceed because failed to add temporary VQ devices."},
        ToolFault{"devicesCommit", "System.CommitTransaction=0x80044005", "System.CommitTransaction", false,
                  2, "Cannot proceed because failed to add temporary VQ devices."},
        // A step of VQ #1: that VQ fails with its line, VQ #2 is loaded.
        ToolFault{"imageBracket", "System.BeginLongOperation=0x80044005@1", "System.BeginLongOperation",
                  false, 1, "Error: Failed to load into VQ #1 because of the error below:"},
        ToolFault{"databaseTransaction", "System.StartTransaction=0x80044005@1", "System.StartTransaction",
                  false, 1, "Error: Failed to load database into VQ #1 because of the error below:"},
        ToolFault{"deviceHandle", "AppDevice.Handle=0x80044005@2", "AppDevice.Handle", false, 1,
                  "Error: Failed to load database into VQ #1 because of the error below:"},
        ToolFault{"databaseCommit", "System.CommitTransaction=0x80044005@1", "System.CommitTransaction",
                  false, 1, "Error: Failed to load database into VQ #1 because of the error below:"},
        // Closing the databases at the end: said, and the run's result stands.
        ToolFault{"closing", "System.Close=0x80044005", "System.Close", false, 0,
                  "All VQs are loaded SUCCESSFULLY."},
        // Discovery ends silently on an error: no VQ is found.
        ToolFault{"discovery", "System.PrepareDiscovery=0x80044005", nullptr, true, 2,
                  "no unconfigured VQ was found"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
