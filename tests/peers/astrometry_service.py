#!/usr/bin/python3
"""A loopback stand-in for the Astrometry.net web API, for the web solver's tests.

It serves the five endpoints the solver uses (login, upload, submission, job status, job
information) over HTTP/1.1 with keep-alive, in TLS when given a certificate. Uploads are
solved for real with astrometry.net's solve-field (--solve), or answered with a fixed centre.
Every request is recorded as one JSON line (path, headers, body size, the login form, the
upload's parts) so that tests can check what the client sent.

A script (--script, a JSON list) replaces the service's replies for matching requests, each
entry used once, in order: {"match": regex on the path, "reply": kind, ...} where the kind is
"json" (with "body"), "raw" (with "text" and "content_type"), "close" (close the connection
without answering), "exact4096" (a JSON reply padded to exactly 4096 bytes), "stall" (send
nothing until the client goes away), "drip" (the JSON "body" sent "bytes" bytes at a time, one
piece every "interval" seconds) or "ignore_body" (never read the request's body). A "json" or
"raw" reply takes an HTTP "status" (200 unless given).
"""
import argparse
import base64
import hashlib
import json
import os
import re
import secrets
import shutil
import socket
import ssl
import subprocess
import sys
import threading
import time
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer


class Service:
    def __init__(self, args):
        self.args = args
        self.lock = threading.Lock()
        self.script = json.load(open(args.script)) if args.script else []
        self.sessions = set()
        self.submissions = {}   # id -> {"job": id or None, "polls": n}
        self.jobs = {}          # id -> {"status": ..., "ra": ..., "dec": ...}
        self.next_id = 1000
        self.record = open(args.record, "a", buffering=1) if args.record else None

    def take_script(self, path):
        with self.lock:
            for i, entry in enumerate(self.script):
                if re.search(entry["match"], path):
                    return self.script.pop(i)
        return None

    def log(self, entry):
        if self.record:
            with self.lock:
                self.record.write(json.dumps(entry) + "\n")

    def new_id(self):
        with self.lock:
            self.next_id += 1
            return self.next_id

    def solve(self, job, path):
        a = self.args
        if not a.solve:
            self.jobs[job].update(status="success", ra=a.fixed_ra, dec=a.fixed_dec)
            return
        out = os.path.join(a.workdir, "job-%d" % job)
        os.makedirs(out, exist_ok=True)
        # The Tycho-2 indexes of one- to three-degree fields only: a loopback solve stays short.
        config = os.path.join(a.workdir, "astrometry.cfg")
        with open(config, "w") as f:
            f.write("cpulimit 60\nadd_path /usr/share/astrometry\n")
            for index in (10, 11, 12):
                f.write("index index-tycho2-%d.littleendian\n" % index)
        command = ["solve-field", "--config", config, "--overwrite", "--no-plots", "--no-verify",
                   "-D", out, "-o", "field", path]
        if a.scale_low and a.scale_high:
            command[1:1] = ["--scale-units", "arcsecperpix", "--scale-low", str(a.scale_low),
                            "--scale-high", str(a.scale_high)]
        with open(os.path.join(out, "solve-field.log"), "w") as log:
            done = subprocess.run(command, stdout=log, stderr=subprocess.STDOUT)
        wcs = os.path.join(out, "field.wcs")
        if done.returncode != 0 or not os.path.exists(wcs):
            self.jobs[job]["status"] = "failure"
            return
        info = subprocess.run(["wcsinfo", wcs], capture_output=True, text=True).stdout
        values = dict(line.split(None, 1) for line in info.splitlines() if " " in line)
        self.jobs[job].update(status="success", ra=float(values["ra_center"]), dec=float(values["dec_center"]))


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    service = None

    def log_message(self, *args):
        pass

    def reply_json(self, body, status=200):
        data = json.dumps(body).encode()
        self.reply_bytes(data, "application/json", status)

    def reply_bytes(self, data, content_type, status=200):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        self.wfile.flush()

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        data = b""
        while len(data) < length:
            piece = self.rfile.read(min(1 << 16, length - len(data)))
            if not piece:
                break
            data += piece
        return data

    def do_GET(self):
        self.reply_bytes(b"<html>not here</html>", "text/html", 404)

    def do_POST(self):
        s = self.service
        entry = {"path": self.path, "headers": [[k, v] for k, v in self.headers.items()],
                 "client_port": self.client_address[1]}
        rule = s.take_script(self.path)
        kind = rule["reply"] if rule else None
        if kind == "ignore_body":
            s.log(dict(entry, scripted=kind))
            time.sleep(rule.get("seconds", 30))
            self.close_connection = True
            return
        body = self.read_body()
        entry["body_length"] = len(body)
        if self.path == "/api/login":
            entry["body"] = body.decode("latin-1")
            entry["form"] = urllib.parse.parse_qs(body.decode("latin-1"))
        if self.path == "/api/upload":
            entry["parts"] = [{k: v for k, v in part.items() if k != "data"} for part in self.parts(body)]
        s.log(dict(entry, scripted=kind))
        if kind == "json":
            return self.reply_json(rule["body"], rule.get("status", 200))
        if kind == "drip":
            data = json.dumps(rule["body"]).encode()
            self.send_response(200)
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.flush()
            step = max(1, int(rule.get("bytes", 2)))
            try:
                for at in range(0, len(data), step):
                    time.sleep(float(rule.get("interval", 0.5)))
                    self.wfile.write(data[at:at + step])
                    self.wfile.flush()
            except OSError:
                pass
            self.close_connection = True
            return
        if kind == "raw":
            return self.reply_bytes(rule["text"].encode(), rule.get("content_type", "text/html"), rule.get("status", 200))
        if kind == "close":
            self.close_connection = True
            self.connection.shutdown(socket.SHUT_RDWR)
            return
        if kind == "exact4096":
            base = json.dumps(rule.get("body", {"status": "success", "session": "padded"}))
            padding = 4096 - len(base) - len(', "pad": ""')
            data = (base[:-1] + ', "pad": "' + "x" * padding + '"}').encode()
            assert len(data) == 4096
            return self.reply_bytes(data, "application/json")
        if kind == "stall":
            self.connection.settimeout(60)
            try:
                while self.connection.recv(1024):
                    pass
            except OSError:
                pass
            self.close_connection = True
            return
        return self.serve(body)

    def parts(self, body):
        content_type = self.headers.get("Content-Type", "")
        match = re.search(r"boundary=(\S+)", content_type)
        if not match:
            return []
        boundary = b"--" + match.group(1).encode()
        found = []
        for chunk in body.split(boundary)[1:]:
            if chunk.startswith(b"--"):
                break
            head, _, data = chunk.partition(b"\r\n\r\n")
            if data.endswith(b"\r\n"):
                data = data[:-2]
            headers = head.decode("latin-1").strip().split("\r\n")
            part = {"headers": headers, "length": len(data), "sha256": hashlib.sha256(data).hexdigest()}
            disposition = next((h for h in headers if h.lower().startswith("content-disposition")), "")
            name = re.search(r'name="([^"]*)"', disposition)
            filename = re.search(r'filename="([^"]*)"', disposition)
            part["name"] = name.group(1) if name else None
            part["filename"] = filename.group(1) if filename else None
            if part["name"] == "request-json":
                part["text"] = data.decode("utf-8", "replace")
            else:
                part["data"] = data
            found.append(part)
        return found

    def serve(self, body):
        s = self.service
        path = self.path
        if path == "/api/login":
            form = urllib.parse.parse_qs(body.decode("latin-1"))
            try:
                request = json.loads(form["request-json"][0])
            except (KeyError, ValueError):
                return self.reply_json({"status": "error", "errormessage": "no json"})
            if request.get("apikey") != s.args.api_key:
                return self.reply_json({"status": "error", "errormessage": "bad apikey"})
            session = secrets.token_hex(12)
            with s.lock:
                s.sessions.add(session)
            return self.reply_json({"status": "success", "message": "authenticated user", "session": session})
        if path == "/api/upload":
            parts = self.parts(body)
            try:
                request = json.loads(next(p["text"] for p in parts if p["name"] == "request-json"))
                data = next(p["data"] for p in parts if p["name"] == "file")
            except (StopIteration, ValueError):
                return self.reply_json({"status": "error", "errormessage": "no file"})
            if request.get("session") not in s.sessions:
                return self.reply_json({"status": "error", "errormessage": "no session"})
            submission = s.new_id()
            job = s.new_id()
            upload = os.path.join(s.args.workdir, "upload-%d" % submission)
            with open(upload, "wb") as f:
                f.write(data)
            with s.lock:
                s.submissions[submission] = {"job": job, "polls": 0}
                s.jobs[job] = {"status": "solving"}
            threading.Thread(target=s.solve, args=(job, upload), daemon=True).start()
            return self.reply_json({"status": "success", "subid": submission,
                                    "hash": hashlib.sha1(data).hexdigest()})
        match = re.fullmatch(r"/api/submissions/(\d+)", path)
        if match:
            submission = s.submissions.get(int(match.group(1)))
            if submission is None:
                return self.reply_json({"error_message": "no such submission"})
            submission["polls"] += 1
            # The job appears only at the second poll, as a queued service has it.
            jobs = [submission["job"]] if submission["polls"] > 1 else []
            return self.reply_json({"processing_started": "yes", "jobs": jobs, "job_calibrations": []})
        match = re.fullmatch(r"/api/jobs/(\d+)", path)
        if match:
            job = s.jobs.get(int(match.group(1)))
            if job is None:
                return self.reply_json({"error_message": "no such job"})
            return self.reply_json({"status": job["status"]})
        match = re.fullmatch(r"/api/jobs/(\d+)/info", path)
        if match:
            job = s.jobs.get(int(match.group(1)))
            if job is None or job["status"] != "success":
                return self.reply_json({"status": job["status"] if job else "failure"})
            return self.reply_json({"status": "success", "objects_in_field": [], "machine_tags": [], "tags": [],
                                    "original_filename": "field",
                                    "calibration": {"ra": job["ra"], "dec": job["dec"], "radius": 1.2,
                                                    "pixscale": 9.0, "orientation": 180.0, "parity": 1.0}})
        return self.reply_bytes(b"<html><body>Not found</body></html>", "text/html", 404)


def main():
    p = argparse.ArgumentParser()
    p.add_argument("--port-file", required=True)
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--script")
    p.add_argument("--record")
    p.add_argument("--workdir", required=True)
    p.add_argument("--api-key", default="test-api-key-0123")
    p.add_argument("--solve", action="store_true")
    p.add_argument("--scale-low", type=float)
    p.add_argument("--scale-high", type=float)
    p.add_argument("--fixed-ra", type=float, default=83.8221)
    p.add_argument("--fixed-dec", type=float, default=-5.3911)
    args = p.parse_args()
    if args.solve and not shutil.which("solve-field"):
        sys.exit("solve-field is missing: install the Debian package astrometry.net")
    Handler.service = Service(args)
    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)
    temp = args.port_file + ".part"
    with open(temp, "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(temp, args.port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
