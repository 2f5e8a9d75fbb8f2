#!/usr/bin/env bash
# Rebuilds the embedded fonts from Debian's packages:
#  - assets/fonts/NotoSansSC-Regular.otf: the Simplified-Chinese face ("Noto Sans CJK SC", index 2
#    of NotoSansCJK-Regular.ttc from fonts-noto-cjk) subset with fontTools to the ranges below;
#  - assets/fonts/NotoSans-Regular.ttf: copied from fonts-noto-core.
set -euo pipefail
cd "$(dirname "$0")/.."

need=()
for p in fonts-noto-cjk fonts-noto-core python3-fonttools; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || need+=("$p")
done
if [ ${#need[@]} -gt 0 ]; then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO apt-get update -qq && $SUDO apt-get install -y -qq --no-install-recommends "${need[@]}"
fi

ranges="U+0020-024F,U+0370-03FF,U+0400-04FF,U+2000-206F,U+20A0-20CF,U+2100-21FF,U+2200-22FF,\
U+2460-24FF,U+2500-257F,U+25A0-25FF,U+2E80-2FDF,U+3000-30FF,U+3100-312F,U+3130-318F,U+31F0-31FF,\
U+3200-33FF,U+3400-4DBF,U+4E00-9FFF,U+AC00-D7AF,U+F900-FAFF,U+FE30-FE4F,U+FF00-FFEF"

mkdir -p assets/fonts
/usr/bin/python3 -m fontTools.subset /usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc \
  --font-number=2 --unicodes="$ranges" --layout-features='*' --name-IDs='*' \
  --notdef-outline --no-hinting --output-file=assets/fonts/NotoSansSC-Regular.otf
cp /usr/share/fonts/truetype/noto/NotoSans-Regular.ttf assets/fonts/NotoSans-Regular.ttf
ls -l assets/fonts
