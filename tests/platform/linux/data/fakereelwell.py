#!/usr/bin/env python3
"""A stand-in for a recording helper script that follows a scenario.

The scenario is the JSON file named by FAKE_REELWELL_SCENARIO:

  {"probe": {"output": "...", "exit": 0, "sleepMs": 0, "floodBytes": 0},
   "startup": [action, ...],
   "on": {"prepare": [action, ...], "start": [...], ...}}

"--probe" writes the probe's output (after sleeping and flooding, if asked)
and exits with its code; "firstSleepMs" is a sleep of the first probe of a
scenario only (the log tells later runs apart). "--record" runs the startup actions, then reads
command lines and runs the actions listed for each command. Every line it
receives is appended to the file named by FAKE_REELWELL_LOG, and each run
appends its mode there first. An action is one of:

  {"emit": {...}}          write the object as one JSON line
  {"raw": "text"}          write the text as it is
  {"floodBytes": n}        write n bytes without a line feed
  {"lines": n, "emit": {}} write the object n times
  {"sleepMs": n}
  {"exit": code}
  {"file": path, "size": n}      create a file of n bytes (sparse)
  {"symlink": path, "target": t}
  {"mkdir": path}                a directory with one file inside
  {"remove": path}
  {"ignoreTerm": true}           ignore SIGTERM from now on

In every text, "{out}" stands for the outputPath of the latest prepare or
save command, "{dir}" for its directory and "{requestId}" for the requestId
of the latest save command.
"""

import json
import os
import signal
import sys
import time

state = {"out": "", "requestId": ""}


def substitute(value):
    if isinstance(value, str):
        return (value.replace("{out}", state["out"]).replace("{dir}", os.path.dirname(state["out"]))
                .replace("{requestId}", state["requestId"]))
    if isinstance(value, list):
        return [substitute(v) for v in value]
    if isinstance(value, dict):
        return {k: substitute(v) for k, v in value.items()}
    return value


def write(data):
    sys.stdout.buffer.write(data)
    sys.stdout.buffer.flush()


def run(actions):
    for action in substitute(actions):
        if "lines" in action:
            write((json.dumps(action["emit"]) + "\n").encode() * action["lines"])
        elif "emit" in action:
            write((json.dumps(action["emit"]) + "\n").encode())
        elif "raw" in action:
            write(action["raw"].encode())
        elif "floodBytes" in action:
            write(b"x" * action["floodBytes"])
        elif "sleepMs" in action:
            time.sleep(action["sleepMs"] / 1000)
        elif "exit" in action:
            sys.exit(action["exit"])
        elif "file" in action:
            with open(action["file"], "wb") as f:
                f.truncate(action.get("size", 0))
        elif "symlink" in action:
            os.symlink(action["target"], action["symlink"])
        elif "mkdir" in action:
            os.mkdir(action["mkdir"])
            open(os.path.join(action["mkdir"], "inside"), "w").close()
        elif "remove" in action:
            os.unlink(action["remove"])
        elif "ignoreTerm" in action:
            signal.signal(signal.SIGTERM, signal.SIG_IGN)


def log(line):
    path = os.environ.get("FAKE_REELWELL_LOG")
    if path:
        with open(path, "a") as f:
            f.write(line + "\n")


def probe_runs():
    path = os.environ.get("FAKE_REELWELL_LOG")
    if not path or not os.path.exists(path):
        return 0
    with open(path) as f:
        return sum(1 for line in f if line.strip() == "--probe")


def main():
    with open(os.environ["FAKE_REELWELL_SCENARIO"]) as f:
        scenario = json.load(f)
    mode = sys.argv[1] if len(sys.argv) > 1 else ""
    log(mode)
    if mode == "--probe":
        probe = scenario.get("probe", {})
        time.sleep(probe.get("sleepMs", 0) / 1000)
        if probe.get("firstSleepMs") and probe_runs() == 1:
            time.sleep(probe["firstSleepMs"] / 1000)
        if probe.get("floodBytes"):
            write(b"x" * probe["floodBytes"])
        write(probe.get("output", "").encode())
        return probe.get("exit", 0)
    run(scenario.get("startup", []))
    for raw in sys.stdin:
        line = raw.strip()
        log(line)
        try:
            command = json.loads(line)
        except ValueError:
            continue
        if command.get("command") in ("prepare", "save"):
            state["out"] = command.get("outputPath", "")
        if command.get("command") == "save":
            state["requestId"] = command.get("requestId", "")
        run(scenario.get("on", {}).get(command.get("command"), []))
    return 0


if __name__ == "__main__":
    sys.exit(main())
