#!/usr/bin/env python3
"""Throughput of svr47-printer-app: N one-photo jobs (page-sized 5x7 PNGs,
with the finish) printed to 1, 2 and 4 file-device printers, reported as
prints per minute and processor time per print beside `svr47 print` of the
same photos, one process per photo.

    bench/app_throughput.py [--build build/release] [--jobs 16] [--cores 0-3]

The server and `svr47 print` run on the cores given (taskset -c); give the
benchmark cores of its own. The server gets a private /run (the control
socket) and a state folder of its own in a temporary folder, on a loopback
port; it is shut down at the end. Run as root (unshare).

Each batch also says how much of it the kernel took and how many of the
given cores the server kept busy: one printer already keeps about two busy
(the driver's two-core pipeline, and the next job's photo read meanwhile),
so with four cores four printers reach at most about twice its rate.
"""
import argparse
import os
import random
import resource
import shutil
import socket
import struct
import subprocess
import sys
import tempfile
import time
import zlib

PAGE = (1568, 2128)  # the 5x7 page at 300 dots per inch, upright
MEDIA = "na_5x7_5x7in"


def write_png(path, width, height, seed):
    rng = random.Random(seed)
    noise = bytes(rng.randrange(24) for _ in range(4096))
    rows = bytearray()
    for y in range(height):
        line = bytearray(width * 3)
        for x in range(width):
            n = noise[(x * 7 + y * 13) % 4096]
            line[3 * x] = (x * 255 // width + n) & 255
            line[3 * x + 1] = (y * 255 // height + n) & 255
            line[3 * x + 2] = ((x + y) * 255 // (width + height) + seed * 40) & 255
        rows += b"\0" + line

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
                chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def processor_seconds(pid):
    """User and system time of a running process, every thread."""
    user, system = user_and_system_seconds(pid)
    return user + system


def user_and_system_seconds(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    tick = os.sysconf("SC_CLK_TCK")
    return int(fields[11]) / tick, int(fields[12]) / tick


class Server:
    def __init__(self, build, root, cores):
        self.app = os.path.join(build, "bin", "svr47-printer-app")
        self.svr47 = os.path.join(build, "bin", "svr47")
        self.root = root
        self.taskset = ["taskset", "-c", cores]
        for folder in ("state", "devices", "store", "run"):
            os.makedirs(os.path.join(root, folder), exist_ok=True)
        self.env = dict(os.environ, SVR47_ROOT=os.path.join(root, "store"),
                        XDG_RUNTIME_DIR=os.path.join(root, "run"),
                        TMPDIR=os.path.join(root, "run"),
                        SVR47_PRINTER_APP_STATE=os.path.join(root, "state"))
        self.run([self.svr47, "admin", "add-driver", "TREMONTANE SVR47D"])
        self.run([self.svr47, "admin", "add-printer", "svr47", "--driver", "TREMONTANE SVR47D",
                  "--port", "USB001"])
        log = open(os.path.join(root, "server.out"), "w")
        self.process = subprocess.Popen(
            self.taskset + [self.app, "server", "-o", "state-folder=" + os.path.join(root, "state"),
                            "-o", f"server-port={free_port()}", "-o", "log-level=warn"],
            env=self.env, stdout=log, stderr=log)
        for _ in range(100):
            time.sleep(0.1)
            if subprocess.run([self.app, "status"], env=self.env,
                              capture_output=True).returncode == 0:
                return
        raise SystemExit("app_throughput: the server did not start")

    def run(self, args):
        done = subprocess.run(args, env=self.env, capture_output=True, text=True)
        if done.returncode != 0:
            raise SystemExit(f"app_throughput: {' '.join(args)}: {done.stderr.strip()}")
        return done.stdout

    def add_printer(self, name):
        folder = os.path.join(self.root, "devices", name)
        os.makedirs(folder, exist_ok=True)
        self.run([self.app, "add", "-d", name, "-m", "svr47d", "-v", "file://" + folder])
        return folder

    def submit(self, printer, photo):
        return subprocess.Popen([self.app, "submit", "-d", printer, "-o", "media=" + MEDIA,
                                 "-o", "finishings=coat", photo],
                                env=self.env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE)

    def shut_down(self):
        subprocess.run([self.app, "shutdown"], env=self.env, capture_output=True)
        try:
            self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def prints_in(folders):
    return sum(len([f for f in os.listdir(d) if f.endswith(".prn")]) for d in folders)


def batch_through_the_app(server, printers, folders, photos, jobs):
    """Wall seconds and server processor seconds of `jobs` jobs spread over
    the printers, from the first submission to the last print's file."""
    before = prints_in(folders)
    _, system = user_and_system_seconds(server.process.pid)
    cpu = processor_seconds(server.process.pid)
    start = time.monotonic()
    submitters = [server.submit(printers[j % len(printers)], photos[j % len(photos)])
                  for j in range(jobs)]
    for submitter in submitters:
        if submitter.wait() != 0:
            raise SystemExit("app_throughput: a submission failed: " +
                             submitter.stderr.read().decode().strip())
    deadline = start + 60 + 10 * jobs
    while prints_in(folders) < before + jobs or not server_idle(server):
        if time.monotonic() > deadline:
            raise SystemExit("app_throughput: the prints did not all arrive")
        time.sleep(0.02)
    wall = time.monotonic() - start
    server.system_seconds = user_and_system_seconds(server.process.pid)[1] - system
    return wall, processor_seconds(server.process.pid) - cpu


def server_idle(server):
    """No job of any printer is pending or processing."""
    listed = server.run([server.app, "jobs"])
    return not any(state in listed for state in ("pending", "processing", "held"))


def batch_through_svr47_print(svr47, cores, photos, jobs, folder):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    for j in range(jobs):
        output = os.path.join(folder, f"print{j}.prn")
        subprocess.run(["taskset", "-c", cores, svr47, "print", photos[j % len(photos)],
                        "--paper", "5x7", "--finish", "-o", output],
                       check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.remove(output)
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--build", default="build/release")
    parser.add_argument("--jobs", type=int, default=16)
    parser.add_argument("--cores", default="0-3")
    options = parser.parse_args()
    if os.environ.get("SVR47_THROUGHPUT_PRIVATE_RUN") != "1":
        # A /run of its own, for the server's control socket.
        os.execvp("unshare", ["unshare", "-m", "sh", "-c",
                              "mount -t tmpfs tmpfs /run && SVR47_THROUGHPUT_PRIVATE_RUN=1 "
                              "exec \"$0\" \"$@\"", sys.executable] + sys.argv)
    build = os.path.abspath(options.build)
    root = tempfile.mkdtemp(prefix="svr47-throughput-")
    try:
        photos = []
        for seed in (1, 2, 3, 4):
            photos.append(os.path.join(root, f"photo{seed}.png"))
            write_png(photos[-1], PAGE[0], PAGE[1], seed)
        svr47 = os.path.join(build, "bin", "svr47")
        wall, cpu = batch_through_svr47_print(svr47, options.cores, photos, options.jobs, root)
        print(f"cores {options.cores}, {options.jobs} one-photo 5x7 jobs with the finish")
        print(f"{'':28} {'prints/min':>10} {'cpu ms/print':>13} {'wall s':>7}")
        reference_cpu = cpu / options.jobs
        print(f"{'svr47 print, one by one':28} {60 * options.jobs / wall:10.1f} "
              f"{1000 * reference_cpu:13.1f} {wall:7.2f}")
        server = Server(build, os.path.join(root, "app"), options.cores)
        try:
            printers, folders = [], []
            one_printer_rate = None
            for count in (1, 2, 4):
                while len(printers) < count:
                    printers.append(f"p{len(printers) + 1}")
                    folders.append(server.add_printer(printers[-1]))
                wall, cpu = batch_through_the_app(server, printers, folders, photos, options.jobs)
                rate = 60 * options.jobs / wall
                one_printer_rate = one_printer_rate or rate
                per_print = cpu / options.jobs
                print(f"{'app, ' + str(count) + ' printer' + ('s' if count > 1 else ''):28} "
                      f"{rate:10.1f} {1000 * per_print:13.1f} {wall:7.2f}"
                      f"   x{rate / one_printer_rate:.2f} of one printer, "
                      f"cpu {per_print / reference_cpu:.2f}x svr47 print's, "
                      f"{cpu / wall:.2f} cores busy, "
                      f"{1000 * server.system_seconds / options.jobs:.1f} ms of it in the kernel")
        finally:
            server.shut_down()
    finally:
        shutil.rmtree(root, ignore_errors=True)


if __name__ == "__main__":
    main()
