#!/usr/bin/env bash
# The Windows installer and zip (scripts/package-windows.sh) as an
# administrator meets them, under Wine, in a Wine prefix made fresh for the
# run:
#   1. built: the installer's name, maker, version (the project's), scope and
#      platform; the zip's files
#   2. silent installation (msiexec /i ... /qn): the bundle in
#      C:\Program Files\Common Files\VST3, the CLAP file in
#      C:\Program Files\Common Files\CLAP, lx4-host.exe in
#      C:\Program Files\Quilbex\Tarnik Tendra LX-4 Input, all as in the zip;
#      one entry among the installed programs (the Uninstall key) with name,
#      publisher, version, install location and an uninstall command;
#      lx4-host.exe info answering on the installed bundle, which reports the
#      installer's version, and on the installed CLAP file; Steinberg's
#      validator passing on the bundle
#   3. installed again: the same file, the same version built again (another
#      product code), a newer version (an installer of the next patch
#      version, built for this test), and then the older one over the newer,
#      which must be refused: one copy and one entry after each
#   4. silent removal through the entry's product code (msiexec /x {...}
#      /qn): no file, folder, entry or registry record of it left (the
#      prefix's registry files searched for its names and codes, which were
#      found there while it was installed)
#   5. with another plug-in in the VST3 and CLAP folders and another Quilbex program
#      in C:\Program Files\Quilbex, installed and removed (msiexec /x FILE
#      /qn): theirs stay as they were
#
#   tests/windows/installer_wine_check.sh BUILD_DIR SCRATCH_DIR
#
# BUILD_DIR is a Release Windows build (build-windows); SCRATCH_DIR is
# emptied and holds the installers, the prefix and the logs. Steinberg's
# validator is ../shared/tools/vst3-validator.exe beside the project: where it
# is absent every other check still runs, and the status is 77 (skipped)
# when they pass. Exit status 0 pass, 1 fail, 77 skipped.
set -uo pipefail

