#!/usr/bin/env bash
# scripts/apt-sources.py on scratch apt folders, never on the machine's own /etc/apt: the one-line
# layout the Debian installer writes, deb822 stanzas over several files, sources already in place,
# a second run, and errors that must leave the folder as it was. apt itself then reads each result:
# no error or warning, and a Sources index for every Packages index of a network archive.
#   apt-sources.sh /path/to/scripts/apt-sources.py
set -euo pipefail
tool="${1:?usage: $0 APT-SOURCES.PY}"

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
ok() { echo "ok: $*"; }
expect() { # message command...: ok when the command succeeds
    local message="$1"; shift
    if "$@"; then ok "$message"; else fail "$message"; fi
}

key=/usr/share/keyrings/debian-archive-keyring.gpg
cdrom='cdrom:[Debian GNU/Linux 12.5.0 _Bookworm_ - Official amd64 DVD Binary-1 with firmware 20240210-11:28]/'

# --- Layouts: each function fills the apt folder given as its argument.

installer_one_line() { # what the installer writes, plus a file with options and a partial deb-src
    mkdir -p "$1/sources.list.d"
    cat >"$1/sources.list" <<EOF
#

deb $cdrom bookworm contrib main

deb http://deb.debian.org/debian/ bookworm main non-free-firmware
# deb-src http://deb.debian.org/debian/ bookworm main non-free-firmware

deb http://security.debian.org/debian-security bookworm-security main non-free-firmware
# deb-src http://security.debian.org/debian-security bookworm-security main non-free-firmware

# bookworm-updates, to get updates before a point release is made;
deb http://deb.debian.org/debian/ bookworm-updates main non-free-firmware
# deb-src http://deb.debian.org/debian/ bookworm-updates main non-free-firmware
EOF
    cat >"$1/sources.list.d/backports.list" <<EOF
deb [signed-by=$key] http://deb.debian.org/debian bookworm-proposed-updates main # comment
deb [ arch=amd64 signed-by=$key ] http://deb.debian.org/debian bookworm-backports main contrib
deb-src [ arch=amd64 signed-by=$key ] http://deb.debian.org/debian/ bookworm-backports main
EOF
    # What the earlier build-windows.sh left behind on this layout.
    : >"$1/sources.list.d/debian-src.sources"
    # Files apt does not read.
    echo "deb http://example.org/ignored bookworm main" >"$1/sources.list.d/old.list.save"
}

installer_one_line_expected() {
    cat <<EOF
deb-src http://deb.debian.org/debian/ bookworm main non-free-firmware
deb-src http://security.debian.org/debian-security bookworm-security main non-free-firmware
deb-src http://deb.debian.org/debian/ bookworm-updates main non-free-firmware
deb-src [signed-by=$key] http://deb.debian.org/debian bookworm-proposed-updates main
deb-src [ arch=amd64 signed-by=$key ] http://deb.debian.org/debian bookworm-backports contrib
EOF
}

deb822_files() { # Debian's own stanzas, a file with several types and a disabled stanza, a flat archive
    mkdir -p "$1/sources.list.d"
    cat >"$1/sources.list.d/debian.sources" <<EOF
Types: deb
# http://snapshot.debian.org/archive/debian/20250520T000000Z
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: $key

Types: deb
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: $key
EOF
    cat >"$1/sources.list.d/more.sources" <<EOF
# Sources already listed with their binaries.
Types: deb deb-src
URIs: http://deb.debian.org/debian
Suites: experimental
Components: main
Signed-By: $key

# Sources for some components only.
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main contrib
Signed-By: $key

Types: deb-src
URIs: http://deb.debian.org/debian/
Suites: bookworm-backports
Components: main
Signed-By: $key

Types: deb
URIs: http://example.org/disabled
Suites: bookworm
Components: main
Enabled: no
EOF
    flat_archive "$1"
}

flat_stanza() { # TYPE: lower-case field names, a flat archive, a key in the file
    cat <<EOF
types: $1
uris: http://example.org/flat/
suites: ./
architectures: amd64
signed-by:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mDMEZgAAABYJKwYBBAHaRw8BAQdA
 -----END PGP PUBLIC KEY BLOCK-----
EOF
}

flat_archive() { # the stanza in a file of its own
    mkdir -p "$1/sources.list.d"
    flat_stanza deb >"$1/sources.list.d/flat.sources"
}

deb822_files_expected() {
    cat <<EOF
Types: deb-src
# http://snapshot.debian.org/archive/debian/20250520T000000Z
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: $key

Types: deb-src
URIs: http://deb.debian.org/debian-security
Suites: bookworm-security
Components: main
Signed-By: $key

EOF
    flat_archive_expected
    cat <<EOF

# Sources for some components only.
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: contrib
Signed-By: $key
EOF
}

flat_archive_expected() {
    flat_stanza deb-src
}

sources_in_place() { # both formats, every deb entry with its deb-src
    mkdir -p "$1/sources.list.d"
    cat >"$1/sources.list" <<EOF
deb http://deb.debian.org/debian bookworm main
deb-src http://deb.debian.org/debian/ bookworm main
EOF
    cat >"$1/sources.list.d/debian.sources" <<EOF
Types: deb-src deb
URIs: http://deb.debian.org/debian-security/
Suites: bookworm-security
Components: main
Signed-By: $key
EOF
}

# --- Helpers.

