#!/bin/sh
# Stands in for the browser in launch tests; FAKE_CHROMIUM_MODE picks its behaviour.
[ -n "$FAKE_CHROMIUM_ARGS" ] && printf '%s\n' "$@" > "$FAKE_CHROMIUM_ARGS"
[ -n "$FAKE_CHROMIUM_TMPDIR" ] && printf '%s\n' "$TMPDIR" > "$FAKE_CHROMIUM_TMPDIR"
case "$FAKE_CHROMIUM_MODE" in
  listen)
    echo "[0101/000000.000:WARNING] some start-up noise" >&2
    printf 'DevTools listening on %s \r\n' "$FAKE_CHROMIUM_URL" >&2
    exec sleep 300 ;;
  chatty-exit)
    i=1
    while [ $i -le 25 ]; do echo "line $i" >&2; i=$((i+1)); done
    exit 1 ;;
  silent-exit) exit 1 ;;
  hang) exec sleep 300 ;;
esac
