/*
 * Holds an event list as a Qt table model of code, flag and name columns over a vector of
 * etl::Event records, and loads and saves it through the etl reader and writer. Open swaps in a
 * whole vector inside a model reset. The row operations and SetField change it with the matching
 * insert, remove, move or dataChanged signals, and every change passes through SetModified. Views
 * edit through setData, which hands the text to SetField, and MayClose relies on the modified flag
 * those changes keep.
 */
#include "EventListModel.h"

#include <QFile>
#include <algorithm>
#include <filesystem>
#include <system_error>

namespace etleditor {

namespace {

// Converts the Qt path to the local 8-bit file-name encoding, the form the std::filesystem calls
// and etl file functions here receive.
std::string LocalPath(const QString& path) {
    return QFile::encodeName(path).toStdString();
}

// A whole decimal number from 0 to max, or false.
bool ParseNumber(const QString& text, unsigned max, unsigned* value) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return false;
    // The digit loop rejects signs, inner spaces, decimal points and hex before toULongLong sees
    // the text, so "+5", "4 2" and "0x10" all fail.
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9')) return false;
    bool ok = false;
    // Too many digits for qulonglong clears ok, and anything above max is refused, so with max
    // 65535 the text "70000" fails and the cast below never truncates.
    const qulonglong v = t.toULongLong(&ok, 10);
    if (!ok || v > max) return false;
    *value = unsigned(v);
    return true;
}

}  // namespace

// Returns an empty string when the text is valid, storing the value only if code is non-null;
// otherwise returns the user message and leaves code alone.
QString EventListModel::CheckCode(const QString& text, std::uint16_t* code) {
    unsigned v = 0;
    if (!ParseNumber(text, 65535, &v)) return tr("The code must be a whole number from 0 to 65535.");
    if (code) *code = std::uint16_t(v);
    return {};
}

QString EventListModel::CheckFlag(const QString& text, std::uint8_t* flag) {
    unsigned v = 0;
    if (!ParseNumber(text, 255, &v)) return tr("The flag must be a whole number from 0 to 255.");
    if (flag) *flag = std::uint8_t(v);
    return {};
}

// NUL and anything beyond U+00FF are refused before the length test, so every remaining QChar is
// one Latin-1 byte and text.size() is the byte count checked against etl::kNameSize.
QString EventListModel::CheckName(const QString& text, std::string* latin1) {
    for (QChar c : text) {
        if (c.unicode() == 0) return tr("The name must not hold a NUL character.");
        if (c.unicode() > 0xFF) return tr("The name may hold only Latin-1 characters.");
    }
    // Latin-1 takes one byte per character.
    if (std::size_t(text.size()) > etl::kNameSize)
        return tr("The name must fit in 31 bytes; this one has %1.").arg(text.size());
    if (latin1) *latin1 = text.toLatin1().toStdString();
    return {};
}

EventListModel::EventListModel(QObject* parent) : QAbstractTableModel(parent) {}

namespace {

// Names what stands in the way of reading `local`, for the refusal.
QString WhyNotReadable(const std::string& local) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const fs::file_status st = fs::status(local, ec);
    if (st.type() == fs::file_type::directory) return EventListModel::tr("it is a folder");
    // Open calls this only after symlink_status found an entry, so a followed link that finds
    // nothing means a link whose target does not exist.
    if (st.type() == fs::file_type::not_found) return EventListModel::tr("a link that leads to nothing");
    if (ec) return QString::fromStdString(ec.message());
    if (st.type() != fs::file_type::regular) return EventListModel::tr("a FIFO, socket or device");
    return EventListModel::tr("it cannot be read: permission denied");
}

}  // namespace

// On any refusal it returns false with message set and keeps the list, path and flags already
// loaded.
bool EventListModel::Open(const QString& path, QString* message) {
    const std::string local = LocalPath(path);
    std::vector<etl::Event> events;
    bool isNew = false;
    std::error_code ec;
    // symlink_status does not follow links, so a link with a missing target counts as present and
    // goes to the readability check instead of starting a new list.
    const auto status = std::filesystem::symlink_status(local, ec);
    if (status.type() == std::filesystem::file_type::not_found) {
        events = etl::DefaultTable();
        isNew = true;
    } else if (etl::CheckFile(local) == etl::Problem::CannotOpen) {
        // Checked before reading so that a folder or a device is never opened.
        if (message)
            *message = tr("The file %1 cannot be opened as an event list: it is not a readable file (%2). "
                          "It was left as it is.")
                           .arg(path, WhyNotReadable(local));
        return false;
    } else {
        try {
            events = etl::ReadFile(local);
        } catch (const etl::Error& e) {
            if (message)
                *message = tr("%1 It is not a valid event list and was left as it is.")
                               .arg(QString::fromLocal8Bit(e.what()));
            return false;
        }
    }
    // State is replaced only after reading succeeded, inside a reset so attached views drop their
    // old rows and indexes.
    beginResetModel();
    events_ = std::move(events);
    path_ = path;
    open_ = true;
    new_ = isNew;
    endResetModel();
    // A new list exists only in the editor until it is saved.
    SetModified(isNew);
    return true;
}