tree_state() { # every file with its content's checksum, hidden ones included
    (cd "$1" && find . -type f -print0 | sort -z | xargs -0r sha256sum; find . -type d | sort)
}

apt_reads() { # apt-folder: apt parses it cleanly and every Packages index has its Sources
    local etc="$1" state="$scratch/apt-state" listing errors
    # shellcheck disable=SC2016 # apt's format fields, not the shell's
    listing=$(apt-get -o Dir::Etc="$etc" -o Dir::Etc::sourcelist="$etc/sources.list" \
        -o Dir::Etc::sourceparts="$etc/sources.list.d" -o Dir::State="$state" \
        -o Dir::Cache="$state" indextargets --no-release-info \
        --format '$(IDENTIFIER) $(SITE) $(RELEASE) $(COMPONENT)' 2>"$scratch/apt.err") || true
    errors=$(cat "$scratch/apt.err")
    [[ -z "$errors" ]] || { echo "apt: $errors"; return 1; }
    local binaries sources
    binaries=$(awk '$1 == "Packages" && $2 !~ /^cdrom:/ { print $2, $3, $4 }' <<<"$listing" | sort -u)
    sources=$(awk '$1 == "Sources" { print $2, $3, $4 }' <<<"$listing" | sort -u)
    [[ -n "$binaries" && "$binaries" == "$sources" ]] || {
        echo "binaries:"; echo "$binaries"; echo "sources:"; echo "$sources"; return 1; }
}

# --- Layouts that end with every source entry in place: name, layout, expected .list, expected .sources.

success_cases=(
    "one-line layout of the installer|installer_one_line|installer_one_line_expected|"
    "deb822 stanzas in several files|deb822_files||deb822_files_expected"
    "both layouts together|installer_one_line flat_archive|installer_one_line_expected|flat_archive_expected"
    "sources already in place|sources_in_place||"
)

for case in "${success_cases[@]}"; do
    IFS='|' read -r name layouts expected_list expected_sources <<<"$case"
    etc="$scratch/$name/etc/apt"
    for layout in $layouts; do "$layout" "$etc"; done
    before=$(tree_state "$etc" | grep -v -e '/debian-src\.list$' -e '/debian-src\.sources$')

    if ! output=$("$tool" "$etc" 2>&1); then
        fail "$name: the tool failed: $output"
        continue
    fi
    after=$(tree_state "$etc" | grep -v -e '/debian-src\.list$' -e '/debian-src\.sources$')
    expect "$name: the other files are unchanged" [ "$before" == "$after" ]

    for pair in "debian-src.list:$expected_list" "debian-src.sources:$expected_sources"; do
        file="$etc/sources.list.d/${pair%%:*}" expected="${pair#*:}"
        if [[ -z "$expected" ]]; then
            expect "$name: no ${file##*/}" [ ! -e "$file" ]
        elif [[ "$(cat "$file" 2>/dev/null)" == "$("$expected")" ]]; then
            ok "$name: ${file##*/} as expected"
        else
            fail "$name: ${file##*/} differs:"; diff <("$expected") "$file" || true
        fi
    done
    if [[ -z "$expected_list$expected_sources" ]]; then
        expect "$name: reports no change ($output)" [ -z "$output" ]
    fi
    expect "$name: no temporary file left" [ -z "$(find "$etc" -name '.debian-src*')" ]
    expect "$name: apt reads it and has a Sources index for every Packages index" apt_reads "$etc"

    # A second run finds everything in place and changes nothing.
    settled=$(tree_state "$etc")
    if output=$("$tool" "$etc" 2>&1) && [[ -z "$output" && "$(tree_state "$etc")" == "$settled" ]]; then
        ok "$name: a second run changes nothing"
    else
        fail "$name: second run: $output"
    fi
done

# --- Errors: name, layout, then a breakage. The tool must fail and leave the folder as it was.

break_entry() { echo "deb http://deb.debian.org/debian" >>"$1/sources.list.d/backports.list"; }
block_sources_file() { rm -f "$1/sources.list.d/debian-src.sources"; mkdir "$1/sources.list.d/debian-src.sources"; }
only_media() { rm -f "$1/sources.list.d/"*.list; echo "deb $cdrom bookworm main" >"$1/sources.list"; }
break_stanza() { printf '\nTypes: deb\nSuites: bookworm\nComponents: main\n' >>"$1/sources.list.d/more.sources"; }

failure_cases=(
    "an entry without a suite|installer_one_line|break_entry"
    "a file that cannot be replaced once another is written|installer_one_line|block_sources_file"
    "no network archive at all|installer_one_line|only_media"
    "a stanza without URIs|deb822_files|break_stanza"
)

for case in "${failure_cases[@]}"; do
    IFS='|' read -r name layouts breakage <<<"$case"
    etc="$scratch/failure $name/etc/apt"
    for layout in $layouts; do "$layout" "$etc"; done
    "$breakage" "$etc"
    before=$(tree_state "$etc")
    if output=$("$tool" "$etc" 2>&1); then
        fail "$name: the tool succeeded: $output"
    elif [[ "$(tree_state "$etc")" != "$before" ]]; then
        fail "$name: the folder changed: $output"
    elif [[ "$output" != apt-sources:* ]]; then
        fail "$name: no error message: $output"
    else
        ok "$name: fails and leaves the folder as it was ($output)"
    fi
done

echo "apt sources: $failures failed"
[[ $failures -eq 0 ]]
