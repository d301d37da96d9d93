/*
 * Builds the connections the field tests run through and the data they send. FieldTest::SetUp, by
 * the test parameter, either makes an in-process Field shared with its client or starts a vqsim
 * daemon and connects to its endpoint. Connect() opens a second client to whichever exists,
 * telling them apart by daemon_ being set. The instantiation at the end runs every FieldTest case
 * once per way in.
 */
#include "FieldFixture.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "qpicg/compiler.h"

namespace vqtest {

std::string ViaName(const ::testing::TestParamInfo<Via>& info) {
    return info.param == Via::InProcess ? "InProcess" : "Daemon";
}

namespace {

// VQ_TEST_BIN_DIR, when set, overrides the folder fixed at build time.
std::string VqsimPath() {
    const char* dir = std::getenv("VQ_TEST_BIN_DIR");
    return std::string(dir ? dir : VQFIELD_BIN_DIR) + "/vqsim";
}

}  // namespace

Daemon::Daemon(int units, const std::vector<std::string>& extra)
    : vqfield::DaemonProcess(VqsimPath(), units, extra) {}

void FieldTest::SetUp() {
    if (GetParam() == Via::InProcess) {
        field_ = std::make_shared<vqfield::Field>();
        client_ = std::make_unique<vqfield::Client>(vqfield::ConnectInProcess(field_));
    } else {
        daemon_ = std::make_unique<Daemon>();
        client_ = std::make_unique<vqfield::Client>(vqfield::Connect(daemon_->endpoint()));
    }
    client_->SetAnswerTimeout(150);
}

void FieldTest::TearDown() {
    // The client is dropped before the daemon it is connected to.
    client_.reset();
    daemon_.reset();
}

std::unique_ptr<vqfield::Client> FieldTest::Connect() {
    if (daemon_) return std::make_unique<vqfield::Client>(vqfield::Connect(daemon_->endpoint()));
    return std::make_unique<vqfield::Client>(vqfield::ConnectInProcess(field_));
}

vqfield::Bytes ReadSourceFile(const std::string& relative) {
    const char* src = std::getenv("VQ_SOURCE_DIR");
    std::ifstream in(std::string(src ? src : VQFIELD_SOURCE_DIR) + "/" + relative, std::ios::binary);
    if (!in) throw std::runtime_error("missing " + relative);
    return vqfield::Bytes(std::istreambuf_iterator<char>(in), {});
}

vqfield::Bytes Compiled(const std::string& source) {
    // The type folder is loaded once per process; if loading throws, the static stays
    // uninitialised and the next call tries again.
    static const qpicg::TypeSet types = [] {
        const char* src = std::getenv("VQ_SOURCE_DIR");
        qpicg::TypeSet t;
        qpicg::Diagnostic error;
        if (!qpicg::LoadTypeFolder(std::string(src ? src : VQFIELD_SOURCE_DIR) + "/demo/types", &t, &error))
            throw std::runtime_error(error.Text());
        return t;
    }();
    const qpicg::CompileResult r = qpicg::Compile(source, "test.qpl", types);
    if (!r.ok) throw std::runtime_error(r.error.Text());
    // The program is encoded to hex and decoded back, then one zero byte is appended.
    auto bytes = qpx::FromHex(qpx::ToHex(qpx::Encode(r.program)));
    bytes->push_back(0);
    return *bytes;
}

vqfield::Bytes EventList(std::size_t records) {
    vqfield::Bytes b(records * 34);
    // Byte i is i*7+3 truncated to eight bits: b[0] = 3, b[1] = 10, b[37] = 262 mod 256 = 6.
    for (std::size_t i = 0; i < b.size(); ++i) b[i] = std::uint8_t(i * 7 + 3);
    return b;
}

INSTANTIATE_TEST_SUITE_P(Field, FieldTest, ::testing::Values(Via::InProcess, Via::Daemon), ViaName);

}  // namespace vqtest
