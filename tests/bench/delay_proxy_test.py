#!/usr/bin/env python3
"""The benchmark's delay line (dralun-delay-proxy) in front of an echo
server on a Unix socket: the bytes come back whole and in order, a round
trip takes at least the delay, what is sent ahead stays ahead (a burst of
messages takes about one round trip, not one per message), and thousands
of short round trips lose nothing (a byte falling due at the wrong moment
once waited for ever).

Usage: delay_proxy_test.py PATH_OF_dralun-delay-proxy
"""
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROUND_TRIP = 0.200  # seconds; far above a loaded machine's scheduling delays
MESSAGES = 5        # sent 10 ms apart: all back after about one round trip
LARGE = 4 << 20     # bytes, more than the proxy queues before it stops reading
SHORT_TRIPS = 3000  # at SHORT_DELAY one way: the old fault lost one within 2,000
SHORT_DELAY = 0.000005  # about one turn of the proxy's loop


def echo_server(path):
    listener = socket.socket(socket.AF_UNIX)
    listener.bind(path)
    listener.listen(1)

    def serve():
        connection, _ = listener.accept()
        while True:
            data = connection.recv(65536)
            if not data:
                connection.close()
                return
            connection.sendall(data)

    threading.Thread(target=serve, daemon=True).start()


def receive(connection, size):
    data = b""
    while len(data) < size:
        chunk = connection.recv(65536)
        if not chunk:
            sys.exit(f"FAIL: connection ended after {len(data)} of {size} bytes")
        data += chunk
    return data


class Proxy:
    def __init__(self, program, one_way, upstream):
        self.process = subprocess.Popen([program, repr(one_way * 1000), upstream],
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)
        port = int(self.process.stdout.readline())
        self.client = socket.create_connection(("127.0.0.1", port))
        self.client.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        self.client.settimeout(30)  # a lost byte fails the test instead of hanging it

    def end(self):
        self.client.close()
        self.process.stdin.close()
        if self.process.wait(timeout=10) != 0:
            sys.exit("FAIL: the proxy did not end cleanly with its standard input")

    def kill(self):
        if self.process.poll() is None:
            self.process.kill()


def check_delay_and_order(client):
    start = time.monotonic()
    client.sendall(b"ping")
    if receive(client, 4) != b"ping":
        sys.exit("FAIL: the echo differs")
    single = time.monotonic() - start
    if single < ROUND_TRIP:
        sys.exit(f"FAIL: a round trip took {single * 1000:.1f} ms, less than the delay")

    start = time.monotonic()
    for i in range(MESSAGES):
        client.sendall(b"message %d;" % i)
        time.sleep(0.010)
    expected = b"".join(b"message %d;" % i for i in range(MESSAGES))
    echoed = receive(client, len(expected))
    burst = time.monotonic() - start
    if echoed != expected:
        sys.exit("FAIL: the messages came back changed or out of order")
    if burst > 0.7 * MESSAGES * ROUND_TRIP:  # one round trip each: 5 * ROUND_TRIP
        sys.exit(f"FAIL: {MESSAGES} messages sent ahead took {burst * 1000:.0f} ms: "
                 "each waited for the one before")

    large = os.urandom(LARGE)
    sender = threading.Thread(target=client.sendall, args=(large,))
    sender.start()
    echoed = receive(client, LARGE)
    sender.join()
    if echoed != large:
        sys.exit("FAIL: a large transfer came back changed")
    print(f"round trip {single * 1000:.1f} ms, {MESSAGES} messages sent ahead "
          f"{burst * 1000:.1f} ms")


def check_short_trips(client):
    for i in range(SHORT_TRIPS):
        message = b"%d;" % i
        client.sendall(message)
        try:
            if receive(client, len(message)) != message:
                sys.exit(f"FAIL: short round trip {i} came back changed")
        except socket.timeout:
            sys.exit(f"FAIL: short round trip {i} never came back")


def main():
    directory = tempfile.mkdtemp(prefix="dralun-proxy-test.")
    proxies = []
    try:
        for one_way, check in ((ROUND_TRIP / 2, check_delay_and_order),
                               (SHORT_DELAY, check_short_trips)):
            path = os.path.join(directory, f"echo{len(proxies)}")
            echo_server(path)
            proxies.append(Proxy(sys.argv[1], one_way, path))
            check(proxies[-1].client)
            proxies[-1].end()
    finally:
        for proxy in proxies:
            proxy.kill()
        shutil.rmtree(directory)


if __name__ == "__main__":
    main()
