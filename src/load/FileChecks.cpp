#include "load/FileChecks.h"

#include <etl/etl.h>
#include <ns2vq/q70.h>
#include <ovx/unit_limits.h>
#include <qpicg/qpx.h>
#include <vqfield/apb.h>

#include <QFile>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "load/HexProgram.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<std::uint8_t>;

QString Words(const std::string& text) {
    return QString::fromStdString(text);
}

// The longest .x text whose block, as the load decodes and sends it (one
// byte per pair and a closing zero byte), fits the program memory.
constexpr std::uint64_t kMaxProgramText = 2 * (ovx::kVqProgramMemory - 1) + 1;

// Reads the file whole when it is a readable regular file of at most cap
// bytes; otherwise says why. *size is the file's size once known. A FIFO or
// a device is never opened (it could wait for a writer or never end).
QString ReadRegular(const QString& path, std::uint64_t cap, Bytes* bytes, std::uint64_t* size) {
    const fs::path p(QFile::encodeName(path).toStdString());
    std::error_code ec;
    const fs::file_status st = fs::status(p, ec);
    if (ec || !fs::exists(st)) return QStringLiteral("it does not exist");
    if (fs::is_directory(st)) return QStringLiteral("it is a folder, not a file");
    if (!fs::is_regular_file(st))
        return QStringLiteral("it is not a regular file (a FIFO, socket or device)");
    *size = fs::file_size(p, ec);
    if (ec) return QStringLiteral("it cannot be read");
    if (*size > cap) return {};  // the caller words the size against its own limit
    std::ifstream in(p, std::ios::binary);
    if (!in) return QStringLiteral("it cannot be read");
    bytes->assign(std::size_t(*size), 0);
    in.read(reinterpret_cast<char*>(bytes->data()), std::streamsize(bytes->size()));
    if (in.gcount() != std::streamsize(bytes->size())) return QStringLiteral("it cannot be read");
    return {};
}

QString TooLarge(std::uint64_t size, const char* what, std::uint64_t limit) {
    return QStringLiteral("it is %1 bytes, larger than the VQ's %2 of %3 bytes")
        .arg(size)
        .arg(QLatin1String(what))
        .arg(limit);
}

QString CheckImage(const QString& path) {
    Bytes bytes;
    std::uint64_t size = 0;
    if (QString why = ReadRegular(path, ovx::kVqImageMemory, &bytes, &size); !why.isEmpty()) return why;
    if (size > ovx::kVqImageMemory) return TooLarge(size, "application memory", ovx::kVqImageMemory);
    // Header, length, checksum, memory and a VQ's program ID, as the unit checks them.
    return Words(vqfield::CheckApb(bytes, nullptr));
}

QString CheckEventList(const QString& path) {
    Bytes bytes;
    std::uint64_t size = 0;
    if (QString why = ReadRegular(path, ovx::kVqEventListMemory, &bytes, &size); !why.isEmpty()) return why;
    switch (etl::CheckSize(size)) {
        case etl::Problem::NotWholeRecords:
            return QStringLiteral("its %1 bytes are not a whole number of %2-byte records")
                .arg(size)
                .arg(etl::kRecordSize);
        case etl::Problem::TooFewRecords:
            return QStringLiteral("it holds %1 records; an event list has at least %2")
                .arg(size / etl::kRecordSize)
                .arg(etl::kMinRecords);
        default:
            break;
    }
    if (size > ovx::kVqEventListMemory)
        return QStringLiteral("it holds %1 records, more than the %2 of the VQ's event list memory")
            .arg(size / etl::kRecordSize)
            .arg(ovx::kVqEventListMemory / etl::kRecordSize);
    return {};
}

// Where a .x text that the reader refused goes wrong, for the message.
QString HexFault(std::string_view text) {
    // The line end the format allows.
    if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
    if (!text.empty() && text.back() == '\r') text.remove_suffix(1);
    for (std::size_t k = 0; k < text.size(); ++k) {
        const unsigned char c = static_cast<unsigned char>(text[k]);
        const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
        if (hex) continue;
        const QString shown = c >= 0x20 && c < 0x7F ? QStringLiteral("'%1'").arg(QChar(c))
                                                    : QStringLiteral("byte 0x%1").arg(c, 2, 16, QChar('0'));
        return QStringLiteral(
                   "it holds %1 at offset %2; a compiled program is pairs of hexadecimal digits only")
            .arg(shown)
            .arg(k);
    }
    return QStringLiteral("its %1 hexadecimal digits do not pair up").arg(text.size());
}

QString CheckProgram(const QString& path) {
    Bytes text;
    std::uint64_t size = 0;
    if (QString why = ReadRegular(path, kMaxProgramText, &text, &size); !why.isEmpty()) return why;
    if (size > kMaxProgramText)
        return QStringLiteral("it would send %1 bytes, more than the VQ's program memory of %2 bytes")
            .arg(size / 2 + 1)
            .arg(ovx::kVqProgramMemory);
    const std::string_view view(reinterpret_cast<const char*>(text.data()), text.size());
    const auto bytes = qpx::FromHex(view);
    if (!bytes) return HexFault(view);
    qpx::Program program;
    std::string error;
    if (!qpx::Load(bytes->data(), bytes->size(), &program, &error))
        return QStringLiteral("the VQ's program loader refuses it: ") + Words(error);
    // What actually goes out is the load's decoding of the text; it must pass too.
    const Bytes block = DecodeHexProgram(text.data(), text.size());
    if (!qpx::Load(block.data(), block.size(), &program, &error))
        return QStringLiteral("the VQ's program loader refuses it: ") + Words(error);
    return {};
}

QString CheckDatabase(const QString& path) {
    Bytes bytes;
    std::uint64_t size = 0;
    if (QString why = ReadRegular(path, ovx::kVqDatabaseMemory, &bytes, &size); !why.isEmpty()) return why;
    if (size > ovx::kVqDatabaseMemory) return TooLarge(size, "database memory", ovx::kVqDatabaseMemory);
    // Everything `ns2vq verify` checks: header, sizes, checksum, every record.
    const ns2vq::ReadResult r = ns2vq::ReadFile(bytes.data(), bytes.size());
    if (r) return {};
    return r.reason.empty() ? QStringLiteral("it is not a sound compressed database") : Words(r.reason);
}

}  // namespace

QString LoadFileName(LoadFile kind) {
    switch (kind) {
        case LoadFile::Image:
            return QStringLiteral("application image");
        case LoadFile::EventList:
            return QStringLiteral("event list");
        case LoadFile::Program:
            return QStringLiteral("compiled interpreted program");
        case LoadFile::Database:
            break;
    }
    return QStringLiteral("compressed database");
}

QString CheckLoadFile(LoadFile kind, const QString& path) {
    if (path.isEmpty()) return QStringLiteral("no file is named");
    switch (kind) {
        case LoadFile::Image:
            return CheckImage(path);
        case LoadFile::EventList:
            return CheckEventList(path);
        case LoadFile::Program:
            return CheckProgram(path);
        case LoadFile::Database:
            break;
    }
    return CheckDatabase(path);
}

QString LoadFileRefusal(LoadFile kind, const QString& path, const QString& fault) {
    QString text =
        QStringLiteral("The %1 file %2 cannot be loaded into a VQ: %3").arg(LoadFileName(kind), path, fault);
    if (!text.endsWith(QLatin1Char('.'))) text += QLatin1Char('.');
    return text;
}

QString LoadFileProblem(LoadFile kind, const QString& path) {
    const QString fault = CheckLoadFile(kind, path);
    return fault.isEmpty() ? QString() : LoadFileRefusal(kind, path, fault);
}
