#!/usr/bin/env python3
"""Runs a command (ctest of the Windows cross build) among the counterparts its tests talk to.

- a private Wine prefix, made fresh in a scratch folder and removed afterwards;
- a private cupsd with two raw queues, "POS-80" (its printer is 127.0.0.1 at the port given to the
  tests as VELMORA_TEST_PRINTER_PORT, where a test listens) and "Office" (a port nobody listens on);
- pseudo-terminals mapped as the prefix's COM3, COM5 and COM12 (Wine's own port list, from which
  it writes dosdevices/comN -> the pty). On COM5 a terminal answers each message that ends in CR LF:
  "LINE?" with the line settings the pty sees ("9600 8N1 flow=none"), "SILENT" with nothing, and
  every other message with the same bytes. COM3 and COM12 stay silent.

Usage: with_counterparts.py -- COMMAND [ARGS...]; exits with the command's status.
"""
import os
import pty
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

WINE_DIR = "/usr/lib/wine"
PORTS = ("COM12", "COM3", "COM5")  # registered out of COM order on purpose
ANSWERING = "COM5"


def find(name, extra=("/usr/sbin", "/sbin", WINE_DIR)):
    path = shutil.which(name, path=os.environ.get("PATH", "") + ":" + ":".join(extra))
    if path is None:
        sys.exit(f"with_counterparts: {name} is not installed")
    return path


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class PrivateCups:
    def __init__(self, folder):
        self.folder = folder
        for sub in ("log", "spool", "cache", "state", "tmp"):
            os.makedirs(os.path.join(folder, sub))
        with open(os.path.join(folder, "cups-files.conf"), "w") as f:
            f.write(f"ServerRoot {folder}\nRequestRoot {folder}/spool\nCacheDir {folder}/cache\n"
                    f"StateDir {folder}/state\nTempDir {folder}/tmp\nAccessLog {folder}/log/access_log\n"
                    f"ErrorLog {folder}/log/error_log\nPageLog {folder}/log/page_log\nSystemGroup root\n")
        with open(os.path.join(folder, "cupsd.conf"), "w") as f:
            f.write(f"Listen {folder}/cups.sock\nBrowsing No\nWebInterface No\nLogLevel warn\n"
                    "DefaultAuthType None\nPreserveJobFiles No\nPreserveJobHistory No\n"
                    "<Location />\n  Order allow,deny\n  Allow all\n</Location>\n"
                    "<Policy default>\n  <Limit All>\n    Order allow,deny\n    Allow all\n  </Limit>\n</Policy>\n")
        self.socket = os.path.join(folder, "cups.sock")
        self.process = subprocess.Popen(
            [find("cupsd"), "-f", "-c", f"{folder}/cupsd.conf", "-s", f"{folder}/cups-files.conf"],
            stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                sys.exit(f"with_counterparts: cupsd ended at start-up, see {folder}/log/error_log")
            try:
                with socket.socket(socket.AF_UNIX) as s:
                    s.connect(self.socket)
                return
            except OSError:
                time.sleep(0.02)
        sys.exit("with_counterparts: cupsd did not open its socket within 30 s")

    def add_raw_queue(self, name, port):
        subprocess.run([find("lpadmin"), "-p", name, "-E", "-v", f"socket://127.0.0.1:{port}",
                        "-o", "printer-is-shared=false"], check=True, env=dict(os.environ, CUPS_SERVER=self.socket))

    def stop(self):
        self.process.terminate()
        self.process.wait()


def line_settings(fd):
    """The pty's line as a terminal would report it: speed, data bits, parity, stop bits, flow control."""
    iflag, _, cflag, _, _, ospeed, _ = termios.tcgetattr(fd)
    speeds = {getattr(termios, n): int(n[1:]) for n in dir(termios) if n.startswith("B") and n[1:].isdigit()}
    bits = {termios.CS5: 5, termios.CS6: 6, termios.CS7: 7, termios.CS8: 8}[cflag & termios.CSIZE]
    parity = ("O" if cflag & termios.PARODD else "E") if cflag & termios.PARENB else "N"
    stop = 2 if cflag & termios.CSTOPB else 1
    flow = [name for flag, name, field in ((termios.CRTSCTS, "rtscts", cflag), (termios.IXON, "ixon", iflag),
                                           (termios.IXOFF, "ixoff", iflag)) if field & flag]
    return f"{speeds.get(ospeed, ospeed)} {bits}{parity}{stop} flow={','.join(flow) or 'none'}\r\n".encode()


class Terminals:
    """Pseudo-terminals standing for the COM ports; both ends stay open here for the whole run."""

    def __init__(self):
        self.ends = {}
        for name in PORTS:
            master, slave = pty.openpty()
            tty.setraw(slave)
            self.ends[name] = (master, slave)
        self.stop_read, self.stop_write = os.pipe()
        self.thread = threading.Thread(target=self.serve, daemon=True)
        self.thread.start()

    def path(self, name):
        return os.ttyname(self.ends[name][1])

    def serve(self):
        masters = {master: name for name, (master, _) in self.ends.items()}
        pending = b""
        while True:
            ready, _, _ = select.select([self.stop_read, *masters], [], [])
            if self.stop_read in ready:
                return
            for master in ready:
                data = os.read(master, 4096)
                if masters[master] != ANSWERING:
                    continue
                pending += data
                if not pending.endswith(b"\r\n"):
                    continue
                message, pending = pending, b""
                if message == b"LINE?\r\n":
                    os.write(master, line_settings(self.ends[ANSWERING][1]))
                elif message != b"SILENT\r\n":
                    os.write(master, message)

    def stop(self):
        os.write(self.stop_write, b"x")
        self.thread.join()
        for master, slave in self.ends.values():
            os.close(master)
            os.close(slave)


def main():
    if "--" not in sys.argv:
        sys.exit(__doc__)
    command = sys.argv[sys.argv.index("--") + 1:]
    wine, wineserver = find("wine64"), find("wineserver64")

    folder = tempfile.mkdtemp(prefix="velmora-wine-")
    os.chmod(folder, 0o755)  # cupsd's backends run as lp and read the spool from here
    cups = terminals = None
    env = dict(os.environ, WINEPREFIX=os.path.join(folder, "prefix"), WINEDEBUG="-all",
               WINEDLLOVERRIDES="mscoree,mshtml=", CUPS_SERVER=os.path.join(folder, "cups", "cups.sock"))
    status = 1
    try:
        cups = PrivateCups(os.path.join(folder, "cups"))
        printer_port = free_port()
        cups.add_raw_queue("POS-80", printer_port)
        cups.add_raw_queue("Office", free_port())
        terminals = Terminals()

        started = time.monotonic()
        subprocess.run([wine, "wineboot", "--init"], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([wineserver, "-w"], env=env, check=True)
        # Wine's own list of serial ports; its device manager maps each one in dosdevices.
        ports_reg = os.path.join(folder, "ports.reg")
        with open(ports_reg, "w") as f:
            f.write("REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software\\Wine\\Ports]\n")
            for name in PORTS:
                f.write(f'"{name}"="{terminals.path(name)}"\n')
        subprocess.run([wine, "reg", "import", ports_reg], env=env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        subprocess.run([wineserver, "-k"], env=env)
        subprocess.run([wineserver, "-w"], env=env)
        # A name in the device namespace that is a plain file, not a port.
        with open(os.path.join(folder, "not-a-port"), "w") as f:
            f.write("not a port\n")
        os.symlink(os.path.join(folder, "not-a-port"), os.path.join(env["WINEPREFIX"], "dosdevices", "velmora-file"))

        # One server for the whole run, so each test program starts quickly.
        subprocess.run([wineserver, "-p"], env=env, check=True)
        # Wine's services inherit what the first program's output goes to: a file here, never a pipe
        # that would stay open as long as they run.
        listing = os.path.join(folder, "serialcomm.txt")
        with open(listing, "w") as out:
            subprocess.run([wine, "reg", "query", "HKLM\\HARDWARE\\DEVICEMAP\\SERIALCOMM"], env=env, stdout=out,
                           stderr=subprocess.DEVNULL)
        with open(listing) as f:
            listed = f.read()
        missing = [name for name in PORTS if name not in listed]
        if missing:
            sys.exit(f"with_counterparts: Wine did not map {', '.join(missing)}")
        print(f"with_counterparts: Wine prefix ready in {time.monotonic() - started:.1f} s", flush=True)

        env.update(VELMORA_WINE_COUNTERPARTS="1", VELMORA_TEST_PRINTER_PORT=str(printer_port))
        status = subprocess.run(command, env=env).returncode
    finally:
        subprocess.run([wineserver, "-k"], env=env, stderr=subprocess.DEVNULL)
        subprocess.run([wineserver, "-w"], env=env, stderr=subprocess.DEVNULL)
        if terminals:
            terminals.stop()
        if cups:
            cups.stop()
        shutil.rmtree(folder, ignore_errors=True)
    return status


if __name__ == "__main__":
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
    sys.exit(main())
