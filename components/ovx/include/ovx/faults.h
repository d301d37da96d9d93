// The object server's fault switch: makes chosen calls fail on purpose with a
// chosen code, as the VQ field's faults make a unit fail, so that the error
// paths of callers can be walked in tests and from scripts.
//
// An operation is named "Role.Operation" as in the object model
// ("System.StartTransaction", "AppDevice.Handle", "DeviceTemplates.Item",
// "Subsystems.Add", ...). The switch is process-wide and thread-safe; an
// armed call throws ovx::Error(code, description) before it does anything.
#pragma once

#include <cstdint>
#include <string>

namespace ovx {

// The call of `operation` that comes after `skip` further calls of it fails
// with `code`; an empty description becomes "<operation> failed (fault switch)".
// Each call of FailCall arms one failure; several may wait on one operation,
// and fire in the order they were armed.
void FailCall(const std::string& operation, std::uint32_t code, std::string description = {}, int skip = 0);

// Disarms every failure not yet fired.
void ClearFaults();

// Failures armed and not yet fired.
int PendingFaults();

// Arms the failures of a list "OP=CODE[@SKIP][;OP=CODE[@SKIP]...]" (CODE in
// decimal or 0x hexadecimal). Returns false, arming nothing, when an entry
// cannot be read.
bool FailCallsFromText(const std::string& list);

// The environment variable read when an object server is created, holding
// such a list: lets a script or a test make a tool's object server fail.
inline const char* const kFailCallsVariable = "OVX_FAIL_CALLS";

}  // namespace ovx
