# Sourced by the shell benchmarks. compare_line <label> <studio> <peer name> <peer> <unit>
# <runs>: one comparison line, as bench/compare.ts prints it: the studio's figure, the peer's
# figure and their ratio.
compare_line() {
  awk -v label="$1" -v studio="$2" -v name="$3" -v peer="$4" -v unit="$5" -v runs="$6" 'BEGIN {
    printf "%-48s studio %.1f %s   %s %.1f %s   ratio %.3g×   (median of %d, alternating)\n",
      label, studio, unit, name, peer, unit, studio / peer, runs
  }'
}
