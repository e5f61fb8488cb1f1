#!/usr/bin/env bash
# The VST3 module's dynamic symbol table: the entry points a Linux host looks up must be exported.
#   check-vst3-exports.sh /path/to/Plix.vst3/Contents/x86_64-linux/Plix.so
set -euo pipefail
module="${1:?usage: $0 MODULE.so}"

[[ -f "$module" ]] || { echo "FAIL: no module at $module"; exit 1; }
case "$module" in
    */Plix.vst3/Contents/x86_64-linux/Plix.so) ;;
    *) echo "FAIL: module is not inside a Plix.vst3 bundle: $module"; exit 1 ;;
esac

exports=$(nm -D --defined-only "$module" | awk '$2 ~ /^[TW]$/ { print $3 }')
status=0
for symbol in GetPluginFactory ModuleEntry ModuleExit; do
    if grep -qx "$symbol" <<<"$exports"; then
        echo "ok: $symbol exported"
    else
        echo "FAIL: $symbol not exported"
        status=1
    fi
done
exit $status
