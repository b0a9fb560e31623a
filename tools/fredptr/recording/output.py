"""What the program writes, read as it runs: its standard output goes to a file
unbuffered, so that each step takes the lines written since the last, and an
event is placed among them by how much had been written when it happened; its
standard error is read for its last line once it has ended."""

import os


class Output:
    def __init__(self, scratch):
        self.stdout_path = os.path.join(scratch, "stdout")
        self.stderr_path = os.path.join(scratch, "stderr")
        self.taken = 0  # how many bytes of standard output the steps have taken
        self.partial = b""  # the start of a line not ended yet

    def size(self):
        """How much the program has written to its standard output."""
        try:
            return os.path.getsize(self.stdout_path)
        except FileNotFoundError:
            return 0

    def start_of_new(self):
        """Where what new_lines() will give starts: the line not ended yet, if any."""
        return self.taken - len(self.partial)

    def new_lines(self):
        """The whole lines written since the last call; a line not ended yet waits."""
        try:
            with open(self.stdout_path, "rb") as written:
                written.seek(self.taken)
                data = written.read()
        except FileNotFoundError:
            data = b""
        self.taken += len(data)
        lines = (self.partial + data).split(b"\n")
        self.partial = lines.pop()
        return [line.decode("utf-8", "replace") for line in lines]

    def unended(self):
        """The last line, if the program ended it with no newline."""
        return self.partial.decode("utf-8", "replace") if self.partial else None

    def place(self, events, start):
        """Where each event came among the lines written from start: how many of
        them were out before it, from how much had been written (its "output")."""
        if not events:
            return
        with open(self.stdout_path, "rb") as written:
            written.seek(start)
            data = written.read()
        for event in events:
            event["after_line"] = data[: max(event.pop("output") - start, 0)].count(b"\n")

    def last_error_line(self):
        try:
            with open(self.stderr_path, "rb") as errors:
                lines = [
                    line
                    for line in errors.read().decode("utf-8", "replace").splitlines()
                    if line.strip()
                ]
        except FileNotFoundError:
            lines = []
        return lines[-1] if lines else ""
