"""A table's recorded spins: read from a file (spin_file), tested against a
fair wheel (fairness), and the rule played back on them (replay)."""
