#!/usr/bin/env python3
"""Which tests start threads of their own.

Runs every test of a build folder (the plain build) once, each with a small
preloaded library that notes the first thread the process, or a process it
starts, creates outside the graphics driver. Prints the tests that started
none: those have nothing for the thread checker to find, and belong in
WF_SINGLE_THREAD_TEST_SUITES (tests/CMakeLists.txt).

  scripts/thread_census/thread_census.py build [-j N] [-R regex]
"""
import argparse
import concurrent.futures
import json
import os
import re
import subprocess
import sys
import tempfile

here = os.path.dirname(os.path.abspath(__file__))


def build_shim(out_dir):
    shim = os.path.join(out_dir, "census_preload.so")
    subprocess.run(["cc", "-O1", "-shared", "-fPIC", "-o", shim, os.path.join(here, "census_preload.c"), "-ldl"],
                   check=True)
    return shim


def tests_of(build_dir, regex):
    out = subprocess.run(["ctest", "--show-only=json-v1"], cwd=build_dir, check=True, capture_output=True,
                         text=True).stdout
    for t in json.loads(out)["tests"]:
        if regex and not re.search(regex, t["name"]):
            continue
        props = {p["name"]: p["value"] for p in t.get("properties", [])}
        labels = props.get("LABELS", [])
        if "long" in labels:
            continue
        env = dict(os.environ)
        for kv in props.get("ENVIRONMENT", []):
            k, _, v = kv.partition("=")
            env[k] = v
        yield t["name"], t["command"], props.get("WORKING_DIRECTORY", build_dir), env, labels


def run_one(shim, log_dir, test):
    name, command, cwd, env, labels = test
    log = os.path.join(log_dir, re.sub(r"[^\w.-]", "_", name))
    env = dict(env)
    env["LD_PRELOAD"] = shim
    env["WF_THREAD_CENSUS_LOG"] = log
    r = subprocess.run(command, cwd=cwd, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                       timeout=1800)
    return name, os.path.exists(log), r.returncode, labels


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build_dir")
    ap.add_argument("-j", type=int, default=os.cpu_count())
    ap.add_argument("-R", dest="regex")
    args = ap.parse_args()
    build_dir = os.path.abspath(args.build_dir)
    with tempfile.TemporaryDirectory() as tmp:
        shim = build_shim(tmp)
        tests = list(tests_of(build_dir, args.regex))
        with concurrent.futures.ThreadPoolExecutor(args.j) as pool:
            results = sorted(pool.map(lambda t: run_one(shim, tmp, t), tests))
    for name, threaded, rc, labels in results:
        status = "threads" if threaded else "single"
        print(f"{status:8} {'ok' if rc == 0 else 'FAILED':6} {';'.join(labels):24} {name}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
