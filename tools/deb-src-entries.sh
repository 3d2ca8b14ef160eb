#!/usr/bin/env bash
# Prints source-package entries (deb822, "Types: deb-src") for the release's own
# package archives: one for each enabled binary entry of the apt configuration
# whose suites belong to the release, with the same addresses, suites,
# components and key. Prints nothing when there is no such entry.
# Usage: deb-src-entries.sh [apt configuration folder] [release code name]
set -euo pipefail
apt_dir=${1:-/etc/apt}
codename=${2:-$(. /etc/os-release && echo "${VERSION_CODENAME:-}")}
[ -n "$codename" ] || { echo "deb-src-entries: no release code name" >&2; exit 1; }

files=()
[ -f "$apt_dir/sources.list" ] && files+=("$apt_dir/sources.list")
for f in "$apt_dir"/sources.list.d/*.list "$apt_dir"/sources.list.d/*.sources; do
  [ -f "$f" ] && files+=("$f")
done
[ ${#files[@]} -gt 0 ] || exit 0

awk -v codename="$codename" '
function ours(suite) {
  return suite == codename || index(suite, codename "-") == 1 || index(suite, codename "/") == 1
}
# Prints one entry unless the same address and suite were printed before.
function emit(uri, suites, comps, key,    n, list, i, kept) {
  n = split(suites, list, /[ \t]+/)
  kept = ""
  for (i = 1; i <= n; i++)
    if (list[i] != "" && ours(list[i]) && !((uri, list[i]) in seen)) {
      seen[uri, list[i]] = 1
      kept = kept (kept == "" ? "" : " ") list[i]
    }
  if (kept == "" || uri == "") return
  printf "Types: deb-src\nURIs: %s\nSuites: %s\nComponents: %s\n", uri, kept, comps
  if (key != "") printf "Signed-By:%s%s\n", (substr(key, 1, 1) == "\n" ? "" : " "), key
  printf "\n"
}
function flush(    t, n, i, isDeb) {
  if (inStanza) {
    n = split(f["types"], t, /[ \t]+/)
    isDeb = 0
    for (i = 1; i <= n; i++) if (t[i] == "deb") isDeb = 1
    if (isDeb && tolower(f["enabled"]) != "no") {
      n = split(f["uris"], t, /[ \t]+/)
      for (i = 1; i <= n; i++) if (t[i] != "") emit(t[i], f["suites"], f["components"], f["signed-by"])
    }
  }
  delete f
  inStanza = 0
  last = ""
}
FNR == 1 { flush() }
FILENAME ~ /\.sources$/ {
  if ($0 ~ /^[ \t]*#/) next
  if ($0 ~ /^[ \t]*$/) { flush(); next }
  if ($0 ~ /^[ \t]/) {  # a continuation line (a key block), kept as it stands
    if (last != "") f[last] = f[last] "\n" $0
    next
  }
  name = tolower(substr($0, 1, index($0, ":") - 1))
  value = substr($0, index($0, ":") + 1)
  sub(/^[ \t]+/, "", value)
  sub(/[ \t]+$/, "", value)
  f[name] = value
  last = name
  inStanza = 1
  next
}
{
  sub(/#.*/, "")
  if ($1 != "deb") next
  i = 2
  key = ""
  if ($2 ~ /^\[/) {  # options, possibly spread over several words
    opts = ""
    for (; i <= NF; i++) {
      opts = opts " " $i
      if ($i ~ /\]$/) { i++; break }
    }
    gsub(/[\[\]]/, " ", opts)
    n = split(opts, o, /[ \t]+/)
    for (k = 1; k <= n; k++) if (index(o[k], "signed-by=") == 1) key = substr(o[k], 11)
  }
  uri = $i
  suite = $(i + 1)
  comps = ""
  for (k = i + 2; k <= NF; k++) comps = comps (comps == "" ? "" : " ") $k
  emit(uri, suite, comps, key)
}
END { flush() }
' "${files[@]}"
