#!/usr/bin/env bash
# peer_render.sh DVI PKDIR OUT.pbm [OFFSET]
#
# Renders DVI at 200 dpi with dvips and Ghostscript into one raw PBM of 1472 x 2016 pixels per
# page (OUT1.pbm, OUT2.pbm, ... for OUT.pbm), with the glyphs taken only from the PK files of
# PKDIR laid out as dvidot reads them: PKDIR/RES/NAME.pk. The result is the peer picture that
# dvidot's page bitmap at -m1000 (200 pixels per inch) is compared with.
#
# OFFSET moves the page origin from dvips' 1in,1in (200 pixels at 200 dpi) and is handed to
# dvips -O, e.g. -0.1in,-0.1in puts it at 180 pixels, where dvidot's default 1-inch offset
# (1in times 180) puts it.
set -euo pipefail

usage() {
    echo "usage: $0 DVI PKDIR OUT.pbm [OFFSET]" >&2
    exit 2
}

[[ $# -eq 3 || $# -eq 4 ]] || usage
dvi=$1
pkdir=$2
out=$3
offset=${4:-}

unit='-?([0-9]+\.?[0-9]*|\.[0-9]+)(in|cm|mm|pt|bp|pc|dd|cc|sp)'
if [[ -n $offset ]] && ! [[ $offset =~ ^$unit,$unit$ ]]; then
    echo "peer_render: bad offset [$offset] (expected e.g. -0.1in,-0.1in)" >&2
    exit 2
fi
if [[ $out != *.pbm ]]; then
    echo "peer_render: output name must end in .pbm: [$out]" >&2
    exit 2
fi
[[ -f $dvi ]] || {
    echo "peer_render: no DVI file [$dvi]" >&2
    exit 1
}
[[ -d $pkdir ]] || {
    echo "peer_render: no font directory [$pkdir]" >&2
    exit 1
}
for tool in dvips gs; do
    command -v "$tool" >/dev/null || {
        echo "peer_render: $tool not found" >&2
        exit 1
    }
done

abspath() { # an absolute path, so no argument can start with "-" or depend on the cwd
    local dir
    dir=$(cd -- "$(dirname -- "$1")" && pwd)
    printf '%s/%s\n' "${dir%/}" "$(basename -- "$1")"
}
dvi=$(abspath "$dvi")
pkdir=$(cd -- "$pkdir" && pwd)
mkdir -p -- "$(dirname -- "$out")"
out=$(abspath "$out")

work=$(mktemp -d "${TMPDIR:-/tmp}/peer_render.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
# The directory becomes a kpathsea path, where ":", "$", "!" and "," have meanings.
if ! [[ $work =~ ^[A-Za-z0-9/._-]+$ ]]; then
    echo "peer_render: temporary directory [$work] is not usable as a search path" >&2
    exit 1
fi

# kpathsea looks for a PK font as NAME.DPIpk in each PKFONTS directory (or as dpiDPI/NAME.pk),
# never as DPI/NAME.pk, so the dvidot layout is mirrored by a flat tree of symbolic links.
nfonts=0
shopt -s nullglob
for f in "$pkdir"/*/*.pk; do
    res=$(basename -- "$(dirname -- "$f")")
    name=$(basename -- "$f" .pk)
    [[ $res =~ ^[1-9][0-9]*$ && $name =~ ^[A-Za-z0-9_-]+$ ]] || continue
    ln -s -- "$f" "$work/$name.${res}pk"
    nfonts=$((nfonts + 1))
done
# dvidot rounds a size to the nearest magnification of its table (cmss8 at 6pt, 150 dpi, to
# 152), beyond kpathsea's tolerance of one dpi: such a file also stands for the resolutions two
# and three dpi away that no file of the font covers, so that the peer sets the same glyphs.
for f in "$pkdir"/*/*.pk; do
    res=$(basename -- "$(dirname -- "$f")")
    name=$(basename -- "$f" .pk)
    [[ $res =~ ^[1-9][0-9]*$ && $name =~ ^[A-Za-z0-9_-]+$ ]] || continue
    for d in -2 2 -3 3; do
        r=$((res + d))
        covered=0
        for near in $((r - 1)) "$r" $((r + 1)); do
            [[ -f $pkdir/$near/$name.pk ]] && covered=1
        done
        [[ $covered -eq 0 && ! -e $work/$name.${r}pk ]] && ln -s -- "$f" "$work/$name.${r}pk"
    done
done
shopt -u nullglob
if [[ $nfonts -eq 0 ]]; then
    echo "peer_render: no RES/NAME.pk files under [$pkdir]" >&2
    exit 1
fi

# gs expands % in the output name; OUT%d.pbm gives one file per page, counted from 1.
stem=${out%.pbm}
pattern="${stem//\%/%%}%d.pbm"
# Pages left from an earlier render would pass for pages of this one.
pagefiles() { # OUT1.pbm, OUT2.pbm, ... as they exist now
    local f
    for f in "$stem"[0-9]*.pbm; do
        [[ -f $f && ${f#"$stem"} =~ ^[0-9]+\.pbm$ ]] && printf '%s\n' "$f"
    done
    return 0
}
while IFS= read -r old; do
    rm -f -- "$old"
done < <(pagefiles)

# dvips: only our bitmaps (-u /dev/null: no PostScript font map; -M and MKTEXPK=0: no font
# making), no personal configuration (DVIPSRC), no shell escapes or absolute names from the
# DVI file (-R2), and a paper exactly as large as the gs page: dvips hangs the page from the
# top of its paper, so with the default A4 or letter every row would sit 323 or 184 pixels
# too high. TEXFONTS, TEXPKS and GLYPHFONTS would be searched for PK files too.
psargs=(-R2 -q -M -D 200 -u /dev/null -T "7.36in,10.08in")
[[ -n $offset ]] && psargs+=(-O "$offset")
psargs+=(-o - "$dvi")

set +e
env -u TEXFONTS -u TEXPKS -u GLYPHFONTS -u PKFONTS_dvips \
    PKFONTS="$work" MKTEXPK=0 DVIPSRC=/dev/null \
    dvips "${psargs[@]}" 2>"$work/dvips.err" |
    gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pbmraw -r200 -g1472x2016 -dFIXEDMEDIA \
        "-sOutputFile=$pattern" -c "0 0 .setfilladjust2" -f - >"$work/gs.out" 2>&1
status=("${PIPESTATUS[@]}")
set -e

# A failed render leaves no pages behind that a comparison could take for good ones.
fail() {
    echo "peer_render: $1" >&2
    cat "$2" >&2
    while IFS= read -r page; do
        rm -f -- "$page"
    done < <(pagefiles)
    exit 1
}
# dvips carries on with another font (or blank characters) and exits 0 when a font is missing,
# and it uses a PK file whose checksum differs from the TFM's: both are failures here.
if [[ ${status[0]} -ne 0 ]] || grep -qE 'not found|Checksum mismatch' "$work/dvips.err"; then
    fail "dvips failed (exit ${status[0]}):" "$work/dvips.err"
fi
if [[ -s $work/dvips.err ]]; then
    cat "$work/dvips.err" >&2
fi
if [[ ${status[1]} -ne 0 ]]; then
    fail "gs failed (exit ${status[1]}):" "$work/gs.out"
fi

mapfile -t pages < <(pagefiles)
if [[ ${#pages[@]} -eq 0 ]]; then
    echo "peer_render: gs wrote no page" >&2
    exit 1
fi
echo "peer_render: ${#pages[@]} page(s) in ${stem}N.pbm"
