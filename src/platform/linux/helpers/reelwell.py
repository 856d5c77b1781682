#!/usr/bin/env python3
"""Screen recording helper of Glimmora.

Run by the program with python3 and one argument:

  --probe   print one JSON object: what can be recorded now, then exit.
  --record  read commands as JSON lines on standard input and answer with
            JSON event lines on standard output.

In a Wayland session (WAYLAND_DISPLAY set) the screen area comes from the
compositor through the program's frame source ("areaWorker", framesnare) as
raw frames paced at the recording's rate: from KWin's screen cast where the
session offers one (--screencast-v1), else from KWin's screenshots
(--area-v1). The pointer is drawn into them, or its positions come beside
them and go into the cursor sidecar. Elsewhere it is
grabbed with FFmpeg's x11grab from the X display named by DISPLAY, and the
pointer, its clicks and key shortcuts are read from the X server and written
into the cursor sidecar next to the video. Either way the picture is encoded
as H.264 in MP4. System audio and microphones come from PulseAudio (or
PipeWire's PulseAudio service), webcams from Video4Linux, each as a stream of
its own.

Recording runs in segments (one FFmpeg run from start or resume to pause or
stop), appended as MPEG-TS to one partial file beside the target. On stop the
partial file is remuxed into the MP4, which then replaces the target file
reserved at prepare time. Nothing here writes outside the target's directory.
"""

import ctypes
import hashlib
import json
import os
import re
import secrets
import signal
import stat
import subprocess
import sys
import threading
import time

# What the helpers share lives beside this script; nothing is cached.
sys.dont_write_bytecode = True
from helpersupport import (audio_sources, device_inputs, device_objects, die_with_parent, emit,  # noqa: E402
                           find_tool, frame_source, handle_command, helper_main, list_quietly, media_tools,
                           run_quietly, serve, webcam_sources, whole_number)

# ---------------------------------------------------------------------------
# Limits shared with the cursor sidecar reader.

MAX_SAMPLES = 216000
MAX_INPUT_EVENTS = 100000
MAX_SOURCE_SIDE = 16384
MAX_SOURCE_PIXELS = 64000000
MAX_DURATION_MS = 86400000
MAX_OUTPUT_SIDE = 8192

# Every segment starts this far into the partial file's time line, so that
# the muxer never shifts one segment (to keep decoding times positive) and
# not the others.
TS_BASE = 1.0
# The frame source's exit when the session offers no screen cast.
SCREENCAST_UNAVAILABLE = 5
POINTER_INTERVAL = 1.0 / 60.0
FIRST_FRAME_TIMEOUT = 10.0
STALL_TIMEOUT = 10.0
SEGMENT_STOP_TIMEOUT = 15.0
REMUX_TIMEOUT = 120.0
LIST_TIMEOUT = 5.0

OPTIONS_MARKER = "Glimmora recording options "
EDITOR_OPTION_KEYS = ("cursor", "webcam", "systemAudio", "microphone", "clickHighlight", "shortcutOverlay")

# Qt key codes and modifier bits, as the video editor reads them.
QT_SHIFT = 0x02000000
QT_CONTROL = 0x04000000
QT_ALT = 0x08000000
QT_META = 0x10000000
QT_KEY_F1 = 0x01000030
QT_NAMED_KEYS = {
    0xFF1B: 0x01000000,  # Escape
    0xFF09: 0x01000001,  # Tab
    0xFF08: 0x01000003,  # Backspace
    0xFF0D: 0x01000004,  # Return
    0xFF63: 0x01000006,  # Insert
    0xFFFF: 0x01000007,  # Delete
    0xFF50: 0x01000010,  # Home
    0xFF57: 0x01000011,  # End
    0xFF51: 0x01000012,  # Left
    0xFF52: 0x01000013,  # Up
    0xFF53: 0x01000014,  # Right
    0xFF54: 0x01000015,  # Down
    0xFF55: 0x01000016,  # Page Up
    0xFF56: 0x01000017,  # Page Down
}
XK_F1 = 0xFFBE
XK_F24 = 0xFFD5

# X button masks and the Qt buttons they stand for (left, right, middle).
X_BUTTONS = ((1 << 8, 1), (1 << 10, 2), (1 << 9, 4))
X_SHIFT, X_CONTROL, X_ALT, X_META = 1 << 0, 1 << 2, 1 << 3, 1 << 6
# The modifier keys' keysyms (left and right) and the Qt bits they hold.
MODIFIER_KEYSYMS = {
    0xFFE1: QT_SHIFT, 0xFFE2: QT_SHIFT,
    0xFFE3: QT_CONTROL, 0xFFE4: QT_CONTROL,
    0xFFE9: QT_ALT, 0xFFEA: QT_ALT,
    0xFFE7: QT_META, 0xFFE8: QT_META, 0xFFEB: QT_META, 0xFFEC: QT_META,
}

# ---------------------------------------------------------------------------
# Texts (the program translates them).

T_MISSING = "Lokale Videokomponenten fehlen: "
T_NO_DISPLAY = "Die Bildschirmfreigabe konnte nicht geöffnet werden."
T_BAD_SIZE = "Ungültige Videoabmessungen."
T_BAD_REGION = "Ungültiger Aufnahmebereich."
T_BAD_COORDINATES = "Ungültige Aufnahmekoordinaten."
T_BAD_FPS = "Ungültige Bildrate."
T_TARGET = "Das Videoziel fehlt oder ist bereits vorhanden."
T_DEVICE = "Das gewählte Aufnahmegerät ist nicht verfügbar. Bitte die Geräteauswahl aktualisieren."
T_DEVICES_FAILED = "Die gewählten Video- oder Audiogeräte konnten nicht gestartet werden."
T_NO_FRAMES = "Die Videoquellen liefern keine aufnehmbaren Bilder oder Audiodaten."
T_STALLED = "Die Videoquelle liefert seit zehn Sekunden keine weiteren Bilder."
T_NOT_FINISHED = "Die Videodatei konnte nicht abgeschlossen werden."
T_PAUSE = "Die Videoaufnahme konnte nicht pausiert werden."
T_RESUME = "Die Videoaufnahme konnte nicht fortgesetzt werden."
T_NO_SCREEN_FRAMES = "Die Aufnahme enthält keine bestätigten Bildschirmbilder."
T_FAILED = "Videoaufnahme fehlgeschlagen: "
T_NOT_PLAYABLE = "Die Aufnahme konnte nicht als abspielbare MP4-Datei gespeichert werden."
T_BAD_COMMAND = "Ungültiger Videobefehl."
T_UNKNOWN_COMMAND = "Unbekannter Videobefehl."
T_CURSOR_INCOMPLETE = "Die Mauszeigerdaten konnten nicht vollständig aufgezeichnet werden."
T_NO_CURSOR_DATA = ("Das System hat keine bearbeitbaren Mauszeigerdaten geliefert. "
                    "Die cursorfreie Teilaufnahme bleibt erhalten.")
