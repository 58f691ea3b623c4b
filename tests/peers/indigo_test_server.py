#!/usr/bin/env python3
"""A scriptable INDIGO server for tests, on 127.0.0.1.

It speaks the INDIGO XML protocol (2.0, after the <switchProtocol/> handshake) and the
INDI-compatible 1.7 form to any other client, so libindi's own tools read and set its
properties. It is written apart from the program's INDIGO client library and shares no code
with it.

What it serves: the "Server" device with INFO and the DRIVERS switch (starting a driver
defines its device, stopping it deletes it), the devices of the loaded drivers, and whatever a
test defines. A test drives it through a control port, one JSON object per line, one JSON
answer per line ({"ok": true, ...} or {"ok": false, "error": "..."}):

  define {device, property: {name, type, group, label, perm, rule, state, items: [...]},
          announce: true, on_connect: false}      a property (on_connect: only while connected)
  update {device, name, state, items: {item: value}, message}
  delete {device, name (all when absent), message}
  announce {device, name}                         send a withheld definition now
  hold {device, name, on}                         take changes but never answer them
  message {device, text}
  image {device, width, height, pattern | path}   the image CCD_EXPOSURE answers with
  send_image {device}                             deliver CCD_IMAGE now
  blob_options {size_lie, url_size, url_port, url_host, line_length}
  raw {text | base64, client}                     bytes as they are, to every client or one
  flood {device, name, state, message, count, then, define} or {text, count}
                                                  count copies of one update (or, with define,
                                                  of its definition) or message at once;
                                                  with seconds (no count): as fast as each client
                                                  takes them, for that long
  flood_status {}                                 whether a timed flood still runs
  stall {on}                                      send nothing until released
  throttle {bytes_per_second}                     the XML stream to every client at that rate
                                                  (a slow link; 0: as fast as it goes)
  drop {}                                         close every client connection
  changes {clear}                                 every change received, in order
  clients {}                                      the connected clients
  http {stall_after, content_length, status, trickle_ms, bytes_per_second}
                                                  misbehave on BLOB URLs (trickle: one byte
                                                  every trickle_ms; bytes_per_second: a slow
                                                  steady link)
  http_requests {}                                the paths asked for
  load_driver {name} / unload_driver {name}
  quit {}

Run bare (as an installed bin/indigo_server), it listens on port 7624 without a control port.
"""

import argparse
import base64
import json
import os
import socket
import sys
import threading
import time
import xml.etree.ElementTree as ET
from xml.sax.saxutils import escape, quoteattr

VERSION = "2.0-orv-test"
BUILT = "built 2025-01-01 00:00"

# ---- model ---------------------------------------------------------------------------------


class Item:
    def __init__(self, name, label="", value=None, minimum=0.0, maximum=0.0, step=0.0, fmt="%g"):
        self.name = name
        self.label = label or name
        self.value = value
        self.min = minimum
        self.max = maximum
        self.step = step
        self.format = fmt


class Prop:
    def __init__(self, device, name, kind, items, group="Main", label="", perm="rw", rule="OneOfMany",
                 state="Idle"):
        self.device = device
        self.name = name
        self.kind = kind  # text, number, switch, light, blob
        self.items = items
        self.group = group
        self.label = label or name
        self.perm = perm
        self.rule = rule
        self.state = state
        self.announced = True
        self.hold = False
        self.on_connect = False

    def item(self, name):
        for i in self.items:
            if i.name == name:
                return i
        return None


KIND_NAMES = {"text": "Text", "number": "Number", "switch": "Switch", "light": "Light", "blob": "BLOB"}


def prop_from_json(device, p):
    kind = p.get("type", "text")
    if kind not in KIND_NAMES:
        raise ValueError("unknown property type " + kind)
    items = []
    for j in p.get("items", []):
        value = j.get("value")
        if value is None:
            value = {"text": "", "number": 0.0, "switch": False, "light": "Idle", "blob": b""}[kind]
        items.append(Item(j["name"], j.get("label", ""), value, j.get("min", 0.0), j.get("max", 0.0),
                          j.get("step", 0.0), j.get("format", "%g")))
    prop = Prop(device, p["name"], kind, items, p.get("group", "Main"), p.get("label", ""), p.get("perm", "rw"),
                p.get("rule", "OneOfMany"), p.get("state", "Idle"))
    return prop


