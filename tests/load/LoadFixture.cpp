/*
 * Sets up and tears down the load tests around a simulated field of VQ units. SetUp builds a
 * temporary folder and points TMPDIR and XDG_RUNTIME_DIR into it. It reaches the field either
 * through a vqsim daemon or in process, writes the interface file and sample files, and opens the
 * object server. OpenLoadSide must follow: it adds units, opens the databases and wraps the load
 * system in a CountingSystem. Request and Run then drive LoadRun. The log reaches LinesView, whose
 * finished lines fire the one-shot actions queued by OnLine.
 */
#include "LoadFixture.h"

#include <cctype>

#include <QDir>
#include <QFile>

#include "ns2vq/q70.h"
#include "qpicg/compiler.h"
#include "qpicg/qpx.h"
#include "vqfield/apb.h"

namespace loadtest {

// A file that cannot be opened gives the same empty result as an empty file.
Bytes ReadAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    const QByteArray b = f.readAll();
    return Bytes(b.begin(), b.end());
}

// WriteOnly truncates any earlier content, as the cancel tests rely on when they overwrite the
// fixture's files. A failed ASSERT only leaves this function, so the caller goes on.
void WriteAll(const QString& path, const Bytes& bytes) {
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly)) << path.toStdString();
    f.write(reinterpret_cast<const char*>(bytes.data()), qint64(bytes.size()));
}

// A line ends only when "\r\n" arrives as a chunk of its own. For example, "A", "B", "\r\n" gives
// the line "AB", while "A\r\n" in one chunk stays pending. onLine runs after the line is stored.
void LinesView::AppendAtEnd(const QString& text) {
    if (text == QLatin1String("\r\n")) {
        const QString line = m_pending;
        m_pending.clear();
        lines << line;
        if (onLine) onLine(line);
        return;
    }
    m_pending += text;
}

void LoadTest::SetUp() {
    ASSERT_TRUE(dir.isValid());
    const QString root = dir.path();
    for (const char* sub : {"ovx", "tmp", "install/Vq", "files"}) QDir().mkpath(root + "/" + sub);
    // Kept so TearDown can put both variables back.
    oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", (root + "/tmp").toUtf8());
    oldRuntime = qgetenv("XDG_RUNTIME_DIR");  // the temporary database's folder
    qputenv("XDG_RUNTIME_DIR", (root + "/tmp").toUtf8());
    qputenv("TESSARIN_PATH", (root + "/install").toUtf8());

    std::string endpoint;
    // The in-process field is registered under "load-<suite>-<test>", with every '/' turned into
    // '_'. The endpoint "field:<name>" then reaches it the same way the daemon's endpoint does.
    if (overDaemon) {
        daemon =
            std::make_unique<vqfield::DaemonProcess>(qgetenv("VQ_TEST_BIN_DIR").toStdString() + "/vqsim", 0);
        endpoint = daemon->endpoint();
        client = std::make_unique<vqfield::Client>(vqfield::Connect(endpoint));
    } else {
        field = std::make_shared<vqfield::Field>();
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        fieldName = std::string("load-") + info->test_suite_name() + "-" + info->name();
        for (char& c : fieldName)
            if (c == '/') c = '_';
        vqfield::RegisterField(fieldName, field);
        client = std::make_unique<vqfield::Client>(vqfield::ConnectInProcess(field));
        endpoint = "field:" + fieldName;
    }
    client->SetAnswerTimeout(20);

    QFile interfaces(root + "/ovx/interfaces.json");
    ASSERT_TRUE(interfaces.open(QIODevice::WriteOnly));
    // OpenLoadSide opens the system by the interface name VQNET1, so it needs this entry.
    interfaces.write(QStringLiteral(R"({"interfaces": [{"name": "VQNET1", "nsi": true, "endpoint": "%1"}]})")
                         .arg(QString::fromStdString(endpoint))
                         .toUtf8());
    interfaces.close();

    // The demo's VQ template, its .xfb beside it.
    const QString demo =
        QString::fromLocal8Bit(qgetenv("VQ_SOURCE_DIR")) + "/demo/Import/Quillane/vq/Version 1.0/";
    xifPath = root + "/files/vq70.xif";
    ASSERT_TRUE(QFile::copy(demo + "vq70.xif", xifPath));
    ASSERT_TRUE(QFile::copy(demo + "vq70.xfb", root + "/files/vq70.xfb"));

    image = vqfield::MakeApb(vqfield::kVq70ProgramId, vqfield::PatternBody(4096, 5));
    imagePath = root + "/files/app.apb";
    WriteAll(imagePath, image);
    // 17 × 34 = 578 bytes. Byte k is k*7+3 truncated to 8 bits, so k=37 gives 262, stored as 6.
    eventList.resize(17 * 34);
    for (std::size_t k = 0; k < eventList.size(); ++k) eventList[k] = std::uint8_t(k * 7 + 3);
    eventListPath = root + "/files/events.etl";
    WriteAll(eventListPath, eventList);
    ns2vq::Q70File q70;
    q70.sections.emplace_back();
    q70.sections.back().vq.name = "BH-VQ";
    q70.sections.back().vq.handle = 7;
    q70.sections.back().vq.programId = vqfield::kVq70ProgramId;
    q70.sections.back().vq.sarvikId = "04A1B2C3D401";
    database = ns2vq::EncodeFile(q70);
    databasePath = root + "/files/site.q70";
    WriteAll(databasePath, database);
    // The demo's sample program, compiled; its hex text written with
    // lower-case letters in every other pair and the one line end a
    // compiled program may end with, which the load ignores.
    programPath = root + "/files/program.x";
    {
        const std::string source = QString::fromLocal8Bit(qgetenv("VQ_SOURCE_DIR")).toStdString();
        qpicg::TypeSet types;
        qpicg::Diagnostic error;
        ASSERT_TRUE(qpicg::LoadTypeFolder(source + "/demo/types", &types, &error)) << error.Text();
        QFile qpl(QString::fromStdString(source + "/demo/Vq/IntProg/Counter.qpl"));
        ASSERT_TRUE(qpl.open(QIODevice::ReadOnly));
        const qpicg::CompileResult r = qpicg::Compile(qpl.readAll().toStdString(), "Counter.qpl", types);
        ASSERT_TRUE(r.ok) << r.error.Text();
        program = qpx::Encode(r.program);
        std::string hex = qpx::ToHex(program);
        // Pairs at offsets 2, 6, 10 and so on are lowered. For example, "0A1B2C3D" becomes
        // "0A1b2C3d". The hex length is even, so hex[k + 1] stays in range.
        for (std::size_t k = 2; k < hex.size(); k += 4) {
            hex[k] = char(std::tolower(static_cast<unsigned char>(hex[k])));
            hex[k + 1] = char(std::tolower(static_cast<unsigned char>(hex[k + 1])));
        }
        hex += '\n';
        WriteAll(programPath, Bytes(hex.begin(), hex.end()));
    }

    SetPrompter(&prompter);
    SetWaiter(&waiter);
    OpenLogFile();
    ASSERT_FALSE(GetLogFilePath().isEmpty());
    // std::exchange clears the action before calling it, so each action fires at most once, on the
    // first line with its prefix. Several actions with the same prefix all fire on that line.
    view.onLine = [this](const QString& line) {
        for (auto& [prefix, act] : lineActions)
            if (act && line.startsWith(prefix)) std::exchange(act, nullptr)();
    };
    log = std::make_unique<CLog>(&view);
    context = std::make_unique<CSetupContext>();
    context->OpenObjectServer((root + "/ovx").toStdString());
    ASSERT_TRUE(context->m_objectServer.IsOpen());
}

