"""Where a variant's program runs, since it may be a learner's and do anything: in a
folder of its own and, where Linux's user namespaces can be had, in a PID
namespace of its own with the project mounted read-only, so that neither a
relative nor an absolute path reaches the project's files and nothing the
program starts outlives it. Where they cannot be had, the program runs in its
folder alone, and shortfall() says why.

    started = confinement.command(["setarch", "-R", program], folder, writable=[report])
    confinement.shortfall()     # None, or why the project is within the program's reach
    confinement.setup_failure(status, said)   # why a confined command did not start

Either way the command dies with the process that started it (as its parent
death signal), and run.py kills its process group when a run ends: in a PID
namespace that is the namespace's first process, which takes everything in the
namespace with it, whatever became of the process groups.
"""

import functools
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

PROJECT = Path(__file__).resolve().parents[3]
# The status the setup gives where it could not confine the program; what it said
# is on the descriptor it is given, the program's own standard error left alone.
SETUP_FAILED = 125

# Run by bash as root of a new user, mount and PID namespace (unshare without
# --fork, so that bash is outside the PID namespace and its first child is the
# namespace's first process):
# bash -p -c SETUP FOLDER USER GROUP SETUP_FD LIFELINE_FD [STEP PATH]... -- COMMAND...
SETUP = r"""
folder=$1 user=$2 group=$3 said=$4 lifeline=$5
shift 5
cat <&"$lifeline" >/dev/null 2>&1 &
{
    while [ "$1" != -- ]; do
        case $1 in
            bind) mount --bind -- "$2" "$2" ;;
            rbind) mount --rbind -o ro -- "$2" "$2" ;;
            read-only) mount -o remount,bind,ro -- "$2" ;;
        esac || exit 125
        shift 2
    done
    mount -t proc proc /proc || exit 125
} 2>&"$said"
shift
eval "exec $said>&- $lifeline<&-"
exec unshare --user --map-user="$user" --map-group="$group" --mount --kill-child \
    --wd="$folder" -- "$@"
"""
# The first child, cat, is the namespace's first process: the program cannot
# signal it, and when it dies the kernel kills the rest. It reads the lifeline,
# a pipe whose other end only the runner holds, until the runner closes it as
# the run ends or dies, however it dies. The program itself runs in the PID
# namespace but not as its first process, which signals it sends itself would
# not reach (abort() would not end it by SIGABRT); unshare --fork ends as it
# does, signal and all. Its user and mount namespaces inside are less privileged
# than those the mounts were made in, which locks them: the program cannot make
# the project writable again nor unmount it. Bash, not sh, since dash redirects
# no descriptor past 9; -p, so that it reads no BASH_ENV.


def mount_points(under, mountinfo="/proc/self/mountinfo"):
    """The mount points at or below the folder under, as /proc/self/mountinfo
    lists them."""
    found = []
    try:
        lines = Path(mountinfo).read_text(encoding="utf-8").splitlines()
    except OSError:
        return found
    for line in lines:
        fields = line.split(" ")
        if len(fields) < 5:
            continue
        point = Path(unescaped(fields[4]))
        if point == under or under in point.parents:
            found.append(point)
    return found


def unescaped(field):
    """A mountinfo field, whose spaces, tabs, newlines and backslashes are octal."""
    for code in ("040", "011", "012", "134"):
        field = field.replace("\\" + code, chr(int(code, 8)))
    return field


def steps(protected, writable):
    """The mounts to make, as SETUP reads them: each writable folder within the
    protected one bound over itself first, so that the protected folder's
    recursive bind holds it and it stays writable; then the protected folder and
    what is mounted below it, each made read-only."""
    inside = [Path(folder) for folder in writable if Path(folder).is_relative_to(protected)]
    made = [("bind", folder) for folder in inside]
    made.append(("rbind", protected))
    made += [("read-only", point) for point in mount_points(protected) if point != protected]
    return [str(item) for step in made for item in step]


def namespaced(started, folder, writable, setup, lifeline):
    """started in namespaces of its own, in folder."""
    real = os.path.realpath
    return [
        *("unshare", "--user", "--map-root-user", "--mount", "--pid", "--"),
        *("bash", "-p", "-c", SETUP, "confined", real(folder)),
        *(str(os.getuid()), str(os.getgid())),
        *(str(setup), str(lifeline)),
        *steps(Path(real(PROJECT)), [real(path) for path in [folder, *writable]]),
        "--",
        *started,
    ]


def command(started, folder, writable=(), setup=None, lifeline=None):
    """The command that runs started (a command, [program, arguments...]) in
    folder, confined: in namespaces of its own where they can be had, given the
    descriptors setup (a file where their setup says why it failed) and lifeline
    (a pipe's end to read, whose other end the runner closes as the run ends);
    else in the folder alone, and dying with its parent."""
    if setup is None or lifeline is None or shortfall() is not None:
        dies_with_parent = ["setpriv", "--pdeathsig", "KILL"] if shutil.which("setpriv") else []
        return [*dies_with_parent, *started]
    return namespaced(started, folder, writable, setup, lifeline)


def setup_failure(status, said):
    """Why a confined command could not start, from its exit status and what its
    setup said; None where it started."""
    said = said.strip()
    if status != SETUP_FAILED or not said:
        return None
    return f"it could not be confined: {said.splitlines()[-1]}"


@functools.cache
def shortfall():
    """None where a program can be confined wholly here, or why not: tried once,
    on a program that finds the project read-only."""
    missing = [tool for tool in ("unshare", "bash", "mount") if shutil.which(tool) is None]
    if missing:
        return f"{' and '.join(missing)} {'is' if len(missing) == 1 else 'are'} not installed"
    folder = tempfile.TemporaryDirectory(prefix=f"fredptr-{os.getpid()}-probe-")
    lifeline, held = os.pipe()
    project = os.path.realpath(PROJECT)
    try:
        with folder, tempfile.TemporaryFile() as said:
            tried = subprocess.run(
                # Read-only, as even root finds it: test -w asks the kernel.
                namespaced(
                    ["sh", "-c", '! test -w "$0"', project],
                    folder.name,
                    (),
                    said.fileno(),
                    lifeline,
                ),
                stdin=subprocess.DEVNULL,
                stdout=subprocess.DEVNULL,
                stderr=subprocess.PIPE,
                pass_fds=[said.fileno(), lifeline],
                timeout=30,
                check=False,
            )
            said.seek(0)
            why = said.read().decode(errors="replace") or tried.stderr.decode(errors="replace")
    except (OSError, subprocess.SubprocessError) as error:
        return f"user namespaces cannot be had: {error}"
    finally:
        os.close(lifeline)
        os.close(held)
    if tried.returncode == 0:
        return None
    last = (why.strip().splitlines() or [f"a try ends with status {tried.returncode}"])[-1]
    return f"user namespaces cannot be had: {last}"
