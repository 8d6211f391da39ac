#!/usr/bin/env bash
# Makes dist/nelvik-windows.zip: nelvik.exe (when the Windows build has the desktop program),
# nelvik-cli.exe, the shipped LED fonts, the demo script, and in the subfolder doc a short
# read-me in Estonian and English (LOEMIND.txt) and the notices of the libraries compiled in
# (THIRD-PARTY.txt); and beside it the installer dist/nelvik.msi of the same files
# (scripts/make-msi.sh: a per-user install with a Start-menu shortcut), when there is a
# nelvik.exe to start.
# Cross-builds with the preset windows (build-windows) first.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$root/build-windows
"$root/scripts/deps.sh"
gui=()
compgen -G "$root/ui/win32/*.cpp" >/dev/null || gui=(-DNELVIK_GUI=OFF)
(cd "$root" && cmake --preset windows "${gui[@]}" >/dev/null)
targets=(nelvik-cli nelvik_fonts)
# The desktop program is there once the build has a Windows window layer.
if cmake --build "$build" --target help | grep '^nelvik:' >/dev/null; then targets+=(nelvik); fi
cmake --build "$build" --target "${targets[@]}"

stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
folder=$stage/nelvik
# The documents go into doc: the program's open and save dialogs list the *.txt files of the
# folder it starts in, and a read-me there would be offered as a script.
docs=$folder/doc
mkdir -p "$folder" "$docs"
[ -f "$build/app/nelvik.exe" ] && cp "$build/app/nelvik.exe" "$folder/"
cp "$build/cli/nelvik-cli.exe" "$folder/"
cp "$build"/fonts/*.ldf "$folder/"
cp "$root/demo/demo.txt" "$root/demo/logo.png" "$folder/"
x86_64-w64-mingw32-strip "$folder"/*.exe

# Windows editors expect CR LF.
sed 's/$/\r/' >"$docs/LOEMIND.txt" <<'TEXT'
nelvik - videovoo valmistamise programm LED-tablole nelvik (Windows)

Paki kaust "nelvik" lahti ükskõik kuhu, näiteks C:\nelvik, ja käivita sealt nelvik.exe.
Programm otsib LED-fonte (*.ldf) ja seadete faili nelvik.cfg kaustast, kust ta käivitati,
seega hoia need failid programmiga samas kaustas. demo.txt on näidisskript: ava see menüüst.
Paigaldusprogramm nelvik.msi (administraatori õigusi pole vaja) paneb programmi kausta
%LOCALAPPDATA%\Programs\nelvik ja Start-menüüsse otsetee "Nelvik", mis käivitab programmi
selles kaustas; sinna jäävad ka nelvik.cfg ja sinu skriptid. Uuem nelvik.msi asendab vanema
ja jätab need alles, eemaldamine (Sätted -> Rakendused) samuti. Salvesta oma skriptid enda
nime all: demo.txt ja kaasa tulnud fondid vahetatakse uuendamisel välja.
Tabloo COM-pordi valid menüüst "Programmi seaded" -> "Com pordi valik"; seal on pordid
COM1..COM9. Kui adapter on COM10..COM15, anna talle Windowsi seadmehalduris number 1..9
(Seadmehaldur -> Pordid (COM ja LPT) -> adapteri Atribuudid -> Pordi sätted -> Täpsemalt ->
COM-pordi number) või saada nelvik-cli.exe abil, näiteks: nelvik-cli.exe upload demo.txt
--port 12. Muid faile ega DLL-e pole vaja. See fail ja THIRD-PARTY.txt, mis nimetab
programmidesse kompileeritud teegid ja nende litsentsid, asuvad programmi kausta alamkaustas
doc, et avamise ja salvestamise aknad neid skriptide hulgas ei näitaks.

nelvik-cli.exe on sama programm käsureal (nelvik-cli.exe --help-all): skripti kontroll,
kaadrid, GIF/PNG pildid (export), voo kodeerimine ja saatmine tablole, kell, kalibreerimine
ja seaded; --port n saadab pordile COMn (1..15); teenus (serve: HTTP API, veebileht, MQTT)
lihtsa HTTP-ga, ilma TLS-ita. Simuleeritud tablo (board) on olemas vaid Linuxi versioonis.

nelvik - makes video streams for the nelvik LED display board (Windows)

Unpack the folder "nelvik" anywhere, for example to C:\nelvik, and start nelvik.exe there.
The program looks for the LED fonts (*.ldf) and its settings file nelvik.cfg in the folder it
was started from, so keep these files beside it. demo.txt is a demo script: open it from the
menu. The installer nelvik.msi (no administrator rights needed) puts the program into
%LOCALAPPDATA%\Programs\nelvik and a shortcut "Nelvik" into the Start menu that starts it
there; nelvik.cfg and your scripts live there too. A newer nelvik.msi replaces an older one
and keeps them, as does removing the program (Settings -> Apps). Save your own scripts under
names of your own: demo.txt and the shipped fonts are replaced by an update.
Choose the board's COM port in "Programmi seaded" -> "Com pordi valik", which offers
COM1..COM9. An adapter on COM10..COM15: give it a number 1..9 in the Windows Device Manager
(Ports (COM & LPT) -> the adapter's Properties -> Port Settings -> Advanced -> COM Port
Number), or send with nelvik-cli.exe, for example: nelvik-cli.exe upload demo.txt --port 12.
No other files or DLLs are needed. This file and THIRD-PARTY.txt, which names the libraries
compiled into the programs with their licences, are in the subfolder doc of the program's
folder, so that the open and save dialogs do not list them among the scripts.

nelvik-cli.exe is the same program on the command line (nelvik-cli.exe --help-all): check a
script, frames, GIF/PNG pictures (export), encode and send the stream to the board, clock,
calibration and options; --port n sends to COMn (1..15); the service (serve: HTTP API, web
page, MQTT) over plain HTTP, without TLS. The simulated board (board) is in the Linux version
only.
TEXT

# The libraries compiled into the programs, with the notices their licences ask binaries to
# carry: CLI11, Boost, nlohmann-json and libmosquitto (nelvik-cli: serve), giflib, libpng,
# FreeType and zlib (both programs), from the same Debian sources the build compiled.
third_party() { sed -n "s/^$1:PATH=//p" "$build/CMakeCache.txt"; }
notice() {
  printf '\n==== %s ====\n\n' "$1"
  cat "$2"
}
{
  echo "nelvik.exe and nelvik-cli.exe contain the following libraries."
  echo "nelvik.exe ja nelvik-cli.exe sisaldavad järgmisi teeke."
  notice "CLI11 (nelvik-cli.exe)" /usr/share/doc/libcli11-dev/copyright
  notice "giflib" "$(third_party NELVIK_GIFLIB_SOURCE_DIR)/COPYING"
  notice "libpng" "$(third_party NELVIK_LIBPNG_SOURCE_DIR)/LICENSE"
  printf '\n==== FreeType ====\n\nPortions of this software are copyright (C) 2022 The FreeType Project\n'
  printf '(www.freetype.org). All rights reserved. Used under the FreeType License:\n\n'
  cat "$(third_party NELVIK_FREETYPE_SOURCE_DIR)/docs/FTL.TXT"
  notice "zlib" /usr/share/doc/libz-mingw-w64-dev/copyright
  notice "Boost (nelvik-cli.exe)" /usr/share/doc/libboost1.81-dev/copyright
  notice "nlohmann-json (nelvik-cli.exe)" /usr/share/doc/nlohmann-json3-dev/copyright
  mosquitto=$(third_party NELVIK_MOSQUITTO_SOURCE_DIR)
  notice "libmosquitto (nelvik-cli.exe)" "$mosquitto/LICENSE.txt"
  cat "$mosquitto/epl-v20" "$mosquitto/edl-v10"
} | sed 's/\r$//; s/$/\r/' >"$docs/THIRD-PARTY.txt"

mkdir -p "$root/dist"
rm -f "$root/dist/nelvik-windows.zip"
(cd "$stage" && cmake -E tar cf "$root/dist/nelvik-windows.zip" --format=zip nelvik)
echo "dist/nelvik-windows.zip:"
(cd "$stage" && ls -lR nelvik)

# The installer: version major.minor.patch of project() in CMakeLists.txt, as the programs'
# version information and the "Info" dialog have it.
rm -f "$root/dist/nelvik.msi"
if [ -f "$folder/nelvik.exe" ]; then
  version=$(sed -n 's/^CMAKE_PROJECT_VERSION:[A-Z]*=//p' "$build/CMakeCache.txt")
  "$root/scripts/make-msi.sh" "$folder" "$version" "$root/dist/nelvik.msi" \
    "$build/resources/nelvik.ico"
  echo "dist/nelvik.msi: version $version"
fi