void LoadTest::TearDown() {
    // Databases close while the context and the counting wrapper still exist. The client goes
    // before the daemon it talks to, and the field is unregistered only in the in-process case.
    if (context) context->CloseAllDatabases();
    counting.reset();
    context.reset();
    CloseLogFile();
    SetWaiter(nullptr);
    SetPrompter(nullptr);
    client.reset();
    daemon.reset();
    if (!fieldName.empty()) vqfield::UnregisterField(fieldName);
    qputenv("TMPDIR", oldTmp);
    qputenv("XDG_RUNTIME_DIR", oldRuntime);
}

// Each call appends to units, so Request lists every unit added so far. Counted() sees only the
// calls made after the wrapper is installed.
void LoadTest::OpenLoadSide(int count) {
    for (int k = 0; k < count; ++k) units.push_back(client->AddUnit(vqfield::kVq70ProgramId));
    ASSERT_EQ(context->OpenNetworkDatabase(kTempDbName, 1), kDbOk);
    ASSERT_EQ(context->OpenSystem("VQNET1", 1), kDbOk) << BoxTexts().join("; ").toStdString();
    ASSERT_EQ(context->AddDeviceTemplate(xifPath, 1), kDbOk) << BoxTexts().join("; ").toStdString();
    counting = std::make_shared<CountingSystem>(context->m_loadSystem);
    context->m_loadSystem = counting;
}

// Loads the image by default. The units' IDs go in the order they were added, so index 0 is VQ #1.
LoadRequest LoadTest::Request(int mainOption) const {
    LoadRequest r;
    r.mainOption = mainOption;
    for (const std::string& u : units) r.sarvikIds << QString::fromStdString(u);
    r.vqCount = int(units.size());
    r.loadImage = true;
    r.imagePath = imagePath;
    r.databasePath = databasePath;
    r.eventListPath = eventListPath;
    return r;
}

LoadRunResult LoadTest::Run(const LoadRequest& request) {
    return LoadRun(*context, request, *log);
}

// Closes the log file so its text is complete on disk. Logging to the file ends for the rest of
// the test.
QString LoadTest::LogFileText() {
    const QString path = GetLogFilePath();
    CloseLogFile();
    const Bytes b = ReadAll(path);
    return QString::fromUtf8(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
}

QStringList LoadTest::BoxTexts() const {
    QStringList out;
    for (const auto& b : prompter.boxes) out << b.caption + "|" + b.text;
    return out;
}

void LoadTest::OnLine(const QString& prefix, std::function<void()> act) {
    lineActions.emplace_back(prefix, std::move(act));
}

}  // namespace loadtest
