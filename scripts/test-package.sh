#!/bin/bash
# Builds the Debian package (scripts/package.sh), installs it with dpkg and
# uses it as a new user does, in a fresh home: the wizard's first start
# (offscreen, "--check-install") must find the install directory through the
# machine-wide "Tessarin Path", the demo's interfaces and network in the
# user's own data folder, and compile the sample program through the
# installed plug-in; the installed vqtool compresses the demo site and loads
# the units it discovers. Then the package is removed and purged: nothing of
# it may be left, and everything of the user's must be.
#
# Run as root. It refuses to run while the package is installed (so that it
# never removes a real installation), and on every exit it removes the
# package, the test user and the user's files, and puts the system-wide
# "Tessarin" settings file back as it was.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
pkg=vaquor
install_dir=/opt/vaquor
conf=/etc/xdg/Tessarin.conf

say() { echo "test-package: $*"; }
fail() {
    say "FAILED: $*" >&2
    exit 1
}
installed() { dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed'; }

if [ "$(id -u)" != 0 ]; then
    say "run as root (dpkg installs the package)" >&2
    exit 2
fi
if installed; then
    say "$pkg is installed on this machine; remove it first (dpkg -r $pkg)" >&2
    exit 2
fi

state=$(mktemp -d /tmp/vq-package-test.XXXXXX)
chmod 755 "$state"
home=$state/home
user=vqpkg$$
while id "$user" >/dev/null 2>&1; do user=${user}x; done
[ -e "$conf" ] && cp -p "$conf" "$state/conf-before"
# Files under the install directory from before (a user's logs of an
# earlier installation): not the package's, not the test's.
find "$install_dir" -print 2>/dev/null | sort > "$state/before" || true

cleanup() {
    set +e
    installed && dpkg --purge "$pkg" >/dev/null 2>&1
    dpkg-query -W "$pkg" >/dev/null 2>&1 && dpkg --purge "$pkg" >/dev/null 2>&1
    if id "$user" >/dev/null 2>&1; then
        [ -d "$install_dir" ] && find "$install_dir" -user "$user" ! -type d -delete
        [ -d "$install_dir" ] && find "$install_dir" -depth -type d -empty -user "$user" -delete
        userdel "$user" >/dev/null 2>&1
    fi
    # Folders of the package that held the test user's files, now empty.
    [ -d "$install_dir" ] && find "$install_dir" -depth -type d -empty -delete
    if [ -e "$state/conf-before" ]; then
        cmp -s "$state/conf-before" "$conf" || cp -p "$state/conf-before" "$conf"
    fi
    rm -rf "$state"
}
trap cleanup EXIT

deb=$(bash "$root/scripts/package.sh" | tail -n 1)
say "package $deb"

# --- what the package holds and what it depends on
depends=$(dpkg-deb -f "$deb" Depends)
say "depends: $depends"
for lib in libqt6widgets6 libsqlite3-0 zlib1g libc6; do
    [[ "$depends" == *"$lib"* ]] || fail "the dependencies found miss $lib"
done
dpkg-deb -c "$deb" | sed 's/.* \.\//\//; s/ -> .*//' > "$state/contents"
for f in bin/vqwizard bin/vqtool bin/vqsim bin/ovxctl bin/ns2vq bin/qpicg bin/EventListEditor \
    bin/libqpicg.so types/vq70.qpt Vq/EventList/Default.etl Vq/IntProg/Counter.qpl Vq/CompressedDB/ \
    "Import/Quillane/vq/Version 1.0/vq70.xif" "Import/Quillane/vq/Version 1.1/vq70.xfb" \
    "Import/Quillane/vq/Version 1.1/vq70.apb" demo/demo-plant.json demo/interfaces.json; do
    grep -qxF "$install_dir/$f" "$state/contents" || fail "the package lacks $install_dir/$f"
done
for f in /usr/bin/vqwizard /usr/share/applications/vaquor-wizard.desktop \
    /usr/share/icons/hicolor/128x128/apps/vaquor-wizard.png /usr/share/doc/vaquor/copyright \
    /usr/share/doc/vaquor/licences/libqt6core6 /usr/share/doc/vaquor/licences/libsqlite3-0; do
    grep -qxF "$f" "$state/contents" || fail "the package lacks $f"
done

# --- install
dpkg -i "$deb"
installed || fail "dpkg did not install $pkg"
dpkg -L "$pkg" | sort > "$state/files"
grep -qx 'Tessarin%20Path=/opt/vaquor' "$conf" || fail "$conf does not point at $install_dir"
for d in Vq Vq/CompressedDB Vq/EventList Vq/IntProg; do
    [ "$(stat -c %a "$install_dir/$d")" = 1777 ] || fail "$install_dir/$d is not open to every user"
done
exec_line=$(sed -n 's/^Exec=//p' /usr/share/applications/vaquor-wizard.desktop)
command -v "${exec_line%% *}" >/dev/null || fail "the menu entry's program ${exec_line%% *} is not on the path"

# --- a new user in a fresh home
mkdir -p "$home"
useradd --no-create-home --home-dir "$home" --shell /bin/sh "$user"
chown "$user": "$home"
chmod 700 "$home"
cd "$home"
as_user() {
    runuser -u "$user" -- env -i HOME="$home" USER="$user" LOGNAME="$user" PATH=/usr/bin:/bin \
        QT_QPA_PLATFORM=offscreen "$@"
}

# The wizard's first start, through the menu entry's command.
set +e
as_user timeout 120 "${exec_line%% *}" --check-install Counter > "$state/check.out" 2> "$state/check.err"
rc=$?
set -e
cat "$state/check.out"
[ "$rc" = 0 ] || { cat "$state/check.err" >&2; fail "vqwizard --check-install Counter: exit $rc"; }
interfaces=$(sed -n 's/.*"name": *"\([^"]*\)".*/\1/p' "$install_dir/demo/interfaces.json" | paste -sd, | sed 's/,/, /g')
network=$(sed -n 's/^ *"network": *"\(.*\)",*$/\1/p' "$install_dir/demo/demo-plant.json" | head -n 1)
grep -qxF "install directory: $install_dir" "$state/check.out" || fail "the wizard did not find $install_dir"
grep -qxF "network interfaces: $interfaces" "$state/check.out" || fail "the wizard does not list $interfaces"
grep -qxF "networks: $network" "$state/check.out" || fail "the wizard does not list \"$network\""
compiled=$install_dir/Vq/IntProg/Counter.x
grep -qxF "compiled: $compiled" "$state/check.out" || fail "the sample program was not compiled"
[ "$(stat -c %U "$compiled")" = "$user" ] || fail "$compiled was not written by the user"
grep -Eqv '^([0-9A-Fa-f]{2}[[:space:]]*)+$' "$compiled" && fail "$compiled is not hexadecimal pairs"
# The user's copy names the install's images in full.
user_list=$home/.local/share/ovx/interfaces.json
[ "$(sed -n 's/.*"name": *"\([^"]*\)".*/\1/p' "$user_list" | paste -sd, | sed 's/,/, /g')" = "$interfaces" ] ||
    fail "the first start did not give the user the demo's interface list"
[ "$(grep -c "\"image\": *\"$install_dir/Import/Quillane/vq/Version 1.0/vq70.apb\"" "$user_list")" = 3 ] ||
    fail "the user's interface list does not name the installed images in full"
ls "$install_dir"/Vq/*.vqlog >/dev/null 2>&1 || fail "the wizard wrote no log file into $install_dir/Vq"

# The installed vqtool on the installed demo.
as_user vqtool compress --network "$network" --subsystem "Plant.Boiler House" --output "$home/plant.q70" ||
    fail "vqtool compress on the demo site"
as_user ns2vq verify "$home/plant.q70" || fail "the compressed file does not verify"
newest="$install_dir/Import/Quillane/vq/Version 1.1"
set +e
as_user vqtool load --interface VQNET1 --xif "$newest/vq70.xif" --event-list "$install_dir/Vq/EventList/Default.etl" \
    --database "$home/plant.q70" --image "$newest/vq70.apb" --discover --json "$home/report.json" \
    > "$state/load.out" 2> "$state/load.err"
rc=$?
set -e
cat "$state/load.out" "$state/load.err"
[ "$rc" = 0 ] || [ "$rc" = 1 ] || fail "vqtool load --discover: exit $rc"
# Every VQ-70 unit of the demo field is discovered and loaded with the VQ-70 image.
# (VQNET1's units: the demo's other fields are for the load station.)
vqnet1_units=$(awk '/"name": *"VQNET1"/ { f = 1; next } /"name":/ { f = 0 } f' "$install_dir/demo/interfaces.json")
for id in $(grep -o '"sarvikId": *"[0-9A-F]*", *"programId": *"900001013C8A0400"' <<< "$vqnet1_units" |
    sed 's/"sarvikId": *"\([0-9A-F]*\)".*/\1/'); do
    grep -qx "Discovered VQ: $id" "$state/load.err" || fail "vqtool did not discover $id"
    tr -d ' \n' < "$home/report.json" | grep -qF "{\"outcome\":\"loaded\",\"sarvikId\":\"$id\"" ||
        fail "vqtool did not load $id"
done

# The units that hold an application from the start take a database alone.
set +e
as_user vqtool load --interface VQNET1 --xif "$newest/vq70.xif" --event-list "$install_dir/Vq/EventList/Default.etl" \
    --database "$home/plant.q70" --discover --json "$home/report-db.json" > "$state/load-db.out" 2> "$state/load-db.err"
rc=$?
set -e
[ "$rc" = 0 ] || [ "$rc" = 1 ] || { cat "$state/load-db.out" "$state/load-db.err"; fail "vqtool load of the database alone: exit $rc"; }
for id in $(grep -o '"sarvikId": *"[0-9A-F]*", *"programId": *"[0-9A-F]*", *"image"' <<< "$vqnet1_units" |
    sed 's/"sarvikId": *"\([0-9A-F]*\)".*/\1/'); do
    tr -d ' \n' < "$home/report-db.json" | grep -qF "{\"outcome\":\"loaded\",\"sarvikId\":\"$id\"" ||
        fail "vqtool did not load the database alone into $id, which holds an image"
done

# --- remove, then purge: nothing of the package stays, all of the user's does
find "$install_dir" -user "$user" ! -type d | sort > "$state/user-files"
find "$home" ! -type d | sort > "$state/home-files"
dpkg -r "$pkg"
dpkg -P "$pkg"
dpkg-query -W "$pkg" >/dev/null 2>&1 && fail "dpkg still knows $pkg"
while IFS= read -r f; do
    [ -d "$f" ] && [ ! -L "$f" ] && continue
    [ -e "$f" ] || [ -L "$f" ] && fail "left after removal: $f"
done < "$state/files"
empty=$(find "$install_dir" /usr/share/doc/vaquor -type d -empty -print 2>/dev/null || true)
[ -z "$empty" ] || fail "folders left after removal: $empty"
left=$(find "$install_dir" ! -type d ! -user "$user" -print 2>/dev/null | sort | comm -23 - "$state/before")
[ -z "$left" ] || fail "left after removal: $left"
if [ -e "$state/conf-before" ]; then
    cmp -s "$state/conf-before" "$conf" || fail "$conf is not as it was before"
else
    [ ! -e "$conf" ] || fail "$conf is left after removal"
fi
find "$install_dir" -user "$user" ! -type d 2>/dev/null | sort | cmp -s - "$state/user-files" ||
    fail "the user's files under $install_dir did not all stay"
find "$home" ! -type d | sort | cmp -s - "$state/home-files" || fail "the user's home changed on removal"
say "passed"
