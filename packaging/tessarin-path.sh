# The machine-wide "Tessarin Path": the key of the [General] group in the
# system-wide settings of organisation "Tessarin", written as the program's
# settings library writes it (a blank in a key is %20). Other keys and
# groups of that file belong to others and stay as they are.
vq_conf=/etc/xdg/Tessarin.conf
vq_dir=@VQ_PACKAGE_INSTALL_DIR@

# mode set: the key holds vq_dir afterwards (added first in [General]);
# mode remove: the key goes when it still holds vq_dir.
vq_edit_conf() {
    awk -v mode="$1" -v dir="$vq_dir" '
        function header(l) { return l ~ /^[ \t]*\[.*\][ \t\r]*$/ }
        function name(l, s) { s = l; sub(/^[ \t]*\[/, "", s); sub(/\][ \t\r]*$/, "", s); return s }
        function iskey(l) { return l ~ /^[ \t]*Tessarin(%20| )Path[ \t]*=/ }
        function value(l, v) { v = l; sub(/^[^=]*=[ \t]*/, "", v); sub(/[ \t\r]*$/, "", v); return v }
        { line[NR] = $0 }
        END {
            kv = "Tessarin%20Path=" dir
            sec = "General"; done = 0; general = 0
            for (i = 1; i <= NR; i++) {
                if (header(line[i])) { sec = name(line[i]); if (sec == "General") general = i; continue }
                if (sec != "General" || !iskey(line[i])) continue
                if (mode == "set") { if (done) drop[i] = 1; else line[i] = kv; done = 1 }
                else if (value(line[i]) == dir) drop[i] = 1
            }
            if (mode == "set" && !done && !general) { print "[General]"; print kv }
            for (i = 1; i <= NR; i++) {
                if (!drop[i]) print line[i]
                if (mode == "set" && !done && i == general) print kv
            }
        }' "$vq_conf"
}

vq_set_path() {
    mkdir -p "$(dirname "$vq_conf")"
    [ -e "$vq_conf" ] || : > "$vq_conf"
    vq_edit_conf set > "$vq_conf.vq-new"
    chmod 644 "$vq_conf.vq-new"
    mv "$vq_conf.vq-new" "$vq_conf"
}

vq_remove_path() {
    [ -f "$vq_conf" ] || return 0
    vq_edit_conf remove > "$vq_conf.vq-new"
    # Nothing but group headers and blank lines left: the file was ours alone.
    if grep -qv '^[[:space:]]*\(\[.*\][[:space:]]*\)\{0,1\}$' "$vq_conf.vq-new"; then
        chmod 644 "$vq_conf.vq-new"
        mv "$vq_conf.vq-new" "$vq_conf"
    else
        rm -f "$vq_conf.vq-new" "$vq_conf"
    fi
}
