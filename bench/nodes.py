#!/usr/bin/env python3
"""Benchmarks of real zyn-menu nodes on the demo board, each with a telnet caller on listen:.

  scale    N nodes idling in the demo main menu (all decorations running): CPU per node (% of
           one core, utime+stime from /proc/PID/stat), resident memory (VmRSS) and wakeups per
           second (voluntary + involuntary context switches from /proc/PID/status).
  respond  keypress to the last byte of the response on the caller's line, median and 99th
           percentile: lightbar moves and menu changes, with busy nodes beside the measured one.
  wire     bytes sent for the first draw of each demo menu, for a lightbar move and for the main
           menu restored after who's online, against the least a terminal needs.
  idle     CPU of a node waiting for a key (a menu without decorations) and of a node on the demo
           main menu with all decorations, over a while, from /proc.
  door     a door under the relay: key to the door's echo at the caller against the same round trip
           on the lightbar, a door printing 1 MB, and the CPU of a node whose door waits.

Run it through bench/nodes.sh, which builds a Release tree first. Python 3 standard library only.
"""
import argparse
import json
import os
import random
import re
import selectors
import shutil
import signal
import socket
import statistics
import struct
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(HERE)
CLOCK_TICKS = os.sysconf("SC_CLK_TCK")
IAC = 255
BINARY = None  # --binary: another zyn-menu to measure (say, an older build), on the same board

# ---------------------------------------------------------------------------------------------
# The board


def read_description():
    """demo/board.json without its comment lines."""
    with open(os.path.join(SOURCE, "demo", "board.json"), encoding="utf-8") as f:
        lines = [line for line in f if not line.lstrip().startswith("//")]
    return json.loads("".join(lines))


def ansi_screen_of_size(size):
    """An ANSI picture of about `size` bytes on 24 rows, a colour change every eight columns."""
    rows = []
    colours = [(1, 34, 44), (0, 36, 40), (1, 33, 40), (0, 37, 44), (1, 35, 40), (0, 32, 40)]
    for r in range(24):
        row = b""
        for block in range(10):
            bold, fg, bg = colours[(r + block) % len(colours)]
            row += b"\x1b[%d;%d;%dm" % (bold, fg, bg) + bytes([0xB0 + (r + block) % 3]) * 2 + b" LANTERN"[:6]
        rows.append(row)
    picture = b"\x1b[0m\x1b[2J" + b"\r\n".join(rows)
    while len(picture) < size:  # pad the last row's colours out to the size asked for
        picture += b"\x1b[0;37;40m"
    return picture[:size] if len(picture) > size else picture


def plain_menu(description):
    """A menu that waits for a key with nothing else to do: the lounge without its logo."""
    lounge = json.loads(json.dumps(description["menus"]["LOUNGE"]))
    lounge["items"] = [i for i in lounge["items"] if i.get("kind") not in ("logo", "prompt", "userdoes")]
    lounge["header"]["flashing"] = False
    return lounge


def make_board(build, work, big_lounge=True, hand_over_nodes=0, door=None):
    """The demo board written by zyn-fixture into work/board, with a 4 KB lounge screen and a
    PLAIN menu beside the demo's (and, with hand_over_nodes, a hand-over menu named for each of
    that many nodes, as a sysop running them would set up); returns the board's directory."""
    description = read_description()
    if hand_over_nodes:
        for menu in description["menus"].values():
            menu["redirects"] = [{"nodes": [n], "target": "ZHAND%d" % n} for n in range(1, hand_over_nodes + 1)]
    demo = os.path.join(SOURCE, "demo")
    for entry in description.get("files", []):
        if "from" in entry:
            entry["from"] = os.path.join(demo, entry["from"])
        if door and entry["path"] == "door.sh":
            entry["from"] = door
    if big_lounge:
        picture = os.path.join(work, "LOUNGE4K.ans")
        with open(picture, "wb") as f:
            f.write(ansi_screen_of_size(4096))
        for entry in description["files"]:
            if entry["path"] == "text/LOUNGE.ans":
                entry["from"] = picture
                entry["encoding"] = "raw"
    description["menus"]["PLAIN"] = plain_menu(description)
    path = os.path.join(work, "board.json")
    with open(path, "w", encoding="utf-8") as f:
        json.dump(description, f)
    board = os.path.join(work, "board")
    subprocess.run([os.path.join(build, "tools", "fixture", "zyn-fixture"), path, board], check=True)
    return board, description


