#!/usr/bin/env python3
"""Stand-in desktop notification server on a private D-Bus session bus.

Owns "org.freedesktop.Notifications" and answers Notify, CloseNotification, GetCapabilities
and GetServerInformation as freedesktop notification servers answer them;
every Notify is logged (JSON Lines) with its application name, replaced id, summary, body and
the hints that carry plain values (the sound choice among them).
Speaks the D-Bus wire protocol itself, so it needs nothing beyond Python.

Usage: notifications.py BUS_ADDRESS LOG READY_FILE
"""
import json
import os
import socket
import struct
import sys
import time

address, log_path, ready_path = sys.argv[1:4]


# ---- Marshalling (little endian) -----------------------------------------------------------

ALIGN = {"y": 1, "b": 4, "n": 2, "q": 2, "i": 4, "u": 4, "x": 8, "t": 8, "d": 8, "h": 4,
         "s": 4, "o": 4, "g": 1, "a": 4, "(": 8, "{": 8, "v": 1}
FIXED = {"y": "B", "b": "I", "n": "h", "q": "H", "i": "i", "u": "I", "x": "q", "t": "Q",
         "d": "d", "h": "I"}


def single_type(signature, start):
    """End index of the one complete type that begins at `start`."""
    char = signature[start]
    if char == "a":
        return single_type(signature, start + 1)
    if char in "({":
        close = ")" if char == "(" else "}"
        index = start + 1
        while signature[index] != close:
            index = single_type(signature, index)
        return index + 1
    return start + 1


def split_types(signature):
    types, index = [], 0
    while index < len(signature):
        end = single_type(signature, index)
        types.append(signature[index:end])
        index = end
    return types


class Reader:
    def __init__(self, data, offset=0):
        self.data, self.offset = data, offset

    def align(self, size):
        self.offset += (-self.offset) % size

    def value(self, kind):
        self.align(ALIGN[kind[0]])
        char = kind[0]
        if char in FIXED:
            fmt = "<" + FIXED[char]
            (result,) = struct.unpack_from(fmt, self.data, self.offset)
            self.offset += struct.calcsize(fmt)
            return result
        if char in "so":
            (length,) = struct.unpack_from("<I", self.data, self.offset)
            text = self.data[self.offset + 4:self.offset + 4 + length].decode()
            self.offset += 4 + length + 1
            return text
        if char == "g":
            length = self.data[self.offset]
            text = self.data[self.offset + 1:self.offset + 1 + length].decode()
            self.offset += 1 + length + 1
            return text
        if char == "v":
            signature = self.value("g")
            return self.value(signature)
        if char == "a":
            (length,) = struct.unpack_from("<I", self.data, self.offset)
            self.offset += 4
            element = kind[1:]
            self.align(ALIGN[element[0]])
            end = self.offset + length
            items = []
            while self.offset < end:
                items.append(self.value(element))
            if element.startswith("{"):
                return dict(items)
            return items
        if char in "({":
            self.align(8)
            return tuple(self.value(part) for part in split_types(kind[1:-1]))
        raise ValueError("unsupported type " + kind)


class Writer:
    def __init__(self):
        self.data = bytearray()

    def align(self, size):
        self.data.extend(b"\0" * ((-len(self.data)) % size))

    def value(self, kind, value):
        self.align(ALIGN[kind[0]])
        char = kind[0]
        if char in FIXED:
            self.data.extend(struct.pack("<" + FIXED[char], value))
        elif char in "so":
            encoded = value.encode()
            self.data.extend(struct.pack("<I", len(encoded)) + encoded + b"\0")
        elif char == "g":
            encoded = value.encode()
            self.data.extend(bytes([len(encoded)]) + encoded + b"\0")
        elif char == "v":
            signature, inner = value
            self.value("g", signature)
            self.value(signature, inner)
        elif char == "a":
            at = len(self.data)
            self.data.extend(b"\0\0\0\0")
            element = kind[1:]
            self.align(ALIGN[element[0]])
            start = len(self.data)
            for item in (value.items() if element.startswith("{") else value):
                self.value(element, item)
            struct.pack_into("<I", self.data, at, len(self.data) - start)
        elif char in "({":
            self.align(8)
            for part, item in zip(split_types(kind[1:-1]), value):
                self.value(part, item)
        else:
            raise ValueError("unsupported type " + kind)


# ---- Messages ------------------------------------------------------------------------------

METHOD_CALL, METHOD_RETURN, ERROR, SIGNAL = 1, 2, 3, 4
NO_REPLY_EXPECTED = 0x1
FIELD_CODES = {"path": (1, "o"), "interface": (2, "s"), "member": (3, "s"),
               "error": (4, "s"), "reply_serial": (5, "u"), "destination": (6, "s"),
               "sender": (7, "s"), "signature": (8, "g")}
FIELD_NAMES = {code: name for name, (code, _) in FIELD_CODES.items()}


