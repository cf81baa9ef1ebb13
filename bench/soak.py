#!/usr/bin/env python3
"""Soak: 20 zyn-menu nodes on the demo board with scripted telnet callers for a while.

Each caller moves the lightbar, goes into the submenus and back, opens who's online, sends node
messages (through the who's-online list, to nodes 1 to 6, which the list offers), runs the demo
door, says goodbye (the node hands over and ends) or drops without warning; a host restarts the
node for the next caller. Every caller answers a received message screen with C. Meanwhile one
node is killed with SIGKILL and restarted, and USERON.BBS is rewritten as a host would (in place,
and by rename). At the end every caller goes back to its menu and must get an answer to a key
within a second; then the lines are dropped and every node must end, leaving a whole
EXITINFO.BBS, no activity file, no temporary file and no process behind; every message written
whole was shown exactly once (or still waits in its node's message file), none twice.

Run it through bench/soak.sh (by hand; it is not part of the tests).
"""
import argparse
import os
import random
import re
import signal
import struct
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import nodes  # noqa: E402  (the benchmark's board, node and caller helpers)

RECORD = 2363
ONLINE_RECORD = 214
LIST = re.compile(rb"Send Message to node")
EDITOR_OR_REFUSAL = re.compile(rb"Write to \(|NO ONE ON NODE|DO NOT DISTURB|YEAH RIGHT")
# The lightbar drawn on an item: white on the blue, green or magenta bar of the demo's menus.
ANY_LIT = re.compile(rb"\x1b\[\d+;\d+f\x1b\[[0-9;]*4[425](?:;5)?m[^\x1b]")


def wait(seconds):
    return ("wait", seconds)


def expect(pattern, timeout, what, from_start=False):
    """Waits for pattern in what arrives after the order (or since the call began)."""
    return ("expect", pattern, timeout, what, from_start)