[ $# -eq 2 ] || { echo "usage: $0 BUILD_DIR SCRATCH_DIR" >&2; exit 2; }
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
build=$(cd "$1" && pwd) || exit 2
scratch=$2
case "$scratch" in /*) ;; *) scratch="$PWD/$scratch" ;; esac
validator="$root/../shared/tools/vst3-validator.exe"

product="Tarnik Tendra LX-4 Input"
maker=Quilbex
bundle_name="$product.vst3"
vst3_dir='C:\Program Files\Common Files\VST3'
clap_name="$product.clap"
clap_dir='C:\Program Files\Common Files\CLAP'
win_clap="$clap_dir\\$clap_name"
install_dir="C:\\Program Files\\$maker\\$product"
win_bundle="$vst3_dir\\$bundle_name"
win_host="$install_dir\\lx4-host.exe"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'

passed=0
failed=0
ok() { passed=$((passed + 1)); echo "PASS: $*"; }
bad() { failed=$((failed + 1)); echo "FAIL: $*"; }
check() { # DESCRIPTION COMMAND...: passes when the command succeeds
  local what=$1
  shift
  if "$@"; then ok "$what"; else bad "$what"; fi
}
started=$SECONDS
step_started=$SECONDS
step() {
  echo "=== $* (at $((SECONDS - started)) s)"
  step_started=$SECONDS
}

rm -rf "$scratch"
mkdir -p "$scratch"
prefix="$scratch/prefix"
prefix_script="$here/wine-prefix.sh"
prefix_running=0
start_prefix() { bash "$prefix_script" start "$prefix" && prefix_running=1; }
stop_prefix() {
  [ "$prefix_running" = 1 ] || return 0
  bash "$prefix_script" stop "$prefix"
  prefix_running=0
}
trap stop_prefix EXIT
# Windows paths: Wine shows the build machine's root as drive Z:, and the
# prefix's drive_c as C:.
windows_path() { local path=$1; echo "Z:${path//\//\\}"; }
linux_path() { # C:\... -> the prefix's file
  local path=${1#C:\\}
  echo "$prefix/drive_c/${path//\\//}"
}

# --- 1. Built.
step "1. The installers and the zip, built by scripts/package-windows.sh"
project_version=$(sed -nE 's/^project\([^)]*VERSION ([0-9][0-9.]*).*/\1/p' "$root/CMakeLists.txt" | head -n 1)
IFS=. read -r major minor patch <<<"$project_version"
newer_version="$major.$minor.$((patch + 1))"
# package OUT_DIR [ENVIRONMENT...]: the files it printed, in $scratch/OUT_DIR.list
package() {
  local out=$1
  shift
  mkdir -p "$scratch/$out"
  env LX4_PACKAGE_OUT="$scratch/$out" "$@" bash "$root/scripts/package-windows.sh" "$build" \
    >"$scratch/$out.list" 2>"$scratch/$out.log" || { echo "scripts/package-windows.sh failed:"; tail -n 20 "$scratch/$out.log"; return 1; }
}
if ! package v1 || ! package rebuilt LX4_INSTALLER_VERSION="$project_version" ||
  ! package newer LX4_INSTALLER_VERSION="$newer_version"; then
  bad "the installers could not be built"
  echo "installer_wine_check: $passed passed, $failed failed"
  exit 1
fi
msi=$(tail -n 1 "$scratch/v1.list")
zip=$(sed -n '$d; p' "$scratch/v1.list" | tail -n 1)
rebuilt_msi=$(tail -n 1 "$scratch/rebuilt.list")
newer_msi=$(tail -n 1 "$scratch/newer.list")
check "package-windows.sh printed the installer last ($(basename "$msi")) and the zip before it ($(basename "$zip"))" \
  test -f "$msi" -a -f "$zip" -a "${msi%.msi}" = "${zip%.zip}" -a "$(wc -l <"$scratch/v1.list")" = 2
check "an installer built for a given version prints no zip" test "$(wc -l <"$scratch/newer.list")" = 1

property() { msiinfo export "$1" Property | tr -d '\r' | awk -F'\t' -v name="$2" '$1 == name { print $2 }'; }
expect_property() { # MSI NAME VALUE
  local value
  value=$(property "$1" "$2")
  if [ "$value" = "$3" ]; then ok "$(basename "$1"): $2 = $value"; else bad "$(basename "$1"): $2 = '$value', expected '$3'"; fi
}
expect_property "$msi" ProductName "$product"
expect_property "$msi" Manufacturer "$maker"
expect_property "$msi" ProductVersion "$project_version"
expect_property "$msi" ALLUSERS 1
expect_property "$newer_msi" ProductVersion "$newer_version"
template=$(msiinfo suminfo "$msi" | sed -n 's/^Template: //p')
check "the installer is for 64-bit Windows (template $template)" test "$template" = "x64;1033"
product_code=$(property "$msi" ProductCode)
rebuilt_code=$(property "$rebuilt_msi" ProductCode)
newer_code=$(property "$newer_msi" ProductCode)
upgrade_code=$(property "$msi" UpgradeCode)
check "every build has a product code of its own ($product_code, $rebuilt_code, $newer_code)" \
  test -n "$product_code" -a "$product_code" != "$rebuilt_code" -a "$product_code" != "$newer_code" -a "$rebuilt_code" != "$newer_code"
check "every build has the one upgrade code $upgrade_code" \
  test -n "$upgrade_code" -a "$(property "$rebuilt_msi" UpgradeCode)" = "$upgrade_code" -a "$(property "$newer_msi" UpgradeCode)" = "$upgrade_code"

zip_folder="$product $project_version"
expected_zip=$(printf '%s\n' "$zip_folder/" "$zip_folder/README.txt" "$zip_folder/lx4-host.exe" "$zip_folder/$clap_name" \
  "$zip_folder/$bundle_name/" \
  "$zip_folder/$bundle_name/Contents/" "$zip_folder/$bundle_name/Contents/x86_64-win/" \
  "$zip_folder/$bundle_name/Contents/x86_64-win/$bundle_name" | LC_ALL=C sort)
zip_list=$(unzip -Z1 "$zip" | LC_ALL=C sort)
if [ "$zip_list" = "$expected_zip" ]; then
  ok "the zip holds the bundle, the CLAP file, lx4-host.exe and README.txt in \"$zip_folder\""
else
  bad "the zip holds:"$'\n'"$zip_list"$'\n'"expected:"$'\n'"$expected_zip"
fi
unzip -q "$zip" -d "$scratch/unzipped"
unzipped="$scratch/unzipped/$zip_folder"
check "README.txt in the zip names the VST3 and the CLAP folder" \
  bash -c 'grep -qF "$1" "$3" && grep -qF "$2" "$3"' _ "$vst3_dir" "$clap_dir" "$unzipped/README.txt"
check "the bundle in the zip is a 64-bit Windows DLL" \
  bash -c 'x86_64-w64-mingw32-objdump -f "$1" | grep -q "file format pei-x86-64"' _ \
  "$unzipped/$bundle_name/Contents/x86_64-win/$bundle_name"

# --- 2. Installed.
step "2. Silent installation in a fresh Wine prefix"
start_prefix || { bad "the Wine prefix did not start"; exit 1; }
while IFS= read -r variable; do export "${variable?}"; done < <(bash "$prefix_script" env "$prefix")
# Windows programs end their lines with CR LF.
win() { wine "$@" </dev/null 2>/dev/null | tr -d '\r'; }
# msiexec_run LOG ARGUMENT...: msiexec with a verbose log, its status in $status.
msiexec_run() {
  local log=$1
  shift
  status=0
  wine msiexec "$@" /l*v "$(windows_path "$scratch/$log.log")" </dev/null >/dev/null 2>&1 || status=$?
}
# The entries of the installed programs (both registry views) named as the
# plug-in, one "KEY|DisplayVersion|Publisher|InstallLocation|UninstallString"
# line each.
arp_entries() {
  local view
  for view in 64 32; do
    win reg query "$uninstall_key" /s /reg:$view | awk -v name="$product" '
      function flush() { if (display == name) print key "|" version "|" publisher "|" location "|" uninstall
                         display = version = publisher = location = uninstall = "" }
      /^HKEY_/ { flush(); key = $0; sub(/.*\\/, "", key); next }
      { line = $0; sub(/^ +/, "", line); field = line; sub(/ .*/, "", field)
        value = line; if (!sub(/^[^ ]+ +REG_[A-Z_]+ +/, "", value)) value = ""
        if (field == "DisplayName") display = value
        else if (field == "DisplayVersion") version = value
        else if (field == "Publisher") publisher = value
        else if (field == "InstallLocation") location = value
        else if (field == "UninstallString") uninstall = value }
      END { flush() }'
  done
}
# Copies of the bundle, the CLAP file and lx4-host.exe anywhere on drive C:.
copies() {
  find "$prefix/drive_c" \( -name "$bundle_name" -type d -o \( -name lx4-host.exe -o -name "$clap_name" \) -type f \) |
    LC_ALL=C sort
}
bundle_file="$(linux_path "$win_bundle")/Contents/x86_64-win/$bundle_name"
host_file=$(linux_path "$win_host")
clap_file=$(linux_path "$win_clap")
expected_copies=$(printf '%s\n' "$(linux_path "$win_bundle")" "$clap_file" "$host_file" | LC_ALL=C sort)
# expect_one_installation WHAT VERSION PRODUCT_CODE
expect_one_installation() {
  local what=$1 version=$2 code=$3 entries
  entries=$(arp_entries)
  if [ "$entries" = "$code|$version|$maker|$install_dir\\|MsiExec.exe /X$code" ]; then
    ok "$what: one entry among the installed programs, $version under $code"
  else
    bad "$what: the installed programs' entries named \"$product\" are:"$'\n'"${entries:-(none)}"$'\n'"expected one: $code|$version|$maker|$install_dir\\|MsiExec.exe /X$code"
  fi
  local found
  found=$(copies)
  if [ "$found" = "$expected_copies" ]; then
    ok "$what: one copy of the bundle, the CLAP file and lx4-host.exe, where they belong"
  else
    bad "$what: copies found:"$'\n'"${found:-(none)}"$'\n'"expected:"$'\n'"$expected_copies"
  fi
  check "$what: the installed bundle's DLL is the zip's" \
    cmp -s "$bundle_file" "$unzipped/$bundle_name/Contents/x86_64-win/$bundle_name"
  check "$what: the installed lx4-host.exe is the zip's" cmp -s "$host_file" "$unzipped/lx4-host.exe"
  check "$what: the installed CLAP file is the zip's" cmp -s "$clap_file" "$unzipped/$clap_name"
}

check "a fresh prefix holds nothing of the plug-in" test -z "$(arp_entries)" -a -z "$(copies)"
installer_cache=$(find "$prefix/drive_c/windows/Installer" -type f 2>/dev/null | LC_ALL=C sort)
msiexec_run install msiexec /i "$(windows_path "$msi")" /qn
check "msiexec /i $(basename "$msi") /qn: exit status $status" test "$status" = 0
expect_one_installation "installed" "$project_version" "$product_code"
check "the bundle is at $win_bundle" test -f "$bundle_file"
check "lx4-host.exe is at $win_host" test -f "$host_file"
check "the CLAP file is at $win_clap" test -f "$clap_file"

host_out="$scratch/info.out"
status=0
wine "$host_file" info "$win_bundle" </dev/null >"$host_out" 2>"$scratch/info.err" || status=$?
sed -i 's/\r$//' "$host_out" "$scratch/info.err"
item() { awk -v key="$1: " 'index($0, key) == 1 { print substr($0, length(key) + 1); exit }' "$host_out"; }
if [ "$status" = 0 ]; then
  ok "\"$win_host\" info \"$win_bundle\" answers (exit status 0)"
  # lx4-host.exe writes the path with forward slashes.
  binary=$(item module.binary)
  check "info: the installed bundle's module is the one loaded ($binary)" \
    test "${binary//\//\\}" = "$win_bundle\\Contents\\x86_64-win\\$bundle_name"
  check "info: class[0] is \"$(item 'class[0].name')\" by $(item factory.vendor)" \
    test "$(item 'class[0].name')" = "$product" -a "$(item factory.vendor)" = "$maker"
  check "info: the plug-in reports version $(item 'class[0].info2.version'), the installer's" \
    test "$(item 'class[0].info2.version')" = "$project_version"
else
  bad "\"$win_host\" info \"$win_bundle\": exit status $status; $(tail -n 5 "$scratch/info.err")"
fi

status=0
wine "$host_file" info "$win_clap" </dev/null >"$scratch/clap-info.out" 2>"$scratch/clap-info.err" || status=$?
sed -i 's/\r$//' "$scratch/clap-info.out" "$scratch/clap-info.err"
if [ "$status" = 0 ] && grep -qxF "plugin[0].id: com.quilbex.lx4-input" "$scratch/clap-info.out" &&
  grep -qxF "plugin[0].version: $project_version" "$scratch/clap-info.out"; then
  ok "\"$win_host\" info \"$win_clap\" answers: com.quilbex.lx4-input $project_version"
else
  bad "\"$win_host\" info \"$win_clap\": exit status $status; $(tail -n 5 "$scratch/clap-info.err")"
fi

validator_ran=0
if [ -f "$validator" ]; then
  validator_ran=1
  status=0
  wine "$validator" "$win_bundle" </dev/null >"$scratch/validator.log" 2>"$scratch/validator.err" || status=$?
  summary=$(tr -d '\r' <"$scratch/validator.log" | grep -E '^Result: [0-9]+ tests passed, [0-9]+ tests failed' | tail -n 1)
  if [ "$status" = 0 ] && grep -qE '^Result: [1-9][0-9]* tests passed, 0 tests failed$' <<<"$summary"; then
    ok "Steinberg's validator on the installed bundle: $summary"
  else
    bad "Steinberg's validator on the installed bundle: ${summary:-no summary line}, exit status $status (log: $scratch/validator.log)"
    tr -d '\r' <"$scratch/validator.log" | grep -B 3 -E '^\[Failed\]' | head -n 40
  fi
else
  echo "SKIPPED: Steinberg's validator for Windows is not at $validator (see ../shared/tools/README.md)"
fi

# What Windows Installer recorded of it, to look for after the removal:
# names, and the codes as they are written both plain and packed (each part
# of the GUID reversed, the last eight bytes nibble by nibble).
packed() {
  local g=${1//[\{\}-]/}
  local r="" i
  r+=$(rev <<<"${g:0:8}")$(rev <<<"${g:8:4}")$(rev <<<"${g:12:4}")
  for i in 16 18 20 22 24 26 28 30; do r+=$(rev <<<"${g:i:2}"); done
  echo "$r"
}
records=("$product" "$maker")
for code in "$product_code" "$rebuilt_code" "$newer_code" "$upgrade_code" \
  $(msiinfo export "$msi" Component | tr -d '\r' | tail -n +4 | cut -f 2); do
  code=${code//[\{\}]/}
  records+=("$code" "$(packed "$code")")
done
# The registry as Wine writes it when its server stops.
registry_records() {
  local pattern
  for pattern in "${records[@]}"; do
    grep -ihF -e "$pattern" "$prefix"/*.reg
  done | LC_ALL=C sort -u
}
stop_prefix
found=$(registry_records)
check "its records are in the prefix's registry files while it is installed ($(grep -c . <<<"$found") lines)" \
  grep -qF "$(packed "${upgrade_code//[\{\}]/}")" <<<"$found"
start_prefix || { bad "the Wine prefix did not start again"; exit 1; }
echo "(step 2: $((SECONDS - step_started)) s)"

# --- 3. Installed again.
step "3. Installed again: the same file, the same version rebuilt, a newer version, then the older one"
msiexec_run again msiexec /i "$(windows_path "$msi")" /qn
check "the same installer again: exit status $status" test "$status" = 0
expect_one_installation "the same installer again" "$project_version" "$product_code"
msiexec_run rebuilt msiexec /i "$(windows_path "$rebuilt_msi")" /qn
check "the same version built again over it: exit status $status" test "$status" = 0
expect_one_installation "the same version built again" "$project_version" "$rebuilt_code"
msiexec_run newer msiexec /i "$(windows_path "$newer_msi")" /qn
check "$newer_version over $project_version: exit status $status" test "$status" = 0
expect_one_installation "$newer_version over $project_version" "$newer_version" "$newer_code"
msiexec_run older msiexec /i "$(windows_path "$msi")" /qn
# 1603 (ERROR_INSTALL_FAILURE) is 67 as a Unix exit status. Wine's log holds
# no message text: the launch condition that refuses a downgrade is the one
# that failed.
check "$project_version over $newer_version is refused: exit status $status (1603)" test "$status" = 67
launch=$(tr -d '\r\0' <"$scratch/older.log" | sed -n 's/^Action ended .*: LaunchConditions\. Return value \([0-9]*\)\./\1/p')
check "the refusal came from the launch conditions (their return value: ${launch:-none}, 1 is success)" \
  test -n "$launch" -a "$launch" != 1
expect_one_installation "after the refused downgrade" "$newer_version" "$newer_code"
echo "(step 3: $((SECONDS - step_started)) s)"

# --- 4. Removed.
step "4. Silent removal through the installed program's code"
msiexec_run remove msiexec /x "$newer_code" /qn
check "msiexec /x $newer_code /qn: exit status $status" test "$status" = 0
check "no entry among the installed programs" test -z "$(arp_entries)"
check "no copy of the bundle, the CLAP file or lx4-host.exe on drive C:" test -z "$(copies)"
for folder in "$install_dir" "C:\\Program Files\\$maker" "$win_bundle" "$vst3_dir" "$clap_dir"; do
  check "no folder $folder (it was not there before)" test ! -e "$(linux_path "$folder")"
done
check "nothing left in Windows Installer's cache" \
  test "$(find "$prefix/drive_c/windows/Installer" -type f 2>/dev/null | LC_ALL=C sort)" = "$installer_cache"
stop_prefix
found=$(registry_records)
if [ -z "$found" ]; then
  ok "nothing of it in the prefix's registry (${#records[@]} names and codes looked for)"
else
  bad "left in the prefix's registry:"$'\n'"$found"
fi
echo "(step 4: $((SECONDS - step_started)) s)"

# --- 5. Other people's files stay.
step "5. Other plug-ins and another Quilbex program stay"
start_prefix || { bad "the Wine prefix did not start again"; exit 1; }
other_plugin="$(linux_path "$vst3_dir")/Other Plug-in.vst3/Contents/x86_64-win/Other Plug-in.vst3"
other_clap="$(linux_path "$clap_dir")/Other Plug-in.clap"
other_program="$(linux_path "C:\\Program Files\\$maker")/Other Program/other.exe"
mkdir -p "$(dirname "$other_plugin")" "$(dirname "$other_clap")" "$(dirname "$other_program")"
echo "another maker's plug-in" >"$other_plugin"
echo "another maker's CLAP plug-in" >"$other_clap"
echo "another Quilbex program" >"$other_program"
msiexec_run install-beside msiexec /i "$(windows_path "$msi")" /qn
check "installed beside them: exit status $status" test "$status" = 0
expect_one_installation "installed beside them" "$project_version" "$product_code"
msiexec_run remove-beside msiexec /x "$(windows_path "$msi")" /qn
check "msiexec /x $(basename "$msi") /qn: exit status $status" test "$status" = 0
check "removed: no entry and no copy" test -z "$(arp_entries)" -a -z "$(copies)"
check "the other plug-in is still in the VST3 folder" grep -qx "another maker's plug-in" "$other_plugin"
check "the other CLAP plug-in is still in the CLAP folder" grep -qx "another maker's CLAP plug-in" "$other_clap"
check "the other Quilbex program is still in C:\\Program Files\\$maker" grep -qx "another Quilbex program" "$other_program"
check "no folder $install_dir" test ! -e "$(linux_path "$install_dir")"
stop_prefix
echo "(step 5: $((SECONDS - step_started)) s)"

echo "installer_wine_check: $passed passed, $failed failed in $((SECONDS - started)) s"
[ "$failed" -eq 0 ] || exit 1
if [ "$validator_ran" = 0 ]; then
  echo "SKIPPED: everything else passed, but the installed bundle was not validated (no validator)"
  exit 77
fi
exit 0
