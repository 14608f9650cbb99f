# The store's cost against its size, beside the read-and-write limit.
# gnuplot -e "data='FILE'; output='FILE.png'" bench/plot-store.gp
# FILE holds: values, store bytes, program run (ms), read-and-write limit (ms).
if (!exists("data")) data = 'store.tsv'
if (!exists("output")) output = 'performance-store.png'
set terminal pngcairo size 900,560 font ",11"
set output output
set title "Stand-in registry: one program run against the store's size"
set xlabel "values in the store (about 112 bytes each)"
set ylabel "milliseconds (median)"
set logscale xy
set format x "10^{%L}"
set grid
set key top left
plot data using 1:3 with linespoints lw 2 pt 7 title "one program run (Init and the exit's fold)", \
     data using 1:4 with linespoints lw 2 pt 5 title "limit: read the file, write it back, fsync, rename", \
     data using 1:(2*$4) with lines dt 2 lw 1 title "goal: 2 x the limit"