class Connection:
    def __init__(self, path):
        self.sock = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.sock.connect(path)
        self.buffer = b""
        self.serial = 0
        self.sock.sendall(b"\0AUTH EXTERNAL " + str(os.getuid()).encode().hex().encode() +
                          b"\r\n")
        while b"\r\n" not in self.buffer:
            self.buffer += self.sock.recv(4096)
        line, self.buffer = self.buffer.split(b"\r\n", 1)
        if not line.startswith(b"OK"):
            raise RuntimeError("the bus refused us: " + line.decode())
        self.sock.sendall(b"BEGIN\r\n")

    def send(self, kind, fields, signature="", body=(), flags=0):
        self.serial += 1
        payload = Writer()
        for part, item in zip(split_types(signature), body):
            payload.value(part, item)
        header_fields = [(FIELD_CODES[name][0], (FIELD_CODES[name][1], value))
                         for name, value in fields.items()]
        if signature:
            header_fields.append((8, ("g", signature)))
        header = Writer()
        header.data.extend(struct.pack("<cBBBII", b"l", kind, flags, 1, len(payload.data),
                                       self.serial))
        header.value("a(yv)", header_fields)
        header.align(8)
        self.sock.sendall(bytes(header.data) + bytes(payload.data))
        return self.serial

    def receive(self):
        while True:
            if len(self.buffer) >= 16:
                body_length, _, fields_length = struct.unpack_from("<III", self.buffer, 4)
                header_end = 16 + fields_length + ((-(16 + fields_length)) % 8)
                total = header_end + body_length
                if len(self.buffer) >= total:
                    message, self.buffer = self.buffer[:total], self.buffer[total:]
                    return self.parse(message, header_end)
            chunk = self.sock.recv(65536)
            if not chunk:
                raise EOFError
            self.buffer += chunk

    @staticmethod
    def parse(message, header_end):
        kind, flags = message[1], message[2]
        (serial,) = struct.unpack_from("<I", message, 8)
        reader = Reader(message, 12)
        fields = {FIELD_NAMES.get(code, code): value for code, value in reader.value("a(yv)")}
        body = []
        signature = fields.get("signature", "")
        if signature:
            body_reader = Reader(message, header_end)
            # Alignment counts from the start of the message, and the body starts 8-aligned.
            body = [body_reader.value(part) for part in split_types(signature)]
        return {"type": kind, "flags": flags, "serial": serial, "fields": fields, "body": body}

    def call(self, destination, path, interface, member, signature="", body=()):
        serial = self.send(METHOD_CALL, {"destination": destination, "path": path,
                                         "interface": interface, "member": member},
                           signature, body)
        while True:
            message = self.receive()
            if message["fields"].get("reply_serial") == serial:
                return message


# ---- The server ----------------------------------------------------------------------------

def log(entry):
    entry["at"] = time.time()
    with open(log_path, "a", encoding="utf-8") as out:
        out.write(json.dumps(entry) + "\n")


def main():
    path = dict(part.split("=", 1) for part in address.split(":", 1)[1].split(","))["path"]
    bus = Connection(path)
    bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "Hello")
    reply = bus.call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                     "RequestName", "su", ("org.freedesktop.Notifications", 4))
    if reply["type"] != METHOD_RETURN or reply["body"] != [1]:
        raise RuntimeError("could not own org.freedesktop.Notifications: %r" % reply)
    with open(ready_path, "w", encoding="utf-8") as ready:
        ready.write("ready\n")

    next_id = 0
    while True:
        message = bus.receive()
        if message["type"] != METHOD_CALL:
            continue
        fields = message["fields"]
        member, interface = fields.get("member"), fields.get("interface")
        answer = {"destination": fields.get("sender"), "reply_serial": message["serial"]}
        quiet = message["flags"] & NO_REPLY_EXPECTED
        if interface in (None, "org.freedesktop.Notifications") and member == "Notify":
            app, replaces, _icon, summary, body, actions, hints, timeout = message["body"]
            next_id = replaces or next_id + 1
            plain = {name: value for name, value in hints.items()
                     if isinstance(value, (bool, int, float, str))}
            log({"event": "Notify", "app": app, "replacesId": replaces, "summary": summary,
                 "body": body, "actions": actions, "hints": plain, "timeout": timeout,
                 "id": next_id})
            reply = ("u", (next_id,))
        elif member == "CloseNotification":
            log({"event": "CloseNotification", "id": message["body"][0]})
            reply = ("", ())
        elif member == "GetCapabilities":
            reply = ("as", (["body", "actions"],))
        elif member == "GetServerInformation":
            reply = ("ssss", ("e2e-notifications", "Quillmere whole-program run", "1", "1.2"))
        elif member == "Ping":
            reply = ("", ())
        else:
            if not quiet:
                bus.send(ERROR, dict(answer, error="org.freedesktop.DBus.Error.UnknownMethod"),
                         "s", ("no method " + str(member),))
            continue
        if not quiet:
            bus.send(METHOD_RETURN, answer, *reply)


try:
    main()
except EOFError:
    pass
