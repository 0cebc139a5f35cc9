#!/usr/bin/env python3
"""How long a normal download from the file store takes while slow or idle clients hold connections.

Starts `dodori-server --local` on free ports, puts a 100 KiB file into its store,
then for each count N opens N connections that either send a request header one
line every 2 seconds ("slow") or send nothing ("idle"), keeps that many open
(reconnecting any the server closes at once, as an attacker would), and times
normal GETs of the file from another address, each on a fresh connection. Also
reports how long the server let a slow or idle connection live.

  tools/bench/store_slow_clients.py [--server build/servers/dodori-server]
                                    [--counts 0,14,200,500] [--modes slow,idle]
                                    [--per-address N] [--addresses 12,50]
                                    [--gets N] [--cap SECONDS] [--settle SECONDS]

The held connections come from 127.0.0.2 and up, --per-address from each (100
by default, so that a per-address limit does not hide what the server does with
them). --addresses A,B floods from A, then B addresses with --per-address
connections each (12 x 125 and 50 x 125 with "--addresses 12,50 --per-address 125"),
in place of --counts. The GETs come from 127.0.0.1, which holds nothing.

--class N then times a class of N pupils behind one school address: N
connections from one address at once, each asking for the file, and counts how
many got it and how many the server closed or reset unanswered.
"""
import argparse
import os
import resource
import selectors
import socket
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

KEY = "bench-upload-key-0123456789abcdef"


def start_server(path):
    env = dict(os.environ)
    env.setdefault("DODORI_CENTRE_PASSWORD", "bench-password-0123456")
    env["DODORI_STORE_UPLOAD_KEY"] = KEY
    env["XDG_CONFIG_HOME"] = tempfile.mkdtemp(prefix="dodori-bench-")
    proc = subprocess.Popen([path, "--local", "--centre-port", "0", "--store-port", "0", "--stat-port", "0"],
                            stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=env, text=True)
    deadline = time.monotonic() + 20
    while time.monotonic() < deadline:
        line = proc.stdout.readline()
        if not line:
            break
        if line.startswith("ready store "):
            return proc, int(line.strip().rsplit(":", 1)[1])
    proc.kill()
    sys.exit("store_slow_clients: the server printed no ready store line")


def upload(port, name, body):
    req = urllib.request.Request(f"http://127.0.0.1:{port}/rest/ul?name={name}", data=body, method="POST",
                                 headers={"Content-Type": "application/octet-stream",
                                          "Authorization": "Bearer " + KEY})
    with urllib.request.urlopen(req, timeout=30) as res:
        assert res.status == 201, res.status


def timed_get(port, name, size, cap):
    """Seconds for one GET on a fresh connection, or None when it takes longer than cap."""
    start = time.monotonic()
    try:
        with urllib.request.urlopen(f"http://127.0.0.1:{port}/rest/dl/{name}", timeout=cap) as res:
            got = res.read()
        if len(got) != size:
            return None
    except Exception:
        return None
    took = time.monotonic() - start
    return took if took <= cap else None


def class_downloads(port, name, size, count, cap):
    """N GETs from one address, all connected before any asks: (got the file, refused, slowest seconds)."""
    sel = selectors.DefaultSelector()
    start = time.monotonic()
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", port), timeout=cap)
        s.setblocking(False)
        sel.register(s, selectors.EVENT_READ, bytearray())
    for key in list(sel.get_map().values()):
        try:
            key.fileobj.send(f"GET /rest/dl/{name} HTTP/1.1\r\nHost: store\r\nConnection: close\r\n\r\n".encode())
        except OSError:
            pass  # closed already: counted as refused below
    got, refused, slowest = 0, 0, 0.0
    while sel.get_map() and time.monotonic() - start < cap:
        for key, _ in sel.select(timeout=0.5):
            try:
                data = key.fileobj.recv(65536)
            except BlockingIOError:
                continue
            except OSError:
                data = b""
            if data:
                key.data.extend(data)
                continue
            body = key.data.split(b"\r\n\r\n", 1)
            ok = key.data.startswith(b"HTTP/1.1 200") and len(body) == 2 and len(body[1]) == size
            got, refused = got + ok, refused + (not ok)
            slowest = max(slowest, time.monotonic() - start)
            sel.unregister(key.fileobj)
            key.fileobj.close()
    left = len(sel.get_map())
    for key in list(sel.get_map().values()):
        sel.unregister(key.fileobj)
        key.fileobj.close()
    return got, refused + left, slowest


