#!/usr/bin/env python3
"""The packages as a user meets them, built by CPack from this build (the test build).

1. CPack builds the ".deb" and the ".tar.gz" under the names the update check takes.
2. `dpkg-deb --info` reads the package's fields; the ".deb" and the ".tar.gz" hold the same files.
3. `dpkg -x` installs it into a scratch root with every file in its place: the programs, their modules, the
   packs, the desktop entry, the metainfo and the icons at their sizes; nothing a program needs is missing
   (ldd). The entry passes `desktop-file-validate`, the metainfo `appstreamcli validate`.
4. The installed programs find their modules and packs relative to the prefix: qfd-ipc writes a zip archive
   and a protected credential, installs the shipped pack, and writes the autostart entry for the installed
   desktop program; the unpacked archive does the same where it lies.
5. The installed desktop program starts under the virtual display and shows its page.

The library dependencies that dpkg-shlibdeps adds take it a minute and a half over this build's forty
sanitizer libraries; they are its own computation, so this test leaves them out (./dev package does not).

Run inside xvfb-run:  package_test.py --cpack BIN --config CPackConfig.cmake --version V --deb NAME --tgz NAME
                      --modules A,B --icon-sizes 16,22 --screenshot BIN --artifacts DIR
"""
import argparse
import json
import os
import signal
import struct
import subprocess
import sys
import tarfile
import tempfile

failures = []
CAP = 120 * float(os.environ.get("QFD_E2E_TIMEOUT_SCALE") or 1)
RUN_CAP = CAP + 60


def check(ok, what):
    if not ok:
        failures.append(what)
    return ok


def run(argv, **kwargs):
    kwargs.setdefault("capture_output", True)
    kwargs.setdefault("text", True)
    kwargs.setdefault("timeout", RUN_CAP)
    return subprocess.run(argv, **kwargs)


