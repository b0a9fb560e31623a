"""The gallery of mistakes: each patched owner run, and written into docs/mistakes.md."""
