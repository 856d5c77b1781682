#!/usr/bin/env python3
"""Replay recording helper of Glimmora.

Run by the program with python3 and one argument:

  --probe   print one JSON object: what can be recorded now, then exit.
  --record  read commands as JSON lines on standard input ("prepare",
            "start", "save", "stop", "cancel") and answer with JSON event
            lines on standard output.

The rolling buffer is one FFmpeg run into its segment muxer: H.264 (and AAC
sound) in MPEG-TS segments of about two seconds, each starting on a key
frame, in a private directory that is pruned to what the buffer needs plus
two. Pictures come from the X screen through x11grab, or, in a Wayland
session, from the program's window frame source ("windowWorker", framesnare
in its --blackbox-v1 mode) as raw frames of the active window; a full-screen
game is the active window. Sound comes from PulseAudio, webcams from
Video4Linux.

A save hard-links the newest segments that cover the buffer (the growing one
too), joins them without re-encoding into an MP4 under a ".partial-" name
beside the target, checks it with ffprobe and publishes it with link(), so
that an existing file is never replaced. Saves run side by side.

The segment directory goes after stop, cancel or SIGTERM; one left behind by
a helper that was killed goes at the next prepare.
"""

import concurrent.futures
import fcntl
import glob
import json
import os
import re
import secrets
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import time

# What the helpers share lives beside this script; nothing is cached.
sys.dont_write_bytecode = True
from helpersupport import (audio_sources, device_inputs, device_objects, die_with_parent, emit,  # noqa: E402
                           frame_source, handle_command, helper_main, list_quietly, media_tools, opens, serve,
                           uninterrupted, webcam_sources, whole_number)

SEGMENT_SECONDS = 2
SPARE_SEGMENTS = 2
MAX_BUFFER_SECONDS = 1800
MAX_MONITORS = 64
MAX_SIDE = 8192
MAX_SAVES = 32
FIRST_FRAME_TIMEOUT = 15.0
STALL_TIMEOUT = 10.0
JOIN_TIMEOUT = 300.0
CHECK_TIMEOUT = 20.0
STOP_TIMEOUT = 5.0
STALE_NEW_RING_SECONDS = 60.0

DEFAULT_MONITOR = "@DEFAULT_MONITOR@"
DEFAULT_SOURCE = "@DEFAULT_SOURCE@"
SEGMENT_NAME = re.compile(r"^seg-(\d{8})\.ts$")

# ---------------------------------------------------------------------------
# Texts (passed on to the user as they are; the program translates the
# frame-rate text).

T_READY = "Gaming-Aufnahme ist bereit."
T_MISSING = "Lokale Gaming-Komponenten fehlen: "
T_NO_SOURCE = "Keine Bildquelle für die Gaming-Aufnahme gefunden."
T_BAD_COMMAND = "Ungültiger Gaming-Befehl."
T_UNKNOWN_COMMAND = "Unbekannter Gaming-Befehl."
T_BAD_OPTIONS = "Ungültige Gaming-Aufnahmeeinstellungen."
T_NO_MONITOR = "Der freigegebene Spielmonitor ist nicht eindeutig."
T_DEVICE = "Ein gewähltes Gaming-Aufnahmegerät ist nicht verfügbar."
T_WORKER = "Die Fensteraufnahme der Gaming-Komponente fehlt."
T_RING = "Der Rückblickspeicher konnte nicht angelegt werden."
T_NO_FRAMES = "Die Gaming-Aufnahme liefert keine Bilder."
T_ENDED = "Die Gaming-Aufnahme wurde unerwartet beendet."
T_STALLED = "Die Gaming-Aufnahme liefert seit zehn Sekunden keine Bilder mehr."
T_NOT_RUNNING = "Die Gaming-Aufnahme läuft nicht."
T_TOO_MANY = "Clips werden noch gespeichert. Bitte kurz warten."
T_TARGET = "Ungültiges oder bereits vorhandenes Clipziel."
T_EMPTY = "Der Rückblick enthält noch keine Bilder."
T_JOIN = "Der Gaming-Clip konnte nicht zusammengesetzt werden."
T_NOT_PLAYABLE = "Der Gaming-Clip ist keine abspielbare H.264-Datei."
T_FRAME_RATE = "Der Gaming-Clip hat keine passende Bildrate."
T_PUBLISH = "Der Gaming-Clip konnte nicht gespeichert werden."
T_CLIP_CANCELLED = "Gaming-Clip wurde abgebrochen."

