// The code generator plug-in's file name and exported names: one table for
// the plug-in, which exports every name in it (on Windows through the
// module-definition file the build writes from this table), and for a host,
// which looks the names up. scripts/check-windows-plugin.sh reads the table
// too, so keep one entry per line in the form below.
#pragma once

namespace qpicg::plugin {

struct Export {
    const char* plain;      // the C name
    const char* decorated;  // the 32-bit __stdcall form, which the wizard looks up on Windows
};

inline constexpr Export kInit{"QPICGInit", "_QPICGInit@8"};
inline constexpr Export kSetOptionFlag{"QPICGSetOptionFlag", "_QPICGSetOptionFlag@8"};
inline constexpr Export kSetOptionString{"QPICGSetOptionString", "_QPICGSetOptionString@8"};
inline constexpr Export kCodeGen{"QPICodeGen", "_QPICodeGen@4"};

inline constexpr Export kExports[] = {kInit, kSetOptionFlag, kSetOptionString, kCodeGen};

// The name a host resolves an entry by on this platform.
constexpr const char* HostName(const Export& e) {
#if defined(_WIN32)
    return e.decorated;
#else
    return e.plain;
#endif
}

// The library's file name in the bin folder; the bare name "qpicg" is the
// command beside it.
#if defined(_WIN32)
inline constexpr const char* kFileName = "qpicg.dll";
#else
inline constexpr const char* kFileName = "libqpicg.so";
#endif

}  // namespace qpicg::plugin
