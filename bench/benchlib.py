"""What the whole-process comparisons in bench/ share: a private home for the program and the timing of
one run with its CPU time. A script imports it after putting bench/ on its path:

    sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    import benchlib
"""
import os
import resource
import subprocess
import sys
import time


def private_env(work):
    """The environment with HOME and the XDG folders in folders of their own under work."""
    env = dict(os.environ)
    for key, sub in (("HOME", "home"), ("XDG_CONFIG_HOME", "config"), ("XDG_DATA_HOME", "data"),
                     ("XDG_CACHE_HOME", "cache"), ("XDG_RUNTIME_DIR", "run")):
        env[key] = os.path.join(work, sub)
        os.makedirs(env[key], mode=0o700, exist_ok=True)
    return env


def children_cpu():
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(argv, env, ok=(0,)):
    """Wall seconds, the output and the CPU seconds (user + system) of one run; another exit code than
    those in ok ends the script."""
    cpu = children_cpu()
    start = time.perf_counter()
    proc = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    took = time.perf_counter() - start
    if proc.returncode not in ok:
        sys.exit(f"failed: {argv}: {proc.stderr.decode(errors='replace')}")
    return took, proc.stdout, children_cpu() - cpu
