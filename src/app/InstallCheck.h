// "vqwizard --check-install [PROGRAM]": the wizard starts as it always does
// (profile, log file, wizard context, object server, the sheet on its first
// page) and, once the sheet is up, says what it found and ends:
//
//   install directory: DIR            ("not found" without one)
//   network interfaces: A, B, ...     (what the load options page lists)
//   networks: A, B, ...               (what the database page lists)
//   compiled: FILE.x                  (with PROGRAM)
//
// PROGRAM is a program source as typed on the application image page (a
// bare name lies in "Vq/IntProg" and gains ".qpl"); it is compiled through
// the wizard context's compiler, that is the code generator plug-in of the
// install directory's bin folder. Message boxes from then on go to stderr as
// "[caption] text" (questions answered No); a failed compilation's error
// listing follows. Exit 0 when the install directory was found, the object
// server opened and PROGRAM (if given) compiled; 1 otherwise.
#pragma once

#include <QString>
#include <optional>
#include <ostream>

inline const char* const kCheckInstallSwitch = "--check-install";

// The switch's PROGRAM (empty when none follows it), or nothing without the switch.
std::optional<QString> CheckInstallRequest(int argc, const char* const* argv);

int RunInstallCheck(int argc, char** argv, const QString& program, std::ostream& out, std::ostream& err);
