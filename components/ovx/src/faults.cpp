/*
 * Keeps armed failures in a map from operation name to a FIFO queue under one mutex, with
 * g_armedFaults counting them so FaultPoint skips the lock while none wait. FailCall appends and
 * increments; CheckFault consumes the front entry and decrements before throwing; ClearFaults
 * resets both together. FailCallsFromText parses the whole list before arming anything.
 */
#include <algorithm>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "fault_point.h"
#include "ovx/errors.h"
#include "ovx/faults.h"

namespace ovx {
namespace detail {

std::atomic<int> g_armedFaults{0};

namespace {

struct Armed {
    std::uint32_t code = 0;
    std::string description;
    int skip = 0;
};

std::mutex g_mutex;
std::map<std::string, std::deque<Armed>> g_faults;

}  // namespace

void CheckFault(const char* operation) {
    Armed due;
    {
        std::lock_guard lock(g_mutex);
        auto it = g_faults.find(operation);
        if (it == g_faults.end() || it->second.empty()) return;
        Armed& first = it->second.front();
        // Only the front entry counts down; entries behind it wait. Example: skip 2 lets two calls
        // pass and the third throws.
        if (first.skip > 0) {
            --first.skip;
            return;
        }
        // Removed and uncounted inside the lock; the throw happens after the lock is released.
        due = std::move(first);
        it->second.pop_front();
        if (it->second.empty()) g_faults.erase(it);
        g_armedFaults.fetch_sub(1);
    }
    if (due.description.empty()) due.description = std::string(operation) + " failed (fault switch)";
    throw Error(due.code, due.description);
}

}  // namespace detail

void FailCall(const std::string& operation, std::uint32_t code, std::string description, int skip) {
    std::lock_guard lock(detail::g_mutex);
    // A negative skip is treated as 0.
    detail::g_faults[operation].push_back({code, std::move(description), skip < 0 ? 0 : skip});
    detail::g_armedFaults.fetch_add(1);
}

void ClearFaults() {
    std::lock_guard lock(detail::g_mutex);
    detail::g_faults.clear();
    detail::g_armedFaults.store(0);
}

int PendingFaults() {
    return detail::g_armedFaults.load();
}

bool FailCallsFromText(const std::string& list) {
    struct Entry {
        std::string operation;
        std::uint32_t code;
        int skip;
    };
    std::vector<Entry> entries;
    std::size_t start = 0;
    // The <= also reads the item after the last ';', or the whole text when there is none; empty
    // items from ";;" or a trailing ';' are skipped.
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(';', start), list.size());
        const std::string item = list.substr(start, end - start);
        start = end + 1;
        if (item.empty()) continue;
        const std::size_t eq = item.find('=');
        if (eq == 0 || eq == std::string::npos) return false;
        const std::size_t at = item.find('@', eq);
        const std::string codeText =
            item.substr(eq + 1, at == std::string::npos ? std::string::npos : at - eq - 1);
        char* rest = nullptr;
        // Base 0 takes "0x" as hexadecimal and, as strtoull does, a leading 0 as octal.
        const unsigned long long code = std::strtoull(codeText.c_str(), &rest, 0);
        // Rejects trailing text and values above 32 bits. Example: "A.B=0x80044002@3" gives
        // operation "A.B", code 0x80044002, skip 3.
        if (codeText.empty() || *rest || code > 0xFFFFFFFFull) return false;
        long skip = 0;
        if (at != std::string::npos) {
            const std::string skipText = item.substr(at + 1);
            skip = std::strtol(skipText.c_str(), &rest, 10);
            if (skipText.empty() || *rest || skip < 0 || skip > 1000000) return false;
        }
        entries.push_back({item.substr(0, eq), static_cast<std::uint32_t>(code), static_cast<int>(skip)});
    }
    // Arming waits until every entry has parsed, so one bad entry arms nothing.
    for (const Entry& e : entries) FailCall(e.operation, e.code, {}, e.skip);
    return true;
}

}  // namespace ovx