def exitinfo_for_menu(board, menu):
    """The demo caller's EXITINFO.BBS with `menu` on top of the menu stack (entry 1)."""
    with open(os.path.join(board, "EXITINFO.BBS"), "rb") as f:
        record = bytearray(f.read())
    name = menu.encode()[:8]
    record[1320:1329] = bytes([len(name)]) + name + bytes(8 - len(name))
    return bytes(record)


# ---------------------------------------------------------------------------------------------
# Nodes and callers


def free_ports(count):
    ports, sockets = [], []
    while len(ports) < count:
        s = socket.socket()
        s.bind(("127.0.0.1", 0))
        sockets.append(s)
        ports.append(s.getsockname()[1])
    for s in sockets:
        s.close()
    return ports


class Node:
    def __init__(self, build, board, work, number, port, exitinfo=None, env_extra=None):
        self.number, self.port = number, port
        self.dir = os.path.join(work, "node%d" % number)
        os.makedirs(self.dir, exist_ok=True)
        with open(os.path.join(self.dir, "EXITINFO.BBS"), "wb") as f:
            if exitinfo is None:
                with open(os.path.join(board, "EXITINFO.BBS"), "rb") as g:
                    exitinfo = g.read()
            f.write(exitinfo)
        env = dict(os.environ, RA=board, ZYN_COM1="listen:127.0.0.1:%d" % port)
        env.pop("ZYN_SYSOP_SOCKET", None)
        env.update(env_extra or {})
        self.proc = subprocess.Popen(
            [BINARY or os.path.join(build, "menu", "zyn-menu"), "/B38400", "/P1", "/N%d" % number],
            cwd=self.dir, env=env, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL)

    @property
    def pid(self):
        return self.proc.pid

    def stop(self, grace=5.0):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            self.proc.wait(grace)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()


class Caller:
    """A telnet caller: reads everything the node sends (telnet commands removed), types keys."""

    def __init__(self, port, timeout=10.0):
        deadline = time.monotonic() + timeout
        while True:
            try:
                self.sock = socket.create_connection(("127.0.0.1", port), timeout=1.0)
                break
            except OSError:
                if time.monotonic() > deadline:
                    raise
                time.sleep(0.05)
        self.sock.setblocking(False)
        self.sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.data = bytearray()  # what the node sent, telnet commands removed
        self.raw_bytes = 0
        self.telnet_bytes = 0
        self._iac = b""
        self.closed = False

    def fileno(self):
        return self.sock.fileno()

    def feed(self, chunk):
        self.raw_bytes += len(chunk)
        out = bytearray()
        buf = self._iac + chunk
        self._iac = b""
        i = 0
        while i < len(buf):
            b = buf[i]
            if b != IAC:
                out.append(b)
                i += 1
                continue
            if i + 1 >= len(buf):
                self._iac = buf[i:]
                break
            if buf[i + 1] == IAC:
                out.append(IAC)
                i += 2
                continue
            if buf[i + 1] in (251, 252, 253, 254):
                if i + 2 >= len(buf):
                    self._iac = buf[i:]
                    break
                self.telnet_bytes += 3
                i += 3
                continue
            self.telnet_bytes += 2
            i += 2
        self.data += out

    def pump(self):
        """Reads what is there; False when the node closed the line."""
        try:
            while True:
                chunk = self.sock.recv(65536)
                if not chunk:
                    self.closed = True
                    return False
                self.feed(chunk)
        except BlockingIOError:
            return True
        except OSError:
            self.closed = True
            return False

    def send(self, data):
        self.sock.sendall(data)

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
        self.closed = True

    def abort(self):
        """Drops the line without warning: the connection is reset, not closed."""
        try:
            self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_LINGER, struct.pack("ii", 1, 0))
        except OSError:
            pass
        self.close()


def pump_all(callers, seconds):
    """Drains every caller's line for `seconds`."""
    sel = selectors.DefaultSelector()
    for c in callers:
        if not c.closed:
            sel.register(c.sock, selectors.EVENT_READ, c)
    deadline = time.monotonic() + seconds
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            break
        for key, _ in sel.select(left):
            if not key.data.pump():
                sel.unregister(key.fileobj)
    sel.close()


def response_ms(caller, watch, key, done, timeout=5.0):
    """Milliseconds from sending `key` to the arrival of the bytes after which done(start) holds,
    start being where the caller's data stood when the key went; `watch` selects on the caller."""
    start = len(caller.data)
    sent = time.monotonic()
    caller.send(key)
    while True:
        if not watch.select(max(0.0, sent + timeout - time.monotonic())) or not caller.pump():
            raise RuntimeError("no response to %r" % key)
        arrived = time.monotonic()
        if done(start):
            return (arrived - sent) * 1000.0


