"""The clipboard through the real tools: xclip and xsel under Xvfb, wl-copy and
wl-paste under a headless sway, the buffer of a private tmux server, and fake
tools for Termux and macOS, which cannot run here.

The tool family is chosen once per process, so every case runs the small
clip_probe program in a process of its own, with a PATH that holds only the
tools the case wants.
"""

import base64
import dataclasses
import fcntl
import os
import pathlib
import select
import re
import shutil
import signal
import subprocess
import sys
import termios
import time

import pytest

from clipboard_servers import fake_image_tools, tiny_png
from needs import need_tools


ROOT = pathlib.Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def probe():
    build = pathlib.Path(os.environ.get("KOVA_BUILD_DIR", "build/py"))
    if not build.is_absolute():
        build = ROOT / build
    path = build / "tests" / "cpp" / "clip_probe"
    if not path.exists():
        pytest.fail(f"{path} is missing: build the C++ tests and tools first (scripts/build.sh)")
    return path


def run_probe(probe, env, *steps, input=b"", timeout=60):
    return subprocess.run([str(probe), *steps], env=env, input=input, capture_output=True, timeout=timeout)


def tool_dir(directory, *names):
    """A directory holding links to just the named installed tools."""
    directory = pathlib.Path(directory)
    directory.mkdir(parents=True, exist_ok=True)
    for name in names:
        need_tools(name)
        (directory / name).symlink_to(shutil.which(name))
    return str(directory)


def fake_tool(directory, name, script):
    path = pathlib.Path(directory) / name
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_text("#!/bin/sh\n" + script)
    path.chmod(0o755)
    return str(path.parent)


def one_lf_removed(data):
    return data[:-1] if data.endswith(b"\n") else data


@dataclasses.dataclass
class Family:
    name: str
    env: dict
    set_report: str
    get_report: str
    read_command: list

    def raw(self):
        """The clipboard as the reading tool itself prints it."""
        return subprocess.run(self.read_command, env=self.env, capture_output=True, timeout=30).stdout

    def stored_forms(self, text, previous):
        if self.name == "tmux" and not text:
            return {previous}  # loading nothing leaves the buffer as it was
        if self.name == "wayland":
            return {text, text + b"\n"}  # wl-paste may end text with a line feed of its own
        return {text}

    def read_stored(self, text, previous):
        """The clipboard right after a successful set of text: already there."""
        raw = self.raw()
        assert raw in self.stored_forms(text, previous), "a set reported success before its text could be read"
        return raw


def make_family(name, request, tmp_path):
    bin_dir = tmp_path / "bin"
    if name in ("xclip", "xsel"):
        display = request.getfixturevalue("xvfb_display")
        # xsel will not start without a HOME
        env = {"PATH": tool_dir(bin_dir, name), "DISPLAY": display, "HOME": str(tmp_path)}
        read = ["xclip", "-selection", "clipboard", "-o"] if name == "xclip" else ["xsel", "--clipboard", "--output"]
        return Family(name, env, f"clipboard: {name}", f"clipboard: {name}", read)
    if name == "wayland":
        socket_path = request.getfixturevalue("sway_wayland")
        # wl-copy runs cat to take in its input
        env = {"PATH": tool_dir(bin_dir, "wl-copy", "wl-paste", "cat"), "WAYLAND_DISPLAY": socket_path}
        return Family(name, env, "clipboard: wl-copy", "clipboard: wl-paste", ["wl-paste"])
    if name == "tmux":
        server = request.getfixturevalue("tmux_server")
        env = {"PATH": tool_dir(bin_dir, "tmux"), "TMUX": server.tmux_env}
        return Family(name, env, "clipboard: tmux load-buffer", "clipboard: tmux show-buffer", ["tmux", "show-buffer"])
    raise ValueError(name)


@pytest.fixture(params=["xclip", "xsel", "wayland", "tmux"])
def family(request, tmp_path):
    return make_family(request.param, request, tmp_path)


def big_text():
    line = bytes(32 + (i * 7) % 95 for i in range(79)) + b"\n"
    return (line * 13300)[: 1 << 20]


# Larger selections go between X clients in pieces; xsel 1.2 then at times
# hangs a reader or ends the owner after a read.
XSEL_WHOLE_TRANSFER = 200_000

TEXTS = {
    "plain": b"plain text",
    "crlf": b"one\r\ntwo\r\n",
    "one-lf": b"ends in one line feed\n",
    "two-lf": b"ends in two line feeds\n\n",
    "lone-lf": b"\n",
    "empty": b"",
    "1mb": big_text(),
    "not-utf8": b"\xff\xfe\x80 caf\xe9 \xc3",
}


