#!/usr/bin/env bash
# Runs a test program against a PostgreSQL server of its own: pg_virtualenv makes a throwaway
# cluster, sets PG* (host, port, user, password, database) for the program and drops the
# cluster afterwards. Without pg_virtualenv (packages postgresql and postgresql-common) the
# tests are skipped with a message.
#
# Two runs at once (a developer's beside the test command, or two checkouts) must never meet:
# -t keeps the cluster's configuration and data in a temporary folder of this run even as root
# (otherwise root's clusters are all named "regress" under /etc/postgresql), and the port is one
# that no server listens on, since every cluster's socket shares /var/run/postgresql.
set -u
if ! command -v pg_virtualenv >/dev/null 2>&1; then
  echo "SKIPPED: pg_virtualenv is missing (install postgresql and postgresql-common)"
  exit 77
fi
if ! ls /usr/lib/postgresql/*/bin/pg_ctl >/dev/null 2>&1; then
  echo "SKIPPED: no PostgreSQL server is installed (install postgresql)"
  exit 77
fi
# pg_virtualenv uses its temporary folder's name unquoted (chown, rm -rf): a TMPDIR with a blank
# would change the owner of another folder and fail.
case ${TMPDIR:-} in
  *[[:space:]*?[]*) export TMPDIR=/tmp ;;
esac

port_in_use() {
  [ -e "/var/run/postgresql/.s.PGSQL.$1" ] && return 0
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
  (exec 3<>"/dev/tcp/::1/$1") 2>/dev/null && return 0
  return 1
}

# A port from a range of its own, starting at one this run's process id picks, so two runs
# started together try different ports first.
i=0
next_free_port() {
  while [ $i -lt 200 ]; do
    port=$((20000 + ($$ * 7 + i * 97) % 20000))
    i=$((i + 1))
    port_in_use "$port" || return 0
  done
  return 1
}

# A port free when looked at can be taken before the server starts on it (by another run, or
# bound by a program that does not listen): the server then does not start, and the run tries
# again on another port rather than fail as if the tests had. The mark says the tests ran.
# A run interrupted (Ctrl+C, a timeout) ends once pg_virtualenv has dropped its cluster, and
# never tries again.
ran=$(mktemp -t kx-pg-ran.XXXXXX) || exit 1
rm -f "$ran"
stopped=""
trap 'rm -f "$ran"' EXIT
trap 'stopped=130' INT
trap 'stopped=143' TERM
trap 'stopped=129' HUP
for try in 1 2 3 4 5; do
  next_free_port || break
  KX_TEST_POSTGRESQL=1 PGPORT=$port pg_virtualenv -t sh -c ': >"$0" && exec "$@"' "$ran" "$@"
  status=$?
  [ -n "$stopped" ] && exit "$stopped"
  [ -e "$ran" ] && exit $status
  echo "the PostgreSQL test cluster did not start on port $port (status $status); trying another port" >&2
done
echo "no PostgreSQL test cluster could be started on a free port in 20000-39999" >&2
exit 1
