#!/usr/bin/env bash
# check_pipeline.sh: checks the real-TeX tools that the end-to-end tests stand on, so that a
# broken peer shows up as such and not as a dvidot fault: mkfont.sh at 174, 208 and 200 dpi,
# and peer_render.sh on a rule of known place and size and on Knuth's story.tex.
set -euo pipefail

here=$(cd -- "$(dirname -- "${BASH_SOURCE[0]}")" && pwd)
unset TEXFONTS

work=$(mktemp -d "${TMPDIR:-/tmp}/check_pipeline.XXXXXX")
trap 'rm -rf -- "$work"' EXIT
cd -- "$work"

fail() {
    echo "check_pipeline: FAILED: $*" >&2
    exit 1
}

# mkfont.sh itself checks the resolution with pktype.
for res in 174 208 200; do
    "$here/mkfont.sh" cmr10 "$res" fonts gf || fail "mkfont.sh cmr10 $res"
    [[ -s fonts/$res/cmr10.pk && -s fonts/$res/cmr10.gf ]] || fail "fonts/$res/cmr10.{pk,gf}"
done
for name in cmbx10 cmsl10; do
    "$here/mkfont.sh" "$name" 200 fonts || fail "mkfont.sh $name 200"
done

# The raster of a 1472 x 2016 PBM: 184 bytes a row, after a header that gs may give a comment.
raster() { tail -c $((184 * 2016)) -- "$1"; }

# The expected raster of one black square of 200 x 200 pixels whose top left pixel is (at, at),
# for at = 180 or 200 (both multiples of 4, so the edges fall on half bytes).
square() {
    local at=$1 row="" i
    local lead=$((at / 8)) part=$((at % 8))
    for ((i = 0; i < lead; i++)); do row+='\x00'; done
    local full=$(((200 - (8 - part) % 8) / 8)) tail=$(((at + 200) % 8))
    [[ $part -ne 0 ]] && row+='\x0f'
    for ((i = 0; i < full; i++)); do row+='\xff'; done
    [[ $tail -ne 0 ]] && row+='\xf0'
    local used=$((lead + (part != 0) + full + (tail != 0)))
    for ((i = used; i < 184; i++)); do row+='\x00'; done
    head -c $((184 * at)) /dev/zero
    for ((i = 0; i < 200; i++)); do printf '%b' "$row"; done
    head -c $((184 * (2016 - at - 200))) /dev/zero
}

# A rule 1in wide and 1in deep hanging from the DVI origin.
tex '\shipout\hbox{\vrule height 0pt depth 1in width 1in}\end' </dev/null >tex.out 2>&1 ||
    fail "tex on the rule fixture"
"$here/peer_render.sh" texput.dvi fonts rule.pbm >/dev/null || fail "peer_render.sh rule"
cmp -s <(raster rule1.pbm) <(square 200) || fail "the rule is not at pixels 200..399"
"$here/peer_render.sh" texput.dvi fonts near.pbm -0.1in,-0.1in >/dev/null ||
    fail "peer_render.sh rule with offset"
cmp -s <(raster near1.pbm) <(square 180) || fail "the offset rule is not at pixels 180..379"

# story.tex stops at \vfill\eject; \end finishes the run.
tex '\input story \end' </dev/null >tex.out 2>&1 || fail "tex on story.tex"
"$here/peer_render.sh" story.dvi fonts story.pbm >/dev/null || fail "peer_render.sh story"
[[ -f story1.pbm && ! -e story2.pbm ]] || fail "story.tex did not give exactly one page"
if cmp -s <(raster story1.pbm) <(head -c $((184 * 2016)) /dev/zero); then
    fail "story.tex rendered blank"
fi

echo "check_pipeline: ok"