@pytest.mark.parametrize("text", TEXTS.values(), ids=TEXTS.keys())
def test_round_trip(family, probe, text):
    if family.name == "xsel" and len(text) > XSEL_WHOLE_TRANSFER:
        pytest.skip("xsel itself loses a selection sent in pieces, now and then, on a loaded machine")
    previous = b"before"
    assert run_probe(probe, family.env, "set", input=previous).returncode == 0
    family.read_stored(previous, previous)

    done = run_probe(probe, family.env, "--debug", "set", input=text)
    assert (done.returncode, done.stderr.decode()) == (0, family.set_report + "\n")
    raw = family.read_stored(text, previous)

    got = run_probe(probe, family.env, "--debug", "get")
    want = one_lf_removed(raw)
    assert len(got.stdout) == len(want)
    assert got.stdout == want
    # An empty output is a failed read; a lone line feed is a success.
    assert got.stderr.decode() == (family.get_report if raw else "clipboard: get failed") + "\n"
    assert got.returncode == 0


def test_set_then_get_in_a_row(family, probe):
    # A program that copies and reads back at once: every read is the text
    # just set, never the one before it.
    rounds = 300
    texts = [f"<{i:04d}>" for i in range(rounds)]
    steps = [step for text in texts for step in (f"set={text}", "get")]
    done = run_probe(probe, family.env, *steps, timeout=240)
    assert done.returncode == 0, "a set failed"
    got = re.findall(rb"<\d{4}>|[^<]+", done.stdout)
    mismatches = [(i, text, seen) for i, (text, seen) in enumerate(zip(texts, got)) if seen != text.encode()]
    assert (len(got), mismatches) == (rounds, [])


def test_xsel_keeps_text_up_to_nul(request, tmp_path, probe):
    fam = make_family("xsel", request, tmp_path)
    done = run_probe(probe, fam.env, "--debug", "set", "get", input=b"kept\0dropped")
    assert (done.returncode, done.stdout, done.stderr) == (0, b"kept", b"clipboard: xsel\nclipboard: xsel\n")


# A fake xsel for the ways a write can fail to show: its writes and reads
# are logged; KOVA_FAKE picks the fault.
FAKE_XSEL = r"""d=${0%/*}
case "$*" in
*--input*)
  echo write >> "$d/log"
  /bin/cat > "$d/new"
  case "$KOVA_FAKE" in
  late) (/bin/sleep 0.3; /bin/mv "$d/new" "$d/store") & ;;
  never) ;;
  *) /bin/mv "$d/new" "$d/store" ;;
  esac ;;
*--output*)
  echo read >> "$d/log"
  if [ "$KOVA_FAKE" = hang ] && [ ! -e "$d/hung" ]; then
    : > "$d/hung"
    exec /bin/sleep 1000
  fi
  exec /bin/cat "$d/store" ;;
esac
"""


@pytest.mark.parametrize(
    "fault,set_ok,want_get,writes",
    [
        # the owner takes the text a while after the tool has exited
        ("late", True, b"new", 1),
        # exit status 0, yet the text never shows: failure, after about a second
        ("never", False, b"old", 1),
        # the first read hangs and is cut short; the text is written again
        ("hang", True, b"new", 2),
    ],
)
def test_xsel_write_is_read_back(tmp_path, probe, fault, set_ok, want_get, writes):
    bin_dir = fake_tool(tmp_path / "bin", "xsel", FAKE_XSEL)
    (tmp_path / "bin" / "store").write_bytes(b"old")
    env = {"PATH": bin_dir, "KOVA_FAKE": fault}
    done = run_probe(probe, env, "--debug", "set=new", "get")
    report = "clipboard: xsel" if set_ok else "clipboard: set failed"
    assert (done.returncode, done.stdout, done.stderr.decode()) == (
        0 if set_ok else 1, want_get, f"{report}\nclipboard: xsel\n")
    log = (tmp_path / "bin" / "log").read_text().split()
    assert log.count("write") == writes


