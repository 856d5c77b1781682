#!/usr/bin/env python3
"""A test window for screen recordings on an X server.

movingpattern.py X Y WIDTH HEIGHT SPEED [noinput]

Shows a blue window at (X, Y) with a white bar 40 pixels wide that moves to
the right by SPEED pixels per second and wraps around. While it runs it also
moves the pointer in a circle over the window, and every half second clicks
the left button and presses Ctrl+A (for 100 ms) through the XTest extension,
unless "noinput" follows the speed: then pointer and keyboard are left alone. Prints
"ready" once the window is on screen; runs until it is terminated.
"""

import ctypes
import math
import sys
import time

BAR = 40
BLUE = 0x0000FF
WHITE = 0xFFFFFF


def main(x, y, width, height, speed, with_input=True):
    x11 = ctypes.CDLL("libX11.so.6")
    xtst = ctypes.CDLL("libXtst.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                        ctypes.c_uint, ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x11.XMapRaised.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XDefaultGC.restype = ctypes.c_void_p
    x11.XDefaultGC.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XSetForeground.argtypes = [ctypes.c_void_p, ctypes.c_void_p, ctypes.c_ulong]
    x11.XFillRectangle.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                   ctypes.c_uint, ctypes.c_uint]
    x11.XWarpPointer.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                 ctypes.c_uint, ctypes.c_uint, ctypes.c_int, ctypes.c_int]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XKeysymToKeycode.restype = ctypes.c_ubyte
    x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
    xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]

    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("no display")
    root = x11.XDefaultRootWindow(display)
    window = x11.XCreateSimpleWindow(display, root, x, y, width, height, 0, 0, BLUE)
    x11.XMapRaised(display, window)
    gc = x11.XDefaultGC(display, 0)
    control = x11.XKeysymToKeycode(display, 0xFFE3)  # Control_L
    letter_a = x11.XKeysymToKeycode(display, 0x61)

    def draw(offset):
        x11.XSetForeground(display, gc, BLUE)
        x11.XFillRectangle(display, window, gc, 0, 0, width, height)
        x11.XSetForeground(display, gc, WHITE)
        left = int(offset) % width
        x11.XFillRectangle(display, window, gc, left, 0, BAR, height)
        if left + BAR > width:
            x11.XFillRectangle(display, window, gc, 0, 0, left + BAR - width, height)

    start = time.monotonic()
    draw(0)
    x11.XSync(display, 0)
    print("ready", flush=True)
    next_input = start + 0.5
    release_at = None
    while True:
        now = time.monotonic()
        elapsed = now - start
        draw(elapsed * speed)
        if not with_input:
            x11.XSync(display, 0)
            time.sleep(1 / 120)
            continue
        angle = elapsed * 2.0
        x11.XWarpPointer(display, 0, root, 0, 0, 0, 0,
                         x + int(width / 2 + math.cos(angle) * width / 4),
                         y + int(height / 2 + math.sin(angle) * height / 4))
        if now >= next_input:
            next_input += 0.5
            release_at = now + 0.1
            xtst.XTestFakeButtonEvent(display, 1, 1, 0)
            xtst.XTestFakeKeyEvent(display, control, 1, 0)
            xtst.XTestFakeKeyEvent(display, letter_a, 1, 0)
        elif release_at is not None and now >= release_at:
            release_at = None
            xtst.XTestFakeKeyEvent(display, letter_a, 0, 0)
            xtst.XTestFakeKeyEvent(display, control, 0, 0)
            xtst.XTestFakeButtonEvent(display, 1, 0, 0)
        x11.XSync(display, 0)
        time.sleep(1 / 120)


if __name__ == "__main__":
    main(*[int(a) for a in sys.argv[1:6]], with_input=sys.argv[6:7] != ["noinput"])
