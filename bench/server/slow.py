#!/usr/bin/env python3
"""Holds N connections that send a request's headers one byte at a time (slow clients).

    slow.py HOST PORT N SECONDS

Each connection sends a byte every half second, staying inside the server's header deadline, and
opens again when the server closes it. Stops after SECONDS.
"""
import selectors
import socket
import sys
import time

host, port, count, seconds = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
request = (b"POST /ODBBaFaLiya.asmx/GameTieYing HTTP/1.1\r\nHost: x\r\n"
           + b"X-Slow: " + b"a" * 4000 + b"\r\n\r\n")
end = time.monotonic() + seconds
conns = {}


def connect():
    s = socket.create_connection((host, port))
    s.setblocking(False)
    conns[s] = 0


for _ in range(count):
    connect()
while time.monotonic() < end:
    for s in list(conns):
        try:
            s.send(request[conns[s]:conns[s] + 1])
            conns[s] += 1
            if conns[s] >= len(request):
                conns[s] = 0
        except (BlockingIOError, InterruptedError):
            pass
        except OSError:
            s.close()
            del conns[s]
            connect()
    time.sleep(0.5)
