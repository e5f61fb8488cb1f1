#!/usr/bin/env bash
# check-pe.py's DLL import check on tiny programs cross-built here: it accepts the system DLLs in
# any letter case and rejects any other DLL, a library's (zlib1.dll) or one named like a runtime.
#   check-pe-imports.sh        (needs MinGW-w64's gcc and libz-mingw-w64-dev)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
cc=x86_64-w64-mingw32-gcc
dlltool=x86_64-w64-mingw32-dlltool

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

cat >system.c <<'EOF'
#include <windows.h>
#include <stdio.h>
int main(void) { MessageBeep(0); printf("%lu\n", GetTickCount()); return 0; }
EOF
cat >zlib.c <<'EOF'
#include <zlib.h>
#include <stdio.h>
int main(void) { puts(zlibVersion()); return 0; }
EOF
cat >tiny.c <<'EOF'
__declspec(dllexport) int plix_tiny(void) { return 1; }
EOF
cat >uses-tiny.c <<'EOF'
__declspec(dllimport) int plix_tiny(void);
int main(void) { return plix_tiny(); }
EOF
# USER32's import library as it would be with the DLL's name in lower case.
printf 'LIBRARY user32.dll\nEXPORTS\nMessageBeep\n' >user32-lower.def
"$dlltool" -d user32-lower.def -l libuser32lower.a
"$cc" -shared -o libplixtiny-1.dll tiny.c -Wl,--out-implib,libplixtiny.dll.a

"$cc" -o system.exe system.c -luser32
"$cc" -o system-lower-case.exe system.c -L. -luser32lower
"$cc" -o zlib.exe zlib.c -lz # the import library of zlib1.dll
"$cc" -o tiny-dll.exe uses-tiny.c -L. -lplixtiny

# program, DLL it must import, whether check-pe.py must accept it
cases=(
    "system.exe USER32.dll accept"
    "system-lower-case.exe user32.dll accept"
    "zlib.exe zlib1.dll reject"
    "tiny-dll.exe libplixtiny-1.dll reject"
)

failures=0
for case in "${cases[@]}"; do
    read -r program dll verdict <<<"$case"
    # The fixture itself: the program imports what the case is about.
    headers=$(x86_64-w64-mingw32-objdump -p "$program")
    if ! grep -qxF $'\tDLL Name: '"$dll" <<<"$headers"; then
        echo "FAIL: $program does not import $dll"
        failures=$((failures + 1))
        continue
    fi
    if output=$(python3 "$here/check-pe.py" --imports "$program"); then result=accept; else result=reject; fi
    if [[ "$result" != "$verdict" ]]; then
        echo "FAIL: $program (imports $dll) is ${result}ed:"
        echo "$output"
        failures=$((failures + 1))
    elif [[ "$verdict" == reject ]] && ! grep -q "^FAIL: imports system DLLs only.*'$dll'" <<<"$output"; then
        echo "FAIL: $program is rejected, but not for $dll:"
        echo "$output"
        failures=$((failures + 1))
    else
        echo "ok: $program (imports $dll) is ${result}ed"
    fi
done
[[ $failures -eq 0 ]]