def test_reader_that_leaves_its_output_open(tmp_path, probe):
    # The tool prints the text and ends; a process it forked keeps the pipe
    # open for ever. The read takes the text at once, not after the time limit.
    bin_dir = fake_tool(tmp_path / "bin", "xclip",
                        'case "$*" in *-o*) /bin/sleep 1000 & echo $! > "${0%/*}/holder"; printf held;; esac\n')
    started = time.monotonic()
    done = run_probe(probe, {"PATH": bin_dir}, "--debug", "get")
    took = time.monotonic() - started
    holder = int((tmp_path / "bin" / "holder").read_text())
    os.kill(holder, signal.SIGKILL)
    assert (done.stdout, done.stderr) == (b"held", b"clipboard: xclip\n")
    print(f"read with its output held open: {took * 1000:.0f} ms")


@pytest.mark.parametrize(
    "name,flags,set_reports,get_reports",
    [
        ("tmux", [], "", ""),
        ("tmux", ["--warn"], "clipboard: set via tmux buffer\n", "clipboard: read via tmux buffer\n"),
        ("tmux", ["--debug"], "clipboard: tmux load-buffer\n", "clipboard: tmux show-buffer\n"),
        ("tmux", ["--warn", "--debug"],
         "clipboard: tmux load-buffer\nclipboard: set via tmux buffer\n",
         "clipboard: tmux show-buffer\nclipboard: read via tmux buffer\n"),
        ("xclip", ["--warn"], "", ""),
    ],
)
def test_reports(request, tmp_path, probe, name, flags, set_reports, get_reports):
    fam = make_family(name, request, tmp_path)
    done = run_probe(probe, fam.env, *flags, "set=reported")
    assert (done.returncode, done.stderr.decode()) == (0, set_reports)
    fam.read_stored(b"reported", b"")
    got = run_probe(probe, fam.env, *flags, "get")
    assert (got.stdout, got.stderr.decode()) == (b"reported", get_reports)


@pytest.mark.parametrize("env", [{"PATH": "EMPTY"}, {}, {"PATH": ""}, {"PATH": "EMPTY", "TMUX": "/tmp/x,1,0"}],
                         ids=["empty-dir", "unset", "empty", "tmux-var-without-tmux"])
def test_no_tool(tmp_path, probe, env):
    (tmp_path / "empty").mkdir()
    env = {k: v.replace("EMPTY", str(tmp_path / "empty")) for k, v in env.items()}
    done = run_probe(probe, env, "--debug", "set=x", "get", "backends")
    assert done.stdout == b"write=none read=none\n"
    assert done.stderr == b"clipboard: set failed\nclipboard: get failed\n"
    assert done.returncode == 1
    quiet = run_probe(probe, env, "set=x", "get")
    assert (quiet.returncode, quiet.stdout, quiet.stderr) == (1, b"", b"")


def test_failing_tool_is_not_replaced(tmp_path, probe, tmux_server):
    # Inside tmux, with xclip installed but no display to reach.
    tmux_server.run("set-buffer", "kept")
    env = {"PATH": tool_dir(tmp_path / "bin", "xclip", "tmux"), "TMUX": tmux_server.tmux_env}
    done = run_probe(probe, env, "--debug", "--warn", "backends", "set=lost", "get")
    assert done.stdout == b"write=xclip read=xclip\n"
    assert done.stderr == b"clipboard: set failed\nclipboard: get failed\n"
    assert done.returncode == 1
    assert tmux_server.run("show-buffer") == b"kept"


def test_tool_past_the_time_limit_is_killed(tmp_path, probe):
    # Both ways at once: each waits out the full limit.
    bin_dir = fake_tool(tmp_path / "bin", "xclip", 'echo $$ >> "${0%/*}/pids"\nexec /bin/sleep 1000\n')
    env = {"PATH": bin_dir}
    runs = [subprocess.Popen([str(probe), "--debug", step], env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE) for step in ("set=x", "get")]
    (set_out, set_err), (get_out, get_err) = [r.communicate(timeout=60) for r in runs]
    assert (runs[0].returncode, set_out, set_err) == (1, b"", b"clipboard: set failed\n")
    assert (runs[1].returncode, get_out, get_err) == (0, b"", b"clipboard: get failed\n")
    pids = [int(p) for p in pathlib.Path(bin_dir, "pids").read_text().split()]
    assert len(pids) == 2
    for pid in pids:
        assert not pathlib.Path(f"/proc/{pid}").exists(), f"tool {pid} outlived its run"


def live_in_group(group):
    """The processes of a group that have not ended; a zombie waits for
    whoever reaps orphans here, not for the program under test."""
    live = []
    for entry in pathlib.Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            stat = (entry / "stat").read_text()
        except OSError:
            continue  # gone meanwhile
        state, _parent, pgrp = stat[stat.rindex(")") + 2:].split()[:3]
        if int(pgrp) == group and state not in "ZX":
            live.append(int(entry.name))
    return live


