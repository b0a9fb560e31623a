"""The project's tools, one package with a room for each job:

- `recording`: runs a program under gdb and shows who owned each Fred;
- `variants`: builds and runs FredPtr's variants, the gallery's and the learner's;
- `gallery`: the gallery of mistakes, run into docs/mistakes.md;
- `exercises`: the exercises a learner repairs in learn/;
- `gdb_session`: the gdb session of docs/gdb.md.

The commands are the thin scripts beside this folder (learn.py, mistakes.py,
ownership.py, readme_gdb_session.py), which import it from their own folder."""