def wait_for(caller, pattern, timeout, start=0):
    """Pumps one caller until `pattern` (a compiled regex) matches its data from `start`; returns
    the match and the moment the byte that completed it arrived."""
    deadline = time.monotonic() + timeout
    while True:
        m = pattern.search(caller.data, start)
        if m:
            return m, time.monotonic()
        left = deadline - time.monotonic()
        if left <= 0 or caller.closed:
            return None, None
        r = selectors.DefaultSelector()
        r.register(caller.sock, selectors.EVENT_READ)
        r.select(min(left, 0.5))
        r.close()
        caller.pump()


# ---------------------------------------------------------------------------------------------
# /proc


def proc_cpu_seconds(pid):
    # schedstat counts time on the processor in nanoseconds; utime+stime are sampled at the
    # clock tick, too coarse for a process that runs a few microseconds at a time.
    try:
        with open("/proc/%d/schedstat" % pid) as f:
            return int(f.read().split()[0]) / 1e9
    except (OSError, ValueError, IndexError):
        pass
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    # fields[0] is field 3 (state): utime is field 14, stime field 15.
    return (int(fields[11]) + int(fields[12])) / CLOCK_TICKS


def proc_status(pid):
    values = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, rest = line.partition(":")
            values[key] = rest.strip()
    return {
        "rss_kb": int(values["VmRSS"].split()[0]),
        "switches": int(values["voluntary_ctxt_switches"]) + int(values["nonvoluntary_ctxt_switches"]),
    }


def sample(pids):
    return {pid: (time.monotonic(), proc_cpu_seconds(pid), proc_status(pid)) for pid in pids}


def per_node_figures(before, after):
    rows = []
    for pid, (t0, cpu0, st0) in before.items():
        t1, cpu1, st1 = after[pid]
        span = t1 - t0
        rows.append({
            "cpu_percent": 100.0 * (cpu1 - cpu0) / span,
            "rss_kb": st1["rss_kb"],
            "wakeups": (st1["switches"] - st0["switches"]) / span,
        })
    return rows


def summary(rows):
    def stat(key):
        values = [r[key] for r in rows]
        return min(values), statistics.mean(values), max(values)
    return {k: stat(k) for k in ("cpu_percent", "rss_kb", "wakeups")}


# ---------------------------------------------------------------------------------------------
# Menus as the caller sees them


def strip_colour_codes(text):
    return re.sub(r"@X..", "", text, flags=re.S)


def screen_items(description, menu):
    """The menu's items on the screen that carry no field codes: (row, column, width, text)."""
    items = []
    for item in description["menus"][menu]["items"]:
        if "type" not in item or "row" not in item:
            continue
        text = strip_colour_codes(item.get("displayText", ""))
        items.append((item["row"], item["column"], item["width"], text))
    return items


def highlight_pattern(item, exact=True):
    """The lightbar drawn on `item`: its position, colour changes, its padded text (or, not
    exact, any text of the item's width: an item the caller may not use shows another text)."""
    row, column, width, text = item
    head = re.escape(b"\x1b[%d;%df" % (row, column)) + rb"(?:\x1b\[[0-9;]*m)*"
    if not exact:  # field codes change the text's length: then any text will do
        return re.compile(head + rb"[^\x1b]{%d}" % (1 if "@" in text else width))
    padded = text.ljust(width)[:max(width, len(text))].encode("cp437")
    return re.compile(head + re.escape(padded))


def column_cycle(description, menu, column):
    """The items of one column from top to bottom: the order the down arrow visits them."""
    items = [i for i in screen_items(description, menu) if i[1] == column and "@" not in i[3]]
    return sorted(items)


def percentile(values, p):
    ordered = sorted(values)
    k = (len(ordered) - 1) * p / 100.0
    lo = int(k)
    hi = min(lo + 1, len(ordered) - 1)
    return ordered[lo] + (ordered[hi] - ordered[lo]) * (k - lo)


# ---------------------------------------------------------------------------------------------
# A terminal, to count what a screen needs at least