def test_reading_tool_dies_with_the_program(tmp_path, probe):
    # Killed by SIGKILL in the middle of a read, the program runs nothing
    # more; its reading tool goes all the same.
    bin_dir = fake_tool(tmp_path / "bin", "xclip", 'echo $$ > "${0%/*}/reader"\nexec /bin/sleep 1000\n')
    reader = tmp_path / "bin" / "reader"
    run = subprocess.Popen([str(probe), "get"], env={"PATH": bin_dir}, stdin=subprocess.DEVNULL,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    deadline = time.monotonic() + 30
    while not (reader.exists() and reader.read_text().endswith("\n")):
        assert time.monotonic() < deadline and run.poll() is None, "the reading tool never started"
        time.sleep(0.01)
    tool = int(reader.read_text())
    assert os.getpgid(tool) == tool, "the reading tool leads a process group of its own"
    run.kill()
    assert run.wait(timeout=30) == -signal.SIGKILL
    deadline = time.monotonic() + 30
    while live_in_group(tool):
        assert time.monotonic() < deadline, f"the reading tool outlived the program: {live_in_group(tool)}"
        time.sleep(0.05)


def test_tool_left_running_holds_no_descriptor_of_the_caller(tmp_path, probe, xvfb_display):
    env = {"PATH": tool_dir(tmp_path / "bin", "xclip"), "DISPLAY": xvfb_display}
    read_end, write_end = os.pipe()
    try:
        # Handed to the probe without close-on-exec, as a careless host would.
        run = subprocess.Popen([str(probe), "set=held"], env=env, pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        write_end = None
        assert run.wait(timeout=30) == 0
        # xclip's background process still serves the selection...
        assert subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=env, capture_output=True,
                              timeout=30).stdout == b"held"
        # ...without the write end, so the pipe is at its end of input.
        ready, _, _ = select.select([read_end], [], [], 20)
        assert ready, "a tool's background process kept the caller's pipe open"
        assert os.read(read_end, 1) == b""
    finally:
        os.close(read_end)
        if write_end is not None:
            os.close(write_end)


TERMUX_SET = 'exec /bin/cat > "${0%/*}/store"\n'
TERMUX_GET = 'exec /bin/cat "${0%/*}/store"\n'


@pytest.mark.parametrize(
    "variables,tools,backends,platform",
    [
        ({"TERMUX_VERSION": "0.118.0"}, ["termux-clipboard-set", "termux-clipboard-get"],
         "write=termux read=termux", "os=android termux=1 android=1"),
        ({"PREFIX": "/data/data/com.termux/files/usr"}, ["termux-clipboard-set", "termux-clipboard-get"],
         "write=termux read=termux", "os=android termux=1 android=1"),
        ({"TERMUX_VERSION": ""}, ["termux-clipboard-set", "termux-clipboard-get"],
         "write=none read=none", "os=linux termux=0 android=0"),
        ({"ANDROID_ROOT": "/system"}, ["termux-clipboard-set", "termux-clipboard-get"],
         "write=none read=none", "os=android termux=0 android=1"),
        ({"TERMUX_VERSION": "0.118.0", "TMUX": "TMUX"}, ["termux-clipboard-set", "tmux"],
         "write=termux read=tmux", "os=android termux=1 android=1"),
        # macOS tools are never looked for on Linux
        ({}, ["pbcopy", "pbpaste"], "write=none read=none", "os=linux termux=0 android=0"),
    ],
    ids=["termux-version", "termux-prefix", "empty-termux-version", "android-only", "termux-set-only", "macos-tools"],
)
def test_termux_and_macos_with_fake_tools(request, tmp_path, probe, variables, tools, backends, platform):
    bin_dir = tmp_path / "bin"
    scripts = {"termux-clipboard-set": TERMUX_SET, "termux-clipboard-get": TERMUX_GET,
               "pbcopy": TERMUX_SET, "pbpaste": TERMUX_GET}
    for tool in tools:
        if tool == "tmux":
            tool_dir(bin_dir, "tmux")
        else:
            fake_tool(bin_dir, tool, scripts[tool])
    env = dict(variables, PATH=str(bin_dir))
    if env.get("TMUX") == "TMUX":
        env["TMUX"] = request.getfixturevalue("tmux_server").tmux_env
    done = run_probe(probe, env, "backends", "platform")
    assert done.stdout.decode() == f"{backends}\n{platform}\n"

    if backends == "write=termux read=termux":
        stored = run_probe(probe, env, "--debug", "--warn", "set=two\n\n", "get")
        assert stored.stdout == b"two\n"
        assert stored.stderr == b"clipboard: termux-clipboard-set\nclipboard: termux-clipboard-get\n"
        assert (bin_dir / "store").read_bytes() == b"two\n\n"


def test_family_is_chosen_once_per_process(tmp_path, probe):
    log = tmp_path / "log"
    script = 'd=${0%/*}; echo "${d##*/}/${0##*/} $*" >> "$d/../log"\n' \
             'case "$*" in *-o*) exec /bin/cat "$d/../store";; *) exec /bin/cat > "$d/../store";; esac\n'
    first = fake_tool(tmp_path / "first", "xsel", script)
    later = fake_tool(tmp_path / "later", "xclip", script)
    fake_tool(later, "xsel", script)

    # Decided by a write; after PATH changes the family stays, and its tool
    # is looked up on the new PATH.
    done = run_probe(probe, {"PATH": first}, "set=one", f"setenv=PATH={later}", "backends", "get")
    assert done.stdout == b"write=xsel read=xsel\none"
    # decided by a read
    done = run_probe(probe, {"PATH": first}, "get", f"setenv=PATH={later}", "set=two", "backends")
    assert done.stdout == b"onewrite=xsel read=xsel\n"
    # (a write through xsel is read back with the same tool)
    assert log.read_text().splitlines() == [
        "first/xsel --clipboard --input", "first/xsel --clipboard --output", "later/xsel --clipboard --output",
        "first/xsel --clipboard --output", "later/xsel --clipboard --input", "later/xsel --clipboard --output",
    ]
    # without a tool at the first use, a tool that appears later is not used
    done = run_probe(probe, {"PATH": str(tmp_path / "nowhere")}, "backends", f"setenv=PATH={later}", "set=three")
    assert (done.returncode, done.stdout) == (1, b"write=none read=none\n")
    assert (tmp_path / "store").read_bytes() == b"two"


PNG = tiny_png()
BMP = b"BM" + bytes(range(60))
OFFERS = {
    "png-and-bmp": ({"image/bmp": BMP, "image/png": PNG}, ("image/png", PNG)),
    "bmp-only": ({"image/bmp": BMP}, ("image/bmp", BMP)),
    "gif-then-jpeg": ({"image/gif": b"GIF89a", "image/jpeg": b"\xff\xd8"}, ("image/gif", b"GIF89a")),
    "text-and-png": ({"UTF8_STRING": b"words", "text/plain": b"words", "image/png": PNG}, ("image/png", PNG)),
    "text-only": ({"UTF8_STRING": b"words\n", "text/plain": b"words\n"}, None),
    "nothing": ({}, None),
}


@pytest.mark.parametrize("offers,image", OFFERS.values(), ids=OFFERS.keys())
@pytest.mark.parametrize("tool", ["wl-paste", "xclip"])
def test_types_and_image_with_fake_tools(tmp_path, probe, tool, offers, image):
    bin_dir = fake_image_tools(tmp_path / "bin", tool, offers)
    types = run_probe(probe, {"PATH": str(bin_dir)}, "--debug", "types")
    own_targets = ["TARGETS", "TIMESTAMP"] if tool == "xclip" else []
    assert types.stdout.decode().splitlines() == own_targets + list(offers)
    assert types.stderr.decode() == (f"clipboard: {tool}\n" if own_targets or offers else "clipboard: get failed\n")

    got = run_probe(probe, {"PATH": str(bin_dir)}, "--debug", "image", "get")
    text = offers.get("text/plain", b"").removesuffix(b"\n")
    assert got.stdout == (b"none\n" if image is None else image[0].encode() + b"\n" + image[1]) + text
    # an image is no text: a text read gets none (not the image's bytes)
    reports = [f"clipboard: {tool}" if image else "clipboard: get failed",
               f"clipboard: {tool}" if text else "clipboard: get failed"]
    assert got.stderr.decode().splitlines() == reports


def test_tools_that_cannot_list_types(tmp_path, probe):
    bin_dir = fake_tool(tmp_path / "bin", "xsel", 'printf "text"\n')
    done = run_probe(probe, {"PATH": bin_dir}, "--debug", "types", "image", "get")
    assert (done.stdout, done.stderr.decode().splitlines()) == (
        b"none\ntext", ["clipboard: get failed", "clipboard: get failed", "clipboard: xsel"])


def put_image(family, data, mime="image/png"):
    """Puts an image on the real clipboard with the family's own tool."""
    command = {"xclip": ["xclip", "-selection", "clipboard", "-t", mime, "-i"],
               "wayland": ["wl-copy", "--type", mime]}[family.name]
    # the tool stays behind to serve it: its output must not be a pipe this call waits on
    subprocess.run(command, input=data, env=family.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   timeout=30, check=True)
    listed = ["xclip", "-selection", "clipboard", "-t", "TARGETS", "-o"] if family.name == "xclip" else [
        "wl-paste", "--list-types"]
    wait_until_offered = time.monotonic() + 15
    while mime.encode() not in subprocess.run(listed, env=family.env, capture_output=True, timeout=30).stdout:
        assert time.monotonic() < wait_until_offered, "the clipboard did not take the image"
        time.sleep(0.05)


@pytest.mark.parametrize("name", ["xclip", "wayland"])
def test_image_through_the_real_tools(request, tmp_path, probe, name):
    fam = make_family(name, request, tmp_path)
    big = tiny_png(300, 200)
    put_image(fam, big)
    types = run_probe(probe, fam.env, "types").stdout.decode().splitlines()
    assert "image/png" in types
    done = run_probe(probe, fam.env, "--debug", "image")
    assert done.stdout == b"image/png\n" + big, "the image came back changed"
    assert done.stderr.decode() == f"clipboard: {'wl-paste' if name == 'wayland' else 'xclip'}\n"
    if name == "wayland":
        # a text read asks for text: not the PNG's bytes (xclip's own owner
        # serves its data for any target, text too, so there it would get them)
        done = run_probe(probe, fam.env, "--debug", "get")
        assert (done.stdout, done.stderr) == (b"", b"clipboard: get failed\n")

    # only a BMP, as WSLg offers a screenshot
    put_image(fam, BMP, "image/bmp")
    done = run_probe(probe, fam.env, "image")
    assert done.stdout == b"image/bmp\n" + BMP


def test_image_and_types_in_python(tmp_path):
    bin_dir = fake_image_tools(tmp_path / "bin", "wl-paste", {"image/png": PNG})
    code = ("from _kova_prompt import clipboard\n"
            "print(repr(clipboard.get_types()), repr(clipboard.get_image()), repr(clipboard.get_text()))\n")
    env = {"PATH": str(bin_dir)}
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)
    assert done.stdout == f"['image/png'] ({PNG!r}, 'image/png') ''\n", done.stderr
    (bin_dir / "types").write_text("text/plain\n")
    (bin_dir / "text_plain").write_text("words")
    done = subprocess.run([sys.executable, "-c", code], env=env, capture_output=True, text=True, timeout=60)
    assert done.stdout == "['text/plain'] None 'words'\n", done.stderr


