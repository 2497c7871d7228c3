#!/usr/bin/env bash
# The compiler launcher of every build (CMake puts it in front of each compile): runs the
# compiler through ccache when it is installed (with the settings precompiled headers
# need, when they are on), and, when MVD_BUILD_TIMES names a file, appends one line
# "<cpu seconds> <output file>" per compile to it. CPU seconds rather than wall-clock time,
# so that a machine busy with other work does not make a compile look slow
# (scripts/build-times.sh reads the file).
# Usage: compile-launcher.sh COMPILER ARGS...
set -uo pipefail

# A compile against a precompiled header (CMake passes it with -include, which ccache
# follows) is cached only if ccache may ignore the macros the header's own compile
# defined and the time macros; other compiles keep ccache's strict defaults.
for arg in "$@"; do
  if [[ $arg == */cmake_pch.hxx ]]; then
    export CCACHE_SLOPPINESS=${CCACHE_SLOPPINESS:+$CCACHE_SLOPPINESS,}pch_defines,time_macros
    break
  fi
done
run=("$@")
if command -v ccache >/dev/null 2>&1 && [[ -z ${CCACHE_DISABLE:-} ]]; then run=(ccache "$@"); fi

if [[ -z ${MVD_BUILD_TIMES:-} ]]; then exec "${run[@]}"; fi

"${run[@]}"
status=$?
# `times` prints the shell's own user and system time, then its children's.
seconds() {  # 1m2.500s -> 62.500
  local value=${1%s}
  awk -v m="${value%%m*}" -v s="${value#*m}" 'BEGIN { printf "%.3f", m * 60 + s }'
}
# `times` runs in this shell (a pipe or $(…) would ask a subshell, which has no children).
scratch=$MVD_BUILD_TIMES.$$
times >"$scratch"
{ read -r _ _; read -r user system; } <"$scratch"
rm -f "$scratch"
output=unknown
for ((i = 1; i <= $#; i++)); do
  if [[ ${!i} == -o ]]; then
    next=$((i + 1))
    output=${!next}
  fi
done
cpu=$(awk -v u="$(seconds "$user")" -v s="$(seconds "$system")" 'BEGIN { printf "%.3f", u + s }')
echo "$cpu $output" >>"$MVD_BUILD_TIMES"
exit $status
