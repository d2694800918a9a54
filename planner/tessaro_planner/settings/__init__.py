"""The money settings: how a value is written, and the one rule of each
setting that every tool takes them by."""