T_CURSOR_GRID = "Das Bildschirmraster ist zu groß für die bearbeitbare Mauszeigeraufnahme."
T_NO_INPUT_DISPLAY = "Die gewählte Eingabeanzeige ist in dieser Sitzung nicht verfügbar."

# ---------------------------------------------------------------------------
# Output


# ---------------------------------------------------------------------------
# Programs


# ---------------------------------------------------------------------------
# X server access through libX11, without any Python binding.


class XServer:
    """One connection to the X display of DISPLAY. Each thread opens its own."""

    _library = None

    @classmethod
    def library(cls):
        if cls._library is None:
            try:
                lib = ctypes.CDLL("libX11.so.6")
            except OSError:
                cls._library = False
                return None
            lib.XOpenDisplay.restype = ctypes.c_void_p
            lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
            lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
            lib.XDefaultScreen.argtypes = [ctypes.c_void_p]
            lib.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
            lib.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
            lib.XDefaultRootWindow.restype = ctypes.c_ulong
            lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
            lib.XQueryPointer.argtypes = [
                ctypes.c_void_p, ctypes.c_ulong,
                ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_ulong),
                ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_int),
                ctypes.POINTER(ctypes.c_uint)]
            lib.XQueryKeymap.argtypes = [ctypes.c_void_p, ctypes.c_char_p]
            lib.XkbKeycodeToKeysym.restype = ctypes.c_ulong
            lib.XkbKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.c_int]
            lib.XInitThreads()
            cls._library = lib
        return cls._library or None

    def __init__(self):
        self.lib = XServer.library()
        self.display = None
        name = os.environ.get("DISPLAY", "")
        if self.lib and name:
            self.display = self.lib.XOpenDisplay(name.encode("utf-8", "replace")) or None
        if self.display:
            self.root = self.lib.XDefaultRootWindow(self.display)

    def __bool__(self):
        return bool(self.display)

    def close(self):
        if self.display:
            self.lib.XCloseDisplay(self.display)
            self.display = None

    def screen_size(self):
        screen = self.lib.XDefaultScreen(self.display)
        return self.lib.XDisplayWidth(self.display, screen), self.lib.XDisplayHeight(self.display, screen)

    def pointer(self):
        """(x, y, mask) on the root window, or None off this screen."""
        root, child = ctypes.c_ulong(), ctypes.c_ulong()
        x, y, wx, wy = ctypes.c_int(), ctypes.c_int(), ctypes.c_int(), ctypes.c_int()
        mask = ctypes.c_uint()
        same_screen = self.lib.XQueryPointer(self.display, self.root, ctypes.byref(root), ctypes.byref(child),
                                             ctypes.byref(x), ctypes.byref(y), ctypes.byref(wx), ctypes.byref(wy),
                                             ctypes.byref(mask))
        if not same_screen:
            return None
        return x.value, y.value, mask.value

    def pressed_keys(self):
        keys = ctypes.create_string_buffer(32)
        self.lib.XQueryKeymap(self.display, keys)
        pressed = set()
        for index, byte in enumerate(keys.raw):
            if byte:
                for bit in range(8):
                    if byte & (1 << bit):
                        pressed.add(index * 8 + bit)
        return pressed

    def keysym(self, keycode):
        return self.lib.XkbKeycodeToKeysym(self.display, keycode, 0, 0)


def qt_shortcut(keysym, modifiers):
    """The Qt key code of a key shortcut the video editor shows, or None for
    plain typing and keys it does not show."""
    command_held = modifiers & (QT_CONTROL | QT_META)
    if XK_F1 <= keysym <= XK_F24:
        return QT_KEY_F1 + (keysym - XK_F1)
    if 0x20 <= keysym <= 0x7E:
        if not command_held:
            return None
        if 0x61 <= keysym <= 0x7A:
            return keysym - 0x20
        return keysym
    if keysym in QT_NAMED_KEYS and modifiers & (QT_CONTROL | QT_ALT | QT_META):
        return QT_NAMED_KEYS[keysym]
    return None


def qt_modifiers(mask):
    result = 0
    if mask & X_SHIFT:
        result |= QT_SHIFT
    if mask & X_CONTROL:
        result |= QT_CONTROL
    if mask & X_ALT:
        result |= QT_ALT
    if mask & X_META:
        result |= QT_META
    return result


def executable(path):
    return isinstance(path, str) and os.path.isabs(path) and os.path.isfile(path) and os.access(path, os.X_OK)


# ---------------------------------------------------------------------------
# Audio and video devices


def audio_devices(ffmpeg):
    """(system audio outputs, microphones) as [(id, label)], each None when
    unreachable."""
    outputs, microphones = audio_sources(ffmpeg)
    strip = (lambda found: None if found is None else [(ident, label) for ident, label, _ in found])
    return strip(outputs), strip(microphones)


def webcam_devices(ffmpeg):
    found = webcam_sources(ffmpeg)
    return None if found is None else [(ident, label) for ident, label, _ in found]


# ---------------------------------------------------------------------------
# Probe


