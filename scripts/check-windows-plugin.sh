#!/bin/bash
# Cross-builds the code generator plug-in for Windows with MinGW-w64 (64-bit,
# and 32-bit as well), prints its export table and fails unless
#   - the file is named qpicg.dll,
#   - it exports every name of components/qpicg/include/qpicg/plugin_names.h,
#     the plain and the decorated form (the wizard resolves the decorated one),
#   - it needs no library of the compiler's beside it.
# Plug-in sources only, no Qt. The compilers come from scripts/packages.txt.
# Build folders: $VQ_WINDOWS_BUILD (default build-windows/) per architecture.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
out=${VQ_WINDOWS_BUILD:-$root/build-windows}
table=$root/components/qpicg/include/qpicg/plugin_names.h

names=$(sed -n 's/^inline constexpr Export k[A-Za-z]*{"\([A-Za-z]*\)", "\([^"]*\)"}.*/\1 \2/p' "$table")
if [ -z "$names" ]; then
    echo "check-windows-plugin: no exported names found in $table" >&2
    exit 1
fi

launcher=()
if command -v ccache >/dev/null; then launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache); fi

failed=0
for arch in x86_64 i686; do
    cxx=$arch-w64-mingw32-g++-posix  # the thread model std::mutex needs
    if ! command -v "$cxx" >/dev/null; then
        echo "check-windows-plugin: $cxx is not installed (bash scripts/install-deps.sh)" >&2
        failed=1
        continue
    fi
    dir=$out/$arch
    # -Wno-restrict: this compiler's known false alarm on std::string's operator+.
    cmake -S "$root/components/qpicg" -B "$dir" -G Ninja -DCMAKE_SYSTEM_NAME=Windows \
        -DCMAKE_SYSTEM_PROCESSOR="$arch" -DCMAKE_CXX_COMPILER="$cxx" -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_CXX_FLAGS="-Wno-restrict" "${launcher[@]}" >/dev/null
    if ! log=$(cmake --build "$dir" --target qpicg_plugin -j2 2>&1); then
        printf '%s\n' "$log" >&2
        echo "check-windows-plugin: $arch: the plug-in does not build" >&2
        failed=1
        continue
    fi
    if printf '%s\n' "$log" | grep -q 'warning:'; then
        printf '%s\n' "$log" | grep -A3 'warning:' >&2
        echo "check-windows-plugin: $arch: the plug-in builds with warnings" >&2
        failed=1
    fi
    dll=$dir/bin/qpicg.dll
    if [ ! -f "$dll" ]; then
        echo "check-windows-plugin: $arch: no qpicg.dll in $dir/bin:" $(ls "$dir/bin") >&2
        failed=1
        continue
    fi
    dump=$("$arch-w64-mingw32-objdump" -p "$dll")
    exports=$(printf '%s\n' "$dump" | sed -n '/^\[Ordinal\/Name Pointer\] Table/,/^$/p' |
        sed -n 's/^[[:space:]]*\[ *[0-9]*\] //p')
    imports=$(printf '%s\n' "$dump" | sed -n 's/^[[:space:]]*DLL Name: //p')
    echo "== $arch: $dll"
    echo "exports:" $exports
    echo "imports:" $imports
    while read -r plain decorated; do
        for name in "$plain" "$decorated"; do
            if ! printf '%s\n' "$exports" | grep -qxF "$name"; then
                echo "check-windows-plugin: $arch: $name is not exported" >&2
                failed=1
            fi
        done
    done <<<"$names"
    if printf '%s\n' "$imports" | grep -qiE '^(libstdc\+\+|libgcc|libwinpthread)'; then
        echo "check-windows-plugin: $arch: needs a compiler library beside it" >&2
        failed=1
    fi
done
if [ "$failed" -eq 0 ]; then echo "check-windows-plugin: every name the wizard resolves is exported"; fi
exit "$failed"
