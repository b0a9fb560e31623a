"""The exercises a learner repairs in learn/, checked by the project's tests and the
recorder."""