def run_probe_on_a_pty(probe, env, *steps, stdout_is_the_pty=True, controlling=False):
    """Runs the probe with a pty as its standard output and/or its controlling
    terminal; (result, the bytes that reached the pty)."""
    master, slave = os.openpty()
    try:
        def take_the_terminal():
            fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
        run = subprocess.Popen([str(probe), *steps], env=env, stdin=subprocess.DEVNULL,
                               stdout=slave if stdout_is_the_pty else subprocess.PIPE, stderr=subprocess.PIPE,
                               pass_fds=(slave,), start_new_session=True,
                               preexec_fn=take_the_terminal if controlling else None)
        os.close(slave)
        slave = None
        seen = b""
        deadline = time.monotonic() + 60
        while time.monotonic() < deadline:
            if not select.select([master], [], [], 0.2)[0]:
                if run.poll() is not None:
                    break
                continue
            try:
                chunk = os.read(master, 65536)
            except OSError:  # every end of the slave closed
                break
            if not chunk:
                break
            seen += chunk
        out, err = run.communicate(timeout=60)
        return subprocess.CompletedProcess(run.args, run.returncode, out, err), seen
    finally:
        os.close(master)
        if slave is not None:
            os.close(slave)


HELLO_OSC52 = b"\x1b]52;c;aGVsbG8=\x07"
WL_COPY = 'exec /bin/cat > "${0%/*}/store"\n'