def number_text(v):
    if isinstance(v, str):
        return v  # tests may send any text, "nan" included
    return "%.10g" % v


def item_text(prop, item):
    if prop.kind == "number":
        return number_text(item.value)
    if prop.kind == "switch":
        return "On" if item.value else "Off"
    if prop.kind == "light":
        return str(item.value)
    if prop.kind == "blob":
        return ""
    return escape(str(item.value))


def def_xml(prop, version, message=None):
    k = KIND_NAMES[prop.kind]
    attrs = "device=%s name=%s group=%s label=%s state=%s" % (
        quoteattr(prop.device), quoteattr(prop.name), quoteattr(prop.group), quoteattr(prop.label),
        quoteattr(prop.state))
    if prop.kind != "light":
        attrs += " perm=%s" % quoteattr(prop.perm)
    if prop.kind == "switch":
        attrs += " rule=%s" % quoteattr(prop.rule)
    if message:
        attrs += " message=%s" % quoteattr(message)
    out = ["<def%sVector %s>" % (k, attrs)]
    for i in prop.items:
        a = "name=%s label=%s" % (quoteattr(i.name), quoteattr(i.label))
        if prop.kind == "number":
            a += " format=%s min=%s max=%s step=%s" % (quoteattr(i.format), quoteattr(number_text(i.min)),
                                                       quoteattr(number_text(i.max)), quoteattr(number_text(i.step)))
            if version >= 0x200:
                a += " target=%s" % quoteattr(number_text(i.value))
        if prop.kind == "blob":
            out.append("<defBLOB %s/>" % a)
        else:
            out.append("<def%s %s>%s</def%s>" % (k, a, item_text(prop, i), k))
    out.append("</def%sVector>\n" % k)
    return "".join(out)


def set_xml(prop, version, names=None, message=None):
    k = KIND_NAMES[prop.kind]
    attrs = "device=%s name=%s state=%s" % (quoteattr(prop.device), quoteattr(prop.name), quoteattr(prop.state))
    if message:
        attrs += " message=%s" % quoteattr(message)
    out = ["<set%sVector %s>" % (k, attrs)]
    for i in prop.items:
        if names is not None and i.name not in names:
            continue
        a = "name=%s" % quoteattr(i.name)
        if prop.kind == "number" and version >= 0x200:
            a += " target=%s" % quoteattr(number_text(i.value))
        out.append("<one%s %s>%s</one%s>" % (k, a, item_text(prop, i), k))
    out.append("</set%sVector>\n" % k)
    return "".join(out)


def del_xml(device, name=None, message=None):
    a = "device=%s" % quoteattr(device)
    if name:
        a += " name=%s" % quoteattr(name)
    if message:
        a += " message=%s" % quoteattr(message)
    return "<delProperty %s/>\n" % a


def info_prop(device, interface, driver):
    return Prop(device, "INFO", "text", [
        Item("DEVICE_NAME", "Name", device),
        Item("DEVICE_VERSION", "Version", "1.0"),
        Item("DEVICE_INTERFACE", "Interface", str(interface)),
        Item("DEVICE_DRIVER", "Driver", driver),
        Item("VERSION", "Framework version", VERSION),
    ], group="General Info", perm="ro", state="Ok")


def connection_prop(device):
    return Prop(device, "CONNECTION", "switch", [Item("CONNECTED", "Connected", False),
                                                 Item("DISCONNECTED", "Disconnected", True)],
                group="Main", state="Ok")


def n(name, value, lo, hi, step, label=""):
    return Item(name, label or name, value, lo, hi, step)


def s(name, value, label=""):
    return Item(name, label or name, value)


