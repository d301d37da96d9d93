// The check each object-server call makes first: throws when the fault
// switch (ovx/faults.h) has armed a failure for this operation.
#pragma once

#include <atomic>

namespace ovx::detail {

extern std::atomic<int> g_armedFaults;
// Throws the failure armed for this call, if one is due.
void CheckFault(const char* operation);

// Costs one atomic load while nothing is armed.
inline void FaultPoint(const char* operation) {
    if (g_armedFaults.load(std::memory_order_relaxed) == 0) return;
    CheckFault(operation);
}

}  // namespace ovx::detail
