#!/bin/bash
# Prints through a real cupsd: a private scheduler (its own configuration, spool, cache, logs and
# a Unix socket, all in one temporary directory), a queue made with kxp1124.ppd whose device is
# socket://127.0.0.1:PORT, and a listener on that port that keeps what it receives. Checks that
# `lp paper.dvi` delivers exactly the bytes `dvidot paper.dvi` writes, that page-ranges and
# copies reach the driver, and that a damaged DVI job fails with the driver's message in the
# job's state and leaves no scratch file. Runs as root (cupsd then runs the filter as lp) and as
# any other user.
#
#   cups_test.sh BUILD-DIR SOURCE-DIR LISTEN-PROGRAM
#
# DVIDOT_CUPS_KEEP=1 keeps the temporary directory (the scheduler's logs, what the listener got).
set -euo pipefail

build=$1 source=$2 listen=$3

skip() {
    # As GoogleTest words it, so scripts/test gives the reason.
    echo "cups_test.sh: Skipped"
    echo "$*"
    exit 77
}
for p in cupsd lpadmin lp lpstat tex mf gftopk; do
    command -v "$p" >/dev/null || PATH=$PATH:/usr/sbin command -v "$p" >/dev/null ||
        skip "$p is not installed"
done
export PATH=$PATH:/usr/sbin
# The socket backend, of the package cups, which enables it by a link in backend/.
socket=
for f in /usr/lib/cups/backend/socket /usr/lib/cups/backend-available/socket; do
    [[ -x $f ]] && socket=$f && break
done
[[ -n $socket ]] || skip "CUPS's socket backend is not installed"
[[ -x /usr/lib/cups/daemon/cups-exec ]] || skip "CUPS's cups-exec is not installed"
unset TEXFONTS

work=$(mktemp -d "${TMPDIR:-/tmp}/dvidot-cups-test.XXXXXX")
cupsd_pid= listen_pid=
cleanup() {
    set +e
    [[ -n $cupsd_pid ]] && kill "$cupsd_pid" 2>/dev/null && wait "$cupsd_pid" 2>/dev/null
    [[ -n $listen_pid ]] && kill "$listen_pid" 2>/dev/null && wait "$listen_pid" 2>/dev/null
    [[ ${DVIDOT_CUPS_KEEP:-0} == 1 ]] || rm -rf -- "$work"
    return 0
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*" >&2
    echo "--- error_log" >&2
    tail -n 60 "$work/log/error_log" >&2 2>/dev/null || true
    exit 1
}

