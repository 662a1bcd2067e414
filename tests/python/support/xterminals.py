"""Real terminal emulators under Xvfb, each running one program, with keys
typed into them by xdotool.

What a terminal holds is read through the terminal's own means. Its screen
alone: xterm's print action, a small perl extension in rxvt-unicode, kitty's
remote control, xfce4-terminal's copy of everything selected, and the
screen selected with the pointer in alacritty. Its scrollback and its
screen: xterm's print-everything action, the perl extension, kitty's remote
control, xfce4-terminal's "Save contents" (VTE writes the whole buffer), in
alacritty the whole buffer selected in its vi mode and copied, read back
from the clipboard, and mlterm's snapshot (bound to a key in its key file).
Windows are resized with xdotool as a window manager would while an edge is
dragged: a chain of sizes in pixels, a few ms apart, sent by one xdotool
process.
"""

import os
import signal
import subprocess
import time

import pytest

from needs import need_tools
from ptyharness import TIME_SCALE

__all__ = ["CURSOR", "TERMINALS", "TERMINAL_VARIABLES", "x_terminal", "random_drag", "wait"]

# Every terminal's cursor: a steady block of this colour, easy to find in a
# screenshot (nothing else on a test's screen is drawn in it).
CURSOR = (0xFF, 0x00, 0xFF)
CURSOR_HEX = "#%02x%02x%02x" % CURSOR

# What a terminal tells the programs in it about itself: these come from the
# terminal the program runs in, never from the test run's own.
TERMINAL_VARIABLES = {"TERM", "TERMINFO", "COLORTERM", "COLUMNS", "LINES", "DISPLAY", "WAYLAND_DISPLAY", "WINDOWID",
                      "TMUX", "TMUX_PANE", "XTERM_VERSION", "XTERM_SHELL", "XTERM_LOCALE", "KITTY_WINDOW_ID",
                      "KITTY_PID", "KITTY_LISTEN_ON", "KITTY_PUBLIC_KEY", "VTE_VERSION", "KONSOLE_VERSION",
                      "TERM_PROGRAM", "TERM_PROGRAM_VERSION", "ALACRITTY_WINDOW_ID", "ALACRITTY_LOG",
                      "ALACRITTY_SOCKET", "MLTERM", "STY", "KOVA_PROMPT_LEGACY_KEYS"}