OSC52_CASES = {
    # variables, a fake wl-copy, stdout is the pty, the pty is the controlling terminal; then what is seen
    "ssh-tty-no-tool": ({"SSH_TTY": "/dev/pts/7"}, False, True, False, 0, HELLO_OSC52, "clipboard: osc 52"),
    "ssh-connection-no-tool": ({"SSH_CONNECTION": "10.0.0.1 5 10.0.0.2 22"}, False, True, False, 0, HELLO_OSC52,
                               "clipboard: osc 52"),
    "no-tool": ({}, False, True, False, 0, HELLO_OSC52, "clipboard: osc 52"),
    "ssh-and-a-tool": ({"SSH_TTY": "/dev/pts/7"}, True, True, False, 0, HELLO_OSC52,
                       "clipboard: wl-copy\nclipboard: osc 52"),
    "a-tool-no-ssh": ({}, True, True, False, 0, b"", "clipboard: wl-copy"),
    "controlling-terminal": ({"SSH_TTY": "/dev/pts/7"}, False, False, True, 0, HELLO_OSC52, "clipboard: osc 52"),
    "no-terminal": ({"SSH_TTY": "/dev/pts/7"}, False, False, False, 1, b"", "clipboard: set failed"),
    "screen": ({"SSH_TTY": "/dev/pts/7", "STY": "1234.pts-7.host"}, False, True, False, 0,
               b"\x1bP" + HELLO_OSC52 + b"\x1b\\", "clipboard: osc 52"),
    "empty-variables": ({"SSH_TTY": "", "SSH_CONNECTION": ""}, True, True, False, 0, b"", "clipboard: wl-copy"),
}


