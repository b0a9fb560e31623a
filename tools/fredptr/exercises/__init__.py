"""The exercises a learner repairs in learn/, checked by the project's tests and the
recorder: `manifest` reads exercises/exercises.toml; `sources`, where each
exercise's files come from; `workspace`, the learner's copies and progress;
`passes`, what a pass was earned with and whether it still holds; `building`,
their programs; `source_rules`, the rules their source keeps, on its
preprocessed tokens (`tokens`); `checks`, each check; `verdicts`, what the checks found, ordered
and said; `comparison`, the learner's run beside the solution's; `checking`, a
whole check; `watch`, the watch mode; `cli`, learn.py's commands."""
