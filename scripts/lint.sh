#!/usr/bin/env bash
# Static checks over the project's own sources.
#   lint.sh format             clang-format, no changes allowed
#   lint.sh tidy BUILD_DIR     clang-tidy with the build's compile_commands.json
#   lint.sh cppcheck BUILD_DIR cppcheck over the same
#   lint.sh layers             the editor's core without Qt, and includes only downwards
set -euo pipefail
cd "$(dirname "$0")/.."
own_dirs=(app cli conversion forms textedit tests bench fuzz)

own_sources() {
  git ls-files -- "${own_dirs[@]/%//*.cpp}" "${own_dirs[@]/%//*.h}" 2>/dev/null ||
    find "${own_dirs[@]}" -name '*.cpp' -o -name '*.h'
}

case "${1:-}" in
  format)
    mapfile -t files < <(own_sources)
    clang-format --dry-run --Werror "${files[@]}"
    ;;
  tidy)
    build=${2:?build directory}
    # Only translation units that this build compiles; headers come with them.
    mapfile -t files < <(own_sources | grep '\.cpp$' | while read -r f; do
      grep -q "\"file\": \"$PWD/$f\"" "$build/compile_commands.json" && echo "$PWD/$f"; done)
    # A mingw-w64 build: clang needs the target and the cross compiler's headers.
    extra=()
    if grep -q 'mingw32-g++' "$build/compile_commands.json"; then
      gcc_dir=$(dirname "$(i686-w64-mingw32-g++-posix -print-libgcc-file-name)")
      cxx_dir=$gcc_dir/include/c++
      extra=(-extra-arg=--target=i686-w64-mingw32 -extra-arg=-isystem"$cxx_dir"
        -extra-arg=-isystem"$cxx_dir/i686-w64-mingw32" -extra-arg=-isystem/usr/share/mingw-w64/include)
    fi
    status=0
    out=$(run-clang-tidy -quiet -p "$build" -j "$(nproc)" "${extra[@]}" "${files[@]}" 2>&1) || status=$?
    grep -v -E '^[0-9]+ warnings? generated|^Suppressed [0-9]+ warnings|^Use -header-filter|^clang-tidy-14 |^Running clang-tidy|^Enabled checks|^$' <<<"$out" || true
    exit $status
    ;;
  cppcheck)
    build=${2:?build directory}
    cppcheck --project="$build/compile_commands.json" --quiet --error-exitcode=1 \
      --enable=warning,style,performance,portability --inline-suppr --library=googletest --library=qt --library=windows \
      --suppress=missingIncludeSystem --suppress=unmatchedSuppression \
      --suppress='*:/usr/*' --suppress="*:$build/*" \
      -i "$build" -j "$(nproc)" --std=c++20
    ;;
  layers)
    # The layers from the bottom up; a file may include the headers of its
    # own folder and of lower layers, nothing of its neighbours or above.
    declare -A rank=([conversion]=0 [textedit]=1 [textedit/qt]=2 [textedit/win32]=2 [forms]=2
      [forms/qt]=3 [forms/win32]=3 [cli]=3 [app]=4)
    status=0
    mapfile -t files < <(own_sources | grep -E '^(conversion|cli|textedit|forms|app)/')
    for file in "${files[@]}"; do
      dir=$(dirname "$file")
      layer=$dir
      while [[ -z ${rank[$layer]+set} ]]; do layer=$(dirname "$layer"); done
      # The editor's core is standard C++: no Qt header, not even by another name.
      if [[ $layer == textedit ]] && grep -nE '^\s*#\s*include\s*[<"](Q|Qt|qt)' "$file"; then
        echo "$file: the editor's core includes a Qt header" >&2
        status=1
      fi
      while read -r header; do
        [[ -e $dir/$header ]] && continue
        for other in "${!rank[@]}"; do
          [[ -e $other/$header && $other != "$layer" ]] || continue
          if ((rank[$other] >= rank[$layer])); then
            echo "$file: includes $other/$header from a layer that is not below its own" >&2
            status=1
          fi
        done
      done < <(sed -nE 's/^\s*#\s*include\s*"([^"]+)".*/\1/p' "$file")
    done
    exit $status
    ;;
  *)
    echo "usage: lint.sh format | tidy BUILD_DIR | cppcheck BUILD_DIR | layers" >&2
    exit 2
    ;;
esac
