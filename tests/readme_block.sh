# Sourced by the tests that run what README.md shows.
#
# readme_block README MARKER: the indented block after the line MARKER
# (an invisible "<!-- kind: name -->"), without its four spaces; blank lines
# between its lines belong to it. Fails unless MARKER stands exactly once, so
# that the text and its test cannot drift.
readme_block() {
    local readme=$1 marker=$2
    if [ "$(grep -cxF -- "$marker" "$readme")" -ne 1 ]; then
        echo "$readme needs exactly one '$marker'" >&2
        return 1
    fi
    awk -v marker="$marker" '
        $0 == marker { found = 1; next }
        found && /^    / { printf "%s", blanks; blanks = ""; print substr($0, 5); code = 1; next }
        found && /^ *$/ { if (code) blanks = blanks "\n"; next }
        found { exit }' "$readme"
}
