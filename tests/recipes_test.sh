#!/usr/bin/env bash
# Runs a many-pages recipe exactly as README.md gives it, on generated pages,
# and holds every output to a single run of the same page.
#
#   recipes_test.sh xargs|parallel|parallel-links|ssh PAGETXT README
#   recipes_test.sh dask PAGETXT README [PYTHON]
#
# The recipe is the indented block after "<!-- recipe: NAME -->" in README,
# run by sh in a fresh folder holding "pages/", with "pagetxt" on PATH as
# PAGETXT. ssh runs it across two ssh servers on 127.0.0.1, each a node with
# its own working folder; nothing of the machine's own ssh set-up is used.
# dask's block is a Python script, run by PYTHON (python3 by default) as
# "dask_pages.py ADDRESS pages" against a scheduler and two workers on
# 127.0.0.1, all of which import pagetxt where PYTHONPATH leads them.
# Exit status 77: a tool the recipe needs is missing.
set -euo pipefail

if [ "$#" -ne 3 ] && { [ "$#" -ne 4 ] || [ "$1" != dask ]; }; then
    echo "usage: $0 xargs|parallel|parallel-links|ssh PAGETXT README" >&2
    echo "       $0 dask PAGETXT README [PYTHON]" >&2
    exit 2
fi
mode=$1 program=$2 readme=$3 python=${4:-python3}

fail() {
    echo "recipes_test: $mode: $*" >&2
    exit 1
}
skip() {
    echo "recipes_test: $mode: skipped: $*"
    exit 77
}

case $mode in
xargs) needs=(find xargs) pages=300 ;;
parallel | parallel-links) needs=(find parallel) pages=300 ;;
ssh) needs=(find parallel rsync ssh ssh-keygen perl timeout) pages=200 ;;
dask) needs=(find timeout) pages=300 ;;
*) fail "unknown recipe" ;;
esac
for tool in "${needs[@]}"; do
    command -v "$tool" >/dev/null || skip "no $tool"
done
sshd=
if [ "$mode" = ssh ]; then
    # sshd wants its absolute path, and is often outside a user's PATH.
    sshd=$(command -v sshd || true)
    [ -n "$sshd" ] || { [ -x /usr/sbin/sshd ] && sshd=/usr/sbin/sshd; } || skip "no sshd"
fi
if [ "$mode" = dask ]; then
    command -v "$python" >/dev/null || skip "no $python"
    "$python" -c 'import distributed' 2>/dev/null || skip "$python cannot import distributed"
    "$python" -c 'import pagetxt' 2>/dev/null || skip "$python cannot import pagetxt"
fi
[ -x "$program" ] || fail "$program is not executable"
program=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")

# The ssh command, its keys and the nodes' wrappers are written into shell
# words and config lines unquoted: keep the folder's name plain.
tmp=${TMPDIR:-/tmp}
case $tmp in *[!A-Za-z0-9._/-]*) tmp=/tmp ;; esac
work=$(mktemp -d "$tmp/pagetxt-recipes.XXXXXX")
server_pids=()
cluster_pids=()
recipe_pid=
cleanup() {
    local pid
    if [ -n "$recipe_pid" ]; then
        kill -TERM -- "-$recipe_pid" "$recipe_pid" 2>/dev/null || true
        wait "$recipe_pid" 2>/dev/null || true
    fi
    for pid in "${server_pids[@]}"; do
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    stop_cluster || echo "recipes_test: $mode: killed what outlived SIGTERM: $stop_left" >&2
    rm -rf "$work"
}

# Every process of the dask cluster and the recipe's client carries this in
# its environment, whichever process group it ends up in.
marker=PAGETXT_RECIPES_RUN=$work
marked() {
    grep -lsxzF -- "$marker" /proc/[0-9]*/environ 2>/dev/null | cut -d/ -f3 || true
}

