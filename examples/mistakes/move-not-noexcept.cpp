// The program of copy-and-swap.cpp on a move that is not noexcept: one program
// for both, so that they show the same steps.
#include "copy-and-swap.cpp" // IWYU pragma: keep
