#!/usr/bin/env python3
"""A tiny SNTP responder on loopback for the demo and for tests. It answers every
request with the machine's real UTC time, moved by an optional offset, and never
touches the clock itself.

Usage: sntp_responder.py PORT [--offset-ms N] [--also ADDRESS]
  PORT 0 picks a free port; the port in use is printed on the first line of
  standard output either way ("port N"), so a caller can wait for it.
  --offset-ms N answers real time + N milliseconds (N may be negative), so a
  simulated clock can be set to a chosen moment.
  --also ADDRESS answers on that loopback address too, on the same port, so the
  two server names of the settings can be two hosts that agree."""
import argparse
import select
import socket
import struct
import sys
import time

NTP_EPOCH_OFFSET = 2208988800


def answer(now: float, request: bytes) -> bytes:
    secs = (int(now // 1) + NTP_EPOCH_OFFSET) & 0xFFFFFFFF
    frac = int((now % 1) * (1 << 32)) & 0xFFFFFFFF
    reply = bytearray(48)
    reply[0] = (request[0] & 0x38) | 4  # the request's version, server
    reply[1] = 2  # stratum
    reply[24:32] = request[40:48]  # origin: the request's transmit timestamp
    reply[32:40] = struct.pack(">II", secs, frac)  # receive
    reply[40:48] = struct.pack(">II", secs, frac)  # transmit
    return bytes(reply)


def main() -> None:
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("--offset-ms", type=int, default=0)
    parser.add_argument("--also", action="append", default=[])
    args = parser.parse_args()
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", args.port))
    port = sock.getsockname()[1]
    socks = [sock]
    for address in args.also:
        other = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        other.bind((address, port))
        socks.append(other)
    print(f"port {port}", flush=True)
    while True:
        ready, _, _ = select.select(socks, [], [])
        for s in ready:
            data, peer = s.recvfrom(2048)
            if len(data) < 48:
                continue
            s.sendto(answer(time.time() + args.offset_ms / 1000.0, data), peer)


if __name__ == "__main__":
    try:
        main()
    except KeyboardInterrupt:
        sys.exit(0)
