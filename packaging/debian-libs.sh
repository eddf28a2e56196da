#!/bin/sh
# Finds the C and C++ libraries of a Debian architecture, which its .deb's dependencies are derived
# from, and prints the root folder they are under: / where they are installed, as .ci/run installs
# them. Where apt cannot install them beside this machine's own (a foreign architecture's builds lag
# behind a security update, and multiarch libraries must be of one version), they are unpacked into
# DIR from the packages that apt's lists hold for that architecture, with a dpkg database of their
# own that names each file by its path there, for dpkg-shlibdeps and dpkg-query (DPKG_ADMINDIR).
# Usage: debian-libs.sh ARCH DIR; fails, saying why in one line on standard error, where neither can be had.
set -eu
arch=$1
packages="libc6 libstdc++6 libgcc-s1"
installed=yes
for package in $packages; do
    dpkg-query -W -f '${Status}' "$package:$arch" 2>/dev/null | grep -q 'ok installed' || installed=no
done
if [ $installed = yes ]; then
    echo /
    exit 0
fi
rm -rf "$2"
mkdir -p "$2/debs" "$2/root/var/lib/dpkg/info" "$2/root/var/lib/dpkg/updates"
dir=$(cd "$2" && pwd -P)
root=$dir/root admin=$dir/root/var/lib/dpkg
: >"$admin/status"
echo 1 >"$admin/info/format"  # file names qualified by architecture
for package in $packages; do
    # The newest version the lists hold, whatever pins say of installing it.
    version=$(apt-cache madison "$package:$arch" 2>/dev/null | awk -F' *[|] *' 'NR == 1 { print $2 }')
    [ -n "$version" ] || { echo "apt's lists hold no $package:$arch" >&2; exit 1; }
    (cd "$dir/debs" && apt-get download -q "$package:$arch=$version") >"$dir/apt" 2>&1 ||
        { echo "apt cannot download $package:$arch $version: $(grep -m1 '^E: ' "$dir/apt" || tail -n 1 "$dir/apt")" >&2; exit 1; }
    deb=$(ls "$dir/debs/${package}_"*"_$arch.deb")
    dpkg-deb -x "$deb" "$root"
    rm -rf "$dir/control"
    dpkg-deb -e "$deb" "$dir/control"
    { grep -v '^Status:' "$dir/control/control"; echo 'Status: install ok installed'; echo; } >>"$admin/status"
    dpkg-deb --fsys-tarfile "$deb" | tar -t | sed -e "s|^\./|$root/|" -e 's|/$||' -e "s|^\.$|$root|" \
        >"$admin/info/$package:$arch.list"
    for part in symbols shlibs; do
        [ ! -f "$dir/control/$part" ] || cp "$dir/control/$part" "$admin/info/$package:$arch.$part"
    done
done
echo "$root"