@pytest.mark.parametrize("variables,tool,on_stdout,controlling,status,seen,reports", OSC52_CASES.values(),
                         ids=OSC52_CASES.keys())
def test_osc52_on_the_terminal(tmp_path, probe, variables, tool, on_stdout, controlling, status, seen, reports):
    bin_dir = tmp_path / "bin"
    bin_dir.mkdir()
    if tool:
        fake_tool(bin_dir, "wl-copy", WL_COPY)
    env = dict(variables, PATH=str(bin_dir))
    done, got = run_probe_on_a_pty(probe, env, "--debug", "set=hello", stdout_is_the_pty=on_stdout,
                                   controlling=controlling)
    assert (done.returncode, got, done.stderr.decode()) == (status, seen, reports + "\n")
    if tool:
        assert (bin_dir / "store").read_bytes() == b"hello"


@pytest.mark.parametrize("size,sent", [(75000, True), (75001, False)])
def test_osc52_limit(tmp_path, probe, size, sent):
    # 75,000 bytes are 100,000 of base64
    env = {"PATH": str(tmp_path), "SSH_TTY": "/dev/pts/7"}
    done, got = run_probe_on_a_pty(probe, env, "--debug", f"set={'x' * size}")
    if sent:
        assert (done.returncode, got, done.stderr) == (
            0, b"\x1b]52;c;" + b"eHh4" * 25000 + b"\x07", b"clipboard: osc 52\n")
    else:
        assert (done.returncode, got, done.stderr.decode()) == (
            1, b"", "clipboard: osc 52 not sent, more than 100000 bytes of base64\nclipboard: set failed\n")


def test_osc52_inside_tmux_goes_through_tmux(tmp_path, probe, tmux_server):
    # Over SSH with a tool that reaches the remote display only, inside tmux:
    # tmux's buffer with -w, which tmux passes on to the terminal outside.
    bin_dir = tool_dir(tmp_path / "bin", "tmux")
    fake_tool(bin_dir, "wl-copy", WL_COPY)
    env = {"PATH": bin_dir, "TMUX": tmux_server.tmux_env, "SSH_TTY": "/dev/pts/7"}
    done, got = run_probe_on_a_pty(probe, env, "--debug", "set=through tmux")
    assert (done.returncode, got, done.stderr.decode()) == (
        0, b"", "clipboard: wl-copy\nclipboard: tmux load-buffer -w\n")
    assert tmux_server.run("show-buffer") == b"through tmux"


# xterm's default list of refused window operations, without SetSelection
XTERM_TAKES_OSC52 = "1,2,3,4,5,6,7,8,9,11,13,14,18,19,20,21,GetSelection,SetWinLines,SetXprop"