class Screen:
    """80 x 25 cells of (character, attribute) as an ANSI terminal draws the caller's bytes."""

    def __init__(self):
        self.cells = [[(32, 7)] * 80 for _ in range(25)]
        self.row = self.col = 0
        self.fg, self.bg, self.bold, self.blink = 7, 0, False, False
        self.saved = (0, 0)

    def attr(self):
        return (self.fg + (8 if self.bold else 0)) | (self.bg << 4) | (0x80 if self.blink else 0)

    def put(self, ch):
        if self.col >= 80:
            self.col = 0
            self.newline()
        self.cells[self.row][self.col] = (ch, self.attr())
        self.col += 1

    def newline(self):
        if self.row < 24:
            self.row += 1
        else:
            self.cells.pop(0)
            self.cells.append([(32, 7)] * 80)

    def sgr(self, params):
        for p in params or [0]:
            if p == 0:
                self.fg, self.bg, self.bold, self.blink = 7, 0, False, False
            elif p == 1:
                self.bold = True
            elif p == 5:
                self.blink = True
            elif p in (22,):
                self.bold = False
            elif 30 <= p <= 37:
                self.fg = [0, 4, 2, 6, 1, 5, 3, 7][p - 30]
            elif 40 <= p <= 47:
                self.bg = [0, 4, 2, 6, 1, 5, 3, 7][p - 40]

    def feed(self, data):
        i, n = 0, len(data)
        while i < n:
            b = data[i]
            if b == 27 and i + 1 < n and data[i + 1] == ord("["):
                j = i + 2
                while j < n and not (0x40 <= data[j] <= 0x7E):
                    j += 1
                if j >= n:
                    break
                body, final = data[i + 2:j].decode("latin-1"), chr(data[j])
                params = [int(x) if x.isdigit() else 0 for x in body.split(";")] if body else []
                p1 = params[0] if params else 0
                if final in "Hf":
                    self.row = max(1, min(25, params[0] if params and params[0] else 1)) - 1
                    self.col = max(1, min(80, params[1] if len(params) > 1 and params[1] else 1)) - 1
                elif final == "J":
                    self.cells = [[(32, self.attr())] * 80 for _ in range(25)]
                    self.row = self.col = 0
                elif final == "K":
                    for c in range(self.col, 80):
                        self.cells[self.row][c] = (32, self.attr())
                elif final == "m":
                    self.sgr(params)
                elif final == "C":
                    self.col = min(79, self.col + max(1, p1))
                elif final == "D":
                    self.col = max(0, self.col - max(1, p1))
                elif final == "A":
                    self.row = max(0, self.row - max(1, p1))
                elif final == "B":
                    self.row = min(24, self.row + max(1, p1))
                elif final == "s":
                    self.saved = (self.row, self.col)
                elif final == "u":
                    self.row, self.col = self.saved
                i = j + 1
                continue
            if b == 13:
                self.col = 0
            elif b == 10:
                self.newline()
            elif b == 8:
                self.col = max(0, self.col - 1)
            elif b in (7, 0):
                pass
            else:
                self.put(b)
            i += 1

    def copy(self):
        s = Screen()
        s.cells = [list(r) for r in self.cells]
        return s


def sgr_cost(old, new):
    """Bytes of the shortest colour change from attribute old to new ("ESC [" params "m")."""
    if old == new:
        return 0
    params = []
    if ((old & 0x80) and not (new & 0x80)) or ((old & 0x08) and not (new & 0x08)):
        params.append("0")
        old = 0x07
        if new & 0x08:
            params.append("1")
        if new & 0x80:
            params.append("5")
    else:
        if (new & 0x08) and not (old & 0x08):
            params.append("1")
        if (new & 0x80) and not (old & 0x80):
            params.append("5")
    if (old & 0x07) != (new & 0x07):
        params.append("3%d" % [0, 4, 2, 6, 1, 5, 3, 7][new & 0x07])
    if (old & 0x70) != (new & 0x70):
        params.append("4%d" % [0, 4, 2, 6, 1, 5, 3, 7][(new >> 4) & 0x07])
    return 3 + len(";".join(params)) if params else 0


def least_bytes(old, new, attribute=7, rows=24):
    """What a terminal needs at least to go from screen old to new: the changed cells'
    characters, one cursor position per run of changed cells, one colour change per colour run."""
    total = 0
    for r in range(rows):
        c = 0
        while c < 80:
            if old.cells[r][c] == new.cells[r][c]:
                c += 1
                continue
            total += len(b"\x1b[%d;%dH" % (r + 1, c + 1))
            while c < 80 and old.cells[r][c] != new.cells[r][c]:
                ch, a = new.cells[r][c]
                total += sgr_cost(attribute, a) + 1
                attribute = a
                c += 1
    return total


# ---------------------------------------------------------------------------------------------
# The benchmarks


