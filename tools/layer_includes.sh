#!/bin/sh
# Lists each include in src/ that reaches a folder above the including
# file's own (ARCHITECTURE.md, "The layers"); prints nothing when the layers
# hold. Tests are left out: they may use any layer.
cd "$(dirname "$0")/.." || exit 1
level() {
    case $1 in
    tokenizer) echo 1 ;; document) echo 2 ;; select) echo 3 ;; render) echo 4 ;;
    links) echo 5 ;; driver) echo 6 ;; cli | api) echo 7 ;; *) echo 0 ;;
    esac
}
for file in src/*/*.h src/*/*.cpp; do
    case $file in *_test.cpp) continue ;; esac
    own=$(level "$(basename "$(dirname "$file")")")
    grep -n '^#include "[a-z_]*/' "$file" | while IFS= read -r line; do
        target=${line#*\"}
        target=${target%%/*}
        if [ "$(level "$target")" -gt "$own" ]; then echo "$file:$line"; fi
    done
done

