"""What Glimmora's helper scripts share: their output, their command line,
the media tools and the device lists read from FFmpeg.

Imported by reelwell.py and replaywell.py from their own directory. Only
the standard library is used.
"""

import contextlib
import ctypes
import json
import os
import re
import signal
import stat
import subprocess
import sys
import threading

LIST_TIMEOUT = 5.0
OPEN_TIMEOUT = 5.0

# One line of "ffmpeg -sources <device>": an optional "*" for the default,
# the device name, its description in brackets, and, from FFmpeg 5.1 on, the
# media types in parentheses ("(none)", "(audio)", "(video)", ...).
_SOURCE_LINE = re.compile(r"^\s*(\*)?\s*(\S+)\s+\[(.*)\](?:\s+\([^()]*\))?\s*$")


_output_lock = threading.Lock()


def emit(event, **fields):
    """Writes one event line; a reader that went away is no error."""
    fields["event"] = event
    line = json.dumps(fields, ensure_ascii=False, separators=(",", ":")) + "\n"
    with _output_lock:
        try:
            sys.stdout.buffer.write(line.encode("utf-8"))
            sys.stdout.buffer.flush()
        except (BrokenPipeError, OSError):
            pass


def frame_source(wayland_source):
    """`wayland_source` in a Wayland session, "x11" on an X display, else None."""
    if os.environ.get("WAYLAND_DISPLAY"):
        return wayland_source
    if os.environ.get("DISPLAY"):
        return "x11"
    return None


def whole_number(value, low, high):
    return isinstance(value, int) and not isinstance(value, bool) and low <= value <= high


def handle_command(line, handlers, lock, invalid, unknown, given_command=("prepare",), unlocked=()):
    """Runs one protocol line: a JSON object whose "command" string names
    one of `handlers`. The handlers named in `given_command` get the command
    object, the others nothing; all but those named in `unlocked` run under
    `lock`. Raises `invalid` for a line that is no such object and `unknown`
    for a name without a handler."""
    try:
        command = json.loads(line)
    except ValueError:
        raise invalid
    if not isinstance(command, dict) or not isinstance(command.get("command"), str):
        raise invalid
    name = command["command"]
    if name not in handlers:
        raise unknown
    handler = handlers[name]
    if name in unlocked:
        return handler(command) if name in given_command else handler()
    with lock:
        return handler(command) if name in given_command else handler()


class _Deferral:
    depth = 0         # uninterrupted blocks the main thread is in
    pending = False   # a signal asked us to go meanwhile


@contextlib.contextmanager
def uninterrupted():
    """Holds back the exit a signal asks for until the block is through, for
    the steps of a command that must not be left half done: a child started
    but not yet held, a save counted but not yet running. Without it the
    exit could land between the two, and the cleanup would miss the one or
    trip over the other. Only the main thread, where Python runs the signal
    handler, needs it."""
    _Deferral.depth += 1
    try:
        yield
    finally:
        _Deferral.depth -= 1
    if not _Deferral.depth and _Deferral.pending:
        raise SystemExit(0)


def serve(recorder, failure_type):
    """Hands each command line to `recorder.handle` until the input ends, a
    final event is out, or a signal asks us to go. A `failure_type` raised by
    a command ends the session through `recorder.give_up`; however it ends,
    `recorder.abandon_quietly` leaves nothing unfinished behind. A recorder
    with `end_of_input` is asked instead when the input ended or a signal
    came without a final event: the program went away (it crashed or was
    killed) and what was recorded is worth keeping."""
    def on_signal(number, frame):
        # One signal is enough; a second one must not cut short the
        # finishing that the first one started.
        for other in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            signal.signal(other, signal.SIG_IGN)
        if _Deferral.depth:
            _Deferral.pending = True
            return
        raise SystemExit(0)

    for number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(number, on_signal)
    try:
        for raw in sys.stdin.buffer:
            line = raw.decode("utf-8", "replace").strip()
            if not line:
                continue
            try:
                recorder.handle(line)
            except failure_type as failure:
                with recorder.lock:
                    recorder.give_up(failure)
                return 1
            if recorder.final_sent:
                return 0
    except SystemExit:
        pass
    finally:
        finish = getattr(recorder, "end_of_input", None)
        if finish is not None:
            try:
                finish()
            except SystemExit:
                pass
        recorder.abandon_quietly()
    return 0


def helper_main(name, probe, record, arguments):
    """The command line of both helpers: "--probe" prints one JSON object,
    "--record" speaks the line protocol."""
    if arguments == ["--probe"]:
        sys.stdout.write(json.dumps(probe(), ensure_ascii=False, separators=(",", ":")) + "\n")
        sys.stdout.flush()
        return 0
    if arguments == ["--record"]:
        return record()
    sys.stderr.write("usage: %s --probe | --record\n" % name)
    return 2


