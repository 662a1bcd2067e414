"""Real terminal emulators under Xvfb, each running one program.

What a terminal holds (its scrollback and its screen) is read through the
terminal's own means: xterm's print-everything action, a small perl
extension in rxvt-unicode, kitty's remote control, xfce4-terminal's "Save contents"
(VTE writes the whole buffer), and in alacritty the whole buffer selected
in its vi mode and copied, read back from the clipboard. Windows are resized with
xdotool as a window manager would while an edge is dragged: a chain of sizes
in pixels, a few ms apart, sent by one xdotool process.
"""

import os
import random
import shutil
import signal
import subprocess
import time

import pytest

from ptyharness import TIME_SCALE

__all__ = ["TERMINALS", "x_terminal", "random_drag"]

# rxvt-unicode's perl extension "kovadump": on its action "all" (bound to F9)
# it writes every row of the scrollback and the screen to $KOVA_DUMP,
# trailing blanks removed.
URXVT_DUMP = r"""#! perl
sub on_action {
   my ($self, $action) = @_;
   return () unless $action eq "all";
   open my $fh, '>:utf8', "$ENV{KOVA_DUMP}.part" or return ();
   for my $row ($self->top_row .. $self->nrow - 1) {
      my $line = $self->ROW_t($row);
      $line =~ s/\x{ffff}//g;
      $line =~ s/\s+$//;
      print $fh "$line\n";
   }
   close $fh;
   rename "$ENV{KOVA_DUMP}.part", $ENV{KOVA_DUMP};
   ()
}
"""


def _wait(predicate, what, timeout=20.0):
    deadline = time.monotonic() + timeout * TIME_SCALE
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            pytest.fail(f"timed out waiting for {what}")
        time.sleep(0.1)


class XTerminal:
    """One terminal window running command at cols x rows cells."""

    program = ""
    # variables the test run's own terminal may have set, which would tell the
    # program it runs in another terminal than this one
    FOREIGN = ("TERM", "COLORTERM", "WINDOWID", "TMUX", "TMUX_PANE", "VTE_VERSION", "KITTY_WINDOW_ID", "KITTY_PID",
               "KITTY_LISTEN_ON", "KONSOLE_VERSION", "TERM_PROGRAM", "XTERM_VERSION", "ALACRITTY_WINDOW_ID",
               "ALACRITTY_LOG", "ALACRITTY_SOCKET")

    def __init__(self, display, directory, name, command, cols, rows):
        self.directory = directory
        self.name = f"kova{name}{os.getpid()}"
        self.env = {k: v for k, v in os.environ.items() if k not in self.FOREIGN}
        self.env.update(DISPLAY=display, HOME=str(directory), LC_ALL="C.UTF-8", LANG="C.UTF-8")
        self.log = directory / f"{self.name}.log"
        # Now and then a client finds a new Xvfb not yet open to it on this
        # shared machine: a terminal that ends at once is started again.
        for _ in range(3):
            with open(self.log, "wb") as log:
                self.proc = subprocess.Popen(self.command(command, cols, rows), env=self.env,
                                             stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)
            try:
                self.proc.wait(1)
            except subprocess.TimeoutExpired:
                break
            if b"open display" not in self.log.read_bytes():
                break
            time.sleep(1)
        self.window = _wait(self.find_window, f"the {self.program} window", timeout=60)

    def command(self, command, cols, rows):
        raise NotImplementedError

    def find_window(self, how=("--class", "--classname")):
        if self.proc.poll() is not None:
            pytest.fail(f"{self.program} ended with status {self.proc.returncode}: "
                        + self.log.read_text(errors="replace"))
        found = self.xdotool("search", *how, self.name, check=False).split()
        return found[-1] if found else None

    def xdotool(self, *args, check=True):
        return subprocess.run(["xdotool", *args], env=self.env, capture_output=True, text=True, timeout=60,
                              check=check).stdout

    def geometry(self):
        out = self.xdotool("getwindowgeometry", "--shell", self.window)
        fields = dict(line.split("=", 1) for line in out.split())
        return int(fields["WIDTH"]), int(fields["HEIGHT"])

    def drag(self, sizes):
        """[(width, height, pause in s)...] in pixels, one after another."""
        args = []
        for width, height, pause in sizes:
            args += ["windowsize", self.window, str(width), str(height), "sleep", f"{pause:.3f}"]
        self.xdotool(*args)

    def focus(self):
        self.xdotool("windowfocus", "--sync", self.window, check=False)

    def type(self, text):
        self.focus()
        self.xdotool("type", "--delay", "20", text)

    def key(self, *keys):
        self.focus()
        for k in keys:
            self.xdotool("key", k, check=False)

    def everything(self):
        """The scrollback and the screen, trailing blanks and blank rows at the end removed."""
        rows = [row.rstrip() for row in self.dump().replace("\r", "").split("\n")]
        while rows and not rows[-1]:
            rows.pop()
        return rows

    def dump(self):
        raise NotImplementedError

    def screenshot(self, path):
        subprocess.run(["import", "-window", self.window, str(path)], env=self.env, timeout=60, capture_output=True)

    def stop(self):
        # the whole process group: the terminal may run under a launcher
        for sig in (signal.SIGTERM, signal.SIGKILL):
            try:
                os.killpg(self.proc.pid, sig)
            except ProcessLookupError:
                break
            try:
                self.proc.wait(5)
            except subprocess.TimeoutExpired:
                pass
            time.sleep(0.2)


