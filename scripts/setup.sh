#!/usr/bin/env bash
# Installs what the build and the tests need: Debian packages, then a Python 3.13
# virtual environment in .venv with the PyPI packages of requirements-dev.txt.
# Idempotent: a second run checks and changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

apt_packages=(
  g++ make pkg-config
  libgtest-dev googletest  # C++ unit tests
  xvfb xauth xclip xsel    # X11 clipboard tests
  wl-clipboard sway        # Wayland clipboard tests (sway runs headless)
  tmux                     # tmux buffer clipboard tests, a re-wrapping terminal
  xterm xdotool imagemagick x11-utils  # a real xterm window resized and looked at
  rxvt-unicode xfce4-terminal dbus-daemon kitty alacritty  # more terminals whose windows are dragged
  vim nano                 # real external editors
)
if [ -n "${KOVA_EXTRA_APT:-}" ]; then
  read -r -a extra <<<"$KOVA_EXTRA_APT"
  apt_packages+=("${extra[@]}")
fi

missing=()
for p in "${apt_packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ ${#missing[@]} -gt 0 ]; then
  if ! command -v apt-get >/dev/null; then
    echo "setup: missing packages ${missing[*]} and no apt-get to install them" >&2
    exit 1
  fi
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  echo "setup: installing ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# A pyenv shim may answer to python3.13 and still fail to run it, so each
# candidate is asked for its version rather than trusted by name.
is_py313() {
  "$1" -c 'import sys; sys.exit(0 if sys.version_info[:2] == (3, 13) else 1)' >/dev/null 2>&1
}
find_python() {
  local c
  for c in python3.13 "$HOME"/.pyenv/versions/3.13.*/bin/python3.13 /usr/bin/python3.13; do
    if is_py313 "$c"; then
      command -v "$c"
      return 0
    fi
  done
  return 1
}

if [ ! -x .venv/bin/python ] || ! is_py313 .venv/bin/python; then
  if ! py=$(find_python); then
    echo "setup: Python 3.13 not found (looked for python3.13 on PATH, ~/.pyenv/versions/3.13.*/bin/python3.13 and /usr/bin/python3.13)." >&2
    echo "setup: install it (for example: apt-get install python3.13-dev, or pyenv install 3.13) and run this again." >&2
    exit 1
  fi
  if ! "$py" -c 'import sysconfig, os, sys; sys.exit(0 if os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")) else 1)'; then
    echo "setup: $py has no development headers (Python.h); install python3.13-dev." >&2
    exit 1
  fi
  echo "setup: creating .venv with $py"
  rm -rf .venv
  "$py" -m venv .venv
fi

stamp=.venv/.requirements.sha256
want=$(sha256sum requirements-dev.txt | cut -d' ' -f1)
if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
  echo "setup: installing Python packages into .venv"
  .venv/bin/python -m pip install -q --disable-pip-version-check -r requirements-dev.txt
  echo "$want" >"$stamp"
fi
