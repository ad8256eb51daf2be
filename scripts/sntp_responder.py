#!/usr/bin/env python3
"""A tiny SNTP responder for the demo: answers every request on loopback with the
machine's real UTC time. It never touches the clock. Usage: sntp_responder.py PORT"""
import socket
import struct
import sys
import time

NTP_EPOCH_OFFSET = 2208988800


def main() -> None:
    port = int(sys.argv[1])
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind(("127.0.0.1", port))
    while True:
        data, peer = sock.recvfrom(2048)
        if len(data) < 48:
            continue
        now = time.time()
        secs = (int(now) + NTP_EPOCH_OFFSET) & 0xFFFFFFFF
        frac = int((now % 1) * (1 << 32)) & 0xFFFFFFFF
        reply = bytearray(48)
        reply[0] = 0x1C  # version 3, server
        reply[1] = 2
        reply[40:48] = struct.pack(">II", secs, frac)
        sock.sendto(bytes(reply), peer)


if __name__ == "__main__":
    main()