def isolated_env(root):
    env = dict(os.environ)
    env["HOME"] = root
    for key, sub in (("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                     ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "run")):
        env[key] = os.path.join(root, sub)
        os.makedirs(env[key], mode=0o700, exist_ok=True)
    for key in ("QFD_PERF_BASELINE", "DBUS_SESSION_BUS_ADDRESS", "LD_LIBRARY_PATH"):
        env.pop(key, None)
    env["ASAN_OPTIONS"] = "detect_leaks=0"  # GTK and WebKit keep their caches until the process ends
    env["NO_AT_BRIDGE"] = "1"
    env["PATH"] = "/usr/bin:/bin"  # no other copy of the program to be found
    return env


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n":
        return None
    return struct.unpack(">II", head[16:24])


def deb_fields(deb):
    info = run(["dpkg-deb", "--info", deb])
    check(info.returncode == 0, f"dpkg-deb --info failed: {info.stderr}")
    fields = {}
    for line in info.stdout.splitlines():
        line = line.strip()
        if ":" in line and not line.startswith(("new Debian", "size ")):
            key, value = line.split(":", 1)
            fields.setdefault(key.strip(), value.strip())
    return fields


def deb_files(deb):
    listed = run(["dpkg-deb", "--fsys-tarfile", deb], text=False)
    check(listed.returncode == 0, "dpkg-deb --fsys-tarfile failed")
    with tempfile.TemporaryFile() as tar_file:
        tar_file.write(listed.stdout)
        tar_file.seek(0)
        with tarfile.open(fileobj=tar_file) as tar:
            return {m.name[len("./usr/"):] for m in tar.getmembers() if not m.isdir() and m.name.startswith("./usr/")}


def tgz_files(tgz, top):
    with tarfile.open(tgz) as tar:
        names = [m.name for m in tar.getmembers() if not m.isdir()]
    check(all(n.startswith(top + "/") for n in names), f"the archive has files outside {top}/")
    return {n[len(top) + 1:] for n in names if n.startswith(top + "/")}


def expected_files(opts):
    files = {"bin/quenfold", "bin/qfd-ipc", "bin/qfd-bridge",
             "share/applications/com.quenfold.app.desktop",
             "share/metainfo/com.quenfold.app.metainfo.xml",
             "share/icons/hicolor/scalable/apps/com.quenfold.app.svg",
             "share/quenfold/packs/zolt.tool-runtime/pack.json",
             "share/quenfold/packs/zolt.tool-runtime/sidecar/gateway.mjs",
             "share/quenfold/packs/zolt.tool-runtime/sidecar/package.json"}
    files |= {f"lib/quenfold/{m}" for m in opts.modules}
    files |= {f"share/icons/hicolor/{s}x{s}/apps/com.quenfold.app.png" for s in opts.icon_sizes}
    return files


def check_layout(prefix, opts, what):
    for rel in sorted(expected_files(opts)):
        check(os.path.isfile(os.path.join(prefix, rel)), f"{what}: {rel} is missing")
    for rel in ("bin/quenfold", "bin/qfd-ipc", "bin/qfd-bridge"):
        path = os.path.join(prefix, rel)
        check(os.access(path, os.X_OK), f"{what}: {rel} is not executable")
    for size in opts.icon_sizes:
        path = os.path.join(prefix, f"share/icons/hicolor/{size}x{size}/apps/com.quenfold.app.png")
        if os.path.isfile(path):
            check(png_size(path) == (size, size), f"{what}: the {size}x{size} icon is {png_size(path)}")
    modules = os.path.join(prefix, "share/quenfold/packs/zolt.tool-runtime/sidecar/node_modules")
    check(os.path.isdir(modules) and os.listdir(modules), f"{what}: the pack's sidecar has no node_modules")
    # Every library a program or module needs is found, the program's own ones through its run path.
    objects = [os.path.join(prefix, "bin", p) for p in ("quenfold", "qfd-ipc", "qfd-bridge")]
    lib = os.path.join(prefix, "lib/quenfold")
    objects += [os.path.join(lib, f) for f in sorted(os.listdir(lib))] if os.path.isdir(lib) else []
    for obj in objects:
        ldd = run(["ldd", obj], env={"PATH": "/usr/bin:/bin"})
        missing = [l.strip() for l in ldd.stdout.splitlines() if "not found" in l]
        check(ldd.returncode == 0 and not missing, f"{what}: {os.path.relpath(obj, prefix)} misses {missing}")


def validators(prefix):
    entry = os.path.join(prefix, "share/applications/com.quenfold.app.desktop")
    valid = run(["desktop-file-validate", entry])
    check(valid.returncode == 0 and not valid.stdout.strip(),
          f"desktop-file-validate: {valid.stdout}{valid.stderr}")
    with open(entry, encoding="utf-8") as f:
        lines = f.read().splitlines()
    check("MimeType=inode/directory;" in lines, "the desktop entry does not open folders")
    check(any(l.startswith("Exec=quenfold ") for l in lines), "the desktop entry does not start quenfold")
    metainfo = os.path.join(prefix, "share/metainfo/com.quenfold.app.metainfo.xml")
    valid = run(["appstreamcli", "validate", "--no-net", "--pedantic", metainfo])
    check(valid.returncode == 0, f"appstreamcli validate: {valid.stdout}{valid.stderr}")


def ipc(prefix, env, name, args):
    out = run([os.path.join(prefix, "bin/qfd-ipc"), name, json.dumps(args)], env=env)
    check(out.returncode == 0, f"qfd-ipc {name} from {prefix} failed: {out.stderr}")
    try:
        return json.loads(out.stdout) if out.returncode == 0 else None
    except ValueError:
        failures.append(f"qfd-ipc {name} answered {out.stdout!r}")
        return None


def installed_programs_work(prefix, work, what):
    env = isolated_env(os.path.join(work, "home"))
    # The zip module from lib/quenfold.
    source = os.path.join(work, "note.txt")
    with open(source, "w", encoding="utf-8") as f:
        f.write("packed\n")
    zip_path = os.path.join(work, "note.zip")
    ipc(prefix, env, "archive_compress_zip", {"paths": [source], "destZip": zip_path})
    check(os.path.isfile(zip_path), f"{what}: no zip archive was written (zip module)")
    # The credential protection module: the key is never stored in the clear.
    ipc(prefix, env, "settings_set", {"patch": {"power.sttApiKey": "sk-package-test"}})
    with open(os.path.join(env["XDG_CONFIG_HOME"], "com.quenfold.app", "settings.json"), encoding="utf-8") as f:
        check("sk-package-test" not in f.read(), f"{what}: the credential was stored in the clear")
    # The pack shipped beside the program installs from where it lies.
    pack = os.path.join(prefix, "share/quenfold/packs/zolt.tool-runtime")
    installed = ipc(prefix, env, "extension_host_install_pack", {"sourcePath": pack})
    check(installed is not None and installed.get("ok", True) is not False, f"{what}: installing the pack answered {installed!r}")
    copied = os.path.join(env["XDG_CONFIG_HOME"], "com.quenfold.app", "feature-packs", "zolt.tool-runtime", "pack.json")
    check(os.path.isfile(copied), f"{what}: the shipped pack was not installed")
    # The autostart entry starts the installed desktop program, whichever program writes it.
    status = ipc(prefix, env, "autostart_set_enabled", {"enabled": True})
    want = '"' + os.path.join(prefix, "bin/quenfold") + '" --qfd-autostart'
    check(status is not None and status.get("command") == want, f"{what}: the autostart entry is {status!r}")


def installed_program_starts(prefix, camera, artifacts, work):
    env = isolated_env(os.path.join(work, "desktop-home"))
    program = subprocess.Popen([os.path.join(prefix, "bin/quenfold")], env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.STDOUT, text=True)
    try:
        shot = os.path.join(artifacts, "quenfold-installed.png")
        seen = run([camera, shot, str(int(CAP))], env=env)
        check(seen.returncode == 0, "the installed program did not show its page")
    finally:
        if program.poll() is None:
            program.send_signal(signal.SIGTERM)
        try:
            code = program.wait(timeout=CAP)
        except subprocess.TimeoutExpired:
            program.kill()
            code = program.wait()
        sys.stdout.write(program.stdout.read())
    check(code == 0, f"SIGTERM ended the installed program with {code}")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cpack", required=True)
    parser.add_argument("--config", required=True)
    parser.add_argument("--version", required=True)
    parser.add_argument("--deb", required=True)
    parser.add_argument("--tgz", required=True)
    parser.add_argument("--modules", required=True)
    parser.add_argument("--icon-sizes", required=True)
    parser.add_argument("--screenshot", required=True)
    parser.add_argument("--artifacts", required=True)
    opts = parser.parse_args()
    opts.modules = [m for m in opts.modules.split(",") if m]
    opts.icon_sizes = [int(s) for s in opts.icon_sizes.split(",") if s]
    os.makedirs(opts.artifacts, exist_ok=True)
    with tempfile.TemporaryDirectory(prefix="qfd-package-") as work:
        out = os.path.join(work, "out")
        built = run([opts.cpack, "-G", "DEB;TGZ", "--config", opts.config, "-B", out,
                     "-D", "CPACK_DEBIAN_PACKAGE_SHLIBDEPS=OFF", "-D", "CPACK_DEBIAN_COMPRESSION_TYPE=gzip"],
                    cwd=work, timeout=1800)
        sys.stdout.write(built.stdout + built.stderr)
        deb, tgz = os.path.join(out, opts.deb), os.path.join(out, opts.tgz)
        if not check(built.returncode == 0 and os.path.isfile(deb) and os.path.isfile(tgz),
                     f"cpack did not build {opts.deb} and {opts.tgz}: {sorted(os.listdir(out)) if os.path.isdir(out) else []}"):
            return report()
        for package in (deb, tgz):
            print(f"{os.path.basename(package)}: {os.path.getsize(package)} bytes")

        fields = deb_fields(deb)
        arch = opts.deb[:-len(".deb")].rsplit("_", 1)[-1]
        for key, value in (("Package", "quenfold"), ("Version", opts.version), ("Architecture", arch),
                           ("Section", "utils")):
            check(fields.get(key) == value, f"the package's {key} is {fields.get(key)!r}")
        check("shared-mime-info" in fields.get("Depends", ""), f"the package depends on {fields.get('Depends')!r}")
        check(fields.get("Maintainer"), "the package names no maintainer")
        in_deb = deb_files(deb)
        in_tgz = tgz_files(tgz, opts.tgz[:-len(".tar.gz")])
        check(in_deb == in_tgz, f"the packages differ: only in the .deb {sorted(in_deb - in_tgz)[:5]}, "
                                f"only in the .tar.gz {sorted(in_tgz - in_deb)[:5]}")

        root = os.path.join(work, "root")
        unpacked = run(["dpkg", "-x", deb, root])
        check(unpacked.returncode == 0, f"dpkg -x failed: {unpacked.stderr}")
        prefix = os.path.join(root, "usr")
        check_layout(prefix, opts, ".deb")
        validators(prefix)
        installed_programs_work(prefix, os.path.join(work, "deb-run"), ".deb")

        archive = os.path.join(work, "archive")
        with tarfile.open(tgz) as tar:
            tar.extractall(archive)
        archive_prefix = os.path.join(archive, opts.tgz[:-len(".tar.gz")])
        check_layout(archive_prefix, opts, ".tar.gz")
        installed_programs_work(archive_prefix, os.path.join(work, "tgz-run"), ".tar.gz")

        installed_program_starts(prefix, opts.screenshot, opts.artifacts, work)
    return report()


def report():
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
