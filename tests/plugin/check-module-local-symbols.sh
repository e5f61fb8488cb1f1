#!/usr/bin/env bash
# The VST3 module exports none of the product's own code: a host that loads two builds of the module
# must not bind one module's calls into the other's engine or processor.
#   check-module-local-symbols.sh /path/to/Plix.so
set -euo pipefail
module="${1:?usage: $0 MODULE.so}"
[[ -f "$module" ]] || { echo "FAIL: no module at $module"; exit 1; }

leaked=$(nm -D --defined-only -C "$module" | grep -E '(^| )plix::' || true)
if [[ -n "$leaked" ]]; then
    echo "FAIL: the module exports the product's own symbols:"
    echo "$leaked" | head -20
    exit 1
fi
echo "ok: no product symbol exported"
