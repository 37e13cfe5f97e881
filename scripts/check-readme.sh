#!/bin/bash
# Pastes every command of the README's command blocks into a shell, as root, in a fresh copy of the
# source tree whose build/bin is the build tree's programs, and checks that each does what the
# README says of it. The demonstration hub (`make run-hub`, its console, simnet, regtool) runs in
# a network namespace of its own, so that its fixed ports meet no hub of the machine's, and the two
# hubs of two-hubs.sh run under a prefix of their own. What needs a long build (`make test`,
# `make check`, the packed update server) or is a synopsis with placeholders is listed as skipped.
# Each command gets one line: "ok", "skip (why)" or "FAIL (why)"; the exit status is 0 when none
# failed, 77 when it cannot run here (not root), 1 otherwise; under CI (CI set), which runs the
# tests as root, not being root is a failure too.
# usage: check-readme.sh SOURCE_DIR BIN_DIR
set -u
source_dir=$(cd "$1" && pwd)
bin_dir=$(cd "$2" && pwd)

if [ "$(id -u)" -ne 0 ]; then
    if [ -n "${CI:-}" ]; then
        echo "check-readme: needs root for the network namespaces, and CI runs the tests as root: failed"
        exit 1
    fi
    echo "check-readme: needs root for the network namespaces: skipped"
    exit 77
fi

prefix="rc$(($$ % 100000))"
single="$prefix-one"
copy=$(mktemp -d "${TMPDIR:-/tmp}/check-readme.XXXXXX")
failures=0
hub=""
pair=""

cleanup() {
    trap '' INT TERM
    [ -n "$hub" ] && kill -TERM "$hub" 2>/dev/null && wait "$hub" 2>/dev/null
    [ -n "$pair" ] && kill -TERM "$pair" 2>/dev/null && wait "$pair" 2>/dev/null
    ip netns del "$single" 2>/dev/null
    # CHECK_README_KEEP=1 keeps the copy, with the hubs' logs, to look into a failure.
    [ "${CHECK_README_KEEP:-}" = 1 ] && echo "check-readme: the copy is kept in $copy" || rm -rf "$copy"
}
trap cleanup EXIT INT TERM

say() { printf '%-6s %s\n' "$1" "$2"; }
fail() {
    say FAIL "$1"
    printf '       %s\n' "$2"
    failures=$((failures + 1))
}

# The fresh copy: the files the repository holds, and the programs already built.
if git -C "$source_dir" rev-parse --git-dir > /dev/null 2>&1; then
    (cd "$source_dir" && git ls-files -z | xargs -0 cp --parents -t "$copy")
else
    (cd "$source_dir" && tar --exclude='./build*' -cf - .) | (cd "$copy" && tar -xf -)
fi
# Each program by a link, but the installer, which writes its log beside itself: a copy.
mkdir -p "$copy/build/bin"
for program in "$bin_dir"/*; do
    case "$(basename "$program")" in
    ryq-sample) cp "$program" "$copy/build/bin/" ;;
    *) ln -s "$program" "$copy/build/bin/" ;;
    esac
done
[ -d "$bin_dir/../lib" ] && ln -s "$(cd "$bin_dir/../lib" && pwd)" "$copy/build/lib"
cd "$copy" || exit 1
ip netns add "$single" && ip -n "$single" link set lo up || exit 1

# The README's command lines: lines of its indented blocks that do not belong to a console
# session (">" and ">>"), a comment or the simulated boards' settings file, one a line, with a
# continued line joined to the next; an empty line ends each block.
readme_commands() {
    awk '
        held != "" && /^     / { line = held " " substr($0, 5); held = "" }
        held == "" && /^    [^ ]/ && (prev ~ /^$/ || prev ~ /^    /) { line = substr($0, 5) }
        line != "" {
            if (line ~ /\\$/) { held = substr(line, 1, length(line) - 1); line = ""; prev = $0; next }
            if (line !~ /^(>|#|board |control-port |read-timeout-ms )/) { print line; inblock = 1 }
            line = ""; prev = $0; next
        }
        inblock && $0 !~ /^    / { print ""; inblock = 0 }
        { prev = $0 }' README.md
}

# Runs one command line in the demonstration hub's namespace; its output in $output.
run_in() {
    local where=$1 line=$2
    if [ "$where" = host ]; then
        output=$(timeout 60 bash -c "$line" 2>&1)
    else
        output=$(timeout 60 ip netns exec "$where" bash -c "$line" 2>&1)
    fi
}

# The command as it runs here: the placeholder data folders of the examples under the copy, and
# the two hubs' namespaces under this check's prefix.
localise() {
    local line=$1
    line=${line//\/path\/to\/data/$copy/data}
    line=${line//\/tmp\/tovra-try/$copy/tovra-try}
    line=${line//tovra-hub/$prefix-hub}
    line=${line//build\/two-hubs tovra/build\/two-hubs $prefix}
    echo "$line"
}

# Waits (at most 60 s) until the file holds a line with the text.
wait_for_line() {
    local file=$1 text=$2
    for _ in $(seq 600); do
        grep -qF -- "$text" "$file" 2> /dev/null && return 0
        sleep 0.1
    done
    return 1
}

start_demo_hub() {
    local line=$1 options
    options=$(sed -n 's/.*HUB_OPTIONS=\([^ ]*\).*/\1/p' <<< "$line")
    tools/corvane/demo/seed-root.sh build/run-root build/bin/regtool > /dev/null || { fail "$line" "seeding"; return; }
    ip netns exec "$single" env HUB_OPTIONS="$options" tools/corvane/demo/run-demo.sh build/bin build/run-root \
        --hub-only > "$copy/run-hub.log" 2>&1 &
    hub=$!
    if wait_for_line "$copy/run-hub.log" "NOTE: AP server is running!"; then
        say ok "$line"
    else
        fail "$line" "the hub did not start: $(tail -3 "$copy/run-hub.log")"
    fi
}