def probe():
    answer = {
        "available": False, "cursor": False, "editableCursor": False, "clickHighlight": False,
        "shortcutOverlay": False, "webcam": False, "microphone": False, "systemAudio": False,
        "webcams": [], "microphones": [], "systemAudioDevices": [], "detail": "",
    }
    ffmpeg, ffprobe = find_tool("ffmpeg"), find_tool("ffprobe")
    source = frame_source("wayland")
    missing = []
    if not ffmpeg:
        missing.append("FFmpeg")
    if not ffprobe:
        missing.append("ffprobe")
    if ffmpeg:
        if source != "wayland":
            devices = list_quietly([ffmpeg, "-hide_banner", "-nostdin", "-devices"])
            if devices is None or not re.search(r"^\s*D\S*\s+x11grab\b", devices[0], re.M):
                missing.append("x11grab")
        encoders = list_quietly([ffmpeg, "-hide_banner", "-nostdin", "-encoders"])
        if encoders is None or not re.search(r"\blibx264\b", encoders[0]):
            missing.append("libx264")
    if source != "wayland" and not XServer.library():
        missing.append("libX11")
    if missing:
        answer["detail"] = T_MISSING + ", ".join(missing)
        return answer
    if source != "wayland":
        server = XServer()
        if not server:
            answer["detail"] = T_NO_DISPLAY
            return answer
        server.close()

    answer["available"] = True
    answer["cursor"] = True
    # The compositor tells where the pointer is, through its screen cast or
    # a script of the frame source; clicks and key shortcuts come from an X
    # server alone.
    x11 = source != "wayland"
    answer["editableCursor"] = True
    answer["clickHighlight"] = x11
    answer["shortcutOverlay"] = x11
    outputs, microphones = audio_devices(ffmpeg)
    if outputs:
        answer["systemAudio"] = True
        answer["systemAudioDevices"] = device_objects(outputs)
    if microphones:
        answer["microphone"] = True
        answer["microphones"] = device_objects(microphones)
    webcams = webcam_devices(ffmpeg)
    if webcams:
        answer["webcam"] = True
        answer["webcams"] = device_objects(webcams)
    return answer


# ---------------------------------------------------------------------------
# Recording


class Failure(Exception):
    """Ends the recording with an "error" event."""

    def __init__(self, message, code="failed"):
        super().__init__(message)
        self.message = message
        self.code = code


