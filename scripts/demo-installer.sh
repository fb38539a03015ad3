#!/bin/sh
# A stand-in installer for demonstrations and tests of the upgrade: it installs nothing and
# only records that it ran, and as what (the program runs it from a sealed memory file).
record="${XDG_DATA_HOME:-$HOME/.local/share}/zentrel-otp-demo-installer.log"
echo "$(date '+%Y-%m-%d %H:%M:%S') demo installer ran as $0" >>"$record"
echo "demo installer: recorded in $record"