# Ends the cluster's process groups: SIGTERM, which lets a nanny close its
# worker, then SIGKILL for whatever still carries the marker 20 s later,
# naming it in stop_left and failing.
stop_left=
stop_cluster() {
    local pid steps
    [ "${#cluster_pids[@]}" -gt 0 ] || return 0
    for pid in "${cluster_pids[@]}"; do
        kill -TERM -- "-$pid" 2>/dev/null || true
    done
    for ((steps = 0; steps < 200; steps++)); do
        stop_left=$(marked)
        [ -z "$stop_left" ] && break
        sleep 0.1
    done
    if [ -n "$stop_left" ]; then
        stop_left=$(ps -o pid=,pgid=,args= -p "${stop_left//$'\n'/,}" || true)
        for pid in "${cluster_pids[@]}"; do
            kill -KILL -- "-$pid" 2>/dev/null || true
        done
        for pid in $(marked); do
            kill -KILL "$pid" 2>/dev/null || true
        done
    fi
    for pid in "${cluster_pids[@]}"; do
        wait "$pid" 2>/dev/null || true
    done
    cluster_pids=()
    [ -z "$stop_left" ]
}
trap cleanup EXIT
trap 'exit 1' HUP INT TERM

# shellcheck source=readme_block.sh
. "$(dirname "$0")/readme_block.sh"
recipe=$(readme_block "$readme" "<!-- recipe: $mode -->") || fail "no single marker for the recipe"
[ -n "$recipe" ] || fail "no code block after the '$mode' marker in README"

# Names that break careless quoting: white space of every kind, quotes,
# shell and pattern characters, the placeholders of xargs and parallel, a
# leading dash, non-ASCII letters; folders likewise, one of them named like
# a page.
stems=(
    'plain' 'two words' 'tab	inside' $'new\nline' ' leading space' 'trailing space '
    "it's" 'say "hi"' 'back\slash' 'dollar $HOME' 'star * and ?' '[brackets]'
    '{} and {.}' 'semi; rm -rf x' 'amp & pipe |' '-dash' 'a.b.c' 'Grüße' '日本語'
    '%s %d' '<lt>' '#hash' '~tilde' '`tick`'
)
folders=(
    '.' 'sub dir' "it's" 'say "so"' 'deep/a b/c' 'ünï' '-dash' 'dots.d'
    $'new\nline' 'space at end '
)

# A page of varied content: headings, paragraphs with links and images,
# lists, tables, preformatted text, non-ASCII text and references, a page in
# ISO-8859-1, an empty page and a large one.
write_page() {
    local i=$1 file=$2 k
    if [ $((i % 97)) -eq 13 ]; then
        : >"$file"
        return
    fi
    {
        if [ $((i % 6)) -eq 5 ]; then
            printf '<html><head><meta charset="iso-8859-1"><title>Seite %d</title></head>\n' "$i"
            printf '<body><h1>Seite %d</h1><p>Gr\374\337e aus K\366ln, \253caf\351\273 &amp; cr\350me.</p>\n' "$i"
        else
            printf '<!DOCTYPE html><html><head><title>Page %d</title></head><body>\n' "$i"
            printf '<h1>Page %d</h1>\n' "$i"
        fi
        case $((i % 5)) in
        0) printf '<ul><li>one<li>two <a href="../list/%d.html">next</a><ol><li>nested<li>deeper</ol><li>three</ul>\n' "$i" ;;
        1) printf '<table><tr><th>name<th>value</tr><tr><td>a<td>%d</tr><tr><td>b<td><a href="https://example.org/t?%d">t</a></table>\n' "$i" "$i" ;;
        2) printf '<p><a href="rel/%d.html">relative</a>, <a href="https://example.org/abs">absolute</a>, <img src="p%d.png" alt="a picture"> <img src="x.gif"></p>\n' "$i" "$i" ;;
        3) printf '<p>Caf\303\251, na\303\257ve, \346\227\245\346\234\254\350\252\236, &eacute;&#x263A;&mdash;&lt;tag&gt;</p>\n' ;;
        4) printf '<pre>  keep\tthis\n    shape %d</pre><p><b>bold</b> <i>italic</i> <code>code</code></p><hr>\n' "$i" ;;
        esac
        for ((k = 0; k < i % 7 + (i % 50 == 0 ? 2000 : 0); k++)); do
            printf '<p>Paragraph %d of page %d, long enough to wrap at the default width of the terminal, with <a href="p%d-%d.html">a link</a> in it.</p>\n' "$k" "$i" "$i" "$k"
        done
        printf '</body></html>\n'
    } >"$file"
}

