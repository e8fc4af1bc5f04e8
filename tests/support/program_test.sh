# The opening of the shell tests that drive the real program under a window manager:
#   . tests/support/program_test.sh <program> <identity.env>
# sets `bin` (the program) and `title` (from the identity the build read from config/app.json),
# `fail` (0 until a check fails) and `check NAME GOT WANT`, brings the window functions of
# x11.sh, and stops the test when there is no display or no window manager on it.

. "$(dirname "${BASH_SOURCE[0]}")/x11.sh"
bin=$1
. "$2"
title=$FOMEL_TITLE
fail=0
check() { if [ "$2" = "$3" ]; then echo "ok: $1"; else echo "FAIL: $1: got '$2', want '$3'"; fail=1; fi; }

[ -n "${DISPLAY:-}" ] || { echo "no display"; exit 1; }
wmctrl -m >/dev/null 2>&1 || { echo "no window manager on $DISPLAY"; exit 1; }
