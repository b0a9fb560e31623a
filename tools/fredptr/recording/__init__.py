"""Records who owns each Fred in a program built from this project's library, and
shows it: a table on the terminal, the README's listing and table, a picture and a
page to step through. `launch` runs gdb, `record` says what the run means, and each
renderer reads the record alone."""