def _executable_file(path):
    try:
        info = os.stat(path)
    except OSError:
        return False
    return stat.S_ISREG(info.st_mode) and os.access(path, os.X_OK)


def find_tool(name):
    """The media tool packaged beside the helpers, else the one on the
    absolute entries of PATH; never a relative lookup."""
    here = os.path.dirname(os.path.realpath(__file__))
    candidate = os.path.join(here, name)
    if _executable_file(candidate):
        return candidate
    for entry in os.environ.get("PATH", "").split(os.pathsep):
        if not entry or not os.path.isabs(entry):
            continue
        candidate = os.path.join(entry, name)
        if _executable_file(candidate):
            return os.path.realpath(candidate)
    return None


def media_tools():
    """(ffmpeg, ffprobe, the names of those that are missing)."""
    ffmpeg, ffprobe = find_tool("ffmpeg"), find_tool("ffprobe")
    return ffmpeg, ffprobe, [name for name, path in (("FFmpeg", ffmpeg), ("ffprobe", ffprobe)) if not path]


_PR_SET_PDEATHSIG = 1
try:
    _libc = ctypes.CDLL(None, use_errno=True)
except OSError:
    _libc = None


def die_with_parent():
    """Runs in a child before exec: the child is killed when the helper goes,
    however it goes."""
    if _libc is not None:
        _libc.prctl(_PR_SET_PDEATHSIG, signal.SIGKILL, 0, 0, 0)


def run_quietly(arguments, timeout, tries=1):
    """Runs a short command; (standard output and error as text, exit code),
    or None when it could not be run in time. A command that ran out of its
    time is run again, `tries` times in all, each time with twice the time."""
    for attempt in range(tries):
        try:
            done = subprocess.run(arguments, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                  timeout=timeout * 2 ** attempt, check=False, preexec_fn=die_with_parent)
        except subprocess.TimeoutExpired:
            continue
        except (OSError, subprocess.SubprocessError):
            return None
        return (done.stdout + done.stderr).decode("utf-8", "replace"), done.returncode
    return None


def list_quietly(arguments):
    """run_quietly for a probe's listing commands. FFmpeg starts slowly on a
    busy machine, and a list cut off by its time-out says nothing about what
    is installed, so it is asked once more before anything is called
    missing."""
    return run_quietly(arguments, LIST_TIMEOUT, tries=2)


def parse_sources(text):
    """[(id, label, is_default)] of the lines of an FFmpeg source list."""
    found = []
    for line in text.splitlines():
        match = _SOURCE_LINE.match(line)
        if match:
            ident = match.group(2)
            found.append((ident, match.group(3).strip() or ident, match.group(1) == "*"))
    return found


def list_sources(ffmpeg, device):
    """[(id, label, is_default)] of FFmpeg's sources of one input device, or
    None when the list cannot be read (no server, no access)."""
    answer = list_quietly([ffmpeg, "-hide_banner", "-nostdin", "-sources", device])
    if answer is None:
        return None
    text, code = answer
    if code != 0 or "Cannot list sources" in text:
        return None
    return parse_sources(text)


def audio_sources(ffmpeg):
    """(system audio outputs, microphones) as [(id, label, is_default)], each
    None when PulseAudio cannot be reached. Outputs are the monitors of the
    sinks; everything else records from a microphone or line input."""
    sources = list_sources(ffmpeg, "pulse")
    if sources is None:
        return None, None
    outputs = [s for s in sources if s[0].endswith(".monitor")]
    microphones = [s for s in sources if not s[0].endswith(".monitor")]
    return outputs, microphones


def webcam_sources(ffmpeg):
    return list_sources(ffmpeg, "v4l2")


def opens(ffmpeg, input_format, name):
    """Whether FFmpeg can open the input and read from it at all."""
    answer = run_quietly([ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error", "-f", input_format,
                          "-i", name, "-frames", "1", "-f", "null", "-"], OPEN_TIMEOUT)
    return answer is not None and answer[1] == 0


def device_objects(devices):
    return [{"id": ident, "label": label} for ident, label, *_ in devices or []]


def device_inputs(options, inputs=1):
    """FFmpeg inputs and maps for the webcam and the two sound sources that
    the options ask for, numbered after the first `inputs` inputs."""
    arguments, maps = [], []
    if options["webcam"]:
        arguments += ["-thread_queue_size", "512", "-f", "v4l2", "-i", options["webcamDevice"]]
        maps += ["-map", "%d:v" % inputs]
        inputs += 1
    for wanted, device in ((options["systemAudio"], options["systemAudioDevice"]),
                           (options["microphone"], options["microphoneDevice"])):
        if wanted:
            arguments += ["-thread_queue_size", "1024", "-f", "pulse", "-i", device]
            maps += ["-map", "%d:a" % inputs]
            inputs += 1
    return arguments, maps
