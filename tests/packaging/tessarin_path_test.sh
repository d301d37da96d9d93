#!/bin/bash
# Runs the maintainer scripts' "Tessarin Path" functions on a table of
# settings files: setting the value keeps everything else of the file,
# removing it takes only our value, and a file left with nothing is removed.
set -euo pipefail
snippet=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
sed 's|@VQ_PACKAGE_INSTALL_DIR@|/opt/vaquor|' "$snippet" > "$work/lib.sh"
# shellcheck disable=SC1091
. "$work/lib.sh"
vq_conf=$work/etc/xdg/Tessarin.conf
failures=0

# check NAME OPERATIONS BEFORE EXPECTED: BEFORE and EXPECTED are file
# contents ("-" for no file), OPERATIONS a list of set/remove.
check() {
    local name=$1 ops=$2 before=$3 expected got
    if [ "$4" = - ]; then expected=-; else expected=$(printf '%b' "$4"; echo x); expected=${expected%x}; fi
    rm -rf "$work/etc"
    if [ "$before" != - ]; then
        mkdir -p "$(dirname "$vq_conf")"
        printf '%b' "$before" > "$vq_conf"
    fi
    for op in $ops; do "vq_${op}_path"; done
    if [ -e "$vq_conf" ]; then got=$(cat "$vq_conf"; echo x); got=${got%x}; else got=-; fi
    if [ "$got" != "$expected" ]; then
        echo "FAIL $name: expected [$expected] got [$got]"
        failures=$((failures + 1))
    else
        echo "ok   $name"
    fi
}

check "set makes the file" set - '[General]\nTessarin%20Path=/opt/vaquor\n'
check "set then remove leaves no file" "set remove" - -
check "set twice is one value" "set set" - '[General]\nTessarin%20Path=/opt/vaquor\n'
check "set replaces an old value, keeps the rest" set \
    '[Other]\nx=1\n\n[General]\nFoo=bar\nTessarin Path=/old\n' \
    '[Other]\nx=1\n\n[General]\nFoo=bar\nTessarin%20Path=/opt/vaquor\n'
check "set adds to an existing group" set '[Other]\nx=1\n[General]\nFoo=bar\n' \
    '[Other]\nx=1\n[General]\nTessarin%20Path=/opt/vaquor\nFoo=bar\n'
check "keys before any group are in General" set 'Foo=bar\n[Other]\nx=1\n' \
    '[General]\nTessarin%20Path=/opt/vaquor\nFoo=bar\n[Other]\nx=1\n'
check "the same key in another group is not ours" set '[Other]\nTessarin%20Path=/x\n' \
    '[General]\nTessarin%20Path=/opt/vaquor\n[Other]\nTessarin%20Path=/x\n'
check "remove keeps the rest" remove '[General]\nFoo=bar\nTessarin%20Path=/opt/vaquor\n[Other]\nx=1\n' \
    '[General]\nFoo=bar\n[Other]\nx=1\n'
check "remove leaves a value pointing elsewhere" remove '[General]\nTessarin%20Path=/elsewhere\n' \
    '[General]\nTessarin%20Path=/elsewhere\n'
check "remove without a file" remove - -

[ "$failures" = 0 ]
