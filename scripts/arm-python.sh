#!/usr/bin/env bash
# Makes an ARM CPython 3.13 that runs here under qemu, without running any ARM
# code to install it:
#
#   scripts/arm-python.sh [--arch armhf|arm64] [--sysroot | --bare-venv DIR]
#
#   build/arm-python/sysroot  Debian trixie's python3.13-minimal,
#   (arm64: build/arm64-...)  libpython3.13-stdlib and libstdc++6 for the
#                             architecture (armhf, the default: 32-bit ARM;
#                             arm64: 64-bit ARM) with their dependencies, and
#                             libpython3.13-dev's headers, each package
#                             unpacked with dpkg -x
#   build/arm-python/venv     a virtual environment of that interpreter: its
#                             bin/python is a small script that runs the ARM
#                             interpreter under qemu with the sysroot, and its
#                             site-packages holds the pure-Python packages of
#                             requirements-arm-python.txt
#
# The packages come through a private apt configuration (its own state and
# cache, the one architecture) from the Debian mirror this machine's apt
# uses, checked with the system's Debian keyring. Both directories are kept:
# a second run changes nothing unless this script or the requirements
# changed. --sysroot stops after the sysroot (what a cross-build needs) and
# prints its path;
# --bare-venv DIR makes, after it, one more environment of that interpreter
# in DIR with nothing installed, in place of the tests' one.
set -euo pipefail
self=$(realpath "$0")
cd "$(dirname "$self")/.."

arch=armhf
if [ "${1:-}" = "--arch" ]; then
  arch=${2:?--arch needs armhf or arm64}
  shift 2
fi
case $arch in
  armhf) top="$PWD/build/arm-python" qemu_name=qemu-arm-static machine=armv7l bits=32 ;;
  arm64) top="$PWD/build/arm64-python" qemu_name=qemu-aarch64-static machine=aarch64 bits=64 ;;
  *) echo "arm-python: no architecture $arch (armhf or arm64)" >&2; exit 2 ;;
esac
sysroot="$top/sysroot"
venv="$top/venv"
suite=trixie
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
# The interpreter, its standard library, the C++ runtime the module needs, and
# whatever they depend on, less debconf and the installer libraries that an
# alternative of its dependencies pulls in: nothing here is configured.
runtime_packages=(python3.13-minimal libpython3.13-stdlib libstdc++6)
left_out='^(debconf|cdebconf|libdebian-installer4|libnewt0\.52|libslang2|libtextwrap1)$'
# The headers for the cross-build; its dependencies (libc6-dev and so on) are
# the cross toolchain's business.
header_packages=(libpython3.13-dev)

