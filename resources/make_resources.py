#!/usr/bin/env python3
"""Draws the placeholder picture and synthesises the three sounds.

Run it from this folder; it rewrites 20-no@2x.png, shuffling.wav,
open_book.wav and zippity.wav. Only the standard library is used, so the
files can be made again on any machine.
"""
import math
import struct
import wave
import zlib

RATE = 22050


def write_png(path, width, height, pixel):
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            rows.extend(pixel(x, y))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)  # 8-bit RGBA
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n")
        out.write(chunk(b"IHDR", header))
        out.write(chunk(b"IDAT", zlib.compress(bytes(rows), 9)))
        out.write(chunk(b"IEND", b""))


def no_sign(x, y, size=80):
    """A grey page with a red "no entry" ring and bar."""
    cx = cy = (size - 1) / 2
    dx, dy = x - cx, y - cy
    r = math.hypot(dx, dy)
    ring = size * 0.34 <= r <= size * 0.42
    along = (dx - dy) / math.sqrt(2)
    bar = r < size * 0.36 and abs(along) < size * 0.05
    if ring or bar:
        return (200, 40, 40, 255)
    return (225, 225, 225, 255)


def write_wav(path, seconds, sample):
    frames = bytearray()
    count = int(RATE * seconds)
    for i in range(count):
        t = i / RATE
        fade = min(1.0, (count - i) / (RATE * 0.02), i / (RATE * 0.005))
        value = max(-1.0, min(1.0, sample(t))) * fade
        frames.extend(struct.pack("<h", int(value * 12000)))
    with wave.open(path, "wb") as out:
        out.setnchannels(1)
        out.setsampwidth(2)
        out.setframerate(RATE)
        out.writeframes(bytes(frames))


def shuffling(t):
    # Short bursts of noise-like chirps, like pages riffled.
    phase = (t * 14) % 1.0
    envelope = math.exp(-phase * 9)
    return envelope * math.sin(2 * math.pi * (1800 + 900 * math.sin(t * 377)) * t) * 0.8


def open_book(t):
    # Two soft falling tones.
    tone = 660 if t < 0.18 else 495
    return math.exp(-((t % 0.18) * 10)) * math.sin(2 * math.pi * tone * t)


def zippity(t):
    # A rising sweep.
    return math.sin(2 * math.pi * (300 * t + 2200 * t * t)) * 0.7


if __name__ == "__main__":
    write_png("20-no@2x.png", 80, 80, no_sign)
    write_wav("shuffling.wav", 0.6, shuffling)
    write_wav("open_book.wav", 0.4, open_book)
    write_wav("zippity.wav", 0.45, zippity)