# What each driver defines; the properties after CONNECTION appear once the device connects.
DRIVERS = {
    "indigo_ccd_simulator": ("CCD Imager Simulator", "CCD Imager Simulator", 2, lambda d: [
        Prop(d, "CCD_INFO", "number", [n("WIDTH", 1280, 0, 65535, 1), n("HEIGHT", 1024, 0, 65535, 1),
                                       n("BITS_PER_PIXEL", 16, 0, 32, 1), n("PIXEL_WIDTH", 5.2, 0, 100, 0.01),
                                       n("PIXEL_HEIGHT", 5.2, 0, 100, 0.01)], group="Camera", perm="ro",
             state="Ok"),
        Prop(d, "CCD_MODE", "switch", [s("RAW_16_1280x1024", True, "RAW 16 1280x1024")], group="Camera",
             state="Ok"),
        Prop(d, "CCD_EXPOSURE", "number", [n("EXPOSURE", 0, 0.001, 3600, 0.001)], group="Camera", state="Ok"),
        Prop(d, "CCD_IMAGE_FORMAT", "switch", [s("RAW", True), s("FITS", False)], group="Image", state="Ok"),
        Prop(d, "CCD_IMAGE", "blob", [Item("IMAGE", "Image", b"")], group="Image", perm="ro", state="Idle"),
        Prop(d, "CCD_GAIN", "number", [n("GAIN", 0, 0, 100, 1)], group="Camera", state="Ok"),
        Prop(d, "CCD_OFFSET", "number", [n("OFFSET", 0, 0, 255, 1)], group="Camera", state="Ok"),
    ]),
    "indigo_wheel_simulator": ("Filter Wheel Simulator", "Filter Wheel Simulator", 16, lambda d: [
        Prop(d, "WHEEL_SLOT", "number", [n("SLOT", 1, 1, 5, 1)], group="Filter wheel", state="Ok"),
        Prop(d, "WHEEL_SLOT_NAME", "text", [Item("SLOT_NAME_%d" % i, "Slot %d" % i, "Filter #%d" % i)
                                           for i in range(1, 6)], group="Filter wheel", state="Ok"),
    ]),
    "indigo_focuser_simulator": ("Focuser Simulator", "Focuser Simulator", 8, lambda d: [
        Prop(d, "FOCUSER_POSITION", "number", [n("POSITION", 0, 0, 10000, 1)], group="Focuser", state="Ok"),
        Prop(d, "FOCUSER_LIMITS", "number", [n("MIN_POSITION", 0, 0, 65535, 1), n("MAX_POSITION", 10000, 0, 65535, 1)],
             group="Focuser", state="Ok"),
        Prop(d, "FOCUSER_ABORT_MOTION", "switch", [s("ABORT_MOTION", False)], group="Focuser", state="Ok",
             rule="AnyOfMany"),
    ]),
    "indigo_mount_simulator": ("Mount Simulator", "Mount Simulator", 1, lambda d: [
        Prop(d, "MOUNT_EQUATORIAL_COORDINATES", "number", [n("RA", 0, 0, 24, 0), n("DEC", 90, -90, 90, 0)],
             group="Mount", state="Ok"),
        Prop(d, "MOUNT_PARK", "switch", [s("PARKED", True), s("UNPARKED", False)], group="Mount", state="Ok"),
        Prop(d, "MOUNT_TRACKING", "switch", [s("ON", False), s("OFF", True)], group="Mount", state="Ok"),
    ]),
}

# ---- server --------------------------------------------------------------------------------