start_two_hubs() {
    local line=$1
    # The start-up lines and the line manager's (module 18) in the hubs' logs.
    TRACE=48,18 bash -c "$(localise "$line")" > "$copy/two-hubs.log" 2>&1 &
    pair=$!
    # The hubs have joined once the studio of hub 2 has bound to the line manager of hub 1 (which
    # has no studio of its own): a ring of 201 is then offered to it.
    if wait_for_line "$copy/two-hubs.log" "hub 2 started" &&
        wait_for_line build/two-hubs/hub1/hub.log "Studio Bind Time Out"; then
        say ok "$line"
    else
        fail "$line" "the two hubs did not join: $(tail -3 "$copy/two-hubs.log")"
    fi
}

# A console login as the README gives it: the banner, the login and the password, then "log".
console_login() {
    local line=$1
    output=$(ip netns exec "$single" timeout 20 bash -c \
        "exec 3<>/dev/tcp/127.0.0.1/9999; printf 'maint\r\nmaint\r\nlog\r\n' >&3; cat <&3" 2>&1 | tr -d '\000')
    if grep -q "Welcome to Tovra" <<< "$output"; then
        say ok "$line"
    else
        fail "$line" "no login with maint/maint: $output"
    fi
}

# What the README says a console shows after these presses, as apcli prints it, and what the far
# end of the two hubs' call shows while it is on air.
console_shows() {
    case "$1" in
    *'"producer Prod2" update'*) echo "state=RINGING" ;;
    *'"hold -1"'*) echo "state=READY_NEXT" ;;
    *'talent "line 0 0"'*) echo "state=ON_AIR" ;;
    *'talent "drop 0"'*) echo "state=IDLE" ;;
    *'tovra-hub1 build/bin/simnet --control 7470 status'*) echo "incoming-connected called=201" ;;
    esac
}

# The two hubs' crosspoints while the call is on air, as the README's table gives them: hub 1's
# B-channel (timeslot 000) and hub 2's hybrid 0 (timeslot 004) each joined to one span of the
# cable, the same span.
check_on_air_crosspoints() {
    local line=$1 board_span hybrid_span
    if ! run_in host "$(localise "$line")"; then
        fail "$line" "cannot read the tables: $output"
        return
    fi
    board_span=$(sed -n 's/^000 \(1[0-9a-f][0-9a-f]\) 0$/\1/p' build/two-hubs/hub1/varix0.crosspoints)
    hybrid_span=$(sed -n 's/^004 \(1[0-9a-f][0-9a-f]\) 0$/\1/p' build/two-hubs/hub2/varix0.crosspoints)
    if [ -n "$board_span" ] && [ "$board_span" = "$hybrid_span" ]; then
        say ok "$line"
    else
        fail "$line" "no on-air rows (000 and 004 joined to one span): $output"
    fi
}

# Runs a command and checks its status and, for a line whose comment gives the answer ("# ok
# ..."), or a console whose view the README tells, that answer.
check_command() {
    local line=$1 where=$2 status=$3 expected
    expected=$(console_shows "$line")
    [[ "$line" == *"# ok "* ]] && expected="ok ${line##*# ok }"
    run_in "$where" "$(localise "$line")"
    local got=$?
    if [ "$got" -ne "$status" ]; then
        fail "$line" "exit status $got, not $status: $output"
    elif [ -n "$expected" ] && ! grep -qF -- "${expected%% *}" <<< "$output"; then
        fail "$line" "said '$output', not '$expected'"
    else
        say ok "$line"
    fi
}

# A line whose program is not built here is skipped, and so are the lines of its block after it,
# which may need what it does.
block_skipped=""
while IFS= read -r line; do
    if [ -z "$line" ]; then
        block_skipped=""
        continue
    fi
    program=$(sed -n 's|^\(TOVRA_ROOT=[^ ]* \)\{0,1\}\(build/bin/[^ ]*\).*|\2|p' <<< "$line")
    if [ -n "$program" ] && [ ! -x "$program" ]; then
        block_skipped="$program"
        say skip "$line ($program is not built here)"
        continue
    fi
    if [ -n "$block_skipped" ]; then
        say skip "$line (follows $block_skipped, not built here)"
        continue
    fi
    case "$line" in
    "make run-hub"*) start_demo_hub "$line" ;;
    "make "*) say skip "$line (a long build; the tests build and run the programs it makes)" ;;
    "telnet 127.0.0.1 9999"*) console_login "$line" ;;
    "tools/corvane/demo/two-hubs.sh"*) start_two_hubs "$line" ;;
    *"USER PASSWORD"* | *"[-debug]"* | *" OUT "* | *" OUT" | *"FILES_OR_FOLDERS"*)
        say skip "$line (a synopsis)" ;;
    *kilnor-demo* | "curl "*) say skip "$line (needs make updateserver-demo)" ;;
    "export "*)
        eval "$(localise "$line")"
        say ok "$line" ;;
    *"simnet --control 7470 answer"* | *"simnet --control 7470 busy"*)
        # No call of the hub's waits for an answer: the far end refuses, as the README says.
        check_command "$line" "$single" 1 ;;
    "cat build/two-hubs"*) check_on_air_crosspoints "$line" ;;
    "ip netns exec"*) check_command "$line" host 0 ;;
    *) check_command "$line" "$single" 0 ;;
    esac
done < <(readme_commands)

[ "$failures" -eq 0 ] || { echo "check-readme: $failures command(s) of the README failed"; exit 1; }
echo "check-readme: every README command did what it says"