class ClipboardDump(XTerminal):
    """Terminals whose buffer is selected whole and copied with their own keys."""

    copy_keys = ()
    after_keys = ()

    def dump(self):
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"", env=self.env, timeout=30)
        self.key(*self.copy_keys)
        got = _wait(lambda: subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env,
                                           capture_output=True, timeout=30).stdout, "the copied buffer")
        self.key(*self.after_keys)
        return got.decode("utf-8", "replace")


class Xterm(XTerminal):
    program = "xterm"

    def command(self, command, cols, rows):
        self.dump_file = self.directory / f"{self.name}.print"
        return ["xterm", "-name", self.name, "-geometry", f"{cols}x{rows}", "-xrm",
                f"XTerm*printerCommand: cat > {self.dump_file}", "-xrm", "XTerm*printAttributes: 0",
                "-xrm", "XTerm*allowSendEvents: true", "-xrm", "XTerm*saveLines: 2000",
                "-xrm", "XTerm.vt100.translations: #override <Key>F9: print-everything()", "-e", *command]

    def dump(self):
        self.dump_file.unlink(missing_ok=True)
        self.xdotool("key", "--window", self.window, "F9", check=False)
        _wait(lambda: self.dump_file.exists() and self.dump_file.read_bytes().endswith(b"\n"), "xterm's print")
        time.sleep(0.2)  # the printer command may still be writing
        return self.dump_file.read_text(errors="replace")


class Urxvt(XTerminal):
    program = "urxvt"

    def command(self, command, cols, rows):
        lib = self.directory / "urxvt-perl"
        lib.mkdir(exist_ok=True)
        (lib / "kovadump").write_text(URXVT_DUMP)
        self.dump_file = self.directory / f"{self.name}.dump"
        self.env["KOVA_DUMP"] = str(self.dump_file)
        return ["urxvt", "-name", self.name, "-geometry", f"{cols}x{rows}", "-sl", "2000", "-perl-lib", str(lib),
                "-pe", "kovadump", "-keysym.F9", "kovadump:all", "-e", *command]

    def dump(self):
        self.dump_file.unlink(missing_ok=True)
        self.xdotool("key", "--window", self.window, "F9", check=False)
        _wait(self.dump_file.exists, "rxvt-unicode's dump")
        return self.dump_file.read_text(errors="replace")


class Kitty(XTerminal):
    program = "kitty"

    def command(self, command, cols, rows):
        self.env["LIBGL_ALWAYS_SOFTWARE"] = "1"
        self.socket = f"unix:{self.directory}/{self.name}.sock"
        return ["kitty", "--class", self.name, "--listen-on", self.socket, "-o", "allow_remote_control=yes",
                "-o", f"initial_window_width={cols}c", "-o", f"initial_window_height={rows}c",
                "-o", "remember_window_size=no", "-o", "linux_display_server=x11", "-o", "scrollback_lines=2000",
                *command]

    def dump(self):
        return subprocess.run(["kitty", "@", "--to", self.socket, "get-text", "--extent", "all"], env=self.env,
                              capture_output=True, text=True, timeout=60, check=True).stdout