class Run:
    """A temporary board with nodes and callers, cleaned up at the end."""

    def __init__(self, build, keep=False, hand_over_nodes=0, door_text=None):
        self.build = build
        self.work = tempfile.mkdtemp(prefix="zyn-bench-")
        door = None
        if door_text:
            door = os.path.join(self.work, "door.sh")
            with open(door, "w") as f:
                f.write(door_text)
        self.board, self.description = make_board(build, self.work, hand_over_nodes=hand_over_nodes, door=door)
        self.nodes, self.callers = [], []
        self.keep = keep

    def start(self, count, first_number=1, exitinfo=None):
        ports = free_ports(count)
        started = []
        for k in range(count):
            node = Node(self.build, self.board, self.work, first_number + k, ports[k], exitinfo)
            self.nodes.append(node)
            started.append(node)
        callers = []
        for node in started:
            caller = Caller(node.port)
            self.callers.append(caller)
            callers.append(caller)
        return started, callers

    def settle(self, callers, seconds=3.0):
        """Until every caller has its menu, then `seconds` more."""
        first = highlight_pattern(screen_items(self.description, "MAIN")[0])
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            pump_all(callers, 0.2)
            if all(first.search(c.data) for c in callers):
                break
        pump_all(callers, seconds)

    def close(self):
        for c in self.callers:
            c.close()
        deadline = time.monotonic() + 10
        for n in self.nodes:
            try:
                n.proc.wait(max(0.1, deadline - time.monotonic()))
            except subprocess.TimeoutExpired:
                pass
        for n in self.nodes:
            n.stop()
        if not self.keep:
            shutil.rmtree(self.work, ignore_errors=True)


def bench_scale(args):
    print("Node scaling: N zyn-menu nodes on the demo main menu (all decorations), a telnet caller each,"
          " idle for %ds" % args.seconds)
    print("%5s | %-24s | %-24s | %-24s | %s" % ("N", "CPU % of a core min/mean/max", "VmRSS kB min/mean/max",
                                              "wakeups/s min/mean/max", "all nodes, % of a core"))
    for count in args.nodes:
        run = Run(args.build)
        try:
            _, callers = run.start(count)
            run.settle(callers)
            pids = [n.pid for n in run.nodes]
            before = sample(pids)
            pump_all(callers, args.seconds)
            after = sample(pids)
            rows = per_node_figures(before, after)
            s = summary(rows)
            total = sum(r["cpu_percent"] for r in rows)
            fmt = lambda t, f: "/".join(f % v for v in t)
            print("%5d | %-24s | %-24s | %-24s | %.1f" % (
                count, fmt(s["cpu_percent"], "%.2f"), fmt(s["rss_kb"], "%.0f"), fmt(s["wakeups"], "%.0f"), total),
                flush=True)
        finally:
            run.close()


def keep_busy(callers, interval, stop_fd):
    """The busy nodes' callers, in a process of their own: each presses the down arrow every
    `interval` seconds (at its own phase) and reads everything its node sends."""
    rng = random.Random(2)
    due = {id(c): time.monotonic() + rng.random() * interval for c in callers}
    sel = selectors.DefaultSelector()
    for c in callers:
        sel.register(c.sock, selectors.EVENT_READ, c)
    sel.register(stop_fd, selectors.EVENT_READ, None)
    while True:
        now = time.monotonic()
        for c in callers:
            if now >= due[id(c)]:
                try:
                    c.send(b"\x1b[B")
                except OSError:
                    pass
                due[id(c)] = now + interval
        for key, _ in sel.select(0.01):
            if key.data is None:
                os._exit(0)
            key.data.pump()
            key.data.data.clear()


