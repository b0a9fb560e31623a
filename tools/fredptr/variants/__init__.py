"""Building and running FredPtr's variants, for the gallery and the exercises alike:

- `toolchain`: what a variant is built with, as CMake wrote it for a build folder
  (BUILD/fredptr-variants.json); it configures the debug preset where that is missing;
- `build`: compiles into a folder of objects named by their contents, links programs
  and unit tests on a patched owner, and reads what the compilers said as data;
- `run`: runs a program, under memcheck, with AddressSanitizer or as a GoogleTest
  program, each with a time limit, and says how each run ended as data;
- `confinement`: where such a program runs, since it may be a learner's: a folder
  of its own and, where Linux's namespaces can be had, out of the project's reach,
  with nothing it starts left running;
- `identifiers`: the identifiers a run's Freds were made with, from what it printed.

Each module's docstring shows its use."""
