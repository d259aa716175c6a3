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

port_in_use() {
  [ -e "/var/run/postgresql/.s.PGSQL.$1" ] && return 0
  (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null && return 0
  (exec 3<>"/dev/tcp/::1/$1") 2>/dev/null && return 0
  return 1
}

# A port from a range of its own, starting at one this run's process id picks, so two runs
# started together try different ports first.
port=""
for i in $(seq 0 199); do
  p=$((20000 + ($$ * 7 + i * 97) % 20000))
  if ! port_in_use "$p"; then
    port=$p
    break
  fi
done
if [ -z "$port" ]; then
  echo "no free port for a PostgreSQL test cluster in 20000-39999" >&2
  exit 1
fi

KX_TEST_POSTGRESQL=1 PGPORT=$port exec pg_virtualenv -t "$@"
