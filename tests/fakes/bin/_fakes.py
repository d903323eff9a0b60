"""What the stand-ins for platform tools share: the call log and canned answers of fake-tool."""

import os
import sys
import time


def log_call(tool, args):
    """Appends the tool's name and arguments, tab-separated, to $FAKE_TOOL_LOG."""
    path = os.environ.get("FAKE_TOOL_LOG")
    if path:
        with open(path, "a") as f:
            f.write("\t".join([tool] + list(args)) + "\n")


def hang(tool, first):
    """Sleeps the seconds in $FAKE_TOOL_CANNED/<tool>.<first>.sleep when present."""
    path = os.path.join(os.environ.get("FAKE_TOOL_CANNED", ""), f"{tool}.{first}.sleep")
    if os.environ.get("FAKE_TOOL_CANNED") and os.path.exists(path):
        with open(path) as f:
            time.sleep(float(f.read().strip() or 0))


def canned(tool, first):
    """Answers from $FAKE_TOOL_CANNED/<tool>.<first>.{stdout,stderr,status} when present: exits."""
    base = os.path.join(os.environ.get("FAKE_TOOL_CANNED", ""), f"{tool}.{first}")
    if not os.environ.get("FAKE_TOOL_CANNED") or not any(
            os.path.exists(base + ext) for ext in (".stdout", ".stderr", ".status")):
        return
    for ext, stream in ((".stdout", sys.stdout), (".stderr", sys.stderr)):
        if os.path.exists(base + ext):
            with open(base + ext) as f:
                stream.write(f.read())
    stream.flush()
    sys.stdout.flush()
    status = 0
    if os.path.exists(base + ".status"):
        with open(base + ".status") as f:
            status = int(f.read().strip() or 0)
    sys.exit(status)


# What the sanitizers of a test build read; a system launcher would not pass them, but a
# sanitized app cannot start without them.
SANITIZER_VARIABLES = ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS")


def start_detached(argv, env, stdout, stderr):
    """Starts a program in a session of its own, not waited for; returns its pid."""
    out = os.open(stdout, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
    err = out if stderr == stdout else os.open(stderr, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o600)
    pid = os.fork()
    if pid == 0:
        try:
            os.setsid()
            null = os.open(os.devnull, os.O_RDONLY)
            os.dup2(null, 0)
            os.dup2(out, 1)
            os.dup2(err, 2)
            os.execve(argv[0], argv, env)
        except OSError as e:
            os.write(2, f"{argv[0]}: {e}\n".encode())
        os._exit(127)
    os.close(out)
    if err != out:
        os.close(err)
    return pid
