#!/usr/bin/env bash
# Installs what one make target needs, and says what before it installs it:
# system packages, then a Python 3.13 virtual environment in .venv with the
# PyPI packages of the target's requirements file.
#
#   scripts/setup.sh [--dry-run] [PURPOSE] [DEBIAN-PACKAGE...]
#
#   demo   a C++ compiler and Python 3.13 with its headers; requirements-build.txt
#   build  the demo's, and GoogleTest; requirements-dev.txt (pytest, mypy, ...)
#   test   the build's, and the tools the end-to-end tests drive (Xvfb, the
#          clipboard tools, sway, tmux, xterm, ...) (the default)
#   wheel  Python 3.13 with its headers; requirements-build.txt and
#          requirements-wheel.txt (Zig's toolchain, auditwheel)
#
# The extra Debian packages are for the hardening runs and the pictures.
# demo and build work with apt-get, dnf and pacman; the others need
# apt-get. --dry-run only says what would be installed. Idempotent: a second
# run checks and changes nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

dry_run=false
if [ "${1:-}" = "--dry-run" ]; then
  dry_run=true
  shift
fi
purpose=${1:-test}
[ $# -eq 0 ] || shift
extra=("$@")

manager=""
for m in apt-get dnf pacman; do
  if command -v "$m" >/dev/null; then
    manager=$m
    break
  fi
done

# The packages of each purpose, by package manager.
apt_demo=(g++ make)
apt_build=(libgtest-dev googletest)
apt_test=(
  xvfb xauth xclip xsel    # X11 clipboard tests
  wl-clipboard sway        # Wayland clipboard tests (sway runs headless)
  tmux                     # tmux buffer clipboard tests, a re-wrapping terminal
  xterm xdotool imagemagick x11-utils  # a real xterm window resized and looked at
  kitty                    # the kitty keyboard protocol in a real terminal (8 MB; 40 MB with Debian's python3)
  rxvt-unicode xfce4-terminal dbus-daemon alacritty  # more real terminals, windows dragged while the editor runs
  mlterm screen            # one more X terminal, and GNU screen re-flowing its window inside one
  vim nano                 # real editors for Ctrl+G
  zsh fish                 # the shells users run, after signals (bash and dash are there)
)
apt_wheel=(make)
dnf_demo=(gcc-c++ make)
dnf_build=(gtest-devel)
pacman_demo=(base-devel)
pacman_build=(gtest)

case $purpose in
  demo | wheel) requirements=requirements-build.txt ;;
  build | test) requirements=requirements-dev.txt ;;
  *) echo "setup: unknown purpose '$purpose' (demo, build, test or wheel)" >&2; exit 2 ;;
esac

case $purpose in
  demo) packages=("${apt_demo[@]}") ;;
  build) packages=("${apt_demo[@]}" "${apt_build[@]}") ;;
  test) packages=("${apt_demo[@]}" "${apt_build[@]}" "${apt_test[@]}") ;;
  wheel) packages=("${apt_wheel[@]}") ;;
esac
case $manager:$purpose in
  apt-get:*) ;;
  dnf:demo) packages=("${dnf_demo[@]}") ;;
  dnf:build) packages=("${dnf_demo[@]}" "${dnf_build[@]}") ;;
  pacman:demo) packages=("${pacman_demo[@]}") ;;
  pacman:build) packages=("${pacman_demo[@]}" "${pacman_build[@]}") ;;
  *)
    echo "setup: 'make $purpose' installs its packages with apt-get (Debian, Ubuntu), and this system has ${manager:-no package manager known here}." >&2
    echo "setup: install these Debian packages, or what your system calls them, and run it again: ${packages[*]}${extra:+ ${extra[*]}}" >&2
    echo "setup: 'make demo' and 'make build' work with dnf and pacman too, and 'pip install .' in a Python 3.13 venv needs no make at all." >&2
    exit 1
    ;;
esac
if [ ${#extra[@]} -gt 0 ]; then
  if [ "$manager" != apt-get ]; then
    echo "setup: this target needs Debian's ${extra[*]}, installed with apt-get" >&2
    exit 1
  fi
  packages+=("${extra[@]}")
fi

is_installed() {
  case $manager in
    apt-get) dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q "install ok installed" ;;
    dnf) rpm -q --whatprovides "$1" >/dev/null 2>&1 ;;
    pacman) pacman -Qq "$1" >/dev/null 2>&1 || pacman -Qqg "$1" >/dev/null 2>&1 ;;
  esac
}

