#!/usr/bin/env bash
# The set-up's deb-src entries come from the machine's own package sources: the
# same addresses, suites, components and keys, for the release's suites only;
# and the set-up script names no package address of its own.
set -euo pipefail
script=$1
setup=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail=0
check() { # what expected actual
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1"; echo "--- expected"; printf '%s\n' "$2"; echo "--- got"; printf '%s\n' "$3"; fail=1
  fi
}

apt=$work/apt
mkdir -p "$apt/sources.list.d"
cat > "$apt/sources.list" <<'LIST'
# a mirror of the release, a third-party archive and an existing source entry
deb [arch=amd64 signed-by=/usr/share/keyrings/mirror.gpg] http://mirror.example.org/debian bookworm main contrib
deb http://mirror.example.org/debian bookworm-updates main   # trailing comment
#deb http://disabled.example.org/debian bookworm main
deb https://vendor.example.com/apt stable main
deb-src http://mirror.example.org/debian bookworm main
LIST
cat > "$apt/sources.list.d/security.sources" <<'SOURCES'
# deb822 entries
Types: deb
URIs: http://security.example.org/debian-security http://security2.example.org/debian-security
Suites: bookworm-security
Components: main non-free-firmware
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD3K87ZM18gzyQZJD+w
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb
URIs: http://off.example.org/debian
Suites: bookworm
Components: main
Enabled: no

Types: deb deb-src
URIs: http://mirror.example.org/debian
Suites: bookworm bookworm-backports trixie
Components: main
SOURCES
echo "deb http://ignored.example.org/debian bookworm main" > "$apt/sources.list.d/other.list.disabled"

expected='Types: deb-src
URIs: http://mirror.example.org/debian
Suites: bookworm
Components: main contrib
Signed-By: /usr/share/keyrings/mirror.gpg

Types: deb-src
URIs: http://mirror.example.org/debian
Suites: bookworm-updates
Components: main

Types: deb-src
URIs: http://security.example.org/debian-security
Suites: bookworm-security
Components: main non-free-firmware
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD3K87ZM18gzyQZJD+w
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb-src
URIs: http://security2.example.org/debian-security
Suites: bookworm-security
Components: main non-free-firmware
Signed-By:
 -----BEGIN PGP PUBLIC KEY BLOCK-----
 .
 mQINBGPL0BUBEADmW5NdOOHwPIJlgPu6JDcKw/NZJPR8lsD3K87ZM18gzyQZJD+w
 -----END PGP PUBLIC KEY BLOCK-----

Types: deb-src
URIs: http://mirror.example.org/debian
Suites: bookworm-backports
Components: main'
check "entries of the release" "$expected" "$(bash "$script" "$apt" bookworm)"

# Nothing of the release: nothing at all.
check "another release" "" "$(bash "$script" "$apt" bullseye)"
empty=$work/empty
mkdir -p "$empty/sources.list.d"
check "no sources" "" "$(bash "$script" "$empty" bookworm)"

# The set-up script itself holds no package address.
if grep -nE '(https?|ftp)://' "$setup"; then
  echo "FAIL: the set-up script names an address"; fail=1
fi
[ $fail -eq 0 ] && echo "deb-src entries: ok"
exit $fail
