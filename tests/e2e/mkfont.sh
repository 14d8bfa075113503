#!/usr/bin/env bash
# mkfont.sh NAME RES OUTDIR [gf]
#
# Makes the Metafont font NAME at RES dots per inch in the 180-dpi 24-pin printer mode lqlores
# (modes.mf), so the glyphs are those a KX-P1124 owner would have made for the printer, and
# places it where dvidot looks for it: OUTDIR/RES/NAME.pk, and with "gf" also OUTDIR/RES/NAME.gf.
# RES is reached through mag = RES/180; mf names its output NAME.RESgf.
#
# Parallel runs into the same OUTDIR are safe: each works in its own temporary directory and the
# results are moved into place under their final names only when complete.
set -euo pipefail

usage() {
    echo "usage: $0 NAME RES OUTDIR [gf]" >&2
    exit 2
}

[[ $# -eq 3 || $# -eq 4 ]] || usage
name=$1
res=$2
outdir=$3
keepgf=0
if [[ $# -eq 4 ]]; then
    [[ $4 == gf ]] || usage
    keepgf=1
fi

# The name goes into a Metafont command line and into file names: letters, digits, _ and - only.
if ! [[ $name =~ ^[A-Za-z0-9_-]+$ ]]; then
    echo "mkfont: bad font name [$name]" >&2
    exit 2
fi
# No leading zero, so the directory name is the number mf puts into the GF name.
if ! [[ $res =~ ^[1-9][0-9]{0,3}$ ]]; then
    echo "mkfont: bad resolution [$res] (1..9999 dpi)" >&2
    exit 2
fi

for tool in mf gftopk pktype; do
    command -v "$tool" >/dev/null || {
        echo "mkfont: $tool not found (Debian: texlive-binaries)" >&2
        exit 1
    }
done

# kpathsea would take TEXFONTS as its own search path; TeX programs run without it.
unset TEXFONTS

mkdir -p -- "$outdir/$res"
dest=$(cd -- "$outdir/$res" && pwd)

work=$(mktemp -d "${TMPDIR:-/tmp}/mkfont.XXXXXX")
partial=()
trap 'rm -rf -- "$work"; rm -f -- "${partial[@]}"' EXIT

cd -- "$work"
if ! mf "\\nonstopmode; mode:=lqlores; mag:=$res/180; input $name" </dev/null >mf.out 2>&1; then
    echo "mkfont: mf failed for $name at $res dpi; its transcript:" >&2
    tail -n 30 mf.out >&2
    exit 1
fi

gf="$name.${res}gf"
if [[ ! -f $gf ]]; then
    echo "mkfont: mf did not write $gf; it wrote:" >&2
    ls -- *gf >&2 2>/dev/null || echo "  (no GF file)" >&2
    exit 1
fi

# "./" keeps a name that starts with "-" from reading as an option.
gftopk "./$gf" "./$name.pk" >gftopk.out 2>&1 || {
    echo "mkfont: gftopk failed for $gf:" >&2
    cat gftopk.out >&2
    exit 1
}

# pktype reports the resolution it derives from hppp; it must be the one asked for.
# (Its whole output is taken first: grep -q under pipefail could fail the pipe with SIGPIPE.)
resline=$(pktype "./$name.pk" 2>&1 | grep -m1 '^Resolution:' || true)
if [[ $resline != *"($res dpi)"* ]]; then
    echo "mkfont: $name.pk does not have a resolution of $res dpi: [$resline]" >&2
    exit 1
fi

# Copy next to the destination first, then rename: a reader never sees half a file.
place() {
    local tmp="$dest/.$2.$$"
    partial+=("$tmp")
    cp -- "$1" "$tmp"
    mv -f -- "$tmp" "$dest/$2"
}
place "$name.pk" "$name.pk"
if [[ $keepgf -eq 1 ]]; then
    place "$gf" "$name.gf"
fi