# A pyenv shim may answer to python3.13 and still fail to run it, so each
# candidate is asked for its version rather than trusted by name.
is_py313() {
  "$1" -c 'import sys; sys.exit(0 if sys.version_info[:2] == (3, 13) else 1)' >/dev/null 2>&1
}
has_headers() {
  "$1" -c 'import sysconfig, os, sys; sys.exit(0 if os.path.exists(os.path.join(sysconfig.get_paths()["include"], "Python.h")) else 1)'
}
find_python() {
  local c
  for c in python3.13 "$HOME"/.pyenv/versions/3.13.*/bin/python3.13 /usr/bin/python3.13; do
    if is_py313 "$c" && has_headers "$c"; then
      command -v "$c"
      return 0
    fi
  done
  return 1
}
need_venv=true
if [ -x .venv/bin/python ] && is_py313 .venv/bin/python; then
  need_venv=false
fi
# Python 3.13 itself comes from the system where it has it (Debian 13,
# Ubuntu 24.10 and later, Fedora); elsewhere from pyenv.
python_packages=()
if $need_venv && ! find_python >/dev/null; then
  case $manager in
    apt-get) python_packages=(python3.13-dev python3.13-venv) ;;
    dnf) python_packages=(python3.13-devel) ;;
  esac
fi

missing=()
for p in "${packages[@]}"; do
  is_installed "$p" || missing+=("$p")
done

if $dry_run; then
  echo "setup: make $purpose needs from $manager: ${packages[*]}"
  echo "setup: of these, not installed: ${missing[*]:-none}"
  if [ ${#python_packages[@]} -gt 0 ]; then
    echo "setup: no Python 3.13 with headers found: would try $manager's ${python_packages[*]}, else say to use pyenv"
  fi
  echo "setup: into .venv, from PyPI: $requirements$([ "$purpose" = wheel ] && echo ' and requirements-wheel.txt')"
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
  if ! command -v sudo >/dev/null; then
    echo "setup: not root and no sudo: as root, install ${missing[*]} ${python_packages[*]} with $manager and run this again" >&2
    exit 1
  fi
  sudo="sudo"
fi
install() {
  case $manager in
    apt-get)
      if [ -z "${apt_updated:-}" ]; then
        $sudo apt-get update -qq
        apt_updated=1
      fi
      DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "$@" >/dev/null ;;
    dnf) $sudo dnf install -y -q "$@" ;;
    pacman) $sudo pacman -S --needed --noconfirm "$@" ;;
  esac
}
if [ ${#missing[@]} -gt 0 ]; then
  echo "setup: make $purpose needs ${missing[*]}: installing with $sudo${sudo:+ }$manager$([ "$manager" = apt-get ] && echo ' (after apt-get update)')"
  install "${missing[@]}"
fi
if [ ${#python_packages[@]} -gt 0 ]; then
  echo "setup: no Python 3.13 with its headers found: trying $manager's ${python_packages[*]}"
  install "${python_packages[@]}" || true
fi

if $need_venv; then
  if ! py=$(find_python); then
    echo "setup: Python 3.13 with its headers (Python.h) not found (looked for python3.13 on PATH, ~/.pyenv/versions/3.13.*/bin/python3.13 and /usr/bin/python3.13)." >&2
    echo "setup: install it (python3.13-dev from your system where it has one, or: pyenv install 3.13) and run this again." >&2
    exit 1
  fi
  echo "setup: creating .venv with $py"
  rm -rf .venv
  "$py" -m venv .venv
fi

# names FILE: the package names of a requirements file and of those it names.
names() {
  local line
  while read -r line; do
    line=${line%%#*}
    case $line in
      -r*) line=${line#-r}; names "${line// /}" ;;
      *[a-zA-Z]*) echo "${line%%[<>=; ]*}" ;;
    esac
  done <"$1"
}

# pip_install FILE: a requirements file, unless it was installed as it is now
# (requirements-dev.txt names requirements-build.txt: both count).
pip_install() {
  local stamp want
  stamp=.venv/.$(basename "$1" .txt).sha256
  want=$(cat "$1" requirements-build.txt | sha256sum | cut -d' ' -f1)
  if [ ! -f "$stamp" ] || [ "$(cat "$stamp")" != "$want" ]; then
    echo "setup: installing into .venv from PyPI: $1 ($(names "$1" | paste -sd' '))"
    .venv/bin/python -m pip install -q --disable-pip-version-check -r "$1"
    echo "$want" >"$stamp"
  fi
}
pip_install "$requirements"
if [ "$purpose" = wheel ]; then
  pip_install requirements-wheel.txt
fi