# ---------------------------------------------------------------------------
# Children


def spawn(arguments, **kwargs):
    kwargs.setdefault("stdin", subprocess.DEVNULL)
    kwargs.setdefault("stdout", subprocess.DEVNULL)
    kwargs.setdefault("stderr", subprocess.DEVNULL)
    return subprocess.Popen(arguments, preexec_fn=die_with_parent, **kwargs)


def end_process(process, grace=STOP_TIMEOUT):
    if process is None or process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(grace)
    except subprocess.TimeoutExpired:
        process.kill()
        try:
            process.wait(grace)
        except subprocess.TimeoutExpired:
            pass


# ---------------------------------------------------------------------------
# Sizes


def edges(rect):
    x, y, w, h = rect
    return x, y, x + w, y + h


def video_size(source, max_height):
    """The size of the recorded video for a source of `source` pixels: fitted
    into 16:9 (or 9:16) of `max_height` without enlarging, even sides."""
    width, height = source
    if max_height in (720, 1080):
        box_width, box_height = max_height * 16 // 9, max_height
        if height > width:
            box_width, box_height = box_height, box_width
        if box_width < width or box_height < height:
            scaled = box_height * width // height
            if scaled <= box_width:
                width, height = scaled, box_height
            else:
                width, height = box_width, box_width * height // width
    return max(2, width - width % 2), max(2, height - height % 2)


# ---------------------------------------------------------------------------
# Probe


def _missing_encoders(ffmpeg):
    encoders = list_quietly([ffmpeg, "-hide_banner", "-nostdin", "-encoders"])
    return [name for name in ("libx264", "aac")
            if encoders is None or not re.search(r"^\s*A?V?\S*\s+%s\b" % name, encoders[0], re.M)]


