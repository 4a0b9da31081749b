# Sourced by the tests that run what README.md shows.
#
# readme_block README MARKER: the indented block after the line MARKER
# (an invisible "<!-- kind: name -->"), without its four spaces. Fails unless
# MARKER stands exactly once, so that the text and its test cannot drift.
readme_block() {
    local readme=$1 marker=$2
    if [ "$(grep -cxF -- "$marker" "$readme")" -ne 1 ]; then
        echo "$readme needs exactly one '$marker'" >&2
        return 1
    fi
    awk -v marker="$marker" '
        $0 == marker { found = 1; next }
        found && /^    / { print substr($0, 5); code = 1; next }
        found && code { exit }
        found && /^$/ { next }
        found { exit }' "$readme"
}
