#!/usr/bin/env bash
# Runs mkContent's commands once each and checks what they leave behind: the
# files' leading bytes, and no file at all when a command fails.
set -euo pipefail
mk="$1"
dir="$2"
rm -rf "$dir"
mkdir -p "$dir"
cd "$dir"

head_hex() { od -An -tx1 -N"$2" "$1" | tr -d ' \n'; }
expect() {
  if [ "$2" != "$3" ]; then
    echo "FAIL: $1: got $2, want $3"
    exit 1
  fi
}

"$mk" picture a.tga 8 4 type=10 bits=24 topdown=1
expect "tga type, size, depth, descriptor" "$(od -An -tx1 -j2 -N1 a.tga | tr -d ' ')$(od -An -tx1 -j12 -N6 a.tga | tr -d ' ')" "0a0800040018""20"
"$mk" picture b.psd 4 4 mode=3 channels=4 rle=1
expect "psd signature and version" "$(head_hex b.psd 6)" "384250530001"
"$mk" picture c.jpg 16 16 kind=cmyk
expect "jpeg start" "$(head_hex c.jpg 2)" "ffd8"

# A picture read back: the TGA as a grey PSD of the same size.
"$mk" picture d.psd from=a.tga mode=1
expect "psd from tga: channels, height, width, mode" "$(od -An -tx1 -j12 -N14 d.psd | tr -d ' ')" "0001""00000004""00000008""0008""0001"
if "$mk" picture e.psd from=missing.tga 2>/dev/null; then echo "FAIL: a missing picture accepted"; exit 1; fi

# A 2x2 texture of format 21 (32 bits), one level, 16 plain bytes.
ddsx() {
  printf 'DDSx\x15\x00\x00\x00\x00\x00\x00\x00\x02\x00\x02\x00\x01\x00\x01\x00\x20\x00\x00\x00\x10\x00\x00\x00\x00\x00\x00\x00'
  printf '%s' "$1"
}
ddsx 0123456789abcdef >t.ddsx
"$mk" dxp p.dxp.bin 'b*=t.ddsx' 'a*?Q1=t.ddsx' --hq 'a*=t.ddsx' --cache-image cache.vromfs.bin res/p.dxp.bin
expect "dxp label and version" "$(head_hex p.dxp.bin 8)" "4478503202000000"
expect "three names" "$(od -An -tu4 -j20 -N4 p.dxp.bin | tr -d ' ')" "3"
expect "image label" "$(head_hex cache.vromfs.bin 4)" "56524673"
grep -q 'res/p.dxp.bincache.bin' cache.vromfs.bin || { echo "FAIL: cache name missing from the image"; exit 1; }

# A resource pack of two resources, the second referring to the first and to nothing.
printf 'AAAA' >a.bin
printf 'BBBBBB' >b.bin
"$mk" grp p.grp 0x88B7A117:fx/a=a.bin 7:fx/b=b.bin --refs 'fx/b=fx/a,' --cache-image grp.vromfs.bin res/p.grp
expect "grp label" "$(head_hex p.grp 4)" "47525032"
expect "grp size word" "$(od -An -tu4 -j12 -N4 p.grp | tr -d ' ')" "$(($(stat -c %s p.grp) - 16))"
expect "grp names, real and game records" "$(od -An -tu4 -j20 -N4 p.grp | tr -d ' ')$(od -An -tu4 -j36 -N4 p.grp | tr -d ' ')$(od -An -tu4 -j52 -N4 p.grp | tr -d ' ')" "222"
expect "grp ends with the data" "$(tail -c 10 p.grp)" "AAAABBBBBB"
grep -q 'res/p.grpcache.bin' grp.vromfs.bin || { echo "FAIL: grp cache name missing from the image"; exit 1; }
if "$mk" grp bad.grp 0:x=a.bin 2>/dev/null; then echo "FAIL: class id 0 accepted"; exit 1; fi
if "$mk" grp bad.grp 1:x=a.bin --refs y=x 2>/dev/null; then echo "FAIL: refs of a missing resource accepted"; exit 1; fi