class Alacritty(ClipboardDump):
    program = "alacritty"
    # vi mode, to the scrollback's top, a line selection to the bottom, copied
    copy_keys = ("ctrl+shift+space", "g", "0", "shift+v", "shift+g", "y")
    after_keys = ("Escape", "ctrl+shift+space")

    def command(self, command, cols, rows):
        self.env["LIBGL_ALWAYS_SOFTWARE"] = "1"
        return ["alacritty", "--class", self.name, "-o", f"window.dimensions.columns={cols}",
                "-o", f"window.dimensions.lines={rows}", "-o", "scrolling.history=2000", "-e", *command]


class Xfce4Terminal(XTerminal):
    """Its buffer saved whole by its own "Save contents" (the copy of a
    selection of everything holds only the screen)."""

    program = "xfce4-terminal"

    def command(self, command, cols, rows):
        accels = self.directory / ".config" / "xfce4" / "terminal"
        accels.mkdir(parents=True, exist_ok=True)
        (accels / "accels.scm").write_text('(gtk_accel_path "<Actions>/terminal-window/save-contents" "F9")\n')
        self.dumps = 0
        # its own D-Bus session: no other instance takes the window over
        return ["dbus-run-session", "--", "xfce4-terminal", "--disable-server", f"--title={self.name}",
                "--hide-menubar", "--hide-toolbar", "--hide-scrollbar", f"--geometry={cols}x{rows}", "-x", *command]

    def find_window(self):
        return super().find_window(how=("--name",))  # by its title

    def dialogs(self):
        return set(self.xdotool("search", "--onlyvisible", "--name", "^Save contents", check=False).split())

    def dump(self):
        self.dumps += 1
        path = self.directory / f"{self.name}.{self.dumps}.txt"
        before = self.dialogs()
        self.key("F9")
        # the dialog takes the focus, a moment after it shows: the path typed
        # goes to its name field
        dialog = _wait(lambda: self.dialogs() - before, "the save dialog").pop()
        time.sleep(0.5)
        self.xdotool("type", "--delay", "10", str(path))
        # Return right after the name would only close the name's completion
        time.sleep(1)
        self.xdotool("key", "Return")
        _wait(lambda: path.exists() and dialog not in self.dialogs(), "the saved contents")
        time.sleep(0.1)
        return path.read_text(errors="replace")


TERMINALS = {t.program: t for t in (Xterm, Urxvt, Xfce4Terminal, Kitty, Alacritty)}
# what else each one needs
NEEDS = {"xterm": ["xterm"], "urxvt": ["urxvt"], "xfce4-terminal": ["xfce4-terminal", "dbus-run-session"],
         "kitty": ["kitty"], "alacritty": ["alacritty", "xclip"]}


@pytest.fixture
def x_terminal(xvfb_display, tmp_path):
    """x_terminal(program, name, command, cols, rows) -> an XTerminal, stopped at the end."""
    if shutil.which("xdotool") is None:
        pytest.skip("xdotool is not installed")
    windows = []

    def start(program, name, command, cols, rows):
        missing = [tool for tool in NEEDS[program] if shutil.which(tool) is None]
        if missing:
            pytest.skip(f"{', '.join(missing)} not installed")
        windows.append(TERMINALS[program](xvfb_display, tmp_path, name, command, cols, rows))
        return windows[-1]

    yield start
    for window in windows:
        window.stop()


def random_drag(rnd, cell, base, cols, rows, end):
    """30-60 window sizes in pixels, 10-30 ms apart, cols and rows within the
    ranges given, none a whole number of cells; the last one `end`."""
    sizes = []
    for _ in range(rnd.randint(30, 60)):
        width = base[0] + rnd.randint(*cols) * cell[0] + rnd.randrange(cell[0])
        height = base[1] + rnd.randint(*rows) * cell[1] + rnd.randrange(cell[1])
        sizes.append((width, height, rnd.randint(10, 30) / 1000))
    sizes.append((*end, 0))
    return sizes