def bench_respond(args):
    run = Run(args.build)
    helper = None
    try:
        _, [caller] = run.start(1, first_number=1)
        busy_nodes, busy = run.start(args.busy, first_number=2) if args.busy else ([], [])
        run.settle([caller] + busy)
        print("Responsiveness: %d keys per case on node 1, %d busy nodes beside it (their callers move the"
              " lightbar every %.2fs)" % (args.keys, args.busy, args.busy_interval), flush=True)
        stop_read, stop_write = os.pipe()
        helper = os.fork()
        if helper == 0:
            try:
                os.close(stop_write)
                keep_busy(busy, args.busy_interval, stop_read)
            finally:
                os._exit(0)  # the nodes are the parent's to end
        os.close(stop_read)
        rng = random.Random(1)
        cycle = column_cycle(run.description, "MAIN", 7)
        watch = selectors.DefaultSelector()
        watch.register(caller.sock, selectors.EVENT_READ)

        def timed_key(key, pattern):
            """Milliseconds from sending the key to the arrival of the last byte of `pattern`."""
            return response_ms(caller, watch, key, lambda start: pattern.search(caller.data, start))

        def pause():
            pump_all([caller], rng.uniform(0.02, 0.08))

        # Lightbar: down arrows through the first column; each response ends with the next item lit.
        lightbar = []
        position = 0
        for _ in range(args.keys):
            position = (position + 1) % len(cycle)
            lightbar.append(timed_key(b"\x1b[B", highlight_pattern(cycle[position], exact=False)))
            pause()
        report("lightbar move (down arrow)", lightbar)

        # Who's online: the list opened once; each R reads USERON.BBS and the activity files again
        # and redraws the row of node 2, whose activity file changes before every key, as another
        # node would change it. The response ends when the cursor is put back at row 24.
        who_item = next(i for i in screen_items(run.description, "MAIN") if i[3].startswith("[W]"))
        caller.send(b"w")
        wait_for(caller, highlight_pattern(who_item), 5.0, len(caller.data) - 1)
        start = len(caller.data)
        caller.send(b"\r")
        if wait_for(caller, re.compile(rb"Send Message to node.*?\x1b\[24;80f", re.S), 10.0, start)[0]:
            activity = os.path.join(run.board, "nodes", "USERDOES.2")
            refreshes = []
            for k in range(args.keys):
                text = b"Rowing out to buoy %d" % k
                with open(activity, "wb") as f:
                    f.write(text + b"\r\n")
                refreshes.append(timed_key(b"R", re.compile(re.escape(text) + rb".*?\x1b\[24;80f", re.S)))
                pause()
            report("who's online refresh (R, one row changed)", refreshes)
        else:
            print("  who's online: no list came (a build without the who's-online list?)")
        caller.send(b"\x1b")
        pump_all([caller], 1.0)

        # Menu changes: Enter on "[L] The lounge" (4 KB screen), Enter on "[Q] Back on deck".
        lounge_item = next(i for i in screen_items(run.description, "MAIN") if i[3].startswith("[L]"))
        lounge_first = highlight_pattern(screen_items(run.description, "LOUNGE")[0])
        back_item = next(i for i in screen_items(run.description, "LOUNGE") if i[3].startswith("[Q]"))
        main_first = highlight_pattern(screen_items(run.description, "MAIN")[0])
        to_lounge, to_main = [], []
        for _ in range(args.changes):
            caller.send(b"L")
            wait_for(caller, highlight_pattern(lounge_item), 5.0, len(caller.data) - 1)
            to_lounge.append(timed_key(b"\r", lounge_first))
            pause()
            caller.send(b"Q")
            wait_for(caller, highlight_pattern(back_item), 5.0, len(caller.data) - 1)
            to_main.append(timed_key(b"\r", main_first))
            pause()
        report("menu change to the lounge (%d-byte ANSI screen)" % os.path.getsize(
            os.path.join(run.board, "text", "LOUNGE.ans")), to_lounge)
        report("menu change back to the main menu (%d-byte ANSI screen)" % os.path.getsize(
            os.path.join(run.board, "text", "MAIN.ans")), to_main)
    finally:
        if helper:
            os.close(stop_write)
            os.waitpid(helper, 0)
        run.close()


def report(what, times):
    print("  %-58s n=%d  median %.2f ms  p99 %.2f ms  max %.2f ms" % (
        what, len(times), statistics.median(times), percentile(times, 99), max(times)), flush=True)