class Segment:
    """One FFmpeg run, appending MPEG-TS to the partial file."""

    def __init__(self, arguments, partial_fd, worker=None, pointer_sink=None):
        """`worker`: the command line of a frame source whose standard output
        FFmpeg reads as "{frames}", or None. `pointer_sink`: called with
        (wall-clock time, x, y, visible) for each pointer line the frame
        source writes to the descriptor it is given as "{pointer}"."""
        self.progress_read, progress_write = os.pipe()
        frames_read = frames_write = None
        pointer_read = pointer_write = None
        if worker is not None:
            frames_read, frames_write = os.pipe()
            if pointer_sink is not None:
                pointer_read, pointer_write = os.pipe()
            worker = [a.replace("{pointer}", str(pointer_write) if pointer_write is not None else "-") for a in worker]
        arguments = [a.replace("{progress}", "pipe:%d" % progress_write)
                     .replace("{frames}", "pipe:%d" % (frames_read if frames_read is not None else -1))
                     for a in arguments]
        passed = (progress_write,) if frames_read is None else (progress_write, frames_read)
        self.frames = 0
        self.start_wallclock = None
        self.last_frame_time = time.monotonic()
        self.started = threading.Event()
        self.ended = threading.Event()
        self.stderr_tail = []
        self.worker = None
        try:
            # With a frame source FFmpeg ends at the end of its frames and
            # reads no commands.
            self.process = subprocess.Popen(arguments, stdin=subprocess.PIPE if worker is None else subprocess.DEVNULL,
                                            stdout=partial_fd,
                                            stderr=subprocess.PIPE, pass_fds=passed,
                                            start_new_session=True, preexec_fn=die_with_parent)
            if worker is not None:
                try:
                    self.worker = subprocess.Popen(worker, stdin=subprocess.DEVNULL, stdout=frames_write,
                                                   stderr=subprocess.DEVNULL, start_new_session=True,
                                                   pass_fds=() if pointer_write is None else (pointer_write,),
                                                   preexec_fn=die_with_parent)
                except OSError:
                    self.process.kill()
                    self.process.wait()
                    raise
        except OSError:
            os.close(self.progress_read)
            if pointer_read is not None:
                os.close(pointer_read)
            raise Failure(T_DEVICES_FAILED)
        finally:
            os.close(progress_write)
            for fd in (frames_read, frames_write, pointer_write):
                if fd is not None:
                    os.close(fd)
        if pointer_read is not None:
            threading.Thread(target=self._read_pointer, args=(pointer_read, pointer_sink), daemon=True).start()
        threading.Thread(target=self._read_progress, daemon=True).start()
        threading.Thread(target=self._read_errors, daemon=True).start()

    def _read_progress(self):
        with os.fdopen(self.progress_read, "rb") as stream:
            for raw in stream:
                key, _, value = raw.decode("ascii", "replace").strip().partition("=")
                if key == "frame" and value.isdigit():
                    frames = int(value)
                    if frames > self.frames:
                        self.frames = frames
                        self.last_frame_time = time.monotonic()
                elif key == "progress" and value == "end":
                    break
        self.ended.set()

    @staticmethod
    def _read_pointer(fd, sink):
        with os.fdopen(fd, "rb") as stream:
            for raw in stream:
                position = pointer_line(raw)
                if position is not None:
                    sink(*position)

    def _read_errors(self):
        # The first input's start time is the wall-clock time of its first
        # frame, and so the origin of this segment's picture.
        seen_first_input = False
        for raw in self.process.stderr:
            line = raw.decode("utf-8", "replace").rstrip()
            if line.startswith("Input #0"):
                seen_first_input = True
            elif seen_first_input and self.start_wallclock is None:
                match = re.search(r"\bstart: (\d+(?:\.\d+)?)", line)
                if match:
                    self.start_wallclock = float(match.group(1))
                    self.started.set()
            self.stderr_tail = (self.stderr_tail + [line])[-8:]
        self.started.set()

    def wait_until_grabbing(self, timeout):
        """True once the first frame is grabbed. The encoder delivers it
        only a little later; a failure there ends the process, which the
        segment's watcher reports."""
        self.started.wait(timeout)
        return self.start_wallclock is not None and self.process.poll() is None

    def running(self):
        return self.process.poll() is None and (self.worker is None or self.worker.poll() is None)

    def _end_worker(self):
        if self.worker is None or self.worker.poll() is not None:
            return
        self.worker.terminate()
        try:
            self.worker.wait(5)
        except subprocess.TimeoutExpired:
            self.worker.kill()
            self.worker.wait()

    def finish(self):
        """Lets FFmpeg close the segment cleanly; returns True when it did.
        A frame source ends first, so that FFmpeg reads its last whole
        frame and then the end of the stream."""
        self._end_worker()
        if self.process.stdin is not None:
            try:
                self.process.stdin.write(b"q")
                self.process.stdin.flush()
                self.process.stdin.close()
            except OSError:
                pass
        try:
            self.process.wait(SEGMENT_STOP_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.send_signal(signal.SIGINT)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.abort()
                return False
        self.ended.wait(2)
        return self.process.returncode == 0

    def abort(self):
        if self.worker is not None and self.worker.poll() is None:
            self.worker.kill()
            self.worker.wait()
        if self.process.poll() is None:
            self.process.kill()
        try:
            self.process.wait(5)
        except subprocess.TimeoutExpired:
            pass

    def source_unavailable(self):
        """True when the frame source ended because the session offers no
        screen cast."""
        return self.worker is not None and self.worker.poll() == SCREENCAST_UNAVAILABLE

    def reason(self):
        for line in reversed(self.stderr_tail):
            if line.strip():
                return line.strip()[:200]
        return ""


def pointer_line(raw):
    """(wall-clock time, x, y, visible) of one line of the frame source's
    pointer descriptor, or None for anything else."""
    fields = raw.split()
    if len(fields) != 4 or fields[3] not in (b"0", b"1"):
        return None
    try:
        values = [float(field) for field in fields[:3]]
    except ValueError:
        return None
    if not all(abs(value) < 1e12 for value in values):
        return None
    return values[0], round(values[1], 2), round(values[2], 2), fields[3] == b"1"


class PointerRecorder(threading.Thread):
    """Samples the pointer, its clicks and key shortcuts from the X server
    while segments run. Everything is kept with its wall-clock time and put
    on the video's time line at the end, when each segment's first frame and
    length are known."""

    def __init__(self, region, output_size, samples_wanted, clicks_wanted, keys_wanted):
        super().__init__(daemon=True)
        self.region = region
        self.output_size = output_size
        self.samples_wanted = samples_wanted
        self.clicks_wanted = clicks_wanted
        self.keys_wanted = keys_wanted
        self.lock = threading.Lock()
        self.segments = []
        self.current = None
        self.sample_count = 0
        self.event_count = 0
        self.quit = threading.Event()

    def begin_segment(self):
        with self.lock:
            self.current = {"samples": [], "events": [], "timing": None}
            self.segments.append(self.current)
            return self.current

    def end_segment(self, bucket, timing):
        """timing: (video offset in s, wall-clock time of the first frame,
        length in s), or None for a segment that is given up."""
        with self.lock:
            if self.current is bucket:
                self.current = None
            bucket["timing"] = timing
            if timing is None and bucket in self.segments:
                self.segments.remove(bucket)

    def discard(self):
        with self.lock:
            self.segments = []
            self.current = None
            self.sample_count = 0
            self.event_count = 0

    def feed(self, now, x, y, visible):
        """One pointer position (in video pixels) that the frame source told;
        a Wayland recording has no X server to ask."""
        with self.lock:
            bucket = self.current
            if bucket is None or self.sample_count >= MAX_SAMPLES:
                return
            if not visible and bucket["samples"]:
                x, y = bucket["samples"][-1][1], bucket["samples"][-1][2]
            sample = (x, y, visible)
            if not bucket["samples"] or bucket["samples"][-1][1:] != sample:
                bucket["samples"].append((now,) + sample)
                self.sample_count += 1

    def run(self):
        if frame_source("wayland") == "wayland":
            return
        server = XServer()
        if not server:
            return
        buttons_before = None
        keys_before = set()
        try:
            while not self.quit.wait(POINTER_INTERVAL):
                pointer = server.pointer()
                keys = server.pressed_keys() if self.keys_wanted else set()
                now = time.time()
                with self.lock:
                    if self.current is not None:
                        self._record(server, pointer, keys, keys_before, buttons_before, now)
                buttons_before = pointer[2] if pointer else 0
                keys_before = keys
        finally:
            server.close()

    def _position(self, pointer):
        x, y, _ = pointer
        rx, ry, rw, rh = self.region
        ow, oh = self.output_size
        px = round((x - rx) * ow / rw, 2)
        py = round((y - ry) * oh / rh, 2)
        return px, py, 0 <= px < ow and 0 <= py < oh

    def _record(self, server, pointer, keys, keys_before, buttons_before, now):
        bucket = self.current
        position = self._position(pointer) if pointer is not None else None
        if self.samples_wanted and self.sample_count < MAX_SAMPLES:
            if position is not None:
                sample = position
            elif bucket["samples"]:
                sample = (bucket["samples"][-1][1], bucket["samples"][-1][2], False)
            else:
                sample = (0, 0, False)
            if not bucket["samples"] or bucket["samples"][-1][1:] != sample:
                bucket["samples"].append((now,) + sample)
                self.sample_count += 1
        if pointer is None or self.event_count >= MAX_INPUT_EVENTS:
            return
        if self.clicks_wanted and buttons_before is not None and position[2]:
            for mask, button in X_BUTTONS:
                if pointer[2] & mask and not buttons_before & mask:
                    bucket["events"].append((now, {"button": button, "x": position[0], "y": position[1]}))
                    self.event_count += 1
        if self.keys_wanted:
            # The pointer's mask is read a moment before the keys: a shortcut
            # pressed in between shows its key with a mask from before it.
            # The modifier keys held in the same reading as the key count too.
            modifiers = qt_modifiers(pointer[2])
            for keycode in keys:
                if keycode <= 255:
                    modifiers |= MODIFIER_KEYSYMS.get(server.keysym(keycode), 0)
            for keycode in sorted(keys - keys_before):
                key = qt_shortcut(server.keysym(keycode), modifiers) if keycode <= 255 else None
                if key is not None:
                    bucket["events"].append((now, {"key": key, "modifiers": modifiers}))
                    self.event_count += 1

    def track(self, duration_ms):
        """(samples, events) on the video's time line, below duration_ms."""
        samples, events = [], []
        with self.lock:
            segments = [b for b in self.segments if b["timing"] is not None]
        for bucket in segments:
            offset, start, length = bucket["timing"]

            def video_time(wall):
                return int((offset + wall - start) * 1000)

            # The pointer's state at the segment's first frame is the last
            # one seen before it.
            before = [s for s in bucket["samples"] if s[0] < start]
            during = [s for s in bucket["samples"] if start <= s[0] < start + length]
            if before:
                during.insert(0, (start,) + before[-1][1:])
            for wall, x, y, visible in during:
                time_ms = video_time(wall)
                if time_ms >= duration_ms or (samples and time_ms <= samples[-1]["timeMs"]):
                    continue
                samples.append({"timeMs": time_ms, "x": x, "y": y, "visible": bool(visible)})
            for wall, event in bucket["events"]:
                if not start <= wall < start + length:
                    continue
                time_ms = video_time(wall)
                if time_ms >= duration_ms or (events and time_ms < events[-1]["timeMs"]):
                    continue
                events.append(dict(event, timeMs=time_ms))
        return samples, events

    def stop(self):
        self.quit.set()
        if self.is_alive():
            self.join(2)


class Recorder:
    def __init__(self):
        self.state = "new"
        self.lock = threading.RLock()
        self.ffmpeg = None
        self.ffprobe = None
        self.options = None
        self.reservation = None  # (device, inode) of the reserved target file
        self.partial = None
        self.partial_fd = None
        self.segment = None
        self.offset = 0.0  # recorded seconds before the current segment
        self.pointer = None
        # Whether the compositor's screen cast is still worth trying; a check
        # at prepare time settles it during the countdown.
        self.screencast = True
        self.screencast_check = None
        self.temporary = []  # files of ours to remove when the recording is given up
        self.final_sent = False

    # -- commands --------------------------------------------------------

    def handle(self, line):
        handlers = {
            "prepare": self.prepare, "start": self.start, "pause": self.pause, "resume": self.resume,
            "restart": self.restart, "stop": self.stop, "cancel": self.cancel,
        }
        handle_command(line, handlers, self.lock, Failure(T_BAD_COMMAND, "invalid"),
                       Failure(T_UNKNOWN_COMMAND, "invalid"))

    def prepare(self, command):
        if self.state != "new":
            return
        options = self._read_options(command)
        self.ffmpeg, self.ffprobe, missing = media_tools()
        if missing:
            raise Failure(T_MISSING + ", ".join(missing), "unsupported")
        options["source"] = frame_source("wayland")
        if options["source"] == "wayland":
            # The compositor refuses an area off its outputs when the first
            # frame is asked for.
            if not executable(options["areaWorker"]):
                raise Failure(T_NO_DISPLAY, "unsupported")
            if options["clickHighlight"] or options["shortcutOverlay"]:
                raise Failure(T_NO_INPUT_DISPLAY, "unsupported")
            self.screencast_check = threading.Thread(target=self._check_screencast, args=(options,), daemon=True)
            self.screencast_check.start()
        else:
            server = XServer()
            if not server:
                raise Failure(T_NO_DISPLAY, "unsupported")
            try:
                width, height = server.screen_size()
            finally:
                server.close()
            x, y, w, h = options["region"]
            if x + w > width or y + h > height:
                raise Failure(T_BAD_REGION, "invalid")
        self._choose_devices(options)
        self.options = options
        self._reserve_target(options["outputPath"])
        if options["cursorData"] or options["clickHighlight"] or options["shortcutOverlay"]:
            self.pointer = PointerRecorder(options["region"], options["videoSize"], options["cursorData"],
                                           options["clickHighlight"], options["shortcutOverlay"])
            self.pointer.start()
        self.state = "prepared"
        emit("prepared")

    def _read_options(self, command):
        region = command.get("region")
        if not isinstance(region, list) or len(region) != 4 or not all(whole_number(v, -2**31, 2**31 - 1)
                                                                       for v in region):
            raise Failure(T_BAD_REGION, "invalid")
        x, y, w, h = region
        if w < 2 or h < 2:
            raise Failure(T_BAD_REGION, "invalid")
        if x < 0 or y < 0:
            raise Failure(T_BAD_COORDINATES, "invalid")
        size = command.get("outputSize")
        if not isinstance(size, list) or len(size) != 2 or not all(whole_number(v, 2, MAX_OUTPUT_SIDE) for v in size):
            raise Failure(T_BAD_SIZE, "invalid")
        # H.264 in 4:2:0 wants even sides; the picture loses at most one pixel.
        video_size = (size[0] - size[0] % 2, size[1] - size[1] % 2)
        fps = command.get("fps")
        if not whole_number(fps, 1, 60):
            raise Failure(T_BAD_FPS, "invalid")
        path = command.get("outputPath")
        if not isinstance(path, str) or not path or not os.path.isabs(path) or "\0" in path:
            raise Failure(T_TARGET, "invalid")

        def flag(key):
            return command.get(key) is True

        def text(key):
            value = command.get(key)
            return value if isinstance(value, str) else ""

        editor_defaults = command.get("editorDefaults")
        if not isinstance(editor_defaults, dict):
            editor_defaults = {}
        cursor = flag("cursor")
        return {
            "region": (x, y, w, h), "outputSize": tuple(size), "videoSize": video_size, "fps": fps,
            "outputPath": os.path.normpath(path), "cursor": cursor,
            # The pointer goes into the cursor sidecar when asked for, and is
            # then left out of the picture; the editor draws it.
            "cursorData": cursor and flag("editableCursor"),
            "clickHighlight": flag("clickHighlight"), "shortcutOverlay": flag("shortcutOverlay"),
            "webcam": flag("webcam"), "systemAudio": flag("systemAudio"), "microphone": flag("microphone"),
            "webcamDevice": text("webcamDevice"), "systemAudioDevice": text("systemAudioDevice"),
            "microphoneDevice": text("microphoneDevice"), "editorDefaults": editor_defaults,
            "areaWorker": text("areaWorker"),
        }

    def _choose_devices(self, options):
        if options["systemAudio"] or options["microphone"]:
            outputs, microphones = audio_devices(self.ffmpeg)
            options["systemAudioDevice"] = self._pick(options["systemAudio"], options["systemAudioDevice"], outputs)
            options["microphoneDevice"] = self._pick(options["microphone"], options["microphoneDevice"], microphones)
        if options["webcam"]:
            options["webcamDevice"] = self._pick(True, options["webcamDevice"], webcam_devices(self.ffmpeg))

    @staticmethod
    def _pick(wanted, chosen, available):
        if not wanted:
            return ""
        ids = [ident for ident, _ in available or []]
        if chosen:
            if chosen not in ids:
                raise Failure(T_DEVICE, "unsupported")
            return chosen
        if not ids:
            raise Failure(T_DEVICE, "unsupported")
        return ids[0]

    def _reserve_target(self, path):
        # The target is taken now, exclusively, so that nothing can claim its
        # name while the recording runs; the finished video replaces this
        # empty placeholder.
        try:
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC, 0o600)
        except OSError:
            raise Failure(T_TARGET, "invalid")
        info = os.fstat(fd)
        os.close(fd)
        self.reservation = (info.st_dev, info.st_ino)

    def _reservation_intact(self):
        if self.reservation is None:
            return False
        try:
            info = os.lstat(self.options["outputPath"])
        except OSError:
            return False
        return stat.S_ISREG(info.st_mode) and (info.st_dev, info.st_ino) == self.reservation and info.st_size == 0

    def _new_partial(self, suffix):
        base = self.options["outputPath"] + ".partial-"
        for _ in range(16):
            path = base + secrets.token_hex(8) + suffix
            try:
                fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW | os.O_CLOEXEC | os.O_APPEND,
                             0o600)
            except FileExistsError:
                continue
            except OSError:
                break
            return path, fd
        raise Failure(T_NOT_FINISHED, "io")

    def start(self):
        if self.state != "prepared":
            return
        self.partial, self.partial_fd = self._new_partial(".ts")
        emit("file-created", filePath=self.partial)
        self._start_segment(T_NO_FRAMES)
        self.state = "recording"
        emit("recording", elapsedMs=self._running_ms())

    def pause(self):
        if self.state != "recording":
            return
        if not self._end_segment():
            raise Failure(T_PAUSE, "failed")
        self.state = "paused"
        emit("paused", elapsedMs=self._elapsed_ms())

    def resume(self):
        if self.state != "paused":
            return
        self._start_segment(T_RESUME)
        self.state = "recording"
        emit("resumed", elapsedMs=self._running_ms())

    def restart(self):
        if self.state not in ("recording", "paused"):
            return
        if self.segment is not None:
            self.segment.abort()
            self.segment = None
        if self.pointer is not None:
            self.pointer.discard()
        self._drop_partial()
        self.offset = 0.0
        self.state = "prepared"
        emit("restart-prepared")

    def stop(self):
        if self.state not in ("recording", "paused"):
            return
        if self.state == "recording" and not self._end_segment():
            raise Failure(T_NOT_FINISHED, "io")
        self.state = "finishing"
        if self.pointer is not None:
            self.pointer.stop()
        if self.offset <= 0:
            raise Failure(T_NO_SCREEN_FRAMES, "failed")
        staging, staging_fd = self._new_partial(".mp4")
        os.close(staging_fd)
        self.temporary.append(staging)
        self._remux(staging)
        video_size, duration_ms = self._verify(staging)
        sidecar_draft = self._write_sidecar(staging, video_size, duration_ms)
        if not self._reservation_intact():
            raise Failure(T_TARGET, "io")
        target = self.options["outputPath"]
        sidecar = target + ".cursor.json" if sidecar_draft else ""
        try:
            os.replace(staging, target)
        except OSError:
            raise Failure(T_NOT_FINISHED, "io")
        self.temporary.remove(staging)
        self.reservation = None
        if sidecar_draft:
            try:
                os.replace(sidecar_draft, sidecar)
                self.temporary.remove(sidecar_draft)
            except OSError:
                # The video is in place; it goes on without cursor data
                # rather than not at all.
                sidecar = ""
        self._drop_partial()
        self._remove_temporary()
        self.state = "done"
        self.final_sent = True
        emit("completed", filePath=target, cursorDataPath=sidecar)

    def cancel(self):
        if self.final_sent:
            raise SystemExit(0)
        self._abandon()
        leftover = self.partial if self.partial and os.path.lexists(self.partial) else ""
        self.final_sent = True
        if leftover:
            emit("cancelled", filePath=leftover)
        else:
            emit("cancelled")
        raise SystemExit(0)

    # -- segments --------------------------------------------------------

    def _elapsed_ms(self):
        return int(round(self.offset * 1000))

    def _running_ms(self):
        """Recorded time now, the running segment's grabbed part included."""
        running = max(0.0, time.time() - self.segment.start_wallclock) if self.segment else 0.0
        return int(round((self.offset + running) * 1000))

    def _segment_arguments(self):
        o = self.options
        x, y, w, h = o["region"]
        vw, vh = o["videoSize"]
        arguments = [self.ffmpeg, "-hide_banner", "-loglevel", "info", "-nostats",
                     "-progress", "{progress}", "-stats_period", "0.1",
                     # Read only the first frame before starting, so that its time is known at once.
                     "-probesize", "32", "-analyzeduration", "0", "-thread_queue_size", "512"]
        if o["source"] == "wayland":
            # Frames of the video's size, timed by the clock as they arrive.
            arguments += ["-nostdin", "-use_wallclock_as_timestamps", "1", "-f", "rawvideo", "-pixel_format", "bgr0",
                          "-video_size", "%dx%d" % (vw, vh), "-framerate", str(o["fps"]), "-i", "{frames}"]
        else:
            display = os.environ.get("DISPLAY", "")
            arguments += ["-f", "x11grab", "-framerate", str(o["fps"]), "-video_size", "%dx%d" % (w, h),
                          "-draw_mouse", "1" if o["cursor"] and not o["cursorData"] else "0",
                          "-i", "%s+%d,%d" % (display, x, y)]
        devices, maps = device_inputs(o)
        arguments += devices + ["-map", "0:v"] + maps
        if o["source"] != "wayland" and (vw, vh) != (w, h):
            arguments += ["-filter:v:0", "scale=%d:%d:flags=bicubic" % (vw, vh)]
        arguments += ["-c:v", "libx264", "-preset", "veryfast", "-crf", "20", "-pix_fmt", "yuv420p",
                      "-g", str(o["fps"] * 2), "-fps_mode:v:0", "cfr", "-r:v:0", str(o["fps"])]
        if o["systemAudio"] or o["microphone"]:
            arguments += ["-c:a", "aac", "-b:a", "160k"]
        arguments += ["-output_ts_offset", "%.6f" % (TS_BASE + self.offset), "-muxdelay", "0", "-muxpreload", "0",
                      "-f", "mpegts", "pipe:1"]
        return arguments

    def _worker_arguments(self):
        o = self.options
        if o["source"] != "wayland":
            return None
        x, y, w, h = o["region"]
        vw, vh = o["videoSize"]
        mode = "--screencast-v1" if self.screencast else "--area-v1"
        return [o["areaWorker"], mode, str(x), str(y), str(w), str(h), str(vw), str(vh), str(o["fps"]),
                "1" if o["cursor"] else "0", "{pointer}" if o["cursorData"] else "-"]

    def _check_screencast(self, options):
        """Asks the frame source for one frame of the screen cast; a session
        that offers none (it ends with SCREENCAST_UNAVAILABLE) records from
        KWin's screenshots."""
        x, y, w, h = options["region"]
        vw, vh = options["videoSize"]
        command = [options["areaWorker"], "--screencast-v1", str(x), str(y), str(w), str(h), str(vw), str(vh),
                   str(options["fps"]), "0", "-"]
        try:
            worker = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                      stderr=subprocess.DEVNULL, start_new_session=True, preexec_fn=die_with_parent)
        except OSError:
            return
        wanted = vw * vh * 4
        received = 0
        while received < wanted:
            block = worker.stdout.read(min(1 << 20, wanted - received))
            if not block:
                break
            received += len(block)
        if worker.poll() is None:
            worker.terminate()
        try:
            worker.wait(5)
        except subprocess.TimeoutExpired:
            worker.kill()
            worker.wait()
        worker.stdout.close()
        if received < wanted and worker.returncode == SCREENCAST_UNAVAILABLE:
            self.screencast = False

    def _start_segment(self, failure_text):
        if self.screencast_check is not None:
            self.screencast_check.join()
            self.screencast_check = None
        while True:
            bucket = self.pointer.begin_segment() if self.pointer is not None else None
            sink = self.pointer.feed if self.pointer is not None and self.options["source"] == "wayland" else None
            segment = Segment(self._segment_arguments(), self.partial_fd, self._worker_arguments(), sink)
            segment.bucket = bucket
            if segment.wait_until_grabbing(FIRST_FRAME_TIMEOUT):
                break
            # FFmpeg's last line says why only where FFmpeg gave up itself
            # (the wait ends early when it closes its output, a moment
            # before it exits); one still waiting for its first frame has
            # printed no more than what it is about to do.
            try:
                segment.process.wait(1)
                gave_up = True
            except subprocess.TimeoutExpired:
                gave_up = False
            if bucket is not None:
                self.pointer.end_segment(bucket, None)
            segment.abort()
            if self.screencast and segment.source_unavailable():
                # No screen cast in this session: KWin's screenshots from now on.
                self.screencast = False
                continue
            reason = segment.reason() if gave_up else ""
            raise Failure(T_FAILED + reason if reason and failure_text == T_NO_FRAMES else failure_text, "failed")
        self.segment = segment
        threading.Thread(target=self._watch_segment, args=(segment,), daemon=True).start()

    def _end_segment(self):
        segment, self.segment = self.segment, None
        if segment is None:
            return True
        finished = segment.finish()
        # In a constant frame rate the next segment starts right after the
        # last frame of this one.
        length = segment.frames / self.options["fps"]
        if segment.bucket is not None:
            self.pointer.end_segment(segment.bucket, (self.offset, segment.start_wallclock, length))
        self.offset += length
        return finished and segment.frames > 0

    def _watch_segment(self, segment):
        while True:
            time.sleep(0.25)
            with self.lock:
                if self.segment is not segment or self.final_sent:
                    return
                if not segment.running():
                    failure = Failure(T_FAILED + (segment.reason() or T_NOT_FINISHED), "failed")
                elif time.monotonic() - segment.last_frame_time > STALL_TIMEOUT:
                    segment.abort()
                    failure = Failure(T_STALLED, "failed")
                else:
                    continue
                self.segment = None
                self.give_up(failure)
                os._exit(1)

    # -- finishing -------------------------------------------------------

    def _metadata_arguments(self):
        o = self.options
        chosen = {}
        for key in EDITOR_OPTION_KEYS:
            value = o["editorDefaults"].get(key)
            chosen[key] = value if isinstance(value, bool) else bool(o[key])
        arguments = ["-metadata", "comment=" + OPTIONS_MARKER + json.dumps(chosen, separators=(",", ":"))]
        if o["webcam"]:
            arguments += ["-metadata:s:v:1", "handler_name=Glimmora Webcam"]
        audio = 0
        for wanted, name in ((o["systemAudio"], "Glimmora System Audio"), (o["microphone"], "Glimmora Microphone")):
            if wanted:
                arguments += ["-metadata:s:a:%d" % audio, "handler_name=" + name]
                audio += 1
        return arguments

    def _remux(self, staging):
        arguments = [self.ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                     "-f", "mpegts", "-i", "file:" + self.partial, "-map", "0", "-c", "copy",
                     "-movflags", "+faststart"] + self._metadata_arguments() + ["-f", "mp4", "file:" + staging]
        answer = run_quietly(arguments, REMUX_TIMEOUT)
        if answer is None or answer[1] != 0:
            raise Failure(T_NOT_PLAYABLE, "io")

    def _verify(self, staging):
        answer = run_quietly([self.ffprobe, "-v", "error", "-select_streams", "v:0",
                              "-show_entries", "format=duration:stream=width,height", "-of", "json",
                              "file:" + staging], LIST_TIMEOUT * 2)
        try:
            probe_result = json.loads(answer[0]) if answer and answer[1] == 0 else {}
            stream = probe_result["streams"][0]
            size = (int(stream["width"]), int(stream["height"]))
            duration_ms = int(float(probe_result["format"]["duration"]) * 1000)
        except (ValueError, KeyError, IndexError, TypeError):
            raise Failure(T_NOT_PLAYABLE, "io")
        if size != self.options["videoSize"] or duration_ms <= 0:
            raise Failure(T_NOT_PLAYABLE, "io")
        return size, duration_ms

    def _write_sidecar(self, video, video_size, duration_ms):
        if self.pointer is None:
            return None
        width, height = video_size
        if width > MAX_SOURCE_SIDE or height > MAX_SOURCE_SIDE or width * height > MAX_SOURCE_PIXELS:
            raise Failure(T_CURSOR_GRID, "failed")
        duration_ms = min(duration_ms, MAX_DURATION_MS)
        samples, events = self.pointer.track(duration_ms)
        if not self.options["cursorData"]:
            samples = []
        if not samples and not events:
            if self.options["cursorData"]:
                raise Failure(T_NO_CURSOR_DATA, "failed")
            return None
        default_visible = self.options["editorDefaults"].get("cursor")
        if not isinstance(default_visible, bool):
            default_visible = self.options["cursor"]
        document = {
            "version": 2 if events else 1,
            "sourceWidth": width, "sourceHeight": height, "durationMs": duration_ms,
            "sourceSha256": sha256_of(video), "defaultVisible": default_visible,
            "samples": samples,
        }
        if events:
            document["inputEvents"] = events
        # Written beside the video first and put in place together with it.
        temporary, fd = self._new_partial(".cursor.json")
        self.temporary.append(temporary)
        try:
            with os.fdopen(fd, "wb") as stream:
                stream.write(json.dumps(document, separators=(",", ":")).encode("utf-8"))
                stream.flush()
                os.fsync(stream.fileno())
        except OSError:
            raise Failure(T_CURSOR_INCOMPLETE, "io")
        return temporary

    # -- giving up -------------------------------------------------------

    def _drop_partial(self):
        if self.partial_fd is not None:
            os.close(self.partial_fd)
            self.partial_fd = None
        if self.partial:
            try:
                os.unlink(self.partial)
                self.partial = None
            except FileNotFoundError:
                self.partial = None
            except OSError:
                pass

    def _abandon(self):
        """Stops everything and removes what this recording made, except a
        partial file that could not be removed."""
        if self.segment is not None:
            self.segment.abort()
            self.segment = None
        if self.pointer is not None:
            self.pointer.stop()
        self._drop_partial()
        self._remove_temporary()
        self._release_target()

    def _remove_temporary(self):
        for path in self.temporary:
            try:
                os.unlink(path)
            except OSError:
                pass
        self.temporary = []

    def _release_target(self):
        if self._reservation_intact():
            try:
                os.unlink(self.options["outputPath"])
            except OSError:
                pass
        self.reservation = None

    def give_up(self, failure):
        """Ends with an "error" event; the partial recording stays when it
        holds anything."""
        if self.final_sent:
            return
        if self.segment is not None:
            self.segment.abort()
            self.segment = None
        if self.pointer is not None:
            self.pointer.stop()
        if self.partial_fd is not None:
            os.close(self.partial_fd)
            self.partial_fd = None
        kept = ""
        if self.partial:
            try:
                if os.path.getsize(self.partial) > 0:
                    kept = self.partial
                else:
                    os.unlink(self.partial)
            except OSError:
                pass
        self._remove_temporary()
        self._release_target()
        self.final_sent = True
        fields = {"code": failure.code, "message": failure.message}
        if kept:
            fields["filePath"] = kept
        emit("error", **fields)

    def abandon_quietly(self):
        with self.lock:
            if not self.final_sent:
                self._abandon()

    def end_of_input(self):
        """The program went away without a stop (it crashed or was killed):
        what was recorded is finished as a stop would, into the target file,
        where the program's next start finds it. Should that fail, a partial
        file that holds anything stays."""
        with self.lock:
            if self.final_sent:
                return
            if self.state in ("recording", "paused"):
                try:
                    self.stop()
                except Failure as failure:
                    self.give_up(failure)
                except Exception:
                    self.give_up(Failure(T_NOT_FINISHED, "io"))
            elif self.state == "finishing":
                self.give_up(Failure(T_NOT_FINISHED, "io"))


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as stream:
        for block in iter(lambda: stream.read(1 << 20), b""):
            digest.update(block)
    return digest.hexdigest()


def record():
    return serve(Recorder(), Failure)


if __name__ == "__main__":
    sys.exit(helper_main("reelwell.py", probe, record, sys.argv[1:]))
