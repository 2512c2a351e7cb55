#!/usr/bin/env bash
# Draws the program's icons with ImageMagick: a log page with a folded corner,
# two text lines and a bar chart. The drawing lives on a 16 x 16 grid so that
# every size is an integer scale of it and the 16 px icon stays pixel-sharp.
# Run it from anywhere; it rewrites the PNGs and the .ico beside itself.
set -euo pipefail
cd "$(dirname "$0")"

outline='#22324d'
page='#ffffff'
fold='#c5d3e8'
text='#7d8a9c'
bars=('#2f6fd0' '#2e9e4f' '#e07b1f')

# Grid points ("x,y ...", edges of the 16-grid) to pixel coordinates at scale $1.
# Antialiased fills cover pixel areas, so edges map straight; without
# antialiasing a pixel is filled when its centre is inside, hence the offset.
points() {
    local scale=$1 offset=0
    [ "$scale" -eq 1 ] && offset=-0.5
    shift
    awk -v k="$scale" -v s="$offset" '{ for (i = 1; i <= NF; ++i) { split($i, p, ",");
        printf "%s%g,%g", (i > 1 ? " " : ""), p[1] * k + s, p[2] * k + s } }' <<<"$*"
}

draw() {
    local size=$1 file=$2
    local k=$((size / 16))
    local aa=-antialias
    [ "$size" -le 16 ] && aa=+antialias
    local d=()
    d+=(-fill "$outline" -draw "polygon $(points "$k" 2,0 10,0 14,4 14,16 2,16)")
    d+=(-fill "$page" -draw "polygon $(points "$k" 3,1 9,1 9,5 13,5 13,15 3,15)")
    d+=(-fill "$fold" -draw "polygon $(points "$k" 10,1 10,4 13,4)")
    d+=(-fill "$text" -draw "polygon $(points "$k" 4,3 8,3 8,4 4,4)")
    d+=(-fill "$text" -draw "polygon $(points "$k" 4,6 12,6 12,7 4,7)")
    d+=(-fill "${bars[0]}" -draw "polygon $(points "$k" 4,11 6,11 6,14 4,14)")
    d+=(-fill "${bars[1]}" -draw "polygon $(points "$k" 7,9 9,9 9,14 7,14)")
    d+=(-fill "${bars[2]}" -draw "polygon $(points "$k" 10,8 12,8 12,14 10,14)")
    convert -size "${size}x${size}" xc:none "$aa" -stroke none "${d[@]}" \
        -define png:exclude-chunks=date,time -strip "PNG32:$file"
}

draw 16 icon_016x016.png
draw 32 icon_032x032.png
draw 48 icon_048x048.png
draw 128 icon_128x128.png
convert icon_016x016.png icon_032x032.png icon_048x048.png zkvlogreader.ico
