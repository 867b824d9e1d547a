#!/usr/bin/env python3
"""knowledge_service_read_doc through qfd-ipc against curl on the same /doc reply.

A loopback server plays the knowledge service: POST /doc answers one document of --mib MiB (Markdown-like
lines, with quotes, backslashes, tabs and non-ASCII text, so the JSON text has escapes to read), GET
/health a small record. Both sides POST the same body and write the answer to a pipe: qfd-ipc
knowledge_service_read_doc, and curl -s with the request of the service's client. Rounds alternate the
order; the medians of the wall time and the CPU time (user + system) are printed, and each side's peak
resident memory from GNU time (package "time"), with qfd-ipc's also above the resident size of a
knowledge_service_status run (the program with the HTTP module loaded and a small answer).

Usage: bench/knowledge_service/compare_doc.py [--qfd-ipc build-bench/bin/qfd-ipc] [--mib 4] [--runs 9] [--raw-utf8]
"""
import argparse
import http.server
import json
import os
import re
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
import benchlib  # noqa: E402


def peak_mib(argv, env):
    proc = subprocess.run(["/usr/bin/time", "-v", *argv], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.PIPE)
    text = proc.stderr.decode(errors="replace")
    return int(re.search(r"Maximum resident set size \(kbytes\): (\d+)", text).group(1)) / 1024


def document(size):
    line = 'Line {i}: "quoted" text, a back\\slash, a\ttab, caf\u00e9 \u4e2d\u6587 and more words to fill it.\n'
    parts, total, i = [], 0, 0
    while total < size:
        text = line.format(i=i)
        parts.append(text)
        total += len(text.encode())
        i += 1
    return "".join(parts)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--qfd-ipc", default="build-bench/bin/qfd-ipc")
    ap.add_argument("--mib", type=float, default=4)
    ap.add_argument("--runs", type=int, default=9)
    ap.add_argument("--raw-utf8", action="store_true", help="non-ASCII text as UTF-8 bytes, not \\u escapes")
    args = ap.parse_args()

    content = document(int(args.mib * 1024 * 1024))
    reply = json.dumps({"ok": True, "path": "big.md", "root": "/kb", "content": content},
                       ensure_ascii=not args.raw_utf8).encode()
    health = b'{"ok":true,"vault":{"configured":false},"index":{"configured":true,"root":"/kb"}}'

    class Service(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def answer(self, body):
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_POST(self):
            self.rfile.read(int(self.headers.get("Content-Length", "0")))
            self.answer(reply)

        def do_GET(self):
            self.answer(health)

        def log_message(self, *a):
            pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Service)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    base = f"http://127.0.0.1:{server.server_address[1]}"

    with tempfile.TemporaryDirectory(prefix="qf-bench-knowledge-") as work:
        env = benchlib.private_env(work)
        env["QFD_KNOWLEDGE_SERVICE_URL"] = base
        body = json.dumps({"path": "big.md"}, indent=2)
        ipc_argv = [args.qfd_ipc, "knowledge_service_read_doc", json.dumps({"path": "big.md"})]
        curl_argv = ["curl", "-s", "-X", "POST", "-H", "Content-Type: application/json; charset=utf-8",
                     "--data-binary", body, base + "/doc"]
        status_argv = [args.qfd_ipc, "knowledge_service_status", "{}"]
        _, out, _ = benchlib.timed(ipc_argv, env)
        if json.loads(out) != json.loads(reply):
            sys.exit("knowledge_service_read_doc answered another document")
        ipc_t, curl_t, ipc_c, curl_c = [], [], [], []
        for i in range(args.runs):
            pair = [(ipc_argv, ipc_t, ipc_c), (curl_argv, curl_t, curl_c)]
            for argv, into, cpu_into in (pair if i % 2 == 0 else pair[::-1]):
                took, _, cpu = benchlib.timed(argv, env)
                into.append(took)
                cpu_into.append(cpu)
        mi, mc = statistics.median(ipc_t), statistics.median(curl_t)
        ci, cc = statistics.median(ipc_c), statistics.median(curl_c)
        ipc_mem = max(peak_mib(ipc_argv, env) for _ in range(3))
        curl_mem = max(peak_mib(curl_argv, env) for _ in range(3))
        start_mem = max(peak_mib(status_argv, env) for _ in range(3))
        answer_mib = len(out) / 1024 / 1024
        print(f"answer {answer_mib:.2f} MiB, {args.runs} rounds")
        print(f"knowledge_service_read_doc {mi * 1000:.1f} ms (CPU {ci * 1000:.1f}), curl {mc * 1000:.1f} ms "
              f"(CPU {cc * 1000:.1f}): {mi / mc:.2f}x wall, {ci / cc:.2f}x CPU")
        print(f"   runs qfd-ipc {[round(t * 1000, 1) for t in ipc_t]}")
        print(f"   runs curl    {[round(t * 1000, 1) for t in curl_t]}")
        print(f"peak memory: qfd-ipc {ipc_mem:.1f} MiB ({ipc_mem - start_mem:.1f} MiB above the "
              f"{start_mem:.1f} MiB of knowledge_service_status: {(ipc_mem - start_mem) / answer_mib:.2f}x the "
              f"answer), curl {curl_mem:.1f} MiB")
    server.shutdown()


if __name__ == "__main__":
    main()