class HeldConnections:
    """N connections kept open; each sends a header line every 2 s (slow) or nothing (idle)."""

    def __init__(self, port, count, mode, per_address):
        self.port, self.count, self.mode, self.per_address = port, count, mode, per_address
        self.sel = selectors.DefaultSelector()
        self.lifetimes = []  # seconds a connection lived before the server closed it
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.opened = 0

    def open_one(self, index):
        source = f"127.0.0.{2 + index // self.per_address}"
        s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        s.bind((source, 0))
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", self.port))
        state = {"index": index, "opened": time.monotonic(), "next": time.monotonic(), "lines": 0}
        self.sel.register(s, selectors.EVENT_READ, state)
        self.opened += 1

    def run(self):
        for i in range(self.count):
            self.open_one(i)
        while not self.stop.is_set():
            now = time.monotonic()
            for key, _ in self.sel.select(timeout=0.2):
                try:
                    data = key.fileobj.recv(4096)
                except (BlockingIOError, InterruptedError):
                    continue
                except OSError:
                    data = b""
                if not data:
                    self.close(key, now)
            if self.mode == "slow":
                for key in list(self.sel.get_map().values()):
                    st = key.data
                    if now >= st["next"]:
                        line = b"GET /rest/dl/x HTTP/1.1\r\n" if st["lines"] == 0 else b"X-Slow: %d\r\n" % st["lines"]
                        try:
                            key.fileobj.send(line)
                        except BlockingIOError:
                            continue  # still connecting (the server has not accepted yet): try again
                        except OSError:
                            self.close(key, now)
                            continue
                        st["lines"] += 1
                        st["next"] = now + 2.0
        for key in list(self.sel.get_map().values()):
            self.sel.unregister(key.fileobj)
            key.fileobj.close()

    def close(self, key, now):
        self.lifetimes.append(now - key.data["opened"])
        index = key.data["index"]
        self.sel.unregister(key.fileobj)
        key.fileobj.close()
        self.open_one(index)  # keep the count up

    def __enter__(self):
        self.thread.start()
        return self

    def __exit__(self, *exc):
        self.stop.set()
        self.thread.join()


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--server", default="build/servers/dodori-server")
    ap.add_argument("--counts", default="0,14,200,500")
    ap.add_argument("--modes", default="slow,idle")
    ap.add_argument("--cap", type=float, default=60.0, help="give up on a GET after this many seconds")
    ap.add_argument("--settle", type=float, default=3.0, help="seconds the connections are held before the GETs")
    ap.add_argument("--gets", type=int, default=3,
                    help="GETs per case, one a second; the slowest and the median are reported")
    ap.add_argument("--per-address", type=int, default=100, help="held connections from each source address")
    ap.add_argument("--addresses", default="",
                    help="comma-separated counts of source addresses, each holding --per-address connections")
    ap.add_argument("--class", dest="class_size", type=int, default=0,
                    help="then N downloads at once from one address (a class behind one NAT address)")
    args = ap.parse_args()
    if args.addresses:
        counts = [int(a) * args.per_address for a in args.addresses.split(",")]
    else:
        counts = [int(c) for c in args.counts.split(",")]
    if max(counts) > 253 * args.per_address:
        sys.exit("store_slow_clients: more connections than 127.0.0.2-254 hold at --per-address")
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, max(soft, max(counts) + args.class_size + 256)), hard))

    proc, port = start_server(args.server)
    try:
        body = os.urandom(100 * 1024)
        upload(port, "bench.bin", body)
        print(f"{'mode':<5} {'addrs':>5} {'held':>5} {'GET median':>11} {'GET (slowest of %d)' % args.gets:>20} "
              f"{'server closed':>14} {'lived (median)':>15}")
        for mode in args.modes.split(","):
            for count in counts:
                with HeldConnections(port, count, mode, args.per_address) as held:
                    time.sleep(args.settle)
                    times = []
                    for _ in range(args.gets):
                        t = timed_get(port, "bench.bin", len(body), args.cap)
                        times.append(t)
                        if t is None:
                            break
                        time.sleep(1.0)
                    lifetimes = list(held.lifetimes)
                worst = "> %.0f s (gave up)" % args.cap if None in times else "%.3f s" % max(times)
                done = [t for t in times if t is not None]
                median = "%.3f s" % statistics.median(done) if done else "-"
                lived = "%.1f s" % statistics.median(lifetimes) if lifetimes else "-"
                addresses = (count + args.per_address - 1) // args.per_address
                print(f"{mode:<5} {addresses:>5} {count:>5} {median:>11} {worst:>20} {len(lifetimes):>14} {lived:>15}",
                      flush=True)
                time.sleep(0.5)  # let the server drop what was held
        if args.class_size:
            got, refused, slowest = class_downloads(port, "bench.bin", len(body), args.class_size, args.cap)
            print(f"class of {args.class_size} behind one address: {got} got the file, {refused} refused, "
                  f"the last done after {slowest:.3f} s", flush=True)
    finally:
        proc.terminate()
        proc.wait(timeout=10)


if __name__ == "__main__":
    main()
