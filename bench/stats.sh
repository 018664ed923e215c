# Sourced by the bench scripts: small figures over lists of milliseconds, one a line.
median() { sort -n | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }
largest() { sort -n | tail -1; }
ratio() { awk "BEGIN {printf \"%.2f\", $1 / $2}"; }
# field LINE PATTERN: the number a sed pattern picks out of one line of window_bench.
field() { sed -E "s/$2/\\1/" <<< "$1"; }