def _usable(ffmpeg, input_format, candidates, pool):
    """The candidates that FFmpeg can open: all of them in one run when they
    all open (every FFmpeg start costs time), else each on its own."""
    if not candidates:
        return set()
    together = [ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error"]
    for name in candidates:
        together += ["-f", input_format, "-i", name]
    for index in range(len(candidates)):
        together += ["-map", "%d" % index]
    answer = list_quietly(together + ["-frames", "1", "-f", "null", "-"])
    if answer is not None and answer[1] == 0:
        return set(candidates)
    checks = {name: pool.submit(opens, ffmpeg, input_format, name) for name in candidates}
    return {name for name, check in checks.items() if check.result()}


def _audio_choice(ffmpeg, pool):
    """(outputs, microphones, default output usable, default microphone
    usable), only with what opens."""
    outputs, microphones = audio_sources(ffmpeg)
    if outputs is None:
        return [], [], False, False
    # The default source can only be a microphone when there are any.
    defaults = [DEFAULT_MONITOR] + ([DEFAULT_SOURCE] if microphones else [])
    usable = _usable(ffmpeg, "pulse", [s[0] for s in outputs + microphones] + defaults, pool)
    outputs = [s for s in outputs if s[0] in usable]
    microphones = [s for s in microphones if s[0] in usable]
    # The default source is a microphone only when the starred source is one
    # (or, where nothing is starred, when there are microphones at all).
    starred = [s for s in outputs + microphones if s[2]]
    default_microphone = DEFAULT_SOURCE in usable and (
        any(not s[0].endswith(".monitor") for s in starred) if starred else bool(microphones))
    return outputs, microphones, DEFAULT_MONITOR in usable, default_microphone


def _webcam_choice(ffmpeg, pool):
    if not glob.glob("/dev/video*"):
        return []
    webcams = webcam_sources(ffmpeg) or []
    usable = _usable(ffmpeg, "v4l2", [w[0] for w in webcams], pool)
    return [w for w in webcams if w[0] in usable]


def probe():
    answer = {
        "available": False, "cursor": False, "webcam": False, "microphone": False, "systemAudio": False,
        "webcams": [], "microphones": [], "systemAudioDevices": [],
        "defaultSystemAudio": False, "defaultMicrophone": False, "defaultWebcam": False, "detail": "",
    }
    ffmpeg, ffprobe, missing = media_tools()
    if missing:
        answer["detail"] = T_MISSING + ", ".join(missing)
        return answer
    source = frame_source("window")
    # Every FFmpeg start costs time, so everything is asked side by side.
    with concurrent.futures.ThreadPoolExecutor(max_workers=12) as pool:
        encoders = pool.submit(_missing_encoders, ffmpeg)
        screen = pool.submit(opens, ffmpeg, "x11grab", os.environ.get("DISPLAY", "")) if source == "x11" else None
        audio = pool.submit(_audio_choice, ffmpeg, pool)
        webcams = pool.submit(_webcam_choice, ffmpeg, pool)
        missing = encoders.result()
        if screen is not None and not screen.result():
            source = None
        outputs, microphones, default_output, default_microphone = audio.result()
        webcams = webcams.result()
    if missing:
        answer["detail"] = T_MISSING + ", ".join(missing)
        return answer
    if source is None:
        answer["detail"] = T_NO_SOURCE
        return answer
    answer.update({
        "available": True, "cursor": True, "detail": T_READY,
        "systemAudio": bool(outputs) or default_output, "systemAudioDevices": device_objects(outputs),
        "defaultSystemAudio": default_output,
        "microphone": bool(microphones) or default_microphone, "microphones": device_objects(microphones),
        "defaultMicrophone": default_microphone,
        "webcam": bool(webcams), "webcams": device_objects(webcams), "defaultWebcam": bool(webcams),
    })
    return answer


# ---------------------------------------------------------------------------
# The segment directory


def ring_parent():
    cache = os.environ.get("XDG_CACHE_HOME", "")
    if not os.path.isabs(cache):
        cache = os.path.join(os.path.expanduser("~"), ".cache")
    return os.path.join(cache, "glimmora", "replay")


def _private_directory(path):
    """Creates `path` (and its parents) private to us, or checks that it is
    a directory of ours that no one else may enter."""
    os.makedirs(path, mode=0o700, exist_ok=True)
    info = os.lstat(path)
    if not stat.S_ISDIR(info.st_mode) or info.st_uid != os.getuid():
        raise OSError("not a private directory")
    os.chmod(path, 0o700)


def remove_stale_rings(parent):
    """Removes segment directories whose helper is gone: a live helper holds
    a lock on its directory for as long as it runs."""
    try:
        names = os.listdir(parent)
    except OSError:
        return
    for name in names:
        path = os.path.join(parent, name)
        try:
            info = os.lstat(path)
        except OSError:
            continue
        if not stat.S_ISDIR(info.st_mode) or info.st_uid != os.getuid():
            continue
        if name.startswith(".ring-new-"):
            if time.time() - info.st_mtime > STALE_NEW_RING_SECONDS:
                shutil.rmtree(path, ignore_errors=True)
            continue
        if not name.startswith("ring-"):
            continue
        try:
            fd = os.open(path, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW)
        except OSError:
            continue
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(fd)
            continue
        shutil.rmtree(path, ignore_errors=True)
        os.close(fd)


class Ring:
    """The private directory of one session's segments, locked while we live."""

    def __init__(self):
        parent = ring_parent()
        _private_directory(parent)
        remove_stale_rings(parent)
        # Made under a name no cleanup takes for a dead helper's, locked, and
        # only then given its real name.
        fresh = tempfile.mkdtemp(prefix=".ring-new-", dir=parent)
        self.lock_fd = os.open(fresh, os.O_RDONLY | os.O_DIRECTORY | os.O_NOFOLLOW)
        fcntl.flock(self.lock_fd, fcntl.LOCK_EX)
        self.path = os.path.join(parent, "ring-" + secrets.token_hex(8))
        os.rename(fresh, self.path)

    def remove(self):
        if self.path:
            # A save still clearing its links inside the ring, or a killed
            # tool's last write, can leave an entry behind one pass; a few
            # more passes take what appeared meanwhile.
            for _ in range(20):
                shutil.rmtree(self.path, ignore_errors=True)
                if not os.path.lexists(self.path):
                    break
                time.sleep(0.05)
            self.path = None
        if self.lock_fd is not None:
            os.close(self.lock_fd)
            self.lock_fd = None


# ---------------------------------------------------------------------------
# Recording


class Failure(Exception):
    def __init__(self, message):
        super().__init__(message)
        self.message = message


class Save(threading.Thread):
    """One clip: link the covering segments, join, check, publish."""

    def __init__(self, recorder, request_id, target, links):
        super().__init__(daemon=True)
        self.recorder = recorder
        self.request_id = request_id
        self.target = target
        self.links = links  # directory holding the hard links, in order
        self.partial = None
        self.process = None
        self.aborted = threading.Event()
        self.answered = False

    def abort(self):
        self.aborted.set()
        process = self.process
        if process is not None and process.poll() is None:
            process.kill()

    def _run_tool(self, arguments, timeout, cwd=None):
        if self.aborted.is_set():
            raise Failure(T_CLIP_CANCELLED)
        self.process = spawn(arguments, stdout=subprocess.PIPE, cwd=cwd)
        if self.aborted.is_set():
            self.process.kill()
        try:
            output, _ = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure(T_JOIN)
        finally:
            code = self.process.returncode
            self.process = None
        if self.aborted.is_set():
            raise Failure(T_CLIP_CANCELLED)
        return output, code

    def run(self):
        answer = ("clip-saved", {"filePath": self.target})
        try:
            self._save()
        except Failure as failure:
            answer = ("clip-error", {"message": failure.message})
        except Exception:  # every save is answered, whatever went wrong
            answer = ("clip-error", {"message": T_PUBLISH})
        finally:
            # Nothing of the save is left when its answer goes out.
            if self.partial:
                try:
                    os.unlink(self.partial)
                except OSError:
                    pass
            shutil.rmtree(self.links, ignore_errors=True)
        self._answer(answer[0], **answer[1])
        self.recorder.save_ended(self)

    def _answer(self, event, **fields):
        self.answered = True
        emit(event, requestId=self.request_id, **fields)

    def _save(self):
        o = self.recorder.options
        parts = sorted(name for name in os.listdir(self.links) if name.endswith(".ts"))
        if not parts:
            raise Failure(T_EMPTY)
        directory = os.path.dirname(self.target)
        base = os.path.basename(self.target) + ".partial-"
        for _ in range(16):
            candidate = os.path.join(directory, base + secrets.token_hex(8) + ".mp4")
            try:
                fd = os.open(candidate, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
            except FileExistsError:
                continue
            except OSError:
                raise Failure(T_TARGET)
            os.close(fd)
            self.partial = candidate
            break
        else:
            raise Failure(T_TARGET)

        metadata = []
        audio = 0
        for wanted, name in ((o["systemAudio"], "Glimmora System Audio"), (o["microphone"], "Glimmora Microphone")):
            if wanted:
                metadata += ["-metadata:s:a:%d" % audio, "handler_name=" + name]
                audio += 1
        if o["webcam"]:
            metadata += ["-metadata:s:v:1", "handler_name=Glimmora Webcam"]
        # Segment names are ours and relative, so the list needs no quoting.
        _, code = self._run_tool(
            [self.recorder.ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
             "-fflags", "+discardcorrupt", "-f", "mpegts", "-i", "concat:" + "|".join(parts),
             "-map", "0", "-c", "copy"] + metadata + ["-movflags", "+faststart", "-f", "mp4", "file:" + self.partial],
            JOIN_TIMEOUT, cwd=self.links)
        if code != 0:
            raise Failure(T_JOIN)
        self._check()
        try:
            os.link(self.partial, self.target)
        except OSError:
            raise Failure(T_TARGET)

    def _check(self):
        o = self.recorder.options
        output, code = self._run_tool(
            [self.recorder.ffprobe, "-v", "error", "-select_streams", "v:0",
             "-show_entries", "stream=codec_name,width,height,r_frame_rate:format=duration",
             "-of", "json", "file:" + self.partial], CHECK_TIMEOUT)
        try:
            answer = json.loads(output) if code == 0 else {}
            stream = answer["streams"][0]
            duration = float(answer["format"]["duration"])
            size = (int(stream["width"]), int(stream["height"]))
            codec = stream["codec_name"]
            rate = stream["r_frame_rate"]
        except (ValueError, KeyError, IndexError, TypeError):
            raise Failure(T_NOT_PLAYABLE)
        if codec != "h264" or size != o["videoSize"] or not duration > 0:
            raise Failure(T_NOT_PLAYABLE)
        if rate != "%d/1" % o["fps"]:
            raise Failure(T_FRAME_RATE)


class Recorder:
    def __init__(self):
        self.state = "new"
        self.lock = threading.RLock()
        self.ring_lock = threading.Lock()
        self.options = None
        self.ffmpeg = self.ffprobe = None
        self.ring = None
        self.encoder = None
        self.worker = None
        self.segments = []       # completed: (index, start, end), oldest first
        self.last_listed = None  # monotonic time of the newest list entry
        self.frames = 0
        self.last_frame_time = time.monotonic()
        self.stderr_tail = []
        # Saves end on their own threads, which never take `lock`.
        self.saves_lock = threading.Lock()
        self.saves = set()
        self.final_sent = False

    # -- commands --------------------------------------------------------

    def handle(self, line):
        # A save runs beside the rest: it ends on a thread of its own.
        handlers = {"prepare": self.prepare, "save": self.save, "start": self.start, "stop": self.stop,
                    "cancel": self.cancel}
        handle_command(line, handlers, self.lock, Failure(T_BAD_COMMAND), Failure(T_UNKNOWN_COMMAND),
                       given_command=("prepare", "save"), unlocked=("save",))

    def prepare(self, command):
        if self.state != "new":
            return
        options = self._read_options(command)
        self.ffmpeg, self.ffprobe, missing = media_tools()
        if missing:
            raise Failure(T_MISSING + ", ".join(missing))
        source = frame_source("window")
        if source is None:
            raise Failure(T_NO_SOURCE)
        if source == "window":
            worker = options["windowWorker"]
            if not (os.path.isabs(worker) and os.path.isfile(worker) and os.access(worker, os.X_OK)):
                raise Failure(T_WORKER)
        options["source"] = source
        self._choose_devices(options)
        try:
            # Held before a signal can end us, so that the cleanup takes it.
            with uninterrupted():
                self.ring = Ring()
        except OSError:
            raise Failure(T_RING)
        self.options = options
        self.state = "prepared"
        x, y, w, h = options["region"]
        emit("prepared", sourceRegion=[x, y, w, h], sourceSize=list(options["sourceSize"]),
             outputSize=list(options["videoSize"]))

    def _read_options(self, command):
        def flag(key):
            return command.get(key) is True

        def text(key):
            value = command.get(key)
            return value if isinstance(value, str) and "\0" not in value else ""

        buffer_seconds, fps, max_height = command.get("bufferSeconds"), command.get("fps"), command.get("maxVideoHeight")
        if not whole_number(buffer_seconds, 1, MAX_BUFFER_SECONDS) or not whole_number(fps, 1, 60) \
                or max_height not in (0, 720, 1080) or isinstance(max_height, bool):
            raise Failure(T_BAD_OPTIONS)
        monitors = command.get("monitors")
        if not isinstance(monitors, list) or not 1 <= len(monitors) <= MAX_MONITORS:
            raise Failure(T_NO_MONITOR)
        parsed = []
        for monitor in monitors:
            region = monitor.get("region") if isinstance(monitor, dict) else None
            size = monitor.get("size") if isinstance(monitor, dict) else None
            if not (isinstance(region, list) and len(region) == 4
                    and all(whole_number(v, -1000000, 1000000) for v in region)
                    and region[2] >= 2 and region[3] >= 2
                    and isinstance(size, list) and len(size) == 2
                    and all(whole_number(v, 2, 1000000) for v in size)):
                raise Failure(T_NO_MONITOR)
            parsed.append((tuple(region), tuple(size)))
        wanted = command.get("region")
        if isinstance(wanted, list) and len(wanted) == 4 and all(whole_number(v, -1000000, 1000000) for v in wanted) \
                and wanted[2] > 0 and wanted[3] > 0:
            # A game window may sit a pixel off its monitor's edges.
            matching = [m for m in parsed if all(abs(a - b) <= 1 for a, b in zip(edges(m[0]), edges(wanted)))]
            if not matching:
                raise Failure(T_NO_MONITOR)
            region, source_size = matching[0]
        else:
            # Nobody to ask: the only monitor, else the first.
            region, source_size = parsed[0]
        size = video_size(source_size, max_height)
        if size[0] > MAX_SIDE or size[1] > MAX_SIDE or size[0] * size[1] > 32000000:
            raise Failure(T_BAD_OPTIONS)
        return {
            "bufferSeconds": buffer_seconds, "fps": fps, "maxVideoHeight": max_height,
            "region": region, "sourceSize": source_size, "videoSize": size,
            "blackbox": flag("blackbox"), "windowWorker": text("windowWorker"),
            "cursor": flag("cursor"), "systemAudio": flag("systemAudio"), "microphone": flag("microphone"),
            "webcam": flag("webcam"), "systemAudioDevice": text("systemAudioDevice"),
            "microphoneDevice": text("microphoneDevice"), "webcamDevice": text("webcamDevice"),
        }

    def _choose_devices(self, options):
        if options["systemAudio"] or options["microphone"]:
            outputs, microphones = audio_sources(self.ffmpeg)
            if outputs is None:
                raise Failure(T_DEVICE)
            if options["systemAudio"]:
                options["systemAudioDevice"] = self._pick(options["systemAudioDevice"], outputs, DEFAULT_MONITOR)
            if options["microphone"]:
                options["microphoneDevice"] = self._pick(options["microphoneDevice"], microphones, DEFAULT_SOURCE)
        if options["webcam"]:
            webcams = webcam_sources(self.ffmpeg) or []
            if not webcams and not options["webcamDevice"]:
                raise Failure(T_DEVICE)
            options["webcamDevice"] = self._pick(options["webcamDevice"], webcams, webcams[0][0] if webcams else "")

    @staticmethod
    def _pick(chosen, available, default):
        if not chosen:
            return default
        if chosen not in [s[0] for s in available or []]:
            raise Failure(T_DEVICE)
        return chosen

    def start(self):
        if self.state != "prepared":
            return
        self._start_ring()
        deadline = time.monotonic() + FIRST_FRAME_TIMEOUT
        while self.frames == 0:
            if self.encoder.poll() is not None or time.monotonic() > deadline:
                raise Failure(self._reason(T_NO_FRAMES))
            time.sleep(0.02)
        self.state = "recording"
        self.last_frame_time = time.monotonic()
        threading.Thread(target=self._watch, daemon=True).start()
        emit("recording")

    def save(self, command):
        request_id = command.get("requestId")
        target = command.get("outputPath")
        if not isinstance(request_id, str) or not request_id:
            raise Failure(T_BAD_COMMAND)
        with self.lock:
            if self.state != "recording":
                emit("clip-error", requestId=request_id, message=T_NOT_RUNNING)
                return
            with self.saves_lock:
                running = len(self.saves)
            if running >= MAX_SAVES:
                emit("clip-error", requestId=request_id, message=T_TOO_MANY)
                return
            if not isinstance(target, str) or not os.path.isabs(target) or "\0" in target \
                    or os.path.lexists(target) or not os.path.isdir(os.path.dirname(target)):
                emit("clip-error", requestId=request_id, message=T_TARGET)
                return
            target = os.path.normpath(target)
            # Once its start is told, the save is counted and running before
            # a signal can end us: a counted save that never ran would stop
            # the cleanup before it takes the segments.
            with uninterrupted():
                emit("clip-save-started", requestId=request_id)
                try:
                    links = self._link_covering_segments()
                except OSError:
                    emit("clip-error", requestId=request_id, message=T_PUBLISH)
                    return
                save = Save(self, request_id, target, links)
                with self.saves_lock:
                    self.saves.add(save)
                save.start()

    def save_ended(self, save):
        with self.saves_lock:
            self.saves.discard(save)

    def running_saves(self):
        with self.saves_lock:
            return list(self.saves)

    def stop(self):
        if self.state in ("new", "prepared"):
            self._finish("completed")
        if self.state != "recording":
            return
        self.state = "stopping"
        self._stop_ring()
        # The clips asked for so far still come out: they hold their own
        # links to the segments. The answer to each comes before the end.
        threading.Thread(target=self._complete_after_saves, daemon=True).start()

    def _complete_after_saves(self):
        for save in self.running_saves():
            save.join()
        with self.lock:
            if not self.final_sent:
                self._finish("completed")

    def cancel(self):
        if self.final_sent:
            raise SystemExit(0)
        self._abort_saves()
        self._finish("cancelled")

    # -- the ring --------------------------------------------------------

    def _video_input(self, frames_fd):
        o = self.options
        if o["source"] == "x11":
            x, y, w, h = o["region"]
            return ["-thread_queue_size", "512", "-f", "x11grab", "-framerate", str(o["fps"]),
                    "-video_size", "%dx%d" % (w, h), "-draw_mouse", "1" if o["cursor"] else "0",
                    "-i", "%s+%d,%d" % (os.environ.get("DISPLAY", ""), x, y)], (w, h)
        # Raw frames of the frame source, timed by the clock as they arrive
        # so that a slow frame never stretches the picture against the sound.
        # Few of them wait for the encoder: an encoder that cannot keep up
        # then holds the source back, which leaves steps out, instead of
        # falling seconds behind (a clip would miss its last seconds) on a
        # queue of whole frames in memory.
        vw, vh = o["videoSize"]
        return ["-thread_queue_size", "8", "-use_wallclock_as_timestamps", "1", "-f", "rawvideo",
                "-pixel_format", "bgr0", "-video_size", "%dx%d" % (vw, vh), "-framerate", str(o["fps"]),
                "-i", "pipe:%d" % frames_fd], (vw, vh)

    def ring_arguments(self, frames_fd, list_fd, progress_fd):
        o = self.options
        arguments, grabbed = self._video_input(frames_fd)
        arguments = [self.ffmpeg, "-hide_banner", "-nostdin", "-loglevel", "error", "-nostats",
                     "-progress", "pipe:%d" % progress_fd, "-stats_period", "0.5"] + arguments
        devices, maps = device_inputs(o)
        arguments += devices + ["-map", "0:v"] + maps
        if tuple(grabbed) != tuple(o["videoSize"]):
            arguments += ["-filter:v:0", "scale=%d:%d:flags=bicubic" % o["videoSize"]]
        arguments += encoder_arguments(o["fps"])
        if o["systemAudio"] or o["microphone"]:
            arguments += ["-c:a", "aac", "-b:a", "160k"]
        arguments += ["-f", "segment", "-segment_time", str(SEGMENT_SECONDS), "-segment_format", "mpegts",
                      "-segment_list", "pipe:%d" % list_fd, "-segment_list_type", "csv", "-reset_timestamps", "0",
                      os.path.join(self.ring.path, "seg-%08d.ts")]
        return arguments

    def _start_ring(self):
        o = self.options
        frames_read = frames_write = None
        if o["source"] == "window":
            frames_read, frames_write = os.pipe()
        list_read, list_write = os.pipe()
        progress_read, progress_write = os.pipe()
        passed = [list_write, progress_write] + ([frames_read] if frames_read is not None else [])
        try:
            # A child started is held before a signal can end us, so that the
            # cleanup ends it before it takes the ring.
            with uninterrupted():
                self.encoder = spawn(self.ring_arguments(frames_read, list_write, progress_write),
                                     stderr=subprocess.PIPE, pass_fds=passed)
                if frames_write is not None:
                    # Frames of the active window; glimmora's own windows are left out.
                    vw, vh = o["videoSize"]
                    self.worker = spawn([o["windowWorker"], "--blackbox-v1", str(vw), str(vh), str(o["fps"]),
                                         "1" if o["cursor"] else "0", str(os.getppid())], stdout=frames_write)
        except OSError:
            raise Failure(T_NO_FRAMES)
        finally:
            for fd in passed + ([frames_write] if frames_write is not None else []):
                os.close(fd)
        threading.Thread(target=self._read_list, args=(list_read,), daemon=True).start()
        threading.Thread(target=self._read_progress, args=(progress_read,), daemon=True).start()
        threading.Thread(target=self._read_errors, args=(self.encoder,), daemon=True).start()

    def _stop_ring(self):
        end_process(self.worker)
        end_process(self.encoder)
        self.worker = None

    def _read_list(self, fd):
        with os.fdopen(fd, "rb") as stream:
            for raw in stream:
                name, _, times = raw.decode("utf-8", "replace").strip().partition(",")
                start, _, end = times.partition(",")
                match = SEGMENT_NAME.match(os.path.basename(name))
                try:
                    entry = (int(match.group(1)), float(start), float(end)) if match else None
                except ValueError:
                    entry = None
                if entry is None:
                    continue
                with self.ring_lock:
                    self.segments.append(entry)
                    self.last_listed = time.monotonic()
                    self._prune()

    def _read_progress(self, fd):
        with os.fdopen(fd, "rb") as stream:
            for raw in stream:
                key, _, value = raw.decode("ascii", "replace").strip().partition("=")
                if key == "frame" and value.isdigit() and int(value) > self.frames:
                    self.frames = int(value)
                    self.last_frame_time = time.monotonic()

    def _read_errors(self, process):
        for raw in process.stderr:
            line = raw.decode("utf-8", "replace").strip()
            if line:
                self.stderr_tail = (self.stderr_tail + [line])[-8:]

    def _reason(self, text):
        reason = self.stderr_tail[-1][:200] if self.stderr_tail else ""
        return text + (" " + reason if reason else "")

    def _needed(self):
        """How many of the newest completed segments cover the buffer."""
        covered = 0.0
        count = 0
        for _, start, end in reversed(self.segments):
            if covered >= self.options["bufferSeconds"]:
                break
            covered += end - start
            count += 1
        return count

    def _prune(self):
        excess = len(self.segments) - (self._needed() + SPARE_SEGMENTS)
        for index, _, _ in self.segments[:max(0, excess)]:
            try:
                os.unlink(os.path.join(self.ring.path, "seg-%08d.ts" % index))
            except OSError:
                pass
        if excess > 0:
            del self.segments[:excess]

    def _link_covering_segments(self):
        """Hard-links the newest segments that cover the buffer, the growing
        one too, into a directory of this save's own; returns it."""
        with self.ring_lock:
            last = self.segments[-1][0] if self.segments else -1
            growing = sorted(int(m.group(1)) for m in map(SEGMENT_NAME.match, os.listdir(self.ring.path))
                             if m and int(m.group(1)) > last)
            chosen = []
            if self.segments:
                _, _, newest_end = self.segments[-1]
                now = newest_end + (time.monotonic() - self.last_listed if growing else 0.0)
                threshold = now - self.options["bufferSeconds"]
                for index, start, _ in reversed(self.segments):
                    chosen.insert(0, index)
                    if start <= threshold:
                        break
            chosen += growing
            links = tempfile.mkdtemp(prefix="save-", dir=self.ring.path)
            for position, index in enumerate(chosen):
                try:
                    os.link(os.path.join(self.ring.path, "seg-%08d.ts" % index),
                            os.path.join(links, "%08d.ts" % position))
                except FileNotFoundError:
                    continue  # a growing name that the muxer has not opened yet
            return links

    def _watch(self):
        while True:
            time.sleep(0.25)
            with self.lock:
                if self.state != "recording" or self.final_sent:
                    return
                if self.encoder.poll() is not None or (self.worker is not None and self.worker.poll() is not None):
                    message = self._reason(T_ENDED)
                elif time.monotonic() - self.last_frame_time > STALL_TIMEOUT:
                    message = T_STALLED
                else:
                    continue
                self._stop_ring()
                self.give_up(Failure(message))
                sys.stdout.flush()
                os._exit(1)

    # -- ending ----------------------------------------------------------

    def _abort_saves(self):
        saves = self.running_saves()
        for save in saves:
            save.abort()
        for save in saves:
            save.join(JOIN_TIMEOUT)

    def _finish(self, event, **fields):
        """Sends the session's one final event after everything it made is
        gone, and lets the process go."""
        if self.final_sent:
            return
        self._stop_ring()
        if self.ring is not None:
            self.ring.remove()
        self.state = "done"
        self.final_sent = True
        emit(event, **fields)
        if event != "error":
            # The final event is out; nothing is left to wait for.
            sys.stdout.flush()
            os._exit(0)

    def give_up(self, failure):
        """Ends the session with an "error" event once every save is answered."""
        self._abort_saves()
        self._finish("error", message=failure.message)

    def abandon_quietly(self):
        """The program went away or asked us to go: nothing is left behind."""
        with self.lock:
            self._stop_ring()
            saves = self.running_saves()
            for save in saves:
                save.abort()
            for save in saves:
                save.join(STOP_TIMEOUT)
            if self.ring is not None:
                self.ring.remove()


def encoder_arguments(fps):
    """The picture's encoder settings: key frames every two seconds, so that
    every segment starts on one, and no look-ahead, so that a clip holds the
    picture up to the moment it is asked for."""
    return ["-c:v", "libx264", "-preset", "veryfast", "-tune", "zerolatency", "-crf", "23", "-pix_fmt", "yuv420p",
            "-g", str(fps * SEGMENT_SECONDS), "-force_key_frames", "expr:gte(t,n_forced*%d)" % SEGMENT_SECONDS,
            "-fps_mode:v:0", "cfr", "-r:v:0", str(fps)]


def record():
    return serve(Recorder(), Failure)


if __name__ == "__main__":
    sys.exit(helper_main("replaywell.py", probe, record, sys.argv[1:]))