class Client:
    def __init__(self, server, sock, number):
        self.server = server
        self.sock = sock
        self.id = number
        self.version = 0x107
        self.handshook = False
        self.blob_modes = {}
        self.outgoing = []
        self.cond = threading.Condition()
        self.alive = True
        self.get_properties = 0

    def queue(self, data):
        if isinstance(data, str):
            data = data.encode("utf-8")
        with self.cond:
            if self.alive:
                self.outgoing.append(data)
                self.cond.notify_all()

    def writer(self):
        while True:
            with self.cond:
                while self.alive and (not self.outgoing or self.server.stalled):
                    self.cond.wait(0.2)
                if not self.alive:
                    return
                chunk = self.outgoing.pop(0)
            try:
                rate = self.server.stream_rate
                if not rate:
                    self.sock.sendall(chunk)
                else:
                    # A slow, steady link: tenths of a second's worth at a time.
                    step = max(1, int(rate) // 10)
                    for i in range(0, len(chunk), step):
                        if not self.alive:
                            return
                        self.sock.sendall(chunk[i:i + step])
                        time.sleep(0.1)
            except OSError:
                self.close()
                return

    def close(self):
        with self.cond:
            self.alive = False
            self.cond.notify_all()
        try:
            self.sock.shutdown(socket.SHUT_RDWR)
        except OSError:
            pass

    def blob_mode(self, device, name):
        return self.blob_modes.get((device, name), self.blob_modes.get((device, ""), "Never"))


class Server:
    def __init__(self, port, bare, legacy=False):
        self.legacy = legacy   # answer every client in the INDI-compatible 1.7 form
        self.lock = threading.RLock()
        self.devices = {}   # device -> {name: Prop}, in definition order
        self.clients = []
        self.changes = []
        self.next_client = 1
        self.stalled = False
        self.stream_rate = 0
        self.flooding = False
        self.port = port
        self.images = {}
        self.blobs = {}
        self.blob_serial = 0
        self.encoded = {}   # inline messages already encoded, so a repeated image costs no time
        self.blob_options = {"size_lie": None, "url_size": False, "url_port": None, "url_host": "127.0.0.1",
                              "line_length": 74}
        self.http = {"stall_after": None, "content_length": None, "status": 200, "trickle_ms": None,
                     "bytes_per_second": None}
        self.http_requests = []
        self.loaded = {}
        self.quit = threading.Event()
        if not bare:
            self.add(info_prop("Server", 0, "indigo_server"))
            self.add(Prop("Server", "DRIVERS", "switch", [Item(k, v[0], False) for k, v in DRIVERS.items()],
                          group="Main", rule="AnyOfMany", state="Ok"))

    # -- model (under self.lock) --

    def add(self, prop):
        self.devices.setdefault(prop.device, {})[prop.name] = prop

    def find(self, device, name):
        return self.devices.get(device, {}).get(name)

    def connected(self, device):
        c = self.find(device, "CONNECTION")
        return c is None or bool(c.item("CONNECTED") and c.item("CONNECTED").value)

    def visible(self, prop):
        return prop.announced and (not prop.on_connect or self.connected(prop.device))

    def broadcast(self, build):
        for c in list(self.clients):
            if c.handshook:
                text = build(c)
                if text:
                    c.queue(text)

    def define(self, prop, message=None):
        self.add(prop)
        if self.visible(prop):
            self.broadcast(lambda c: def_xml(prop, c.version, message))

    def update(self, prop, names=None, message=None):
        if self.visible(prop):
            self.broadcast(lambda c: set_xml(prop, c.version, names, message))

    def delete(self, device, name=None, message=None):
        props = self.devices.get(device, {})
        if name:
            prop = props.pop(name, None)
            if prop and self.visible(prop):
                self.broadcast(lambda c: del_xml(device, name, message))
        else:
            self.devices.pop(device, None)
            self.broadcast(lambda c: del_xml(device, None, message))

    def load_driver(self, driver):
        if driver not in DRIVERS or driver in self.loaded:
            return
        label, device, interface, extra = DRIVERS[driver]
        self.loaded[driver] = device
        drivers = self.find("Server", "DRIVERS")
        if drivers is not None and drivers.item(driver) is not None:
            drivers.item(driver).value = True
        self.define(info_prop(device, interface, driver))
        self.define(connection_prop(device))
        for p in extra(device):
            p.on_connect = True
            self.add(p)

    def unload_driver(self, driver):
        device = self.loaded.pop(driver, None)
        drivers = self.find("Server", "DRIVERS")
        if drivers is not None and drivers.item(driver) is not None:
            drivers.item(driver).value = False
        if device:
            self.delete(device)

    def set_connected(self, device, on):
        for p in self.devices.get(device, {}).values():
            if p.on_connect and p.announced:
                if on:
                    self.broadcast(lambda c, p=p: def_xml(p, c.version))
                else:
                    self.broadcast(lambda c, p=p: del_xml(device, p.name))

    # -- BLOBs --

    def image_of(self, device):
        if device in self.images:
            return self.images[device]
        info = self.find(device, "CCD_INFO")
        w = int(info.item("WIDTH").value) if info else 64
        h = int(info.item("HEIGHT").value) if info else 64
        self.images[device] = (ramp(w, h), ".raw")
        return self.images[device]

    def send_blob(self, prop, item_name, data, fmt):
        item = prop.item(item_name)
        if item is None:
            return
        item.value = data
        prop.state = "Ok"
        self.blob_serial += 1
        key = "%d%s" % (self.blob_serial, fmt)
        self.blobs[key] = data
        for old in sorted(self.blobs, key=lambda k: int(k.split(".")[0]))[:-8]:
            del self.blobs[old]
        opts = self.blob_options
        size = opts["size_lie"] if opts["size_lie"] is not None else len(data)
        head = "<setBLOBVector device=%s name=%s state='Ok'>" % (quoteattr(prop.device), quoteattr(prop.name))
        for c in list(self.clients):
            if not c.handshook:
                continue
            mode = c.blob_mode(prop.device, prop.name)
            if mode == "Never":
                continue
            if mode == "URL" and c.version >= 0x200:
                port = opts["url_port"] or self.port
                url = "http://%s:%d/blob/%s" % (opts["url_host"], port, key)
                a = "name=%s format=%s url=%s" % (quoteattr(item_name), quoteattr(fmt), quoteattr(url))
                if opts["url_size"]:
                    a += " size='%d'" % size
                c.queue(head + "<oneBLOB %s/></setBLOBVector>\n" % a)
                continue
            line = 0 if c.version >= 0x200 else opts["line_length"]
            key = (id(data), len(data), line, size, fmt, prop.device, prop.name, item_name)
            if key not in self.encoded:
                text = base64.b64encode(data)
                if line:
                    text = b"\n".join(text[i:i + line] for i in range(0, len(text), line))
                a = "name=%s size='%d' enclen='%d' format=%s" % (quoteattr(item_name), size, len(text),
                                                                 quoteattr(fmt))
                if len(self.encoded) > 4:
                    self.encoded.clear()
                self.encoded[key] = (head + "<oneBLOB %s>" % a).encode() + text + b"</oneBLOB></setBLOBVector>\n"
            c.queue(self.encoded[key])

    def expose(self, device, seconds):
        exp = self.find(device, "CCD_EXPOSURE")

        def finish():
            time.sleep(max(0.0, min(float(seconds), 60.0)))
            with self.lock:
                image = self.find(device, "CCD_IMAGE")
                if image is not None and image.items:
                    data, fmt = self.image_of(device)
                    self.send_blob(image, image.items[0].name, data, fmt)
                if exp is not None:
                    exp.state = "Ok"
                    exp.items[0].value = 0
                    self.update(exp)
        threading.Thread(target=finish, daemon=True).start()

    # -- what clients send --

    def on_change(self, client, kind, device, name, values):
        with self.lock:
            self.changes.append({"client": client.id, "version": client.version, "type": kind, "device": device,
                                 "name": name, "items": values})
            prop = self.find(device, name)
            if prop is None or prop.hold or prop.kind != kind:
                return
            for item_name, text in values.items():
                item = prop.item(item_name)
                if item is None:
                    continue
                if kind == "switch":
                    on = text.strip() == "On"
                    if on and prop.rule != "AnyOfMany":
                        for other in prop.items:
                            other.value = False
                    item.value = on
                elif kind == "number":
                    try:
                        item.value = float(text)
                    except ValueError:
                        pass
                else:
                    item.value = text
            if device == "Server" and name == "DRIVERS":
                for item_name in values:
                    item = prop.item(item_name)
                    if item is not None:
                        (self.load_driver if item.value else self.unload_driver)(item_name)
            if name == "CCD_EXPOSURE" and "EXPOSURE" in values:
                prop.state = "Busy"
                self.update(prop)
                self.expose(device, prop.item("EXPOSURE").value)
                return
            prop.state = "Ok"
            self.update(prop)
            if name == "CONNECTION":
                self.set_connected(device, self.connected(device))

    def on_get_properties(self, client, el):
        with self.lock:
            client.get_properties += 1
            if not client.handshook:
                version = el.get("version", "1.7")
                if self.legacy:
                    pass
                elif version.startswith("2"):
                    client.version = 0x200
                elif el.get("switch", "").startswith("2"):
                    client.version = 0x200
                    client.queue("<switchProtocol version='2.0'/>\n")
                client.handshook = True
            device, name = el.get("device"), el.get("name")
            for d, props in self.devices.items():
                if device and d != device:
                    continue
                for p in props.values():
                    if (not name or p.name == name) and self.visible(p):
                        client.queue(def_xml(p, client.version))

    def on_element(self, client, el):
        tag = el.tag
        if tag == "getProperties":
            self.on_get_properties(client, el)
        elif tag == "enableBLOB":
            with self.lock:
                client.blob_modes[(el.get("device", ""), el.get("name", ""))] = (el.text or "").strip()
        elif tag.startswith("new") and tag.endswith("Vector"):
            kind = tag[3:-6].lower()
            values = {}
            for child in el:
                values[child.get("name", "")] = child.text or ""
            self.on_change(client, kind, el.get("device", ""), el.get("name", ""), values)

    def serve_client(self, sock):
        first = b""
        try:
            sock.settimeout(None)
            first = sock.recv(65536)
        except OSError:
            pass
        if not first:
            sock.close()
            return
        if first.startswith(b"GET "):
            self.serve_http(sock, first)
            return
        with self.lock:
            client = Client(self, sock, self.next_client)
            self.next_client += 1
            self.clients.append(client)
        threading.Thread(target=client.writer, daemon=True).start()
        parser = ET.XMLPullParser(events=("start", "end"))
        parser.feed(b"<stream>")
        depth = 0
        root = None
        data = first
        try:
            while data:
                parser.feed(data)
                for event, el in parser.read_events():
                    if event == "start":
                        depth += 1
                        if depth == 1:
                            root = el
                    else:
                        depth -= 1
                        if depth == 1:
                            self.on_element(client, el)
                            root.remove(el)
                data = sock.recv(65536)
        except (OSError, ET.ParseError):
            pass
        with self.lock:
            if client in self.clients:
                self.clients.remove(client)
        client.close()
        sock.close()

    def serve_http(self, sock, request):
        path = request.split(b" ")[1].decode("latin-1") if len(request.split(b" ")) > 1 else ""
        with self.lock:
            self.http_requests.append(path)
            data = self.blobs.get(path.rsplit("/", 1)[-1])
            opts = dict(self.http)
        try:
            if data is None:
                sock.sendall(b"HTTP/1.1 404 Not Found\r\nContent-Length: 0\r\nConnection: close\r\n\r\n")
            else:
                length = opts["content_length"] if opts["content_length"] is not None else len(data)
                status = opts["status"]
                sock.sendall(("HTTP/1.1 %d %s\r\nContent-Type: application/octet-stream\r\nContent-Length: %d\r\n"
                              "Connection: close\r\n\r\n" % (status, "OK" if status == 200 else "Error",
                                                             length)).encode())
                if opts["trickle_ms"]:
                    # Just fast enough never to be silent for long, until the client goes.
                    for i in range(len(data)):
                        sock.sendall(data[i:i + 1])
                        time.sleep(opts["trickle_ms"] / 1000.0)
                elif opts["bytes_per_second"]:
                    # A slow, steady link: tenths of a second's worth at a time.
                    step = max(1, int(opts["bytes_per_second"]) // 10)
                    for i in range(0, len(data), step):
                        sock.sendall(data[i:i + step])
                        time.sleep(0.1)
                elif opts["stall_after"] is not None:
                    sock.sendall(data[:opts["stall_after"]])
                    # Holds the connection open, sending nothing, until the client gives up.
                    sock.settimeout(120)
                    while sock.recv(4096):
                        pass
                else:
                    sock.sendall(data)
        except OSError:
            pass
        sock.close()

    def accept_loop(self, listener):
        while not self.quit.is_set():
            try:
                sock, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=self.serve_client, args=(sock,), daemon=True).start()

    # -- control --

    def command(self, c):
        cmd = c.get("cmd")
        with self.lock:
            if cmd == "ping":
                return {}
            if cmd == "define":
                prop = prop_from_json(c["device"], c["property"])
                prop.announced = c.get("announce", True)
                prop.on_connect = c.get("on_connect", False)
                self.define(prop, c.get("message"))
                return {}
            if cmd == "update":
                prop = self.find(c["device"], c["name"])
                if prop is None:
                    raise ValueError("no property %s.%s" % (c["device"], c["name"]))
                if "state" in c:
                    prop.state = c["state"]
                items = c.get("items", {})
                for name, value in items.items():
                    item = prop.item(name)
                    if item is None:
                        raise ValueError("no item " + name)
                    item.value = value
                self.update(prop, list(items) if items else None, c.get("message"))
                return {}
            if cmd == "delete":
                self.delete(c["device"], c.get("name"), c.get("message"))
                return {}
            if cmd == "announce":
                prop = self.find(c["device"], c["name"])
                prop.announced = True
                if self.visible(prop):
                    self.broadcast(lambda cl: def_xml(prop, cl.version))
                return {}
            if cmd == "hold":
                self.find(c["device"], c["name"]).hold = c.get("on", True)
                return {}
            if cmd == "message":
                a = "message=%s" % quoteattr(c.get("text", ""))
                if c.get("device"):
                    a = "device=%s " % quoteattr(c["device"]) + a
                self.broadcast(lambda cl: "<message %s/>\n" % a)
                return {}
            if cmd == "image":
                if "path" in c:
                    with open(c["path"], "rb") as f:
                        data = f.read()
                else:
                    data = ramp(int(c["width"]), int(c["height"]))
                self.images[c["device"]] = (data, c.get("format", ".raw"))
                self.encoded.clear()
                return {"bytes": len(data)}
            if cmd == "send_image":
                prop = self.find(c["device"], c.get("name", "CCD_IMAGE"))
                data, fmt = self.image_of(c["device"])
                self.send_blob(prop, prop.items[0].name, data, fmt)
                return {"bytes": len(data)}
            if cmd == "blob_options":
                self.blob_options.update({k: v for k, v in c.items() if k in self.blob_options})
                return {}
            if cmd == "raw":
                data = base64.b64decode(c["base64"]) if "base64" in c else c.get("text", "").encode("utf-8")
                for cl in list(self.clients):
                    if "client" not in c or cl.id == c["client"]:
                        cl.queue(data)
                return {}
            if cmd == "flood":
                # count copies of one update (its state as it stands, or as given) or of one
                # message, queued to every client at once; optionally followed by one more
                # update in another state ("then").
                count = int(c.get("count", 1))
                if "name" in c:
                    prop = self.find(c["device"], c["name"])
                    if prop is None:
                        raise ValueError("no property %s.%s" % (c["device"], c["name"]))
                    if "state" in c:
                        prop.state = c["state"]
                    if c.get("define", False):
                        build = lambda cl: def_xml(prop, cl.version, c.get("message"))
                    else:
                        build = lambda cl: set_xml(prop, cl.version, None, c.get("message"))
                else:
                    a = "message=%s" % quoteattr(c.get("text", ""))
                    build = lambda cl: "<message %s/>\n" % a
                if "seconds" in c:
                    threading.Thread(target=self.timed_flood, args=(float(c["seconds"]), build),
                                     daemon=True).start()
                    self.flooding = True
                    return {}
                for cl in list(self.clients):
                    cl.queue(build(cl).encode("utf-8") * count)
                if "then" in c:
                    prop.state = c["then"]
                    self.update(prop)
                return {}
            if cmd == "stall":
                self.stalled = c.get("on", True)
                for cl in list(self.clients):
                    with cl.cond:
                        cl.cond.notify_all()
                return {}
            if cmd == "flood_status":
                return {"running": self.flooding}
            if cmd == "throttle":
                self.stream_rate = int(c.get("bytes_per_second", 0))
                return {}
            if cmd == "drop":
                for cl in list(self.clients):
                    cl.close()
                return {}
            if cmd == "changes":
                out = list(self.changes)
                if c.get("clear"):
                    self.changes.clear()
                return {"changes": out}
            if cmd == "clients":
                return {"clients": [{"id": cl.id, "version": cl.version, "get_properties": cl.get_properties,
                                     "blob_modes": ["%s|%s|%s" % (d, nm, m) for (d, nm), m in cl.blob_modes.items()]}
                                    for cl in self.clients if cl.handshook]}
            if cmd == "http":
                self.http.update({k: v for k, v in c.items() if k in self.http})
                return {}
            if cmd == "http_requests":
                return {"paths": list(self.http_requests)}
            if cmd == "load_driver":
                self.load_driver(c["name"])
                return {}
            if cmd == "unload_driver":
                self.unload_driver(c["name"])
                return {}
            if cmd == "quit":
                self.quit.set()
                return {}
        raise ValueError("unknown command %r" % cmd)

    def timed_flood(self, seconds, build):
        # Copies in batches, each client topped up whenever it has sent what it had, so the
        # flood is as fast as the client reads and never piles up here.
        end = time.time() + seconds
        try:
            while time.time() < end and not self.quit.is_set():
                with self.lock:
                    clients = list(self.clients)
                for cl in clients:
                    if cl.handshook and len(cl.outgoing) < 4:
                        cl.queue(build(cl).encode("utf-8") * 500)
                time.sleep(0.002)
        finally:
            self.flooding = False

    def serve_control(self, sock):
        f = sock.makefile("rwb")
        for line in f:
            try:
                answer = self.command(json.loads(line))
                answer["ok"] = True
            except Exception as e:  # the test sees every mistake as an answer
                answer = {"ok": False, "error": "%s: %s" % (type(e).__name__, e)}
            f.write((json.dumps(answer) + "\n").encode())
            f.flush()
        sock.close()

    def control_loop(self, listener):
        while not self.quit.is_set():
            try:
                sock, _ = listener.accept()
            except OSError:
                return
            threading.Thread(target=self.serve_control, args=(sock,), daemon=True).start()


def ramp(width, height):
    """16-bit little-endian samples that tell their own position."""
    row = bytearray()
    for x in range(width):
        v = (x * 37) & 0xFFFF
        row += bytes((v & 0xFF, v >> 8))
    out = bytearray()
    for y in range(height):
        shift = (y * 2 * 11) % len(row) if row else 0
        out += row[shift:] + row[:shift]
    return bytes(out)


def listen(port):
    s = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind(("127.0.0.1", port))
    s.listen(64)
    return s


def main():
    ap = argparse.ArgumentParser(add_help=False)
    ap.add_argument("--help", action="store_true")
    ap.add_argument("--port", type=int, default=int(os.environ.get("ORV_INDIGO_TEST_PORT", "7624")))
    ap.add_argument("--control-port", type=int,
                    default=int(os.environ.get("ORV_INDIGO_TEST_CONTROL_PORT", "-1")))
    ap.add_argument("--bare", action="store_true", help="no Server device")
    ap.add_argument("--legacy", action="store_true", help="speak only the INDI-compatible 1.7 form")
    ap.add_argument("--load", default="", help="drivers to load at start, comma separated")
    args, _ = ap.parse_known_args()
    if args.help:
        print("INDIGO server v.%s %s\nA scriptable INDIGO server for tests.\n"
              "usage: indigo_server [--port N] [--control-port N] [--bare] [--legacy] [--load driver,...]" % (VERSION, BUILT))
        return 0
    server_socket = listen(args.port)
    port = server_socket.getsockname()[1]
    server = Server(port, args.bare, args.legacy)
    for d in filter(None, args.load.split(",")):
        server.load_driver(d)
    control_port = -1
    if args.control_port >= 0:
        control = listen(args.control_port)
        control_port = control.getsockname()[1]
        threading.Thread(target=server.control_loop, args=(control,), daemon=True).start()
    threading.Thread(target=server.accept_loop, args=(server_socket,), daemon=True).start()
    print("READY %d %d" % (port, control_port), flush=True)
    try:
        while not server.quit.wait(0.5):
            pass
    except KeyboardInterrupt:
        pass
    return 0


if __name__ == "__main__":
    sys.exit(main())
