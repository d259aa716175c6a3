#!/bin/sh
# Runs a test program against a PostgreSQL server of its own: pg_virtualenv makes a throwaway
# cluster, sets PG* (host, port, user, password, database) for the program and drops the
# cluster afterwards. Without pg_virtualenv (packages postgresql and postgresql-common) the
# tests are skipped with a message.
set -u
if ! command -v pg_virtualenv >/dev/null 2>&1; then
  echo "SKIPPED: pg_virtualenv is missing (install postgresql and postgresql-common)"
  exit 77
fi
KX_TEST_POSTGRESQL=1 exec pg_virtualenv "$@"
