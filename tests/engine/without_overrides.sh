#!/bin/sh
# SPDX-License-Identifier: GPL-3.0-or-later
# Runs a test as root runs it without the overrides that let root read, write and
# chmod what is not its own (CI runs as root): a folder of another user is then
# refused for what it is, and not merely passed. As any other user, runs it as it is.
if [ "$(id -u)" = 0 ]; then
    exec setpriv --bounding-set=-dac_override,-dac_read_search,-fowner -- "$@"
fi
exec "$@"