def bench_wire(args):
    run = Run(args.build)
    try:
        _, [caller] = run.start(1)
        print("Bytes on the wire (telnet negotiation left out); least = changed cells' characters, one"
              " cursor position per run of changed cells, one colour change per colour run")
        terminal = Screen()  # the caller's terminal, fed every byte the node sent
        fed = 0

        def feed_to(end):
            nonlocal fed
            terminal.feed(bytes(caller.data[fed:end]))
            fed = end

        for name, hotkey in [("MAIN", None), ("FILES", b"F"), ("LOUNGE", b"L")]:
            items = screen_items(run.description, name)
            if hotkey:
                item = next(i for i in screen_items(run.description, "MAIN") if i[3].startswith("[%s]" % hotkey.decode()))
                caller.send(hotkey)
                wait_for(caller, highlight_pattern(item), 5.0, len(caller.data) - 1)
                pump_all([caller], 0.3)
                start = len(caller.data)
                caller.send(b"\r")
            else:
                start = 0
            m, _ = wait_for(caller, highlight_pattern(items[0]), 10.0, start)
            # Only what the menu itself draws: from the clear screen that starts it.
            begin = caller.data.find(b"\x1b[2J", start)
            feed_to(begin)
            feed_to(m.end())
            drawn = m.end() - begin
            need = least_bytes(Screen(), terminal)
            print("  %-8s first draw: %6d bytes sent, least %6d, ratio %.2f" % (name, drawn, need, drawn / need))
            # A lightbar move from the first item of the first column to the next one down.
            pump_all([caller], 0.5)
            cycle = sorted(i for i in items if i[1] == items[0][1] and "@" not in i[3])
            start = len(caller.data)
            caller.send(b"\x1b[B")
            m, _ = wait_for(caller, highlight_pattern(cycle[1], exact=False), 5.0, start)
            # The response begins where the old item is drawn again (decorations may come first).
            begin = caller.data.rfind(b"\x1b[%d;%df" % (cycle[0][0], cycle[0][1]), start, m.start())
            feed_to(begin)
            before = terminal.copy()
            feed_to(m.end())
            need = least_bytes(before, terminal, before.attr())
            sent = m.end() - begin
            print("  %-8s lightbar move: %4d bytes sent, least %4d, ratio %.2f" % (name, sent, need, sent / need))
            if not hotkey:  # who's online over the main menu, and the menu restored after it
                pump_all([caller], 0.5)
                feed_to(len(caller.data))
                caller.send(b"\x0f")
                wait_for(caller, re.compile(rb"Wren Hollow"), 5.0, len(caller.data))
                pump_all([caller], 0.3)
                start = len(caller.data)
                caller.send(b"\r")
                begin_m, _ = wait_for(caller, re.compile(rb"\x1b\[2J"), 5.0, start)
                begin = begin_m.start()
                # The restore ends where the cursor is put back ("f"); a "1;1f" right after the
                # clear only homes the cursor.
                after = begin
                while True:
                    m, _ = wait_for(caller, re.compile(rb"\x1b\[\d+;\d+f"), 5.0, after)
                    if m.group(0) == b"\x1b[1;1f" and m.start() - begin < 16:
                        after = m.end()
                        continue
                    break
                feed_to(begin)
                feed_to(m.end())
                need = least_bytes(Screen(), terminal)
                sent = m.end() - begin
                print("  %-8s restore after who's online: %5d bytes sent, least %5d, ratio %.2f"
                      % (name, sent, need, sent / need))
            if hotkey:  # back to the main menu
                back = next(i for i in items if i[3].startswith("[Q]"))
                caller.send(b"Q")
                wait_for(caller, highlight_pattern(back), 5.0, len(caller.data) - 1)
                start = len(caller.data)
                caller.send(b"\r")
                wait_for(caller, highlight_pattern(screen_items(run.description, "MAIN")[0]), 10.0, start)
            pump_all([caller], 0.5)
            feed_to(len(caller.data))
    finally:
        run.close()


def bench_idle(args):
    run = Run(args.build)
    try:
        print("Idle nodes over %ds, from /proc (time on the processor, context switches)" % args.seconds)
        [plain], [plain_caller] = run.start(1, first_number=1, exitinfo=exitinfo_for_menu(run.board, "PLAIN"))
        [demo], [demo_caller] = run.start(1, first_number=2)
        plain_first = highlight_pattern(screen_items(run.description, "PLAIN")[0])
        wait_for(plain_caller, plain_first, 30.0)
        run.settle([demo_caller])
        before = sample([plain.pid, demo.pid])
        pump_all([plain_caller, demo_caller], args.seconds)
        after = sample([plain.pid, demo.pid])
        rows = per_node_figures(before, after)
        for what, r in zip(["waiting for a key (menu without decorations)",
                            "demo main menu with all decorations"], rows):
            print("  %-48s CPU %.2f%% of a core, VmRSS %d kB, %.0f wakeups/s" % (
                what, r["cpu_percent"], r["rss_kb"], r["wakeups"]), flush=True)
    finally:
        run.close()


# The benchmark's door: what it does is read from door.mode beside it when the caller starts it.
BENCH_DOOR = """#!/bin/sh
case $(cat "$(dirname "$0")/door.mode") in
echo)
  exec python3 -c '
import os, sys, tty
tty.setraw(0)
os.write(1, b"READY")
while True:
    c = os.read(0, 1)
    if not c or c == b"q":
        break
    os.write(1, c)
' ;;
flood)
  printf 'READY'
  head -c 1048576 /dev/zero | tr '\\0' 'x'
  printf 'DONE' ;;
idle)
  printf 'READY'
  read -r line ;;
esac
"""