printf 'tex{\n  name:t="x.ddsx"\n  wd:r=2\n  ht:r=2\n}\n' >atlas.blk
"$mk" tabin a.ta.bin atlas.blk t.ddsx
expect "ta.bin magic" "$(head_hex a.ta.bin 4)" "0054412e"
expect "ta.bin size" "$(stat -c %s a.ta.bin)" "$((8 + $(stat -c %s atlas.blk) + 48))"

# Textures of the picture commands' pictures: a whole DXT1 chain of a made
# picture (16x8: 64 + 16 + 8 + 8 + 8 bytes), the TGA above packed as 32 bits.
"$mk" ddsx m.ddsx 16 8 format=dxt1 levels=0
expect "ddsx label, format, size, levels" "$(head_hex m.ddsx 17)" "44445378""44585431""00000000""1000""0800""05"
expect "ddsx data size" "$(od -An -tu4 -j24 -N4 m.ddsx | tr -d ' ')" "104"
"$mk" ddsx z.ddsx from=a.tga pack=zlib levels=2
expect "ddsx zlib flag" "$(od -An -tx1 -j11 -N1 z.ddsx | tr -d ' ')" "80"
expect "ddsx unpacked size" "$(od -An -tu4 -j24 -N4 z.ddsx | tr -d ' ')" "$((8 * 4 * 4 + 4 * 2 * 4))"
"$mk" dxp m.dxp.bin 'm=m.ddsx' 'z=z.ddsx'
if "$mk" ddsx bad.ddsx 4 4 format=dxt9 2>/dev/null; then echo "FAIL: format dxt9 accepted"; exit 1; fi

# The shader-dump builder through its subcommand: an empty description is an empty dump.
: >empty.blk
"$mk" shdump empty.blk e.shdump.bin
expect "dump label" "$(od -An -c -N4 e.shdump.bin | tr -d ' ')" "VSPS"
"$mk" guishdump gui.shdump.bin
expect "GUI dump label" "$(od -An -c -N4 gui.shdump.bin | tr -d ' ')" "VSPS"
printf 'bogus{x:i=1}' >bad.blk
if "$mk" shdump bad.blk bad.shdump.bin 2>/dev/null; then echo "FAIL: a bad description accepted"; exit 1; fi

# Effect content: a blob with a curve and an emitter, its effect record, and
# both texture record forms.
"$mk" fxblob fx.bin ver:3 const:2.5 emitter:1,2,3,4,1,0,2 ref:0
expect "fx blob: version, constant form, emitter version" "$(head_hex fx.bin 16)" "03000000""ffffffff""00000000""00002040"
expect "fx blob size" "$(stat -c %s fx.bin)" "52"
"$mk" fxrec fx.rec FlowPs fx.bin
expect "fx record: name length, name, block length" "$(head_hex fx.rec 12)" "0600""466c6f775073""34000000"
"$mk" texrec named.rec name=abcde
expect "named texture record, padded" "$(head_hex named.rec 16)" "ffffffff""05000000""6162636465000000"
if "$mk" fxblob bad.fx seg:x/1/2 2>/dev/null; then echo "FAIL: a bad fxblob item accepted"; exit 1; fi

# Failures leave nothing behind.
if "$mk" dxp dup.dxp.bin 'a=t.ddsx' 'a=t.ddsx' 2>/dev/null; then echo "FAIL: repeated names accepted"; exit 1; fi
[ ! -e dup.dxp.bin ] || { echo "FAIL: a refused pack was written"; exit 1; }
printf 'DDSx' >short.ddsx
if "$mk" dxp short.dxp.bin 'a=short.ddsx' 2>/dev/null; then echo "FAIL: a cut DDSx file accepted"; exit 1; fi
if "$mk" picture bad.tga 4 4 type=5 2>/dev/null; then echo "FAIL: type 5 accepted"; exit 1; fi
set +e
"$mk" bogus >/dev/null 2>&1
expect "unknown command status" "$?" "2"
set -e
leftover=$(ls | grep -E '^(dup|bad\.(tga|shdump|ddsx|grp|fx)|e\.psd)|short\.dxp|\.part|\.tmp' || true)
expect "files left by failures" "$leftover" ""
echo "mkContent: all checks passed"
