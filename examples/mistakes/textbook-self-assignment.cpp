// The program of no-self-assignment-check.cpp, an owner assigned to itself, on the
// textbook assignment: one program for both, so that they show the same steps.
#include "no-self-assignment-check.cpp" // IWYU pragma: keep
