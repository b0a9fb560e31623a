"""The program's process under gdb: started with its streams redirected, resumed
from one stop to the next, told what signals it takes, and killed."""

import re
import signal as signal_module

import gdb


def quote(path):
    return "'" + path.replace("'", "'\\''") + "'"


class GdbProcess:
    def __init__(self):
        self.stop_signal = None
        self.stopped_in = None  # the newest frame at the program's last stop
        self.exit_code = None

    def start(self, stdin, stdout, stderr):
        """Starts the program, stopped at its first instruction."""
        gdb.events.exited.connect(self._on_exit)
        gdb.events.stop.connect(self._on_stop)
        gdb.execute("set exec-wrapper stdbuf -o0")
        # The arguments are given again: redirections alone would replace them.
        arguments = re.sub(
            r'^.*is "(.*)"\.\n?$', r"\1", gdb.execute("show args", to_string=True), flags=re.DOTALL
        )
        gdb.execute(
            f"starti {arguments} <{quote(stdin)} >{quote(stdout)} 2>{quote(stderr)}",
            to_string=True,
        )

    def resume(self, signal=None):
        """Runs to the next stop, delivering signal if one is named: ("exited",
        status), ("signal", name) or ("stopped", pc)."""
        self.stop_signal = self.stopped_in = None
        gdb.execute(f"signal {signal}" if signal else "continue", to_string=True)
        if not self.running():
            return "exited", self.exit_code
        if self.stop_signal is not None:
            return "signal", self.stop_signal
        self.stopped_in = gdb.newest_frame()
        return "stopped", self.stopped_in.pc()

    def newest(self):
        """The newest frame: the one the program stopped in, found once per stop
        (finding it is much of the cost of a short step). While it runs, in the
        watchers, and after a call made at a stop, it is found again each time."""
        if self.stopped_in is not None and self.stopped_in.is_valid():
            return self.stopped_in
        return gdb.newest_frame()

    def call(self, expression):
        """Calls a function in the program, as the program itself would."""
        self.stopped_in = None  # the call runs the program
        gdb.execute(f"call {expression}", to_string=True)

    def running(self):
        return gdb.selected_inferior().pid != 0

    def pid(self):
        return gdb.selected_inferior().pid

    def takes_signal(self, name):
        """Whether the program handles or ignores the signal, rather than dying of it."""
        number = getattr(signal_module, name, None)
        if number is None:
            return False
        with open(f"/proc/{self.pid()}/status", encoding="utf-8") as status:
            masks = dict(line.split(":", 1) for line in status if ":" in line)
        taken = int(masks.get("SigCgt", "0"), 16) | int(masks.get("SigIgn", "0"), 16)
        return bool(taken >> (number - 1) & 1)

    def threads(self):
        return len(gdb.selected_inferior().threads())

    def statically_linked(self):
        """Whether the program loads no shared library at all, not even the C
        library: then nothing can be preloaded into it, stdbuf's unbuffering
        included."""
        return "No shared libraries loaded" in gdb.execute("info sharedlibrary", to_string=True)

    def kill(self):
        gdb.execute("kill", to_string=True)

    def _on_exit(self, event):
        self.exit_code = getattr(event, "exit_code", None)

    def _on_stop(self, event):
        if isinstance(event, gdb.SignalEvent) and event.stop_signal != "SIGTRAP":
            self.stop_signal = event.stop_signal