@pytest.mark.terminals
def test_osc52_reaches_xterms_clipboard(xvfb_display, tmp_path, probe):
    need_tools("xterm", "xclip")
    x = {"PATH": "/usr/bin:/bin", "DISPLAY": xvfb_display, "HOME": str(tmp_path)}
    subprocess.run(["xclip", "-selection", "clipboard", "-i"], input=b"before", env=x, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL, timeout=30, check=True)
    (tmp_path / "empty").mkdir()
    done = tmp_path / "done"
    # over SSH with no tool: the text goes to the terminal alone
    script = (f"SSH_TTY=/dev/pts/7 PATH={tmp_path / 'empty'} {probe} --debug set=copied-through-xterm"
              f" 2> {tmp_path / 'err'}; echo $? > {done}; exec sleep 60")
    xterm = subprocess.Popen(["xterm", "-xrm", f"XTerm*disallowedWindowOps: {XTERM_TAKES_OSC52}", "-e", "sh", "-c",
                              script], env=x, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL, start_new_session=True)
    try:
        def clipboard():
            return subprocess.run(["xclip", "-selection", "clipboard", "-o"], env=x, capture_output=True,
                                  timeout=30).stdout
        deadline = time.monotonic() + 60
        while not done.exists() or clipboard() != b"copied-through-xterm":
            assert time.monotonic() < deadline, f"xterm's clipboard holds {clipboard()!r}"
            assert xterm.poll() is None, "xterm ended"
            time.sleep(0.1)
        assert done.read_text() == "0\n"
        assert (tmp_path / "err").read_text() == "clipboard: osc 52\n"
    finally:
        os.killpg(xterm.pid, signal.SIGKILL)
        xterm.wait(timeout=30)


def test_a_tmux_without_w_is_asked_again_without_it(tmp_path, probe):
    # before 3.2, load-buffer knows no -w
    bin_dir = fake_tool(tmp_path / "bin", "tmux", 'echo "$*" >> "${0%/*}/log"\n'
                        'case "$*" in *-w*) exit 1;; load-buffer*) exec /bin/cat > "${0%/*}/buffer";; esac\n')
    done = run_probe(probe, {"PATH": bin_dir, "TMUX": "/tmp/x,1,0"}, "--debug", "set=old tmux")
    assert (done.returncode, done.stderr) == (0, b"clipboard: tmux load-buffer\n")
    assert (tmp_path / "bin" / "buffer").read_bytes() == b"old tmux"
    assert (tmp_path / "bin" / "log").read_text() == "load-buffer -w -\nload-buffer -\n"


def test_tmux_passes_the_text_on_to_the_terminal_outside(tmp_path, probe):
    # A client of a private server attached in a pty, as the user's
    # terminal: what tmux writes to it holds the text as OSC 52.
    need_tools("tmux")
    name = f"kova-osc-{os.getpid()}"
    env = {"PATH": "/usr/bin:/bin", "TMUX_TMPDIR": str(tmp_path), "HOME": str(tmp_path), "SHELL": "/bin/sh",
           "TERM": "xterm-256color"}
    subprocess.run(["tmux", "-L", name, "-f", "/dev/null", "new-session", "-d", "-x", "80", "-y", "24"], env=env,
                   stdin=subprocess.DEVNULL, capture_output=True, timeout=30, check=True)
    master, slave = os.openpty()
    client = subprocess.Popen(["tmux", "-L", name, "attach"], env=env, stdin=slave, stdout=slave, stderr=slave,
                              start_new_session=True, preexec_fn=lambda: fcntl.ioctl(0, termios.TIOCSCTTY, 0))
    os.close(slave)
    seen = b""

    def read_for(seconds, until=None):
        nonlocal seen
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline and not (until and until in seen):
            if select.select([master], [], [], 0.1)[0]:
                try:
                    seen += os.read(master, 65536)
                except OSError:
                    return
    try:
        clients = ""
        deadline = time.monotonic() + 30
        while not clients:
            assert time.monotonic() < deadline, "the tmux client did not attach"
            read_for(0.1)
            clients = subprocess.run(["tmux", "-L", name, "list-clients"], env=env, capture_output=True,
                                     text=True, timeout=30).stdout
        where = subprocess.run(["tmux", "-L", name, "display-message", "-p", "#{socket_path},#{pid},0"], env=env,
                               capture_output=True, text=True, timeout=30, check=True).stdout.strip()
        # over SSH, no tool but tmux
        done = run_probe(probe, {"PATH": tool_dir(tmp_path / "bin", "tmux"), "TMUX": where, "SSH_TTY": "/dev/pts/7"},
                         "--debug", "set=passed on")
        assert (done.returncode, done.stderr) == (0, b"clipboard: tmux load-buffer\n")
        want = b"52;;" + base64.b64encode(b"passed on") + b"\x07"
        read_for(30, until=want)
        assert want in seen
    finally:
        subprocess.run(["tmux", "-L", name, "kill-server"], env=env, capture_output=True, timeout=30)
        client.wait(timeout=30)
        os.close(master)
