#!/usr/bin/env bash
# Renders the bundle icons from icon.mvg (ImageMagick's own vector format, so no SVG
# delegate is needed). The PNG, ICO and ICNS files are committed; run this only after
# changing the drawing. Needs imagemagick and icnsutils.
set -euo pipefail
cd "$(dirname "$0")"

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

convert -background none MVG:icon.mvg "PNG32:$work/master.png"
render() { # size output
  convert "$work/master.png" -filter Lanczos -resize "$1x$1" -depth 8 "PNG32:$2"
}

render 32 32x32.png
render 128 128x128.png
render 256 128x128@2x.png

# Windows icon: six sizes, 32-bit colour.
for size in 16 24 32 48 64 256; do render "$size" "$work/$size.png"; done
convert "$work"/{16,24,32,48,64,256}.png icon.ico

# macOS icon: the sizes icnsutils can store as PNG.
for size in 16 32 128 256 512; do render "$size" "$work/icns-$size.png"; done
png2icns icon.icns "$work"/icns-{16,32,128,256,512}.png >/dev/null