mkdir -p "$work/run/pages"
for ((i = 0; i < pages; i++)); do
    folder=${folders[i % ${#folders[@]}]}
    stem=${stems[i % ${#stems[@]}]}
    mkdir -p "$work/run/pages/$folder"
    write_page "$i" "$work/run/pages/$folder/$stem $i.html"
done
mkdir -p "$work/run/pages/not a page.html"
deep=
if [ "$mode" = dask ]; then
    # A page cut short at the depth limit: the recipe still writes its text,
    # names it and fails.
    deep='say "so"/too deep.html'
    {
        printf '<p>Before the cut.</p>'
        printf '<div>%.0s' {1..5000}
        printf 'lost</body>\n'
    } >"$work/run/pages/$deep"
fi

# What the recipe must leave: the pages as they were, and beside each page
# its single run's output.
cp -a "$work/run/pages" "$work/expected"
failed=
while IFS= read -r -d '' page; do
    base=$work/expected/${page%.html}
    case $mode in
    parallel-links) "$program" -x <"$work/expected/$page" >"$base.txt" 3>"$base.links.tsv" ;;
    *) "$program" -r <"$work/expected/$page" >"$base.txt" ;;
    esac 2>>"$work/single_stderr" || failed="${failed}[$page]"
done < <(cd "$work/run/pages" && find . -type f -name '*.html' -print0)
[ "$failed" = "${deep:+[./$deep]}" ] || { cat "$work/single_stderr" >&2; fail "single runs failed: $failed"; }

# What the recipe must say: nothing, or the one page cut short, named with
# the message of its single run.
expected_status=0
: >"$work/expected_stderr"
if [ -n "$deep" ]; then
    expected_status=1
    message=$("$program" -r <"$work/expected/$deep" 2>&1 >/dev/null) || true
    printf 'pages/%s: %s\n' "$deep" "${message#pagetxt: }" >"$work/expected_stderr"
fi

# The build's program stands for the installed one.
mkdir -p "$work/bin" "$work/home" "$work/tmp"
ln -s "$program" "$work/bin/pagetxt"
path=$work/bin:$PATH

# A word for sh that stands for the string as it is.
quoted() {
    printf "'%s'" "${1//\'/\'\\\'\'}"
}

# Each node: an ssh server on 127.0.0.1 whose every session runs in the
# node's own home and temporary folder, with a pagetxt that counts its runs.
# The pages are sent by relative names, so --cleanup removes them only there.
start_node() {
    local n=$1 node=$work/node$1 attempt port log pid wait_steps
    mkdir -p "$node/home" "$node/tmp" "$node/bin"
    ssh-keygen -q -t ed25519 -N '' -C "node$n" -f "$node/host_key"
    printf '#!/bin/sh\necho run >>%s/runs\nexec %s "$@"\n' "$node" "$(quoted "$program")" >"$node/bin/pagetxt"
    printf '%s\n' '#!/bin/sh' \
        "HOME=$node/home TMPDIR=$node/tmp PATH=$node/bin:/usr/local/bin:/usr/bin:/bin" \
        'export HOME TMPDIR PATH' \
        '[ -n "${SSH_ORIGINAL_COMMAND:-}" ] || exit 1' \
        'cd "$HOME" || exit 1' \
        'exec /bin/sh -c "$SSH_ORIGINAL_COMMAND"' >"$node/session"
    chmod +x "$node/bin/pagetxt" "$node/session"
    for ((attempt = 0; attempt < 20; attempt++)); do
        # Below the usual ephemeral range; a port in use is another try.
        port=$((20000 + (RANDOM * 32768 + RANDOM) % 12000))
        printf '%s\n' \
            "Port $port" 'ListenAddress 127.0.0.1' 'AddressFamily inet' \
            "HostKey $node/host_key" "PidFile $node/sshd.pid" \
            "AuthorizedKeysFile $work/user_key.pub" 'AuthorizedPrincipalsFile none' \
            "AllowUsers $(id -un)" 'PermitRootLogin prohibit-password' \
            'PubkeyAuthentication yes' 'PasswordAuthentication no' \
            'KbdInteractiveAuthentication no' 'HostbasedAuthentication no' \
            'UsePAM no' 'StrictModes no' 'PermitUserRC no' 'PermitTTY no' \
            'X11Forwarding no' 'AllowTcpForwarding no' 'AllowAgentForwarding no' \
            'PrintMotd no' 'PrintLastLog no' 'MaxStartups 100' 'LogLevel INFO' \
            "SetEnv HOME=$node/home" "ForceCommand $node/session" >"$node/sshd_config"
        log=$node/sshd.log
        # Bounded in time, so that a server outlives no killed run for long.
        timeout -k 5 400 "$sshd" -D -e -f "$node/sshd_config" </dev/null >"$log" 2>&1 &
        pid=$!
        server_pids+=("$pid")
        for ((wait_steps = 0; wait_steps < 200; wait_steps++)); do
            grep -q "Server listening on 127.0.0.1 port $port" "$log" && break
            kill -0 "$pid" 2>/dev/null || break
            sleep 0.05
        done
        if grep -q "Server listening on 127.0.0.1 port $port" "$log"; then
            printf '[127.0.0.1]:%s %s\n' "$port" "$(cut -d' ' -f1,2 "$node/host_key.pub")" >>"$work/known_hosts"
            printf '%s/127.0.0.1:%s\n' "$jobs_per_node" "$port" >>"$work/run/nodes"
            return
        fi
        kill "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
        unset 'server_pids[-1]'
        grep -q 'Address already in use' "$log" || { cat "$log" >&2; fail "node $n: sshd did not start"; }
    done
    fail "node $n: no free port in 20 tries"
}

environment=(HOME="$work/home" TMPDIR="$work/tmp" PATH="$path")
if [ "$mode" = ssh ]; then
    # sshd wants its privilege separation folder, which only a running
    # system sshd would have made: make it as sshd wants it (root's, not
    # writable by others). sshd ends its messages with CR LF, so only the
    # path before the line end is taken.
    mkdir -p "$work/probe"
    ssh-keygen -q -t ed25519 -N '' -f "$work/probe/key"
    printf 'HostKey %s\nUsePAM no\n' "$work/probe/key" >"$work/probe/config"
    if probe=$("$sshd" -t -f "$work/probe/config" 2>&1); then :; else
        probe=${probe%%$'\n'*}
        probe=${probe%%$'\r'*}
        case $probe in
        'Missing privilege separation directory: '/*)
            privsep=${probe#Missing privilege separation directory: }
            [ "$(id -u)" -eq 0 ] || skip "sshd needs $privsep, which only root can make"
            mkdir -p -m 0755 "$privsep" || skip "cannot make $privsep for sshd"
            "$sshd" -t -f "$work/probe/config" >"$work/probe/again" 2>&1 || {
                cat "$work/probe/again" >&2
                fail "sshd rejects a minimal configuration with $privsep made"
            } ;;
        *) printf '%s\n' "$probe" >&2; fail "sshd rejects a minimal configuration" ;;
        esac
    fi
    ssh-keygen -q -t ed25519 -N '' -C recipes -f "$work/user_key"
    jobs_per_node=8
    : >"$work/known_hosts"
    start_node 1
    start_node 2
    environment=(-u SSH_AUTH_SOCK HOME="$work/home" TMPDIR="$work/tmp" PATH="$PATH"
        PARALLEL_SSH="ssh -F /dev/null -i $work/user_key -o IdentitiesOnly=yes -o BatchMode=yes \
-o UserKnownHostsFile=$work/known_hosts -o GlobalKnownHostsFile=/dev/null \
-o StrictHostKeyChecking=yes -o UpdateHostKeys=no -o CheckHostIP=no \
-o KexAlgorithms=curve25519-sha256 -o ConnectTimeout=10 -o LogLevel=ERROR")
    # One login per node first, so that a node refusing it shows its log.
    for n in 1 2; do
        port=$(sed -n "${n}p" "$work/run/nodes")
        env "${environment[@]}" sh -c "\$PARALLEL_SSH -p ${port##*:} 127.0.0.1 true" 2>&1 || {
            tail -n 5 "$work/node$n/sshd.log" >&2
            fail "node $n: ssh login failed"
        }
    done
fi

# Waits up to a minute for PATTERN in FILE while process PID lives.
await_line() {
    local file=$1 pattern=$2 pid=$3 steps
    for ((steps = 0; steps < 1200; steps++)); do
        grep -q -- "$pattern" "$file" 2>/dev/null && return
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.05
    done
    grep -q -- "$pattern" "$file" 2>/dev/null
}

# One process of the cluster, leading a process group of its own (timeout's)
# and bounded in time, so that none outlives a killed run for long.
start_cluster_process() {
    local log=$1
    shift
    env "${cluster_env[@]}" timeout -k 5 400 "$python" -m "$@" </dev/null >"$log" 2>&1 &
    cluster_pids+=("$!")
}

recipe_command=(sh -c "$recipe")
if [ "$mode" = dask ]; then
    # The machine's own dask configuration stays out: a home of the run's
    # own, and no DASK_ variable.
    cluster_env=(HOME="$work/home" TMPDIR="$work/tmp" "$marker")
    for variable in $(compgen -e); do
        case $variable in DASK_*) cluster_env=(-u "$variable" "${cluster_env[@]}") ;; esac
    done
    # Port 0: the scheduler takes a free one and writes it to its file.
    start_cluster_process "$work/scheduler.log" distributed.cli.dask_scheduler \
        --host 127.0.0.1 --port 0 --no-dashboard --scheduler-file "$work/scheduler.json"
    address_pattern='"address": "tcp://127\.0\.0\.1:[0-9][0-9]*"'
    await_line "$work/scheduler.json" "$address_pattern" "${cluster_pids[0]}" || {
        tail -n 20 "$work/scheduler.log" >&2
        fail "the scheduler did not start"
    }
    address=$(grep -o -- "$address_pattern" "$work/scheduler.json" | grep -o 'tcp://[0-9.:]*')
    for n in 1 2; do
        mkdir -p "$work/worker$n"
        start_cluster_process "$work/worker$n.log" distributed.cli.dask_worker "$address" \
            --host 127.0.0.1 --no-dashboard --nthreads 2 --name "worker$n" \
            --local-directory "$work/worker$n" --death-timeout 60
    done
    # Both registered before the recipe starts, or the first might get all.
    workers=()
    for n in 1 2; do
        await_line "$work/worker$n.log" 'Registered to:' "${cluster_pids[n]}" || {
            tail -n 20 "$work/worker$n.log" >&2
            fail "worker $n did not start"
        }
        workers[n]=$(sed -n 's|.*Start worker at: *\(tcp://[0-9.:]*\).*|\1|p' "$work/worker$n.log")
        [ -n "${workers[n]}" ] || fail "worker $n: no address in its log"
    done
    printf '%s\n' "$recipe" >"$work/dask_pages.py"
    recipe_command=("$python" "$work/dask_pages.py" "$address" pages)
    environment=("${cluster_env[@]}" PATH="$path")
fi

# In the background, so that a signal to this script is handled at once;
# timeout leads the recipe's process group, which a stop ends whole.
start=$EPOCHREALTIME
status=0
(cd "$work/run" && exec env "${environment[@]}" timeout -k 10 240 "${recipe_command[@]}") \
    >"$work/stdout" 2>"$work/stderr" &
recipe_pid=$!
wait "$recipe_pid" || status=$?
recipe_pid=
seconds=$(awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
# Only dask's recipe writes to stdout: the pages each worker converted. Its
# stderr may also hold the client's log lines (an event loop slowed down on a
# loaded machine, say), which are not the recipe's.
grep -avE '^[0-9-]{10} [0-9:,]{12} - distributed\.[a-z_.]+ - (INFO|WARNING) - ' "$work/stderr" \
    >"$work/recipe_stderr" || true
if [ "$status" -ne "$expected_status" ] || ! cmp -s "$work/expected_stderr" "$work/recipe_stderr" ||
    { [ "$mode" != dask ] && [ -s "$work/stdout" ]; }; then
    head -c 4000 "$work/stderr" >&2
    fail "the recipe exited with status $status (not $expected_status) and wrote $(wc -c <"$work/stdout") bytes to stdout, $(wc -c <"$work/stderr") to stderr ($(wc -c <"$work/expected_stderr") expected)"
fi

diff -r "$work/expected" "$work/run/pages" >"$work/diff" 2>&1 || {
    head -c 4000 "$work/diff" >&2
    fail "the pages or their outputs differ from single runs ($(grep -c '' "$work/diff") lines of diff)"
}

in_bytes=$(find "$work/expected" -type f -name '*.html' -print0 | du -cb --files0-from=- | tail -1 | cut -f1)
outputs=$(find "$work/expected" -type f ! -name '*.html' -printf . | wc -c)
out_bytes=$(find "$work/expected" -type f ! -name '*.html' -print0 | du -cb --files0-from=- | tail -1 | cut -f1)
summary="$(find "$work/expected" -type f -name '*.html' -printf . | wc -c) pages ($in_bytes bytes), $outputs outputs ($out_bytes bytes) in $seconds s"

if [ "$mode" = ssh ]; then
    runs_total=0
    for n in 1 2; do
        runs=$(grep -c '' "$work/node$n/runs" 2>/dev/null || true)
        [ "${runs:-0}" -gt 0 ] || fail "node $n ran no job"
        left=$(find "$work/node$n/home" "$work/node$n/tmp" -mindepth 1 -print -quit)
        [ -z "$left" ] || fail "node $n kept files after --cleanup: $left"
        runs_total=$((runs_total + runs))
        summary="$summary; node $n: $runs jobs"
    done
    [ "$runs_total" -eq "$pages" ] || fail "the nodes ran $runs_total jobs for $pages pages"
    summary="$summary ($jobs_per_node at a time each)"
fi

if [ "$mode" = dask ]; then
    converted_total=0
    for n in 1 2; do
        converted=$(sed -n "s|^${workers[n]//./\\.}: \([0-9][0-9]*\) converted\$|\1|p" "$work/stdout")
        [ "${converted:-0}" -gt 0 ] || { cat "$work/stdout" >&2; fail "worker $n (${workers[n]}) converted no page"; }
        converted_total=$((converted_total + converted))
        summary="$summary; worker $n: $converted pages"
    done
    [ "$(grep -c '' "$work/stdout")" -eq 2 ] || { cat "$work/stdout" >&2; fail "stdout holds more than a line per worker"; }
    [ "$converted_total" -eq $((pages + 1)) ] || fail "the workers converted $converted_total pages of $((pages + 1))"
    stop_cluster || fail "processes outlived SIGTERM: $stop_left"
    summary="$summary, cluster stopped"
fi
echo "recipes_test: $mode: ok: $summary"