recipe="$(sha256sum "$self" | cut -d' ' -f1) $arch"
if [ ! -f "$sysroot/.recipe" ] || [ "$(cat "$sysroot/.recipe")" != "$recipe" ]; then
  mirror="${KOVA_DEBIAN_MIRROR:-}"
  if [ -z "$mirror" ]; then
    mirror=$(apt-get indextargets --format '$(REPO_URI) $(LABEL) $(TARGET_OF)' 2>/dev/null |
      awk '$2 == "Debian" && $3 == "deb" { print $1; exit }')
  fi
  if [ -z "$mirror" ]; then
    echo "arm-python: no Debian mirror in this machine's apt sources; set KOVA_DEBIAN_MIRROR" >&2
    exit 1
  fi
  echo "arm-python: fetching $arch CPython 3.13 from Debian $suite" >&2
  apt_dir="$top/apt"
  rm -rf "$apt_dir" "$top/debs" "$sysroot" "$venv"
  mkdir -p "$apt_dir/etc/apt.conf.d" "$apt_dir/etc/preferences.d" "$apt_dir/etc/sources.list.d" "$apt_dir/lists/partial" \
    "$apt_dir/archives/partial" "$top/debs" "$sysroot"
  touch "$apt_dir/status"
  echo "deb [arch=$arch signed-by=$keyring] $mirror $suite main" >"$apt_dir/etc/sources.list"
  {
    echo "Dir::Etc \"$apt_dir/etc/\";"
    echo "Dir::Etc::SourceParts \"$apt_dir/etc/sources.list.d/\";"
    echo "Dir::State \"$apt_dir/\";"
    echo "Dir::State::Lists \"$apt_dir/lists/\";"
    echo "Dir::State::status \"$apt_dir/status\";"
    echo "Dir::Cache \"$apt_dir/\";"
    echo "Dir::Cache::Archives \"$apt_dir/archives/\";"
    echo "APT::Architecture \"$arch\";"
    echo "APT::Architectures { \"$arch\"; };"
    echo 'Acquire::Languages "none";'
    # the download directory is ours, not the _apt user's
    [ "$(id -u)" -ne 0 ] || echo 'APT::Sandbox::User "root";'
  } >"$apt_dir/apt.conf"
  export APT_CONFIG="$apt_dir/apt.conf"
  apt-get update -qq
  mapfile -t packages < <(
    apt-cache depends --recurse --no-recommends --no-suggests --no-conflicts --no-breaks --no-replaces \
      --no-enhances "${runtime_packages[@]}" | grep -v '^[ <]' | sort -u | grep -Ev "$left_out")
  (cd "$top/debs" && apt-get download -qq "${packages[@]}" "${header_packages[@]}")
  for deb in "$top/debs"/*.deb; do
    dpkg -x "$deb" "$sysroot"
  done
  # The packages are usr-merged; the ARM loader is looked for in /lib.
  ln -sfn usr/lib "$sysroot/lib"
  unset APT_CONFIG
  rm -rf "$apt_dir" "$top/debs"
  echo "$recipe" >"$sysroot/.recipe"
fi

if [ "${1:-}" = "--sysroot" ]; then
  echo "$sysroot"
  exit 0
fi

python="$sysroot/usr/bin/python3.13"
qemu=$(command -v "$qemu_name") || { echo "arm-python: $qemu_name is not installed" >&2; exit 1; }

# make_venv DIR: an empty environment of the ARM interpreter in DIR (absolute).
make_venv() {
  local dir=$1
  [ -n "$dir" ] && [ "${dir:0:1}" = / ] || { echo "arm-python: '$dir' is not an absolute path" >&2; exit 1; }
  rm -rf "$dir"
  mkdir -p "$dir/bin" "$dir/lib/python3.13/site-packages"
  printf 'home = %s\ninclude-system-site-packages = false\nversion = 3.13\n' "$sysroot/usr/bin" >"$dir/pyvenv.cfg"
  # -0 makes the interpreter see this script as its argv[0]: sys.executable is
  # then this script, so the children the tests start run the same way, and
  # pyvenv.cfg beside it makes this the interpreter's environment.
  printf '#!/bin/sh\nexec %s -L %s -0 %s %s "$@"\n' "$qemu" "$sysroot" "$dir/bin/python" "$python" >"$dir/bin/python"
  chmod +x "$dir/bin/python"
  ln -s python "$dir/bin/python3"
  ln -s python "$dir/bin/python3.13"
  "$dir/bin/python" - "$bits" "$machine" <<'PY'
import platform, struct, sys
want = ((3, 13), int(sys.argv[1]), sys.argv[2])
got = (sys.version_info[:2], struct.calcsize("P") * 8, platform.machine())
if got != want:
    sys.exit(f"arm-python: the interpreter is {got}, not CPython 3.13 with {want[1]}-bit pointers on {want[2]}")
PY
}

# compile_bytecode VENV DIR...: Debian compiles its packages' bytecode when
# they are configured, which never happened here; compiling it under
# emulation at every start would cost seconds. The host's 3.13 writes the
# same bytecode when the magic numbers agree; otherwise the ARM interpreter
# compiles it once.
compile_bytecode() {
  local magic='import importlib.util; print(importlib.util.MAGIC_NUMBER.hex())' compiler=$1/bin/python
  shift
  [ "$(.venv/bin/python -c "$magic")" != "$("$compiler" -c "$magic")" ] || compiler=.venv/bin/python
  "$compiler" -m compileall -q -j0 "$@" >/dev/null
}

if [ "${1:-}" = "--bare-venv" ]; then
  dir=$(realpath -m "${2:?--bare-venv needs a directory}")
  make_venv "$dir"
  if [ ! -f "$sysroot/.compiled" ]; then
    compile_bytecode "$dir" "$sysroot/usr/lib/python3.13"
    touch "$sysroot/.compiled"
  fi
  exit 0
fi

want="$recipe $(sha256sum requirements-arm-python.txt | cut -d' ' -f1) $qemu"
if [ ! -f "$venv/.made" ] || [ "$(cat "$venv/.made")" != "$want" ]; then
  make_venv "$venv"
  site="$venv/lib/python3.13/site-packages"
  # Pure-Python wheels are the same on every machine: the host's pip installs
  # them, asked for what an ARM CPython 3.13 can take.
  echo "arm-python: installing requirements-arm-python.txt for the ARM interpreter" >&2
  .venv/bin/python -m pip install -q --disable-pip-version-check --target "$site" \
    --platform "linux_$machine" --only-binary=:all: --python-version 3.13 --implementation cp --abi cp313 \
    -r requirements-arm-python.txt
  compile_bytecode "$venv" "$sysroot/usr/lib/python3.13" "$site"
  touch "$sysroot/.compiled"
  echo "$want" >"$venv/.made"
fi