# wait_for WHAT COMMAND...: until the command succeeds, at most a minute (a bound on a hang,
# not a measure of speed).
wait_for() {
    local what=$1 i
    shift
    for ((i = 0; i < 600; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    fail "no $what after a minute"
}

# As root cupsd runs filters as lp, which must reach the programs and the spool.
chmod 755 "$work"
mkdir -p "$work"/{etc,spool/tmp,cache,state,log,bin,doc}
mkdir -p "$work"/serverbin/{filter,backend,daemon}
cp "$build/dvidot" "$build/dvidot-mkfonts" "$work/bin/"
install -m 755 "$build/dvidot-cups" "$work/serverbin/filter/dvidot-cups"
# cupsd starts every filter and backend through its cups-exec.
ln -s "$socket" "$work/serverbin/backend/socket"
ln -s /usr/lib/cups/daemon/cups-exec "$work/serverbin/daemon/cups-exec"
cp "$source/tools/cups/dvidot.types" "$source/tools/cups/dvidot.convs" "$work/etc/"

# As root, the filters run as lp; as another user, cupsd cannot change users and runs them as
# that user. Administration is open to everyone of the private socket (the policy below).
user=lp group=lp
if [[ $EUID -ne 0 ]]; then
    user=$(id -un) group=$(id -gn)
fi
cat >"$work/etc/cups-files.conf" <<CONF
User $user
Group $group
ServerRoot $work/etc
ServerBin $work/serverbin
DataDir /usr/share/cups
DocumentRoot $work/doc
RequestRoot $work/spool
TempDir $work/spool/tmp
CacheDir $work/cache
StateDir $work/state
AccessLog $work/log/access_log
ErrorLog $work/log/error_log
PageLog $work/log/page_log
Printcap $work/printcap
FileDevice No
SetEnv DVIDOT_BINDIR $work/bin
CONF
cat >"$work/etc/cupsd.conf" <<CONF
Listen $work/cups.sock
LogLevel debug
Browsing No
WebInterface No
<Location />
  Order allow,deny
  Allow all
</Location>
<Policy default>
  <Limit All>
    Order deny,allow
  </Limit>
</Policy>
CONF
export CUPS_SERVER=$work/cups.sock

cupsd -f -c "$work/etc/cupsd.conf" -s "$work/etc/cups-files.conf" >"$work/log/cupsd.out" 2>&1 &
cupsd_pid=$!
running() {
    kill -0 "$cupsd_pid" 2>/dev/null || { cat "$work/log/cupsd.out" >&2; fail "cupsd ended"; }
    lpstat -r 2>/dev/null | grep -q 'is running'
}
wait_for "scheduler" running

"$listen" "$work/port" "$work/received" &
listen_pid=$!
wait_for "listener" test -s "$work/port"
port=$(cat "$work/port")

lpadmin -p kxp1124 -E -v "socket://127.0.0.1:$port" -P "$source/tools/cups/kxp1124.ppd" \
    2>"$work/lpadmin.err" || { cat "$work/lpadmin.err" >&2; fail "lpadmin"; }

# A plain TeX document of three pages.
cd "$work/doc"
printf '%s\n' '\hsize=4in \vsize=3in' 'One \eject Two {\bf bold} \eject Three $x^2$' '\bye' \
    >paper.tex
tex -interaction=nonstopmode paper.tex </dev/null >tex.log 2>&1 || fail "tex: $(tail tex.log)"
chmod 644 paper.dvi

# The number of the job lp queued.
job() { sed -n 's/^request id is kxp1124-\([0-9]*\) .*/\1/p'; }
# Whether the scheduler's listing of the job (its state and printer-state-message) has text.
jobsays() { lpstat -W all -l -o kxp1124 2>/dev/null | grep -A3 "^kxp1124-$1 " | grep -qF -- "$2"; }

# The job's bytes against the driver's own, with fonts made as a user makes them.
"$work/bin/dvidot-mkfonts" -d fonts paper.dvi >/dev/null
"$work/bin/dvidot" -q -eTEXFONTS=fonts/ paper.dvi
mv paper.p18 want.p18
"$work/bin/dvidot" -q -eTEXFONTS=fonts/ -o2:3 paper.dvi
cat paper.p18 paper.p18 >want-2-3-twice.p18

n=$(lp -d kxp1124 paper.dvi | job)
[[ -n $n ]] || fail "lp queued no job"
wait_for "output of job $n" test -f "$work/received-1"
cmp want.p18 "$work/received-1" || fail "lp paper.dvi did not deliver dvidot's bytes"

n=$(lp -d kxp1124 -n 2 -o page-ranges=2-3 paper.dvi | job)
wait_for "output of job $n" test -f "$work/received-2"
cmp want-2-3-twice.p18 "$work/received-2" || fail "page-ranges=2-3 and 2 copies"

# A damaged DVI file: the preamble's first two bytes, then nothing a DVI file has. The filter's
# last ERROR line, the driver's fatal message, becomes the job's printer-state-message.
printf '\367\002damaged' >bad.dvi
n=$(lp -d kxp1124 bad.dvi | job)
wait_for "driver's message in the state of job $n" \
    jobsays "$n" "Status: dvidot-cups: findpost():  Bad end of DVI file"
wait_for "end of the filter of job $n" \
    grep -q "\[Job $n\] PID [0-9]* (.*dvidot-cups) stopped with status 1" "$work/log/error_log"
if compgen -G "$work/spool/tmp/dvidot-cups.*" >/dev/null; then
    fail "scratch files left: $(ls "$work/spool/tmp")"
fi
[[ ! -e $work/received-3 ]] || fail "the damaged job sent bytes to the printer"
echo "cups: lp prints dvidot's bytes; a damaged job fails with the driver's message"