bool EventListModel::Save(QString* message) {
    if (!open_) {
        if (message) *message = tr("No event list is open.");
        return false;
    }
    // The same etl::kMinRecords floor RemoveEvent keeps, checked again before anything reaches
    // WriteFile.
    if (events_.size() < etl::kMinRecords) {
        if (message) *message = tr("An event list needs at least 10 records.");
        return false;
    }
    try {
        etl::WriteFile(LocalPath(path_), events_);
    } catch (const etl::Error& e) {
        if (message) *message = QString::fromLocal8Bit(e.what());
        return false;
    }
    new_ = false;
    SetModified(false);
    return true;
}

// With nothing modified it returns true without calling ask; otherwise Save closes only if saving
// succeeds, and Cancel keeps the list open.
bool EventListModel::MayClose(const std::function<CloseAnswer()>& ask, QString* message) {
    if (!modified_) return true;
    switch (ask()) {
        case CloseAnswer::Save:
            return Save(message);
        case CloseAnswer::Discard:
            return true;
        case CloseAnswer::Cancel:
            break;
    }
    return false;
}

int EventListModel::AddEvent(int afterRow) {
    const int row = ValidRow(afterRow) ? afterRow + 1 : int(events_.size());
    unsigned highest = 0;
    for (const etl::Event& e : events_) highest = std::max<unsigned>(highest, e.code);
    etl::Event event;
    // One above the highest code in use: with codes 3, 7 and 5 the new row gets 8. An empty list
    // starts at 1, and when 65535 is taken the code becomes 0.
    event.code = std::uint16_t(events_.empty() ? 1 : highest < 65535 ? highest + 1 : 0);
    event.name = "Unused";
    beginInsertRows({}, row, row);
    events_.insert(events_.begin() + row, event);
    endInsertRows();
    SetModified(true);
    return row;
}

bool EventListModel::RemoveEvent(int row, QString* warning) {
    if (!ValidRow(row)) return false;
    if (events_.size() <= etl::kMinRecords) {
        if (warning)
            *warning = tr("An event list holds at least 10 records. Removing this one would leave %1, "
                          "so it stays.")
                           .arg(events_.size() - 1);
        return false;
    }
    beginRemoveRows({}, row, row);
    events_.erase(events_.begin() + row);
    endRemoveRows();
    SetModified(true);
    return true;
}

bool EventListModel::MoveUp(int row) {
    if (!ValidRow(row) || row == 0) return false;
    // Qt's destination is the row the moved one lands before, so row - 1 moves it up one place;
    // beginMoveRows must come before the swap.
    beginMoveRows({}, row, row, {}, row - 1);
    std::swap(events_[row], events_[row - 1]);
    endMoveRows();
    SetModified(true);
    return true;
}

bool EventListModel::MoveDown(int row) {
    // Moving row down is moving row + 1 up; the row < 0 test stops -1 from passing as a valid row
    // 0.
    if (!ValidRow(row + 1) || row < 0) return false;
    return MoveUp(row + 1);
}

// Fails silently on a bad row or column, with message on refused text, and returns true without
// signals or modified when the checked value equals the stored one, e.g. "007" over code 7.
bool EventListModel::SetField(int row, int column, const QString& text, QString* message) {
    if (!ValidRow(row)) return false;
    etl::Event changed = events_[row];
    QString problem;
    switch (column) {
        case CodeColumn:
            problem = CheckCode(text, &changed.code);
            break;
        case FlagColumn:
            problem = CheckFlag(text, &changed.flag);
            break;
        case NameColumn:
            problem = CheckName(text, &changed.name);
            break;
        default:
            return false;
    }
    if (!problem.isEmpty()) {
        if (message) *message = problem;
        return false;
    }
    if (changed == events_[row]) return true;
    events_[row] = std::move(changed);
    emit dataChanged(index(row, column), index(row, column));
    SetModified(true);
    return true;
}

int EventListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(events_.size());
}

int EventListModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : ColumnCount;
}

QVariant EventListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || !ValidRow(index.row())) return {};
    const etl::Event& e = events_[index.row()];
    if (role == Qt::DisplayRole || role == Qt::EditRole) {
        switch (index.column()) {
            case CodeColumn:
                return QString::number(e.code);
            case FlagColumn:
                return QString::number(e.flag);
            case NameColumn:
                // The bytes are Latin-1, as CheckName ensures, and the explicit size keeps the
                // whole string.
                return QString::fromLatin1(e.name.data(), qsizetype(e.name.size()));
        }
    }
    if (role == Qt::TextAlignmentRole && index.column() != NameColumn)
        return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant EventListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Vertical) return section + 1;
    switch (section) {
        case CodeColumn:
            return tr("Code");
        case FlagColumn:
            return tr("Flag");
        case NameColumn:
            return tr("Name");
    }
    return {};
}

Qt::ItemFlags EventListModel::flags(const QModelIndex& index) const {
    if (!index.isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable;
}

bool EventListModel::setData(const QModelIndex& index, const QVariant& value, int role) {
    // A refusal with a reason is announced through editRefused for the view to show; a bad row or
    // column gives no message and stays silent.
    if (role != Qt::EditRole || !index.isValid()) return false;
    QString message;
    if (SetField(index.row(), index.column(), value.toString(), &message)) return true;
    if (!message.isEmpty()) emit editRefused(message);
    return false;
}

void EventListModel::SetModified(bool modified) {
    // modifiedChanged fires only on a real change, so repeated edits do not signal again.
    if (modified_ == modified) return;
    modified_ = modified;
    emit modifiedChanged(modified);
}

}  // namespace etleditor
