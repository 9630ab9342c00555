"""Runs the program and the bare Qt client (its floor) from start to end, in
turn, and prints what each run cost: CPU time (user + system) and peak memory
(ru_maxrss) of the process, their medians and their ratios, and an instruction
count of one run each under callgrind.

Called by scripts/bench-start-exit inside scripts/with-test-keyring (the
session bus of an unlocked throw-away keyring), which builds both programs
for the demo service's port:

  bench_start_exit.py --program P --floor F --service S --port N --pairs K
                      [--platform xcb|offscreen] [--no-callgrind]
                      [--callgrind-folder FOLDER]

Each run starts from the same state: a fresh settings folder holding the
demo account ("password" is the keyring marker) and the demo password in the
keyring. It ends with SIGTERM 0.5 s after the demo service's log shows the
pages graph served to it; both programs then save their settings. A run is
counted only when the log shows exactly one login, one hits graph and one
pages graph served, all answered with 200, the process ended with status 0,
and it wrote the settings file anew at the end, still naming the login and
the password's place in the keyring.
"""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

SCHEMA = "com.brovanta.SiteMonitor"
LOGIN = "demo"
PASSWORD = "demo"
KEYRING_MARKER = "hex:02,6b,65,79,72,69,6e,67"
SETTINGS = (
    "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Brovanta\\1.0]\n"
    '"T"=dword:00000020\n"L"=dword:00000020\n"poll"=dword:0000000f\n'
    f'"login"="{LOGIN}"\n"password"={KEYRING_MARKER}\n'
)
# What the demo service logs for one whole start (no query strings).
EXPECTED_REQUESTS = [
    "GET /checklogin.php 200",
    "GET /show_hits_vis.php 200",
    "GET /show_pages.php 200",
]
PAGES_SERVED = EXPECTED_REQUESTS[-1]
SHOWN_TO_STOP_SECONDS = 0.5
# A program that does not end within this after SIGTERM is killed and not counted.
END_LIMIT_SECONDS = 30


def fail(message):
    print(f"bench-start-exit: {message}", file=sys.stderr)
    sys.exit(1)


