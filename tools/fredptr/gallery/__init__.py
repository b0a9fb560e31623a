"""The gallery of mistakes: each patched owner run, and written into docs/mistakes.md.

- `manifest`: examples/mistakes/mistakes.toml, loaded once into typed entries;
- `runs`: one mistake's runs on its patched build, an outcome saved as JSON in
  the build folder; `static`: what the compilers and clang-tidy say of it;
  `beyond`: the sections after the mistakes; `cost`: what each way of assigning
  costs, read from a recording;
- `render`: docs/mistakes.md, its pictures and its pages from saved outcomes, pure;
- `by_hand`: one mistake tried by hand (--try); `cli`: mistakes.py's command line.
"""