class Soak:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.run = nodes.Run(args.build, keep=args.keep, hand_over_nodes=args.nodes)
        self.temp = os.path.join(self.run.work, "temp")
        os.makedirs(self.temp)
        self.description = self.run.description
        self.slots = {}  # node number -> {"node", "caller", "script", "pending", "started"}
        self.counts = {k: 0 for k in ("sessions", "moves", "menus", "who", "doors", "goodbyes", "drops",
                                      "kills", "useron", "exitinfo_checked", "messages_written",
                                      "messages_refused", "message_screens")}
        self.next_message = 1
        self.written = {}  # message id -> (from node, to node)
        self.shown = {}  # message id -> nodes it was shown on
        self.problems = []
        self.events = []
        self.killed_in_door = False
        self.began = time.monotonic()
        main = nodes.screen_items(self.description, "MAIN")
        self.main_first = nodes.highlight_pattern(main[0])
        self.main_items = {i[3][1]: i for i in main if i[3].startswith("[")}
        self.sub_first = {m: nodes.highlight_pattern(nodes.screen_items(self.description, m)[0])
                          for m in ("FILES", "LOUNGE")}
        self.sub_back = {m: next(i for i in nodes.screen_items(self.description, m) if i[3].startswith("[Q]"))
                         for m in ("FILES", "LOUNGE")}

    # ---- nodes -------------------------------------------------------------------------------

    def start_node(self, number):
        port = nodes.free_ports(1)[0]
        node = nodes.Node(self.args.build, self.run.board, self.run.work, number, port,
                          env_extra={"TEMP": self.temp, "TMP": self.temp})
        caller = nodes.Caller(port)
        self.slots[number] = {"node": node, "caller": caller, "script": self.session(number, caller),
                              "pending": None, "started": time.monotonic(), "scanned": 0}
        self.counts["sessions"] += 1

    def node_ended(self, number):
        """A node's process is gone: its EXITINFO.BBS must be whole; a new caller comes."""
        slot = self.slots[number]
        slot["caller"].close()
        path = os.path.join(slot["node"].dir, "EXITINFO.BBS")
        size = os.path.getsize(path) if os.path.exists(path) else -1
        self.counts["exitinfo_checked"] += 1
        if size != RECORD:
            self.problems.append("node %d: EXITINFO.BBS is %d bytes after its end" % (number, size))
        code = slot["node"].proc.returncode
        if code not in (0, -signal.SIGKILL):
            self.problems.append("node %d ended with code %s" % (number, code))

    # ---- a caller's script ---------------------------------------------------------------------

    def item_lit(self, key):
        item = self.main_items[key]
        return nodes.highlight_pattern(item, exact="@" not in item[3])

    def session(self, number, caller):
        rng = random.Random(self.rng.random())
        slot = self.slots[number]
        yield expect(self.main_first, 30, "the main menu", from_start=True)
        while True:
            action = rng.choices(["move", "menu", "who", "message", "door", "goodbye", "drop", "pause"],
                                 weights=[36, 18, 8, 10, 6, 3, 3, 16])[0]
            slot.setdefault("history", []).append("%.1f %s" % (time.monotonic() - self.began, action))
            slot["busy"] = action  # until the caller is back on a menu
            if action == "move":
                caller.send(rng.choice([b"\x1b[A", b"\x1b[B", b"\x1b[C", b"\x1b[D"]))
                self.counts["moves"] += 1
                yield expect(ANY_LIT, 5, "a lightbar move")
            elif action == "menu":
                key, menu = rng.choice([("F", "FILES"), ("L", "LOUNGE")])
                caller.send(key.lower().encode())
                yield expect(self.item_lit(key), 5, "the %s item lit" % menu)
                caller.send(b"\r")
                yield expect(self.sub_first[menu], 10, "the %s menu" % menu)
                for _ in range(rng.randint(0, 4)):
                    caller.send(rng.choice([b"\x1b[A", b"\x1b[B"]))
                    yield expect(ANY_LIT, 5, "a move in %s" % menu)
                    yield wait(rng.uniform(0.05, 0.5))
                caller.send(b"q")
                yield expect(nodes.highlight_pattern(self.sub_back[menu]), 5, "the back item lit")
                caller.send(b"\r")
                self.counts["menus"] += 1
                yield expect(self.main_first, 10, "back on the main menu")
            elif action == "who":
                caller.send(b"w")
                yield expect(self.item_lit("W"), 5, "the who's online item lit")
                caller.send(b"\r")
                yield expect(LIST, 10, "the who's online list")
                self.counts["who"] += 1
                yield wait(rng.uniform(0.2, 1.5))
                caller.send(b"\x1b")
                yield wait(1.0)  # the lone ESC is taken after half a second
            elif action == "message":
                target = self.parked_target(number)
                if target is None:
                    continue
                message = self.next_message
                self.next_message += 1
                caller.send(b"w")
                yield expect(self.item_lit("W"), 5, "the who's online item lit")
                caller.send(b"\r")
                yield expect(LIST, 10, "the who's online list")
                caller.send(b"%d" % target)
                m = yield expect(EDITOR_OR_REFUSAL, 10, "the message editor for node %d" % target)
                if m.group(0).startswith(b"Write to"):
                    caller.send(b"SOAK-MSG %d FROM %d\r/S" % (message, number))
                    yield expect(LIST, 10, "the list after saving a message")
                    self.written[message] = (number, target)
                    self.counts["messages_written"] += 1
                else:
                    self.counts["messages_refused"] += 1
                    yield expect(LIST, 10, "the list after a refusal")
                if target in self.slots:
                    self.slots[target]["targeted"] = False
                # The list drops keys typed while the editor closed: the ESC comes a moment later.
                yield wait(0.3)
                caller.send(b"\x1b")
                yield wait(1.0)
            elif action == "door":
                caller.send(b"d")
                yield expect(self.item_lit("D"), 5, "the door item lit")
                caller.send(b"\r")
                yield expect(re.compile(rb"Shout something"), 10, "the door's greeting")
                caller.send(b"ahoy from node %d\r\n" % number)  # as a telnet client sends Enter
                yield expect(re.compile(rb"The echo answers"), 10, "the door's echo")
                self.counts["doors"] += 1
                # The menu comes back with the door's item still selected.
                yield expect(self.item_lit("D"), 15, "the main menu after the door")
            elif action == "goodbye":
                caller.send(b"g")
                yield expect(self.item_lit("G"), 5, "the goodbye item lit")
                caller.send(b"\r")
                self.counts["goodbyes"] += 1
                yield ("closed", 10, "the node ending after goodbye")
                return
            elif action == "drop":
                caller.abort()
                self.counts["drops"] += 1
                return
            elif slot.get("park"):
                # Asked to stay still on the main menu until a message has come (and been answered).
                yield ("parked", 30)
                slot["park"] = False
            else:
                yield wait(rng.uniform(0.5, 3.0))
            slot["busy"] = None
            yield wait(rng.uniform(0.05, 0.6))

    def parked_target(self, sender):
        """A node among those the list offers (1 to 6) whose caller waits on its main menu for a
        message, or None (then one is asked to wait, for a later try)."""
        candidates = [n for n in range(1, 7) if n != sender and n in self.slots]
        for n in candidates:
            pending = self.slots[n]["pending"]
            if pending and pending[0] == "parked" and not self.slots[n].get("targeted"):
                self.slots[n]["targeted"] = True
                return n
        idle = [n for n in candidates if not self.slots[n].get("park")]
        if idle:
            self.slots[self.rng.choice(idle)]["park"] = True
        return None

    def scan_messages(self, number):
        """Message screens on a caller's line: the messages shown are noted, and C answers."""
        slot = self.slots[number]
        caller = slot["caller"]
        while True:
            start = caller.data.find(b"Online message recieved", slot["scanned"])
            if start < 0:
                return
            prompt = caller.data.find(b"(C)ONTINUE", start)
            if prompt < 0:
                return
            for m in re.finditer(rb"SOAK-MSG (\d+) FROM", bytes(caller.data[start:prompt])):
                self.shown.setdefault(int(m.group(1)), []).append(number)
            self.counts["message_screens"] += 1
            slot["scanned"] = prompt
            try:
                caller.send(b"c")
            except OSError:
                pass
            pending = slot["pending"]
            if pending and pending[0] == "parked":
                slot["pending"] = ("wait", time.monotonic() + 0.5)

    # ---- the host's USERON.BBS ------------------------------------------------------------------

    def rewrite_useron(self):
        records = b""
        for n in range(1, 21):
            name = b"Caller %d" % n if n in self.slots else b""
            record = bytearray(ONLINE_RECORD)
            record[0] = len(name)
            record[1:1 + len(name)] = name
            record[72] = n
            struct.pack_into("<H", record, 73, 38400)
            records += bytes(record)
        path = os.path.join(self.run.board, "USERON.BBS")
        if self.rng.random() < 0.5:  # in place, as a DOS host writes it: readers may see it short
            with open(path, "r+b") as f:
                f.truncate(0)
                for k in range(0, len(records), 1024):
                    f.write(records[k:k + 1024])
                    f.flush()
        else:
            with open(path + ".new", "wb") as f:
                f.write(records)
            os.replace(path + ".new", path)
        self.counts["useron"] += 1

    # ---- the run --------------------------------------------------------------------------------

    def step(self, number, now):
        slot = self.slots[number]
        caller, pending = slot["caller"], slot["pending"]
        if slot["node"].proc.poll() is not None:
            if not caller.closed:
                caller.pump()
                self.scan_messages(number)
            self.node_ended(number)
            del self.slots[number]
            if not self.finishing:
                self.start_node(number)
            return
        if not caller.closed:
            caller.pump()
            self.scan_messages(number)
        if pending is None:
            self.advance(number, None)
            return
        kind = pending[0]
        if kind in ("wait", "parked"):
            if now >= pending[1]:
                self.advance(number, None)
        elif kind == "expect":
            _, pattern, deadline, what, mark = pending
            m = pattern.search(caller.data, mark)
            if m:
                self.advance(number, m)
            elif now > deadline:
                self.problems.append("node %d: no %s within its time (after %s; last bytes %r)" % (
                    number, what, slot.get("history", [])[-4:], bytes(caller.data[-120:])))
                caller.abort()
                slot["pending"] = ("gone", now)
        elif kind == "closed":
            if caller.closed:
                slot["pending"] = ("gone", now)
            elif now > pending[1]:
                self.problems.append("node %d: %s did not happen" % (number, pending[2]))
                caller.abort()
                slot["pending"] = ("gone", now)
        elif kind == "gone" and now - pending[1] > 15 and not slot.get("reported"):
            slot["reported"] = True
            self.problems.append("node %d still runs 15 s after its caller left" % number)

    def advance(self, number, match):
        slot = self.slots[number]
        try:
            order = slot["script"].send(match) if slot.get("begun") else next(slot["script"])
            slot["begun"] = True
        except StopIteration:
            slot["pending"] = ("gone", time.monotonic())
            return
        now = time.monotonic()
        if order[0] in ("wait", "parked"):
            slot["pending"] = (order[0], now + order[1])
        elif order[0] == "expect":
            mark = 0 if order[4] else len(slot["caller"].data)
            slot["pending"] = ("expect", order[1], now + order[2], order[3], mark)
        elif order[0] == "closed":
            slot["pending"] = ("closed", now + order[1], order[2])

    def loop(self, seconds):
        end = time.monotonic() + seconds
        next_useron = time.monotonic() + 1
        kill_at = time.monotonic() + seconds * self.rng.uniform(0.3, 0.6)
        killed = False
        while time.monotonic() < end:
            now = time.monotonic()
            for number in list(self.slots):
                self.step(number, now)
            if now >= next_useron:
                self.rewrite_useron()
                next_useron = now + self.rng.uniform(0.5, 3)
            if not killed and now >= kill_at and self.slots:
                victim = self.rng.choice(list(self.slots))
                os.kill(self.slots[victim]["node"].pid, signal.SIGKILL)
                pending = self.slots[victim]["pending"]
                self.killed_in_door = self.slots[victim].get("busy") == "door"
                self.events.append("%.1fs: node %d killed while its caller waited for %s" % (
                    now - self.began, victim, pending[3] if pending and pending[0] == "expect" else
                    pending[0] if pending else "nothing"))
                self.counts["kills"] += 1
                killed = True
            time.sleep(0.005)

    def finish(self):
        """Every caller back on a menu, one key each answered within a second, then the end."""
        self.finishing = True
        deadline = time.monotonic() + 60
        # Let every script finish what it is doing, so each caller is on a menu.
        while time.monotonic() < deadline:
            now = time.monotonic()
            busy = False
            for number in list(self.slots):
                pending = self.slots[number]["pending"]
                if pending is None or pending[0] in ("expect", "closed") or (
                        self.slots[number].get("busy") not in (None, "pause")):
                    busy = True
                    self.step(number, now)
            if not busy:
                break
            time.sleep(0.005)
        # Messages still on their way are shown and answered.
        quiet = time.monotonic() + 3
        while time.monotonic() < quiet:
            for number in list(self.slots):
                slot = self.slots[number]
                if not slot["caller"].closed:
                    slot["caller"].pump()
                    self.scan_messages(number)
            time.sleep(0.005)
        for number in sorted(self.slots):
            slot = self.slots[number]
            caller = slot["caller"]
            if caller.closed or slot["node"].proc.poll() is not None:
                continue
            caller.pump()
            mark = len(caller.data)
            sent = time.monotonic()
            caller.send(b"\x1b[B")
            m, arrived = nodes.wait_for(caller, ANY_LIT, 5.0, mark)
            if not m or arrived - sent > 1.0:
                self.problems.append("node %d: a key was answered %s (after %s, waiting for %s; last bytes %r)" % (
                    number, "after %.2fs" % (arrived - sent) if m else "never", slot.get("history", [])[-3:],
                    slot["pending"][0] if slot["pending"] else None, bytes(caller.data[-160:])))
        # The lines drop; every node must end by itself.
        pids = {n: s["node"].pid for n, s in self.slots.items()}
        for slot in self.slots.values():
            slot["caller"].abort()
        end = time.monotonic() + 15
        for number, slot in list(self.slots.items()):
            try:
                slot["node"].proc.wait(max(0.1, end - time.monotonic()))
            except subprocess.TimeoutExpired:
                self.problems.append("node %d did not end after its caller dropped" % number)
                slot["node"].proc.kill()
                slot["node"].proc.wait()
            self.node_ended(number)
        self.slots.clear()
        return pids

    def leftovers(self):
        """Processes still working in the soak's directories, files that should be gone."""
        work = os.path.realpath(self.run.work)
        for pid in os.listdir("/proc"):
            if not pid.isdigit():
                continue
            try:
                cwd = os.path.realpath(os.readlink("/proc/%s/cwd" % pid))
            except OSError:
                continue
            if cwd.startswith(work):
                with open("/proc/%s/cmdline" % pid, "rb") as f:
                    cmd = f.read().replace(b"\0", b" ").decode(errors="replace")
                self.problems.append("stray process %s (%s) in %s" % (pid, cmd.strip(), cwd))
        for n in range(1, self.args.nodes + 1):
            left = sorted(os.listdir(os.path.join(work, "node%d" % n)))
            if left != ["EXITINFO.BBS"]:
                self.problems.append("node%d holds %s" % (n, left))
        activity = [f for f in os.listdir(os.path.join(self.run.board, "nodes")) if f.upper().startswith("USERDOES")]
        if activity:
            self.problems.append("activity files left: %s" % activity)
        for root, _, files in os.walk(work):
            if os.path.realpath(root) == os.path.realpath(self.temp):
                continue
            for f in files:
                if f.startswith("."):
                    self.problems.append("temporary file left: %s" % os.path.join(root, f))
        swaps = os.listdir(self.temp)
        if len(swaps) == 1 and self.killed_in_door:
            # Killed while the door ran: the swap file of that run stays, as nothing can remove it.
            self.events.append("the node killed in the door left its swap file %s in TEMP" % swaps[0])
        elif swaps:
            self.problems.append("swap files left in TEMP: %s" % swaps)
        # Every message written whole: shown exactly once, or still waiting in its node's file.
        waiting = set()
        node_dir = os.path.join(self.run.board, "nodes")
        for f in os.listdir(node_dir):
            if f.upper().startswith("NODE"):
                with open(os.path.join(node_dir, f), "rb") as g:
                    waiting.update(int(m.group(1)) for m in re.finditer(rb"SOAK-MSG (\d+) FROM", g.read()))
        self.counts["messages_waiting"] = 0
        for message, (sender, target) in sorted(self.written.items()):
            seen = self.shown.get(message, [])
            if len(seen) == 1 and seen[0] != target:
                self.problems.append("message %d for node %d was shown on node %d" % (message, target, seen[0]))
            elif len(seen) > 1:
                self.problems.append("message %d was shown %d times (nodes %s)" % (message, len(seen), seen))
            elif not seen:
                if message in waiting:
                    self.counts["messages_waiting"] += 1
                else:
                    self.problems.append("message %d from node %d to node %d was lost" % (message, sender, target))
        for message in self.shown:
            if message not in self.written:
                self.problems.append("message %d was shown but never written whole" % message)

    def main(self):
        self.finishing = False
        started = time.monotonic()
        try:
            for number in range(1, self.args.nodes + 1):
                self.start_node(number)
            self.loop(self.args.seconds)
            self.finish()
            time.sleep(0.5)
            self.leftovers()
        finally:
            for slot in self.slots.values():
                slot["caller"].abort()
                slot["node"].stop()
            self.run.close()
        print("Soak: %d nodes, %.0f s" % (self.args.nodes, time.monotonic() - started))
        for k, v in self.counts.items():
            print("  %-18s %d" % (k, v))
        for e in self.events:
            print("  " + e)
        if self.problems:
            print("PROBLEMS (%d):" % len(self.problems))
            for p in self.problems:
                print("  " + p)
            return 1
        print("no problems")
        return 0


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.path.join(nodes.SOURCE, "build-release"))
    parser.add_argument("--seconds", type=float, default=600)
    parser.add_argument("--nodes", type=int, default=20)
    parser.add_argument("--seed", type=int, default=1)
    parser.add_argument("--keep", action="store_true", help="keep the board and node directories")
    args = parser.parse_args()
    args.build = os.path.abspath(args.build)
    sys.exit(Soak(args).main())


if __name__ == "__main__":
    main()