def wait_for_file_text(path, text, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        try:
            with open(path, encoding="utf-8", errors="replace") as file:
                if text in file.read():
                    return True
        except FileNotFoundError:
            pass
        time.sleep(0.05)
    return False


def keyring_holds_password():
    lookup = subprocess.run(
        ["secret-tool", "lookup", "xdg:schema", SCHEMA, "login", LOGIN],
        capture_output=True,
        text=True,
        check=False,
    )
    return lookup.returncode == 0 and lookup.stdout == PASSWORD


def store_password():
    subprocess.run(
        ["secret-tool", "store", f"--label=Brovanta Site Monitor: {LOGIN}", "xdg:schema", SCHEMA, "login", LOGIN],
        input=PASSWORD,
        text=True,
        check=True,
    )


def saved_as_started(settings_file):
    """The saved file still names the login and the password in the keyring."""
    with open(settings_file, encoding="utf-8", errors="replace") as file:
        lines = file.read().splitlines()
    return f'"login"="{LOGIN}"' in lines and f'"password"={KEYRING_MARKER}' in lines


def cpu_ticks_of(pid):
    """The CPU time a running process has used so far, in clock ticks."""
    try:
        with open(f"/proc/{pid}/stat", encoding="ascii") as file:
            fields = file.read().rsplit(")", 1)[1].split()
        return int(fields[11]) + int(fields[12])
    except (FileNotFoundError, ProcessLookupError, IndexError):
        return None


def wait_until_idle(pid, seconds):
    deadline = time.monotonic() + 120
    previous = cpu_ticks_of(pid)
    while time.monotonic() < deadline:
        time.sleep(seconds)
        now = cpu_ticks_of(pid)
        if now is None or now == previous:
            return
        previous = now


class Child:
    """One run's process, reaped here so that its own resource usage is read."""

    def __init__(self, command, env, output):
        self.pid = subprocess.Popen(command, env=env, stdout=output, stderr=output).pid
        self.reaped = None  # (wait status, resource usage) once it has ended

    def ended(self):
        if not self.reaped:
            pid, status, usage = os.wait4(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.reaped = (status, usage)
        return self.reaped is not None

    def stop(self, limit_seconds):
        """SIGTERM, then its end; killed when it has not ended within the limit."""
        if not self.ended():
            os.kill(self.pid, signal.SIGTERM)
            killer = threading.Timer(limit_seconds, os.kill, (self.pid, signal.SIGKILL))
            killer.start()
            _, status, usage = os.wait4(self.pid, 0)
            killer.cancel()
            self.reaped = (status, usage)
        return self.reaped


class Bench:
    def __init__(self, args, work):
        self.args = args
        self.work = work
        self.service_log = os.path.join(work, "service.log")
        self.config = os.path.join(work, "config")
        self.data = os.path.join(work, "data")
        self.runtime = os.path.join(work, "runtime")
        self.settings_file = os.path.join(self.config, "Brovanta", "1.0.reg")
        self.children = []
        self.display = None

    # --- What every run shares ---------------------------------------------

    def start_service(self):
        service_out = os.path.join(self.work, "service.out")
        with open(service_out, "w") as out, open(self.service_log, "w") as log:
            self.children.append(
                subprocess.Popen([self.args.service, "--port", str(self.args.port)], stdout=out, stderr=log)
            )
        if not wait_for_file_text(service_out, "listening on", 10):
            fail(f"the demo service did not start on port {self.args.port} (is it in use?)")

    def start_x_server(self):
        read_end, write_end = os.pipe()
        # Xvfb picks a free display and writes its number to the descriptor.
        self.children.append(
            subprocess.Popen(
                ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                pass_fds=[write_end],
                stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL,
            )
        )
        os.close(write_end)
        with os.fdopen(read_end) as numbers:
            number = numbers.readline().strip()
        if not number:
            fail("Xvfb did not start")
        self.display = f":{number}"

    def stop_children(self):
        for child in reversed(self.children):
            child.terminate()
            try:
                child.wait(5)
            except subprocess.TimeoutExpired:
                child.kill()
                child.wait()

    def environment(self):
        env = dict(os.environ)
        env.update(
            XDG_CONFIG_HOME=self.config,
            XDG_DATA_HOME=self.data,
            XDG_RUNTIME_DIR=self.runtime,
            QT_QPA_PLATFORM=self.args.platform,
        )
        if self.args.platform == "xcb":
            env["DISPLAY"] = self.display
        else:
            env.pop("DISPLAY", None)
        return env

    def reset_state(self):
        """The settings folders as a user's before a start; the password in the keyring."""
        for folder in (self.config, self.data, self.runtime):
            shutil.rmtree(folder, ignore_errors=True)
            os.makedirs(folder, mode=0o700)
        os.makedirs(os.path.dirname(self.settings_file), mode=0o700)
        descriptor = os.open(self.settings_file, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
        with os.fdopen(descriptor, "w") as file:
            file.write(SETTINGS)
        # Dated long ago, so that a save at the end shows in its time (a save
        # may well reuse the file's inode number).
        os.utime(self.settings_file, ns=(0, 0))
        if not keyring_holds_password():
            store_password()

    # --- One run -------------------------------------------------------------

    def run(self, name, command, under_callgrind=False):
        """Runs one start to end. Returns (cpu seconds, peak KiB, instructions or None, problem or None)."""
        self.reset_state()
        with open(self.service_log, "rb") as log:
            log_start = log.seek(0, os.SEEK_END)
        output_path = os.path.join(self.work, f"{name}.out")
        callgrind_out = os.path.join(self.args.callgrind_folder or self.work, f"callgrind.out.{name}")
        if under_callgrind:
            command = ["valgrind", "--tool=callgrind", f"--callgrind-out-file={callgrind_out}"] + command

        with open(output_path, "w") as output:
            child = Child(command, self.environment(), output)
        if self.wait_until_pages_served(child, log_start, 300 if under_callgrind else 30):
            if under_callgrind:
                # Slowed down many times over, the program may still be
                # decoding and painting: it is stopped once it has been idle
                # for that long instead.
                wait_until_idle(child.pid, SHOWN_TO_STOP_SECONDS)
            else:
                time.sleep(SHOWN_TO_STOP_SECONDS)
        status, usage = child.stop(END_LIMIT_SECONDS * (10 if under_callgrind else 1))

        with open(self.service_log, "rb") as log:
            log.seek(log_start)
            requests = log.read().decode("utf-8", "replace").splitlines()
        problem = None
        if requests != EXPECTED_REQUESTS:
            problem = f"the service served {requests or 'nothing'}"
        elif not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 0:
            problem = f"it ended with wait status {status:#x}"
        elif not os.path.exists(self.settings_file) or os.stat(self.settings_file).st_mtime_ns == 0:
            problem = "it did not save its settings at the end"
        elif not saved_as_started(self.settings_file):
            problem = "its saved settings lost the login or the password's place in the keyring"
        if problem:
            with open(output_path, encoding="utf-8", errors="replace") as output:
                tail = output.read().strip().splitlines()[-5:]
            problem += "".join(f"\n      | {line}" for line in tail)

        instructions = None
        if under_callgrind:
            with open(output_path, encoding="utf-8", errors="replace") as output:
                for line in output:
                    if "Collected :" in line:
                        instructions = int(line.split("Collected :")[1].split()[0])
        return usage.ru_utime + usage.ru_stime, usage.ru_maxrss, instructions, problem

    def wait_until_pages_served(self, child, log_start, seconds):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and not child.ended():
            with open(self.service_log, "rb") as log:
                log.seek(log_start)
                if PAGES_SERVED in log.read().decode("utf-8", "replace"):
                    return True
            time.sleep(0.005)
        return False


def spread(values, number_format):
    return f"{number_format.format(min(values))}..{number_format.format(max(values))}"


def summary_row(label, program, floor, unit_format):
    ratio = f"{program / floor:.2f}x" if floor else "-"
    return f"  {label:<28} {unit_format(program):>12} {unit_format(floor):>12} {ratio:>8}"


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--program", required=True)
    parser.add_argument("--floor", required=True)
    parser.add_argument("--service", required=True)
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--pairs", type=int, default=12)
    parser.add_argument("--platform", choices=["xcb", "offscreen"], default="xcb")
    parser.add_argument("--no-callgrind", action="store_true")
    parser.add_argument("--callgrind-folder", help="where callgrind's profiles are kept (else dropped)")
    args = parser.parse_args()

    base_url = f"http://127.0.0.1:{args.port}"
    commands = {"program": [args.program], "floor": [args.floor, base_url]}

    work = tempfile.mkdtemp(prefix="brovanta-bench-start-exit.")
    bench = Bench(args, work)
    try:
        bench.start_service()
        if args.platform == "xcb":
            bench.start_x_server()
        store_password()

        # One run of each first, not counted: the page cache, fontconfig's
        # and the keyring's files are then as warm for the first pair as for
        # the last.
        for name in ("program", "floor"):
            bench.run(name, commands[name])

        cpu = {"program": [], "floor": []}
        peak = {"program": [], "floor": []}
        dropped = 0
        for pair in range(args.pairs):
            order = ("program", "floor") if pair % 2 == 0 else ("floor", "program")
            for name in order:
                seconds, kibibytes, _, problem = bench.run(name, commands[name])
                if problem:
                    dropped += 1
                    print(f"  pair {pair + 1}, {name}: not counted: {problem}")
                    continue
                cpu[name].append(seconds)
                peak[name].append(kibibytes)

        instructions = {}
        if not args.no_callgrind:
            for name in ("program", "floor"):
                _, _, count, problem = bench.run(name, commands[name], under_callgrind=True)
                if problem:
                    print(f"  callgrind, {name}: not counted: {problem}")
                instructions[name] = None if problem else count
    finally:
        bench.stop_children()
        shutil.rmtree(work, ignore_errors=True)

    platform = "Xvfb (xcb)" if args.platform == "xcb" else "offscreen"
    print(
        f"bench-start-exit: {args.pairs} pair{'' if args.pairs == 1 else 's'} in turn on {platform}, "
        f"each run ended by SIGTERM {SHOWN_TO_STOP_SECONDS} s after the pages graph was served"
    )
    if not cpu["program"] or not cpu["floor"]:
        print("  no run of one of the two was counted")
        return
    print(f"  {'':<28} {'program':>12} {'floor':>12} {'ratio':>8}")
    print(
        summary_row(
            "CPU time, median",
            statistics.median(cpu["program"]),
            statistics.median(cpu["floor"]),
            lambda s: f"{s:.3f} s",
        )
    )
    print(
        f"  {'  lowest .. highest':<28} {spread(cpu['program'], '{:.3f}'):>12} {spread(cpu['floor'], '{:.3f}'):>12}"
    )
    print(
        summary_row(
            "peak memory, median",
            statistics.median(peak["program"]) / 1024,
            statistics.median(peak["floor"]) / 1024,
            lambda m: f"{m:.1f} MiB",
        )
    )
    print(
        f"  {'  lowest .. highest':<28} {spread([k / 1024 for k in peak['program']], '{:.1f}'):>12} "
        f"{spread([k / 1024 for k in peak['floor']], '{:.1f}'):>12}"
    )
    if instructions:
        program, floor = instructions.get("program"), instructions.get("floor")
        if program and floor:
            print(summary_row("instructions (callgrind)", program / 1e6, floor / 1e6, lambda n: f"{n:.1f} M"))
            if args.callgrind_folder:
                print(f"    profiles: {os.path.join(args.callgrind_folder, 'callgrind.out.{program,floor}')}")
    counted = len(cpu["program"]) + len(cpu["floor"])
    left_out = f" ({dropped} not counted, see above)" if dropped else ""
    print(f"  runs counted: {counted} of {2 * args.pairs}{left_out}")


if __name__ == "__main__":
    main()