# rxvt-unicode's perl extension "kovadump": on its action "all" (bound to F9)
# it writes every row of the scrollback and the screen to $KOVA_DUMP, on
# "screen" (F10) the screen's alone, trailing blanks removed.
URXVT_DUMP = r"""#! perl
sub on_action {
   my ($self, $action) = @_;
   return () unless $action eq "all" or $action eq "screen";
   open my $fh, '>:utf8', "$ENV{KOVA_DUMP}.part" or return ();
   for my $row (($action eq "all" ? $self->top_row : 0) .. $self->nrow - 1) {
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


def wait(probe, what, timeout=30.0):
    """probe() until it gives something true; fails with the last value."""
    deadline = time.monotonic() + timeout * TIME_SCALE
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            pytest.fail(f"timed out waiting for {what}; last seen: {value!r}")
        time.sleep(0.1)


class XTerminal:
    """One terminal window running command at cols x rows cells."""

    program = ""

    def __init__(self, display, directory, name, command, cols, rows, env=None):
        """env: the terminal's environment, by default the test run's; what
        names a terminal is left out of either."""
        self.directory = directory
        self.name = f"kova{name}{os.getpid()}"
        self.env = {k: v for k, v in (os.environ if env is None else env).items() if k not in TERMINAL_VARIABLES}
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
        self.window = wait(self.find_window, f"the {self.program} window", timeout=60)

    def command(self, command, cols, rows):
        raise NotImplementedError

    def find_window(self, how=("--class", "--classname")):
        if self.proc.poll() is not None:
            pytest.fail(f"{self.program} ended with status {self.proc.returncode}: "
                        + self.log.read_text(errors="replace")[-500:])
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
        # Keys go in through XTEST, to the focused window: a synthetic key
        # event carries modifiers that kitty does not read. There is no
        # window manager to give the window the focus.
        def focused():
            self.xdotool("windowfocus", self.window, check=False)
            return self.xdotool("getwindowfocus", check=False).strip() == self.window
        wait(focused, "the focus")

    # No --window for the keys: xdotool would look the window up again
    # between a press and its release, and a key that closes it (Ctrl+D
    # ending the program) would stay pressed on the display.
    def keys(self, *keys):
        self.focus()
        self.xdotool("key", "--delay", "50", *keys)

    def type(self, text):
        self.focus()
        self.xdotool("type", "--delay", "30", text)

    def screen(self):
        """The rows of the screen, trailing blanks removed."""
        text = self.screen_text()
        return [row.rstrip() for row in text.replace("\r", "").split("\n")] if text else []

    def screen_text(self):
        raise NotImplementedError

    def wait_row(self, row, what=None):
        """Waits for a row of the screen (trailing blanks removed); the screen."""
        return wait(lambda: (rows := self.screen()) and row in rows and rows, what or f"the row {row!r}")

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
    """Terminals whose buffer, or screen, is selected and copied with their
    own keys (a row that wrapped comes back as one line)."""

    copy_keys = ()
    screen_keys = ()
    after_keys = ()

    def copied(self, keys):
        subprocess.run(["xclip", "-i", "-selection", "clipboard"], input=b"", env=self.env, timeout=30)
        self.keys(*keys)
        got = wait(lambda: subprocess.run(["xclip", "-o", "-selection", "clipboard"], env=self.env,
                                          capture_output=True, timeout=30).stdout, "the copied text")
        if self.after_keys:
            self.keys(*self.after_keys)
        return got.decode("utf-8", "replace")

    def dump(self):
        return self.copied(self.copy_keys)

    def screen_text(self):
        return self.copied(self.screen_keys)


class Xterm(XTerminal):
    """F9 prints the scrollback and the screen to a file, F10 the screen
    alone; both are sent as X events to the window, which needs no focus."""

    program = "xterm"

    def command(self, command, cols, rows):
        self.print_file = self.directory / f"{self.name}.print"
        return ["xterm", "-name", self.name, "-geometry", f"{cols}x{rows}", "-cr", CURSOR_HEX, "-xrm",
                f"XTerm*printerCommand: cat > {self.print_file}", "-xrm", "XTerm*printAttributes: 0",
                "-xrm", "XTerm*allowSendEvents: true", "-xrm", "XTerm*saveLines: 2000",
                "-xrm", r"XTerm.vt100.translations: #override <Key>F9: print-everything()\n<Key>F10: print()",
                "-e", *command]

    def printed(self, key, what, timeout=30.0):
        self.print_file.unlink(missing_ok=True)
        self.xdotool("key", "--window", self.window, key, check=False)
        wait(lambda: self.print_file.exists() and self.print_file.read_bytes().endswith(b"\n"), what, timeout)
        time.sleep(0.2)  # the printer command may still be writing
        return self.print_file.read_text(errors="replace")

    def dump(self):
        return self.printed("F9", "xterm's print")

    def screen_text(self):
        return self.printed("F10", "xterm's print of the screen", timeout=10)


class Urxvt(XTerminal):
    program = "urxvt"

    def command(self, command, cols, rows):
        lib = self.directory / "urxvt-perl"
        lib.mkdir(exist_ok=True)
        (lib / "kovadump").write_text(URXVT_DUMP)
        self.dump_file = self.directory / f"{self.name}.dump"
        self.env["KOVA_DUMP"] = str(self.dump_file)
        return ["urxvt", "-name", self.name, "-geometry", f"{cols}x{rows}", "-cr", CURSOR_HEX, "-sl", "2000",
                "-perl-lib", str(lib), "-pe", "kovadump", "-keysym.F9", "kovadump:all",
                "-keysym.F10", "kovadump:screen", "-e", *command]

    def written(self, key):
        self.dump_file.unlink(missing_ok=True)
        self.xdotool("key", "--window", self.window, key, check=False)
        wait(self.dump_file.exists, "rxvt-unicode's dump")
        return self.dump_file.read_text(errors="replace")

    def dump(self):
        return self.written("F9")

    def screen_text(self):
        return self.written("F10")


class Kitty(XTerminal):
    """kitty with its defaults; what it holds read through its remote control."""

    program = "kitty"

    def command(self, command, cols, rows):
        # no GPU under Xvfb: Mesa's software renderer
        self.env["LIBGL_ALWAYS_SOFTWARE"] = "1"
        config = self.directory / "kitty-config"
        config.mkdir(exist_ok=True)
        self.env["KITTY_CONFIG_DIRECTORY"] = str(config)
        self.socket = f"unix:{self.directory}/{self.name}.sock"
        return ["kitty", "--config", "NONE", "--class", self.name, "--listen-on", self.socket,
                "-o", "allow_remote_control=yes", "-o", "shell_integration=disabled",
                "-o", f"initial_window_width={cols}c", "-o", f"initial_window_height={rows}c",
                "-o", "remember_window_size=no", "-o", "linux_display_server=x11", "-o", "scrollback_lines=2000",
                "-o", f"cursor={CURSOR_HEX}", "-o", "cursor_shape=block", "-o", "cursor_blink_interval=0",
                *command]

    def text(self, *extent):
        """What get-text gives; empty while the remote control does not answer yet."""
        out = subprocess.run(["kitty", "@", "--to", self.socket, "get-text", *extent], env=self.env,
                             capture_output=True, text=True, timeout=60)
        return out.stdout if out.returncode == 0 else ""

    def dump(self):
        return self.text("--extent", "all")

    def screen_text(self):
        return self.text()


class Alacritty(ClipboardDump):
    program = "alacritty"
    # vi mode, to the scrollback's top, a line selection to the bottom, copied
    copy_keys = ("ctrl+shift+space", "g", "0", "shift+v", "shift+g", "y")
    after_keys = ("Escape", "ctrl+shift+space")

    def command(self, command, cols, rows):
        self.env["LIBGL_ALWAYS_SOFTWARE"] = "1"
        return ["alacritty", "--class", self.name, "-o", f"window.dimensions.columns={cols}",
                "-o", f"window.dimensions.lines={rows}", "-o", "scrolling.history=2000",
                "-o", f"colors.cursor.cursor='{CURSOR_HEX}'", "-o", "cursor.style.shape=Block",
                "-o", "cursor.style.blinking=Never", "-e", *command]

    def screen_text(self):
        # the screen's first cell to its last selected with the pointer: its
        # vi mode would go back to where a row of the scrollback that wraps
        # onto the screen starts
        subprocess.run(["xclip", "-i", "-selection", "primary"], input=b"", env=self.env, timeout=30)
        width, height = self.geometry()
        self.xdotool("mousemove", "--window", self.window, "0", "0", "mousedown", "1", "sleep", "0.1",
                     "mousemove", "--window", self.window, str(width - 1), str(height - 1), "sleep", "0.1",
                     "mouseup", "1")
        got = wait(lambda: subprocess.run(["xclip", "-o", "-selection", "primary"], env=self.env,
                                          capture_output=True, timeout=30).stdout, "the selected screen")
        self.xdotool("click", "--window", self.window, "1")
        return got.decode("utf-8", "replace")


class Xfce4Terminal(ClipboardDump):
    """Its buffer saved whole by its own "Save contents"; its screen is
    what a copy of the selection of everything holds."""

    program = "xfce4-terminal"
    screen_keys = ("ctrl+shift+a", "ctrl+shift+c")

    def command(self, command, cols, rows):
        accels = self.directory / ".config" / "xfce4" / "terminal"
        accels.mkdir(parents=True, exist_ok=True)
        (accels / "accels.scm").write_text("".join(f'(gtk_accel_path "<Actions>/terminal-window/{action}" "{keys}")\n'
                                                   for action, keys in [("save-contents", "F9"),
                                                                        ("select-all", "<Primary><Shift>a"),
                                                                        ("copy", "<Primary><Shift>c")]))
        (accels / "terminalrc").write_text(f"[Configuration]\nColorCursor={CURSOR_HEX}\nColorCursorUseDefault=FALSE\n"
                                           "MiscCursorBlinks=FALSE\nMiscCursorShape=TERMINAL_CURSOR_SHAPE_BLOCK\n")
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
        self.keys("F9")
        # the dialog takes the focus, a moment after it shows: the path typed
        # goes to its name field
        dialog = wait(lambda: self.dialogs() - before, "the save dialog").pop()
        time.sleep(0.5)
        self.xdotool("type", "--delay", "10", str(path))
        # Return right after the name would only close the name's completion
        time.sleep(1)
        self.xdotool("key", "Return")
        wait(lambda: path.exists() and dialog not in self.dialogs(), "the saved contents")
        time.sleep(0.1)
        return path.read_text(errors="replace")


class Mlterm(XTerminal):
    """Its snapshot, bound to F9 in its key file, writes the scrollback and
    the screen to a file in ~/.mlterm (a time stamp added to the name)."""

    program = "mlterm"

    def command(self, command, cols, rows):
        self.config = self.directory / ".mlterm"
        self.config.mkdir(exist_ok=True)
        (self.config / "key").write_text(f'F9="proto:snapshot {self.name}"\n')
        return ["mlterm", "--name", self.name, "--geometry", f"{cols}x{rows}", "--sl", "2000",
                f"--crbg={CURSOR_HEX}", "--blink=false", "-e", *command]

    def dump(self):
        for old in self.config.glob(f"{self.name}*.snp"):
            old.unlink()
        self.xdotool("key", "--window", self.window, "F9", check=False)
        found = wait(lambda: list(self.config.glob(f"{self.name}*.snp")), "mlterm's snapshot")
        time.sleep(0.2)  # it may still be writing
        return found[0].read_text(errors="replace")


TERMINALS = {t.program: t for t in (Xterm, Urxvt, Xfce4Terminal, Kitty, Alacritty, Mlterm)}
# what else each one needs
NEEDS = {"xterm": ["xterm"], "urxvt": ["urxvt"], "xfce4-terminal": ["xfce4-terminal", "dbus-run-session", "xclip"],
         "kitty": ["kitty"], "alacritty": ["alacritty", "xclip"], "mlterm": ["mlterm"]}


@pytest.fixture
def x_terminal(xvfb_display, tmp_path, request):
    """x_terminal(program, name, command, cols=80, rows=24, env=None) -> an
    XTerminal, stopped at the end."""
    # every run picks or leaves out the real terminals by this marker alone
    if request.node.get_closest_marker("terminals") is None:
        pytest.fail(f"{request.node.name} runs a real terminal emulator: mark it terminals", pytrace=False)
    need_tools("xdotool")
    windows = []

    def start(program, name, command, cols=80, rows=24, env=None):
        need_tools(*NEEDS[program])
        windows.append(TERMINALS[program](xvfb_display, tmp_path, name, command, cols, rows, env))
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
