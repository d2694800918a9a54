"""What a user sees: the plan's and the outlook's tables on the terminal and
their chart, the progress bar, and the output written whole."""
