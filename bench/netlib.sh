#!/bin/sh
# Dual simplex benchmark over a directory of MPS models (presolve off, one
# thread).  For each model it prints kalvo's solve time, iterations and
# objective and, when the `clp` program is installed, the same for clp's dual
# simplex, whether the objectives agree (1e-6 relative; with optima.csv in
# the directory, against the listed optimum), and at the end the shifted
# geometric mean (shift 0.01 s) of kalvo's time over clp's.
#
# Usage: bench/netlib.sh [model-dir] [build-dir]
#   model-dir  default ../shared/data/netlib next to the checkout
#   build-dir  a build directory holding libkalvo1280.so (default build)
set -eu
here=$(cd "$(dirname "$0")/.." && pwd)
dir=${1:-$here/../shared/data/netlib}
build=${2:-$here/build}
lib=$(cd "$build" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT INT TERM

runner=$work/netlib_run
cc -O2 -o "$runner" "$here/bench/netlib_run.c" -I"$here/include" -I"$lib/generated/include" \
  -L"$lib" -lkalvo1280 -Wl,-rpath,"$lib"

have_clp=0
command -v clp >/dev/null 2>&1 && have_clp=1

results=$work/results.txt
: >"$results"
for f in "$dir"/*.mps "$dir"/*.mps.gz; do
  [ -e "$f" ] || continue
  line=$("$runner" "$f" 2>/dev/null || true)
  [ -n "$line" ] || line="$(basename "$f") failed"
  if [ "$have_clp" = 1 ]; then
    # "Optimal objective <z> - <n> iterations time <t>"
    clp_line=$(clp "$f" -presolve off -threads 1 -dualsimplex 2>/dev/null |
      awk '/objective .* iterations time/ {
             for (i = 1; i <= NF; i++) {
               if ($i == "objective") z = $(i + 1);
               if ($i == "iterations") n = $(i - 1);
               if ($i == "time") t = $(i + 1);
             }
             print z, n, t }' | tail -n 1)
    [ -n "$clp_line" ] || clp_line="nan 0 nan"
  else
    clp_line="- - -"
  fi
  echo "$line $clp_line" >>"$results"
done

awk -v optima="$dir/optima.csv" -v have_clp="$have_clp" '
BEGIN {
  FS = " ";
  while ((getline row < optima) > 0) {
    split(row, p, ",");
    if (p[1] != "name") opt[p[1]] = p[2] + 0;
  }
  printf "%-12s %8s %8s %18s %10s %8s %18s %s\n", "model", "kalvo_s", "iters", "kalvo_obj",
         "clp_s", "iters", "clp_obj", "check";
}
function rel(a, b) { d = a - b; if (d < 0) d = -d; s = b < 0 ? -b : b; if (s < 1) s = 1; return d / s; }
{
  name = $1; status = $2; stat = $3; z = $4 + 0; it = $5; t = $6 + 0;
  cz = $7; cit = $8; ct = $9;
  if (NF < 9 || status != 0) { printf "%-12s failed\n", name; next; }
  check = "ok";
  if (stat != 1) check = "status " stat;
  else if (name in opt) { if (rel(z, opt[name]) > 1e-6) check = "objective differs from optimum"; }
  else if (have_clp == 1 && cz != "nan" && rel(z, cz + 0) > 1e-6) check = "objective differs from clp";
  printf "%-12s %8.3f %8d %18.10e %10s %8s %18s %s\n", name, t, it, z, ct, cit, cz, check;
  if (have_clp == 1 && ct != "nan") { sum += log((t + 0.01) / (ct + 0.01)); n++; }
  if (check != "ok") bad++;
}
END {
  if (n > 0) printf "shifted geometric mean of kalvo/clp time (shift 0.01 s) over %d models: %.3f\n", n, exp(sum / n);
  printf "models with a problem: %d\n", bad + 0;
}' "$results"