def bench_door(args):
    run = Run(args.build, door_text=BENCH_DOOR)
    try:
        [node], [caller] = run.start(1)
        run.settle([caller])
        door_item = next(i for i in screen_items(run.description, "MAIN") if i[3].startswith("[D]"))
        cycle = column_cycle(run.description, "MAIN", 7)
        watch = selectors.DefaultSelector()
        watch.register(caller.sock, selectors.EVENT_READ)
        rng = random.Random(1)

        def timed(key, done):
            return response_ms(caller, watch, key, done)

        def enter_door(mode):
            with open(os.path.join(run.board, "door.mode"), "w") as f:
                f.write(mode)
            caller.send(b"D")
            wait_for(caller, highlight_pattern(door_item), 5.0, len(caller.data) - 1)
            start = len(caller.data)
            caller.send(b"\r")
            if not wait_for(caller, re.compile(rb"READY"), 20.0, start)[0]:
                raise RuntimeError("the door did not start")
            return len(caller.data)

        def back_in_menu(start):
            # The menu comes back with the door's item chosen.
            if not wait_for(caller, highlight_pattern(door_item), 20.0, start)[0]:
                raise RuntimeError("no menu after the door")
            pump_all([caller], 1.0)

        print("Doors under the relay: %d keys each way, loopback telnet caller" % args.keys, flush=True)
        lightbar, position = [], 0
        for _ in range(args.keys):
            position = (position + 1) % len(cycle)
            pattern = highlight_pattern(cycle[position], exact=False)
            lightbar.append(timed(b"\x1b[B", lambda s: pattern.search(caller.data, s)))
            pump_all([caller], rng.uniform(0.02, 0.08))
        report("lightbar move (down arrow)", lightbar)

        enter_door("echo")
        echoes = []
        for k in range(args.keys):
            key = bytes([ord("a") + k % 16])  # q ends the door
            echoes.append(timed(key, lambda s: caller.data.find(key, s) >= 0))
            pump_all([caller], rng.uniform(0.02, 0.08))
        report("key to the door's echo", echoes)
        start = len(caller.data)
        caller.send(b"q")
        back_in_menu(start)
        print("  door echo median / lightbar median: %.2f, p99 / p99: %.2f" % (
            statistics.median(echoes) / statistics.median(lightbar),
            percentile(echoes, 99) / percentile(lightbar, 99)), flush=True)

        start = enter_door("flood")
        begun = time.monotonic()
        done, ended = wait_for(caller, re.compile(rb"DONE"), 120.0, start)
        if not done:
            raise RuntimeError("the flood did not end")
        seconds = ended - begun
        print("  a door printing 1 MB: %.3f s from its first byte to its last, %.1f MB/s" % (
            seconds, 1.0 / seconds), flush=True)
        back_in_menu(start)

        before = sample([node.pid])
        pump_all([caller], args.seconds)
        after = sample([node.pid])
        menu = per_node_figures(before, after)[0]
        start = enter_door("idle")
        before = sample([node.pid])
        pump_all([caller], args.seconds)
        after = sample([node.pid])
        door = per_node_figures(before, after)[0]
        caller.send(b"\r")
        back_in_menu(start)
        print("  idle over %ds: demo main menu CPU %.2f%% of a core, %.0f wakeups/s; door waiting for a line"
              " CPU %.2f%%, %.0f wakeups/s" % (args.seconds, menu["cpu_percent"], menu["wakeups"],
                                               door["cpu_percent"], door["wakeups"]), flush=True)
    finally:
        run.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(SOURCE, "build-release"), help="a built tree (Release)")
    parser.add_argument("--binary", help="the zyn-menu to run (default: the build's)")
    sub = parser.add_subparsers(dest="what", required=True)
    p = sub.add_parser("scale")
    p.add_argument("--nodes", default="1,10,50,200", type=lambda s: [int(x) for x in s.split(",")])
    p.add_argument("--seconds", default=30, type=float)
    p = sub.add_parser("respond")
    p.add_argument("--keys", default=1000, type=int)
    p.add_argument("--changes", default=1000, type=int, help="menu changes each way")
    p.add_argument("--busy", default=50, type=int)
    p.add_argument("--busy-interval", default=0.5, type=float, help="seconds between a busy caller's keys")
    p = sub.add_parser("wire")
    p = sub.add_parser("idle")
    p.add_argument("--seconds", default=20, type=float)
    p = sub.add_parser("door")
    p.add_argument("--keys", default=1000, type=int)
    p.add_argument("--seconds", default=20, type=float)
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    global BINARY
    BINARY = os.path.abspath(args.binary) if args.binary else None
    {"scale": bench_scale, "respond": bench_respond, "wire": bench_wire, "idle": bench_idle, "door": bench_door}[args.what](args)


if __name__ == "__main__":
    main()
